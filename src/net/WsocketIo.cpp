// Readiness and the data: the notifiers' events in their fixed order, sending through
// the queue of blocks, receiving.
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
// Readiness

void TCustomWSocket::watchEvents() {
    // It does nothing without a handle or while paused. The notifiers are created once per handle
    // and parented to this object. Read watching is always on; write watching is on only when
    // updateWriteWatch finds work.
    if (m_handle == INVALID_SOCKET || m_paused) return;
    if (!m_readNotifier) {
        m_readNotifier = new QSocketNotifier(m_handle, QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { onReadReady(); });
    }
    m_readNotifier->setEnabled(true);
    if (!m_writeNotifier) {
        m_writeNotifier = new QSocketNotifier(m_handle, QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { onWriteReady(); });
    }
    updateWriteWatch();
}

void TCustomWSocket::stopWatching() {
    // The notifiers may be inside their own signal: disable now, delete later.
    for (QSocketNotifier** n : {&m_readNotifier, &m_writeNotifier}) {
        // Nulling the pointers makes the next watchEvents create new notifiers, because a
        // QSocketNotifier is bound to one descriptor.
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
}

void TCustomWSocket::updateWriteWatch() {
    if (!m_writeNotifier) return;
    // Write readiness matters in two cases: while a connect is in progress, because completion
    // shows up as writability, and while any queued block has unsent bytes. Otherwise an idle,
    // writable socket would raise write events without pause.
    bool pending = m_state == wsConnecting;
    for (const auto& b : m_sendQueue)
        pending = pending || b->Filled() > b->Taken();
    m_writeNotifier->setEnabled(pending && !m_paused);
}

void TCustomWSocket::onReadReady() {
    if (m_paused || m_handle == INVALID_SOCKET) return;
    guarded([this] {
        // Handlers may delete this object, or close it and open a new handle, which bumps
        // m_generation. alive() is true only for the same object on the same connection.
        QPointer<TCustomWSocket> self(this);
        const quint64 generation = m_generation;
        auto alive = [&] {
            return self && generation == m_generation && m_handle != INVALID_SOCKET;
        };
        // On a listening socket, readability means a connection is waiting; the handler is
        // expected to call Accept.
        if (m_state == wsListening) {
            TriggerSessionAvailable(0);
            return;
        }
        if (m_state == wsConnecting) {
            // The result of a non-blocking connect is read from SO_ERROR; 0 means it succeeded.
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &error, &len);
            connectComplete(WSocketErrorFromErrno(error));
            // On failure, connectComplete has already tried another address or closed the socket,
            // so this event is over.
            if (!alive() || error != 0) return;
        }
        int waiting = 0;
        // A datagram socket is always offered to the handler. A stream is offered only when
        // FIONREAD reports waiting bytes.
        if (m_type == SOCK_DGRAM || (::ioctl(m_handle, FIONREAD, &waiting) == 0 && waiting > 0)) {
            // Data can arrive before the write notifier reports that the connect finished, so the
            // connected state and event are raised here first.
            if (m_state != wsConnected) {
                ChangeState(wsConnected);
                TriggerSessionConnected(0);
                if (!alive()) return;
            }
            ReceiveLoop(0);
            return;
        }
        // Readable with nothing to read: the peer closed, or the connection broke.
        char probe;
        // Peeking one byte sorts out the case: data that arrived after FIONREAD, an orderly
        // shutdown (0), or a false wake-up (EAGAIN or EINTR), which is ignored.
        const ssize_t r = ::recv(m_handle, &probe, 1, MSG_PEEK);
        if (r > 0) {
            ReceiveLoop(0);
        } else if (r == 0) {
            sessionClosedEvent(0);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            sessionClosedEvent(WSocketLastError());
        }
    });
}

void TCustomWSocket::onWriteReady() {
    if (m_paused || m_handle == INVALID_SOCKET) return;
    guarded([this] {
        QPointer<TCustomWSocket> self(this);
        const quint64 generation = m_generation;
        if (m_state == wsConnecting) {
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &error, &len);
            connectComplete(WSocketErrorFromErrno(error));
            // A failed connect, or a handler that closed or replaced the socket, must not go on to
            // a write event.
            if (!self || generation != m_generation || m_handle == INVALID_SOCKET || error != 0)
                return;
        }
        // When a connect has just succeeded, the same call also flushes anything queued before it
        // completed.
        writeEvent(0);
    });
}

// While connecting, a failure first tries the remaining resolved addresses. Only when none remain
// does the handler get SessionConnected, with the error. The state is set to wsConnected before
// that handler runs, even on error, and Close then ends it.
void TCustomWSocket::connectComplete(int error) {
    QPointer<TCustomWSocket> self(this);
    // Another address of the same name may answer.
    if (error != 0 && m_state == wsConnecting && tryNextCandidate()) return;
    if (m_state != wsConnected) {
        ChangeState(wsConnected);
        TriggerSessionConnected(error);
    }
    if (self && error != 0 && m_state != wsClosed) Close();
}

