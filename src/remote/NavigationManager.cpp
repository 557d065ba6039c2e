#include "NavigationManager.h"

#include "FtpFileSystem.h"
#include "SftpFileSystem.h"

#include "FtpDataMode.h"
#include "FtpReply.h"
#include "ListingCache.h"
#include "RemotePath.h"
#include "SiteRoute.h"
#include "SocketAddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

Navigation_Manager::Navigation_Manager(RemotePane& pane, SessionControls& controls, SessionLog& log,
                                       const SettingsSource& settings, const QString& programDir,
                                       QObject* parent)
    : QObject(parent), m_pane(pane), m_controls(controls), m_log(log), m_settings(settings),
      m_programDir(programDir) {
    m_keepAlive.setInterval(kKeepAliveMs);
    connect(&m_keepAlive, &QTimer::timeout, this, &Navigation_Manager::KeepAliveTick);
    connect(&settings, &SettingsSource::changed, this, [this](Setting s) {
        if (s == Setting::NOOP) SetKeepAlive(m_settings.flag(Setting::NOOP));
        if (s == Setting::InactivityTimeout)
            m_client.SetInactivityTimeout(m_settings.integer(Setting::InactivityTimeout));
        if (s == Setting::ListingLimit) m_client.SetListingLimit(m_settings.listingLimitBytes());
        // The shown folder is listed again with (or without) its hidden entries.
        if (s == Setting::ShowHidden && IsConnected() && IsIdle()) Refresh();
    });
    m_client.SetInactivityTimeout(m_settings.integer(Setting::InactivityTimeout));
    m_client.SetListingLimit(m_settings.listingLimitBytes());
    MakeFtpOperations();
    BindRequestDone();
    m_client.OnDisplay = [this](TCustomFtpCli*, QString& msg) { m_log.traceLine(msg); };
    m_client.OnSessionClosed = [this](TCustomFtpCli*, uint16_t) { SessionClosed(); };
    m_client.OnSessionConnected = [this](TCustomFtpCli*, uint16_t) { SessionConnected(); };
    m_client.OnStateChange = [this](TCustomFtpCli*) { StateChanged(); };
    m_client.OnTlsState = [this](TCustomFtpCli*, const QString& text, bool encrypted) {
        TlsState(text, encrypted);
    };
    m_client.OnBgException = [](TCustomFtpCli*, const std::exception&, bool&) {};
}

void Navigation_Manager::BindRequestDone() {
    m_client.OnRequestDone = [this](TCustomFtpCli*, TFtpRequest r, uint16_t e) {
        // A remote operation's command: its request goes on.
        if (m_ftpOperations->Busy()) return m_ftpOperations->RequestDone(e);
        BrowseRequestDone(r, e);
    };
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
    SiteChoices choices;
    choices.sftp = sftp;
    // The FTP port the box holds by default is not SSH's.
    const QString sshPort = sftp && port == QLatin1String("21") ? QStringLiteral("22") : port;
    OpenSession(server, user, password, sftp ? sshPort : port, QString(), QString(), -1, tlsMode,
                choices);
}

void Navigation_Manager::OpenSession(const QString& host, const QString& user,
                                     const QString& password, const QString& port,
                                     const QString& remoteDirectory, const QString& localDirectory,
                                     int siteIndex, int tlsMode, const SiteChoices& choices) {
    if (m_client.Connected() || (m_sftp && m_loggedIn)) {
        if (!m_pane.AskBreakConnection()) return;
        m_client.Abort();
        SftpClose();
    }
    m_pane.ClearAddressBox();
    m_pane.ClearRows();
    m_displayedDirectory.clear();
    m_log.appendLine(QString(54, u'*'), SessionLog::Information);
    // SFTP's connection says it itself, with its port.
    if (!choices.sftp)
        m_log.appendLine(QStringLiteral("Connecting to ") + host + QStringLiteral("....."),
                         SessionLog::Information);
    if (m_client.Connected()) m_client.Abort();
    ApplyAndOpen(host, user, password, port, remoteDirectory, localDirectory, siteIndex, tlsMode,
                 choices);
}

void Navigation_Manager::OpenSessionSilently(const QString& host, const QString& user,
                                             const QString& password, const QString& port,
                                             const QString& remoteDirectory,
                                             const QString& localDirectory, int siteIndex,
                                             int tlsMode, const SiteChoices& choices) {
    ApplyAndOpen(host, user, password, port, remoteDirectory, localDirectory, siteIndex, tlsMode,
                 choices);
}

