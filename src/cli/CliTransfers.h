// The transfers of quillon-cli: the queue model, the queue operations, the scheduler
// and its workers of the window, run without one. Items go in as the panes' transfer
// commands put them; the scheduler expands folders, retries, resumes and asks the
// existing-file question, which the command line answers with its --on-exists choice.
#pragma once

#include "CliFormat.h"
#include "CliOptions.h"
#include "GlobalTask.h"
#include "QueueManager.h"
#include "QueueModel.h"
#include "TransferRequests.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <set>

class CliPanel;

struct CliOutcome {
    int done = 0, skipped = 0, cancelled = 0;
    qint64 bytes = 0;
    struct Failure {
        QString remote, local, reason;
    };
    QList<Failure> failures;
    // Each file transferred, and how it was found whole ("size checked" …).
    struct Done {
        QString remote, local, verified;
    };
    QList<Done> files;
    bool interrupted = false;
    qint64 elapsedMs = 0;
};

class CliTransfers : public QObject {
    Q_OBJECT
public:
    CliTransfers(SettingsSource& settings, const CliOptions& options, const FtpSecurity& security,
                 const QString& programDir);
    ~CliTransfers() override;

    // Where progress is drawn: a terminal of width columns; none when not set.
    std::function<void(const QStringList& lines)> drawProgress;
    int width = 80;
    std::function<void(const QString& line)> trace;

    TransferRequests& Requests() { return m_requests; }
    queue_manager& Queues() { return m_queues; }
    Global_Task& Scheduler() { return m_task; }
    // Runs the queue until every item has ended, or until Interrupt.
    CliOutcome Run();
    // Ctrl+C: each transfer is told ABOR and closed, what was written stays for a
    // resume, and Run returns.
    void Interrupt();

private:
    bool Finished() const;
    void Draw();
    CliOutcome Collect() const;

    SettingsSource& m_settings;
    // Before the scheduler: its workers' panels leave this set as they go with it.
    std::set<CliPanel*> m_panels;
    QueueModel m_queue{false};
    QueueModel m_failQueue{true};
    queue_manager m_queues;
    Global_Task m_task;
    TransferRequests m_requests;
    QElapsedTimer m_clock;
    bool m_interrupted = false;
    friend class CliPanel;
};