// DataSent fires only once the queue has fully drained. Otherwise write watching stays on so the
// rest can go out later.
void TCustomWSocket::writeEvent(int error) {
    QPointer<TCustomWSocket> self(this);
    TryToSend();
    if (!self || m_handle == INVALID_SOCKET) return;
    updateWriteWatch();
    if (m_allSent) TriggerDataSent(error);
}

// DataSent is posted to the event loop, so it fires after Send has returned, not inside the
// caller's Send. The generation check drops the post if the connection was closed or replaced in
// the meantime.
void TCustomWSocket::queueWriteEvent() {
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation != m_generation || m_handle == INVALID_SOCKET || m_paused) return;
            guarded([this] { writeEvent(0); });
        },
        Qt::QueuedConnection);
}

void TCustomWSocket::sessionClosedEvent(int error) {
    QPointer<TCustomWSocket> self(this);
    const TWSocketOptions saved = m_options;
    // wsoNoReceiveLoop is cleared for this one drain, so every byte still waiting is delivered
    // before the close is reported. The caller's options are then restored.
    m_options &= ~TWSocketOptions(wsoNoReceiveLoop);
    ReceiveLoop(error);
    if (!self) return;
    m_options = saved;
    if (m_handle == INVALID_SOCKET && m_state == wsClosed) return;
    // m_closeReported keeps SessionClosed to one report per connection; openHandle and Dup reset
    // it.
    if (!m_closeReported) {
        m_closeReported = true;
        TriggerSessionClosed(error);
        if (!self) return;
    }
    if (m_state != wsClosed) InternalClose(true, error);
}

// DataAvailable repeats while the handler keeps consuming. For example, with 100 bytes waiting the
// handler reads 40, after is 60 < 100, so the loop runs again. If the handler then reads nothing,
// after is still 60 >= 60 and the loop stops.
void TCustomWSocket::ReceiveLoop(int error) {
    QPointer<TCustomWSocket> self(this);
    const quint64 generation = m_generation;
    for (;;) {
        const int before = GetRcvdCount();
        m_lastError = 0;
        TriggerDataAvailable(error);
        if (!self || generation != m_generation || m_handle == INVALID_SOCKET) return;
        if (m_options & wsoNoReceiveLoop) return;
        const int after = GetRcvdCount();
        // Stop when nothing waits, and when the handler took nothing, so a handler
        // that does not read cannot keep the loop spinning.
        if (after <= 0 || after >= before) return;
    }
}

// ---------------------------------------------------------------------------------
// Sending

int TCustomWSocket::RealSend(const char* data, int len) {
    // A datagram goes to m_sin with sendto. MSG_NOSIGNAL turns a send to a closed peer into an
    // EPIPE error instead of a SIGPIPE signal.
    const ssize_t n = m_type == SOCK_DGRAM
                          ? ::sendto(m_handle, data, size_t(len), m_sendFlags | MSG_NOSIGNAL,
                                     m_sin.data(), m_sin.length())
                          : ::send(m_handle, data, size_t(len), m_sendFlags | MSG_NOSIGNAL);
    if (n > 0 && OnSendData) {
        // errno is saved around the callback because callers read WSocketLastError after RealSend
        // returns.
        const int saved = errno;
        OnSendData(this, int(n));
        errno = saved;
    }
    return int(n);
}

// The queue drains front to back, and the result is true only when everything is sent. Empty
// blocks at the front are dropped, except the last one, which stays and marks all data sent.
bool TCustomWSocket::TryToSend() {
    if (m_handle == INVALID_SOCKET || m_sendQueue.empty()) return m_allSent;
    QPointer<TCustomWSocket> self(this);
    for (;;) {
        TBuffer& block = *m_sendQueue.front();
        int len = 0;
        const char* data = block.Peek(len);
        if (len == 0) {
            if (m_sendQueue.size() > 1) {
                m_sendQueue.pop_front();
                continue;
            }
            m_allSent = true;
            return true;
        }
        const int n = RealSend(data, len);
        const int error = n < 0 ? WSocketLastError() : 0;
        // The OnSendData callback inside RealSend may have deleted, closed or emptied the socket.
        if (!self || m_handle == INVALID_SOCKET || m_sendQueue.empty()) return false;
        if (n > 0) {
            // A partial send means the kernel buffer is full. The sent bytes are removed, and the
            // write notifier resumes the rest.
            m_sendQueue.front()->Remove(n);
            if (n == len) continue;
            return false;
        }
        if (n == 0 || error == WSAEWOULDBLOCK) return false;
        // A broken connection ends the session; Linux reports a peer gone while we
        // send as EPIPE, where Windows reports a reset or an abort.
        if (error == WSAECONNRESET || error == WSAENOTSOCK || error == WSAENOTCONN ||
            error == WSAEINVAL || error == WSAECONNABORTED || error == WSAESHUTDOWN) {
            // The close is marked as reported before Close, so the session ends with one report,
            // carrying this send error.
            m_closeReported = true;
            Close();
            if (self) TriggerSessionClosed(error);
            return false;
        }
        // Any other error is left in m_lastError and handed to the general error path.
        m_lastError = error;
        SocketError(QStringLiteral("TryToSend failed"));
        return false;
    }
}

