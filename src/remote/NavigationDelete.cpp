// The browsing session's recursive delete: the selected rows go to the session's tree
// walk, the bottom row first; when every row is done, the displayed folder is listed
// again, and the entries that could not go are counted for the user.
#include "NavigationManager.h"

#include "FtpExtension.h"
#include "RemotePath.h"

namespace {
QString FailureMessage(int count) {
    return count == 1
               ? QStringLiteral("1 entry could not be deleted; the log names it.")
               : QStringLiteral("%1 entries could not be deleted; the log names them.").arg(count);
}
} // namespace

bool Navigation_Manager::DeleteRows(const QList<RemoteRow>& rows) {
    if (!IsIdle()) return false;
    QList<RemoteTreeDelete::Item> items;
    for (const RemoteRow& row : rows) {
        if (!RemotePath::walkable(row.name)) {
            m_log.appendLine(
                QStringLiteral("Not deleted: \"%1\" is not a name in this folder").arg(row.name),
                SessionLog::Error);
            continue;
        }
        // A link is removed itself, never entered: what it points to stays.
        items.append({RemotePath::join(m_displayedDirectory, row.name), row.folder && !row.link});
    }
    if (items.isEmpty()) return true;
    ShowIdle(false);
    m_walk->Start(items);
    return true;
}

void Navigation_Manager::ShowDeleteFailures(int failures) {
    if (failures > 0) Tell(FailureMessage(failures));
}

void Navigation_Manager::DeleteFinished(const QString& stopped) {
    const int failures = m_walk->Failures();
    const bool movedServer = m_walk->MovedServer();
    // The messages below wait for the user in a loop of their own, in which another
    // session may be opened: what follows them is this session's only.
    const RemoteFileSystem* const session = m_fs.get();
    // The walk may have logged in again after a lost connection: the session browses on
    // the connection it left.
    m_loggedIn = IsConnected();
    if (!stopped.isEmpty()) {
        m_log.appendLine(stopped, SessionLog::Error);
        Tell(failures == 0 ? stopped : stopped + u'\n' + FailureMessage(failures));
        if (m_fs.get() != session) return;
        ShowIdle(ConnectedAndReady());
        return AfterRequest();
    }
    ShowDeleteFailures(failures);
    if (m_fs.get() != session) return;
    if (!ConnectedAndReady()) return AfterRequest();
    // The folder the server is in, as it last named it, is listed where the walk left
    // the server there; any other is entered first.
    FtpExtension* ftp = m_fs->Ftp();
    if (ftp && !movedServer && ftp->ServerFolder() == m_displayedDirectory)
        return Browse(QString(), false);
    ChangeDirectory(m_displayedDirectory, true);
}
