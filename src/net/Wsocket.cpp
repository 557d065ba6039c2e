// The socket itself: construction, properties, errors, state, events and closing.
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

const char* SocketStateName(TSocketState state) {
    static const char* names[] = {"wsInvalidState", "wsOpened",    "wsBound",     "wsConnecting",
                                  "wsConnected",    "wsAccepting", "wsListening", "wsClosed"};
    // The table follows the enum's order, so wsInvalidState (0) names the first entry and wsClosed
    // (7) the last; a value cast in from outside that range gives "?" and never indexes past the
    // eight names.
    return (state >= wsInvalidState && state <= wsClosed) ? names[state] : "?";
}

TCustomWSocket::TCustomWSocket(QObject* parent) : QObject(parent) {
    AssignDefaultValue();
}

TCustomWSocket::~TCustomWSocket() {
    // Set first, so that InternalClose below skips its OnSessionClosed report even when the socket
    // is still connected.
    m_destroying = true;
    // The owner may be half gone already: nothing is reported from here on.
    OnDnsLookupDone = OnSessionConnected = OnSessionAvailable = OnDataAvailable = OnDataSent =
        OnSessionClosed = nullptr;
    OnSendData = nullptr;
    OnChangeState = nullptr;
    OnError = nullptr;
    OnBgException = nullptr;
    // The pending lookup is aborted so its result is never delivered to this half-destroyed
    // object.
    if (m_lookupId != -1) QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    // A destructor must not throw, so anything InternalClose raises is dropped; the close below
    // only finds a handle when InternalClose did not get as far as closing it.
    try {
        InternalClose(false, 0);
    } catch (...) {
    }
    if (m_handle != INVALID_SOCKET) ::close(m_handle);
    m_sendQueue.clear();
}

// ---------------------------------------------------------------------------------
// Properties

void TCustomWSocket::SetAddr(const QString& value) {
    const QString v = value.trimmed();
    // The trimmed text is compared, so assigning the same address again, with or without
    // surrounding spaces, does nothing even while connected.
    if (v == m_addrStr) return;
    // When OnError is set, RaiseException only fires it and returns, so the value stays unchanged
    // and the setter returns at once.
    if (m_state != wsClosed)
        return RaiseException(QStringLiteral("Cannot change Addr if not closed"));
    m_addrStr = v;
    m_addrAssigned = !v.isEmpty();
    m_addrResolved = false;
    // A new address drops the alternates, so SetAlternateAddrs must be called after SetAddr, not
    // before.
    m_alternates.clear();
}

void TCustomWSocket::SetPort(const QString& value) {
    const QString v = value.trimmed();
    if (v == m_portStr) return;
    if (m_state != wsClosed)
        return RaiseException(QStringLiteral("Cannot change Port if not closed"));
    m_portStr = v;
    // An empty port counts as not assigned; the number itself is worked out later, when
    // m_portResolved is false.
    m_portAssigned = !v.isEmpty();
    m_portResolved = false;
}

void TCustomWSocket::SetProto(const QString& value) {
    const QString v = value.trimmed();
    if (v == m_protoStr) return;
    if (m_state != wsClosed)
        return RaiseException(QStringLiteral("Cannot change Proto if not closed"));
    m_protoStr = v;
    m_protoAssigned = !v.isEmpty();
    m_protoResolved = false;
}

void TCustomWSocket::SetLocalAddr(const QString& value) {
    if (m_state != wsClosed)
        return RaiseException(QStringLiteral("Cannot change LocalAddr if not closed"));
    const QString v = value.trimmed().isEmpty() ? QStringLiteral("0.0.0.0") : value.trimmed();
    if (!WSocketIsDottedIP(v))
        return RaiseException(QStringLiteral("SetLocalAddr(): Invalid IP address"));
    m_localAddr = v;
}

void TCustomWSocket::SetLocalPort(const QString& value) {
    if (m_state != wsClosed)
        return RaiseException(QStringLiteral("Cannot change LocalPort if not closed"));
    m_localPortStr = value.trimmed();
    m_localPortResolved = false;
}

