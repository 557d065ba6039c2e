#include "SyncTrees.h"

#include "RemotePath.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTimer>

SyncTrees::SyncTrees(RemoteFileSystem& fs, QObject* parent)
    : QObject(parent), m_fs(fs), m_list(fs) {
    connect(&m_list, &RemoteTreeList::progress, this, &SyncTrees::progress);
    connect(&m_list, &RemoteTreeList::finished, this, &SyncTrees::Listed);
}

QList<SyncFile> SyncTrees::LocalFiles(const QString& folder) {
    QList<SyncFile> files;
    const QDir top(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        SyncFile f;
        f.path = top.relativeFilePath(info.filePath());
        f.link = info.isSymLink();
        f.folder = !f.link && info.isDir();
        f.size = f.folder ? -1 : info.size();
        f.modified = info.lastModified().toUTC();
        files.append(f);
    }
    return files;
}

void SyncTrees::Plan(const QString& localFolder, const QString& remoteFolder,
                     const SyncOptions& options, const SyncState& state) {
    m_options = options;
    m_state = state;
    m_plan = SyncPlan();
    m_top = remoteFolder;
    m_shiftFrom.clear();
    m_stopping = false;
    m_local = LocalFiles(localFolder);
    m_remote.clear();
    m_list.Start(remoteFolder);
}

void SyncTrees::Stop() {
    m_stopping = true;
    m_list.Stop();
}

void SyncTrees::Listed() {
    QList<QPair<QString, RemoteEntry>> listed;
    listed.reserve(m_list.Entries().size());
    for (const RemoteTreeList::Entry& e : m_list.Entries())
        listed.append({e.path, e.entry});
    m_remote = SyncPlanner::FromEntries(listed);
    m_unread.clear();
    for (const RemoteTreeList::Unread& u : m_list.UnreadFolders())
        m_unread.append(u.folder);
    // A walk stopped before its end read less than the whole tree.
    if (!m_list.Complete() && m_unread.isEmpty()) m_unread.append(QString());
    if (m_stopping) return MakePlan();
    // Times to the minute on the server's clock: the newest such file's exact time tells
    // how far that clock runs from this machine's reading of it.
    const SyncFile* probe = nullptr;
    for (const SyncFile& f : m_remote)
        if (!f.folder && !f.link && f.precision == RemoteEntry::Minute && f.modified.isValid() &&
            (!probe || f.modified > probe->modified))
            probe = &f;
    if (!probe || m_options.serverShiftSeconds != 0) return MakePlan();
    m_asking = true;
    const QString path = probe->path;
    const QDateTime listedTime = probe->modified;
    m_request = connect(&m_fs, &RemoteFileSystem::done, this,
                        [this, path, listedTime](const RemoteOutcome& outcome) {
                            disconnect(m_request);
                            m_asking = false;
                            if (outcome.ok && m_fs.Stated().precision == RemoteEntry::Second) {
                                m_options.serverShiftSeconds =
                                    SyncPlanner::LearnShift(listedTime, m_fs.Stated().modified);
                                m_shiftFrom = path;
                            }
                            // From the loop: the session has ended its request.
                            QTimer::singleShot(0, this, &SyncTrees::MakePlan);
                        });
    m_fs.StatTime(RemotePath::join(m_top, path));
}

void SyncTrees::MakePlan() {
    m_plan = SyncPlanner::Plan(m_local, m_remote, m_unread, m_options, m_state);
    emit planned();
}
