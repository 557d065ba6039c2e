// One FTP connection of quillon-cli for what is not a transfer: the login, listings,
// the tests of what a path names, and the single commands (MKD, RNFR/RNTO, SITE CHMOD,
// DELE, the recursive delete, raw commands). It is the engine's blocking form, which
// runs the event loop while it waits; the connection type, SOCKS and proxy settings are
// applied as for the transfer workers.
#pragma once

#include "FtpSecurity.h"
#include "Ftpcli.h"
#include "Listing.h"
#include "SettingsSource.h"

#include <QByteArray>
#include <QStringList>

#include <functional>

struct CliAccount {
    QString host, port, user, password;
};

class CliSession {
public:
    // A folder nested deeper than this is not entered by the recursive delete.
    static constexpr int kMaxDepth = 32;

    CliSession(const SettingsSource& settings, const CliAccount& account, bool passive,
               const FtpSecurity& security, int timeoutSeconds);

    // Every "> command" and "< reply" line of the dialogue (the password masked).
    std::function<void(const QString& line)> trace;

    // Connect, USER, PASS and PWD. False with the reason in words.
    bool Login();
    // The character set of the server's names ("" for UTF-8), before Login.
    void SetCharset(const QString& charset) { m_client.SetCharset(charset); }
    QString LoginFolder() const { return m_loginFolder; }
    // The reason the last step failed: the server's reply, or what went wrong in words.
    QString Error() const { return m_error; }

    // Whether path is a folder (CWD takes it).
    bool IsFolder(const QString& path);
    // SIZE in binary mode; false when the server does not give one.
    bool Size(const QString& path, qint64* size);
    // The listing of a folder (MLSD where offered): raw as sent, and parsed.
    bool List(const QString& folder, QByteArray* raw, ListingColumns* columns);
    bool MakeFolder(const QString& path);
    bool Rename(const QString& from, const QString& to);
    bool Chmod(const QString& mode, const QString& path);
    bool DeleteFile(const QString& path);
    // A folder with everything in it: files and links are deleted (links are never
    // entered: each folder is offered DELE first, which takes a link and which a real
    // folder refuses), folders emptied from the bottom up. Each entry that could not go is
    // reported to failed; false when anything is left.
    bool DeleteTree(const QString& path,
                    const std::function<void(const QString& path, const QString& why)>& failed);
    // A raw command; replies receives every line of the server's answer. False when
    // the answer is not a success (4xx, 5xx) or none came.
    bool Quote(const QString& command, QStringList* replies);
    void Quit();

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
