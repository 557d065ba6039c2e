/*
 * Keeps a server folder up to date from a local folder. Start records the current local tree as
 * already sent, starts watching the folder and opens its own connection. Each change the watcher
 * reports is planned against that recorded tree, and the uploads go to a new SyncRun from
 * SyncRuns. The direction is forced up and deletions are turned off, so only uploads come out. A
 * change that arrives while the connection or a run is busy is looked at again every half second.
 * The recorded tree is replaced by the listing that was planned from each time uploads are queued.
 */
#include "SyncKeeper.h"

#include "SyncStateFile.h"
#include "SyncTrees.h"

#include <QTimer>

SyncKeeper::SyncKeeper(queue_manager& queues, QueueScheduler& scheduler, const QString& stateFolder,
                       QObject* parent)
    : QObject(parent), m_stateFolder(stateFolder), m_runs(queues, scheduler) {
    connect(&m_watch, &SyncWatch::changed, this, &SyncKeeper::Changed);
}

SyncKeeper::~SyncKeeper() {
    if (m_fs) m_fs->Close();
}

QString SyncKeeper::StateFile() const {
    return SyncStateFile::FileFor(m_stateFolder, m_local, m_site, m_remote);
}

void SyncKeeper::Start(const RemoteSite& site, const Maker& make, const QString& localFolder,
                       const QString& remoteFolder, const SyncOptions& options) {
    Stop();
    // A new start is refused while an earlier run is still stepping.
    if (m_runs.Stepping())
        return emit failed(QStringLiteral("the last changes are still being sent: try again in "
                                          "a moment"));
    m_local = localFolder;
    m_remote = remoteFolder;
    m_site = site;
    m_options = options;
    // Whatever the caller asked for, only uploads are made and nothing is deleted.
    m_options.direction = SyncOptions::Up;
    m_options.deleteGone = false;
    // What is here now is taken as on the server: what changes from now on goes up.
    m_sent = SyncTrees::LocalFiles(localFolder);
    m_watch.Start(localFolder);
    m_fs = make();
    // The handler disconnects itself on the first done signal after Connect, so later outcomes on
    // this connection are not taken for the connect's. A failed connect stops the watch and
    // reports the message.
    m_request = connect(m_fs.get(), &RemoteFileSystem::done, this, [this](const RemoteOutcome& o) {
        disconnect(m_request);
        if (o.ok) return;
        Stop();
        emit failed(o.message);
    });
    m_fs->askHome = false;
    m_fs->Connect(site);
}

void SyncKeeper::Stop() {
    m_watch.Stop();
    m_sent.clear();
}

void SyncKeeper::Changed() {
    // Changes that arrive after Stop, or before a connection exists, are ignored.
    if (!m_fs || !m_watch.Watching()) return;
    if (m_fs->Busy() || m_runs.Stepping()) {
        // Still at the last change's steps: this one is looked at a moment later.
        QTimer::singleShot(500, this, &SyncKeeper::Changed);
        return;
    }
    SyncState state;
    QString error;
    // A state file that cannot be read is treated as an empty state.
    if (!SyncStateFile::Read(StateFile(), &state, &error)) state.clear();
    const QList<SyncFile> local = SyncTrees::LocalFiles(m_local);
    // m_sent is passed as the server's tree, so only changes since the last send show up.
    SyncPlan plan = SyncPlanner::Plan(local, m_sent, {}, m_options, state);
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
    // When there is nothing to upload, m_sent keeps its old listing.
    if (uploads.isEmpty()) return;
    SyncRun& run = m_runs.New(*m_fs);
    connect(&run, &SyncRun::logLine, this, &SyncKeeper::logLine);
    run.Start({m_local, m_remote, m_site, StateFile()}, uploads, local, m_sent, plan, m_options,
              state, false);
    // The listing is recorded as sent once the uploads are queued, before the run finishes.
    m_sent = local;
    emit queued(paths);
}
