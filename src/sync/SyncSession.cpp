/*
 * Carries one synchronisation of a folder pair on a session of its own. Plan reads the pair's last
 * state, logs in through the session the maker gives, then hands listing and planning to a new
 * SyncTrees. Run gives the chosen actions to a new run. Each Plan replaces both session and trees,
 * so Planned, PlannedOptions and Run all speak of the latest plan.
 */
#include "SyncSession.h"

#include "SyncStateFile.h"

#include <QTimer>

SyncSession::SyncSession(queue_manager& queues, QueueScheduler& scheduler,
                         const QString& stateFolder, QObject* parent)
    : QObject(parent), m_stateFolder(stateFolder), m_runs(queues, scheduler) {}

SyncSession::~SyncSession() {
    if (m_fs) m_fs->Close();
}

QString SyncSession::StateFile() const {
    // Named from the local folder, site and remote folder that Plan set, so it means nothing
    // before the first Plan.
    return SyncStateFile::FileFor(m_stateFolder, m_local, m_site, m_remote);
}

void SyncSession::Plan(const RemoteSite& site, const Maker& make, const QString& localFolder,
                       const QString& remoteFolder, const SyncOptions& options) {
    // The last run's steps still use the session.
    if (m_runs.Stepping())
        return emit failed(QStringLiteral("the last synchronisation is still making folders and "
                                          "deleting: try again in a moment"));
    m_local = localFolder;
    m_remote = remoteFolder;
    m_site = site;
    m_planning = true;
    QString error;
    // Read is true with an empty state when the pair has no file yet; it is false only for a file
    // that is there and cannot be read.
    if (!SyncStateFile::Read(StateFile(), &m_last, &error)) {
        // Compared as a first run: nothing is deleted that cannot be told deleted.
        emit logLine(error + QStringLiteral(": compared as a first run"));
        m_last.clear();
    }
    // The old trees go before the old session is replaced, since they hold a reference to it.
    m_trees.reset();
    m_fs = make();
    m_request = connect(m_fs.get(), &RemoteFileSystem::done, this,
                        [this, options](const RemoteOutcome& outcome) {
                            // Dropped at the first answer, so the listing's later answers on the
                            // same session never reach this.
                            disconnect(m_request);
                            if (!outcome.ok) {
                                m_planning = false;
                                return emit failed(outcome.message);
                            }
                            // From the loop: the session has ended its request.
                            QTimer::singleShot(0, this, [this, options] { ListTrees(options); });
                        });
    m_fs->askHome = false;
    m_fs->Connect(site);
}

void SyncSession::ListTrees(const SyncOptions& options) {
    m_trees = std::make_unique<SyncTrees>(*m_fs);
    connect(m_trees.get(), &SyncTrees::progress, this, &SyncSession::progress);
    connect(m_trees.get(), &SyncTrees::logLine, this, &SyncSession::logLine);
    connect(m_trees.get(), &SyncTrees::planned, this, [this] {
        m_planning = false;
        emit planned();
    });
    m_trees->Plan(m_local, m_remote, options, m_last);
}

void SyncSession::Stop() {
    // While the trees list or ask, they are told to stop and m_planning is left to their
    // planned(). Before the login, the request is dropped and the session closed, so neither
    // planned() nor failed() follows.
    if (m_trees && m_trees->Running()) {
        m_trees->Stop();
    } else if (m_planning && m_fs) {
        disconnect(m_request);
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
    // New first drops runs with nothing left to do. The run works on the current session, and
    // remoteListed stays true because the server's tree was just listed.
    SyncRun& run = m_runs.New(*m_fs);
    connect(&run, &SyncRun::logLine, this, &SyncSession::logLine);
    connect(&run, &SyncRun::started, this, &SyncSession::started);
    run.Start({m_local, m_remote, m_site, StateFile()}, chosen, m_trees->Local(), m_trees->Remote(),
              m_trees->Planned(), m_trees->Options(), m_last);
}
