// The browsing session on an SFTP server: its login, listings and recursive delete, each a
// request of the remote file system, one at a time (the remote operations are shared with
// FTP). The folder listings are not cached: SFTP lists a folder in one round trip.
#include "NavigationManager.h"

#include "ListingEntries.h"
#include "RemotePath.h"
#include "SftpFileSystem.h"

// Opens an SFTP session for one site: any earlier session is closed, the site is built from the
// arguments, and the connect request is followed, on success, by the first listing.
void Navigation_Manager::SftpOpen(const QString& host, const QString& user, const QString& password,
                                  const QString& port, const QString& remoteDirectory,
                                  const QString& localDirectory, int siteIndex) {
    SftpClose();
    m_localDirectory = localDirectory;
    if (!localDirectory.isEmpty()) m_controls.OpenLocalFolder(localDirectory);
    m_siteIndex = siteIndex;
    // Reset first, so nothing of an earlier site survives beside the fields set below.
    m_site = RemoteSite();
    m_site.protocol = RemoteSite::Sftp;
    m_site.host = WSocketHostFromUrl(host);
    m_site.port = port.toInt();
    m_site.user = user;
    m_site.password = password;
    m_site.keyFile = m_choices.keyFile;
    // A refused route returns before a session exists: m_sftp is empty after SftpClose, so a later
    // SftpList returns at once.
    if (!RouteUsable(m_site)) return;
    m_sftp = std::make_unique<SftpFileSystem>();
    // With no handler set, the host key question and the passphrase request are both answered
    // false.
    m_sftp->OnHostKey = [this](const HostKeyQuestion& q, bool* remember) {
        return trustHostKey ? trustHostKey(q, remember) : false;
    };
    m_sftp->OnPassphrase = [this](const QString& keyFile, QString* passphrase) {
        return askPassphrase ? askPassphrase(keyFile, passphrase) : false;
    };
    SftpFileSystem* const session = m_sftp.get();
    // The raw pointer is captured, not m_sftp, so a report from a session already closed can be
    // told apart from one of the current session.
    connect(session, &RemoteFileSystem::done, this, [this, session](const RemoteOutcome& outcome) {
        // A session closed meanwhile may still report: it is not the one asked now.
        if (session != m_sftp.get()) return;
        // m_then is emptied before it runs, so a continuation that starts the next request leaves
        // that request's own m_then in place.
        auto then = std::exchange(m_then, nullptr);
        if (then) then(outcome);
        // Only when the continuation started no other request is the session idle again; SftpIdle
        // then runs a refresh asked for meanwhile.
        if (m_sftp && !m_sftp->Busy()) SftpIdle(true);
    });
    connect(m_sftp.get(), &RemoteFileSystem::logLine, this,
            [this](const QString& line) { m_log.appendLine(line, SessionLog::Information); });
    m_controls.ShowStatus(QStringLiteral("Connecting to %1...").arg(host));
    Call([this] { m_sftp->Connect(m_site); },
         [this, remoteDirectory](const RemoteOutcome& outcome) {
             if (!outcome.ok) {
                 // Gone before the message, whose loop may let another session open.
                 m_sftp.release()->deleteLater();
                 m_log.appendLine(outcome.message, SessionLog::Error);
                 m_controls.ShowStatus(QStringLiteral("Not connected: ") + outcome.message);
                 Tell(outcome.message);
                 return;
             }
             m_loggedIn = true;
             m_controls.SetSessionControls(true);
             m_controls.ShowProtection(SessionControls::Protection::Encrypted);
             m_pane.SetPaneEnabled(true);
             // With no folder given, the first listing is of the server's home folder.
             SftpList(remoteDirectory.isEmpty() ? m_sftp->HomeFolder() : remoteDirectory);
         });
}

