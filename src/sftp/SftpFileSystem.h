// SFTP behind the remote file system interface: the TCP connection (through a SOCKS
// server where one is set) is made on the event loop by the socket layer; the SSH session
// on it lives in a thread of its own (SftpConnection), and everything it reports comes
// back here as queued calls on the event loop, where this object alone speaks to its
// owner.
#pragma once

#include "RemoteFileSystem.h"
#include "RemoteSessions.h"

#include <QPointer>
#include <QThread>

#include <functional>

class SftpConnection;

class SftpFileSystem : public RemoteFileSystem {
    Q_OBJECT
public:
    explicit SftpFileSystem(QObject* parent = nullptr);
    ~SftpFileSystem() override;

    void Connect(const RemoteSite& account) override;
    const RemoteSite& Site() const override { return m_site; }
    // Makes sessions that ask the user through the questions given.
    static RemoteSessions::Maker
    MakerWith(std::function<bool(const HostKeyQuestion&, bool*)> trustHostKey,
              std::function<bool(const QString&, QString*)> askPassphrase);
    void List(const QString& folder) override;
    const QList<RemoteEntry>& Entries() const override { return m_entries; }
    void Stat(const QString& path) override;
    const RemoteEntry& Stated() const override { return m_stated; }
    void MakeFolder(const QString& path) override;
    void RemoveFolder(const QString& path) override;
    void Delete(const QString& path) override;
    void Rename(const QString& from, const QString& to) override;
    void SetMode(const QString& path, int mode) override;
    void SetModifiedTime(const QString& path, const QDateTime& utc) override;
    void Download(const QString& remote, const QString& localFile, qint64 offset,
                  qint64 sizeHint = -1) override;
    void Upload(const QString& localFile, const QString& remote, qint64 offset) override;
    void DownloadRange(const QString& remote, const QString& localFile, qint64 offset,
                       qint64 length) override;
    void SetRateLimits(const RateLimits& down, const RateLimits& up) override;
    TransferFacts LastTransfer() const override { return m_facts; }
    // The "check-file-name" extension (proftpd's mod_sftp has it, OpenSSH does not): asked
    // of each server until it says it has none.
    QString ChecksumAlgorithm() const override {
        return m_noChecksums ? QString() : QStringLiteral("SHA-256");
    }
    void Checksum(const QString& path, qint64 length = -1) override;
    void Cancel() override;
    void Close() override;
    QString HomeFolder() const override { return m_home; }
    bool Busy() const override { return m_busy; }
    // Logged in, and not closed since.
    bool Connected() const override { return m_connected; }

private:
    // Runs step on the connection's thread; false (and a failed done() later) when a
    // request is already running.
    void Post(const std::function<void(SftpConnection&)>& step);
    void Finished(const RemoteOutcome& outcome);
    void HostKeyAsked(const HostKeyQuestion& question);
    void PassphraseAsked(const QString& keyFile);

    QThread m_thread;
    RateLimits m_downLimits, m_upLimits;
    // The connection being made on the event loop (directly or through a SOCKS server),
    // handed to the SSH session once it stands; and how its attempt is given up.
    QPointer<QObject> m_connecting;
    std::function<void()> m_abandonConnect;
    // The SSH login runs on the connection's thread; Cancel ended it.
    bool m_loggingIn = false, m_loginCancelled = false;
    bool m_hostKeyRefused = false; // the user said no to the server's host key
    SftpConnection* m_connection = nullptr;
    QList<RemoteEntry> m_entries;
    RemoteEntry m_stated;
    TransferFacts m_facts;
    bool m_noChecksums = false;
    QString m_home;
    bool m_busy = false;
    bool m_connected = false;
    RemoteSite m_site;
};
