// The task scheduler: chooses waiting queue items, hands them to workers (one
// connection each, all on the one event loop), takes the outcomes back into the queue,
// and cancels. It also keeps the existing-file decisions of the run.
//
// Workers are never destroyed inside their own callbacks (they go with deleteLater),
// an item removed from the queue stops the worker transferring it at once, and no
// worker is ever given a removed or cancelled item.
#pragma once

#include "FileDecisions.h"
#include "FtpSecurity.h"
#include "QueueManager.h"
#include "QueueScheduler.h"
#include "RemoteFileSystem.h"
#include "RemoteSessions.h"
#include "TransferWorker.h"
#include "WorkerPanel.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TFtpClient;

// What the workers may ask of the rest of the program; every hook may stay empty.
struct TransferHooks {
    std::function<std::unique_ptr<WorkerPanel>()> makePanel;
    // A wave file to play ("Transfer Complete", "Transfer Error").
    std::function<void(const QString& file)> playSound;
    // After a download: the local folder it went into; after an upload: the remote list.
    std::function<void(const QString& localFolder)> refreshLocal;
    std::function<void()> refreshRemote;
    // A file came whole, to the local or the server's side (the item as it ended).
    std::function<void(const QueueRecord& record)> transferred;
    // Before each upload step: the browsing session opened when it is not connected.
    std::function<void()> ensureBrowsingSession;
    // Each worker's FTP dialogue, as the engine displays it (passwords masked).
    std::function<void(const QString& display)> trace;
    // What the user should know of how a server is served (said once a run for each
    // server): for the program's log.
    std::function<void(const QString& line)> note;
    // An SSH server's host key that the known hosts file does not vouch for: true trusts
    // it (remember: written to the file). Without the hook such a key is refused.
    std::function<bool(const HostKeyQuestion& question, bool* remember)> trustHostKey;
    // The passphrase of an SSH key file; false gives that key up.
    std::function<bool(const QString& keyFile, QString* passphrase)> askPassphrase;
};

class Global_Task : public QObject, public QueueScheduler {
    Q_OBJECT
public:
    static constexpr int kRetireMs = 60000;
    // A note through hooks.note, once a run for each key (a server and what is said).
    void NoteOnce(const QString& key, const QString& line);
    using WorkerFactory = std::function<TransferWorker*(Global_Task&)>;

    Global_Task(queue_manager& queues, const SettingsSource& settings, const QString& programDir,
                QObject* parent = nullptr);
    ~Global_Task() override;

    queue_manager& Queues() const { return m_queues; }
    QueueModel& Queue() const { return m_queues.Queue(); }
    const SettingsSource& Settings() const { return m_settings; }
    QString ProgramDir() const { return m_programDir; }
    void SetProgramDir(const QString& dir) { m_programDir = dir; }
    ExistingFileDecisions& Decisions() { return m_decisions; }
    TransferHooks hooks;
    // Transfer_Manager unless a test gives workers of its own.
    void SetWorkerFactory(WorkerFactory factory) { m_factory = std::move(factory); }

    // QueueScheduler.
    void ScanQueue() override;
    void CancelItem(QueueItem* item) override;

    void StartWorkers();
    void StartItem(TransferWorker* worker);
    void FinishItem(QueueItem* item, QueueEvent event, const QString& text = {});
    void CancelWorkerItem(TransferWorker* worker);
    // The server of the item took no more connections: the item waits again, its attempt
    // not counted, and from now on this run sends that server no more connections than
    // the others it has taken (at least one). It never fails an item.
    void ServerFull(QueueItem* item, const QString& text);
    // The most connections the server takes, as it said; 0 when it never said.
    int ServerLimit(const QString& server) const { return m_serverLimits.value(server); }
    // The retire timer's work: destroys the cancelled workers.
    void RetireWorkers();

    // Where the workers' sessions come from: FTP with the settings' rules and the task's
    // certificate rules, SFTP with the task's questions.
    RemoteSessions Sessions() const;
    // The workers' data connections on a direct connection: passive (the default) or
    // active.
    // Passive data connections: as set (the CLI's option), else as the settings say.
    bool Passive() const { return m_passive.value_or(m_settings.flag(Setting::PassiveMode)); }
    void SetPassive(bool on) { m_passive = on; }
    // How the workers' connections judge certificates and plain servers; the encryption
    // choice itself is each item's.
    const FtpSecurity& Security() const { return m_security; }
    void SetSecurity(const FtpSecurity& security) { m_security = security; }

