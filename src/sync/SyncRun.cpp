#include "SyncRun.h"

#include "RemotePath.h"
#include "SyncStateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QByteArray timeText(const QDateTime& utc) {
    return utc.isValid() ? utc.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1()
                         : QByteArray();
}

} // namespace

SyncRun::SyncRun(RemoteFileSystem& fs, queue_manager& queues, QueueScheduler& scheduler,
                 QObject* parent)
    : QObject(parent), m_fs(fs), m_queues(queues), m_scheduler(scheduler) {
    // A run of many small files writes its state about once a second, not once a file.
    m_saveSoon.setSingleShot(true);
    m_saveSoon.setInterval(1000);
    connect(&m_saveSoon, &QTimer::timeout, this, [this] {
        QString error;
        if (!SaveState(&error)) emit logLine(error);
    });
}

QString SyncRun::RemotePathOf(const QString& path) const {
    return path.isEmpty() ? m_pair.remoteFolder : RemotePath::join(m_pair.remoteFolder, path);
}

QString SyncRun::LocalPathOf(const QString& path) const {
    return QDir(m_pair.localFolder).filePath(path);
}

void SyncRun::Start(const Pair& pair, const QList<SyncAction>& chosen, const QList<SyncFile>& local,
                    const QList<SyncFile>& remote, const SyncPlan& plan, const SyncOptions& options,
                    const SyncState& last, bool remoteListed) {
    m_pair = pair;
    m_options = options;
    m_chosen = chosen;
    m_local.clear();
    m_remote.clear();
    for (const SyncFile& f : local)
        m_local.insert(f.path, f);
    for (const SyncFile& f : remote)
        m_remote.insert(f.path, f);
    m_steps.clear();
    m_waiting.clear();
    m_failures.clear();
    m_made = m_deleted = m_queued = 0;
    m_state = remoteListed ? SyncPlanner::InStep(local, remote, plan, last) : last;
    m_running = true;

    // The server's folders the uploads need, parents first, then its deletions in the
    // plan's order (a folder after what was in it).
    QSet<QString> folders;
    for (const SyncAction& a : chosen) {
        if (a.kind != SyncAction::Upload) continue;
        QString folder = a.folder ? a.path : a.path.section(u'/', 0, -2);
        while (!folder.isEmpty()) {
            if (!m_remote.contains(folder)) folders.insert(folder);
            folder = folder.section(u'/', 0, -2);
        }
    }
    QStringList made(folders.begin(), folders.end());
    made.sort();
    for (const QString& f : made)
        m_steps.append({Step::MakeFolder, f});
    for (const SyncAction& a : chosen)
        if (a.kind == SyncAction::DeleteRemote)
            m_steps.append({a.folder ? Step::RemoveFolder : Step::DeleteFile, a.path});
    // A session that has been idle long (a watch) may have been closed by the server.
    if (!m_steps.isEmpty() && !m_fs.Connected()) m_steps.prepend({Step::Reconnect, QString()});
    Next();
}

void SyncRun::Failed(const QString& path, const QString& why) {
    m_failures.append({path, why});
    emit logLine(QStringLiteral("%1: %2").arg(path, why));
}

void SyncRun::Next() {
    if (m_steps.isEmpty()) return LocalSteps();
    const Step step = m_steps.takeFirst();
    const QString remote = RemotePathOf(step.path);
    m_request = connect(&m_fs, &RemoteFileSystem::done, this, [this, step](const RemoteOutcome& o) {
        disconnect(m_request);
        if (!o.ok && step.kind == Step::Reconnect) {
            // Nothing of the server's side can be done: every step of it failed.
            for (const Step& s : std::exchange(m_steps, {}))
                Failed(s.path, o.message);
        } else if (!o.ok) {
            Failed(step.path, o.message);
        } else if (step.kind == Step::Reconnect) {
        } else if (step.kind == Step::MakeFolder) {
            ++m_made;
        } else {
            ++m_deleted;
            m_state.remove(step.path);
        }
        // From the loop: the session has ended its request.
        QTimer::singleShot(0, this, &SyncRun::Next);
    });
    switch (step.kind) {
    case Step::Reconnect:
        return m_fs.Connect(RemoteSite(m_fs.Site()));
    case Step::MakeFolder:
        return m_fs.MakeFolder(remote);
    case Step::DeleteFile:
        return m_fs.Delete(remote);
    case Step::RemoveFolder:
        // Only an empty folder goes: what the user kept in it stays, and so does it.
        return m_fs.RemoveFolder(remote);
    }
}

