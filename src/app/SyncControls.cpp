/*
 * Owns the five window actions, a SyncSession and a SyncKeeper, and wires them to the local pane,
 * the remote pane and the browsing session. Each listing in either pane runs the browsing
 * follow-up and then Compare, so marks and synchronised browsing track what is shown. Pair is the
 * common gate: it reads the shown folder pair and puts the reason in the status bar when one is
 * missing. SessionChanged must be called as the connection opens and ends, since it enables the
 * commands and drops a pending Synchronise. Finished transfers reach both the session and the
 * keeper through Transferred.
 */
#include "SyncControls.h"

#include "GlobalTask.h"
#include "LocalListModel.h"
#include "LocalPane.h"
#include "NavigationManager.h"
#include "RemotePaneWidget.h"
#include "RemotePath.h"
#include "SyncDialog.h"

#include <QAction>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QScopedValueRollback>
#include <QTimer>
#include <QToolBar>

namespace {

// Identical and None give an invalid colour, so those rows are left uncoloured. NewerHere and
// NewerThere share orange.
QColor MarkColour(SyncCompare::Mark mark) {
    switch (mark) {
    case SyncCompare::OnlyHere:
        return QColor(0xc8, 0xf0, 0xc8); // green
    case SyncCompare::OnlyThere:
        return QColor(0xc8, 0xdc, 0xfa); // blue
    case SyncCompare::NewerHere:
    case SyncCompare::NewerThere:
        return QColor(0xfa, 0xe1, 0xb4); // orange
    case SyncCompare::OtherTime:
        return QColor(0xfa, 0xf5, 0xb4); // yellow
    case SyncCompare::OtherSize:
        return QColor(0xfa, 0xc8, 0xc8); // red
    case SyncCompare::Identical:
    case SyncCompare::None:
        break;
    }
    return {};
}

} // namespace

SyncControls::SyncControls(QMainWindow& window, LocalPane& local, RemotePaneWidget& remote,
                           Navigation_Manager& session, queue_manager& queues, Global_Task& task,
                           const QString& programDir, std::function<void(const QString&)> status,
                           std::function<void(const QString&)> log)
    : m_window(window), m_local(local), m_remote(remote), m_session(session),
      m_status(std::move(status)), m_sync(queues, task, programDir),
      m_keeper(queues, task, programDir) {
    m_compare = new QAction(QStringLiteral("Compare"), &m_window);
    m_compare->setObjectName(QStringLiteral("compare"));
    m_compare->setCheckable(true);
    m_compare->setToolTip(QStringLiteral("Compare the two folders shown:\n") +
                          SyncCompare::Legend());
    m_hideIdentical = new QAction(QStringLiteral("Hide Identical Files"), &m_window);
    m_hideIdentical->setObjectName(QStringLiteral("compare_hide_identical"));
    m_hideIdentical->setCheckable(true);
    m_browse = new QAction(QStringLiteral("Synchronised Browsing"), &m_window);
    m_browse->setObjectName(QStringLiteral("synchronised_browsing"));
    m_browse->setCheckable(true);
    m_synchronise = new QAction(QStringLiteral("Synchronise..."), &m_window);
    m_synchronise->setObjectName(QStringLiteral("synchronise"));
    m_keep = new QAction(QStringLiteral("Keep the Server up to Date"), &m_window);
    m_keep->setObjectName(QStringLiteral("keep_server_up_to_date"));
    m_keep->setCheckable(true);
    // The commands start disabled until a session connects. Hide Identical is not among them and
    // stays enabled.
    SessionChanged(false);

    connect(m_compare, &QAction::toggled, this, &SyncControls::Compare);
    // Toggling Hide Identical recomputes too. With Compare off and nothing marked, Compare returns
    // at once.
    connect(m_hideIdentical, &QAction::toggled, this, &SyncControls::Compare);
    // Browsing starts from the pair shown when it is turned on. With no pair it unchecks itself,
    // which emits toggled(false) and clears the pair again.
    connect(m_browse, &QAction::toggled, this, [this](bool on) {
        m_browseLocal.clear();
        m_browseRemote.clear();
        if (on && !Pair(&m_browseLocal, &m_browseRemote)) m_browse->setChecked(false);
    });
    connect(m_synchronise, &QAction::triggered, this, &SyncControls::Synchronise);
    connect(m_keep, &QAction::toggled, this, &SyncControls::KeepUpToDate);
    connect(&m_local, &LocalPane::folderListed, this, [this](const QString& folder) {
        FollowLocal(folder);
        Compare();
    });
    // A remote listing also completes a pending Synchronise. The pending pair is taken and cleared
    // whether or not it matches, so a mismatch is reported once and not retried. Folders are
    // compared after cleanPath locally and RemotePath::trimmed remotely.
    connect(&m_remote, &RemotePaneWidget::rowsShown, this, [this] {
        FollowRemote();
        Compare();
        if (m_pendingRemote.isEmpty()) return;
        const QString wantedLocal = std::exchange(m_pendingLocal, {});
        const QString wantedRemote = std::exchange(m_pendingRemote, {});
        QString local, remote;
        if (!Pair(&local, &remote)) return;
        if (QDir::cleanPath(local) != QDir::cleanPath(wantedLocal) ||
            RemotePath::trimmed(remote) != RemotePath::trimmed(wantedRemote))
            return m_status(QStringLiteral("Synchronise: the site's folders %1 and %2 are not "
                                           "both shown")
                                .arg(wantedLocal, wantedRemote));
        // From the loop: the listing's report has ended.
        QTimer::singleShot(0, this, &SyncControls::Synchronise);
    });
    // The counts come from LastRun. The browsing session refreshes once idle, so the pane can show
    // the result.
    connect(&m_sync, &SyncSession::started, this, [this] {
        const SyncRun* run = m_sync.LastRun();
        if (!run) return;
        m_status(QStringLiteral("Synchronising: %1 transfer(s) queued, %2 deleted, %3 folder(s) "
                                "made%4")
                     .arg(run->Queued())
                     .arg(run->Deleted())
                     .arg(run->Made())
                     .arg(run->Failures().isEmpty() ? QString()
                                                    : QStringLiteral(", %1 failed (see the log)")
                                                          .arg(run->Failures().size())));
        m_session.RefreshWhenIdle();
    });
    // What could not be done, and what was learned of the server, goes to the log.
    connect(&m_sync, &SyncSession::logLine, this, log);
    connect(&m_keeper, &SyncKeeper::logLine, this, log);
    connect(&m_keeper, &SyncKeeper::queued, this, [this](const QStringList& paths) {
        m_status(QStringLiteral("Watching %1: %2 changed file(s) queued for upload")
                     .arg(m_keeper.LocalFolder())
                     .arg(paths.size()));
    });
    connect(&m_keeper, &SyncKeeper::failed, this, [this](const QString& why) {
        // The blocker keeps this uncheck from calling KeepUpToDate(false), which would call Stop
        // and post "Stopped watching" over the reason.
        const QSignalBlocker quiet(m_keep);
        m_keep->setChecked(false);
        m_status(QStringLiteral("Not watching: ") + why);
    });
}

