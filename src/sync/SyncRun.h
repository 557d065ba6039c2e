// A synchronisation's plan carried out, once the user has chosen its actions: the folders
// its files need are made, the deletions done (the server's on the session, the local ones
// into the desktop's trash), and every upload and download goes into the working queue as
// an ordinary item, which the queue's retries, resumes and checks then serve. The pair's
// state is kept as the actions succeed.
#pragma once

#include "QueueManager.h"
#include "QueueScheduler.h"
#include "SyncPlan.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

class SyncRun : public QObject {
    Q_OBJECT
public:
    // The folder pair, the site its items connect to, and the file its state is kept in
    // ("" for none).
    struct Pair {
        QString localFolder, remoteFolder;
        RemoteSite site;
        QString stateFile;
    };
    struct Failure {
        QString path, why;
    };

    // Requests go to fs, which must be logged in; items go to the working queue.
    SyncRun(RemoteFileSystem& fs, queue_manager& queues, QueueScheduler& scheduler,
            QObject* parent = nullptr);

    // chosen: the plan's actions the user kept (conflicts and skips do nothing); local,
    // remote, plan, options and last: what the plan was made from. remoteListed: remote
    // is the server's tree as listed now, so every pair alike in both is in step; a watch,
    // which knows the server's side only by what it sent, keeps the last state instead and
    // adds what it transfers.
    void Start(const Pair& pair, const QList<SyncAction>& chosen, const QList<SyncFile>& local,
               const QList<SyncFile>& remote, const SyncPlan& plan, const SyncOptions& options,
               const SyncState& last, bool remoteListed = true);
    bool Running() const { return m_running; }

    // A transfer of the queue came whole; one of this run's puts its pair in step.
    void Transferred(const QueueRecord& record);
    // The run's transfers not yet reported whole.
    int Waiting() const { return int(m_waiting.size()); }

    int Made() const { return m_made; }
    int Deleted() const { return m_deleted; }
    int Queued() const { return m_queued; }
    const QList<Failure>& Failures() const { return m_failures; }
    // The pair's state as it stands, into its file; false with why.
    bool SaveState(QString* error);

signals:
    // The folders were made, the deletions done and the transfers queued.
    void started();
    void logLine(const QString& line);

private:
    struct Step {
        enum Kind { Reconnect, MakeFolder, DeleteFile, RemoveFolder };
        Kind kind;
        QString path; // below the top
    };
    void Next();
    void LocalSteps();
    void Queue();
    void Failed(const QString& path, const QString& why);
    QString RemotePathOf(const QString& path) const;
    QString LocalPathOf(const QString& path) const;

    RemoteFileSystem& m_fs;
    queue_manager& m_queues;
    QueueScheduler& m_scheduler;
    Pair m_pair;
    SyncOptions m_options;
    QList<SyncAction> m_chosen;
    QHash<QString, SyncFile> m_local, m_remote;
    QList<Step> m_steps;
    SyncState m_state;
    QSet<QString> m_waiting;
    QList<Failure> m_failures;
    QTimer m_saveSoon;
    int m_made = 0, m_deleted = 0, m_queued = 0;
    bool m_running = false;
    QMetaObject::Connection m_request;
};
