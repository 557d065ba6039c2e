// An IPv4 or IPv6 socket address with its port, and the lookups that give them: address
// literals ("192.0.2.7", "2001:db8::7", also "[2001:db8::7]"), and blocking name lookups
// that return every address of a name, IPv6 and IPv4, in the resolver's order.
#pragma once

#include <QList>
#include <QString>

#include <sys/socket.h>

#include <cstdint>
#include <optional>

class SocketAddress {
public:
    SocketAddress() = default;
    // The address a literal names (brackets allowed around IPv6), or nothing.
    static std::optional<SocketAddress> fromLiteral(const QString& text, uint16_t port = 0);
    // What a system call filled in (getsockname, getpeername, accept).
    static SocketAddress fromSystem(const sockaddr* address, socklen_t length);

    int family() const { return m_storage.ss_family; }
    bool isIPv6() const { return family() == AF_INET6; }
    bool isValid() const { return family() == AF_INET || family() == AF_INET6; }
    uint16_t port() const;
    void setPort(uint16_t port);
    // Dotted IPv4, or compressed IPv6 without brackets; "" when not valid. An IPv4
    // address mapped into IPv6 is shown as IPv4.
    QString text() const;
    // The same host, whatever the ports (an IPv4-mapped IPv6 address equals its IPv4).
    bool sameHost(const SocketAddress& other) const;

    sockaddr* data() { return reinterpret_cast<sockaddr*>(&m_storage); }
    const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&m_storage); }
    socklen_t length() const;
    static constexpr socklen_t capacity() { return sizeof(sockaddr_storage); }

private:
    sockaddr_storage m_storage{};
};

// True for an IPv6 address literal, with or without brackets.
bool WSocketIsIPv6(const QString& text);
// A host as a URL or a "host:port" text needs it: IPv6 literals in brackets.
QString WSocketHostForUrl(const QString& host);
// A host as typed, brackets taken off an IPv6 literal ("[::1]" is "::1").
QString WSocketHostFromUrl(const QString& host);
// Every address of a host (a literal is its own), IPv6 and IPv4, in the resolver's
// order; blocking. error is the Winsock number when there is none.
QList<SocketAddress> WSocketResolveAll(const QString& host, int& error);
