// Opening a socket: resolving what it connects to or listens on, binding, connecting,
// listening, accepting and taking over a connected handle.
#include "Wsocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostInfo>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------
// Opening

bool TCustomWSocket::resolveForConnect(const QString& where) {
    try {
        // The protocol, the ports and the address are each resolved only once, and cached behind
        // their flags. Resolution errors are raised with the caller's name as a prefix. Each call
        // starts again from the first candidate address.
        if (!m_protoResolved) {
            m_proto = WSocketResolveProto(m_protoStr);
            m_type = m_proto == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
            m_protoResolved = true;
        }
        if (!m_portResolved) {
            m_portNum = WSocketResolvePort(m_portStr, m_protoStr);
            m_portResolved = true;
        }
        if (!m_localPortResolved) {
            m_localPortNum = WSocketResolvePort(m_localPortStr, m_protoStr);
            m_localPortResolved = true;
        }
        if (!m_addrResolved) {
            m_candidates = resolveCandidates(m_addrStr, m_alternates);
            m_candidatesNameAddr = true;
            m_addrResolved = true;
        }
    } catch (const ESocketException& e) {
        RaiseException(where + QStringLiteral(": ") + e.message());
        return false;
    }
    m_candidate = 0;
    // m_candidates cannot be empty here, because resolveCandidates throws when it finds nothing.
    m_sin = m_candidates.first();
    m_sin.setPort(m_portNum);
    return true;
}

QList<SocketAddress> TCustomWSocket::resolveCandidates(const QString& host,
                                                       const QStringList& alternates) {
    // The broadcast address is not resolved but taken as a literal. The primary host must resolve.
    // Addresses of the alternates are appended after it, in order, and alternates that fail are
    // skipped.
    if (host.trimmed() == QLatin1String("255.255.255.255")) {
        return {*SocketAddress::fromLiteral(host)};
    }
    int error = 0;
    QList<SocketAddress> found = WSocketResolveAll(host, error);
    if (found.isEmpty()) {
        // A literal that failed gets an "Invalid IP address" message; a name that failed gets the
        // resolver's error number.
        if (SocketAddress::fromLiteral(host) || WSocketIsDottedIP(host)) {
            throw ESocketException(
                QStringLiteral("WSocketResolveHost: '%1' Invalid IP address.").arg(host));
        }
        throw ESocketException(
            QStringLiteral("WSocketResolveHost: Cannot convert host address '%1', Error #%2")
                .arg(host)
                .arg(error));
    }
    for (const QString& other : alternates) {
        int ignored = 0;
        found += WSocketResolveAll(other, ignored);
    }
    return found;
}

