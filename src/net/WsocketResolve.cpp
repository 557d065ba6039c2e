// Addresses and name lookups: dotted addresses, host, port and protocol resolution, the
// local host's name and addresses, and a socket's lookups on the event loop.
#include "Wsocket.h"

#include <QHostInfo>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <unistd.h>

// The address is taken as stored in in_addr, so it must already be in network byte order. If
// inet_ntop fails, the zeroed buffer gives an empty string.
QString WSocketDottedAddr(in_addr_t addr) {
    in_addr a{};
    a.s_addr = addr;
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

bool WSocketIsDottedIP(const QString& s) {
    const QString t = s.trimmed();
    const QStringList parts = t.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3) return false;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        }
        // The part is all digits and at most three long, so toInt cannot fail here; this rejects
        // 256 to 999.
        if (part.toInt() > 255) return false;
    }
    return true;
}

namespace {

// Blocking IPv4 lookup; returns the Winsock error (0 on success).
int lookupIPv4(const QString& name, QList<in_addr_t>& out) {
    // Asking only for IPv4 stream entries keeps one entry per address rather than one per socket
    // type; any duplicates that remain are filtered below.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &result);
    if (rc != 0) return WSocketErrorFromResolver(rc);
    for (addrinfo* a = result; a; a = a->ai_next) {
        const in_addr_t addr = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        // Appends to whatever the caller passed and skips repeats, so addresses keep the
        // resolver's order of first appearance.
        if (!out.contains(addr)) out << addr;
    }
    freeaddrinfo(result);
    // A successful getaddrinfo that yields no address is still reported as WSANO_DATA.
    return out.isEmpty() ? WSANO_DATA : 0;
}

} // namespace

// Returns an IPv4 address in network byte order, or throws ESocketException. The 256-character
// limit applies to the trimmed text.
in_addr_t WSocketResolveHost(const QString& host) {
    const QString h = host.trimmed();
    if (h.isEmpty() || h.size() > 256) {
        throw ESocketException(
            QStringLiteral("WSocketResolveHost: '%1' Invalid Hostname.").arg(host));
    }
    // Only text starting with a digit tries the literal path. Something like "1host" fails the
    // dotted test and falls through to a name lookup.
    if (h.at(0).isDigit()) {
        in_addr a{};
        if (WSocketIsDottedIP(h) && inet_pton(AF_INET, h.toLatin1().constData(), &a) == 1)
            return a.s_addr;
        if (h == QLatin1String("255.255.255.255")) return INADDR_BROADCAST;
        // Text shaped like a dotted address that inet_pton still refuses is reported as an invalid
        // address, not looked up as a name.
        if (WSocketIsDottedIP(h)) {
            throw ESocketException(
                QStringLiteral("WSocketResolveHost: '%1' Invalid IP address.").arg(host));
        }
    }
    QList<in_addr_t> found;
    const int error = lookupIPv4(h, found);
    if (error != 0) {
        throw ESocketException(
            QStringLiteral("WSocketResolveHost: Cannot convert host address '%1', Error #%2")
                .arg(host)
                .arg(error));
    }
    // The list is never empty here, because lookupIPv4 returns 0 only when it found an address.
    return found.first();
}

uint16_t WSocketResolvePort(const QString& port, const QString& proto) {
    const QString p = port.trimmed();
    if (p.isEmpty() || p.size() >= 32)
        throw ESocketException(QStringLiteral("WSocketResolvePort: Invalid Port."));
    const QString pr = proto.trimmed();
    if (pr.isEmpty() || pr.size() >= 32)
        throw ESocketException(QStringLiteral("WSocketResolvePort: Invalid Proto."));
    // QString::toUInt gives 0 for text that is not wholly numeric, so "80x" yields 0. Masking
    // keeps the low 16 bits, so "65616" yields 80.
    if (p.at(0).isDigit()) return uint16_t(p.toUInt() & 0xffff);
    servent* s = getservbyname(p.toLatin1().constData(), pr.toLatin1().constData());
    if (!s) {
        throw ESocketException(
            QStringLiteral("WSocketResolvePort: Cannot convert port '%1', Error #%2")
                .arg(port)
                .arg(WSANO_DATA));
    }
    // getservbyname stores the port in network order inside an int; the cast keeps 16 bits and
    // ntohs returns it in host order.
    return ntohs(uint16_t(s->s_port));
}

int WSocketResolveProto(const QString& proto) {
    const QString p = proto.trimmed();
    if (p.isEmpty() || p.size() >= 32)
        throw ESocketException(QStringLiteral("WSocketResolveProto: Invalid Protocol."));
    // As with ports, "6" yields 6 and a digit followed by other text yields 0.
    if (p.at(0).isDigit()) return p.toInt();
    protoent* e = getprotobyname(p.toLatin1().constData());
    if (!e) {
        throw ESocketException(
            QStringLiteral("WSocketResolveProto: Cannot convert protocol '%1', Error #%2")
                .arg(proto)
                .arg(WSANO_DATA));
    }
    return e->p_proto;
}

// Unlike WSocketResolveHost, the name is not trimmed. A failed lookup returns an empty list
// instead of throwing.
QStringList WSocketGetHostByName(const QString& name) {
    if (name.isEmpty() || name.size() > 256)
        throw ESocketException(QStringLiteral("WSocketGetHostByName: Invalid Hostname."));
    QList<in_addr_t> found;
    if (lookupIPv4(name, found) != 0) return {};
    QStringList out;
    for (in_addr_t a : found)
        out << WSocketDottedAddr(a);
    return out;
}

