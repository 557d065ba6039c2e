#include "NavigationManager.h"

#include "FtpExtension.h"
#include "FtpFileSystem.h"
#include "SftpFileSystem.h"

#include "ListingCache.h"
#include "ListingEntries.h"
#include "RemotePath.h"
#include "RemoteSessions.h"
#include "SiteRoute.h"
#include "SocketAddress.h"

#include <QFileInfo>

Navigation_Manager::Navigation_Manager(RemotePane& pane, SessionControls& controls, SessionLog& log,
                                       const SettingsSource& settings, const QString& programDir,
                                       QObject* parent)
    : QObject(parent), m_pane(pane), m_controls(controls), m_log(log), m_settings(settings),
      m_programDir(programDir) {
    m_keepAlive.setParent(this);
    m_keepAlive.setObjectName(QStringLiteral("keepAlive"));
    m_keepAlive.setInterval(kKeepAliveMs);
    connect(&m_keepAlive, &QTimer::timeout, this, &Navigation_Manager::KeepAliveTick);
    connect(&settings, &SettingsSource::changed, this, [this](Setting s) {
        if (s == Setting::NOOP) SetKeepAlive(m_settings.flag(Setting::NOOP));
        // The shown folder is listed again with (or without) its hidden entries.
        if (s == Setting::ShowHidden && IsConnected() && IsIdle()) Refresh();
    });
}

Navigation_Manager::~Navigation_Manager() {
    m_walk.reset();
    if (m_fs) m_fs->disconnect(this);
}

FtpConnectionRules Navigation_Manager::FtpRules(const RemoteSite& site) const {
    return FtpSiteSetup::RulesFrom(m_settings,
                                   securityFor ? securityFor(site.encryption) : FtpSecurity{});
}

RemoteSessions Navigation_Manager::Sessions(const RemoteSite& site, bool activeFallback) const {
    RemoteSessions sessions;
    FtpConnectionRules rules = FtpRules(site);
    rules.activeFallback = activeFallback;
    sessions.Register(RemoteSite::Ftp,
                      FtpFileSystem::MakerWith([rules](const RemoteSite&) { return rules; }));
    sessions.Register(RemoteSite::Sftp, SftpFileSystem::MakerWith(trustHostKey, askPassphrase));
    return sessions;
}

std::unique_ptr<RemoteFileSystem> Navigation_Manager::MakeSession(const RemoteSite& site) {
    // A server whose passive port cannot be reached is tried once in active mode.
    std::unique_ptr<RemoteFileSystem> fs = Sessions(site, true).Make(site);
    // The session names every folder whole: no request for a home folder after the login.
    fs->askHome = false;
    RemoteFileSystem* const session = fs.get();
    connect(session, &RemoteFileSystem::done, this, &Navigation_Manager::Reported);
    connect(session, &RemoteFileSystem::logLine, this, [this](const QString& line) {
        // The dialogue in its colours (the password masked); the session's news (its
        // protection, a changed data connection) as information. The connection's own
        // remarks ("! …") repeat what the replies and the failures already say.
        if (line.contains(u'>') || line.contains(u'<'))
            m_log.traceLine(line);
        else if (!line.startsWith(u'!'))
            m_log.appendLine(line, SessionLog::Information);
    });
    connect(session, &RemoteFileSystem::connectionUp, this, &Navigation_Manager::SessionConnected);
    connect(session, &RemoteFileSystem::connectionDown, this, &Navigation_Manager::SessionClosed);
    connect(session, &RemoteFileSystem::protection, this, [this](bool encrypted) {
        m_controls.ShowProtection(encrypted ? SessionControls::Protection::Encrypted
                                            : SessionControls::Protection::Plain);
    });

    m_walk = std::make_unique<RemoteTreeDelete>(*session);
    connect(m_walk.get(), &RemoteTreeDelete::listed, this,
            [this](const QString& folder) { KeepListing(folder); });
    connect(m_walk.get(), &RemoteTreeDelete::failed, this,
            [this](const QString& path, const QString& why) {
                m_log.appendLine(QStringLiteral("Could not delete %1: %2").arg(path, why),
                                 SessionLog::Error);
            });
    connect(m_walk.get(), &RemoteTreeDelete::note, this,
            [this](const QString& line) { m_log.appendLine(line, SessionLog::Error); });
    connect(m_walk.get(), &RemoteTreeDelete::finished, this, &Navigation_Manager::DeleteFinished);
    return fs;
}

