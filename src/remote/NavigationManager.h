// The browsing session: one remote file system (FTP or SFTP, made for the site by the
// session factory) through which the user browses a server in the remote pane. It logs
// in, lists the site's folder (listings the server sends as text go into the listing
// cache) and shows it, runs the remote operations and the recursive delete, each as
// requests of the remote file system, keeps the connection alive where the session has a
// way to (FTP's NOOP), sends raw commands where it takes them, and decides which of the
// window's session controls are enabled.
#pragma once

#include "FtpSiteSetup.h"
#include "Listing.h"
#include "RemoteListing.h"
#include "RemotePane.h"
#include "RemoteSessions.h"
#include "RemoteTreeDelete.h"
#include "SessionCopy.h"
#include "SessionLog.h"
#include "SettingsSource.h"

#include <QObject>
#include <QTimer>

#include <memory>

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

    // Opens a session on the site (its host may be written as in a URL, "[2001:db8::7]"),
    // in remoteDirectory ("": where the login lands); a site's local folder is opened in
    // the local pane. An open session is given up only when the user says so.
    void OpenSession(const RemoteSite& site, const QString& remoteDirectory = {},
                     const QString& localDirectory = {}, int siteIndex = -1);
    // The same without the question and without the opening lines of the log.
    void OpenSessionSilently(const RemoteSite& site);
    void Reconnect();
    void CloseSession();
    void SetKeepAlive(bool on);
    void SendCommand(const QString& text);

    // Quick connect from the four fields; the message when one is empty.
    void QuickConnect(const QString& host, const QString& user, const QString& password,
                      const QString& port, int tlsMode);
    // The rules for FTP over TLS of each connection the session opens (tlsMode is its
    // RemoteSite::Encryption); without them only verified certificates are taken, and a
    // server without TLS is used in plain text.
    std::function<FtpSecurity(int tlsMode)> securityFor;
    void Disconnect();
    // The running request is stopped (a listing at once, FTP's ABOR); a connection
    // attempt is given up; a delete stops after the request it is at.
    void Stop();

    void ChangeDirectory(const QString& directory, bool forceFetch);
    void OneLevelUp();
    void Refresh() { ChangeDirectory(m_displayedDirectory, true); }
    // Now when the session is idle, else once the request that runs has ended (after
    // uploads and saved edits, which must show in the list whatever the session does).
    void RefreshWhenIdle();
    // A double-click on a row: into a folder; files are for the transfer commands.
    bool OpenRow(const RemoteRow& row);

    // Moves entries on the server one after another, each after the one before has
    // finished. Then the displayed folder is listed again. Nothing starts while a request
    // runs.
    bool RenameEntries(const QList<RemoteListing::RemoteMove>& moves);
    bool RenameEntry(const QString& oldPath, const QString& newPath) {
        return RenameEntries({{oldPath, newPath}});
    }
    // The recursive delete of the selected rows of the displayed folder, the bottom row
    // first; folders go with everything in them, links are deleted as links. False when
    // the session is busy.
    bool DeleteRows(const QList<RemoteRow>& rows);
    bool Deleting() const { return m_walk && m_walk->Running(); }
    // A new folder, then the displayed folder is listed again; false when busy.
    bool MakeDirectory(const QString& path);
    // The mode (octal digits) for each path, one after another, then the folder is listed
    // again; a refusal is shown once. False when busy.
    bool SetPermissions(const QString& mode, const QStringList& paths);

    // Logged in and no request running.
    bool IsIdle() const;

    QString DisplayedDirectory() const { return m_displayedDirectory; }
    // The entries of the folder shown.
    const QList<RemoteEntry>& ShownEntries() const { return m_entries; }
    bool IsConnected() const;
    // The site the session is open on (the last one it opened), whatever its protocol,
    // with the data connection it found to work.
    const RemoteSite& Site() const;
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

private:
    // The session's remote file system for the site, its reports bound to this object.
    std::unique_ptr<RemoteFileSystem> MakeSession(const RemoteSite& site);
    FtpConnectionRules FtpRules(const RemoteSite& site) const;
    // The makers of sessions set up as this session's are (activeFallback: its own).
    RemoteSessions Sessions(const RemoteSite& site, bool activeFallback) const;
    // One request of the session at a time: then(outcome) once it has ended.
    void Call(const std::function<void()>& request, std::function<void(const RemoteOutcome&)> then);
    void Reported(const RemoteOutcome& outcome);
    void ShowIdle(bool idle);
    void RenameNext();
    void ChmodNext(int mode);
    // An operation the server refused: the log and the status bar (through the listing
    // that follows) say why.
    void OperationRefused(const RemoteOutcome& outcome);
    // The folder shown is listed again after operations.
    void ListAgain();
    // The session goes at once, with whatever it was doing.
    void DropSession();

    // The recursive delete's end (NavigationDelete.cpp).
    void DeleteFinished(const QString& stopped);
    void ShowDeleteFailures(int failures);

    void SessionConnected();
    void SessionClosed();
    void LogSessionClosedOwed();
    void KeepAliveTick();
    // Shows the user a message through the pane.
    void Tell(const QString& text);
    void Open(RemoteSite site, const QString& remoteDirectory, const QString& localDirectory,
              int siteIndex);
    // Sets the site's route from the settings; false, with the reason logged, in the
    // status bar and shown, when the connection cannot go that way.
    bool RouteUsable(RemoteSite& site);
    void LogIn(const QString& remoteDirectory);
    // Lists directory ("": the folder the server is in, or the home folder; askWhere: the
    // listing names where it landed), then shows it.
    void Browse(const QString& directory, bool askWhere);
    void Listed(const QString& asked, const RemoteOutcome& outcome);
    // A listing the server sent as text becomes its folder's cache file; false (logged)
    // when it cannot.
    bool KeepListing(const QString& folder);
    // The end of every request of the session: the pane and the refresh owed.
    void RequestEnded();
    void AfterRequest();
    void ShowListing(const QString& directory);
    // Ready for the next request: connected and nothing running.
    bool ConnectedAndReady() const;
    // Opening the connection or logging in, not yet browsing.
    bool Connecting() const;
    void RequestFailed(const RemoteOutcome& outcome);
    void CancelConnecting();
    QString CacheFile(const QString& directory) const;
    // The displayed folder is listed again (after moves, permissions).
    void ListDisplayedAgain();

    RemotePane& m_pane;
    SessionControls& m_controls;
    SessionLog& m_log;
    const SettingsSource& m_settings;
    QString m_programDir;
    QTimer m_keepAlive;
    QList<RemoteEntry> m_entries; // of the folder shown
    QString m_displayedDirectory;
    int m_siteIndex = -1;
    QString m_localDirectory;
    bool m_loggedIn = false;
    // A failure is in the status bar and the listing it starts must not replace it.
    bool m_keepErrorStatus = false;
    bool m_refreshPending = false;
    bool m_sessionClosedOwed = false;
    // A listing runs; the user stopped it (its result is no listing of the folder).
    bool m_browsing = false;
    bool m_listingStopped = false;
    // Moves still to make.
    QList<RemoteListing::RemoteMove> m_renames;

    // The site of the session opened last: the server the user gave, whatever route
    // the connection takes to it.
    RemoteSite m_site;
    std::unique_ptr<RemoteFileSystem> m_fs;
    std::unique_ptr<RemoteTreeDelete> m_walk;
    std::function<void(const RemoteOutcome&)> m_then;

    // Paths whose mode is still to change, and whether a refusal has been shown.
    QStringList m_chmodPaths;
    bool m_chmodRefusalShown = false;
    // Messages open in the pane.
    int m_telling = 0;
};
