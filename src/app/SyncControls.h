// The window's commands for keeping folders in step: "Compare" marks both panes' rows
// (with a filter that hides identical ones), "Synchronised Browsing" opens the same
// relative folder in the other pane, "Synchronise..." plans and runs a synchronisation of
// the folder pair shown, and "Keep the Server up to Date" uploads what changes in the
// local folder until it is turned off. The status bar says what it does.
#pragma once

#include "SyncCompare.h"
#include "SyncKeeper.h"
#include "SyncSession.h"

#include <QObject>

#include <functional>

class Global_Task;
class LocalPane;
class Navigation_Manager;
class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class RemotePaneWidget;
class queue_manager;

class SyncControls : public QObject {
    Q_OBJECT
public:
    SyncControls(QMainWindow& window, LocalPane& local, RemotePaneWidget& remote,
                 Navigation_Manager& session, queue_manager& queues, Global_Task& task,
                 const QString& programDir, std::function<void(const QString&)> status,
                 std::function<void(const QString&)> log);

    // The commands into the menu, and Compare onto the toolbar.
    void AddTo(QMenu& menu, QToolBar& toolbar);
    // The browsing session connected or ended: the commands follow it.
    void SessionChanged(bool connected);
    // A transfer of the queue came whole.
    void Transferred(const QueueRecord& record);
    SyncSession& Session() { return m_sync; }
    // The Synchronise dialog opens once the panes show this pair (a site's folders,
    // while its session opens); a session that ends first opens none.
    void SynchroniseOnceShown(const QString& localFolder, const QString& remoteFolder);

private:
    void Compare();
    void FollowLocal(const QString& folder);
    void FollowRemote();
    void Synchronise();
    void KeepUpToDate(bool on);
    // The folder pair shown: false (with the reason in the status bar) when there is none.
    bool Pair(QString* local, QString* remote) const;

    QMainWindow& m_window;
    LocalPane& m_local;
    RemotePaneWidget& m_remote;
    Navigation_Manager& m_session;
    std::function<void(const QString&)> m_status;
    SyncSession m_sync;
    SyncKeeper m_keeper;
    QHash<QString, SyncCompare::Mark> m_marks;
    bool m_marked = false;
    bool m_dialogOpen = false;
    // Synchronised browsing: the pair of folders it started from.
    QString m_browseLocal, m_browseRemote;
    // The pair the dialog waits for; empty when it waits for none.
    QString m_pendingLocal, m_pendingRemote;
    QAction *m_compare = nullptr, *m_hideIdentical = nullptr, *m_browse = nullptr,
            *m_synchronise = nullptr, *m_keep = nullptr;
};