void Navigation_Manager::QuickConnect(const QString& host, const QString& user,
                                      const QString& password, const QString& port, int tlsMode) {
    // "sftp://host" in the host box opens an SFTP session, where a key may stand in for
    // the password.
    static const QString ssh = QStringLiteral("sftp://");
    const bool sftp = host.startsWith(ssh, Qt::CaseInsensitive);
    const QString server = sftp ? host.mid(ssh.size()).section(u'/', 0, 0) : host;
    if (server.isEmpty() || user.isEmpty() || (password.isEmpty() && !sftp) || port.isEmpty()) {
        Tell(QStringLiteral(
            "Please Enter the valid values for:\n\tHost Name\n\tUser Name\n\tPassword\n\tPort"));
        return;
    }
    bool numeric = false;
    const int number = port.toInt(&numeric);
    if (!numeric || number < 1 || number > 65535) {
        Tell(QStringLiteral("The port must be a number from 1 to 65535."));
        return;
    }
    RemoteSite site;
    site.protocol = sftp ? RemoteSite::Sftp : RemoteSite::Ftp;
    site.host = server;
    // The FTP port the box holds by default is not SSH's.
    site.port = sftp && number == 21 ? 22 : number;
    site.user = user;
    site.password = password;
    if (!sftp) site.encryption = tlsMode;
    OpenSession(site);
}

void Navigation_Manager::OpenSession(const RemoteSite& site, const QString& remoteDirectory,
                                     const QString& localDirectory, int siteIndex) {
    if (IsConnected()) {
        if (!m_pane.AskBreakConnection()) return;
        DropSession();
    }
    m_pane.ClearAddressBox();
    m_pane.ClearRows();
    m_displayedDirectory.clear();
    m_log.appendLine(QString(54, u'*'), SessionLog::Information);
    m_log.appendLine(QStringLiteral("Connecting to ") + site.host + QStringLiteral("....."),
                     SessionLog::Information);
    Open(site, remoteDirectory, localDirectory, siteIndex);
}

void Navigation_Manager::OpenSessionSilently(const RemoteSite& site) {
    Open(site, {}, {}, -1);
}

void Navigation_Manager::Open(RemoteSite site, const QString& remoteDirectory,
                              const QString& localDirectory, int siteIndex) {
    // What the last connection still owes (the report of a login the user cancelled) is
    // not this one's.
    DropSession();
    m_keepAlive.stop();
    // "[2001:db8::7]" as in a URL is the address 2001:db8::7.
    site.host = WSocketHostFromUrl(site.host);
    if (!RouteUsable(site)) return;
    m_localDirectory = localDirectory;
    if (!localDirectory.isEmpty()) m_controls.OpenLocalFolder(localDirectory);
    m_siteIndex = siteIndex;
    m_loggedIn = false;
    m_site = site;
    m_fs = MakeSession(site);
    m_controls.ShowProtection(SessionControls::Protection::None);
    LogIn(remoteDirectory);
    // The attempt can be given up at any time, greeting or not.
    m_controls.ShowStatus(QStringLiteral("Connecting to %1...").arg(site.host));
    m_controls.SetSessionControls(true);
    m_controls.SetIdleControls(false);
}

bool Navigation_Manager::RouteUsable(RemoteSite& site) {
    const QString unreachable = SiteRoute::Apply(site, m_settings);
    if (unreachable.isEmpty()) return true;
    m_log.appendLine(unreachable, SessionLog::Error);
    m_controls.ShowStatus(QStringLiteral("Not connected: ") + unreachable);
    Tell(unreachable);
    return false;
}

const RemoteSite& Navigation_Manager::Site() const {
    return m_fs ? m_fs->Site() : m_site;
}

SessionCopy Navigation_Manager::Copy() const {
    const RemoteSite site = Site();
    const RemoteSessions sessions = Sessions(site, false);
    return {site, [sessions, site] {
                auto fs = sessions.Make(site);
                fs->askHome = false; // every path is named whole
                return fs;
            }};
}

void Navigation_Manager::DropSession() {
    m_then = nullptr;
    m_renames.clear();
    m_chmodPaths.clear();
    m_browsing = false;
    if (!m_fs) return;
    std::unique_ptr<RemoteFileSystem> fs = std::move(m_fs);
    const bool wasUp = fs->Connected();
    // Nothing it still reports (the request cut short) reaches this object or the walk.
    fs->disconnect(this);
    if (m_walk) {
        // Perhaps from inside one of its own reports (a message it led to was open).
        fs->disconnect(m_walk.get());
        m_walk->disconnect(this);
        m_walk.release()->deleteLater();
    }
    fs->Close();
    fs.release()->deleteLater();
    if (wasUp) SessionClosed();
}

