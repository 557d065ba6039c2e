/*
 * Runs the sync command: checks the two folders, reads the pair's saved state, plans through the
 * session's file system, then prints the plan or carries it out and, with watch set, keeps
 * uploading local changes. Run sets m_local, m_remote and m_stateFile, which Carry and Watch read,
 * so Run must come first. Carry does one round: it reports the chosen actions and conflicts, hands
 * them to a SyncRun that makes folders, deletes and queues transfers, runs the queue through
 * m_queue.run and saves the state. Watch repeats Carry with upload-only plans against a remote
 * view kept by Sent, without listing the server again.
 */
#include "CliSync.h"

#include "CliOptions.h"
#include "CliTransfers.h"
#include "RemotePath.h"
#include "SyncRun.h"
#include "SyncStateFile.h"
#include "SyncTrees.h"
#include "SyncWatch.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// "+02:00", "-05:30".
QString ShiftText(qint64 seconds) {
    // Seconds under a whole minute are dropped: -19800 gives 330 minutes and "-05:30", 7200 gives
    // "+02:00", 59 gives "+00:00".
    const qint64 minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(seconds < 0 ? u'-' : u'+')
        .arg(minutes / 60, 2, 10, QChar(u'0'))
        .arg(minutes % 60, 2, 10, QChar(u'0'));
}

} // namespace

CliSync::CliSync(const CliOptions& options, CliRemote& session, const RemoteSite& site,
                 const QString& stateFolder, Io io, Queue queue)
    : m_o(options), m_session(session), m_site(site), m_stateFolder(stateFolder),
      m_io(std::move(io)), m_queue(std::move(queue)) {}

QString CliSync::KindWord(SyncAction::Kind kind) {
    switch (kind) {
    case SyncAction::Upload:
        return QStringLiteral("upload");
    case SyncAction::Download:
        return QStringLiteral("download");
    case SyncAction::DeleteLocal:
        return QStringLiteral("delete-local");
    case SyncAction::DeleteRemote:
        return QStringLiteral("delete-remote");
    case SyncAction::Conflict:
        return QStringLiteral("conflict");
    case SyncAction::Skip:
        break;
    }
    // Skip and any value not listed above both print as "skip".
    return QStringLiteral("skip");
}

QByteArray CliSync::PlanText(const SyncPlan& plan, bool json) {
    if (!json) {
        QByteArray text;
        for (const SyncAction& a : plan.actions) {
            // Folders get a trailing slash, so a line reads "upload docs/  (reason)".
            const QString path = a.folder ? a.path + u'/' : a.path;
            text += QStringLiteral("%1 %2  (%3)\n").arg(KindWord(a.kind), path, a.why).toUtf8();
        }
        return text;
    }
    QJsonArray actions;
    for (const SyncAction& a : plan.actions)
        actions.append(QJsonObject{{QStringLiteral("action"), KindWord(a.kind)},
                                   {QStringLiteral("path"), a.path},
                                   {QStringLiteral("folder"), a.folder},
                                   {QStringLiteral("bytes"), double(a.bytes)},
                                   {QStringLiteral("why"), a.why}});
    QJsonObject counts;
    // All six kinds are counted, so kinds with no action appear with 0.
    for (auto kind : {SyncAction::Upload, SyncAction::Download, SyncAction::DeleteLocal,
                      SyncAction::DeleteRemote, SyncAction::Conflict, SyncAction::Skip})
        counts[KindWord(kind)] = plan.count(kind);
    // The top-level bytes are those to upload plus those to download; deletes and conflicts add
    // nothing.
    QJsonObject top{{QStringLiteral("actions"), actions},
                    {QStringLiteral("counts"), counts},
                    {QStringLiteral("bytes"),
                     double(plan.bytes(SyncAction::Upload) + plan.bytes(SyncAction::Download))},
                    {QStringLiteral("unread"), QJsonArray::fromStringList(plan.unread)}};
    return QJsonDocument(top).toJson(QJsonDocument::Compact) + '\n';
}

SyncOptions CliSync::Options() const {
    SyncOptions o;
    // Any direction text other than "down" or "both", the empty one included, means Up.
    o.direction = m_o.direction == QLatin1String("down")   ? SyncOptions::Down
                  : m_o.direction == QLatin1String("both") ? SyncOptions::Both
                                                           : SyncOptions::Up;
    o.deleteGone = m_o.deleteGone;
    o.exclude = m_o.exclude;
    o.hidden = m_o.hidden;
    o.checksum = m_o.checksum;
    return o;
}

