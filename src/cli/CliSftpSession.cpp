/*
 * Carries out the command line's non-transfer requests over an SFTP file system object, turning
 * each of its asynchronous requests into a blocking call. Every request goes through Wait, which
 * starts it, runs a local event loop until the file system reports done, and on failure keeps the
 * message for Error(). Results are read from the file system right after their wait (Stated,
 * Entries), before the next request replaces them. DeleteTree walks depth first, deleting files
 * and links and removing a folder only once all its entries are gone; raw commands are refused.
 */
#include "CliSftpSession.h"

#include "RemoteListing.h"
#include "SftpRoute.h"

#include <QDateTime>
#include <QEventLoop>

CliSftpSession::CliSftpSession(const SettingsSource& settings, const CliAccount& account,
                               const QByteArray& fingerprint)
    : m_settings(settings), m_account(account) {
    // Host keys the known hosts file does not hold are decided by TrustRule; the file system's log
    // lines reach trace only when a trace callback is set.
    m_fs.OnHostKey = TrustRule(fingerprint);
    QObject::connect(&m_fs, &RemoteFileSystem::logLine, [this](const QString& line) {
        if (trace) trace(line);
    });
}

std::function<bool(const HostKeyQuestion&, bool*)>
CliSftpSession::TrustRule(const QByteArray& fingerprint) {
    // The key is never remembered; an empty fingerprint refuses every unknown key, otherwise only
    // a SHA-256 equal to it byte for byte is taken.
    return [fingerprint](const HostKeyQuestion& q, bool* remember) {
        *remember = false;
        return !fingerprint.isEmpty() && q.sha256 == fingerprint;
    };
}

bool CliSftpSession::Wait(const std::function<void()>& request) {
    // The connection to done is removed after the loop ends, so a later done signal cannot reach
    // this lambda's references to locals that are gone.
    QEventLoop loop;
    RemoteOutcome outcome;
    const auto c =
        QObject::connect(&m_fs, &RemoteFileSystem::done, &loop, [&](const RemoteOutcome& o) {
            outcome = o;
            loop.quit();
        });
    request();
    loop.exec();
    QObject::disconnect(c);
    // The reason of the last step that failed stays until another one fails.
    if (!outcome.ok) m_error = outcome.message;
    return outcome.ok;
}

bool CliSftpSession::Login() {
    RemoteAccount a;
    a.host = m_account.host;
    // A port text that is not a number gives 0.
    a.port = m_account.port.toInt();
    a.user = m_account.user;
    a.password = m_account.password;
    // A non-empty result is the reason the route settings could not be applied; the connection is
    // then never tried.
    const QString route = SftpRoute::Apply(a, m_settings);
    if (!route.isEmpty()) {
        m_error = route;
        return false;
    }
    return Wait([&] { m_fs.Connect(a); });
}

bool CliSftpSession::IsFolder(const QString& path) {
    // A link to a folder counts, as CWD would take it: the listing follows it.
    if (!Wait([&] { m_fs.Stat(path); })) return false;
    if (m_fs.Stated().kind == RemoteEntry::Folder) return true;
    if (m_fs.Stated().kind != RemoteEntry::Link) {
        m_error = path + QStringLiteral(": not a folder");
        return false;
    }
    // For a link, a successful listing of the path is what makes it a folder; a failed listing
    // leaves its reason in m_error.
    return Wait([&] { m_fs.List(path); });
}

bool CliSftpSession::Size(const QString& path, qint64* size) {
    if (!Wait([&] { m_fs.Stat(path); })) return false;
    *size = m_fs.Stated().size;
    // A negative size means the server gave none; it is still written to *size, but the call
    // reports false.
    return *size >= 0;
}

