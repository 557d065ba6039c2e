/*
 * Turns the asynchronous requests of a RemoteFileSystem into blocking calls for the command line.
 * Wait starts one request and runs a local event loop until the file system emits done or the
 * time-out fires. On failure it keeps the reason in m_error for Error(). The factories build the
 * engine, set the site's protocol, and record from SiteRoute::Apply why the site cannot be
 * reached, which Login then reports without connecting. They also forward log lines to trace.
 * Stat, List and Quote results are read back from the file system (Stated, Entries, ReplyLines)
 * right after their Wait returns.
 */
#include "CliRemoteSession.h"

#include "CliUrl.h"
#include "FtpExtension.h"
#include "FtpFileSystem.h"
#include "ListingEntries.h"
#include "RemotePath.h"
#include "RemoteTreeDelete.h"
#include "SftpFileSystem.h"
#include "SiteRoute.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <optional>

CliRemoteSession::CliRemoteSession(std::unique_ptr<RemoteFileSystem> fs, const RemoteSite& site,
                                   int timeoutSeconds)
    : m_fs(std::move(fs)), m_site(site), m_timeoutSeconds(timeoutSeconds) {}

// No log line of fs is forwarded to trace here, and the site, its protocol and its route are taken
// as given.
std::unique_ptr<CliRemoteSession> CliRemoteSession::Over(std::unique_ptr<RemoteFileSystem> fs,
                                                         const RemoteSite& site,
                                                         int timeoutSeconds) {
    // A plain new, since std::make_unique cannot reach the private constructor.
    return std::unique_ptr<CliRemoteSession>(
        new CliRemoteSession(std::move(fs), site, timeoutSeconds));
}

std::unique_ptr<CliRemoteSession> CliRemoteSession::Ftp(const SettingsSource& settings,
                                                        const RemoteSite& site,
                                                        const FtpSecurity& security,
                                                        int timeoutSeconds) {
    auto ftp = std::make_unique<FtpFileSystem>(FtpSiteSetup::RulesFrom(settings, security));
    // Kept because ftp is moved into the session on the next line, and the log connection below
    // still needs the engine.
    FtpFileSystem* engine = ftp.get();
    std::unique_ptr<CliRemoteSession> session(
        new CliRemoteSession(std::move(ftp), site, timeoutSeconds));
    session->m_site.protocol = RemoteSite::Ftp;
    session->m_site.encryption = security.mode;
    // Applied to the session's own copy of the site after protocol and encryption are fixed, so
    // the route sees them; a non-empty result makes every later Login fail with it.
    session->m_unreachable = SiteRoute::Apply(session->m_site, settings);
    // The dialogue: commands, replies and the engine's own remarks.
    QObject::connect(engine, &RemoteFileSystem::logLine, [s = session.get()](const QString& line) {
        // Only commands, replies and remarks ("< ", "> ", "!") reach trace; every other log line
        // of the FTP engine is dropped.
        if (s->trace && (line.startsWith(QLatin1String("< ")) ||
                         line.startsWith(QLatin1String("> ")) || line.startsWith(u'!')))
            s->trace(line);
    });
    return session;
}

std::unique_ptr<CliRemoteSession> CliRemoteSession::Sftp(const SettingsSource& settings,
                                                         const RemoteSite& site,
                                                         const QByteArray& fingerprint,
                                                         int timeoutSeconds) {
    auto sftp = std::make_unique<SftpFileSystem>();
    // Set before the engine is moved into the session, so it is in place before any Connect.
    sftp->OnHostKey = TrustRule(fingerprint);
    SftpFileSystem* fs = sftp.get();
    std::unique_ptr<CliRemoteSession> session(
        new CliRemoteSession(std::move(sftp), site, timeoutSeconds));
    session->m_site.protocol = RemoteSite::Sftp;
    session->m_unreachable = SiteRoute::Apply(session->m_site, settings);
    // Unlike FTP, every SFTP log line reaches trace unfiltered.
    QObject::connect(fs, &RemoteFileSystem::logLine, [s = session.get()](const QString& line) {
        if (s->trace) s->trace(line);
    });
    return session;
}

std::function<bool(const HostKeyQuestion&, bool*)>
CliRemoteSession::TrustRule(const QByteArray& fingerprint) {
    // The fingerprint is captured by value, so the rule outlives the caller's array.
    return [fingerprint](const HostKeyQuestion& q, bool* remember) {
        *remember = false;
        // An empty fingerprint takes no unknown key at all; otherwise only an exact 32-byte match
        // is taken, and remember stays false, so it is asked again next time.
        return !fingerprint.isEmpty() && q.sha256 == fingerprint;
    };
}