int CliSync::Run(const QString& localFolder, const QString& remoteFolder) {
    // Each early failure is told with the program's prefix and ends the command as failed.
    const auto fail = [this](const QString& why) {
        m_io.tell(QStringLiteral("quillon-cli: ") + why);
        return CliExit::kFailed;
    };
    SyncOptions options = Options();
    // The local folder is made absolute and cleaned before it selects the state file.
    m_local = QDir::cleanPath(QFileInfo(localFolder).absoluteFilePath());
    m_remote = remoteFolder;
    const QFileInfo info(m_local);
    if (info.exists() && !info.isDir()) return fail(m_local + QStringLiteral(": not a folder"));
    // An upload from a folder that is not there would make the server's copy empty.
    if (!info.exists() && options.direction != SyncOptions::Down)
        return fail(m_local + QStringLiteral(": no such folder"));
    // A missing local folder is only created for a real download run; a dry run leaves it missing.
    if (!info.exists() && !m_o.dryRun && !QDir().mkpath(m_local))
        return fail(m_local + QStringLiteral(": cannot be created"));

    bool remoteMissing = false;
    if (!m_session.IsFolder(m_remote)) {
        // Read now, before any later call replaces the session's last error.
        const QString why = m_session.Error();
        // Only an upload can go on without the server's folder: a dry run plans as if it were
        // empty, a real run makes it first.
        if (options.direction != SyncOptions::Up)
            return fail(m_remote + QStringLiteral(": not a folder on the server: ") + why);
        if (m_o.dryRun) {
            remoteMissing = true;
        } else if (!m_session.MakeFolder(m_remote)) {
            return fail(m_remote + QStringLiteral(": cannot be made on the server: ") +
                        m_session.Error());
        } else {
            m_io.say(QStringLiteral("Made the server's folder ") + m_remote);
        }
    }

    // One state file per combination of local folder, site and server folder.
    m_stateFile = SyncStateFile::FileFor(m_stateFolder, m_local, m_site, m_remote);
    SyncState last;
    QString error;
    if (!SyncStateFile::Read(m_stateFile, &last, &error)) {
        // Compared as a first run, which copies what is on one side only and deletes
        // nothing it cannot tell was deleted.
        m_io.tell(QStringLiteral("quillon-cli: warning: %1: compared as a first run").arg(error));
        last.clear();
    }

    SyncPlan plan;
    QList<SyncFile> local, remote;
    if (remoteMissing) {
        local = SyncTrees::LocalFiles(m_local);
        // The server's folder does not exist yet, so the plan is made against empty remote lists
        // and remote stays empty.
        plan = SyncPlanner::Plan(local, {}, {}, options, last);
    } else {
        SyncTrees trees(m_session.FileSystem());
        QEventLoop loop;
        QObject::connect(&trees, &SyncTrees::planned, &loop, &QEventLoop::quit);
        QObject::connect(&trees, &SyncTrees::logLine, [this](const QString& line) {
            m_io.tell(QStringLiteral("quillon-cli: ") + line);
        });
        trees.Plan(m_local, m_remote, options, last);
        // Blocks until SyncTrees has read both trees and emitted planned.
        loop.exec();
        plan = trees.Planned();
        local = trees.Local();
        remote = trees.Remote();
        // Taken from the trees, which may add a shift between the server's times and this
        // machine's.
        options = trees.Options();
        if (!trees.ShiftLearnedFrom().isEmpty() && options.serverShiftSeconds != 0)
            m_io.say(QStringLiteral("The server's listing shows times %1 from this machine's "
                                    "reading (learned from %2): they are "
                                    "compared with that shift")
                         .arg(ShiftText(options.serverShiftSeconds), trees.ShiftLearnedFrom()));
        if (!trees.ChecksumNote().isEmpty()) m_io.say(trees.ChecksumNote());
        for (const RemoteTreeList::Unread& u : trees.Unread())
            m_io.tell(QStringLiteral("quillon-cli: %1: could not be read: %2; nothing is deleted")
                          .arg(u.folder.isEmpty() ? m_remote : RemotePath::join(m_remote, u.folder),
                               u.why));
        // A plan with unread parts but no unread folder means the listing broke off; deletes are
        // withheld in both cases.
        if (trees.Unread().isEmpty() && !plan.unread.isEmpty())
            m_io.tell(QStringLiteral("quillon-cli: %1: the listing did not end; nothing is "
                                     "deleted")
                          .arg(m_remote));
    }

    if (m_o.dryRun) {
        m_io.out(PlanText(plan, m_o.json));
        // A dry run with anything unread still ends as failed, though nothing was changed.
        return plan.unread.isEmpty() ? CliExit::kDone : CliExit::kFailed;
    }
    // keepSession true keeps the session open for the watch that may follow; the remote side was
    // listed, unlike in the watch's rounds.
    int status = Carry(plan, local, remote, options, last, m_o.watch, true);
    if (!plan.unread.isEmpty() && status == CliExit::kDone) status = CliExit::kFailed;
    // An interrupted run never starts watching.
    if (!m_o.watch || status == CliExit::kInterrupted) return status;
    // What the run put on the server is there now, as far as the watch is concerned.
    return Watch(options, Sent(plan, local, remote));
}

