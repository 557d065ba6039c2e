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
        if (!m_protoResolved) {
            m_proto = WSocketResolveProto(m_protoStr);
            m_type = m_proto == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
            m_protoResolved = true;
        }
        if (!m_portResolved) {
            m_sin.sin_port = htons(WSocketResolvePort(m_portStr, m_protoStr));
            m_portResolved = true;
        }
        if (!m_localPortResolved) {
            m_localPortNum = WSocketResolvePort(m_localPortStr, m_protoStr);
            m_localPortResolved = true;
        }
        if (!m_addrResolved) {
            m_sin.sin_addr.s_addr = WSocketResolveHost(m_addrStr);
            m_addrResolved = true;
        }
    } catch (const ESocketException& e) {
        RaiseException(where + QStringLiteral(": ") + e.message());
        return false;
    }
    return true;
}

void TCustomWSocket::setLingerOption() {
    if (m_lingerOnOff == wsLingerNoSet) return;
    if (m_handle == INVALID_SOCKET)
        return RaiseException(QStringLiteral("Cannot set linger option at this time"));
    linger l{m_lingerOnOff == wsLingerOn ? 1 : 0, m_lingerTimeout};
    if (::setsockopt(m_handle, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) {
        SystemCallFailed(QStringLiteral("setsockopt(SO_LINGER)"));
    }
}

void TCustomWSocket::BindSocket() {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(m_localPortNum);
    local.sin_addr.s_addr = WSocketResolveHost(m_localAddr);
    if (::bind(m_handle, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        m_lastError = WSocketLastError();
        return RaiseException(QStringLiteral("winsock.bind failed, error #%1").arg(m_lastError));
    }
    sockaddr_in bound{};
    if (GetSockName(bound) != 0) {
        m_lastError = WSocketLastError();
        return RaiseException(
            QStringLiteral("winsock.getsockname failed, error #%1").arg(m_lastError));
    }
    m_localPortStr = QString::number(ntohs(bound.sin_port));
}

void TCustomWSocket::Connect() {
    if (m_handle != INVALID_SOCKET && m_state != wsClosed) {
        return RaiseException(QStringLiteral("Connect: Socket already in use"));
    }
    if (!m_portAssigned) return RaiseException(QStringLiteral("Connect: No Port Specified"));
    if (!m_addrAssigned) return RaiseException(QStringLiteral("Connect: No IP Address Specified"));
    if (!m_protoAssigned) return RaiseException(QStringLiteral("Connect: No Protocol Specified"));
    if (!resolveForConnect(QStringLiteral("connect"))) return;
    if (!openHandle(QStringLiteral("Connect (socket)"))) return;
    const int on = 1;
    if (m_type == SOCK_STREAM) {
        if (::setsockopt(m_handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
            return SystemCallFailed(QStringLiteral("setsockopt(SO_REUSEADDR)"));
        }
        setLingerOption();
        if (::setsockopt(m_handle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
            return SystemCallFailed(QStringLiteral("setsockopt(SO_KEEPALIVE)"));
        }
        if (m_localPortNum != 0 || m_localAddr != QLatin1String("0.0.0.0")) BindSocket();
    } else {
        BindSocket();
        if (m_sin.sin_addr.s_addr == INADDR_BROADCAST &&
            ::setsockopt(m_handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            return SystemCallFailed(QStringLiteral("setsockopt(SO_BROADCAST)"));
        }
    }
    watchEvents();
    if (m_type == SOCK_DGRAM) {
        ChangeState(wsConnected);
        TriggerSessionConnected(0);
        return;
    }
    if (::connect(m_handle, reinterpret_cast<sockaddr*>(&m_sin), sizeof m_sin) == 0 ||
        errno == EINPROGRESS) {
        ChangeState(wsConnecting);
        updateWriteWatch();
        return;
    }
    SystemCallFailed(QStringLiteral("Connect"));
}

bool TCustomWSocket::openHandle(const QString& call) {
    m_sendQueue.clear();
    m_handle = ::socket(AF_INET, m_type | SOCK_NONBLOCK | SOCK_CLOEXEC, m_proto);
    if (m_handle == INVALID_SOCKET) {
        SystemCallFailed(call);
        return false;
    }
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
    if (::bind(m_handle, reinterpret_cast<sockaddr*>(&m_sin), sizeof m_sin) != 0) {
        m_lastError = WSocketLastError();
        const int error = m_lastError;
        Close();
        m_lastError = error;
        return SocketError(QStringLiteral("Bind"));
    }
    ChangeState(wsBound);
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
    const TSocket h = ::accept4(m_handle, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (h == INVALID_SOCKET) {
        SystemCallFailed(QStringLiteral("Accept"));
    }
    return h;
}

void TCustomWSocket::Dup(TSocket handle) {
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