bool Navigation_Manager::Connecting() const {
    // The login is under way, perhaps still waiting to send its first request.
    return !m_loggedIn && m_fs && (m_fs->Busy() || m_fs->Connected());
}

void Navigation_Manager::CancelConnecting() {
    DropSession();
    m_log.appendLine(QStringLiteral("Connection attempt cancelled"), SessionLog::Error);
    m_controls.ShowStatus(QStringLiteral("Not connected: connection attempt cancelled"));
    m_controls.SetSessionControls(false);
    m_pane.ClearRows();
    m_pane.SetPaneEnabled(false);
}

void Navigation_Manager::Stop() {
    if (Connecting()) return CancelConnecting();
    if (!IsConnected()) return;
    if (Deleting()) {
        m_log.appendLine(QStringLiteral("The delete stops after the request it is at"),
                         SessionLog::Information);
        return m_walk->Stop();
    }
    // Moves and permissions still to come are dropped; the running one ends by itself.
    m_renames.clear();
    m_chmodPaths.clear();
    if (!m_browsing) return;
    // A stopped listing is not a listing of the folder: it never reaches the cache.
    m_listingStopped = true;
    m_fs->Cancel();
}

void Navigation_Manager::Reconnect() {
    // The site as the user gave it, whatever route the connection took: the same server
    // with the same user name, in the folder shown.
    OpenSession(m_site, m_displayedDirectory, QString(), m_siteIndex);
}

void Navigation_Manager::CloseSession() {
    DropSession();
    m_keepAlive.stop();
}

void Navigation_Manager::Disconnect() {
    if (Connecting()) return CancelConnecting();
    CloseSession();
    m_pane.ClearRows();
    m_pane.SetPaneEnabled(false);
}

void Navigation_Manager::SetKeepAlive(bool on) {
    // Only a session that has a way to keep its connection alive, while the connection is
    // up (a changed setting, or a connection that ended before its login, must not start
    // it for nothing).
    if (on && m_fs && m_fs->Ftp() && m_fs->Connected()) {
        m_keepAlive.start();
    } else {
        m_keepAlive.stop();
    }
}

void Navigation_Manager::SendCommand(const QString& text) {
    FtpExtension* ftp = m_fs && m_fs->Connected() ? m_fs->Ftp() : nullptr;
    QString refusal;
    if (!IsConnected())
        refusal = QStringLiteral("Not connected: the command was not sent");
    else if (!ftp)
        refusal = QStringLiteral("Raw commands are FTP's: an SFTP server takes none");
    else if (!IsIdle())
        refusal = QStringLiteral("A request is still running: the command was not sent");
    if (!refusal.isEmpty()) return m_log.appendLine(refusal, SessionLog::Error);
    // The server's answer, whatever it is, shows in the dialogue; a lost connection is
    // said as any failure is.
    Call([ftp, text] { ftp->Quote(text); },
         [this](const RemoteOutcome& outcome) {
             if (!outcome.ok && !IsConnected()) RequestFailed(outcome);
             RequestEnded();
         });
}

void Navigation_Manager::Tell(const QString& text) {
    // The pane's message may wait for the user in a loop of its own, perhaps in the middle
    // of a chain of requests that goes on once it is answered.
    ++m_telling;
    m_pane.ShowMessage(text);
    --m_telling;
}

void Navigation_Manager::KeepAliveTick() {
    // Only a logged-in session is kept alive: a refused login is not a session. Nothing
    // is sent while a message waits: the request after it must find the connection free.
    FtpExtension* ftp = m_fs && m_fs->Connected() ? m_fs->Ftp() : nullptr;
    if (!ftp) return m_keepAlive.stop();
    if (!IsIdle() || m_telling > 0) return;
    Call([ftp] { ftp->KeepAlive(); },
         [this](const RemoteOutcome& outcome) {
             if (!outcome.ok && !IsConnected()) RequestFailed(outcome);
             RequestEnded();
         });
}

void Navigation_Manager::Call(const std::function<void()>& request,
                              std::function<void(const RemoteOutcome&)> then) {
    m_then = std::move(then);
    ShowIdle(false);
    request();
}

void Navigation_Manager::Reported(const RemoteOutcome& outcome) {
    auto then = std::exchange(m_then, nullptr);
    if (then) then(outcome);
    if (!m_fs) return;
    if (!m_fs->Busy() && !m_then && !Deleting()) ShowIdle(true);
    // A connection lost on the way leaves nothing to show.
    if (!m_fs->Connected()) AfterRequest();
}

void Navigation_Manager::ShowIdle(bool idle) {
    m_pane.SetIdle(idle);
    m_controls.SetIdleControls(idle);
}

