// The remote operations of the browsing session (moves, new folders, permissions), the
// same for every protocol: each is a request of the remote file system on the session's
// connection (for FTP an FtpFileSystem lent the session's engine, for SFTP the session
// itself), one at a time, and the folder shown is listed again once they have ended.
#include "NavigationManager.h"

#include "FtpFileSystem.h"
#include "SftpFileSystem.h"

Navigation_Manager::~Navigation_Manager() = default;

void Navigation_Manager::MakeFtpOperations() {
    m_ftpOperations = std::make_unique<FtpFileSystem>(m_client);
    // The session names every folder whole: no PWD for a home folder after the login.
    m_ftpOperations->askHome = false;
    connect(m_ftpOperations.get(), &RemoteFileSystem::stepping, this,
            [this](RemoteFileSystem::Step step) {
                // Connected, and no TLS on the control connection: the user sees it in plain.
                if (step == RemoteFileSystem::Step::User && !m_client.ControlProtected())
                    m_controls.ShowProtection(SessionControls::Protection::Plain);
            });
    connect(m_ftpOperations.get(), &RemoteFileSystem::done, this,
            [this](const RemoteOutcome& outcome) {
                // A late report of the FTP connection is not the SFTP session's.
                if (m_sftp) return;
                auto then = std::exchange(m_then, nullptr);
                if (then) then(outcome);
                // A connection lost on the way leaves nothing to show.
                if (!m_sftp && !m_client.Connected()) AfterRequest();
            });
}

RemoteFileSystem& Navigation_Manager::Operations() {
    if (m_sftp) return *m_sftp;
    return *m_ftpOperations;
}

void Navigation_Manager::Call(const std::function<void()>& request,
                              std::function<void(const RemoteOutcome&)> then) {
    m_then = std::move(then);
    if (m_sftp) SftpIdle(false);
    request();
}

void Navigation_Manager::EndOperations() {
    m_then = nullptr;
    m_deleting = false;
    m_renames.clear();
    m_chmodPaths.clear();
    if (!m_ftpOperations || !m_ftpOperations->Busy()) return;
    // The request cut short still reports: not to the handler of the next one.
    m_ftpOperations->Close();
    m_ftpOperations->disconnect(this);
    m_ftpOperations.release()->deleteLater();
    MakeFtpOperations();
}

void Navigation_Manager::OperationRefused(const QString& why) {
    m_log.appendLine(why, SessionLog::Error);
    if (m_sftp) return;
    // The reason stays in the status bar through the listing that follows; the pane
    // still shows the folder it showed.
    m_keepErrorStatus = true;
    m_pane.SetAddressText(m_displayedDirectory);
    m_controls.ShowStatus(m_client.Connected() ? why : QStringLiteral("Not connected: ") + why);
    LogSessionClosedOwed();
}

void Navigation_Manager::ListAgain() {
    if (m_sftp) return SftpList(m_displayedDirectory);
    ListDisplayedAgain();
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
    Call([this, move] { Operations().Rename(move.from, move.to); },
         [this, move](const RemoteOutcome& outcome) {
             if (outcome.ok) {
                 // The folder shown was moved: it is shown under its new name.
                 if (move.from == m_displayedDirectory) m_displayedDirectory = move.to;
             } else {
                 // A move the server refused does not stop the ones after it; a lost
                 // connection does.
                 OperationRefused(outcome.message);
                 if (m_sftp) Tell(outcome.message);
                 if (!IsConnected()) m_renames.clear();
             }
             RenameNext();
         });
}

bool Navigation_Manager::MakeDirectory(const QString& path) {
    if (!IsIdle()) return false;
    Call([this, path] { Operations().MakeFolder(path); },
         [this](const RemoteOutcome& outcome) {
             if (!outcome.ok) {
                 OperationRefused(outcome.message);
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
    Call([this, path, mode] { Operations().SetMode(path, mode); },
         [this, mode](const RemoteOutcome& outcome) {
             if (!outcome.ok) {
                 OperationRefused(outcome.message);
                 // A server without SITE CHMOD refuses every one: it is said once.
                 if (!std::exchange(m_chmodRefusalShown, true))
                     Tell(QStringLiteral("The server refused to change the permissions:\n") +
                          outcome.message);
                 if (!IsConnected()) m_chmodPaths.clear();
             }
             ChmodNext(mode);
         });
}