void SyncControls::AddTo(QMenu& menu, QToolBar& toolbar) {
    menu.addAction(m_compare);
    menu.addAction(m_hideIdentical);
    menu.addAction(m_browse);
    menu.addSeparator();
    menu.addAction(m_synchronise);
    menu.addAction(m_keep);
    toolbar.addAction(m_compare);
}

void SyncControls::SynchroniseOnceShown(const QString& localFolder, const QString& remoteFolder) {
    m_pendingLocal = localFolder;
    // Only stored here: the next rowsShown from the remote pane checks the pair and consumes it.
    m_pendingRemote = remoteFolder;
}

// The pending pair survives a connect and is cleared only when the session ends. Unchecking
// Compare then unmarks the rows, and unchecking Keep stops the keeper through their toggled slots.
void SyncControls::SessionChanged(bool connected) {
    if (!connected) {
        m_pendingLocal.clear();
        m_pendingRemote.clear();
    }
    for (QAction* a : {m_compare, m_browse, m_synchronise, m_keep})
        a->setEnabled(connected);
    if (!connected) {
        m_compare->setChecked(false);
        m_browse->setChecked(false);
        m_keep->setChecked(false);
    }
}

void SyncControls::Transferred(const QueueRecord& record) {
    m_sync.Transferred(record);
    m_keeper.Transferred(record);
}

// Both outputs are filled even when false is returned. The local folder must exist as a directory;
// the remote one needs a connection and a non-empty path. Trailing slashes are chopped from the
// local path only, except a lone "/": "/home/a//" becomes "/home/a".
bool SyncControls::Pair(QString* local, QString* remote) const {
    *local = m_local.CurrentFolder();
    *remote = m_session.DisplayedDirectory();
    if (local->isEmpty() || !QFileInfo(*local).isDir()) {
        m_status(QStringLiteral("Open a local folder first"));
        return false;
    }
    if (!m_session.IsConnected() || remote->isEmpty()) {
        m_status(QStringLiteral("Open a folder on the server first"));
        return false;
    }
    while (local->size() > 1 && local->endsWith(u'/'))
        local->chop(1);
    return true;
}

