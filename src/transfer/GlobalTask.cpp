/*
 * Schedules the transfer queue: a scan walks the queue and puts waiting items onto a
 * last-in-first-out pending list, StartWorkers hands them to new workers up to the thread limit,
 * and FinishItem takes each outcome back into the queue and gives the same worker the next chosen
 * item. Running pairs, pending items, lent connections and the per-server limits learned from
 * ServerFull all count against the connections that may go out. Each item's retryAt and the single
 * retry timer hold back failed items, and the scanFrom hints skip rows already done; hints are
 * reset whenever something passed over may have become startable. Cancelled or removed items
 * release their workers through deleteLater, or retire them for the minute timer.
 */
#include "GlobalTask.h"

#include "FtpFileSystem.h"
#include "SftpFileSystem.h"
#include "TransferItems.h"
#include "TransferManager.h"
#include "TransferText.h"

#include <QFileInfo>

#include <chrono>

Global_Task::Global_Task(queue_manager& queues, const SettingsSource& settings,
                         const QString& programDir, QObject* parent)
    : QObject(parent), m_queues(queues), m_settings(settings), m_programDir(programDir),
      m_decisions(settings) {
    // The rows' hints name the transfer type each file goes in.
    for (QueueModel* model : {&queues.Queue(), &queues.FailQueue()}) {
        // The lambda captures this, so the destructor clears it again on both models.
        model->isAsciiPath = [this](const QString& path) {
            return TransferText::IsAscii(path, m_settings.record().asciiExtensions());
        };
    }
    m_retireTimer.setInterval(kRetireMs);
    connect(&m_retireTimer, &QTimer::timeout, this, &Global_Task::RetireWorkers);
    m_retireTimer.start();
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &Global_Task::RetriesDue);
    QueueModel& queue = queues.Queue();
    // Items leaving the queue take their transfers with them.
    connect(&queue, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, &queue](const QModelIndex& parent, int first, int last) {
                QueueItem* folder = queue.itemAt(parent);
                std::vector<const QueueItem*> going;
                // The row bound guards against a removal range that runs past the folder's
                // children.
                for (int row = first; row <= last && row < int(folder->children.size()); ++row)
                    going.push_back(folder->children[size_t(row)].get());
                ItemsLeaving([&going](const QueueItem* item) {
                    // Walks up the parents, so a file inside a removed folder counts as leaving
                    // too.
                    for (const QueueItem* i = item; i; i = i->parent) {
                        if (std::find(going.begin(), going.end(), i) != going.end()) return true;
                    }
                    return false;
                });
            });
    connect(&queue, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { ItemsLeaving([](const QueueItem*) { return true; }); });
    // A higher attempt limit makes items waiting that the scan passed over.
    connect(&settings, &SettingsSource::changed, this, [this](Setting s) {
        // Items already at the old attempt limit were skipped by the hints; resetting them lets
        // the scan see those items again.
        if (s == Setting::AttemptsAllowed) Queue().resetScanHints();
        if (s == Setting::DownloadLimit || s == Setting::UploadLimit) TakeSpeedLimits();
    });
    TakeSpeedLimits();
}

void Global_Task::TakeSpeedLimits() {
    // The setting times 1024: a setting of 50 gives 51200. SetRate is called only when the value
    // differs.
    const auto rate = [this](Setting s) { return qint64(m_settings.integer(s)) * 1024; };
    if (m_downloadLimit->Rate() != rate(Setting::DownloadLimit))
        m_downloadLimit->SetRate(rate(Setting::DownloadLimit));
    if (m_uploadLimit->Rate() != rate(Setting::UploadLimit))
        m_uploadLimit->SetRate(rate(Setting::UploadLimit));
}

Global_Task::~Global_Task() {
    for (QueueModel* model : {&m_queues.Queue(), &m_queues.FailQueue()})
        model->isAsciiPath = nullptr;
    // Running and retired workers are deleted here directly; those already released went with
    // deleteLater.
    for (const Running& r : m_running)
        delete r.worker;
    for (TransferWorker* w : m_retired)
        delete w;
}

int Global_Task::ThreadLimit() const {
    // A setting of 0 or less still allows one thread.
    return std::max(1, m_settings.integer(Setting::ThreadsAllowed));
}

int Global_Task::AttemptLimit() const {
    return m_settings.integer(Setting::AttemptsAllowed);
}

bool Global_Task::ProcessingStopped() const {
    // The "Stop Transferrring Queue" check.
    return m_settings.flag(Setting::QueueProcessing);
}

