#include "SyncWatch.h"

#include <QDirIterator>
#include <QSet>

SyncWatch::SyncWatch(QObject* parent) : QObject(parent) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(300);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle,
            qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_settle, &QTimer::timeout, this, [this] {
        // An editor that saves by renaming a new file over the old one leaves a watch on
        // nothing: the tree is watched afresh.
        WatchTree();
        emit changed();
    });
}

void SyncWatch::Start(const QString& folder) {
    Stop();
    m_folder = folder;
    WatchTree();
}

void SyncWatch::Stop() {
    m_settle.stop();
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    if (!watched.isEmpty()) m_watcher.removePaths(watched);
    m_folder.clear();
}

void SyncWatch::WatchTree() {
    if (m_folder.isEmpty()) return;
    // Folders see names come and go; files see their contents change.
    QStringList paths{m_folder};
    QDirIterator it(m_folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isSymLink()) paths.append(it.filePath());
    }
    const QStringList known = m_watcher.files() + m_watcher.directories();
    const QSet<QString> watched(known.begin(), known.end());
    QStringList fresh;
    for (const QString& p : paths)
        if (!watched.contains(p)) fresh.append(p);
    if (!fresh.isEmpty()) m_watcher.addPaths(fresh);
}