QString WSocketGetHostByAddr(const QString& addr) {
    if (addr.isEmpty() || addr.size() > 256)
        throw ESocketException(QStringLiteral("WSocketGetHostByAddr: Invalid address."));
    return WSocketResolveIp(addr);
}

QString WSocketResolveIp(const QString& addr) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    // Text that is not an IPv4 address gives an empty result without a lookup.
    if (inet_pton(AF_INET, addr.trimmed().toLatin1().constData(), &sin.sin_addr) != 1) return {};
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes getnameinfo fail when no name is registered, so an address without a
    // reverse entry gives an empty string, not its numeric text.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&sin), sizeof sin, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0) {
        return {};
    }
    return QString::fromUtf8(host);
}

QString LocalHostName() {
    char name[256] = {};
    // Passing one byte less than the buffer keeps the zeroed last byte, so even a truncated name
    // stays terminated.
    if (gethostname(name, sizeof name - 1) != 0)
        throw ESocketException(QStringLiteral("Winsock.GetHostName failed"));
    return QString::fromUtf8(name);
}

// Failure of getifaddrs gives an empty list. Entries without an address or not IPv4 are skipped,
// and an address held by several interfaces is listed once. Loopback is not filtered out.
QStringList LocalIPList() {
    QStringList out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        const QString a =
            WSocketDottedAddr(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if (!out.contains(a)) out << a;
    }
    freeifaddrs(list);
    return out;
}

// ---------------------------------------------------------------------------------
// Name lookup

void TCustomWSocket::DnsLookup(const QString& host) {
    // An empty or blank host records WSAEINVAL, raises, and still fires the done event with that
    // error.
    if (host.trimmed().isEmpty()) {
        m_lastError = WSAEINVAL;
        RaiseException(QStringLiteral("DNS lookup: invalid host name."));
        TriggerDNSLookupDone(WSAEINVAL);
        return;
    }
    // A pending lookup is aborted first so only one id is outstanding; lookupDone drops any reply
    // whose id does not match.
    if (m_lookupId != -1) QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    m_dnsResult.clear();
    m_dnsResultList.clear();
    m_reverseLookup = false;
    // A literal address is answered at once: the done event fires before DnsLookup returns.
    if (const auto literal = SocketAddress::fromLiteral(host)) {
        m_dnsResult = literal->text();
        m_dnsResultList = {m_dnsResult};
        TriggerDNSLookupDone(0);
        return;
    }
    // Passing this as context means Qt does not deliver the result once the socket is destroyed.
    m_lookupId = QHostInfo::lookupHost(host.trimmed(), this,
                                       [this](const QHostInfo& info) { lookupDone(info); });
}

// Given an address, QHostInfo performs a reverse lookup; m_reverseLookup tells lookupDone to read
// hostName instead of the addresses.
void TCustomWSocket::ReverseDnsLookup(const QString& addr) {
    if (addr.isEmpty() || addr.size() > 256) {
        return RaiseException(QStringLiteral("ReverseDnsLookup: Invalid host name."));
    }
    if (m_lookupId != -1) QHostInfo::abortHostLookup(m_lookupId);
    m_dnsResult.clear();
    m_dnsResultList.clear();
    m_reverseLookup = true;
    m_lookupId = QHostInfo::lookupHost(addr.trimmed(), this,
                                       [this](const QHostInfo& info) { lookupDone(info); });
}

void TCustomWSocket::lookupDone(const QHostInfo& info) {
    // A stale reply from an aborted or replaced lookup is ignored.
    if (info.lookupId() != m_lookupId) return;
    m_lookupId = -1;
    int error = 0;
    // Only HostNotFound keeps its own code; every other failure becomes WSATRY_AGAIN.
    switch (info.error()) {
    case QHostInfo::NoError:
        break;
    case QHostInfo::HostNotFound:
        error = WSAHOST_NOT_FOUND;
        break;
    default:
        error = WSATRY_AGAIN;
        break;
    }
    if (error == 0 && m_reverseLookup) {
        m_dnsResult = info.hostName();
        m_dnsResultList = {m_dnsResult};
    } else if (error == 0) {
        // IPv6 and IPv4, in the resolver's order of preference.
        for (const QHostAddress& a : info.addresses()) {
            // section drops an IPv6 scope, so "fe80::1%eth0" becomes "fe80::1". Addresses
            // SocketAddress rejects are skipped, and repeats are removed.
            if (const auto address = SocketAddress::fromLiteral(a.toString().section(u'%', 0, 0))) {
                if (!m_dnsResultList.contains(address->text())) m_dnsResultList << address->text();
            }
        }
        // A successful lookup with no usable address is reported as WSANO_DATA.
        if (m_dnsResultList.isEmpty()) {
            error = WSANO_DATA;
        } else {
            m_dnsResult = m_dnsResultList.first();
        }
    }
    // The results are stored before the event, so the handler can read m_dnsResult and
    // m_dnsResultList.
    guarded([this, error] { TriggerDNSLookupDone(error); });
}

void TCustomWSocket::CancelDnsLookup() {
    if (m_lookupId == -1) return;
    QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    // Nothing fires while the socket is being destroyed.
    if (!m_destroying) TriggerDNSLookupDone(WSAEINTR);
}