qint64 Global_Task::SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool Global_Task::Candidate(const QueueItem* item) const {
    if (item->retryAt > SteadyMs()) return false; // its next attempt is not due yet
    if (queue_manager::Held(item)) return false;  // the user holds it back
    // A waiting folder is always a candidate; a waiting file only while its attempts are under the
    // limit, e.g. with a limit of 3 a file with 3 attempts is not.
    if (item->state() != FolderWaiting &&
        (item->state() != FileWaiting || queue_manager::AttemptsMade(item) >= AttemptLimit()))
        return false;
    return !ServerAtLimit(item);
}

int Global_Task::ConnectionsTo(const QString& server, const QueueItem* except) const {
    int n = 0;
    for (const Running& r : m_running)
        n += r.item && r.item != except && queue_manager::Server(r.item) == server ? 1 : 0;
    for (const QueueItem* p : m_pending)
        n += p != except && queue_manager::Server(p) == server ? 1 : 0;
    return n + m_lentTo.value(server);
}

int Global_Task::LendConnections(const QString& server, int wanted) {
    // Example: thread limit 4, one running, one lent, one pending gives 1 idle; a server limit of
    // 2 with 2 already used lowers it to 0. A negative idle count lends nothing.
    int idle = ThreadLimit() - Busy() - int(m_pending.size());
    if (const int limit = m_serverLimits.value(server); limit > 0)
        idle = std::min(idle, limit - ConnectionsTo(server, nullptr));
    const int lent = std::clamp(wanted, 0, std::max(0, idle));
    m_lent += lent;
    m_lentTo[server] += lent;
    return lent;
}

void Global_Task::ReturnConnections(const QString& server, int count) {
    // Never returns more than was lent, so the counts cannot go negative.
    count = std::min(count, m_lentTo.value(server));
    if (count <= 0) return;
    m_lent -= count;
    // The entry is removed at zero so the hash holds only servers with connections still lent.
    if ((m_lentTo[server] -= count) == 0) m_lentTo.remove(server);
    // Items that waited for a connection may start now.
    QTimer::singleShot(0, this, &Global_Task::ScanQueue);
}

bool Global_Task::ServerAtLimit(const QueueItem* item) const {
    if (m_serverLimits.isEmpty()) return false;
    const QString server = queue_manager::Server(item);
    const int limit = m_serverLimits.value(server);
    return limit > 0 && ConnectionsTo(server, item) >= limit;
}

void Global_Task::ServerFull(QueueItem* item, const QString& text) {
    const QString server = queue_manager::Server(item);
    const int others = ConnectionsTo(server, item);
    // The new limit is the connections the server already holds from us, at least 1; it only ever
    // lowers a limit: 3 others with an earlier limit of 2 keeps 2.
    const int limit = std::max(1, others);
    const int before = m_serverLimits.value(server);
    m_serverLimits[server] = before > 0 ? std::min(before, limit) : limit;
    // Said again only when the limit comes down.
    NoteOnce(server + QStringLiteral(" full ") + QString::number(m_serverLimits[server]),
             QStringLiteral("%1 takes no more connections (%2): at most %3 go to it from now on, "
                            "and the other items wait their turn.")
                 .arg(server, text)
                 .arg(m_serverLimits[server]));
    // Not an attempt of the item's: it never fails for the server's limit.
    m_queues.SetAttempts(Queue(), item, std::max(0, queue_manager::AttemptsMade(item) - 1));
    FinishItem(item, QueueEvent::AttemptFailed, text);
    // The failure event may have removed the item or moved it to another state, so nothing more is
    // done then.
    if (!Queue().contains(item) || (item->state() != FileWaiting && item->state() != FolderWaiting))
        return;
    if (others > 0) {
        // It goes as soon as one of the others ends (their end scans the queue).
        item->retryAt = 0;
        SetRetryNote(item, QStringLiteral("waiting for a free connection"));
    }
    // With none of ours there, the server is full of others': the retry delay applies.
}

QString Global_Task::TargetOf(const QueueItem* item) {
    if (item->state() != FileWaiting && item->state() != FileActive) return QString();
    if (queue_manager::Downloading(item))
        return QStringLiteral("local ") + queue_manager::LocalPath(item);
    return QStringLiteral("remote ") + queue_manager::Server(item) + u' ' +
           queue_manager::RemotePath(item);
}

bool Global_Task::TargetBusy(const QueueItem* item) const {
    const QString target = TargetOf(item);
    if (target.isEmpty()) return false;
    for (const Running& r : m_running) {
        if (r.item && r.item != item && TargetOf(r.item) == target) return true;
    }
    for (const QueueItem* p : m_pending) {
        if (p != item && TargetOf(p) == target) return true;
    }
    return false;
}