// With m_timeoutSeconds 30: after 30 s the timer fires, Close is called and the timer restarts for
// 5 s; the loop then ends on done or on the second firing. A value of 0 or less never starts the
// timer, so the wait has no limit.
bool CliRemoteSession::Wait(const std::function<void()>& request) {
    // Time-outs: the request's own, then a short one for the session to report the end
    // of the request it was told to drop.
    constexpr int kDropMs = 5000;
    QEventLoop loop;
    // Empty until the first done, which tells apart "no answer yet" from any outcome.
    std::optional<RemoteOutcome> outcome;
    bool timedOut = false;
    const auto c =
        QObject::connect(m_fs.get(), &RemoteFileSystem::done, &loop, [&](const RemoteOutcome& o) {
            // Only the first done counts; a later one (the dropped request's report after Close)
            // cannot replace it.
            if (outcome) return;
            outcome = o;
            loop.quit();
        });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
        // Second firing: the dropped request never reported within kDropMs, so the wait ends
        // anyway.
        if (timedOut) return loop.quit();
        timedOut = true;
        // The session ends, and its report of the request is awaited here: it must not
        // reach the next request's wait.
        m_fs->Close();
        timeout.start(kDropMs);
    });
    if (m_timeoutSeconds > 0) timeout.start(m_timeoutSeconds * 1000);
    // Started only after done is connected and the timer runs, so a done emitted inside request()
    // is caught and exec below is skipped.
    request();
    if (!outcome) loop.exec();
    QObject::disconnect(c);
    // The time-out message replaces any outcome reported after Close, so the caller always sees
    // the time-out.
    if (timedOut)
        outcome = RemoteOutcome::Failed(
            QStringLiteral("No answer from the server within %1 seconds").arg(m_timeoutSeconds));
    // The reason of the last step that failed stays until another one fails.
    if (!outcome->ok) m_error = outcome->message;
    // outcome is set here: the loop ends only through done or through the second firing, which
    // comes after timedOut.
    return outcome->ok;
}

bool CliRemoteSession::Login() {
    // No network request is made; the route's reason becomes the error.
    if (!m_unreachable.isEmpty()) {
        m_error = m_unreachable;
        return false;
    }
    return Wait([&] { m_fs->Connect(m_site); });
}

bool CliRemoteSession::IsFolder(const QString& path) {
    // A link to a folder counts, as CWD would take it: the listing follows it.
    if (!Wait([&] { m_fs->Stat(path); })) return false;
    if (m_fs->Stated().kind == RemoteEntry::Folder) return true;
    if (m_fs->Stated().kind != RemoteEntry::Link) {
        m_error = path + QStringLiteral(": not a folder");
        return false;
    }
    // A link counts as a folder only when listing it succeeds; a failed listing leaves its reason
    // in m_error.
    return Wait([&] { m_fs->List(path); });
}

bool CliRemoteSession::Size(const QString& path, qint64* size) {
    if (!Wait([&] { m_fs->Stat(path); })) return false;
    *size = m_fs->Stated().size;
    // A negative size means the server gave none: false, with *size holding that value and m_error
    // unchanged.
    return *size >= 0;
}

