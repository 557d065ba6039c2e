/*
 * Uploads from a local file descriptor onto an open SFTP file. It builds the SSH_FXP_WRITE packets
 * itself and keeps up to kInFlight of them unanswered on the session's channel. Write takes turns:
 * it fills the window by reading chunks from fd and sending them at rising offsets, then reads one
 * status answer, finds its request number in the owed table and credits that request's bytes.
 * Request numbers come from the session's own id_counter, so no other request may be pending on
 * the session. The loop ends only when nothing is owed or the channel fails, so on the normal path
 * every answer is read before returning.
 */
#include "SftpWriter.h"

#include <libssh/libssh.h>

#include <QHash>

#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace SftpWriter {

namespace {

// An answer longer than this is no status answer: the channel is out of step.
constexpr quint32 kMaxAnswer = 256 * 1024;

// Writes v big-endian into b[at..at+3], the byte order of SFTP's 32-bit fields; b must already
// hold those four bytes.
void Put32(std::vector<char>& b, size_t at, quint32 v) {
    b[at] = char(v >> 24);
    b[at + 1] = char(v >> 16);
    b[at + 2] = char(v >> 8);
    b[at + 3] = char(v);
}

// The words a status code stands for (RFC draft-ietf-secsh-filexfer-02, section 7).
QString StatusText(quint32 code, const QString& message) {
    // A message the server sent is shown as is; the fixed words are used only when it sent none.
    if (!message.isEmpty()) return message;
    switch (code) {
    case SSH_FX_NO_SUCH_FILE:
        return QStringLiteral("no such file");
    case SSH_FX_PERMISSION_DENIED:
        return QStringLiteral("permission denied");
    case SSH_FX_NO_CONNECTION:
    case SSH_FX_CONNECTION_LOST:
        return QStringLiteral("the connection was lost");
    default:
        return QStringLiteral("the server refused the write (status %1)").arg(code);
    }
}

} // namespace

// Reads four bytes big-endian; the cast to unsigned char keeps bytes above 0x7F from
// sign-extending into the high bits.
quint32 Get32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
}

bool ReadExact(ssh_channel channel, char* into, quint32 n) {
    while (n > 0) {
        // ssh_channel_read may return fewer bytes than asked, so the loop goes on until n reaches
        // zero; a return of 0 or less counts as failure.
        const int got = ssh_channel_read(channel, into, n, 0);
        if (got <= 0) return false;
        into += got;
        n -= quint32(got);
    }
    return true;
}

Result Write(sftp_file file, int fd, qint64 offset, const std::atomic<bool>& cancel,
             const std::function<void(qint64)>& progress, const RateLimits& limits) {
    Result result;
    // sent starts at offset, so progress and the caller see positions in the remote file, not a
    // count from zero.
    result.sent = offset;
    sftp_session sftp = file->sftp;
    ssh_channel channel = sftp->channel;
    const quint32 handleLength = quint32(ssh_string_len(file->handle));
    const char* handle = static_cast<const char*>(ssh_string_data(file->handle));
    // length, type, id, handle, offset, data length: then the data.
    const size_t head = 4 + 1 + 4 + 4 + handleLength + 8 + 4;
    // One buffer serves every request: the header is rewritten each time, and the data is read
    // straight in behind it.
    std::vector<char> packet(head + kChunk);
    QHash<quint32, quint32> owed; // request number: its byte count
    qint64 next = offset;
    bool end = false;
    // Only the first failure's text is kept, while broken accumulates, so a later channel fault
    // still marks the session unusable.
    const auto fail = [&result](const QString& why, bool broken) {
        if (result.ok) result.error = why;
        result.ok = false;
        result.broken = result.broken || broken;
    };

    for (;;) {
        // Sending stops after a failure or cancel, but the outer loop still reads what is owed, so
        // no stray answers are left on the channel.
        while (!end && result.ok && !cancel && owed.size() < kInFlight) {
            const bool limited = limits.Limited();
            const ssize_t n =
                ::read(fd, packet.data() + head, size_t(limited ? limits.Block(kChunk) : kChunk));
            if (n < 0) {
                fail(QStringLiteral("Cannot read the local file: ") +
                         QString::fromLocal8Bit(strerror(errno)),
                     false);
                break;
            }
            // read returning 0 is end of file: no more requests go out, but the answers still owed
            // are read.
            if (n == 0) {
                end = true;
                break;
            }
            if (limited) limits.SpendAndWait(n, cancel);
            const quint32 id = ++sftp->id_counter;
            // The length field counts every byte after itself, hence head - 4 + n.
            Put32(packet, 0, quint32(head - 4 + size_t(n)));
            packet[4] = char(SSH_FXP_WRITE);
            Put32(packet, 5, id);
            Put32(packet, 9, handleLength);
            std::memcpy(packet.data() + 13, handle, handleLength);
            const size_t at = 13 + handleLength;
            // The 64-bit offset goes out as two 32-bit halves, high half first: offset 0x100000004
            // is sent as 1 and then 4.
            Put32(packet, at, quint32(quint64(next) >> 32));
            Put32(packet, at + 4, quint32(quint64(next)));
            Put32(packet, at + 8, quint32(n));
            const quint32 size = quint32(head + size_t(n));
            // A short or failed write leaves the channel mid-packet, so the session is marked
            // broken and the owed answers are abandoned.
            if (ssh_channel_write(channel, packet.data(), size) != int(size)) {
                fail(QStringLiteral("the connection was lost"), true);
                return result;
            }
            owed.insert(id, quint32(n));
            next += n;
        }
        // Nothing is owed once the file is done, or when sending stopped before any further
        // request went out.
        if (owed.isEmpty()) break;

        char length[4];
        if (!ReadExact(channel, length, 4)) {
            fail(QStringLiteral("the connection was lost"), true);
            return result;
        }
        const quint32 size = Get32(length);
        // A status answer needs at least type (1), id (4) and code (4), which is 9 bytes; a length
        // above kMaxAnswer is taken as a stream out of step, and no buffer is allocated for it.
        if (size < 9 || size > kMaxAnswer) {
            fail(QStringLiteral("the server answered out of turn"), true);
            return result;
        }
        std::vector<char> answer(size);
        if (!ReadExact(channel, answer.data(), size)) {
            fail(QStringLiteral("the connection was lost"), true);
            return result;
        }
        const quint32 id = Get32(answer.data() + 1);
        const auto request = owed.constFind(id);
        // A type other than status, or an id not in owed, means the reply belongs to something
        // else; parsing on would misread the stream.
        if (quint8(answer[0]) != SSH_FXP_STATUS || request == owed.constEnd()) {
            fail(QStringLiteral("the server answered out of turn"), true);
            return result;
        }
        const quint32 code = Get32(answer.data() + 5);
        if (code != SSH_FX_OK) {
            QString message;
            // The optional message follows the code as a length-prefixed string at offset 9; a
            // length beyond the bytes left is ignored rather than read past.
            if (size >= 13) {
                const quint32 textLength = Get32(answer.data() + 9);
                if (textLength <= size - 13)
                    message = QString::fromUtf8(answer.data() + 13, qsizetype(textLength));
            }
            // A refused write does not break the session: the channel is still in step, so sending
            // stops but the remaining answers are still drained.
            fail(StatusText(code, message), false);
        } else {
            // Bytes count only once they are answered, and answers may come in any order, so sent
            // trails the bytes actually in flight.
            result.sent += *request;
            progress(result.sent);
        }
        owed.erase(request);
    }
    return result;
}

} // namespace SftpWriter