void SyncRun::LocalSteps() {
    for (const SyncAction& a : m_chosen) {
        const QString path = LocalPathOf(a.path);
        if (a.kind == SyncAction::Download && a.folder) {
            if (QDir().mkpath(path))
                ++m_made;
            else
                Failed(a.path, QStringLiteral("Cannot create the local folder \"%1\"").arg(path));
        } else if (a.kind == SyncAction::DeleteLocal) {
            // Into the trash, never gone: and a folder only once what it held has gone
            // (what the user kept in it stays, and so does it).
            if (a.folder && !QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                QDir::NoDotAndDotDot)) {
                Failed(a.path, QStringLiteral("Not deleted: the folder is not empty"));
            } else if (QFile::moveToTrash(path)) {
                ++m_deleted;
                m_state.remove(a.path);
            } else {
                Failed(
                    a.path,
                    QStringLiteral("Not deleted: \"%1\" cannot be moved to the trash").arg(path));
            }
        }
    }
    Queue();
}

void SyncRun::Queue() {
    QueueModel& queue = m_queues.Queue();
    for (const SyncAction& a : m_chosen) {
        if (a.folder || (a.kind != SyncAction::Upload && a.kind != SyncAction::Download)) continue;
        const bool down = a.kind == SyncAction::Download;
        const SyncFile source = down ? m_remote.value(a.path) : m_local.value(a.path);
        const auto there = down ? m_local.constFind(a.path) : m_remote.constFind(a.path);
        const bool replacing = there != (down ? m_local.constEnd() : m_remote.constEnd());
        QueueRecord record;
        record.download = down;
        record.localPath = LocalPathOf(a.path);
        record.remotePath = RemotePathOf(a.path);
        record.size = source.size >= 0 ? QString::number(source.size) : QString();
        record.site = m_pair.site;
        // The local copy takes the server's time, on this machine's clock: a listing's
        // time of day is shifted as the comparison shifted it; a day alone is asked of
        // the server once the file has come.
        if (down && source.precision == RemoteEntry::Second)
            record.modified = timeText(source.modified);
        else if (down && source.precision == RemoteEntry::Minute && source.modified.isValid())
            record.modified = timeText(source.modified.addSecs(m_options.serverShiftSeconds));
        QueueItem* item = m_queues.AddItem(queue, record, false);
        if (!item) {
            Failed(a.path, QStringLiteral("Not queued"));
            continue;
        }
        if (down && source.size >= 0) queue_manager::SetSizeExact(queue, item);
        // What the user saw in the plan's place is replaced without a question; anything
        // else found there by the time the item runs is asked about.
        if (replacing)
            queue_manager::SetReplaces(
                queue, item, {there->size, down ? there->modified.toSecsSinceEpoch() : qint64(0)});
        m_waiting.insert(a.path);
        ++m_queued;
    }
    QString error;
    if (!SaveState(&error)) emit logLine(error);
    m_running = false;
    if (m_queued) m_scheduler.ScanQueue();
    emit started();
}

void SyncRun::Transferred(const QueueRecord& record) {
    const QFileInfo local(record.localPath);
    const QString path = QDir(m_pair.localFolder).relativeFilePath(local.filePath());
    if (!m_waiting.remove(path)) return;
    SyncRecord r;
    r.size = local.size();
    r.local = local.lastModified().toUTC();
    // A download's server file is the one listed; an upload's time there is read at the
    // next run (a server that cannot take the local file's time gives its own).
    if (record.download) r.remote = m_remote.value(path).modified;
    m_state.insert(path, r);
    if (!m_pair.stateFile.isEmpty()) m_saveSoon.start();
}

bool SyncRun::SaveState(QString* error) {
    m_saveSoon.stop();
    if (m_pair.stateFile.isEmpty()) return true;
    return SyncStateFile::Write(m_pair.stateFile, m_state, error);
}