int CliSync::Carry(const SyncPlan& plan, const QList<SyncFile>& local,
                   const QList<SyncFile>& remote, const SyncOptions& options, const SyncState& last,
                   bool keepSession, bool remoteListed) {
    // Only actions for which Acts() holds are carried out; conflicts are counted, reported and
    // left untouched.
    QList<SyncAction> chosen;
    int conflicts = 0;
    for (const SyncAction& a : plan.actions) {
        if (a.Acts()) {
            chosen.append(a);
            m_io.say(QStringLiteral("%1 %2").arg(KindWord(a.kind), a.path));
        } else if (a.kind == SyncAction::Conflict) {
            ++conflicts;
            m_io.tell(
                QStringLiteral("quillon-cli: conflict: %1: %2 (left as it is)").arg(a.path, a.why));
        }
    }
    std::unique_ptr<CliTransfers> transfers = m_queue.make();
    SyncRun run(m_session.FileSystem(), transfers->Queues(), transfers->Scheduler());
    // Each finished transfer is passed on to the run; the hook is cleared again below, before the
    // transfers are destroyed at the end of this function.
    transfers->Scheduler().hooks.transferred = [&run](const QueueRecord& record) {
        run.Transferred(record);
    };
    QObject::connect(&run, &SyncRun::logLine, [this](const QString& line) {
        m_io.tell(QStringLiteral("quillon-cli: ") + line);
    });
    QEventLoop loop;
    QObject::connect(&run, &SyncRun::started, &loop, &QEventLoop::quit);
    run.Start({m_local, m_remote, m_site, m_stateFile}, chosen, local, remote, plan, options, last,
              remoteListed);
    // The loop is only entered while the run is still starting; otherwise started would never end
    // it.
    if (run.Running()) loop.exec();
    if (!keepSession) m_session.Quit();

    int status = CliExit::kDone;
    // The queue runs only when the run queued something; its status is the round's status so far.
    if (run.Queued()) status = m_queue.run(*transfers);
    transfers->Scheduler().hooks.transferred = nullptr;
    if (run.Deleted() || run.Made())
        m_io.say(
            QStringLiteral("%1 deleted, %2 folder(s) made").arg(run.Deleted()).arg(run.Made()));
    QString error;
    // The state is saved even for an interrupted round, so the next run knows what was done.
    if (!run.SaveState(&error)) m_io.tell(QStringLiteral("quillon-cli: ") + error);
    if (status == CliExit::kInterrupted) return status;
    // Any failure recorded by the run, or any conflict left, turns a finished round into a failed
    // one.
    if (!run.Failures().isEmpty()) status = CliExit::kFailed;
    if (conflicts) {
        m_io.tell(
            QStringLiteral("quillon-cli: %1 conflict(s) left for you to decide").arg(conflicts));
        status = CliExit::kFailed;
    }
    if (chosen.isEmpty() && !conflicts) m_io.say(QStringLiteral("Nothing to do: in step"));
    return status;
}

QList<SyncFile> CliSync::Sent(const SyncPlan& plan, const QList<SyncFile>& local,
                              const QList<SyncFile>& remote) {
    // Example: remote holds a.txt of 10 bytes and the plan uploads a.txt of 12 bytes from local;
    // the result holds the 12-byte entry. Pointers into local stay valid because local outlives
    // this call.
    QHash<QString, const SyncFile*> here;
    for (const SyncFile& f : local)
        here.insert(f.path, &f);
    QHash<QString, SyncFile> there;
    for (const SyncFile& f : remote)
        there.insert(f.path, f);
    for (const SyncAction& a : plan.actions)
        if (a.kind == SyncAction::Upload && here.contains(a.path))
            there.insert(a.path, *here.value(a.path));
    // Taken from a QHash, so the entries come in no set order.
    return there.values();
}

int CliSync::Watch(const SyncOptions& firstOptions, QList<SyncFile> remote) {
    // What changes here goes up; nothing is deleted while watching.
    SyncOptions options = firstOptions;
    // Besides never deleting, every action other than an upload is removed from each round's plan
    // below.
    options.deleteGone = false;
    SyncWatch watch;
    watch.Start(m_local);
    m_io.say(QStringLiteral("Watching %1 (Ctrl+C ends)").arg(m_local));
    for (;;) {
        QEventLoop loop;
        QObject::connect(&watch, &SyncWatch::changed, &loop, &QEventLoop::quit);
        // Each change in the local folder ends the wait and starts a round.
        loop.exec();
        SyncState state;
        QString error;
        // The state is read again each round, since the previous Carry saved a new one; if it
        // cannot be read, the round plans with an empty state.
        if (!SyncStateFile::Read(m_stateFile, &state, &error)) state.clear();
        const QList<SyncFile> local = SyncTrees::LocalFiles(m_local);
        SyncPlan plan = SyncPlanner::Plan(local, remote, {}, options, state);
        plan.actions.removeIf([](const SyncAction& a) { return a.kind != SyncAction::Upload; });
        if (plan.actions.isEmpty()) continue;
        // The server is not listed again (remoteListed false); only an interrupted round ends the
        // watch, and other statuses go on watching.
        const int status = Carry(plan, local, remote, options, state, true, false);
        if (status == CliExit::kInterrupted) return status;
        remote = Sent(plan, local, remote);
    }
}
