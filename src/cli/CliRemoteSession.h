// One connection of quillon-cli for what is not a transfer, on the remote file system
// interface, FTP or SFTP: each request runs the event loop until it is done or the
// time-out passes. The protocol's own setup stays in its factory: for FTP the connection
// type, SOCKS, proxy and TLS as for the transfer workers, and raw commands; for SFTP the
// host key rule (a key the known hosts file does not hold is taken only when
// --fingerprint names it).
#pragma once

#include "CliRemote.h"
#include "FtpSecurity.h"
#include "RemoteFileSystem.h"
#include "SettingsSource.h"

#include <memory>

class CliRemoteSession : public CliRemote {
public:
    // The site's encryption is security's mode; its route comes from the settings.
    static std::unique_ptr<CliRemoteSession> Ftp(const SettingsSource& settings,
                                                 const RemoteSite& site,
                                                 const FtpSecurity& security, int timeoutSeconds);
    // fingerprint: the SHA-256 of the one host key to take besides the known ones.
    static std::unique_ptr<CliRemoteSession> Sftp(const SettingsSource& settings,
                                                  const RemoteSite& site,
                                                  const QByteArray& fingerprint,
                                                  int timeoutSeconds);
    // Over a remote file system made elsewhere.
    static std::unique_ptr<CliRemoteSession> Over(std::unique_ptr<RemoteFileSystem> fs,
                                                  const RemoteSite& site, int timeoutSeconds);
    // The command line's rule for a host key the known hosts file does not vouch for:
    // only the one the fingerprint names is taken, and it is not remembered.
    static std::function<bool(const HostKeyQuestion&, bool*)>
    TrustRule(const QByteArray& fingerprint);

    bool Login() override;
    QString LoginFolder() const override { return m_fs->HomeFolder(); }
    QString Error() const override { return m_error; }
    bool IsFolder(const QString& path) override;
    bool Size(const QString& path, qint64* size) override;
    bool List(const QString& folder, QByteArray* raw, QList<RemoteEntry>* entries) override;
    bool MakeFolder(const QString& path) override;
    bool Rename(const QString& from, const QString& to) override;
    bool Chmod(const QString& mode, const QString& path) override;
    bool DeleteFile(const QString& path) override;
    // Each entry is offered to Delete first, which takes a file or a link and which a
    // real folder refuses: a server that follows links in its listings (so calls a link
    // to a folder a folder) never has the folder behind a link emptied. A folder is
    // emptied only where the server's listing went into the folder named.
    bool
    DeleteTree(const QString& path,
               const std::function<void(const QString& path, const QString& why)>& failed) override;
    bool EnterFolder(const QString& path) override;
    bool Quote(const QString& command, QStringList* replies) override;
    void Quit() override { m_fs->Close(); }
    RemoteFileSystem& FileSystem() override { return *m_fs; }

private:
    CliRemoteSession(std::unique_ptr<RemoteFileSystem> fs, const RemoteSite& site,
                     int timeoutSeconds);
    bool Wait(const std::function<void()>& request);

    std::unique_ptr<RemoteFileSystem> m_fs;
    RemoteSite m_site;
    int m_timeoutSeconds;
    // Why the site cannot be reached as the settings stand; "" when it can.
    QString m_unreachable;
    QString m_error;
};