TSocketSendFlags TCustomWSocket::SendFlags() const {
    // Only the two values SetSendFlags stores map back: 0 is normal and MSG_OOB is urgent.
    if (m_sendFlags == 0) return wsSendNormal;
    if (m_sendFlags == MSG_OOB) return wsSendUrgent;
    throw ESocketException(QStringLiteral("Invalid internal SendFlags"));
}

void TCustomWSocket::SetSendFlags(int flags) {
    switch (flags) {
    case wsSendNormal:
        m_sendFlags = 0;
        break;
    case wsSendUrgent:
        m_sendFlags = MSG_OOB;
        break;
    default:
        // Any other value leaves m_sendFlags unchanged, or only fires OnError when that is set.
        RaiseException(QStringLiteral("Invalid SendFlags"));
    }
}

QList<int> TCustomWSocket::SendQueueBlocks() const {
    QList<int> sizes;
    for (const auto& b : m_sendQueue)
        sizes << b->Filled() - b->Taken();
    return sizes;
}

QString TCustomWSocket::PeerAddr() {
    // Gives the text "error" instead of throwing, both when not connected and when getpeername
    // fails, after SystemCallFailed has raised or fired OnError.
    if (m_state != wsConnected) return QStringLiteral("error");
    SocketAddress peer;
    if (GetPeerName(peer) != 0) {
        SystemCallFailed(QStringLiteral("GetPeerName"));
        return QStringLiteral("error");
    }
    return peer.text();
}

QString TCustomWSocket::PeerPort() {
    if (m_state != wsConnected) return QStringLiteral("error");
    SocketAddress peer;
    if (GetPeerName(peer) != 0) {
        SystemCallFailed(QStringLiteral("GetPeerPort"));
        return QStringLiteral("error");
    }
    return QString::number(peer.port());
}

int TCustomWSocket::GetSockName(SocketAddress& addr) {
    // len starts at the buffer's capacity; the system writes the real length back into it, and
    // that length is then dropped.
    socklen_t len = SocketAddress::capacity();
    return ::getsockname(m_handle, addr.data(), &len);
}

int TCustomWSocket::GetPeerName(SocketAddress& addr) {
    // When not connected this gives -1 without a system call, which PeerAddr and PeerPort treat as
    // a failure.
    if (m_state != wsConnected) return -1;
    socklen_t len = SocketAddress::capacity();
    return ::getpeername(m_handle, addr.data(), &len);
}

QString TCustomWSocket::GetXAddr() {
    SocketAddress local;
    // Only a bound, connected or listening socket has a local name; every other state gives
    // "error".
    if ((m_state != wsBound && m_state != wsConnected && m_state != wsListening) ||
        GetSockName(local) != 0) {
        return QStringLiteral("error");
    }
    return local.text();
}

QString TCustomWSocket::GetXPort() {
    SocketAddress local;
    if ((m_state != wsBound && m_state != wsConnected && m_state != wsListening) ||
        GetSockName(local) != 0) {
        return QStringLiteral("error");
    }
    return QString::number(local.port());
}

// ---------------------------------------------------------------------------------
// Errors

void TCustomWSocket::RaiseExceptionText(const QString& text) {
    throw ESocketException(text);
}

void TCustomWSocket::RaiseException(const QString& text) {
    if (OnError) {
        TriggerError();
        return;
    }
    RaiseExceptionText(text);
}

void TCustomWSocket::SystemCallFailed(const QString& where) {
    // errno is translated at once, before any later call can overwrite it.
    m_lastError = WSocketLastError();
    SocketError(where);
}

void TCustomWSocket::SocketError(const QString& where) {
    const int n = m_lastError;
    // For example, n = 10054 in "Send" gives "Error 10054 in function Send", a CRLF, then the
    // description.
    const QString text =
        QStringLiteral("Error %1 in function %2\r\n%3").arg(n).arg(where, WSocketErrorDesc(n));
    // The handle is closed and the state set to wsClosed before the error is raised; this path
    // does not fire OnSessionClosed.
    if (n == WSAECONNRESET || n == WSAENOTCONN) {
        stopWatching();
        if (m_handle != INVALID_SOCKET) ::close(m_handle);
        m_handle = INVALID_SOCKET;
        ChangeState(wsClosed);
    }
    RaiseException(text);
}

void TCustomWSocket::TriggerError() {
    if (OnError) OnError(this);
}