void Navigation_Manager::LogIn(const QString& remoteDirectory) {
    // The login on the connection as the site sets it up; then into the site's folder, or
    // where the login landed, and listed.
    Call([this] { m_fs->Connect(m_site); },
         [this, remoteDirectory](const RemoteOutcome& outcome) {
             if (!outcome.ok) {
                 RequestFailed(outcome);
                 return RequestEnded();
             }
             m_loggedIn = true;
             m_controls.ShowStatus(QStringLiteral("Connected to %1").arg(m_site.host));
             Browse(remoteDirectory, true);
         });
}

void Navigation_Manager::RequestEnded() {
    // The listing a failure itself starts (after a refused move) keeps the failure in
    // the status bar; once nothing more runs, the next success replaces it.
    if (ConnectedAndReady()) m_keepErrorStatus = false;
    AfterRequest();
    if (m_refreshPending && ConnectedAndReady()) {
        // After the report has been taken: from the loop.
        QTimer::singleShot(0, this, [this] {
            if (m_refreshPending) RefreshWhenIdle();
        });
    }
}

void Navigation_Manager::AfterRequest() {
    const bool connected = IsConnected();
    if (!connected) {
        m_pane.ClearRows();
        m_controls.SetSessionControls(false);
    }
    m_pane.SetPaneEnabled(connected && m_loggedIn);
}

bool Navigation_Manager::ConnectedAndReady() const {
    return m_fs && m_fs->Connected() && !m_fs->Busy() && !m_then;
}

void Navigation_Manager::RequestFailed(const RemoteOutcome& outcome) {
    // The reason goes to the log in the error colour, with its number; a failure the
    // server did not explain (a time-out, a refused or lost connection) would otherwise
    // be silence.
    QString reason = outcome.detail.isEmpty() ? outcome.message : outcome.detail;
    if (outcome.declined) {
        // The user's words are not the server's: no reply code before them.
        if (reason.startsWith(QLatin1String("534 "))) reason.remove(0, 4);
        m_log.appendLine(reason, SessionLog::Information);
    } else {
        m_log.appendLine(reason, SessionLog::Error);
    }
    const bool connected = IsConnected();
    if (!m_loggedIn) {
        // A refused login is no session: the connection goes, and nothing of this server,
        // or of one before it, is shown as if logged in (the title, Disconnect).
        if (connected) m_fs->Close();
        m_controls.SetSessionControls(false);
        m_pane.ClearRows();
        m_pane.ClearAddressBox();
        m_displayedDirectory.clear();
        m_controls.ShowStatus(
            (connected ? QStringLiteral("Not logged in: ") : QStringLiteral("Not connected: ")) +
            outcome.message);
        LogSessionClosedOwed();
        // FTP over TLS refused or failed: nothing was sent in clear, and the user hears why.
        // The user's own "no" to a question is not an error: the log and the status bar
        // say what happened, and no box follows.
        if (outcome.insecure) Tell(reason);
        return;
    }
    m_keepErrorStatus = true;
    // The pane still shows the folder it showed: the address box says so again.
    m_pane.SetAddressText(m_displayedDirectory);
    m_controls.ShowStatus(connected ? outcome.message
                                    : QStringLiteral("Not connected: ") + outcome.message);
    LogSessionClosedOwed();
}

void Navigation_Manager::SessionConnected() {
    m_controls.SetSessionControls(true);
    SetKeepAlive(m_settings.flag(Setting::NOOP));
}

void Navigation_Manager::SessionClosed() {
    m_loggedIn = false;
    m_refreshPending = false;
    m_controls.SetSessionControls(false);
    m_controls.ShowStatus(QStringLiteral("Not connected"));
    m_controls.ShowProtection(SessionControls::Protection::None);
    // After the reason, which the failed request's report brings a moment later.
    m_sessionClosedOwed = true;
    if (!m_fs || !m_fs->Busy()) {
        LogSessionClosedOwed();
    } else {
        QTimer::singleShot(200, this, &Navigation_Manager::LogSessionClosedOwed);
    }
    m_pane.ClearAddressBox();
    m_keepAlive.stop();
}

void Navigation_Manager::LogSessionClosedOwed() {
    if (std::exchange(m_sessionClosedOwed, false))
        m_log.appendLine(QStringLiteral("Session Closed"), SessionLog::Error);
}

QString Navigation_Manager::CacheFile(const QString& directory) const {
    return ListingCache::file(m_programDir, m_site.host, QString::number(m_site.PortOrDefault()),
                              m_site.user, directory);
}