bool Global_Task::TakeCandidate(QueueItem* item) {
    const int limit = ThreadLimit();
    // The pending list is capped at the thread limit too; returning false stops the whole scan.
    if (Busy() >= limit || int(m_pending.size()) >= limit || ProcessingStopped()) return false;
    if (TargetBusy(item)) {
        // Another transfer writes the same file: this one waits until it has ended.
        m_heldForTarget = true;
        // True lets the scan go on without taking the item; the flag makes the next ChooseItems
        // reset the hints so this item is looked at again.
        return true;
    }
    QueueModel& queue = Queue();
    const bool folder = item->state() == FolderWaiting;
    m_queues.ApplyEvent(queue, item, folder ? QueueEvent::FolderStart : QueueEvent::FileStart);
    // The attempt is counted when the item is chosen, before any worker has it.
    m_queues.SetAttempts(queue, item, queue_manager::AttemptsMade(item) + 1);
    m_pending.push_back(item);
    return true;
}

bool Global_Task::ScanChildren(QueueItem* item) {
    // Rows before scanFrom hold nothing to start, so a long queue costs only what is
    // left to do; a row that still waits (its retry not due, its file being written by
    // another transfer) keeps the hint where it is.
    for (int i = item->scanFrom; i < int(item->children.size()); ++i) {
        QueueItem* child = item->children[size_t(i)].get();
        // A candidate refused for lack of room ends the scan; otherwise the walk goes down into
        // the child's own children.
        if (Candidate(child) && !TakeCandidate(child)) return false;
        if (!ScanChildren(child)) return false;
        // Re-reads the child's row, so the loop continues from where the child stands after its
        // start event.
        i = child->row();
        const bool stillWaiting =
            (child->state() == FileWaiting || child->state() == FolderWaiting) &&
            (child->retryAt > 0 || queue_manager::Held(child) || TargetBusy(child) ||
             ServerAtLimit(child));
        // The hint moves only across an unbroken run of finished rows starting at its current
        // value.
        if (item->scanFrom == i && !stillWaiting) item->scanFrom = i + 1;
    }
    return true;
}

void Global_Task::ChooseItems() {
    if (std::exchange(m_heldForTarget, false)) Queue().resetScanHints();
    // Items of high priority first, wherever they stand among the top rows.
    for (const auto& child : Queue().root()->children) {
        QueueItem* item = child.get();
        if (!queue_manager::HighPriority(item)) continue;
        if (Candidate(item) && !TakeCandidate(item)) return;
        if (!ScanChildren(item)) return;
    }
    ScanChildren(Queue().root());
}

void Global_Task::ScanQueue() {
    if (Queue().root()->children.empty()) return;
    ChooseItems();
    if (!m_pending.empty()) StartWorkers();
}

QueueItem* Global_Task::PopPending() {
    while (!m_pending.empty()) {
        // Items whose state left active were cancelled while pending and are dropped here.
        QueueItem* item = m_pending.back();
        m_pending.pop_back();
        // A cancel while it waited its turn: it is not started.
        if (item->state() == FileActive || item->state() == FolderActive) return item;
    }
    return nullptr;
}

TransferWorker* Global_Task::NewWorker() {
    if (m_factory) return m_factory(*this);
    auto panel = hooks.makePanel ? hooks.makePanel() : std::make_unique<WorkerPanel>();
    return new Transfer_Manager(*this, std::move(panel));
}

void Global_Task::StartWorkers() {
    // PopPending may return null when every pending item was cancelled, which ends the loop.
    while (!m_pending.empty() && Busy() < ThreadLimit()) {
        QueueItem* item = PopPending();
        if (!item) break;
        TransferWorker* worker = NewWorker();
        // The pair is recorded before SetItem and StartItem, so a FinishItem reached from within
        // StartItem finds it.
        m_running.push_back({item, worker});
        worker->SetItem(item);
        StartItem(worker);
    }
}

void Global_Task::StartItem(TransferWorker* worker) {
    worker->StartItem();
}

void Global_Task::Release(TransferWorker* worker) {
    // Release deletes through deleteLater; Retire instead keeps the worker in m_retired until the
    // retire timer.
    worker->Stop();
    worker->HidePanel();
    worker->SetItem(nullptr);
    // Perhaps inside its own callback: it goes when the loop is back.
    worker->deleteLater();
}

void Global_Task::Retire(TransferWorker* worker) {
    worker->Stop();
    worker->HidePanel();
    worker->SetItem(nullptr);
    m_retired.push_back(worker);
}

