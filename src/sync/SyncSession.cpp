#include "SyncSession.h"

#include "SyncStateFile.h"

#include <QTimer>

SyncSession::SyncSession(queue_manager& queues, QueueScheduler& scheduler,
                         const QString& stateFolder, QObject* parent)
    : QObject(parent), m_queues(queues), m_scheduler(scheduler), m_stateFolder(stateFolder) {
    connect(&m_watch, &SyncWatch::changed, this, &SyncSession::Changed);
}

SyncSession::~SyncSession() {
    if (m_fs) m_fs->Close();
}

QString SyncSession::StateFile() const {
    return SyncStateFile::FileFor(m_stateFolder, m_local, m_site, m_remote);
}

void SyncSession::Connect(const RemoteSite& site, const Maker& make, std::function<void()> then) {
    if (m_fs && m_fs->Busy()) m_fs->Close();
    m_trees.reset();
    m_site = site;
    m_fs = make();
    connect(m_fs.get(), &RemoteFileSystem::logLine, this, &SyncSession::logLine);
    m_request = connect(m_fs.get(), &RemoteFileSystem::done, this,
                        [this, then = std::move(then)](const RemoteOutcome& outcome) {
                            disconnect(m_request);
                            if (!outcome.ok) {
                                m_planning = false;
                                return emit failed(outcome.message);
                            }
                            // From the loop: the session has ended its request.
                            QTimer::singleShot(0, this, then);
                        });
    m_fs->askHome = false;
    m_fs->Connect(site);
}

void SyncSession::Plan(const RemoteSite& site, const Maker& make, const QString& localFolder,
                       const QString& remoteFolder, const SyncOptions& options) {
    m_local = localFolder;
    m_remote = remoteFolder;
    m_planning = true;
    m_site = site;
    QString error;
    if (!SyncStateFile::Read(StateFile(), &m_last, &error)) {
        // Compared as a first run: nothing is deleted that cannot be told deleted.
        emit logLine(error + QStringLiteral(": compared as a first run"));
        m_last.clear();
    }
    Connect(site, make, [this, options] {
        m_trees = std::make_unique<SyncTrees>(*m_fs);
        connect(m_trees.get(), &SyncTrees::progress, this, &SyncSession::progress);
        connect(m_trees.get(), &SyncTrees::logLine, this, &SyncSession::logLine);
        connect(m_trees.get(), &SyncTrees::planned, this, [this] {
            m_planning = false;
            emit planned();
        });
        m_trees->Plan(m_local, m_remote, options, m_last);
    });
}

void SyncSession::Stop() {
    if (m_trees && m_trees->Running()) {
        m_trees->Stop();
    } else if (m_planning && m_fs) {
        m_fs->Close();
        m_planning = false;
    }
}

const SyncPlan& SyncSession::Planned() const {
    static const SyncPlan none;
    return m_trees ? m_trees->Planned() : none;
}

const SyncOptions& SyncSession::PlannedOptions() const {
    static const SyncOptions none;
    return m_trees ? m_trees->Options() : none;
}

QString SyncSession::ShiftLearnedFrom() const {
    return m_trees ? m_trees->ShiftLearnedFrom() : QString();
}

void SyncSession::Run(const QList<SyncAction>& chosen) {
    if (!m_trees || !m_fs) return;
    SyncRun& run = NewRun();
    connect(&run, &SyncRun::started, this, &SyncSession::started);
    run.Start({m_local, m_remote, m_site, StateFile()}, chosen, m_trees->Local(), m_trees->Remote(),
              m_trees->Planned(), m_trees->Options(), m_last);
}

SyncRun& SyncSession::NewRun() {
    std::erase_if(m_earlier, [](const auto& run) { return run->Waiting() == 0; });
    if (m_run && m_run->Waiting()) m_earlier.push_back(std::move(m_run));
    m_run = std::make_unique<SyncRun>(*m_fs, m_queues, m_scheduler);
    connect(m_run.get(), &SyncRun::logLine, this, &SyncSession::logLine);
    return *m_run;
}

void SyncSession::Transferred(const QueueRecord& record) {
    if (m_run) m_run->Transferred(record);
    for (const auto& run : m_earlier)
        run->Transferred(record);
}

void SyncSession::Watch(const RemoteSite& site, const Maker& make, const QString& localFolder,
                        const QString& remoteFolder, const SyncOptions& options) {
    StopWatching();
    m_local = localFolder;
    m_remote = remoteFolder;
    m_site = site;
    m_watchOptions = options;
    m_watchOptions.direction = SyncOptions::Up;
    m_watchOptions.deleteGone = false;
    // What is here now is taken as on the server: what changes from now on goes up.
    m_sent = SyncTrees::LocalFiles(localFolder);
    m_watch.Start(localFolder);
    Connect(site, make, [] {});
}

void SyncSession::StopWatching() {
    m_watch.Stop();
    m_sent.clear();
}

void SyncSession::Changed() {
    if (!m_fs || (m_run && m_run->Running())) {
        // Still at the last change's steps: this one is looked at a moment later.
        QTimer::singleShot(500, this, &SyncSession::Changed);
        return;
    }
    SyncState state;
    QString error;
    if (!SyncStateFile::Read(StateFile(), &state, &error)) state.clear();
    const QList<SyncFile> local = SyncTrees::LocalFiles(m_local);
    SyncPlan plan = SyncPlanner::Plan(local, m_sent, {}, m_watchOptions, state);
    QList<SyncAction> uploads;
    QStringList paths;
    for (const SyncAction& a : plan.actions) {
        // A file whose time went back (a copy restored) changed all the same.
        if (a.kind == SyncAction::Upload || (a.kind == SyncAction::Conflict && !a.folder)) {
            SyncAction up = a;
            up.kind = SyncAction::Upload;
            uploads.append(up);
            paths.append(a.path);
        }
    }
    if (uploads.isEmpty()) return;
    NewRun().Start({m_local, m_remote, m_site, StateFile()}, uploads, local, m_sent, plan,
                   m_watchOptions, state, false);
    m_sent = local;
    emit watchedChanges(paths);
}
