// The browsing session: one connection (FTP, or an SSH session for SFTP) through which the
// user browses a server in the remote pane. It logs in, changes into the site's folder,
// lists it (FTP listings into the listing cache) and shows it, runs the remote operations
// and the recursive delete, each as requests of the remote file system interface; for FTP
// it keeps the connection alive with NOOP and sends raw commands itself, and it decides
// which of the window's session controls are enabled.
#pragma once

#include "DeleteJob.h"
#include "FtpSiteSetup.h"
#include "Ftpcli.h"
#include "Listing.h"
#include "RemoteListing.h"
#include "RemotePane.h"
#include "SessionCopy.h"
#include "SessionLog.h"
#include "SettingsSource.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>

// A site's data connection choice (FtpDataMode::Mode) and the character set of its names
// ("" for UTF-8); a quick connection has the settings' choice and UTF-8.
struct SiteChoices {
    int dataMode = 0;
    QString charset;
    bool sftp = false; // the site speaks SFTP: the rest are FTP's choices
    QString keyFile;   // SFTP: the private key to log in with
};

class FtpFileSystem;
class SftpFileSystem;

class Navigation_Manager : public QObject {
    Q_OBJECT
public:
    static constexpr int kKeepAliveMs = 30000;

    // The listing cache lives under programDir; the connection type, its servers and the
    // keep-alive flag are read from settings when they are needed.
    Navigation_Manager(RemotePane& pane, SessionControls& controls, SessionLog& log,
                       const SettingsSource& settings, const QString& programDir,
                       QObject* parent = nullptr);
    ~Navigation_Manager() override;

    void OpenSession(const QString& host, const QString& user, const QString& password,
                     const QString& port, const QString& remoteDirectory,
                     const QString& localDirectory, int siteIndex, int tlsMode,
                     const SiteChoices& choices = {});
    void OpenSessionSilently(const QString& host, const QString& user, const QString& password,
                             const QString& port, const QString& remoteDirectory,
                             const QString& localDirectory, int siteIndex, int tlsMode,
                             const SiteChoices& choices = {});
    // The data connection choice of the site the session is open on.
    int SiteDataMode() const { return m_choices.dataMode; }
    void Reconnect();
    void CloseSession();
    void SetKeepAlive(bool on);
    void SendCommand(const QString& text);

    // Quick connect from the four fields; the message when one is empty.
    void QuickConnect(const QString& host, const QString& user, const QString& password,
                      const QString& port, int tlsMode);
    // The rules for FTP over TLS of each connection the session opens (tlsMode is its
    // TFtpTlsMode); without them only verified certificates are taken, and a server
    // without TLS is used in plain text.
    std::function<FtpSecurity(int tlsMode)> securityFor;
    // The rules of FTP connections to a site: the settings' and the certificate rules.
    FtpConnectionRules FtpRules(const RemoteSite& site) const;
    void Disconnect();
    // ABOR for a running request; a connection attempt is given up.
    void Stop();

    void ChangeDirectory(const QString& directory, bool forceFetch);
    void OneLevelUp();
    void Refresh() { ChangeDirectory(m_displayedDirectory, true); }
    // Now when the session is idle, else once the request that runs has ended (after
    // uploads and saved edits, which must show in the list whatever the session does).
    void RefreshWhenIdle();
    // A double-click on a row: into a folder; files are for the transfer commands.
    bool OpenRow(const RemoteRow& row);

    // Moves entries on the server one after another (FTP: RNFR, RNTO), each after the one
    // before has finished; a move of the folder the server is in goes up first (CDUP).
    // Then the displayed folder is listed again. Nothing starts while a request runs.
    bool RenameEntries(const QList<RemoteListing::RemoteMove>& moves);
    bool RenameEntry(const QString& oldPath, const QString& newPath) {
        return RenameEntries({{oldPath, newPath}});
    }
    // The recursive delete. DeleteRows queues the selected rows of the displayed folder
    // from the top down, so the bottom row goes first, and starts the job; folders go
    // with everything in them, links are deleted as links. False when the session is busy.
    bool DeleteRows(const QList<RemoteRow>& rows);
    void QueueDelete(const QString& path, const QString& host, const QString& user,
                     const QString& password, const QString& port, bool isFolder);
    void StartNextDelete();
    bool Deleting() const { return m_deleting; }
    // MKD path, then the displayed folder is listed again; false when busy.
    bool MakeDirectory(const QString& path);
    // The mode (octal digits) for each path, one after another (FTP: "SITE CHMOD mode
    // path"), then the folder is listed again; a refusal is shown once. False when busy.
    bool SetPermissions(const QString& mode, const QStringList& paths);

