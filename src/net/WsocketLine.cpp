// Line mode (one OnDataAvailable per received line) and the blocking ReadLine.
#include "Wsocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstring>

void TCustomLineWSocket::SetLineMode(bool on) {
    // Switching modes drops the length of the line currently on offer. Buffered bytes are then
    // offered again from the event loop, not inside the caller.
    if (on == m_lineMode) return;
    m_lineMode = on;
    m_lineLength = 0;
    // Bytes already collected are offered again, in the new mode, from the loop.
    if (!m_lineBuffer.isEmpty()) deliverLater();
}

void TCustomLineWSocket::deliverLater() {
    const quint64 generation = m_generation;
    // The work is queued so it runs after the current handler returns. The generation check skips
    // it if the connection changed in the meantime.
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation != m_generation || m_handle == INVALID_SOCKET) return;
            guarded([this] {
                if (m_lineMode) {
                    deliverLines(0);
                } else if (!m_lineBuffer.isEmpty()) {
                    // The base trigger is called directly, so the buffered bytes are offered as
                    // they stand, without reading more from the socket.
                    TCustomTlsWSocket::TriggerDataAvailable(0);
                }
            });
        },
        Qt::QueuedConnection);
}

int TCustomLineWSocket::GetRcvdCount() {
    // In line mode the count is the length of the current line only, which is 0 between lines. In
    // raw mode, leftover buffered bytes are reported before the socket's own count.
    if (m_lineMode) return m_lineLength;
    if (!m_lineBuffer.isEmpty()) return int(m_lineBuffer.size());
    return TCustomTlsWSocket::GetRcvdCount();
}

int TCustomLineWSocket::DoRecv(char* buffer, int len, int flags) {
    // For example, with the line "ab\r\n" on offer (m_lineLength 4), reading 2 bytes returns "ab"
    // and leaves 2 bytes on offer.
    const int offered = m_lineMode ? m_lineLength : int(m_lineBuffer.size());
    if (offered <= 0) {
        // In line mode with no line on offer, the read reports would-block instead of reading the
        // socket, so no bytes slip past the line buffer.
        if (m_lineMode) {
            m_lastError = WSAEWOULDBLOCK;
            return -1;
        }
        return TCustomTlsWSocket::DoRecv(buffer, len, flags);
    }
    const int n = std::min(std::max(len, 0), offered);
    std::memcpy(buffer, m_lineBuffer.constData(), size_t(n));
    if (!(flags & MSG_PEEK)) {
        m_lineBuffer.remove(0, n);
        if (m_lineMode) m_lineLength -= n;
    }
    return n;
}

// A backspace removes the last byte and steps back one column. A tab pads with spaces to the next
// multiple of 8. For example, "ab\tc" becomes "ab", six spaces, then "c". A backspace after a tab
// removes only one of its spaces.
void TCustomLineWSocket::EditLine(QByteArray& received) {
    QByteArray out;
    out.reserve(received.size());
    int column = 0;
    for (char c : received) {
        if (c == '\b') {
            if (!out.isEmpty()) out.chop(1);
            column = std::max(0, column - 1);
        } else if (c == '\t') {
            do {
                out += ' ';
                ++column;
            } while (column % 8 != 0);
        } else {
            out += c;
            column = (c == '\n' || c == '\r') ? 0 : column + 1;
        }
    }
    received = out;
}

void TCustomLineWSocket::fillLineBuffer() {
    char chunk[8192];
    for (;;) {
        // The socket is read in 8192-byte chunks. The raw bytes are echoed before editing, and any
        // exception from the echo is swallowed so the received data is still kept.
        const int n = TCustomTlsWSocket::DoRecv(chunk, sizeof chunk, 0);
        if (n <= 0) return;
        m_readCount += n;
        QByteArray received(chunk, n);
        if (m_lineEcho) {
            try {
                Send(received.constData(), int(received.size()));
            } catch (...) {
            }
        }
        if (m_lineEdit) EditLine(received);
        m_lineBuffer += received;
        // A chunk shorter than the buffer means the socket is drained for now.
        if (n < int(sizeof chunk)) return;
    }
}

void TCustomLineWSocket::TriggerLineLimitExceeded(int rcvdLength, bool& clearData) {
    if (OnLineLimitExceeded) OnLineLimitExceeded(this, rcvdLength, clearData);
}