bool Navigation_Manager::IsIdle() const {
    // No request runs, and none is about to start: a chain of them (moves, the delete
    // job) goes on from each one's report.
    return m_loggedIn && ConnectedAndReady() && !Deleting();
}

bool Navigation_Manager::IsConnected() const {
    return m_fs && m_fs->Connected();
}

void Navigation_Manager::RefreshWhenIdle() {
    if (!IsConnected() || !m_loggedIn) return;
    if (IsIdle()) {
        m_refreshPending = false;
        Refresh();
        return;
    }
    m_refreshPending = true;
}

void Navigation_Manager::ChangeDirectory(const QString& directory, bool forceFetch) {
    if (!m_fs) return;
    const QString cacheFile = CacheFile(directory);
    if (forceFetch || !m_fs->SendsListingText() || !QFileInfo::exists(cacheFile)) {
        // One request at a time: while one runs, its chain (a delete, moves) owns the
        // session.
        if (!IsIdle()) return;
        Browse(directory, true);
        return;
    }
    m_log.appendLine(QStringLiteral("Using Cached Listing for ") + directory,
                     SessionLog::Information);
    ListingColumns cached;
    ReadListingFile(cacheFile, cached);
    m_entries = ListingEntries::entriesOf(cached);
    ShowListing(directory);
}

void Navigation_Manager::Browse(const QString& directory, bool askWhere) {
    // The folder asked for, or the one the session is in; where it landed (a link to a
    // folder elsewhere lands there), and its entries, hidden ones as the settings say.
    m_fs->askListedFolder = askWhere;
    m_fs->listHidden = m_settings.flag(Setting::ShowHidden);
    m_browsing = true;
    m_listingStopped = false;
    const QString folder = directory.isEmpty() ? m_fs->HomeFolder() : directory;
    Call([this, folder] { m_fs->List(folder); },
         [this, folder](const RemoteOutcome& outcome) { Listed(folder, outcome); });
}

void Navigation_Manager::Listed(const QString& asked, const RemoteOutcome& outcome) {
    m_browsing = false;
    // A stopped listing may still end well (its 226 after the ABOR): it is not a listing
    // of the folder, and the pane keeps what it shows.
    if (std::exchange(m_listingStopped, false)) return RequestEnded();
    if (!outcome.ok) {
        RequestFailed(outcome);
        return RequestEnded();
    }
    // A listing after a new login (in active mode, the passive port out of reach) is the
    // session's all the same.
    m_loggedIn = true;
    const QString landed = m_fs->ListedFolder();
    const QString folder = landed.isEmpty() ? asked : landed;
    KeepListing(folder);
    m_refreshPending = false; // the folder is as fresh as a refresh would make it
    m_entries = m_fs->Entries();
    m_pane.AddToAddressHistory(folder);
    ShowListing(folder);
    RequestEnded();
}

bool Navigation_Manager::KeepListing(const QString& folder) {
    if (!m_fs->SendsListingText()) return true;
    const QString file = CacheFile(folder);
    if (ListingCache::write(file, m_fs->ListingText())) return true;
    m_log.appendLine(QStringLiteral("Cannot keep the listing in \"%1\"").arg(file),
                     SessionLog::Error);
    return false;
}

void Navigation_Manager::ShowListing(const QString& directory) {
    if (!std::exchange(m_keepErrorStatus, false))
        m_controls.ShowStatus(QStringLiteral("Connected to %1: %2").arg(m_site.host, directory));
    m_pane.SetAddressText(directory);
    m_displayedDirectory = directory;
    QList<RemoteRow> rows = RemoteListing::rows(m_entries);
    // A machine listing names hidden entries whatever was asked: they are left out here
    // unless the user shows them.
    if (!m_settings.flag(Setting::ShowHidden))
        rows.removeIf([](const RemoteRow& r) { return r.name.startsWith(u'.'); });
    m_pane.ShowRows(rows);
}

void Navigation_Manager::OneLevelUp() {
    const QString parent = RemotePath::parent(m_displayedDirectory);
    m_pane.SetAddressText(parent);
    ChangeDirectory(parent, false);
    ChangeDirectory(m_displayedDirectory, true);
}

bool Navigation_Manager::OpenRow(const RemoteRow& row) {
    if (row.type != RemoteListing::kFolderType) return false;
    ChangeDirectory(RemotePath::join(m_displayedDirectory, row.name), false);
    ChangeDirectory(m_displayedDirectory, true);
    return true;
}

void Navigation_Manager::ListDisplayedAgain() {
    if (!ConnectedAndReady()) return;
    ChangeDirectory(m_displayedDirectory, true);
}
