// The window's synchronisation of a folder pair, on a connection of its own so that the
// browsing session stays free: the plan, then, once the user has chosen its actions, the
// run through the working queue.
#pragma once

#include "SyncRuns.h"
#include "SyncTrees.h"

#include <QObject>

#include <functional>
#include <memory>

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

    // The chosen actions of the last plan carried out: started() once the queue holds the
    // transfers.
    void Run(const QList<SyncAction>& chosen);
    const SyncRun* LastRun() const { return m_runs.Latest(); }

    // A transfer of the queue came whole (the scheduler's report).
    void Transferred(const QueueRecord& record) { m_runs.Transferred(record); }

signals:
    void progress(int folders, int entries);
    void planned();
    void failed(const QString& why);
    void started();
    void logLine(const QString& line);

private:
    QString StateFile() const;
    // Logged in: both trees listed and planned.
    void ListTrees(const SyncOptions& options);

    QString m_stateFolder, m_local, m_remote;
    RemoteSite m_site;
    std::unique_ptr<RemoteFileSystem> m_fs;
    std::unique_ptr<SyncTrees> m_trees;
    SyncRuns m_runs;
    SyncState m_last;
    bool m_planning = false;
    QMetaObject::Connection m_request;
};