void TCustomLineWSocket::deliverLines(int error) {
    QPointer<TCustomLineWSocket> self(this);
    const quint64 generation = m_generation;
    auto alive = [&] { return self && generation == m_generation && m_handle != INVALID_SOCKET; };
    // For example, with the buffer "a\r\nbc" and the line end "\r\n", end is 1, so a line of 3
    // bytes is offered and "bc" waits for more data. An empty line end delivers nothing.
    while (m_lineMode && !m_lineEnd.isEmpty()) {
        const qsizetype end = m_lineBuffer.indexOf(m_lineEnd);
        if (end < 0) break;
        m_lineLength = int(end + m_lineEnd.size());
        TCustomTlsWSocket::TriggerDataAvailable(error);
        if (!alive()) return;
        // A line the handler did not read is dropped, or it would be offered forever.
        if (m_lineLength > 0) {
            m_lineBuffer.remove(0, m_lineLength);
            m_lineLength = 0;
        }
    }
    // Once no full line remains and the rest exceeds m_lineLimit, the handler decides: clearData
    // starts as true, and the handler may set it to false to keep the bytes.
    if (m_lineBuffer.size() > m_lineLimit) {
        bool clearData = true;
        TriggerLineLimitExceeded(int(m_lineBuffer.size()), clearData);
        if (alive() && clearData) m_lineBuffer.clear();
    }
}

void TCustomLineWSocket::TriggerDataAvailable(int error) {
    // Line splitting starts only once SOCKS negotiation has reached socksData. Before that, and in
    // raw mode, bytes go to the base class unchanged.
    if (!m_lineMode || SocksState() != socksData)
        return TCustomTlsWSocket::TriggerDataAvailable(error);
    fillLineBuffer();
    deliverLines(error);
}

void TCustomLineWSocket::TriggerSessionClosed(int error) {
    if (m_lineMode && !m_lineBuffer.isEmpty()) {
        // The last line had no line end: it is delivered as it is.
        QPointer<TCustomLineWSocket> self(this);
        m_lineLength = int(m_lineBuffer.size());
        TCustomTlsWSocket::TriggerDataAvailable(0);
        if (!self) return;
        m_lineBuffer.clear();
        m_lineLength = 0;
    }
    m_lineBuffer.clear();
    TCustomTlsWSocket::TriggerSessionClosed(error);
}

// Events are pumped in slices of at most 100 ms until done() holds. The result is false on
// timeout, when the socket leaves wsConnected, or when the object is deleted.
bool TCustomSyncWSocket::WaitUntilReady(const std::function<bool()>& done, int timeoutMs) {
    QPointer<TCustomSyncWSocket> self(this);
    QElapsedTimer timer;
    timer.start();
    while (self && !done()) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || m_state != wsConnected) return false;
        WSocketPumpEvents(int(std::min<qint64>(left, 100)), m_multiThreaded);
    }
    return bool(self);
}

bool TCustomSyncWSocket::Synchronize(const std::function<bool()>& done, int timeoutMs) {
    return WaitUntilReady(done, timeoutMs);
}

QByteArray TCustomSyncWSocket::ReadLine(int timeout) {
    if (m_state != wsConnected) {
        RaiseException(QStringLiteral("ReadLine failed: not connected"));
        return {};
    }
    // A timeout of 0 means 60 s, a negative one is in milliseconds and a positive one in seconds:
    // 5 gives 5000 ms, and -250 gives 250 ms.
    const int timeoutMs = timeout == 0 ? 60000 : timeout < 0 ? -timeout : timeout * 1000;
    const TSessionEvent savedHandler = OnDataAvailable;
    const bool savedMode = LineMode();
    QByteArray line;
    bool received = false;
    // A temporary handler, capturing these locals by reference, takes the first line only. The
    // caller's handler and mode are put back afterwards.
    OnDataAvailable = [&](TCustomWSocket*, uint16_t) {
        if (received) return;
        line = ReceiveStr();
        received = !line.isEmpty();
    };
    SetLineMode(true);
    // Lines already buffered would bring no new read event, so they are delivered now.
    if (!m_lineBuffer.isEmpty()) deliverLines(0);
    QPointer<TCustomSyncWSocket> self(this);
    Synchronize([&] { return received; }, timeoutMs);
    if (!self) return line;
    OnDataAvailable = savedHandler;
    SetLineMode(savedMode);
    // The line end is stripped from the returned line.
    if (line.endsWith(LineEnd())) line.chop(LineEnd().size());
    return line;
}
