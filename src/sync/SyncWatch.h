// A local folder tree watched for changes (inotify, through Qt's file system watcher):
// every folder and file below it, new ones as they come. A burst of changes (an editor's
// save, a copy of many files) is told once, a moment after it has settled.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

class SyncWatch : public QObject {
    Q_OBJECT
public:
    explicit SyncWatch(QObject* parent = nullptr);

    void Start(const QString& folder);
    void Stop();
    bool Watching() const { return !m_folder.isEmpty(); }
    QString Folder() const { return m_folder; }

signals:
    // Something in the tree changed; the watch now covers what is new in it.
    void changed();

private:
    void WatchTree();

    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QString m_folder;
};