bool CliSftpSession::List(const QString& folder, QByteArray* raw, ListingColumns* columns) {
    if (!Wait([&] { m_fs.List(folder); })) return false;
    ListingColumns parsed = RemoteListing::columnsOf(m_fs.Entries());
    if (raw) {
        // SFTP sends no listing text: the lines a Unix listing shows stand in.
        raw->clear();
        for (size_t i = 0; i < parsed.count(); ++i) {
            // Each parsed row i belongs to entry i of the same listing, as columnsOf built them in
            // order.
            const RemoteEntry& e = m_fs.Entries()[qsizetype(i)];
            // Fields are attributes, owner, group, size, time, name, with "-" for an empty owner
            // or group; a link adds " -> target".
            QString line =
                QStringLiteral("%1 %2 %3 %4 %5 %6")
                    .arg(QString::fromStdString(parsed.attributes[i]),
                         e.owner.isEmpty() ? QStringLiteral("-") : e.owner,
                         e.group.isEmpty() ? QStringLiteral("-") : e.group)
                    .arg(e.size)
                    .arg(e.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm")), e.name);
            if (!e.linkTarget.isEmpty()) line += QStringLiteral(" -> ") + e.linkTarget;
            *raw += line.toUtf8() + "\r\n";
        }
    }
    if (columns) *columns = std::move(parsed);
    return true;
}

bool CliSftpSession::MakeFolder(const QString& path) {
    return Wait([&] { m_fs.MakeFolder(path); });
}

bool CliSftpSession::Rename(const QString& from, const QString& to) {
    return Wait([&] { m_fs.Rename(from, to); });
}

bool CliSftpSession::Chmod(const QString& mode, const QString& path) {
    bool ok = false;
    // Parsed as base 8: "755" gives 493 and is accepted, "9" fails to parse, "17777" exceeds 07777
    // and is refused before any request.
    const int bits = mode.toInt(&ok, 8);
    if (!ok || bits < 0 || bits > 07777) {
        m_error = QStringLiteral("\"%1\" is not an octal mode").arg(mode);
        return false;
    }
    return Wait([&] { m_fs.SetMode(path, bits); });
}

bool CliSftpSession::DeleteFile(const QString& path) {
    return Wait([&] { m_fs.Delete(path); });
}

bool CliSftpSession::DeleteTree(
    const QString& path,
    const std::function<void(const QString& path, const QString& why)>& failed) {
    return DeleteTreeAt(path, 0, failed);
}

bool CliSftpSession::DeleteTreeAt(
    const QString& path, int depth,
    const std::function<void(const QString&, const QString&)>& failed) {
    // The first call has depth 0, so folders up to kMaxDepth levels below path are entered; deeper
    // ones are reported and left.
    if (depth > kMaxDepth) {
        failed(path, QStringLiteral("nested deeper than %1 folders").arg(kMaxDepth));
        return false;
    }
    // SFTP lists entries as they are: a link is a link, deleted and never entered.
    if (!Wait([&] { m_fs.Stat(path); })) {
        failed(path, m_error);
        return false;
    }
    // Anything not a folder (file or link) is deleted as a file, which takes a link itself and not
    // what it points to.
    if (m_fs.Stated().kind != RemoteEntry::Folder) {
        if (DeleteFile(path)) return true;
        failed(path, m_error);
        return false;
    }
    if (!Wait([&] { m_fs.List(path); })) {
        failed(path, m_error);
        return false;
    }
    // Copied because the recursive calls below make new listings that replace m_fs.Entries().
    const QList<RemoteEntry> entries = m_fs.Entries();
    bool whole = true;
    for (const RemoteEntry& e : entries) {
        const QString child = path.endsWith(u'/') ? path + e.name : path + u'/' + e.name;
        if (e.kind == RemoteEntry::Folder) {
            // The recursive call comes before && so every child is still tried after an earlier
            // one failed.
            whole = DeleteTreeAt(child, depth + 1, failed) && whole;
        } else if (!DeleteFile(child)) {
            failed(child, m_error);
            whole = false;
        }
    }
    // A folder with anything left in it is not removed; its leftover entries have already been
    // reported.
    if (!whole) return false;
    if (!Wait([&] { m_fs.RemoveFolder(path); })) {
        failed(path, m_error);
        return false;
    }
    return true;
}

bool CliSftpSession::Quote(const QString&, QStringList*) {
    // Quote always fails with this reason and leaves replies untouched.
    m_error = QStringLiteral("raw commands are FTP's: an SFTP server takes none");
    return false;
}