void Global_Task::RetireWorkers() {
    // While a cancel runs inside FinishItem, deletion waits for the next timer tick, a minute
    // later.
    if (m_cancelGuard) return;
    for (TransferWorker* w : m_retired)
        w->deleteLater();
    m_retired.clear();
}

void Global_Task::PlaySound(Setting wave) {
    const QString file = m_settings.text(wave);
    if (!file.isEmpty() && QFileInfo::exists(file) && hooks.playSound) hooks.playSound(file);
}

void Global_Task::FinishItem(QueueItem* item, QueueEvent event, const QString& text) {
    // The worker is taken off its item first: the event may remove the item from the
    // queue (completed items deleted), which must not stop this worker.
    TransferWorker* worker = nullptr;
    for (auto it = m_running.begin(); it != m_running.end(); ++it) {
        if (it->item == item) {
            worker = it->worker;
            m_running.erase(it);
            break;
        }
    }
    if (worker) worker->SetItem(nullptr);
    // The hook sees the record before ApplyEvent, which may remove the finished item from the
    // queue.
    if ((event == QueueEvent::DownloadFinished || event == QueueEvent::UploadFinished) &&
        hooks.transferred)
        hooks.transferred(queue_manager::Record(item));
    m_queues.ApplyEvent(Queue(), item, event, text);
    // Only an item still in the queue and waiting again gets a retry delay.
    if (event == QueueEvent::AttemptFailed && Queue().contains(item) &&
        (item->state() == FileWaiting || item->state() == FolderWaiting))
        DelayRetry(item);
    if (event == QueueEvent::AttemptFailed || event == QueueEvent::Refused ||
        event == QueueEvent::FolderStart)
        PlaySound(Setting::TransferErrorWave);
    if (event == QueueEvent::DownloadFinished || event == QueueEvent::UploadFinished)
        PlaySound(Setting::TransferCompleteWave);
    const bool cancel = event == QueueEvent::FileCancel || event == QueueEvent::FolderCancel;
    // An item without a worker (pending or waiting) frees no connection; the queue is scanned only
    // when nothing is pending and no folder cancel holds scans.
    if (!worker) {
        if (m_pending.empty() && m_holdScans == 0) ScanQueue();
        return;
    }
    // A pending item is preferred; the scan runs only when none is left.
    QueueItem* next = PopPending();
    if (!next && m_holdScans == 0) {
        // The worker stands aside while the scan chooses, then takes the item chosen
        // first, so its connection (and login) serves the next file too.
        ChooseItems();
        next = PopPending();
    }
    if (!next) {
        // A cancelled worker waits for the retire timer; any other worker is released at once.
        if (cancel) {
            Retire(worker);
        } else {
            Release(worker);
        }
        return;
    }
    // A cancelled transfer ends before its connection serves anything else.
    if (cancel) worker->Stop();
    m_running.push_back({next, worker});
    worker->SetItem(next);
    StartItem(worker);
    // The scan may have chosen more items than this one worker can take.
    if (!m_pending.empty() && Busy() < ThreadLimit()) StartWorkers();
}

void Global_Task::NoteOnce(const QString& key, const QString& line) {
    if (m_noted.contains(key)) return;
    m_noted.insert(key);
    if (hooks.note) hooks.note(line);
}

void Global_Task::DelayRetry(QueueItem* item) {
    if (m_retryDelays.isEmpty()) return;
    const int attempts = queue_manager::AttemptsMade(item);
    // Indexed by attempts made, with the index clamped: attempts 1 gives 5000, 2 gives 30000, and
    // 5 gives the last figure, 120000.
    const int delay = m_retryDelays[std::clamp(attempts - 1, 0, int(m_retryDelays.size()) - 1)];
    if (delay <= 0) return;
    item->retryAt = SteadyMs() + delay;
    // Rounded up to seconds: 5000 shows "retry in 5 s", 30000 "retry in 30 s", and 120000 is 120
    // s, divisible by 60, so "retry in 2 min".
    const int seconds = (delay + 999) / 1000;
    SetRetryNote(item, seconds >= 120 && seconds % 60 == 0
                           ? QStringLiteral("retry in %1 min").arg(seconds / 60)
                           : QStringLiteral("retry in %1 s").arg(seconds));
    ScheduleRetries();
}

void Global_Task::SetRetryNote(QueueItem* item, const QString& note) {
    item->note = note;
    const QModelIndex at = Queue().indexOf(item, 5); // shown beside the attempts
    emit Queue().dataChanged(at, at);
}

