/*
 * Carries out the same requests by driving the FTP client directly, one blocking command at a
 * time. Each method sets the client's shared host and local name fields, issues a command and
 * passes its result through Step, which turns a failure into a readable m_error. Login configures
 * and opens the connection and must come first. Methods that borrow the local file name for
 * another use (Rename's target, Quote's command text) clear it afterwards so the next command does
 * not see it. DeleteTreeAt empties a folder recursively with DELE, machine listings and RMD.
 */
#include "CliSession.h"

#include "CliFormat.h"
#include "CliUrl.h"
#include "DeleteJob.h"
#include "GlobalTask.h"
#include "RemoteListing.h"

#include <QFile>
#include <QTemporaryFile>

CliSession::CliSession(const SettingsSource& settings, const CliAccount& account, bool passive,
                       const FtpSecurity& security, int timeoutSeconds)
    : m_settings(settings), m_account(account), m_passive(passive), m_security(security) {
    m_client.SetTimeout(timeoutSeconds);
    m_client.OnBgException = [](TCustomFtpCli*, const std::exception&, bool&) {};
    // Only commands, replies and remarks ("< ", "> ", "!") reach trace.
    m_client.OnDisplay = [this](TCustomFtpCli*, QString& line) {
        if (trace && (line.startsWith(QLatin1String("< ")) ||
                      line.startsWith(QLatin1String("> ")) || line.startsWith(u'!')))
            trace(line);
    };
    // Every line of a reply, the lines before its last one included.
    m_client.OnResponse = [this](TCustomFtpCli* client) {
        // m_capture points at a list only while Quote runs; replies outside it are not kept.
        if (m_capture) m_capture->append(client->LastReply());
    };
}

// The client's own error message is preferred over the server reply: with no message and a last
// reply "550 No such file\r\n", the reason is "550 No such file", trimmed, then worded by
// userReason; an empty reason becomes "The request failed".
bool CliSession::Step(bool ok) {
    if (ok) return true;
    QString reason =
        m_client.ErrorMessage().isEmpty() ? m_client.LastReply() : m_client.ErrorMessage();
    reason = reason.trimmed();
    if (reason.isEmpty()) reason = QStringLiteral("The request failed");
    m_error = RemoteListing::userReason(reason);
    return false;
}

bool CliSession::Login() {
    try {
        Global_Task::ConfigureWorkerConnection(m_client, m_settings, m_account.host, m_account.user,
                                               m_account.password, m_account.port, m_passive,
                                               m_security);
    } catch (const FtpException& e) {
        m_error = e.message();
        return false;
    }
    m_client.SetListHidden(true);
    m_client.SetListingLimit(m_settings.listingLimitBytes());
    // Stops at the first step that fails, which leaves that step's reason in m_error.
    if (!Step(m_client.Open()) || !Step(m_client.User()) || !Step(m_client.Pass()) ||
        !Step(m_client.Pwd()))
        return false;
    // "/" stands in when PWD gives no quoted path.
    m_loginFolder = m_client.QuotedPath().isEmpty() ? QStringLiteral("/") : m_client.QuotedPath();
    return true;
}

bool CliSession::IsFolder(const QString& path) {
    m_client.SetHostDirName(path);
    // CWD changes the client's current folder as a side effect; List relies on it.
    return Step(m_client.Cwd());
}

bool CliSession::Size(const QString& path, qint64* size) {
    // Binary type first, since the SIZE answer depends on the transfer type.
    m_client.SetBinary(true);
    if (!Step(m_client.TypeSet())) return false;
    m_client.SetHostFileName(path);
    if (!Step(m_client.Size())) return false;
    *size = m_client.RemoteSize();
    return true;
}