    // Connections a worker may open beside its own for one transfer (a big download in
    // ranges): as many of wanted as the thread limit and the server's own limit leave
    // idle. Each is given back with ReturnConnections; items wait for them meanwhile.
    int LendConnections(const QString& server, int wanted);
    void ReturnConnections(const QString& server, int count);
    // Downloads from this size on may go in ranges over lent connections.
    qint64 SegmentFrom() const { return m_segmentFrom; }
    void SetSegmentFrom(qint64 bytes) { m_segmentFrom = bytes; }

    // The speed limits every worker's downloads and uploads share, as the settings set
    // them (changes reach the transfers running).
    RateLimits DownloadLimits() const { return RateLimits({m_downloadLimit}); }
    RateLimits UploadLimits() const { return RateLimits({m_uploadLimit}); }

    // How long a failed item waits before its next attempt, by the attempts made
    // (the last figure for every later one).
    void SetRetryDelays(const QList<int>& ms) { m_retryDelays = ms; }
    QList<int> RetryDelays() const { return m_retryDelays; }
    static qint64 SteadyMs();

    int RunningCount() const { return int(m_running.size()); }
    int PendingCount() const { return int(m_pending.size()); }
    int RetiredCount() const { return int(m_retired.size()); }
    QList<QueueItem*> RunningItems() const;
    QList<TransferWorker*> Workers() const;

private:
    struct Running {
        QueueItem* item;
        TransferWorker* worker;
    };
    int ThreadLimit() const;
    int AttemptLimit() const;
    bool ProcessingStopped() const;
    bool Candidate(const QueueItem* item) const;
    // The scan's walk: chooses items onto the pending list, starts nothing.
    void ChooseItems();
    // The pre-order walk of the scan from item's children; false when it stopped.
    bool ScanChildren(QueueItem* item);
    bool TakeCandidate(QueueItem* item);
    // The file a transfer writes ("local PATH" or "remote SITE PATH"), "" for a folder.
    static QString TargetOf(const QueueItem* item);
    // Another running or chosen transfer writes the same file.
    bool TargetBusy(const QueueItem* item) const;
    // The connections running or chosen to the server, but for except's.
    int ConnectionsTo(const QString& server, const QueueItem* except = nullptr) const;
    // The item's server takes no more connections now.
    bool ServerAtLimit(const QueueItem* item) const;
    // The next pending item that is still waiting its turn, or null.
    QueueItem* PopPending();
    // A worker: it logs in for whatever site and protocol each item names.
    TransferWorker* NewWorker();
    void Release(TransferWorker* worker);
    void Retire(TransferWorker* worker);
    // The queue is about to lose items: workers on them stop, pending ones go.
    void ItemsLeaving(const std::function<bool(const QueueItem*)>& leaving);
    void PlaySound(Setting wave);
    // A failed item waits its turn; the timer wakes the scan when the first is due.
    void DelayRetry(QueueItem* item);
    void ScheduleRetries();
    void SetRetryNote(QueueItem* item, const QString& note);
    void RetriesDue();

    queue_manager& m_queues;
    const SettingsSource& m_settings;
    QString m_programDir;
    ExistingFileDecisions m_decisions;
    WorkerFactory m_factory;
    std::vector<Running> m_running;
    std::vector<QueueItem*> m_pending; // the back is the head: last in, first out
    std::vector<TransferWorker*> m_retired;
    QTimer m_retireTimer;
    QTimer m_retryTimer;
    QSet<QString> m_noted;
    QList<int> m_retryDelays{5000, 30000, 120000};
    std::optional<bool> m_passive;
    FtpSecurity m_security;
    bool m_cancelGuard = false;
    bool m_heldForTarget = false;
    QHash<QString, int> m_serverLimits; // by queue_manager::Server
    int m_lent = 0;
    QHash<QString, int> m_lentTo; // by queue_manager::Server
    qint64 m_segmentFrom = 32LL << 20;
    int Busy() const { return int(m_running.size()) + m_lent; }
    std::shared_ptr<RateLimit> m_downloadLimit = std::make_shared<RateLimit>();
    std::shared_ptr<RateLimit> m_uploadLimit = std::make_shared<RateLimit>();
    void TakeSpeedLimits();
    int m_holdScans = 0;
};
