// Uploads with several writes in flight. libssh 0.10's sftp_write waits for each write's
// answer before the next one goes, so a file's speed is bound by the round trip; this
// writer sends SSH_FXP_WRITE requests itself on the session's channel, keeps up to
// kInFlight of them unanswered, and reads their SSH_FXP_STATUS answers from the channel in
// whatever order they come. It uses the session only while no other SFTP request is
// pending, takes its request numbers from the session's own counter, and reads every
// answer it is owed before it returns, so that libssh finds the channel as it left it.
#pragma once

#include "RateLimit.h"

#include <QString>

#include <libssh/sftp.h>

#include <atomic>
#include <functional>

namespace SftpWriter {

inline constexpr int kChunk = 64 * 1024;
inline constexpr int kInFlight = 32;

struct Result {
    bool ok = true;
    // The session can no longer be used: the channel failed or answered out of turn.
    bool broken = false;
    QString error;
    qint64 sent = 0; // bytes the server has answered for, the offset included
};

// The bytes of fd from its current position onto the open remote file from offset.
// progress hears the bytes answered for so far (the offset included); cancel ends the
// writing once the answers owed have come. Writes go out no faster than limits allow.
Result Write(sftp_file file, int fd, qint64 offset, const std::atomic<bool>& cancel,
             const std::function<void(qint64)>& progress, const RateLimits& limits = {});

// What another request sent on the channel the same way needs: n bytes read from the
// channel (false when it failed), and a packet's 32-bit number.
bool ReadExact(ssh_channel channel, char* into, quint32 n);
quint32 Get32(const char* p);

} // namespace SftpWriter
