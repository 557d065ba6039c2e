// One SSH session and its SFTP channel, driven from a thread of its own: libssh's SFTP calls
// block until the server answers. Each request runs to its end here and reports through
// the callbacks, which the owner turns into queued calls on the event loop.
#pragma once

#include "RemoteFileSystem.h"

#include <QSemaphore>

#include <atomic>
#include <functional>

struct ssh_session_struct;
struct sftp_session_struct;

class SftpConnection : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const RemoteOutcome&)> done;
        std::function<void(qint64)> progress;
        std::function<void(const QString&)> log;
        // What a download's connection brought, just before its done().
        std::function<void(const TransferFacts&)> facts;
        // The server's checksum of a file, just before its done(); an empty algorithm
        // when the server does not do checksums at all.
        std::function<void(const FileChecksum&)> checksum;
        // Asked from this thread; the answer comes through Answer().
        std::function<void(const HostKeyQuestion&)> askHostKey;
        std::function<void(const QString& keyFile)> askPassphrase;
    };

    explicit SftpConnection(Callbacks callbacks);
    ~SftpConnection() override;

    // Called in the connection's thread.
    // fd: a connection already made to the server (through a SOCKS server), or -1.
    void Connect(const RemoteSite& account, int fd = -1);
    void List(const QString& folder);
    void Stat(const QString& path);
    void MakeFolder(const QString& path);
    void RemoveFolder(const QString& path);
    void Delete(const QString& path);
    void Rename(const QString& from, const QString& to);
    void SetMode(const QString& path, int mode);
    void SetModifiedTime(const QString& path, const QDateTime& utc);
    // The "check-file-name" extension: the server's hash of the whole file, the strongest
    // of SHA-256, SHA-512, SHA-1 and MD5 it has.
    void Checksum(const QString& path, qint64 length);
    // rangeLength > 0: only bytes [offset, offset + rangeLength), into their place of a
    // file that is not truncated.
    void Download(const QString& remote, const QString& localFile, qint64 offset, qint64 sizeHint,
                  qint64 rangeLength = -1);
    void Upload(const QString& localFile, const QString& remote, qint64 offset);
    // The speed limits of the transfers that follow.
    void SetRateLimits(RateLimits limits) { m_limits = std::move(limits); }
    void Close();

    // Called from any thread.
    // How long the session waits for the server.
    static constexpr int kTimeoutSeconds = 30;
    // The connection the next Connect takes: from here on Interrupt can shut it down.
    void Adopt(int fd) { m_fd = fd; }
    // Shuts the connection down under a call that waits on the server (from any thread):
    // the call fails at once.
    void Interrupt();
    void RequestCancel() { m_cancel = true; }
    void ClearCancel() { m_cancel = false; }
    // The owner's answer to a question (yes, remember, passphrase).
    void Answer(bool yes, bool remember, const QString& text);
    // Unblocks a question for good: the owner is going away.
    void Abandon();

    // Read by the owner after done(): set in this thread before it reports.
    QList<RemoteEntry> entries;
    RemoteEntry stated;
    QString home;

private:
    bool Ask(); // waits for Answer(); false when abandoned
    bool CheckHostKey(const RemoteSite& account, RemoteOutcome* failure);
    bool Authenticate(const RemoteSite& account, RemoteOutcome* failure);
    RemoteOutcome SftpFailure(const QString& what, const QString& path) const;
    RemoteEntry EntryOf(void* attributes, const QString& folder) const;
    QByteArray Path(const QString& path) const { return path.toUtf8(); }
    void Finish(const RemoteOutcome& outcome) { m_cb.done(outcome); }
    bool Connected() const { return m_sftp != nullptr; }

    Callbacks m_cb;
    ssh_session_struct* m_ssh = nullptr;
    sftp_session_struct* m_sftp = nullptr;
    std::atomic<bool> m_cancel{false};
    RateLimits m_limits;
    std::atomic<bool> m_abandoned{false};
    std::atomic<int> m_fd{-1};
    QSemaphore m_answered;
    bool m_answerYes = false, m_answerRemember = false;
    QString m_answerText;
};