    // Connected, logged in and no request running.
    bool IsIdle() const;

    TFtpClient& Client() { return m_client; }
    QString DisplayedDirectory() const { return m_displayedDirectory; }
    bool IsConnected() const;
    // The session is on an SFTP server (Client() is then not its connection).
    bool UsesSftp() const { return m_sftp != nullptr; }
    // The site the session is open on (the last one it opened), whatever its protocol.
    const RemoteSite& Site() const { return m_site; }
    // A connection of its own to the session's site, set up as the session's is.
    SessionCopy Copy() const;
    // An SSH server's host key the known hosts file does not vouch for: true trusts it
    // (remember: written to the file). Without it only known keys are taken.
    std::function<bool(const HostKeyQuestion& question, bool* remember)> trustHostKey;
    // The passphrase of an SSH key file; false gives that key up.
    std::function<bool(const QString& keyFile, QString* passphrase)> askPassphrase;
    int SiteIndex() const { return m_siteIndex; }
    // The local folder of the site the session was opened for ("" for quick connect).
    QString LocalDirectory() const { return m_localDirectory; }
    const ListingColumns& Columns() const { return m_columns; }
    QTimer& KeepAliveTimer() { return m_keepAlive; }

private:
    // The session on an SFTP server (NavigationSftp.cpp).
    struct SftpDelete {
        QString path;
        bool folder = false;
        bool removeFolder = false; // emptied: the folder itself goes now
    };
    void SftpOpen(const QString& host, const QString& user, const QString& password,
                  const QString& port, const QString& remoteDirectory,
                  const QString& localDirectory, int siteIndex);
    void SftpClose();
    void SftpIdle(bool idle);
    void SftpList(const QString& directory);
    void SftpDeleteNext();

    // The remote operations (NavigationOperations.cpp), through the remote file system
    // interface on the session's connection whatever its protocol: one request at a time,
    // then(outcome) once it has ended.
    RemoteFileSystem& Operations();
    void MakeFtpOperations();
    void Call(const std::function<void()>& request, std::function<void(const RemoteOutcome&)> then);
    void RenameNext();
    void ChmodNext(int mode);
    // An operation the server refused: the log and, for FTP, the status bar (through the
    // listing that follows) say why; SFTP shows it.
    void OperationRefused(const QString& why);
    // The folder shown is listed again after operations.
    void ListAgain();
    // Operations still to start are dropped, and a running one ends (the session goes).
    void EndOperations();