void Navigation_Manager::ApplyAndOpen(const QString& typedHost, const QString& user,
                                      const QString& password, const QString& port,
                                      const QString& remoteDirectory, const QString& localDirectory,
                                      int siteIndex, int tlsMode, const SiteChoices& choices) {
    SftpClose();
    m_keepAlive.stop();
    // What the last connection still owes (the report of a login the user cancelled) is
    // not this one's.
    EndOperations();
    if (choices.sftp) {
        m_choices = choices;
        m_client.Abort();
        return SftpOpen(typedHost, user, password, port, remoteDirectory, localDirectory,
                        siteIndex);
    }
    // "[2001:db8::7]" as in a URL is the address 2001:db8::7.
    const QString host = WSocketHostFromUrl(typedHost);
    RemoteSite site;
    site.host = host;
    site.port = port.toInt();
    site.user = user;
    site.password = password;
    site.encryption = tlsMode;
    site.dataMode = choices.dataMode;
    site.charset = choices.charset;
    if (!RouteUsable(site)) return;
    m_localDirectory = localDirectory;
    if (!localDirectory.isEmpty()) m_controls.OpenLocalFolder(localDirectory);
    m_loggedIn = false;
    BindRequestDone();
    // Rows a stopped delete left behind belong to the session they were chosen in.
    m_pendingDeletes.clear();
    m_folderContents.clear();
    m_client.SetHostDirName(remoteDirectory);
    m_client.SetLocalFileName(QString());
    m_client.SetHostFileName(QString());
    m_client.Abort();
    if (m_client.Connected() || m_client.State() != ftpReady) return;
    m_site = site;
    // Route, TLS, data connections, character set; a server whose passive port cannot be
    // reached is tried once in active mode later (TryActiveInstead).
    FtpSiteSetup::Apply(m_client, m_site, FtpRules(m_site));
    m_triedActive = false;
    m_choices = choices;
    m_siteIndex = siteIndex;
    m_controls.ShowProtection(SessionControls::Protection::None);
    LogIn();
    // The attempt can be given up at any time, greeting or not.
    m_controls.ShowStatus(QStringLiteral("Connecting to %1...").arg(host));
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

FtpConnectionRules Navigation_Manager::FtpRules(const RemoteSite& site) const {
    return FtpSiteSetup::RulesFrom(m_settings,
                                   securityFor ? securityFor(site.encryption) : FtpSecurity{});
}

SessionCopy Navigation_Manager::Copy() const {
    RemoteSessions sessions;
    const FtpConnectionRules rules = FtpRules(m_site);
    sessions.Register(RemoteSite::Ftp,
                      FtpFileSystem::MakerWith([rules](const RemoteSite&) { return rules; }));
    sessions.Register(RemoteSite::Sftp, SftpFileSystem::MakerWith(trustHostKey, askPassphrase));
    return {m_site, [sessions, site = m_site] {
                auto fs = sessions.Make(site);
                fs->askHome = false; // every path is named whole
                return fs;
            }};
}

bool Navigation_Manager::Connecting() const {
    const TFtpState s = m_client.State();
    // The login is under way, perhaps still waiting to send its first request.
    return !m_loggedIn && !m_sftp &&
           (m_ftpOperations->Busy() || s == ftpDnsLookup || s == ftpWaitingBanner ||
            s == ftpConnected || (m_client.Connected() && s == ftpWaitingResponse));
}

void Navigation_Manager::CancelConnecting() {
    m_client.Abort();
    EndOperations();
    m_log.appendLine(QStringLiteral("Connection attempt cancelled"), SessionLog::Error);
    m_controls.ShowStatus(QStringLiteral("Not connected: connection attempt cancelled"));
    m_controls.SetSessionControls(false);
    m_pane.ClearRows();
    m_pane.SetPaneEnabled(false);
}

void Navigation_Manager::Stop() {
    if (m_sftp) return m_sftp->Cancel();
    if (Connecting()) return CancelConnecting();
    if (!m_client.Connected()) return;
    SendCommand(QStringLiteral("ABOR"));
    // A stopped listing is not a listing of the folder: it never reaches the cache.
    if (m_browsing) m_listingStopped = true;
}

void Navigation_Manager::Reconnect() {
    // The site as the user gave it, whatever route the connection took: the same server
    // with the same user name.
    const RemoteSite site = m_site;
    OpenSession(site.host, site.user, site.password, QString::number(site.PortOrDefault()),
                m_sftp ? m_displayedDirectory : m_client.HostDirName(), QString(), m_siteIndex,
                site.encryption, m_choices);
}

void Navigation_Manager::CloseSession() {
    SftpClose();
    m_client.Abort();
    m_keepAlive.stop();
}

void Navigation_Manager::Disconnect() {
    if (Connecting()) return CancelConnecting();
    CloseSession();
    m_pane.ClearRows();
    m_pane.SetPaneEnabled(false);
}

void Navigation_Manager::SetKeepAlive(bool on) {
    // NOOP is FTP's: it runs only while an FTP connection is up (a changed setting, or a
    // connection that ended before its login, must not start it for nothing).
    if (on && !m_sftp && m_client.Connected()) {
        m_keepAlive.start();
    } else {
        m_keepAlive.stop();
    }
}

void Navigation_Manager::SendCommand(const QString& text) {
    if (m_sftp) {
        m_log.appendLine(QStringLiteral("Raw commands are FTP's: an SFTP server takes none"),
                         SessionLog::Error);
        return;
    }
    m_client.SetLocalFileName(text);
    m_client.Quote();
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
    if (m_sftp || !m_client.Connected()) return m_keepAlive.stop();
    if (!IsIdle() || m_telling > 0) return;
    m_client.SetLocalFileName(QStringLiteral("NOOP"));
    m_client.QuoteAsync();
}

void Navigation_Manager::Retry() {
    m_client.Abort();
    EndOperations();
    LogIn();
}

void Navigation_Manager::LogIn() {
    // Open, USER, PASS (and FEAT) on the connection as set up, through the session's
    // remote file system; then into the site's folder, or where the login landed, and
    // listed.
    BindRequestDone();
    Call([this] { m_ftpOperations->Connect({}); },
         [this](const RemoteOutcome& outcome) {
             if (!outcome.ok) {
                 RequestFailed(m_client.CurrentRequest(), m_client.RequestError());
                 return RequestEnded();
             }
             m_loggedIn = true;
             m_controls.ShowStatus(QStringLiteral("Connected to %1").arg(m_site.host));
             Browse(m_client.HostDirName(), true);
         });
}

void Navigation_Manager::BrowseRequestDone(TFtpRequest request, int error) {
    // What the session sends itself between requests: the keep-alive NOOP, raw commands.
    QCoreApplication::processEvents();
    if (error != 0) RequestFailed(request, error);
    RequestEnded();
    QCoreApplication::processEvents();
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
    const bool connected = m_client.Connected();
    if (!connected) {
        m_pane.ClearRows();
        m_controls.SetSessionControls(false);
    }
    m_pane.SetPaneEnabled(connected && m_loggedIn);
}

bool Navigation_Manager::TryActiveInstead(TFtpRequest request) {
    if (request != ftpDirAsync || m_triedActive || !m_client.Passive() ||
        !m_client.DataConnectionFailed() || m_client.ConnectionType() != ftpDirect)
        return false;
    m_triedActive = true;
    m_client.SetPassive(false);
    // Copies of the session (the viewer's, the search's) connect as it now does.
    m_site.dataMode = FtpDataMode::Active;
    m_log.appendLine(QStringLiteral("The passive data connection could not be opened: active "
                                    "mode (PORT) from now on in this session"),
                     SessionLog::Information);
    // The server may still wait for the data connection of the LIST it was sent, and
    // answers nothing else until it gives up: the session opens again, in active mode.
    Retry();
    return true;
}

void Navigation_Manager::RequestFailed(TFtpRequest request, int error) {
    // The reason goes to the log in the error colour; a failure the server did not
    // explain (a time-out, a refused or lost connection) would otherwise be silence.
    QString reason =
        m_client.ErrorMessage().isEmpty() ? m_client.LastReply() : m_client.ErrorMessage();
    if (reason.isEmpty()) reason = QStringLiteral("Request failed, error #%1").arg(error);
    const bool declined = request == ftpOpenAsync && m_client.DeclinedByUser();
    if (declined) {
        // The user's words are not the server's: no reply code before them.
        if (reason.startsWith(QLatin1String("534 "))) reason.remove(0, 4);
        m_log.appendLine(reason, SessionLog::Information);
    } else {
        m_log.appendLine(reason, SessionLog::Error);
    }
    if (!m_loggedIn) {
        // A refused login is no session: the connection goes, and nothing of this server,
        // or of one before it, is shown as if logged in (the title, Disconnect).
        const bool reached = m_client.Connected();
        const bool securityFailed = m_client.ReplyCode() == 534;
        if (reached) m_client.Abort();
        m_controls.SetSessionControls(false);
        m_pane.ClearRows();
        m_pane.ClearAddressBox();
        m_displayedDirectory.clear();
        m_controls.ShowStatus(
            (reached ? QStringLiteral("Not logged in: ") : QStringLiteral("Not connected: ")) +
            FtpUserReason(reason));
        LogSessionClosedOwed();
        // FTP over TLS refused or failed: nothing was sent in clear, and the user hears why.
        // The user's own "no" to a question is not an error: the log and the status bar
        // say what happened, and no box follows.
        if (request == ftpOpenAsync && securityFailed && !declined) Tell(reason);
        return;
    }
    m_keepErrorStatus = true;
    // The pane still shows the folder it showed: the address box says so again.
    m_pane.SetAddressText(m_displayedDirectory);
    const QString words = FtpUserReason(reason);
    m_controls.ShowStatus(m_client.Connected() ? words : QStringLiteral("Not connected: ") + words);
    LogSessionClosedOwed();
}

void Navigation_Manager::TlsState(const QString& text, bool encrypted) {
    m_log.appendLine(text, SessionLog::Information);
    m_controls.ShowProtection(encrypted ? SessionControls::Protection::Encrypted
                                        : SessionControls::Protection::Plain);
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
    if (!m_client.ReportPending()) {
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

void Navigation_Manager::StateChanged() {
    if (!m_client.Connected()) return;
    const bool idle = m_client.State() == ftpReady;
    m_pane.SetIdle(idle);
    m_controls.SetIdleControls(idle);
}

QString Navigation_Manager::CacheFile(const QString& directory) const {
    return ListingCache::file(m_programDir, m_client.HostName(), m_client.Port(),
                              m_client.UserName(), directory);
}

bool Navigation_Manager::IsIdle() const {
    // No request runs, and none is about to start: a chain of them (moves, the delete
    // job) goes on from each one's report.
    if (m_sftp) return m_loggedIn && !m_sftp->Busy() && !m_deleting;
    return m_loggedIn && ConnectedAndReady() && !m_ftpOperations->Busy() && !m_then && !m_deleting;
}

bool Navigation_Manager::IsConnected() const {
    return m_sftp ? m_loggedIn : m_client.Connected();
}

void Navigation_Manager::RefreshWhenIdle() {
    if (!IsConnected() || !m_loggedIn) return;
    if (IsIdle() && !m_deleting) {
        m_refreshPending = false;
        Refresh();
        return;
    }
    m_refreshPending = true;
}

void Navigation_Manager::ChangeDirectory(const QString& directory, bool forceFetch) {
    if (m_sftp) {
        if (m_loggedIn && !m_deleting) SftpList(directory);
        return;
    }
    const QString cacheFile = CacheFile(directory);
    if (forceFetch || !QFileInfo::exists(cacheFile)) {
        // One request at a time: while one runs, its chain (a delete, moves) owns the
        // client's completions, folder and listing file.
        if (!IsIdle()) return;
        BindRequestDone();
        m_client.SetHostFileName(QString());
        Browse(directory, true);
        return;
    }
    m_log.appendLine(QStringLiteral("Using Cached Listing for ") + directory,
                     SessionLog::Information);
    ReadListingFile(cacheFile, m_columns);
    ShowListing(directory);
}

void Navigation_Manager::Browse(const QString& directory, bool askWhere) {
    // CWD (unless the folder is the server's own), PWD for where it landed (unless that is
    // known), TYPE A, and MLSD where the server offers it (exact sizes and names, times
    // to the second), LIST otherwise.
    m_ftpOperations->askListedFolder = askWhere;
    m_client.SetListHidden(m_settings.flag(Setting::ShowHidden));
    m_browsing = true;
    m_listingStopped = false;
    Call([this, directory] { m_ftpOperations->List(directory); },
         [this](const RemoteOutcome& outcome) { Listed(outcome); });
}

void Navigation_Manager::Listed(const RemoteOutcome& outcome) {
    m_browsing = false;
    // A stopped listing may still end well (its 226 after the ABOR): it is not a listing
    // of the folder, and the pane keeps what it shows.
    if (std::exchange(m_listingStopped, false)) return RequestEnded();
    if (!outcome.ok) {
        const TFtpRequest failed = m_client.CurrentRequest();
        if (TryActiveInstead(failed)) return AfterRequest();
        RequestFailed(failed, m_client.RequestError());
        return RequestEnded();
    }
    const QString folder = m_ftpOperations->ListedFolder();
    m_client.SetHostDirName(folder);
    const QByteArray text = m_ftpOperations->ListingText();
    KeepListing(folder, text);
    m_refreshPending = false; // the folder is as fresh as a refresh would make it
    ReadListingText(text, m_columns);
    m_pane.AddToAddressHistory(folder);
    ShowListing(folder);
    RequestEnded();
}

bool Navigation_Manager::KeepListing(const QString& folder, const QByteArray& listing) {
    const QString file = CacheFile(folder);
    if (ListingCache::write(file, listing)) return true;
    m_log.appendLine(QStringLiteral("Cannot keep the listing in \"%1\"").arg(file),
                     SessionLog::Error);
    return false;
}

void Navigation_Manager::ShowListing(const QString& directory) {
    if (!std::exchange(m_keepErrorStatus, false))
        m_controls.ShowStatus(QStringLiteral("Connected to %1: %2").arg(m_site.host, directory));
    m_pane.SetAddressText(directory);
    m_displayedDirectory = directory;
    QList<RemoteRow> rows = RemoteListing::rows(m_columns);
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
    m_client.SetHostDirName(m_displayedDirectory);
    m_client.SetHostFileName(QString());
    ChangeDirectory(m_displayedDirectory, true);
}
