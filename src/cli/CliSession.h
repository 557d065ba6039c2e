// One FTP connection of quillon-cli for what is not a transfer: the login, listings,
// the tests of what a path names, and the single commands (MKD, RNFR/RNTO, SITE CHMOD,
// DELE, the recursive delete, raw commands). It is the engine's blocking form, which
// runs the event loop while it waits; the connection type, SOCKS and proxy settings are
// applied as for the transfer workers.
#pragma once

#include "CliRemote.h"
#include "FtpSecurity.h"
#include "Ftpcli.h"
#include "SettingsSource.h"

class CliSession : public CliRemote {
public:
    CliSession(const SettingsSource& settings, const CliAccount& account, bool passive,
               const FtpSecurity& security, int timeoutSeconds);

    // Connect, USER, PASS and PWD. False with the reason in words.
    bool Login() override;
    // The character set of the server's names ("" for UTF-8), before Login.
    void SetCharset(const QString& charset) { m_client.SetCharset(charset); }
    QString LoginFolder() const override { return m_loginFolder; }
    // The reason the last step failed: the server's reply, or what went wrong in words.
    QString Error() const override { return m_error; }

    // Whether path is a folder (CWD takes it).
    bool IsFolder(const QString& path) override;
    // SIZE in binary mode; false when the server does not give one.
    bool Size(const QString& path, qint64* size) override;
    // The listing of a folder (MLSD where offered): raw as sent, and parsed.
    bool List(const QString& folder, QByteArray* raw, ListingColumns* columns) override;
    bool MakeFolder(const QString& path) override;
    bool Rename(const QString& from, const QString& to) override;
    bool Chmod(const QString& mode, const QString& path) override;
    bool DeleteFile(const QString& path) override;
    // A folder with everything in it: files and links are deleted (links are never
    // entered: each folder is offered DELE first, which takes a link and which a real
    // folder refuses), folders emptied from the bottom up. Each entry that could not go is
    // reported to failed; false when anything is left.
    bool
    DeleteTree(const QString& path,
               const std::function<void(const QString& path, const QString& why)>& failed) override;
    // A raw command; replies receives every line of the server's answer. False when
    // the answer is not a success (4xx, 5xx) or none came.
    bool Quote(const QString& command, QStringList* replies) override;
    void Quit() override;

private:
    bool Step(bool ok);
    bool DeleteTreeAt(const QString& path, int depth,
                      const std::function<void(const QString&, const QString&)>& failed);

    const SettingsSource& m_settings;
    CliAccount m_account;
    bool m_passive;
    FtpSecurity m_security;
    TFtpClient m_client;
    QString m_loginFolder;
    QString m_error;
    QStringList* m_capture = nullptr;
};
