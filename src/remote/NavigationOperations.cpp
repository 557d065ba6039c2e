// The remote operations of the browsing session (moves, new folders, permissions), the
// same for every protocol: each is a request of the session's remote file system, one at
// a time, and the folder shown is listed again once they have ended.
#include "NavigationManager.h"

void Navigation_Manager::OperationRefused(const RemoteOutcome& outcome) {
    m_log.appendLine(outcome.message, SessionLog::Error);
    // The reason stays in the status bar through the listing that follows; the pane
    // still shows the folder it showed.
    m_keepErrorStatus = true;
    m_pane.SetAddressText(m_displayedDirectory);
    m_controls.ShowStatus(IsConnected() ? outcome.message
                                        : QStringLiteral("Not connected: ") + outcome.message);
    LogSessionClosedOwed();
}

void Navigation_Manager::ListAgain() {
    ListDisplayedAgain();
    // Nothing more to do: the session is as the last request left it.
    if (!m_then) RequestEnded();
}

bool Navigation_Manager::RenameEntries(const QList<RemoteListing::RemoteMove>& moves) {
    if (moves.isEmpty() || !IsIdle() || !m_renames.isEmpty()) return false;
    m_renames = moves;
    RenameNext();
    return true;
}

void Navigation_Manager::RenameNext() {
    if (m_renames.isEmpty()) return ListAgain();
    const RemoteListing::RemoteMove move = m_renames.takeFirst();
    Call([this, move] { m_fs->Rename(move.from, move.to); },
         [this, move](const RemoteOutcome& outcome) {
             if (outcome.ok) {
                 // The folder shown was moved: it is shown under its new name.
                 if (move.from == m_displayedDirectory) m_displayedDirectory = move.to;
             } else {
                 // A move the server refused does not stop the ones after it; a lost
                 // connection does.
                 OperationRefused(outcome);
                 if (!IsConnected()) m_renames.clear();
             }
             RenameNext();
         });
}

bool Navigation_Manager::MakeDirectory(const QString& path) {
    if (!IsIdle()) return false;
    Call([this, path] { m_fs->MakeFolder(path); },
         [this](const RemoteOutcome& outcome) {
             if (!outcome.ok) {
                 OperationRefused(outcome);
                 Tell(QStringLiteral("The directory was not created:\n") + outcome.message);
             }
             ListAgain();
         });
    return true;
}

bool Navigation_Manager::SetPermissions(const QString& mode, const QStringList& paths) {
    bool octal = false;
    const int bits = mode.toInt(&octal, 8);
    if (!IsIdle() || !m_chmodPaths.isEmpty() || paths.isEmpty() || !octal) return false;
    m_chmodPaths = paths;
    m_chmodRefusalShown = false;
    ChmodNext(bits);
    return true;
}

void Navigation_Manager::ChmodNext(int mode) {
    // Then the folder is listed again, with the new permissions.
    if (m_chmodPaths.isEmpty()) return ListAgain();
    const QString path = m_chmodPaths.takeFirst();
    Call([this, path, mode] { m_fs->SetMode(path, mode); },
         [this, mode](const RemoteOutcome& outcome) {
             if (!outcome.ok) {
                 OperationRefused(outcome);
                 // A server without SITE CHMOD refuses every one: it is said once.
                 if (!std::exchange(m_chmodRefusalShown, true))
                     Tell(QStringLiteral("The server refused to change the permissions:\n") +
                          outcome.message);
                 if (!IsConnected()) m_chmodPaths.clear();
             }
             ChmodNext(mode);
         });
}