void SyncControls::Compare() {
    if (!m_compare->isChecked()) {
        // Rows are unmarked once: a listing after that comes unmarked.
        if (!std::exchange(m_marked, false)) return;
        m_marks.clear();
        m_local.Model().marking = nullptr;
        m_local.HideRows(nullptr);
        m_remote.MarkRows(nullptr, nullptr);
        return;
    }
    m_marked = true;
    const QString folder = m_local.CurrentFolder();
    QList<QPair<QString, RemoteEntry>> listed;
    for (const RemoteEntry& e : m_session.ShownEntries())
        listed.append({e.name, e});
    // With no local folder the marks are empty, so every row reads None and the status says "0 of
    // 0".
    m_marks = folder.isEmpty() ? QHash<QString, SyncCompare::Mark>()
                               : SyncCompare::Marks(SyncCompare::LocalFolder(folder),
                                                    SyncPlanner::FromEntries(listed));
    // The views call these closures later. They look up m_marks and m_hideIdentical at that time,
    // by name alone, so a name in both panes gets the same mark in each.
    const auto marking = [this](const QString& name, int role) -> QVariant {
        const SyncCompare::Mark mark = m_marks.value(name, SyncCompare::None);
        if (mark == SyncCompare::None) return {};
        if (role == Qt::ToolTipRole) return SyncCompare::Words(mark);
        const QColor colour = MarkColour(mark);
        return colour.isValid() ? QVariant(colour) : QVariant();
    };
    const auto hidden = [this](const QString& name) {
        return m_hideIdentical->isChecked() &&
               m_marks.value(name, SyncCompare::None) == SyncCompare::Identical;
    };
    m_local.Model().marking = [marking](const LocalEntry& e, int role) {
        return marking(e.name, role);
    };
    m_local.HideRows([hidden](const LocalEntry& e) { return hidden(e.name); });
    m_remote.MarkRows(marking, hidden);
    // Every mark other than Identical counts. For 10 marks with 7 identical the status reads "3 of
    // 10 entries differ".
    int differ = 0;
    for (SyncCompare::Mark m : std::as_const(m_marks))
        differ += m != SyncCompare::Identical;
    m_status(QStringLiteral("Compared: %1 of %2 entries differ").arg(differ).arg(m_marks.size()));
}

void SyncControls::FollowLocal(const QString& folder) {
    if (!m_browse->isChecked() || !m_session.IsConnected()) return;
    const QString target = SyncCompare::ServerFolderFor(m_browseLocal, m_browseRemote, folder);
    if (target.isEmpty()) {
        m_status(
            QStringLiteral("Synchronised browsing: %1 is outside %2").arg(folder, m_browseLocal));
        return;
    }
    // Skipping the folder already shown avoids relisting it when the remote pane's own listing led
    // the local pane here.
    if (target != m_session.DisplayedDirectory()) m_session.ChangeDirectory(target, false);
}

void SyncControls::FollowRemote() {
    if (!m_browse->isChecked()) return;
    const QString target =
        SyncCompare::LocalFolderFor(m_browseLocal, m_browseRemote, m_session.DisplayedDirectory());
    // An empty mapping is passed over silently, unlike the local side, which reports it.
    if (target.isEmpty()) return;
    if (!QFileInfo(target).isDir()) {
        m_status(QStringLiteral("Synchronised browsing: %1 does not exist here").arg(target));
        return;
    }
    if (QDir::cleanPath(target) != QDir::cleanPath(m_local.CurrentFolder()))
        m_local.ListFolder(target);
}

void SyncControls::Synchronise() {
    // One dialog at a time: a site's dialog due from a listing waits for none open.
    if (m_dialogOpen) return;
    // m_dialogOpen stays set for the whole exec and is reset on every return, including a failed
    // Pair.
    const QScopedValueRollback open(m_dialogOpen, true);
    QString local, remote;
    if (!Pair(&local, &remote)) return;
    // The dialog gets the site and make from the session's Copy, and the folder pair from Pair.
    const SessionCopy copy = m_session.Copy();
    SyncDialog dialog(m_sync, copy.site, copy.make, local, remote, &m_window);
    // exec blocks. A queued Synchronise that arrives meanwhile finds m_dialogOpen set and returns;
    // its pending pair has already been consumed.
    dialog.exec();
}

void SyncControls::KeepUpToDate(bool on) {
    // Off always stops the keeper; the status line appears only when it was watching. A failed
    // Pair below unchecks the action, which comes back here with on false.
    if (!on) {
        if (m_keeper.Watching())
            m_status(QStringLiteral("Stopped watching ") + m_keeper.LocalFolder());
        m_keeper.Stop();
        return;
    }
    QString local, remote;
    if (!Pair(&local, &remote)) {
        m_keep->setChecked(false);
        return;
    }
    const SessionCopy copy = m_session.Copy();
    m_keeper.Start(copy.site, copy.make, local, remote, SyncOptions());
    m_status(QStringLiteral("Watching %1: what changes there goes to %2").arg(local, remote));
}