void TCustomWSocket::setLingerOption() {
    // wsLingerNoSet leaves the system's linger behaviour unchanged.
    if (m_lingerOnOff == wsLingerNoSet) return;
    if (m_handle == INVALID_SOCKET)
        return RaiseException(QStringLiteral("Cannot set linger option at this time"));
    linger l{m_lingerOnOff == wsLingerOn ? 1 : 0, m_lingerTimeout};
    if (::setsockopt(m_handle, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) {
        SystemCallFailed(QStringLiteral("setsockopt(SO_LINGER)"));
    }
}

void TCustomWSocket::BindSocket() {
    // The local address is a literal or the first resolved address. After bind, the port is read
    // back, so a local port of 0 leaves the port the kernel chose in m_localPortStr.
    std::optional<SocketAddress> local = SocketAddress::fromLiteral(m_localAddr);
    if (!local) {
        int error = 0;
        const QList<SocketAddress> found = WSocketResolveAll(m_localAddr, error);
        if (found.isEmpty()) {
            m_lastError = error;
            return RaiseException(
                QStringLiteral("winsock.bind failed, cannot resolve '%1'").arg(m_localAddr));
        }
        local = found.first();
    }
    // The unspecified IPv4 address binds any address of the connection's own family.
    if (local->family() != m_sin.family() && m_localAddr == QLatin1String("0.0.0.0"))
        local = SocketAddress::fromLiteral(QStringLiteral("::"));
    local->setPort(m_localPortNum);
    if (::bind(m_handle, local->data(), local->length()) != 0) {
        m_lastError = WSocketLastError();
        return RaiseException(QStringLiteral("winsock.bind failed, error #%1").arg(m_lastError));
    }
    SocketAddress bound;
    if (GetSockName(bound) != 0) {
        m_lastError = WSocketLastError();
        return RaiseException(
            QStringLiteral("winsock.getsockname failed, error #%1").arg(m_lastError));
    }
    m_localPortStr = QString::number(bound.port());
}

void TCustomWSocket::Connect() {
    if (m_handle != INVALID_SOCKET && m_state != wsClosed) {
        return RaiseException(QStringLiteral("Connect: Socket already in use"));
    }
    if (!m_portAssigned) return RaiseException(QStringLiteral("Connect: No Port Specified"));
    if (!m_addrAssigned) return RaiseException(QStringLiteral("Connect: No IP Address Specified"));
    if (!m_protoAssigned) return RaiseException(QStringLiteral("Connect: No Protocol Specified"));
    // A failed resolution has already been reported, so Connect just stops.
    if (!resolveForConnect(QStringLiteral("connect"))) return;
    connectCandidate();
}

void TCustomWSocket::connectCandidate() {
    if (startConnect()) return;
    // Refused at once (no route to an IPv6 address, say): the next address, if any.
    const int error = m_lastError;
    if (m_handle != INVALID_SOCKET && tryNextCandidate()) return;
    m_lastError = error;
    SocketError(QStringLiteral("Connect"));
}

bool TCustomWSocket::startConnect() {
    // true means the attempt is handled: either it started, or the failure was already reported.
    // false only means connect failed at once, with the error in m_lastError.
    if (!openHandle(QStringLiteral("Connect (socket)"))) return true; // reported
    const int on = 1;
    if (m_type == SOCK_STREAM) {
        if (::setsockopt(m_handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
            SystemCallFailed(QStringLiteral("setsockopt(SO_REUSEADDR)"));
            return true;
        }
        setLingerOption();
        if (::setsockopt(m_handle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
            SystemCallFailed(QStringLiteral("setsockopt(SO_KEEPALIVE)"));
            return true;
        }
        // A stream binds only when a local port or address was set; a datagram socket always
        // binds.
        if (m_localPortNum != 0 || m_localAddr != QLatin1String("0.0.0.0")) BindSocket();
    } else {
        BindSocket();
        if (m_sin.text() == QLatin1String("255.255.255.255") &&
            ::setsockopt(m_handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            SystemCallFailed(QStringLiteral("setsockopt(SO_BROADCAST)"));
            return true;
        }
    }
    // Watching starts before connect so the completion event is not missed.
    watchEvents();
    if (m_type == SOCK_DGRAM) {
        ChangeState(wsConnected);
        TriggerSessionConnected(0);
        return true;
    }
    // On a non-blocking socket EINPROGRESS is the normal answer. Even a connect that succeeds at
    // once goes through wsConnecting, and completion is read from SO_ERROR.
    if (::connect(m_handle, m_sin.data(), m_sin.length()) == 0 || errno == EINPROGRESS) {
        ChangeState(wsConnecting);
        updateWriteWatch();
        return true;
    }
    m_lastError = WSocketLastError();
    return false;
}

bool TCustomWSocket::tryNextCandidate() {
    // With 3 candidates at index 0, this tries 1 and then 2. Each try first closes the previous
    // handle, and the result is false once no address is left.
    while (m_candidate + 1 < m_candidates.size()) {
        stopWatching();
        if (m_handle != INVALID_SOCKET) ::close(m_handle);
        m_handle = INVALID_SOCKET;
        m_sin = m_candidates.at(++m_candidate);
        m_sin.setPort(m_portNum);
        // When the address came from a name, m_addrStr shows the address actually being tried.
        if (m_candidatesNameAddr) m_addrStr = m_sin.text();
        if (startConnect()) return true;
    }
    return false;
}

bool TCustomWSocket::openHandle(const QString& call) {
    m_sendQueue.clear();
    // The new socket is non-blocking and close-on-exec, in the address family of m_sin. The old
    // send queue is discarded first.
    m_handle = ::socket(m_sin.family(), m_type | SOCK_NONBLOCK | SOCK_CLOEXEC, m_proto);
    if (m_handle == INVALID_SOCKET) {
        SystemCallFailed(call);
        return false;
    }
    // A new generation tells posted events and running loops that the old connection is gone.
    ++m_generation;
    m_closeReported = false;
    // A pause belongs to the connection it was made on, never to the next one.
    m_paused = false;
    ChangeState(wsOpened);
    return true;
}

void TCustomWSocket::Listen() {
    if (!m_portAssigned) {
        m_lastError = WSAEINVAL;
        return SocketError(QStringLiteral("listen: port not assigned"));
    }
    if (!m_protoAssigned) {
        m_lastError = WSAEINVAL;
        return SocketError(QStringLiteral("listen: protocol not assigned"));
    }
    if (!m_addrAssigned) {
        m_lastError = WSAEINVAL;
        return SocketError(QStringLiteral("listen: address not assigned"));
    }
    if (!resolveForConnect(QStringLiteral("listen"))) return;
    if (!openHandle(QStringLiteral("socket"))) return;
    const int on = 1;
    ::setsockopt(m_handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(m_handle, m_sin.data(), m_sin.length()) != 0) {
        m_lastError = WSocketLastError();
        const int error = m_lastError;
        Close();
        m_lastError = error;
        return SocketError(QStringLiteral("Bind"));
    }
    ChangeState(wsBound);
    // A stream listens with a backlog of 5 and waits for read readiness. A datagram socket counts
    // as connected at once.
    if (m_type == SOCK_STREAM) {
        if (::listen(m_handle, 5) != 0) {
            return SystemCallFailed(QStringLiteral("Listen"));
        }
        ChangeState(wsListening);
        watchEvents();
    } else {
        ChangeState(wsListening);
        ChangeState(wsConnected);
        watchEvents();
        TriggerSessionConnected(0);
    }
}

TSocket TCustomWSocket::Accept() {
    if (m_state != wsListening) {
        m_lastError = WSAEINVAL;
        SocketError(QStringLiteral("not a listening socket"));
        return INVALID_SOCKET;
    }
    // The accepted handle is non-blocking and returned to the caller, which owns it; on failure
    // INVALID_SOCKET is returned after the error is reported.
    const TSocket h = ::accept4(m_handle, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (h == INVALID_SOCKET) {
        SystemCallFailed(QStringLiteral("Accept"));
    }
    return h;
}

void TCustomWSocket::Dup(TSocket handle) {
    // Any current connection is closed first. The adopted handle is made non-blocking, treated as
    // a stream, and counted as a new generation. It is marked connected without raising
    // SessionConnected.
    if (handle == 0 || handle == INVALID_SOCKET) {
        m_lastError = WSAEINVAL;
        return SocketError(QStringLiteral("Dup"));
    }
    if (m_state != wsClosed) {
        stopWatching();
        if (m_handle != INVALID_SOCKET && ::close(m_handle) != 0) {
            m_lastError = WSocketLastError();
            m_handle = INVALID_SOCKET;
            return SocketError(QStringLiteral("Dup (closesocket)"));
        }
        m_handle = INVALID_SOCKET;
        ChangeState(wsClosed);
    }
    m_handle = handle;
    ::fcntl(m_handle, F_SETFL, ::fcntl(m_handle, F_GETFL) | O_NONBLOCK);
    ++m_generation;
    m_closeReported = false;
    m_allSent = true;
    m_type = SOCK_STREAM;
    setLingerOption();
    watchEvents();
    ChangeState(wsConnected);
}
