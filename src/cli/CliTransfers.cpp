/*
 * Runs a queue of transfers for the command line without a window: it sets up the queue, the fail
 * queue, the task scheduler and the request handler over the settings, answers the scheduler's
 * questions in advance, and runs an event loop until every item has ended or an interrupt comes.
 * Workers get CliPanel objects through makePanel; each panel registers itself in m_panels, where
 * Draw reads the running transfers for the progress lines. After the loop, Collect counts the
 * final states of the queue's items and the top-level entries of the fail queue into the outcome.
 */
#include "CliTransfers.h"

#include "CliRemoteSession.h"

#include "TransferManager.h"

#include <QCoreApplication>
#include <QEventLoop>

// A worker's progress panel on the command line: what it shows is kept for the
// progress lines.
class CliPanel : public WorkerPanel {
public:
    // Registered on construction and removed on destruction, so Draw only walks panels that are
    // still alive.
    explicit CliPanel(CliTransfers& owner) : m_owner(owner) { m_owner.m_panels.insert(this); }
    ~CliPanel() override { m_owner.m_panels.erase(this); }
    void Attach() override { m_attached = true; }
    void Hide() override { m_attached = false; }
    // A panel shown but not yet given a path is left out of the progress lines.
    bool attached() const { return m_attached && !path().isEmpty(); }

private:
    CliTransfers& m_owner;
    bool m_attached = false;
};

CliTransfers::CliTransfers(SettingsSource& settings, const CliOptions& options,
                           const FtpSecurity& security, const QString& programDir)
    : m_settings(settings), m_queues(m_queue, m_failQueue, settings),
      m_task(m_queues, settings, programDir), m_requests(m_queues, m_task) {
    m_task.SetPassive(options.passive);
    m_task.SetSecurity(security);
    // The question is answered before it is asked: every existing target gets the
    // --on-exists choice ("fail" refuses the transfer).
    const QString decision = DecisionOf(options.onExists);
    m_task.Decisions().ask = [decision](const ExistingFile&) { return decision; };
    // No new name is ever offered.
    m_task.Decisions().askName = [](const QString&) { return std::optional<QString>(); };
    m_task.hooks.makePanel = [this]() -> std::unique_ptr<WorkerPanel> {
        return std::make_unique<CliPanel>(*this);
    };
    m_task.hooks.trace = [this](const QString& line) {
        // Only lines starting with "> ", "< " or "! " reach trace; other log lines are dropped.
        if (trace && (line.startsWith(QLatin1String("> ")) ||
                      line.startsWith(QLatin1String("< ")) || line.startsWith(QLatin1String("! "))))
            trace(line);
    };
    // An SSH host key the known hosts file does not hold: only the one --fingerprint names.
    m_task.hooks.trustHostKey = CliRemoteSession::TrustRule(options.fingerprint);
}

CliTransfers::~CliTransfers() {
    // The workers go with the scheduler: nothing they report while they go reaches
    // this runner's members through the hooks.
    m_task.hooks = {};
}

bool CliTransfers::Finished() const {
    // Ended means no running or pending worker and no item waiting or active; done, failed,
    // skipped and cancelled items count as ended, and an empty queue is finished at once.
    if (m_task.RunningCount() > 0 || m_task.PendingCount() > 0) return false;
    for (const QueueItem* item : m_queue.items()) {
        switch (item->state()) {
        case FolderWaiting:
        case FolderActive:
        case FileWaiting:
        case FileActive:
            return false;
        default:
            break;
        }
    }
    return true;
}

CliOutcome CliTransfers::Run() {
    m_clock.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(10); // cheap: a walk of the items
    connect(&check, &QTimer::timeout, &loop, [this, &loop] {
        // The loop also ends on an interrupt, without waiting for the workers to finish.
        if (m_interrupted || Finished()) loop.quit();
    });
    QTimer redraw;
    redraw.setInterval(250);
    connect(&redraw, &QTimer::timeout, this, &CliTransfers::Draw);
    m_task.ScanQueue();
    check.start();
    if (drawProgress) redraw.start();
    loop.exec();
    redraw.stop();
    // An empty call after the last redraw lets the caller clear the progress lines.
    if (drawProgress) drawProgress({});
    CliOutcome outcome = Collect();
    outcome.interrupted = m_interrupted;
    outcome.elapsedMs = m_clock.elapsed();
    return outcome;
}

void CliTransfers::Interrupt() {
    // A second interrupt does nothing.
    if (m_interrupted) return;
    m_interrupted = true;
    for (TransferWorker* worker : m_task.Workers()) {
        if (auto* t = qobject_cast<Transfer_Manager*>(worker)) t->Interrupt();
    }
    // Every item that has not ended is cancelled; the workers close their connections
    // and leave what they wrote.
    std::vector<QueueItem*> top;
    // The top-level items are copied first, because cancelling one can change the root's children.
    for (const auto& item : m_queue.root()->children)
        top.push_back(item.get());
    for (QueueItem* item : top) {
        // Checked again because an earlier cancel may already have removed this item from the
        // queue.
        if (m_queue.contains(item)) m_task.CancelItem(item);
    }
    m_task.RetireWorkers();
}

void CliTransfers::Draw() {
    if (!drawProgress) return;
    QList<TransferLine> running;
    for (const CliPanel* panel : m_panels) {
        if (!panel->attached()) continue;
        running.append({panel->path(), panel->gauge(), panel->progress()});
    }
    TransferTotals totals;
    for (const QueueItem* item : m_queue.items()) {
        const int state = item->state();
        // Folder states are skipped as one range, so only files are counted.
        if (state >= FolderWaiting && state <= FolderCancelled) continue;
        ++totals.filesKnown;
        const qint64 size = queue_manager::SizeBytes(item);
        totals.bytesKnown += size;
        if (state == DownloadDone || state == UploadDone) {
            ++totals.filesDone;
            totals.bytesDone += size;
        } else if (state == FileActive) {
            // An active file adds its share: 1000 bytes at 40 percent adds 400 done bytes.
            totals.bytesDone += size * queue_manager::Percent(item) / 100;
        } else if (state == Failed) {
            // A failed file still counts in filesKnown and bytesKnown, but adds nothing to what is
            // done.
            ++totals.failed;
        }
    }
    totals.elapsedMs = m_clock.elapsed();
    drawProgress(ProgressLines(running, totals, width));
}

CliOutcome CliTransfers::Collect() const {
    CliOutcome outcome;
    for (const QueueItem* item : m_queue.items()) {
        switch (item->state()) {
        case DownloadDone:
        case UploadDone:
            ++outcome.done;
            outcome.bytes += queue_manager::SizeBytes(item);
            outcome.files.append({queue_manager::RemotePath(item), queue_manager::LocalPath(item),
                                  queue_manager::VerifiedText(item)});
            break;
        case Skipped:
            ++outcome.skipped;
            break;
        case FileCancelled:
            ++outcome.cancelled;
            break;
        default:
            break;
        }
    }
    for (const QueueItem* item : m_failQueue.items()) {
        // Only the fail queue's top-level entries are reported, one failure each.
        if (item->parent != m_failQueue.root()) continue;
        outcome.failures.append({QString::fromUtf8(item->text), queue_manager::LocalPath(item),
                                 queue_manager::FailureText(item)});
    }
    return outcome;
}