void TCustomWSocket::HandleBackGroundException(const std::exception& e) {
    // canClose starts true, and the handler may set it false to keep the socket open; an exception
    // from the handler or from Abort is dropped, so none leaves the event loop.
    bool canClose = true;
    if (OnBgException) {
        try {
            OnBgException(this, e, canClose);
        } catch (...) {
        }
    }
    if (canClose) {
        try {
            Abort();
        } catch (...) {
        }
    }
}

void TCustomWSocket::guarded(const std::function<void()>& call) {
    // The call may delete the socket, and the QPointer lets the catch blocks see that and skip
    // handling on an object that is gone.
    QPointer<TCustomWSocket> self(this);
    try {
        call();
    } catch (const std::exception& e) {
        if (self) HandleBackGroundException(e);
    } catch (...) {
        // An exception that is not a std::exception is wrapped, so OnBgException always receives
        // one.
        if (self) HandleBackGroundException(ESocketException(QStringLiteral("Unknown exception")));
    }
}

// ---------------------------------------------------------------------------------
// State and events

void TCustomWSocket::ChangeState(TSocketState newState) {
    const TSocketState old = m_state;
    // The state is stored before OnChangeState fires, so the handler already sees State() equal to
    // newState.
    m_state = newState;
    TriggerChangeState(old, newState);
}

void TCustomWSocket::TriggerChangeState(TSocketState oldState, TSocketState newState) {
    if (OnChangeState) OnChangeState(this, oldState, newState);
}

void TCustomWSocket::TriggerDataAvailable(int error) {
    if (OnDataAvailable) {
        OnDataAvailable(this, uint16_t(error));
        return;
    }
    // Nobody reads: drop what is waiting, so the loop does not spin on it.
    char scratch[1024];
    // Reads 1024 bytes at a time until DoRecv returns 0 or less or the handle is gone.
    while (m_handle != INVALID_SOCKET && DoRecv(scratch, sizeof scratch, 0) > 0) {
    }
}

void TCustomWSocket::TriggerSessionAvailable(int error) {
    if (OnSessionAvailable) OnSessionAvailable(this, uint16_t(error));
}

void TCustomWSocket::TriggerSessionConnected(int error) {
    if (OnSessionConnected) OnSessionConnected(this, uint16_t(error));
}

void TCustomWSocket::TriggerSessionClosed(int error) {
    if (OnSessionClosed) OnSessionClosed(this, uint16_t(error));
}

void TCustomWSocket::TriggerDataSent(int error) {
    if (OnDataSent) OnDataSent(this, uint16_t(error));
}

void TCustomWSocket::TriggerDNSLookupDone(int error) {
    if (OnDnsLookupDone) OnDnsLookupDone(this, uint16_t(error));
}

// ---------------------------------------------------------------------------------
// Defaults and closing

void TCustomWSocket::AssignDefaultValue() {
    // The notifiers stop before the handle is forgotten; m_handle is reset without being closed,
    // so a caller that holds an open handle closes it first.
    stopWatching();
    m_sin = SocketAddress();
    m_portNum = 0;
    m_candidates.clear();
    m_alternates.clear();
    m_addrStr.clear();
    m_portStr.clear();
    m_addrAssigned = m_addrResolved = false;
    m_portAssigned = m_portResolved = false;
    m_protoStr = QStringLiteral("tcp");
    m_protoAssigned = true;
    m_protoResolved = false;
    m_localPortResolved = false;
    m_localPortStr = QStringLiteral("0");
    m_localAddr = QStringLiteral("0.0.0.0");
    m_lingerOnOff = wsLingerOn;
    m_lingerTimeout = 0;
    m_handle = INVALID_SOCKET;
    m_state = wsClosed;
    m_allSent = true;
    m_paused = false;
    m_closeReported = false;
    m_readCount = 0;
    m_flushTimeout = 60;
}