bool CliRemoteSession::List(const QString& folder, QByteArray* raw, QList<RemoteEntry>* entries) {
    if (!Wait([&] { m_fs->List(folder); })) return false;
    const QList<RemoteEntry>& listed = m_fs->Entries();
    // raw and entries may each be null; only what is asked for is filled.
    if (raw && m_fs->SendsListingText()) {
        *raw = m_fs->ListingText();
    } else if (raw) {
        // A protocol that sends no listing text: the lines a Unix listing shows stand in.
        raw->clear();
        // Each entry becomes one CRLF-ended line: attributes, owner and group ("-" when empty),
        // size, time as yyyy-MM-dd HH:mm, name, and " -> target" for a link.
        for (const RemoteEntry& e : listed) {
            QString line =
                QStringLiteral("%1 %2 %3 %4 %5 %6")
                    .arg(ListingEntries::shownAttributes(e),
                         e.owner.isEmpty() ? QStringLiteral("-") : e.owner,
                         e.group.isEmpty() ? QStringLiteral("-") : e.group)
                    .arg(e.size)
                    .arg(e.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm")), e.name);
            if (!e.linkTarget.isEmpty()) line += QStringLiteral(" -> ") + e.linkTarget;
            *raw += line.toUtf8() + "\r\n";
        }
    }
    if (entries) *entries = listed;
    return true;
}

bool CliRemoteSession::MakeFolder(const QString& path) {
    return Wait([&] { m_fs->MakeFolder(path); });
}

bool CliRemoteSession::Rename(const QString& from, const QString& to) {
    return Wait([&] { m_fs->Rename(from, to); });
}

bool CliRemoteSession::Chmod(const QString& mode, const QString& path) {
    bool ok = false;
    // Read as base 8: "644" gives 420 and "9" fails to parse; a negative value or one above 07777
    // (4095) is refused before any request is sent.
    const int bits = mode.toInt(&ok, 8);
    if (!ok || bits < 0 || bits > 07777) {
        m_error = QStringLiteral("\"%1\" is not an octal mode").arg(mode);
        return false;
    }
    return Wait([&] { m_fs->SetMode(path, bits); });
}

bool CliRemoteSession::DeleteFile(const QString& path) {
    return Wait([&] { m_fs->Delete(path); });
}

bool CliRemoteSession::DeleteTree(
    const QString& path,
    const std::function<void(const QString& path, const QString& why)>& failed) {
    // The walk runs on the session's own file system, so its requests share the connection and its
    // done signals.
    RemoteTreeDelete walk(*m_fs);
    // A folder the server takes elsewhere (a link it follows) is not emptied.
    walk.checkListedFolder = true;
    QEventLoop loop;
    QString stopped;
    bool ended = false, timedOut = false;
    // Each entry the walk cannot delete goes straight to the caller's callback.
    QObject::connect(&walk, &RemoteTreeDelete::failed, &loop, failed);
    // The walk's notes get the "! " of an engine remark, so they show like the FTP dialogue's own.
    QObject::connect(&walk, &RemoteTreeDelete::note, &loop, [this](const QString& line) {
        if (trace) trace(QStringLiteral("! ") + line);
    });
    QObject::connect(&walk, &RemoteTreeDelete::finished, &loop, [&](const QString& why) {
        stopped = why;
        ended = true;
        loop.quit();
    });
    // Each request of the walk has the time-out a single request has.
    QTimer silence;
    silence.setSingleShot(true);
    QObject::connect(&silence, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    const auto restart = [&] {
        if (m_timeoutSeconds > 0) silence.start(m_timeoutSeconds * 1000);
    };
    // The limit is per request: every done of the file system restarts the timer, so a long walk
    // does not time out while the server keeps answering.
    QObject::connect(m_fs.get(), &RemoteFileSystem::done, &loop, restart);
    restart();
    walk.Start({{path, true}});
    // finished may come inside Start; then the loop is never entered.
    if (!ended) loop.exec();
    if (timedOut) {
        // The request without an answer ends with the session; its report is not the
        // next request's.
        m_error =
            QStringLiteral("No answer from the server within %1 seconds").arg(m_timeoutSeconds);
        failed(path, m_error);
        // Read before Close: only a running request has a report to drain, waited for at most 5 s
        // so that it does not end the next Wait.
        const bool running = m_fs->Busy();
        m_fs->Close();
        if (running) {
            QEventLoop drain;
            QObject::connect(m_fs.get(), &RemoteFileSystem::done, &drain, &QEventLoop::quit);
            QTimer::singleShot(5000, &drain, &QEventLoop::quit);
            drain.exec();
        }
        return false;
    }
    // A non-empty reason from finished means the walk stopped before the end.
    if (!stopped.isEmpty()) {
        m_error = stopped;
        failed(path, stopped);
        return false;
    }
    // A walk that ran to the end still fails when any entry was reported to failed.
    return walk.Failures() == 0;
}

bool CliRemoteSession::EnterFolder(const QString& path) {
    FtpExtension* ftp = m_fs->Ftp();
    // SFTP has no folder for raw commands, so only the check that path is a folder is made.
    if (!ftp) return IsFolder(path);
    return Wait([&] { ftp->ChangeFolder(path); });
}

bool CliRemoteSession::Quote(const QString& command, QStringList* replies) {
    FtpExtension* ftp = m_fs->Ftp();
    if (!ftp) {
        m_error = QStringLiteral("raw commands are FTP's: an SFTP server takes none");
        return false;
    }
    const bool ok = Wait([&] { ftp->Quote(command); });
    // Filled even when the reply is not a success, so the caller can show the server's answer.
    if (replies) *replies = ftp->ReplyLines();
    return ok;
}
