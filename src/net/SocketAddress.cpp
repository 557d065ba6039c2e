/*
 * Wraps a sockaddr_storage as an IPv4 or IPv6 address with a port, built either from address text
 * or from what a system call filled in. The family stored in the storage decides how port, length
 * and text are read. One helper turns IPv4-mapped IPv6 addresses into IPv4 ones, both for display
 * and for comparison. Free functions on top add or remove URL brackets and resolve a host name
 * into distinct addresses, reporting failures as Winsock numbers.
 */
#include "SocketAddress.h"

#include "Wsocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace {

// Callers check ss_family before using these views, except fromLiteral, which fills the address
// before setting the family.
sockaddr_in* v4(sockaddr_storage& s) {
    return reinterpret_cast<sockaddr_in*>(&s);
}
const sockaddr_in* v4(const sockaddr_storage& s) {
    return reinterpret_cast<const sockaddr_in*>(&s);
}
sockaddr_in6* v6(sockaddr_storage& s) {
    return reinterpret_cast<sockaddr_in6*>(&s);
}
const sockaddr_in6* v6(const sockaddr_storage& s) {
    return reinterpret_cast<const sockaddr_in6*>(&s);
}

// The IPv4 address of an IPv4 address or an IPv4-mapped IPv6 one.
std::optional<in_addr_t> asIPv4(const sockaddr_storage& s) {
    if (s.ss_family == AF_INET) return v4(s)->sin_addr.s_addr;
    if (s.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&v6(s)->sin6_addr)) {
        in_addr_t a;
        // The last four bytes of ::ffff:a.b.c.d hold the IPv4 address, already in network order
        // like s_addr.
        std::memcpy(&a, v6(s)->sin6_addr.s6_addr + 12, 4);
        return a;
    }
    return std::nullopt;
}

QString unbracketed(const QString& text) {
    const QString t = text.trimmed();
    // Strips only when something lies between the brackets, so "[]" comes back unchanged and then
    // fails to parse.
    if (t.size() > 2 && t.startsWith(u'[') && t.endsWith(u']')) return t.mid(1, t.size() - 2);
    return t;
}

} // namespace

std::optional<SocketAddress> SocketAddress::fromLiteral(const QString& text, uint16_t port) {
    const QString t = unbracketed(text);
    // 64 characters is already more than the longest IPv6 text.
    if (t.isEmpty() || t.size() > 64) return std::nullopt;
    const QByteArray bytes = t.toLatin1();
    SocketAddress a;
    // The family is set only after a parse succeeds; IPv6 is tried only when a colon appears, so
    // "[2001:db8::7]" becomes "2001:db8::7" and then AF_INET6.
    if (WSocketIsDottedIP(t) && inet_pton(AF_INET, bytes.constData(), &v4(a.m_storage)->sin_addr)) {
        a.m_storage.ss_family = AF_INET;
    } else if (t.contains(u':') &&
               inet_pton(AF_INET6, bytes.constData(), &v6(a.m_storage)->sin6_addr) == 1) {
        a.m_storage.ss_family = AF_INET6;
    } else {
        return std::nullopt;
    }
    // Set after the family, since setPort picks the field by family.
    a.setPort(port);
    return a;
}

SocketAddress SocketAddress::fromSystem(const sockaddr* address, socklen_t length) {
    SocketAddress a;
    // A null or empty input leaves family 0, which isValid rejects.
    if (address && length > 0)
        std::memcpy(&a.m_storage, address, std::min<size_t>(length, sizeof a.m_storage));
    return a;
}

uint16_t SocketAddress::port() const {
    if (family() == AF_INET) return ntohs(v4(m_storage)->sin_port);
    if (family() == AF_INET6) return ntohs(v6(m_storage)->sin6_port);
    return 0;
}

void SocketAddress::setPort(uint16_t port) {
    // Does nothing when the family is neither IPv4 nor IPv6.
    if (family() == AF_INET) v4(m_storage)->sin_port = htons(port);
    if (family() == AF_INET6) v6(m_storage)->sin6_port = htons(port);
}

socklen_t SocketAddress::length() const {
    if (family() == AF_INET) return sizeof(sockaddr_in);
    if (family() == AF_INET6) return sizeof(sockaddr_in6);
    return 0;
}

QString SocketAddress::text() const {
    if (const auto a = asIPv4(m_storage)) return WSocketDottedAddr(*a);
    if (family() != AF_INET6) return {};
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &v6(m_storage)->sin6_addr, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

bool SocketAddress::sameHost(const SocketAddress& other) const {
    const auto mine = asIPv4(m_storage), theirs = asIPv4(other.m_storage);
    if (mine || theirs) return mine && theirs && *mine == *theirs;
    return isIPv6() && other.isIPv6() &&
           std::memcmp(&v6(m_storage)->sin6_addr, &v6(other.m_storage)->sin6_addr,
                       sizeof(in6_addr)) == 0;
}

bool WSocketIsIPv6(const QString& text) {
    const auto a = SocketAddress::fromLiteral(text);
    return a && a->isIPv6();
}

QString WSocketHostForUrl(const QString& host) {
    // Brackets are added once: "::1" becomes "[::1]", and "[::1]" stays as it is.
    return WSocketIsIPv6(host) && !host.trimmed().startsWith(u'[') ? u'[' + host.trimmed() + u']'
                                                                   : host.trimmed();
}

QString WSocketHostFromUrl(const QString& host) {
    return WSocketIsIPv6(host) ? unbracketed(host) : host.trimmed();
}

QList<SocketAddress> WSocketResolveAll(const QString& host, int& error) {
    error = 0;
    // A literal is its own only result, with port 0, without a lookup.
    if (const auto literal = SocketAddress::fromLiteral(host)) return {*literal};
    const QString h = host.trimmed();
    if (h.isEmpty() || h.size() > 256) {
        error = WSAHOST_NOT_FOUND;
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Asking for stream sockets avoids one entry per socket type for the same address.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(h.toUtf8().constData(), nullptr, &hints, &result);
    if (rc != 0) {
        error = WSocketErrorFromResolver(rc);
        return {};
    }
    QList<SocketAddress> out;
    for (addrinfo* a = result; a; a = a->ai_next) {
        // Duplicates with the same family and host are dropped, keeping the first position.
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
        const SocketAddress found = SocketAddress::fromSystem(a->ai_addr, a->ai_addrlen);
        bool seen = false;
        for (const SocketAddress& s : out)
            seen = seen || (s.family() == found.family() && s.sameHost(found));
        if (!seen) out << found;
    }
    freeaddrinfo(result);
    // The lookup succeeded but gave no IPv4 or IPv6 address.
    if (out.isEmpty()) error = WSANO_DATA;
    return out;
}
