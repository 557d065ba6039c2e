// The window's synchronisation of a folder pair, on a connection of its own so that the
// browsing session stays free: the plan, then, once the user has chosen its actions, the
// run through the working queue; and the watch that keeps the server up to date with what
// changes in the local folder.
#pragma once

#include "SyncRun.h"
#include "SyncTrees.h"
#include "SyncWatch.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class SyncSession : public QObject {
    Q_OBJECT
public:
    using Maker = std::function<std::unique_ptr<RemoteFileSystem>()>;

    // Items go to the working queue; the pairs' state files live under stateFolder.
    SyncSession(queue_manager& queues, QueueScheduler& scheduler, const QString& stateFolder,
                QObject* parent = nullptr);
    ~SyncSession() override;

    // Connects with a session make() gives, lists both trees and plans: planned(), or
    // failed() with why.
    void Plan(const RemoteSite& site, const Maker& make, const QString& localFolder,
              const QString& remoteFolder, const SyncOptions& options);
    bool Planning() const { return m_planning; }
    // The plan ends after the request it is at; nothing is planned.
    void Stop();
    const SyncPlan& Planned() const;
    const SyncOptions& PlannedOptions() const;
    QString ShiftLearnedFrom() const;
    QString ChecksumNote() const { return m_trees ? m_trees->ChecksumNote() : QString(); }
    QString LocalFolder() const { return m_local; }
    QString RemoteFolder() const { return m_remote; }

    // The chosen actions of the last plan carried out: started() once the queue holds the
    // transfers.
    void Run(const QList<SyncAction>& chosen);
    const SyncRun* LastRun() const { return m_run.get(); }

    // Uploads what changes in the local folder from now on, into the server's folder.
    void Watch(const RemoteSite& site, const Maker& make, const QString& localFolder,
               const QString& remoteFolder, const SyncOptions& options);
    void StopWatching();
    bool Watching() const { return m_watch.Watching(); }

    // A transfer of the queue came whole (the scheduler's report).
    void Transferred(const QueueRecord& record);

signals:
    void progress(int folders, int entries);
    void planned();
    void failed(const QString& why);
    void started();
    // A watch queued uploads of these files.
    void watchedChanges(const QStringList& paths);
    void logLine(const QString& line);

private:
    void Connect(const RemoteSite& site, const Maker& make, std::function<void()> then);
    void Changed();
    // A new run takes the place of the last, which goes on keeping its transfers' state.
    SyncRun& NewRun();
    QString StateFile() const;

    queue_manager& m_queues;
    QueueScheduler& m_scheduler;
    QString m_stateFolder, m_local, m_remote;
    RemoteSite m_site;
    std::unique_ptr<RemoteFileSystem> m_fs;
    std::unique_ptr<SyncTrees> m_trees;
    std::unique_ptr<SyncRun> m_run;
    // Earlier runs whose transfers are still in the queue: they keep the state as those end.
    std::vector<std::unique_ptr<SyncRun>> m_earlier;
    SyncState m_last;
    bool m_planning = false;
    // The watch: the local tree as last sent, and its options.
    SyncWatch m_watch;
    QList<SyncFile> m_sent;
    SyncOptions m_watchOptions;
    QMetaObject::Connection m_request;
};
