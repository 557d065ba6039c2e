// The browsing session's recursive delete on FTP, a walk of requests of the session's
// FtpFileSystem: it logs in again when the connection was lost, tries DELE on each folder
// first (a link to a folder goes as a link, whatever the listing called it), enters a
// folder that refuses it (CWD, TYPE A, MLSD or LIST), deletes its files from the last
// listed up, goes into its first subfolder the same way, removes an emptied folder with
// CDUP and RMD, and learns from PWD whether it is still inside the row being deleted. When
// every row is done, the displayed folder is listed again.
#include "NavigationManager.h"

#include "FtpFileSystem.h"
#include "RemotePath.h"

namespace {
// Connections opened again in a row before the job gives up.
constexpr int kDeleteRetries = 3;
const QString kClosed = QStringLiteral("The delete stopped: the connection closed.");
} // namespace

bool Navigation_Manager::DeleteRows(const QList<RemoteRow>& rows) {
    if (!IsIdle() || m_deleting) return false;
    if (m_sftp) {
        m_deleteFailures = 0;
        m_sftpDeletes.clear();
        // The bottom row goes first; a link is removed itself, never entered.
        for (const RemoteRow& row : rows) {
            if (RemotePath::walkable(row.name))
                m_sftpDeletes.append({RemotePath::join(m_displayedDirectory, row.name),
                                      row.folder && !row.link, false});
        }
        m_deleting = true;
        SftpDeleteNext();
        return true;
    }
    // Contents of a folder whose job was interrupted are found again by listing it.
    m_folderContents.clear();
    m_deleteFailures = 0;
    m_deleteRetries = 0;
    m_deleteMovedServer = false;
    for (const RemoteRow& row : rows) {
        if (!RemotePath::walkable(row.name)) {
            m_log.appendLine(
                QStringLiteral("Not deleted: \"%1\" is not a name in this folder").arg(row.name),
                SessionLog::Error);
            continue;
        }
        // A link is removed itself, never entered: what it points to stays.
        QueueDelete(RemotePath::join(m_displayedDirectory, row.name), m_client.HostName(),
                    m_client.UserName(), m_client.PassWord(), m_client.Port(),
                    row.folder && !row.link);
    }
    StartNextDelete();
    return true;
}

void Navigation_Manager::QueueDelete(const QString& path, const QString& host, const QString& user,
                                     const QString& password, const QString& port, bool isFolder) {
    m_pendingDeletes.append(RemoteDelete::entry(path, host, user, password, port, isFolder));
}

bool Navigation_Manager::SameAccount(const DeleteEntry& e) const {
    return m_client.Connected() && m_client.HostName() == e.host && m_client.UserName() == e.user &&
           m_client.PassWord() == e.password && m_client.Port() == e.port;
}

void Navigation_Manager::UseAccount(const DeleteEntry& e) {
    m_client.SetHostName(e.host);
    m_client.SetUserName(e.user);
    m_client.SetPassWord(e.password);
    m_client.SetPort(e.port);
}

void Navigation_Manager::StartNextDelete() {
    m_emptying.clear();
    m_deleteFolder = false;
    m_relistEmptying = false;
    if (m_pendingDeletes.isEmpty() || m_client.State() != ftpReady) return;
    const DeleteEntry e = m_pendingDeletes.takeLast();
    m_deleteTop = e.path;
    m_deleteFolder = e.folder;
    m_deletePath = e.path;
    m_deleteTried.clear();
    m_deleting = true;
    if (SameAccount(e)) return EnterOrDelete();
    UseAccount(e);
    RetryDelete();
}

void Navigation_Manager::EnterOrDelete() {
    const QString path = m_deletePath;
    m_deleteTried.insert(path);
    // A folder is offered DELE first: a server that follows links in its machine listing
    // calls a link to a folder a folder, and such a link must go without being entered.
    // A real folder refuses DELE and is entered then.
    const bool probing = m_deleteFolder;
    Call([this, path] { m_ftpOperations->Delete(path); },
         [this, path, probing](const RemoteOutcome& outcome) {
             if (probing && !outcome.ok) {
                 // Not a link: a folder, entered and emptied.
                 if (!m_client.Connected()) return RetryDelete();
                 return EnterFolder(path);
             }
             if (!outcome.ok) return DeleteEntryFailed(path, outcome.message);
             if (!ConnectedAndReady()) return StopDelete(kClosed);
             // A link taken for a folder went: the folder holding it was listed only up
             // to it.
             if (m_deleteFolder && !m_emptying.isEmpty()) m_relistEmptying = true;
             NextDeleteStep();
         });
}

void Navigation_Manager::EnterFolder(const QString& path) {
    m_deleteFolder = true;
    m_emptying = path;
    // Lost on the way in: the new connection enters it again.
    m_deletePath = path;
    // Hidden entries too: a folder that still holds one cannot be removed. Every name
    // exactly as it is (a machine listing where the server has one); no PWD.
    m_client.SetListHidden(true);
    m_ftpOperations->askListedFolder = false;
    Call([this, path] { m_ftpOperations->List(path); },
         [this, path](const RemoteOutcome& outcome) {
             if (outcome.ok) {
                 m_deleteMovedServer = true;
                 return DeleteFolderListed(path, m_ftpOperations->ListingText());
             }
             const bool entered = m_client.CurrentRequest() != ftpCwdAsync;
             if (entered) m_deleteMovedServer = true;
             // The connection went during the listing: opened again, the folder entered
             // again.
             if (entered && !m_client.Connected()) return RetryDelete();
             DeleteEntryFailed(path, outcome.message);
         });
}