    void BrowseRequestDone(TFtpRequest request, int error);
    void AfterRequest();
    // The delete job's steps.
    bool SameAccount(const DeleteEntry& e) const;
    void UseAccount(const DeleteEntry& e);
    void EnterOrDelete();
    void EnterFolder(const QString& path);
    void DeleteFolderListed(const QString& folder, const QByteArray& listing);
    void RemoveEmptied();
    void NextDeleteStep();
    void DeleteEntryFailed(const QString& path, const QString& why);
    void RetryDelete();
    void FinishDelete();
    void StopDelete(const QString& why);
    void ShowDeleteFailures();
    void SessionConnected();
    void SessionClosed();
    void LogSessionClosedOwed();
    void StateChanged();
    void KeepAliveTick();
    // Shows the user a message through the pane.
    void Tell(const QString& text);
    void ApplyAndOpen(const QString& host, const QString& user, const QString& password,
                      const QString& port, const QString& remoteDirectory,
                      const QString& localDirectory, int siteIndex, int tlsMode,
                      const SiteChoices& choices);
    void TlsState(const QString& text, bool encrypted);
    // Sets the site's route from the settings; false, with the reason logged, in the
    // status bar and shown, when the connection cannot go that way.
    bool RouteUsable(RemoteSite& site);
    // Lists directory ("": the folder the server is in; askWhere: PWD names where the
    // listing landed) through the FTP connection's remote file system, then shows it.
    void Browse(const QString& directory, bool askWhere);
    void Listed(const RemoteOutcome& outcome);
    // A complete listing of folder becomes its cache file; false (logged) when it cannot.
    bool KeepListing(const QString& folder, const QByteArray& listing);
    // The end of every request of the session: the pane and the refresh owed.
    void RequestEnded();
    void ShowListing(const QString& directory);
    // Ready for the next request: inside a completion handler its own report has arrived;
    // between the end of a request and its report, nothing new starts.
    bool ConnectedAndReady() const {
        return m_client.Connected() && m_client.State() == ftpReady && !m_client.ReportPending();
    }
    // Opening the connection or logging in, not yet browsing.
    bool Connecting() const;
    void RequestFailed(TFtpRequest request, int error);
    // A listing whose passive data connection could not be opened is asked again in
    // active mode, once a session; true when it was.
    bool TryActiveInstead(TFtpRequest request);
    void CancelConnecting();
    QString CacheFile(const QString& directory) const;
    void Retry();
    void LogIn();
    void BindRequestDone();
    // The displayed folder is listed again (after moves, permissions).
    void ListDisplayedAgain();

    RemotePane& m_pane;
    SessionControls& m_controls;
    SessionLog& m_log;
    const SettingsSource& m_settings;
    QString m_programDir;
    TFtpClient m_client;
    QTimer m_keepAlive;
    ListingColumns m_columns;
    QString m_displayedDirectory;
    int m_siteIndex = -1;
    QString m_localDirectory;
    bool m_loggedIn = false;
    bool m_triedActive = false; // this session fell back to active mode once
    SiteChoices m_choices;      // of the session opened last
    // A failure is in the status bar and the listing it starts must not replace it.
    bool m_keepErrorStatus = false;
    bool m_refreshPending = false;
    bool m_sessionClosedOwed = false;
    // A listing runs; the user stopped it (its result is no listing of the folder).
    bool m_browsing = false;
    bool m_listingStopped = false;
    // Moves still to make.
    QList<RemoteListing::RemoteMove> m_renames;

    // The delete job: the rows still to delete and the entries of the folder being
    // emptied (both last in, first out), the row being deleted, the folder being emptied.
    QList<DeleteEntry> m_pendingDeletes;
    QList<DeleteEntry> m_folderContents;
    QString m_deleteTop;
    QString m_emptying;
    bool m_deleteFolder = false;
    // The entry the walk deletes or enters next (again, after a lost connection).
    QString m_deletePath;
    bool m_relistEmptying = false; // a link went: the folder being emptied is listed again
    bool m_deleting = false;
    // Paths of the row being deleted that were deleted or entered once: one that is
    // listed again could not be deleted, and is not tried a second time.
    QSet<QString> m_deleteTried;
    int m_deleteFailures = 0;
    int m_deleteRetries = 0;
    // The job changed the server's folder since the last PWD.
    bool m_deleteMovedServer = false;

    std::unique_ptr<SftpFileSystem> m_sftp;
    // The site of the session opened last: the server the user gave, whatever route
    // the connection takes to it.
    RemoteSite m_site;
    // The session's FTP connection as a remote file system: the login, listings,
    // operations and the delete job go through it. While one of its requests runs, the
    // engine's reports are handed on to it.
    std::unique_ptr<FtpFileSystem> m_ftpOperations;
    std::function<void(const RemoteOutcome&)> m_then;
    QList<SftpDelete> m_sftpDeletes; // last in, first out

    // Paths whose mode is still to change, and whether a refusal has been shown.
    QStringList m_chmodPaths;
    bool m_chmodRefusalShown = false;
    // Messages open in the pane.
    int m_telling = 0;
};
