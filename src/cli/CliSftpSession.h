// One SFTP connection of quillon-cli for what is not a transfer, on the remote file
// system interface: each request runs the event loop until it is done. A host key the
// known hosts file does not hold is taken only when --fingerprint names it.
#pragma once

#include "CliRemote.h"
#include "SettingsSource.h"
#include "SftpFileSystem.h"

class CliSftpSession : public CliRemote {
public:
    // fingerprint: the SHA-256 of the one host key to take besides the known ones.
    CliSftpSession(const SettingsSource& settings, const CliAccount& account,
                   const QByteArray& fingerprint);

    // The command line's rule for a host key the known hosts file does not vouch for:
    // only the one the fingerprint names is taken, and it is not remembered.
    static std::function<bool(const HostKeyQuestion&, bool*)>
    TrustRule(const QByteArray& fingerprint);

    bool Login() override;
    QString LoginFolder() const override { return m_fs.HomeFolder(); }
    QString Error() const override { return m_error; }
    bool IsFolder(const QString& path) override;
    bool Size(const QString& path, qint64* size) override;
    bool List(const QString& folder, QByteArray* raw, ListingColumns* columns) override;
    bool MakeFolder(const QString& path) override;
    bool Rename(const QString& from, const QString& to) override;
    bool Chmod(const QString& mode, const QString& path) override;
    bool DeleteFile(const QString& path) override;
    bool
    DeleteTree(const QString& path,
               const std::function<void(const QString& path, const QString& why)>& failed) override;
    bool Quote(const QString& command, QStringList* replies) override;
    void Quit() override { m_fs.Close(); }

private:
    bool Wait(const std::function<void()>& request);
    bool DeleteTreeAt(const QString& path, int depth,
                      const std::function<void(const QString&, const QString&)>& failed);

    const SettingsSource& m_settings;
    CliAccount m_account;
    SftpFileSystem m_fs;
    QString m_error;
};