void Navigation_Manager::DeleteFolderListed(const QString& folder, const QByteArray& listing) {
    // The listing becomes the folder's cache file.
    KeepListing(folder, listing);
    ListingColumns columns;
    ReadListingText(listing, columns);
    const DeleteEntry account =
        RemoteDelete::entry(QString(), m_client.HostName(), m_client.UserName(),
                            m_client.PassWord(), m_client.Port(), false);
    m_folderContents = RemoteDelete::folderContents(columns, folder, account);
    for (const DeleteEntry& e : std::as_const(m_folderContents)) {
        // Deleted or entered once and still listed: the server keeps it.
        if (m_deleteTried.contains(e.path))
            return DeleteEntryFailed(
                e.path, QStringLiteral("it is still there after it was %1")
                            .arg(e.folder ? QStringLiteral("emptied") : QStringLiteral("deleted")));
    }
    if (!ConnectedAndReady()) return StopDelete(kClosed);
    NextDeleteStep();
}

void Navigation_Manager::NextDeleteStep() {
    if (!m_folderContents.isEmpty()) {
        const DeleteEntry e = m_folderContents.takeLast();
        m_deleteFolder = e.folder;
        m_deletePath = e.path;
        if (SameAccount(e)) return EnterOrDelete();
        UseAccount(e);
        return RetryDelete();
    }
    if (!m_emptying.isEmpty()) {
        // The rest of the folder is found by listing it again.
        if (std::exchange(m_relistEmptying, false)) return EnterFolder(m_emptying);
        return RemoveEmptied();
    }
    if (!m_pendingDeletes.isEmpty()) return StartNextDelete();
    FinishDelete();
}

void Navigation_Manager::RemoveEmptied() {
    // Out of it (CDUP) and RMD, then PWD: where CDUP led (a folder reached through a link
    // goes up elsewhere).
    const QString folder = m_emptying;
    Call([this, folder] { m_ftpOperations->RemoveFolder(folder); },
         [this, folder](const RemoteOutcome& removed) {
             m_deleteMovedServer = true;
             if (!removed.ok) return DeleteEntryFailed(folder, removed.message);
             if (!ConnectedAndReady()) return StopDelete(kClosed);
             Call([this] { m_ftpOperations->AskFolder(); },
                  [this](const RemoteOutcome& asked) {
                      if (!asked.ok) m_log.appendLine(asked.message, SessionLog::Error);
                      m_deleteMovedServer = false;
                      const QString where = m_client.QuotedPath();
                      if (RemotePath::inside(where, m_deleteTop)) {
                          // Still inside the row being deleted: its folder is listed again,
                          // as a folder the walk entered before (it refused DELE then).
                          m_deletePath = where;
                          m_deleteFolder = true;
                          if (!ConnectedAndReady()) return RetryDelete();
                          m_deleteTried.insert(where);
                          return EnterFolder(where);
                      }
                      if (!m_pendingDeletes.isEmpty()) return StartNextDelete();
                      FinishDelete();
                  });
         });
}

void Navigation_Manager::DeleteEntryFailed(const QString& path, const QString& why) {
    // What holds an entry that cannot go cannot go either: this row ends here, and the
    // job goes on with the next one.
    ++m_deleteFailures;
    m_log.appendLine(QStringLiteral("Could not delete %1: %2").arg(path, why), SessionLog::Error);
    m_folderContents.clear();
    m_emptying.clear();
    if (!ConnectedAndReady()) return StopDelete(kClosed);
    if (!m_pendingDeletes.isEmpty()) return StartNextDelete();
    FinishDelete();
}

void Navigation_Manager::RetryDelete() {
    if (++m_deleteRetries > kDeleteRetries) {
        m_deleteRetries = 0;
        return StopDelete(
            QStringLiteral("The delete stopped: the connection to %1 could not be opened again.")
                .arg(m_client.HostName()));
    }
    m_client.Abort();
    Call([this] { m_ftpOperations->Connect({}); },
         [this](const RemoteOutcome& outcome) {
             if (!outcome.ok) {
                 m_log.appendLine(outcome.message, SessionLog::Error);
                 if (!m_client.Connected()) return RetryDelete();
             } else {
                 // Logged in again after a lost connection: the session browses on it
                 // after the job.
                 m_deleteRetries = 0;
                 m_loggedIn = true;
             }
             EnterOrDelete();
         });
}

void Navigation_Manager::ShowDeleteFailures() {
    if (m_deleteFailures > 0)
        Tell(RemoteDelete::failureMessage(std::exchange(m_deleteFailures, 0)));
}

void Navigation_Manager::FinishDelete() {
    m_deleting = false;
    m_client.SetHostFileName(QString());
    ShowDeleteFailures();
    if (!ConnectedAndReady()) return;
    if (!m_deleteMovedServer && m_client.QuotedPath() == m_displayedDirectory) {
        // The folder the server is in, as its last PWD named it, is listed and shown.
        return Browse(QString(), false);
    }
    ChangeDirectory(m_displayedDirectory, true);
}

void Navigation_Manager::StopDelete(const QString& why) {
    m_deleting = false;
    m_folderContents.clear();
    m_emptying.clear();
    m_log.appendLine(why, SessionLog::Error);
    const int failures = std::exchange(m_deleteFailures, 0);
    Tell(failures == 0 ? why : why + u'\n' + RemoteDelete::failureMessage(failures));
}
