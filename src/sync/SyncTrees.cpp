#include "SyncTrees.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

SyncTrees::SyncTrees(RemoteFileSystem& fs, QObject* parent) : QObject(parent), m_list(fs) {
    connect(&m_list, &RemoteTreeList::progress, this, &SyncTrees::progress);
    connect(&m_list, &RemoteTreeList::finished, this, [this] {
        QList<QPair<QString, RemoteEntry>> listed;
        listed.reserve(m_list.Entries().size());
        for (const RemoteTreeList::Entry& e : m_list.Entries())
            listed.append({e.path, e.entry});
        QStringList unread;
        for (const RemoteTreeList::Unread& u : m_list.UnreadFolders())
            unread.append(u.folder);
        m_plan = SyncPlanner::Plan(m_local, SyncPlanner::FromEntries(listed), unread, m_options,
                                   m_state);
        emit planned();
    });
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
    m_local = LocalFiles(localFolder);
    m_list.Start(remoteFolder);
}