// Send needs wsConnected, otherwise it returns -1. Once connected it returns len, whether the
// bytes were sent now or copied into the queue.
int TCustomWSocket::Send(const void* data, int len) {
    if (m_state != wsConnected) {
        m_lastError = WSAENOTCONN;
        SocketError(QStringLiteral("Send"));
        return -1;
    }
    if (len <= 0) return 0;
    QPointer<TCustomWSocket> self(this);
    m_allSent = false;
    const char* p = static_cast<const char*>(data);
    int left = len;
    // With nothing queued, the network gets the caller's bytes directly; only what it
    // cannot take now is copied into the queue.
    if (m_sendQueue.empty() || (m_sendQueue.size() == 1 && m_sendQueue.front()->Filled() == 0)) {
        while (left > 0) {
            const int n = RealSend(p, left);
            // If a callback deleted the socket, len is returned without touching any member.
            if (!self) return len;
            if (n <= 0 || m_handle == INVALID_SOCKET) break;
            p += n;
            left -= n;
        }
        // Everything went out directly, so only the posted DataSent remains.
        if (left == 0) {
            m_allSent = true;
            queueWriteEvent();
            return len;
        }
    }
    // Whatever is left is copied into blocks of kSendBlockSize, and a new block starts when the
    // last one is full. Write returns how many bytes it copied.
    while (left > 0) {
        if (m_sendQueue.empty() || m_sendQueue.back()->Filled() == m_sendQueue.back()->BufSize()) {
            m_sendQueue.push_back(std::make_unique<TBuffer>(kSendBlockSize));
        }
        const int n = m_sendQueue.back()->Write(p, left);
        p += n;
        left -= n;
    }
    // One more flush can drain the new blocks at once. Its result picks between posting DataSent
    // and turning on write watching.
    TryToSend();
    if (!self || m_handle == INVALID_SOCKET) return len;
    if (m_allSent) {
        queueWriteEvent();
    } else {
        updateWriteWatch();
    }
    return len;
}

int TCustomWSocket::SendTo(const sockaddr_in& dest, const void* data, int len) {
    // This bypasses the queue and the state check. m_lastError is set before OnSendData runs.
    const ssize_t n = ::sendto(m_handle, data, size_t(len), m_sendFlags | MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
    if (n < 0) m_lastError = WSocketLastError();
    if (n > 0 && OnSendData) OnSendData(this, int(n));
    return int(n);
}

// ---------------------------------------------------------------------------------
// Receiving

int TCustomWSocket::GetRcvdCount() {
    // The count comes from FIONREAD. It is -1 without a handle or when the ioctl fails.
    if (m_handle == INVALID_SOCKET) return -1;
    int waiting = 0;
    if (::ioctl(m_handle, FIONREAD, &waiting) != 0) {
        SystemCallFailed(QStringLiteral("ioctlSocket"));
        return -1;
    }
    return waiting;
}

int TCustomWSocket::DoRecv(char* buffer, int len, int flags) {
    if (m_handle == INVALID_SOCKET) {
        m_lastError = WSAENOTCONN;
        return -1;
    }
    // A negative len is clamped to 0. A failure leaves its Winsock number in m_lastError.
    const ssize_t n = ::recv(m_handle, buffer, size_t(std::max(len, 0)), flags);
    if (n < 0) m_lastError = WSocketLastError();
    return int(n);
}

int TCustomWSocket::Receive(void* buffer, int len) {
    const int n = DoRecv(static_cast<char*>(buffer), len, 0);
    // Only consumed bytes count toward m_readCount; PeekData does not add to it.
    if (n > 0) m_readCount += n;
    return n;
}

QByteArray TCustomWSocket::ReceiveStr() {
    // The buffer is sized by the pending count. When the count is 0, 255 bytes are tried. The
    // result is empty on error or when nothing was read.
    int count = GetRcvdCount();
    if (count < 0) return {};
    if (count == 0) count = 255;
    QByteArray data(count, Qt::Uninitialized);
    const int n = Receive(data.data(), count);
    if (n <= 0) return {};
    data.truncate(n);
    return data;
}

int TCustomWSocket::PeekData(void* buffer, int len) {
    return DoRecv(static_cast<char*>(buffer), len, MSG_PEEK);
}

int TCustomWSocket::ReceiveFrom(void* buffer, int len, sockaddr_in& from) {
    socklen_t fromLen = sizeof from;
    // The sender's address is written to from. Received bytes count toward m_readCount just as in
    // Receive.
    const ssize_t n = ::recvfrom(m_handle, buffer, size_t(std::max(len, 0)), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
        m_lastError = WSocketLastError();
    } else {
        m_readCount += n;
    }
    return int(n);
}
