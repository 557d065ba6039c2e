// What only an FTP session can do, found by asking a session for it (Ftp()): raw
// commands, the server's current folder, its system type and features. Each request
// reports through the session's done(), as the session's own requests do.
#pragma once

#include <QString>
#include <QStringList>

class FtpExtension {
public:
    virtual ~FtpExtension() = default;

    // A raw command: done() is ok when the server answers it with success (1xx to 3xx);
    // ReplyLines() then holds every line of the answer.
    virtual void Quote(const QString& command) = 0;
    virtual const QStringList& ReplyLines() const = 0;
    // The server's current folder becomes path (CWD), for raw commands that follow; the
    // session's other requests name their paths whole and do not depend on it.
    virtual void ChangeFolder(const QString& path) = 0;
    // PWD: the folder the server is in, then in ServerFolder().
    virtual void AskFolder() = 0;
    virtual QString ServerFolder() const = 0;
    // SYST, once a login: the server's system type ("UNIX Type: L8"), empty when it
    // names none. Always ok: a refused SYST leaves it empty.
    virtual void AskSystem() = 0;
    virtual QString SystemType() const = 0;
    // Whether the server's text files end their lines as this system's do (a Unix
    // system): ASCII mode would then only change them.
    bool SameLineEnds() const {
        return SystemType().startsWith(QLatin1String("UNIX"), Qt::CaseInsensitive);
    }
    // The server listed the feature in its answer to FEAT ("MFMT", "MLST" …).
    virtual bool HasFeature(const QString& name) const = 0;
    // The character set the server's names are read in: the site's, or another the
    // server turned out to speak (a server without UTF-8).
    virtual QString Charset() const = 0;
    // ABOR goes out at once, ahead of anything queued: the running transfer ends.
    virtual void SendAbort() = 0;
    // NOOP, which keeps an idle connection from being closed by the server or a router
    // on the way.
    virtual void KeepAlive() = 0;
};