void TCustomWSocket::InternalClose(bool shutdown, int error) {
    // Three cases: an open handle in an open state gets a full close with a report; an open state
    // without a handle only changes the state; a closed state that still holds a handle only
    // closes that handle.
    if (m_handle != INVALID_SOCKET && m_state != wsClosed) {
        // Close asks for SHUT_WR, sending the end of the stream before closing; Abort and the
        // destructor do not.
        if (shutdown) ::shutdown(m_handle, SHUT_WR);
        stopWatching();
        ::close(m_handle);
        m_handle = INVALID_SOCKET;
        ChangeState(wsClosed);
        // m_closeReported makes OnSessionClosed fire at most once per connection, and
        // AssignDefaultValue clears it for the next one.
        if (!m_destroying && !m_closeReported) {
            m_closeReported = true;
            TriggerSessionClosed(error);
        }
        try {
            // This runs after OnSessionClosed, so an Addr, a Port or other settings that the
            // handler assigned are reset as well.
            AssignDefaultValue();
        } catch (...) {
        }
    } else if (m_state != wsClosed) {
        ChangeState(wsClosed);
        AssignDefaultValue();
    } else if (m_handle != INVALID_SOCKET) {
        // A handle left over from a failed open.
        stopWatching();
        ::close(m_handle);
        m_handle = INVALID_SOCKET;
    }
}

void TCustomWSocket::Close() {
    InternalClose(true, 0);
}

TSocket TCustomWSocket::Detach() {
    // The handle is not closed here; it belongs to the caller from now on.
    const TSocket handle = m_handle;
    if (handle == INVALID_SOCKET) return handle;
    stopWatching();
    m_handle = INVALID_SOCKET;
    m_closeReported = true; // nothing closed that the owner must hear of
    ChangeState(wsClosed);
    try {
        AssignDefaultValue();
    } catch (...) {
    }
    return handle;
}

void TCustomWSocket::CloseDelayed() {
    // The generation is taken now and compared when the queued call runs, so a close meant for an
    // older handle is dropped once a new one has been opened.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            // guarded sends an exception from Close to OnBgException, since no caller is on the
            // stack.
            if (generation == m_generation) guarded([this] { Close(); });
        },
        Qt::QueuedConnection);
}

void TCustomWSocket::Abort() {
    CancelDnsLookup();
    // Unsent data is dropped and AllSent set, so Flush and other waiters stop.
    m_sendQueue.clear();
    m_allSent = true;
    if (m_handle != INVALID_SOCKET && m_state == wsConnected && m_type == SOCK_STREAM) {
        // Linger on with a zero timeout makes the close reset the connection instead of ending it
        // gracefully.
        linger l{0, 0};
        ::setsockopt(m_handle, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    InternalClose(false, 0);
}

void TCustomWSocket::Release() {
    // Deletion waits for the event loop, so a handler may call this from inside one of this
    // socket's callbacks.
    deleteLater();
}

void TCustomWSocket::Shutdown(int how) {
    if (m_handle != INVALID_SOCKET) ::shutdown(m_handle, how);
}

void TCustomWSocket::Pause() {
    m_paused = true;
    // Without notifiers, incoming data stays in the system's buffer until Resume.
    stopWatching();
}

void TCustomWSocket::Resume() {
    m_paused = false;
    // Notifiers are re-armed only when there is a handle; on a closed socket only the flag is
    // cleared.
    if (m_handle != INVALID_SOCKET) watchEvents();
}

void TCustomWSocket::MessagePump() {
    // A multi-threaded socket skips user input events while pumping.
    QCoreApplication::processEvents(m_multiThreaded ? QEventLoop::ExcludeUserInputEvents
                                                    : QEventLoop::AllEvents);
}

void TCustomWSocket::Flush() {
    QPointer<TCustomWSocket> self(this);
    // Each turn tries to send, then waits up to 100 ms for events, until everything is sent, the
    // handle closes or the socket is deleted.
    while (self && m_handle != INVALID_SOCKET && !m_allSent) {
        TryToSend();
        // TryToSend can fire callbacks that close or delete the socket, so this is checked again
        // before pumping.
        if (!self || m_allSent || m_handle == INVALID_SOCKET) break;
        WSocketPumpEvents(100, m_multiThreaded);
    }
}

void TCustomWSocket::WaitForClose() {
    QPointer<TCustomWSocket> self(this);
    // Returns only once the socket is deleted, its handle is gone or its state is wsClosed.
    while (self && m_handle != INVALID_SOCKET && m_state != wsClosed) {
        WSocketPumpEvents(100, m_multiThreaded);
    }
}