void Navigation_Manager::SftpClose() {
    EndOperations();
    m_sftpDeletes.clear();
    m_deleting = false;
    // Without a session the status, the controls and the log are left as they are.
    if (!m_sftp) return;
    // The object is deleted later; a report it still sends is dropped by the session check in the
    // done handler.
    m_sftp->Cancel();
    m_sftp.release()->deleteLater();
    m_loggedIn = false;
    m_controls.SetSessionControls(false);
    m_controls.ShowStatus(QStringLiteral("Not connected"));
    m_controls.ShowProtection(SessionControls::Protection::None);
    m_log.appendLine(QStringLiteral("Session closed"), SessionLog::Information);
}

void Navigation_Manager::SftpIdle(bool idle) {
    m_pane.SetIdle(idle);
    m_controls.SetIdleControls(idle);
    // A refresh asked for while a request ran is done here, once, and only if the session is still
    // logged in.
    if (idle && m_refreshPending && m_loggedIn) {
        m_refreshPending = false;
        SftpList(m_displayedDirectory);
    }
}

void Navigation_Manager::SftpList(const QString& directory) {
    // A listing asked for while a request runs is dropped, not queued.
    if (!m_sftp || m_sftp->Busy()) return;
    Call([this, directory] { m_sftp->List(directory); },
         [this, directory](const RemoteOutcome& outcome) {
             if (!outcome.ok) {
                 m_log.appendLine(outcome.message, SessionLog::Error);
                 Tell(outcome.message);
                 // The pane still shows the folder it showed.
                 if (!m_displayedDirectory.isEmpty()) m_pane.SetAddressText(m_displayedDirectory);
                 return;
             }
             m_columns = ListingEntries::columnsOf(m_sftp->Entries());
             ShowListing(directory);
         });
}

// Works the delete queue from its end, one request at a time; a folder's removal is pushed before
// its entries, so it runs after them. Deleting folder A that holds file f and folder B: A is
// listed, giving [remove A, f, B]; B is listed, its entries deleted, B removed, then f, then A.
void Navigation_Manager::SftpDeleteNext() {
    if (m_sftpDeletes.isEmpty()) {
        m_deleting = false;
        ShowDeleteFailures();
        // The queue is empty: the failures counted are reported and the shown folder is listed
        // again.
        return SftpList(m_displayedDirectory);
    }
    const SftpDelete task = m_sftpDeletes.takeLast();
    auto failed = [this, task](const RemoteOutcome& outcome) {
        ++m_deleteFailures;
        m_log.appendLine(QStringLiteral("Could not delete %1: %2").arg(task.path, outcome.message),
                         SessionLog::Error);
    };
    if (task.removeFolder) {
        return Call([this, task] { m_sftp->RemoveFolder(task.path); },
                    [this, failed](const RemoteOutcome& outcome) {
                        if (!outcome.ok) failed(outcome);
                        SftpDeleteNext();
                    });
    }
    if (!task.folder) {
        return Call([this, task] { m_sftp->Delete(task.path); },
                    [this, failed](const RemoteOutcome& outcome) {
                        if (!outcome.ok) failed(outcome);
                        SftpDeleteNext();
                    });
    }
    // A folder: emptied first (its entries as SFTP names them: a link is never entered),
    // then removed.
    Call([this, task] { m_sftp->List(task.path); },
         [this, task, failed](const RemoteOutcome& outcome) {
             // A folder that cannot be listed counts as one failure and is not removed; the queue
             // goes on.
             if (!outcome.ok) {
                 failed(outcome);
                 return SftpDeleteNext();
             }
             // Pushed first, so it is taken last, after the folder's entries.
             m_sftpDeletes.append({task.path, false, true});
             for (const RemoteEntry& e : m_sftp->Entries()) {
                 // Entries that are not plain names, such as "." and "..", are skipped; queuing
                 // them would list the same folder again.
                 if (!RemotePath::walkable(e.name)) continue;
                 m_sftpDeletes.append(
                     {RemotePath::join(task.path, e.name), e.kind == RemoteEntry::Folder, false});
             }
             SftpDeleteNext();
         });
}