bool CliSession::List(const QString& folder, QByteArray* raw, ListingColumns* columns) {
    // The CWD also moves the client into folder, so the Dir below with an empty host name lists
    // it.
    if (!IsFolder(folder)) return false;
    m_client.SetBinary(false);
    if (!Step(m_client.TypeSet())) return false;
    QTemporaryFile file;
    if (!file.open()) {
        m_error = QStringLiteral("Cannot make a temporary file: ") + file.errorString();
        return false;
    }
    // Opened only to create the file and fix its name, then closed so the client can write to it;
    // QTemporaryFile removes it on destruction.
    file.close();
    m_client.SetHostFileName(QString());
    m_client.SetLocalFileName(file.fileName());
    m_client.SetMachineListing(true);
    const bool ok = Step(m_client.Dir());
    m_client.SetLocalFileName(QString());
    if (!ok) return false;
    if (raw) {
        QFile f(file.fileName());
        *raw = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    if (columns) ReadListingFile(file.fileName(), *columns);
    return true;
}

bool CliSession::MakeFolder(const QString& path) {
    m_client.SetHostFileName(path);
    return Step(m_client.Mkd());
}

bool CliSession::Rename(const QString& from, const QString& to) {
    m_client.SetHostFileName(from);
    // The local file name field carries the new name, cleared afterwards whatever the result.
    m_client.SetLocalFileName(to);
    const bool ok = Step(m_client.Ren());
    m_client.SetLocalFileName(QString());
    return ok;
}

bool CliSession::Chmod(const QString& mode, const QString& path) {
    QStringList replies;
    // The mode goes to the server unchecked; SITE CHMOD replies are judged by Quote.
    return Quote(QStringLiteral("SITE CHMOD %1 %2").arg(mode, path), &replies);
}

bool CliSession::DeleteFile(const QString& path) {
    m_client.SetHostFileName(path);
    return Step(m_client.Dele());
}

bool CliSession::DeleteTree(const QString& path,
                            const std::function<void(const QString&, const QString&)>& failed) {
    return DeleteTreeAt(path, 0, failed);
}

bool CliSession::DeleteTreeAt(const QString& path, int depth,
                              const std::function<void(const QString&, const QString&)>& failed) {
    if (depth > kMaxDepth) {
        failed(path, QStringLiteral("nested deeper than %1 folders").arg(kMaxDepth));
        return false;
    }
    // A server that follows links in its machine listing calls a link to a folder a
    // folder: DELE takes such a link (and a file), and a real folder refuses it.
    if (DeleteFile(path)) return true;
    ListingColumns columns;
    if (!List(path, nullptr, &columns)) {
        failed(path, m_error);
        return false;
    }
    // The folder the server went into must be the one named: a link to a folder
    // elsewhere is not emptied through its name.
    if (Step(m_client.Pwd()) && !m_client.QuotedPath().isEmpty() &&
        ResolveRemotePath(QString(), m_client.QuotedPath(), true) !=
            ResolveRemotePath(QString(), path, true)) {
        failed(path, QStringLiteral("the server took it to \"%1\"").arg(m_client.QuotedPath()));
        return false;
    }
    bool whole = true;
    for (const ListedEntry& e : ListedEntries(columns)) {
        const QString child = RemoteListing::join(path, e.name);
        if (!RemoteDelete::walkable(e.name)) {
            failed(child, QStringLiteral("not a name that can be deleted"));
            whole = false;
            continue;
        }
        // A link is deleted as a link, never entered.
        if (e.type == 'd') {
            // The recursion comes before && whole, so later folders are still tried after an
            // earlier failure.
            whole = DeleteTreeAt(child, depth + 1, failed) && whole;
        } else if (!DeleteFile(child)) {
            failed(child, m_error);
            whole = false;
        }
    }
    // Any child left keeps the folder, and RMD is not tried.
    if (!whole) return false;
    // Out of the folder before it goes: some servers refuse to remove the one they are in.
    m_client.SetHostDirName(RemoteParent(path));
    // The CWD's result is not checked; RMD is attempted either way.
    m_client.Cwd();
    m_client.SetHostFileName(path);
    if (!Step(m_client.Rmd())) {
        failed(path, m_error);
        return false;
    }
    return true;
}

bool CliSession::Quote(const QString& command, QStringList* replies) {
    // Replies are appended to the caller's list, which is not cleared first.
    m_capture = replies;
    m_client.SetLocalFileName(command);
    const bool ok = Step(m_client.Quote());
    m_client.SetLocalFileName(QString());
    m_capture = nullptr;
    if (!ok) return false;
    const int code = m_client.ReplyCode();
    // A completed exchange still fails on a 4xx or 5xx reply or no code at all: "550 Denied" gives
    // false with that line as the error.
    if (code >= 400 || code == 0) {
        m_error = m_client.LastReply().trimmed();
        return false;
    }
    return true;
}

void CliSession::Quit() {
    if (!m_client.Connected()) return;
    // A short time-out so a silent server cannot hold up the exit; Abort follows QUIT whatever its
    // result.
    m_client.SetTimeout(3);
    m_client.Quit();
    m_client.Abort();
}