void Global_Task::ScheduleRetries() {
    qint64 first = 0;
    for (const QueueItem* item : Queue().items()) {
        // Finds the earliest due time over the whole queue; 0 means no item waits.
        if (item->retryAt > 0 && (first == 0 || item->retryAt < first)) first = item->retryAt;
    }
    if (first == 0) return m_retryTimer.stop();
    // An item already due gives a delay of 0, so the timer fires on the next loop pass.
    m_retryTimer.start(int(std::max<qint64>(0, first - SteadyMs())));
}

void Global_Task::RetriesDue() {
    const qint64 now = SteadyMs();
    for (QueueItem* item : Queue().items()) {
        if (item->retryAt == 0 || item->retryAt > now) continue;
        item->retryAt = 0;
        // Due items lose their delay and their note; items not yet due keep both.
        SetRetryNote(item, QString());
    }
    // The scan passed over the items that were not due: it looks at them again.
    Queue().resetScanHints();
    ScanQueue();
    ScheduleRetries();
}

void Global_Task::CancelItem(QueueItem* item) {
    if (!item) return;
    const int state = item->state();
    if (state == FolderWaiting || state == FolderActive || state == FolderExpanded) {
        // No scan while the folder's files are cancelled one by one, or it would start
        // the next of them only to cancel it: one scan at the end.
        ++m_holdScans;
        // The children are copied first because cancelling them can remove rows from
        // item->children.
        std::vector<QueueItem*> children;
        for (const auto& child : item->children)
            children.push_back(child.get());
        for (QueueItem* child : children) {
            // An earlier cancel in this loop may already have removed this child.
            if (Queue().contains(child)) CancelItem(child);
        }
        if (Queue().contains(item)) FinishItem(item, QueueEvent::FolderCancel);
        // Only the outermost cancel, when the count returns to 0, scans the queue.
        if (--m_holdScans == 0) ScanQueue();
    } else if (state == FileWaiting || state == FileActive) {
        // RetireWorkers does nothing while this flag is set, so a retired worker is not deleted
        // while FinishItem is still running.
        m_cancelGuard = true;
        FinishItem(item, QueueEvent::FileCancel);
        m_cancelGuard = false;
    }
}

void Global_Task::CancelWorkerItem(TransferWorker* worker) {
    QueueItem* item = worker->Item();
    if (!item) return;
    m_cancelGuard = true;
    FinishItem(item, QueueEvent::FileCancel);
    m_cancelGuard = false;
}

void Global_Task::ItemsLeaving(const std::function<bool(const QueueItem*)>& leaving) {
    std::erase_if(m_pending, [&](const QueueItem* item) { return leaving(item); });
    bool freed = false;
    for (auto it = m_running.begin(); it != m_running.end();) {
        if (it->item && leaving(it->item)) {
            // Release uses deleteLater, so a worker inside its own callback is not destroyed under
            // it.
            Release(it->worker);
            it = m_running.erase(it);
            freed = true;
        } else {
            ++it;
        }
    }
    // Items that waited for a free worker get one, once the removal is over.
    if (freed && !m_pending.empty()) QTimer::singleShot(0, this, &Global_Task::StartWorkers);
}

QList<QueueItem*> Global_Task::RunningItems() const {
    QList<QueueItem*> items;
    for (const Running& r : m_running)
        items.append(r.item);
    return items;
}

QList<TransferWorker*> Global_Task::Workers() const {
    QList<TransferWorker*> workers;
    for (const Running& r : m_running)
        workers.append(r.worker);
    return workers;
}

RemoteSessions Global_Task::Sessions() const {
    RemoteSessions sessions;
    // The FTP rules are copied into the maker at this call; later setting changes reach only
    // sessions made by a later call.
    FtpConnectionRules rules = FtpSiteSetup::RulesFrom(m_settings, m_security);
    rules.settingsPassive = Passive();
    sessions.Register(RemoteSite::Ftp,
                      FtpFileSystem::MakerWith([rules](const RemoteSite&) { return rules; }));
    // The SFTP lambdas hold a pointer to hooks, so they see hooks set after this call, and they
    // must not outlive the task.
    const TransferHooks* hooks = &this->hooks;
    sessions.Register(RemoteSite::Sftp,
                      SftpFileSystem::MakerWith(
                          [hooks](const HostKeyQuestion& q, bool* remember) {
                              // Without the hook an unknown host key is refused.
                              return hooks->trustHostKey ? hooks->trustHostKey(q, remember) : false;
                          },
                          [hooks](const QString& keyFile, QString* passphrase) {
                              return hooks->askPassphrase
                                         ? hooks->askPassphrase(keyFile, passphrase)
                                         : false;
                          }));
    return sessions;
}
