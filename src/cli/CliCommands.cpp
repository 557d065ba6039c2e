/*
 * Runs one command of the command line from parsed options to an exit code. Runner::Run picks the
 * operand that addresses the server by command, and TargetFrom turns it, or the saved site named
 * by --site, into a Target holding the account, the encryption and how paths are read. Login then
 * opens one session, whose login folder Resolve needs before any path is used, and the command
 * acts through that session. get, put and sync close the session and hand the work to a
 * CliTransfers queue, which Transfers runs and reports. import alone loads no settings and logs in
 * nowhere.
 */
#include "CliCommands.h"

#include "AppPaths.h"
#include "CliFormat.h"
#include "CliRemoteSession.h"
#include "CliSync.h"
#include "CliTransfers.h"
#include "CliUrl.h"
#include "FtpDataMode.h"
#include "FtpEncryption.h"
#include "Secrets.h"
#include "SettingsStore.h"
#include "SiteImport.h"
#include "SiteTree.h"
#include "TransferText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

namespace {

// Where the command acts: the site (its encryption, data connections and character set
// as a saved site chooses them, the defaults for an address), and how its paths are read.
struct Target {
    // The account to connect as; TargetFrom fills it, and SiteFor adds the run's encryption, data
    // mode and character set before the queue gets it.
    RemoteSite site;
    // Set from the address, or from a saved site when --tls is not given; SecurityFor puts it
    // ahead of every other encryption choice.
    bool implicitTls = false;
    // Only ever set for FTP addresses; CharsetFor then answers ISO-8859-1 when nothing else names
    // a character set.
    bool latin1Path = false; // the address's path bytes are not UTF-8
    // Paths: absolute, or relative to the login folder.
    QString base;
    // Handed to ResolveRemotePath; for a saved site it is true when the site's remote folder
    // starts with "/".
    bool absolute = false;
};

struct Failure {
    int code;
    QString message;
};

// Only the first line counts, with every trailing CR and LF stripped, so "secret\r\n" gives
// "secret"; an empty file gives an empty password and no error. error must not be null.
QString readPasswordFile(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error =
            QStringLiteral("Cannot read the password file \"%1\": %2").arg(path, f.errorString());
        // A file that cannot be opened gives an empty password with the error set, and
        // passwordFrom returns it as is without trying the later sources.
        return QString();
    }
    QByteArray line = f.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// The password when the address gives none: a file, the environment, the keyring, then
// what the site or the anonymous login has.
QString passwordFrom(const CliOptions& o, const std::function<std::optional<QString>()>& keyring,
                     const QString& fallback, QString* error) {
    if (!o.passwordFile.isEmpty()) return readPasswordFile(o.passwordFile, error);
    // An empty variable counts as unset.
    const QByteArray env = qgetenv("QUILLON_PASSWORD");
    if (!env.isEmpty()) return QString::fromUtf8(env);
    // A keyring lookup that yields nothing passes on to the fallback.
    if (keyring)
        if (const std::optional<QString> kept = keyring()) return *kept;
    return fallback;
}

// Holds the state of one run; the options and streams are held by reference, so they must outlive
// it, which RunCommand's scope ensures.
class Runner {
public:
    Runner(const CliOptions& o, const CliStreams& io,
           const std::function<void(CliTransfers*)>& running)
        : m_o(o), m_io(io), m_running(running) {}

    int Run();

private:
    // Silenced by --quiet; fail and tell always print.
    void say(const QString& line) const {
        if (!m_o.quiet) tell(line);
    }
    // Returns the code so a caller can write "return fail(...)".
    int fail(int code, const QString& message) const {
        tell(QStringLiteral("quillon-cli: ") + message);
        return code;
    }
    // A message to the terminal: whatever a server put in it (names, replies) reaches
    // it as text, never as control characters.
    void tell(const QString& message) const { m_io.err(TerminalText(message)); }
    bool LoadSettings();
    // A target from the address operand (or the site); usage is set when the operand
    // is no address at all.
    bool TargetFrom(const QString& operand, Target* target, QString* path, QString* error,
                    bool* usage);
    // m_login is set only by Login, so this gives a usable path only after a login.
    QString Resolve(const Target& t, const QString& path) const {
        return ResolveRemotePath(m_login, path, t.absolute);
    }
    bool Login(const Target& t);
    FtpSecurity SecurityFor(const Target& t);
    // Passive data connections and the names' character set for the target: the options
    // when given, else a site's own choices.
    bool PassiveFor(const Target& t) const;
    QString CharsetFor(const Target& t) const;
    // A path given with --site is relative to the site's remote folder, which may itself
    // be relative to the login folder when the site names none.
    QString SitePath(const QString& operand) const {
        // The operand's leading "/" is dropped so it always stays under the site's folder: folder
        // "pub" with "/a/b" gives "pub/a/b", with "" gives "pub", and no folder with "a/b" gives
        // "a/b".
        const QString sub = operand.startsWith(u'/') ? operand.mid(1) : operand;
        const QString folder = m_siteConnection ? m_siteConnection->remoteDir : QString();
        return folder.isEmpty() ? sub : sub.isEmpty() ? folder : folder + u'/' + sub;
    }
    int Ls(const QString& path);
    int Get(const Target& t, const QString& path, const QString& local);
    int Put(const Target& t, const QStringList& locals, const QString& path);
    int Remove(const QString& path);
    int Quote(const QString& path, const QStringList& commands);
    // local: the operand; "" for the site's local folder.
    int Sync(const Target& t, const QString& remote, const QString& local);
    int Import(const QString& file);
    // The account queue items carry for the target.
    RemoteSite SiteFor(const Target& t) const;
    int Transfers(CliTransfers& transfers, const QStringList& refused);

    const CliOptions& m_o;
    const CliStreams& m_io;
    // Called with the queue just before it runs and with nullptr just after, so the caller can
    // reach the running transfers.
    std::function<void(CliTransfers*)> m_running;
    // Given its record by LoadSettings; the sessions and every CliTransfers read it.
    SettingsSource m_settings;
    // Its path with a trailing "/" is handed to each CliTransfers; a folder that could not be made
    // stops the run in LoadSettings.
    QTemporaryDir m_programDir{QDir::tempPath() + QStringLiteral("/quillon-cli-XXXXXX")};
    // Null until Login; get and put quit it before the queue runs, and Run quits it again at the
    // end.
    std::unique_ptr<CliRemote> m_session;
    QString m_login;
    // Looked up once and kept, so later calls of TargetFrom skip reading the site file.
    std::optional<SiteConnection> m_siteConnection;
    QString m_siteStoredPassword;
    // Set by Login and reused by every CliTransfers and by SiteFor.
    FtpSecurity m_security;
    // Read, never written: the command line leaves the keyring as it finds it.
    Secrets m_secrets;
    // The keyring's password for the account; none when it holds none or is not there.
    std::optional<QString> FromKeyring(const RemoteSite& site) {
        const SecretReply reply = m_secrets.FetchAndWait(site.SecretKey());
        // Any status other than Found, including a missing keyring, gives no password.
        if (reply.status == SecretReply::Found) return reply.secret;
        return std::nullopt;
    }
};

// Loads the stored settings, then overrides those that belong to the window rather than the
// command line; failure here only comes from the temporary folder.
bool Runner::LoadSettings() {
    SettingsRecord record;
    SettingsStore store;
    SettingsStore::SecretHooks secrets;
    // The SOCKS password is fetched from the keyring under a key built from the stored SOCKS
    // server, port and user; the warning is given only for SocksPass, and the reply's secret is
    // returned whatever its status.
    secrets.fetch = [this](const SettingsRecord& r, Setting s) {
        RemoteRoute route;
        route.host = r.text(Setting::SocksServer).trimmed();
        route.port = r.text(Setting::SocksPort).toInt();
        route.user = r.text(Setting::SocksUser);
        const SecretReply reply = m_secrets.FetchAndWait(route.SecretKey());
        if (reply.status != SecretReply::Found && s == Setting::SocksPass)
            say(QStringLiteral("Settings: the SOCKS password is not in the keyring"));
        return reply.secret;
    };
    store.setSecretHooks(secrets);
    for (const QString& message : store.load(record))
        say(QStringLiteral("Settings: ") + message);
    // What the command line decides for itself.
    record.setInteger(Setting::ThreadsAllowed, m_o.jobs);
    record.setInteger(Setting::AttemptsAllowed, m_o.retries);
    // The window's speed limits are not the command line's: only --limit-rate holds it.
    const int limitKiB = int((m_o.limitRate + 1023) / 1024);
    record.setInteger(Setting::DownloadLimit, limitKiB);
    record.setInteger(Setting::UploadLimit, limitKiB);
    record.setInteger(Setting::DownloadRanges, m_o.ranges);
    record.setInteger(Setting::InactivityTimeout, m_o.timeout);
    record.setFlag(Setting::PromptOverwrite, true); // answered by --on-exists
    if (m_o.noVerify) record.setFlag(Setting::VerifyChecksums, false);
    record.setFlag(Setting::DeleteCompleted, false);
    record.setFlag(Setting::QueueProcessing, false); // "stop processing" off
    record.setInteger(Setting::FileRenameOption, 0); // automatic names
    record.setText(Setting::TransferCompleteWave, QString());
    record.setText(Setting::TransferErrorWave, QString());
    // --socks wins over --proxy; with neither, the stored connection type is kept.
    if (!m_o.socksType.isEmpty()) {
        record.setText(Setting::ConnectionType, m_o.socksType);
        record.setText(Setting::SocksServer, m_o.socksHost);
        record.setText(Setting::SocksPort, m_o.socksPort);
        record.setText(Setting::SocksUser, m_o.socksUser);
        record.setText(Setting::SocksPass, m_o.socksPassword);
    } else if (!m_o.proxyHost.isEmpty()) {
        record.setText(Setting::ConnectionType, QStringLiteral("Proxy"));
        record.setText(Setting::ProxyServer, m_o.proxyHost);
        record.setText(Setting::ProxyPort, m_o.proxyPort);
    }
    m_settings.setRecord(record);
    // Checked after the record is set, and Run returns kFailed when this fails.
    if (!m_programDir.isValid()) {
        tell(QStringLiteral("quillon-cli: cannot make a temporary folder: ") +
             m_programDir.errorString());
        return false;
    }
    return true;
}

// Two ways in: a saved site chosen by label, or an address parsed from the operand. Both fill the
// target and the path before the password error is checked, so a failing call still leaves them
// set.
bool Runner::TargetFrom(const QString& operand, Target* t, QString* path, QString* error,
                        bool* usage) {
    QString passwordError;
    *usage = false;
    if (!m_o.site.isEmpty()) {
        if (!m_siteConnection) {
            SiteTree sites(AppPaths::programDir() + SiteTree::kFileName);
            QString readError;
            if (!sites.read(&readError)) {
                *error = QStringLiteral("Cannot read the site file: ") + readError;
                return false;
            }
            QList<int> found;
            // Entries are checked from index 1; folders are never matched, and exactly one
            // matching label is needed, so two sites named alike fail with their count.
            for (int i = 1; i < sites.count(); ++i) {
                const SiteEntry* e = sites.entryAt(i);
                if (e && e->kind != SiteKind::Folder && e->label == m_o.site) found.append(i);
            }
            if (found.size() != 1) {
                *error = found.isEmpty()
                             ? QStringLiteral("No saved site is named \"%1\"").arg(m_o.site)
                             : QStringLiteral("%1 saved sites are named \"%2\"")
                                   .arg(found.size())
                                   .arg(m_o.site);
                return false;
            }
            m_siteConnection = sites.connection(found.first());
            // As stored: the connection fills in the anonymous password for an empty one.
            m_siteStoredPassword = sites.entryAt(found.first())->columns.value(ColPassword);
        }
        const SiteConnection& c = *m_siteConnection;
        // A site file edited by hand may hold any port: it is taken as an address's is.
        if (!ParsePort(c.port, error)) {
            *error = QStringLiteral("The saved site \"%1\": %2").arg(m_o.site, *error);
            return false;
        }
        // A password file or QUILLON_PASSWORD comes before the stored one (a site may be
        // saved without its password); an anonymous login keeps the site's.
        t->site = c.site();
        // An anonymous login uses the connection's password as it is; any other user tries the
        // file, QUILLON_PASSWORD and the keyring, then the password stored in the site file.
        const QString password =
            c.user == QLatin1String("anonymous")
                ? c.password
                : passwordFrom(
                      m_o, [this, site = t->site] { return FromKeyring(site); },
                      m_siteStoredPassword, &passwordError);
        t->site.password = password;
        // Complains only when no password was found, the site says where it keeps one, the site is
        // not SFTP, and no earlier error (such as an unreadable password file) is already set.
        if (password.isEmpty() && !c.passwordPlace.isEmpty() && !c.sftp && passwordError.isEmpty())
            passwordError =
                QStringLiteral("The saved site \"%1\" keeps its password %2: give it with "
                               "--password-file or QUILLON_PASSWORD")
                    .arg(m_o.site, c.passwordPlace == SitePassword::kInKeyring
                                       ? QStringLiteral("in the keyring, which does not have it")
                                       : QStringLiteral("nowhere"));
        // When --tls is given this stays false, so SecurityFor takes the --tls choice.
        t->implicitTls = c.tlsMode == RemoteSite::TlsImplicit && m_o.tls.isEmpty(); // --tls decides
        t->absolute = c.remoteDir.startsWith(u'/');
        *path = SitePath(operand);
    } else {
        const std::optional<FtpUrl> url = ParseFtpUrl(operand, error);
        // An operand that is no address marks a usage error; error still holds the parser's
        // message, which Run prints before the usage text.
        if (!url) {
            *usage = true;
            return false;
        }
        // SSH logs in as the local user by default; FTP anonymously.
        const QString user = url->hasUser ? url->user
                             : url->sftp  ? QString::fromLocal8Bit(qgetenv("USER"))
                                          : QStringLiteral("anonymous");
        t->site.protocol = url->sftp ? RemoteSite::Sftp : RemoteSite::Ftp;
        t->site.host = url->host;
        t->site.port = url->port;
        t->site.user = user;
        QString password = url->password;
        // Anonymous FTP without a password logs in with "rover@"; every other login goes through
        // passwordFrom with no fallback, so it may end up empty.
        if (!url->hasPassword)
            password = user == QLatin1String("anonymous") && !url->sftp
                           ? QStringLiteral("rover@")
                           : passwordFrom(
                                 m_o, [this, site = t->site] { return FromKeyring(site); },
                                 QString(), &passwordError);
        t->site.password = password;
        // The default here gives way in SecurityFor to any recognised --tls value.
        t->site.encryption = FtpEncryption::kDefault;
        t->implicitTls = url->implicitTls;
        t->absolute = url->absolute;
        t->latin1Path = url->latin1Path && !url->sftp;
        *path = url->path;
    }
    // Checked only now, so a password problem fails the call whichever branch set it.
    if (!passwordError.isEmpty()) {
        *error = passwordError;
        return false;
    }
    return true;
}

bool Runner::PassiveFor(const Target& t) const {
    // An explicit --passive or --active wins; otherwise the site's data mode decides, with
    // m_o.passive handed to IsPassive alongside it.
    return m_o.passiveGiven ? m_o.passive : FtpDataMode::IsPassive(t.site.dataMode, m_o.passive);
}

// Order: --charset, then ISO-8859-1 for a non-UTF-8 FTP address when the site names none, then the
// site's own, which may be empty.
QString Runner::CharsetFor(const Target& t) const {
    if (!m_o.charset.isEmpty()) return m_o.charset;
    // An address whose bytes are not UTF-8 names a server that does not speak it.
    if (t.site.charset.isEmpty() && t.latin1Path) return QStringLiteral("ISO-8859-1");
    return t.site.charset;
}

FtpSecurity Runner::SecurityFor(const Target& t) {
    FtpSecurity s;
    s.tls = {m_o.caFile, m_o.tlsMax12};
    // Implicit TLS from the target comes first, then --tls none, require or try; any other --tls
    // value, or none, leaves the site's encryption.
    s.mode = t.implicitTls                         ? RemoteSite::TlsImplicit
             : m_o.tls == QLatin1String("none")    ? RemoteSite::NoTls
             : m_o.tls == QLatin1String("require") ? RemoteSite::TlsRequired
             : m_o.tls == QLatin1String("try")     ? RemoteSite::TlsIfOffered
                                                   : t.site.encryption;
    s.fingerprint = m_o.fingerprint;
    s.insecure = m_o.insecure;
    // Each connection of the run would say it again: once is enough.
    auto said = std::make_shared<QSet<QString>>();
    s.warn = [this, said](const QString& warning) {
        if (said->contains(warning)) return;
        said->insert(warning);
        tell(QStringLiteral("quillon-cli: warning: ") + warning);
    };
    return s;
}

// Sets m_security first because SiteFor reads it; SFTP gets the fingerprint and timeout directly
// and never m_security.
bool Runner::Login(const Target& t) {
    m_security = SecurityFor(t);
    if (t.site.protocol == RemoteSite::Sftp)
        m_session = CliRemoteSession::Sftp(m_settings, SiteFor(t), m_o.fingerprint, m_o.timeout);
    else
        m_session = CliRemoteSession::Ftp(m_settings, SiteFor(t), m_security, m_o.timeout);
    if (m_o.verbose) m_session->trace = [this](const QString& line) { tell(line); };
    // A failed login prints host:port and the session's error, and Run returns kNoLogin.
    if (!m_session->Login()) {
        tell(QStringLiteral("quillon-cli: %1:%2: %3")
                 .arg(t.site.host)
                 .arg(t.site.port)
                 .arg(m_session->Error()));
        return false;
    }
    m_login = m_session->LoginFolder();
    return true;
}

// Needs neither settings nor a login. A file read with errors is still imported when any sites
// came out of it.
int Runner::Import(const QString& file) {
    const SiteImportResult read = SiteImport::Read(file);
    if (!read.error.isEmpty() && read.sites.isEmpty())
        return fail(CliExit::kFailed,
                    QStringLiteral("Cannot import \"%1\": %2").arg(file, read.error));
    SiteTree sites(AppPaths::programDir() + SiteTree::kFileName);
    QString error;
    // A damaged site file is left as it is: nothing is added to it.
    if (!sites.read(&error))
        return fail(CliExit::kFailed, QStringLiteral("Cannot read the site file: ") + error);
    // With no keyring, Apply gets nullptr and stores no passwords there.
    const bool keyring = m_secrets.ProbeAndWait();
    const SiteImport::Added added = SiteImport::Apply(read, sites, keyring ? &m_secrets : nullptr);
    if (!sites.lastError().isEmpty())
        return fail(CliExit::kFailed,
                    QStringLiteral("Cannot write the site file: ") + sites.lastError());
    // Waits up to 30 000 ms (30 s) for keyring writes; by then the sites are already written, so
    // this failure only concerns their passwords.
    if (!m_secrets.WaitIdle(30000) || (keyring && !m_secrets.KeyringPresent()))
        return fail(CliExit::kFailed,
                    QStringLiteral("The sites were added, but the keyring did not take their "
                                   "passwords: they are asked for when you connect."));
    say(SiteImport::Summary(read, added));
    return CliExit::kDone;
}

int Runner::Run() {
    if (m_o.command == QLatin1String("import")) return Import(m_o.operands.value(0));
    if (!LoadSettings()) return CliExit::kFailed;
    const QString& c = m_o.command;
    QStringList ops = m_o.operands;
    // The operand that addresses the server, by command.
    QString address;
    if (c == QLatin1String("put") || c == QLatin1String("sync")) {
        address = m_o.site.isEmpty() || ops.size() > 1 ? ops.takeLast() : QString();
    } else if (c == QLatin1String("chmod")) {
        address = ops.takeLast();
    } else if (!ops.isEmpty() && !(c == QLatin1String("quote") && !m_o.site.isEmpty())) {
        address = ops.takeFirst();
    }
    Target target;
    QString path, error;
    bool usage = false;
    // A usage failure exits kUsage after printing the command's usage; any other failure exits
    // kFailed with the error alone.
    if (!TargetFrom(address, &target, &path, &error, &usage)) {
        if (!usage) return fail(CliExit::kFailed, error);
        tell(QStringLiteral("quillon-cli: ") + error);
        tell(CommandUsage(c).trimmed());
        return CliExit::kUsage;
    }
    if (!Login(target)) return CliExit::kNoLogin;
    // Resolved only now, because the login folder comes from Login.
    const QString remote = Resolve(target, path);
    int status = CliExit::kDone;
    if (c == QLatin1String("ls")) {
        status = Ls(remote);
    } else if (c == QLatin1String("get")) {
        // With no local operand the download goes into the current folder.
        status = Get(target, remote, ops.value(0, QStringLiteral(".")));
    } else if (c == QLatin1String("put")) {
        status = Put(target, ops, remote);
    } else if (c == QLatin1String("rm")) {
        status = Remove(remote);
    } else if (c == QLatin1String("mkdir")) {
        if (!m_session->MakeFolder(remote))
            status = fail(CliExit::kFailed, remote + QStringLiteral(": ") + m_session->Error());
    } else if (c == QLatin1String("mv")) {
        // The new path is read as the address's path is: from the login folder (or the
        // site's folder), unless it starts with "/".
        const QString to = ops.value(0);
        // Without --site the new path is relative to the login folder even when the first path
        // came from an absolute address.
        const QString resolved = m_o.site.isEmpty() ? ResolveRemotePath(m_login, to, false)
                                                    : Resolve(target, SitePath(to));
        if (!m_session->Rename(remote, resolved))
            status = fail(CliExit::kFailed, remote + QStringLiteral(": ") + m_session->Error());
    } else if (c == QLatin1String("chmod")) {
        // m_o.operands is read here rather than ops because the mode was never taken out of it.
        if (!m_session->Chmod(m_o.operands.first(), remote))
            status = fail(CliExit::kFailed, remote + QStringLiteral(": ") + m_session->Error());
    } else if (c == QLatin1String("quote")) {
        status = Quote(remote, ops);
    } else if (c == QLatin1String("sync")) {
        status = Sync(target, remote, ops.value(0));
    }
    // get and put have already quit this session; it is quit again here.
    if (m_session) m_session->Quit();
    return status;
}

// A path that lists as a folder shows its entries; otherwise the parent's listing is searched for
// entries of the same name, and a failure reports the first listing's error.
int Runner::Ls(const QString& path) {
    QByteArray raw;
    QList<RemoteEntry> listed;
    QList<ListedEntry> entries;
    if (m_session->List(path, &raw, &listed)) {
        entries = ListedEntries(listed);
    } else {
        // Not a folder: the entry of a file, from its folder's listing.
        const QString why = m_session->Error();
        const QString name = RemoteBaseName(path);
        QList<RemoteEntry> parent;
        QByteArray parentRaw;
        // A path with no base name, such as the top folder, cannot be looked up in a parent.
        if (name.isEmpty() || !m_session->List(RemoteParent(path), &parentRaw, &parent))
            return fail(CliExit::kFailed, path + QStringLiteral(": ") + why);
        for (const ListedEntry& e : ListedEntries(parent)) {
            if (e.name == name) entries.append(e);
        }
        if (entries.isEmpty()) return fail(CliExit::kFailed, path + QStringLiteral(": ") + why);
        raw.clear();
        // The raw lines kept are those ending in " name" or holding " name -> ", the form a link
        // takes in a listing.
        for (const QByteArray& line : parentRaw.split('\n')) {
            if (line.trimmed().endsWith(' ' + name.toUtf8()) ||
                line.contains(' ' + name.toUtf8() + " -> "))
                raw += line + '\n';
        }
    }
    // --raw wins over --json, and plain lines are the default.
    if (m_o.raw) {
        m_io.out(raw);
    } else if (m_o.json) {
        QJsonArray array;
        for (const ListedEntry& e : entries)
            array.append(ListingJson(e));
        m_io.out(QJsonDocument(array).toJson(QJsonDocument::Indented));
    } else {
        QByteArray text;
        for (const ListedEntry& e : entries)
            text += ListingLine(e).toUtf8() + '\n';
        m_io.out(text);
    }
    return CliExit::kDone;
}

// local is always a folder, made with mkpath when missing; a file already at that path fails.
int Runner::Get(const Target& t, const QString& path, const QString& local) {
    const QString folder = QFileInfo(local).absoluteFilePath();
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir())
        return fail(CliExit::kFailed, folder + QStringLiteral(": not a folder"));
    if (!QDir().mkpath(folder))
        return fail(CliExit::kFailed, folder + QStringLiteral(": cannot be created"));
    RemoteSource row;
    row.name = RemoteBaseName(path);
    // For "/" (or an empty path) the download lands in a folder named after the host, and the row
    // keeps "/" as its remote path.
    if (row.name.isEmpty()) {
        // The server's top folder: it comes into a folder named after the host.
        row.name = t.site.host;
        row.remotePath = path.isEmpty() ? QStringLiteral("/") : path;
    }
    if (m_session->IsFolder(path)) {
        row.folder = true;
    } else {
        qint64 size = 0;
        if (!m_session->Size(path, &size)) {
            // A server without SIZE: the file's own listing line may still say.
            QList<RemoteEntry> parent;
            bool listed = false;
            if (m_session->List(RemoteParent(path), nullptr, &parent)) {
                for (const ListedEntry& e : ListedEntries(parent)) {
                    // When several lines match, the last file among them gives the size.
                    if (e.name == row.name && e.type != 'd') {
                        listed = true;
                        size = e.size;
                    }
                }
            }
            if (!listed)
                return fail(CliExit::kFailed, path + QStringLiteral(": ") + m_session->Error());
        }
        // An unknown size of -1 gives empty bytes and "0.00" KiB; 1536 bytes gives "1.50".
        row.bytes = size < 0 ? QString() : QString::number(size);
        row.size = QString::number(double(std::max<qint64>(size, 0)) / 1024, 'f', 2);
    }
    // Quit before the queue runs, since the queue's workers make their own connections.
    m_session->Quit();
    CliTransfers transfers(m_settings, m_o, m_security, m_programDir.path() + u'/');
    const QStringList refused =
        transfers.Requests().Download({row}, RemoteParent(path), folder, SiteFor(t));
    return Transfers(transfers, refused);
}

// Reads m_security, so it gives the run's encryption only after Login.
RemoteSite Runner::SiteFor(const Target& t) const {
    // The queue's workers connect as the session did: the items carry the choices.
    RemoteSite site = t.site;
    site.encryption = m_security.mode;
    site.dataMode = PassiveFor(t) ? FtpDataMode::Passive : FtpDataMode::Active;
    site.charset = CharsetFor(t);
    return site;
}

// The remote path must be a folder before anything is queued.
int Runner::Put(const Target& t, const QStringList& locals, const QString& path) {
    if (!m_session->IsFolder(path))
        return fail(CliExit::kFailed,
                    path + QStringLiteral(": not a folder on the server: ") + m_session->Error());
    m_session->Quit();
    QStringList absolute;
    for (const QString& l : locals) {
        QString a = QFileInfo(l).absoluteFilePath();
        // Trailing slashes are stripped, but a lone "/" is kept: "/home/u/dir//" gives
        // "/home/u/dir".
        while (a.size() > 1 && a.endsWith(u'/'))
            a.chop(1);
        absolute.append(a);
    }
    CliTransfers transfers(m_settings, m_o, m_security, m_programDir.path() + u'/');
    QStringList missing = transfers.Requests().Upload(absolute, path, SiteFor(t));
    for (QString& m : missing)
        m += QStringLiteral(": no such file or folder");
    return Transfers(transfers, missing);
}

int Runner::Transfers(CliTransfers& transfers, const QStringList& refused) {
    for (const QString& r : refused)
        tell(QStringLiteral("quillon-cli: not transferred: ") + r);
    if (m_o.verbose) transfers.trace = [this](const QString& line) { tell(line); };
    if (m_io.terminal && !m_o.quiet) {
        transfers.width = m_io.width;
        auto shown = std::make_shared<int>(0);
        // ESC[nA moves the cursor up n lines and ESC[2K clears a line. The previous drawing is
        // gone back over; when it was taller, its extra lines are blanked and the cursor moves
        // back up by the difference, so going from 3 lines to 2 clears one row and moves up 1.
        transfers.drawProgress = [this, shown](const QStringList& lines) {
            QString text;
            if (*shown > 0) text += QStringLiteral("\x1b[%1A").arg(*shown);
            for (const QString& line : lines)
                text += QStringLiteral("\r\x1b[2K") + TerminalText(line) + u'\n';
            // Lines left over from a taller drawing are cleared.
            for (int i = int(lines.size()); i < *shown; ++i)
                text += QStringLiteral("\r\x1b[2K\n");
            if (int(lines.size()) < *shown)
                text += QStringLiteral("\x1b[%1A").arg(*shown - int(lines.size()));
            *shown = int(lines.size());
            // A final newline is dropped before the text goes through err.
            m_io.err(text.chopped(text.endsWith(u'\n') ? 1 : 0));
        };
    }
    // The callback sees the queue only while Run is going on.
    m_running(&transfers);
    const CliOutcome outcome = transfers.Run();
    m_running(nullptr);
    for (const CliOutcome::Failure& f : outcome.failures)
        tell(QStringLiteral("quillon-cli: %1: %2").arg(f.remote, f.reason));
    if (m_o.json) {
        QJsonObject report;
        report[QStringLiteral("command")] = m_o.command;
        report[QStringLiteral("transferred")] = outcome.done;
        report[QStringLiteral("bytes")] = double(outcome.bytes);
        report[QStringLiteral("skipped")] = outcome.skipped;
        report[QStringLiteral("cancelled")] = outcome.cancelled;
        report[QStringLiteral("seconds")] = double(outcome.elapsedMs) / 1000;
        report[QStringLiteral("interrupted")] = outcome.interrupted;
        QJsonArray failures;
        for (const CliOutcome::Failure& f : outcome.failures)
            failures.append(QJsonObject{{QStringLiteral("remote"), f.remote},
                                        {QStringLiteral("local"), f.local},
                                        {QStringLiteral("error"), f.reason}});
        // Paths refused before the queue ran appear among the failures with only a "path" key.
        for (const QString& r : refused)
            failures.append(QJsonObject{{QStringLiteral("path"), r}});
        report[QStringLiteral("failed")] = failures;
        QJsonArray files;
        for (const CliOutcome::Done& f : outcome.files)
            files.append(QJsonObject{{QStringLiteral("remote"), f.remote},
                                     {QStringLiteral("local"), f.local},
                                     {QStringLiteral("verified"), f.verified}});
        report[QStringLiteral("files")] = files;
        m_io.out(QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n');
    } else {
        const double seconds = double(outcome.elapsedMs) / 1000;
        QString line = QStringLiteral("%1 file(s) transferred, %2 in %3 s")
                           .arg(outcome.done)
                           .arg(ByteText(outcome.bytes))
                           .arg(seconds, 0, 'f', 1);
        // A file counts as unverified when its verified text is empty or contains "not".
        const auto unchecked =
            std::count_if(outcome.files.begin(), outcome.files.end(), [](const auto& f) {
                return f.verified.isEmpty() || f.verified.contains(QLatin1String("not"));
            });
        if (unchecked) line += QStringLiteral(" (%1 not verified)").arg(unchecked);
        if (outcome.skipped) line += QStringLiteral(", %1 skipped").arg(outcome.skipped);
        if (!outcome.failures.isEmpty() || !refused.isEmpty())
            line += QStringLiteral(", %1 failed").arg(outcome.failures.size() + refused.size());
        if (outcome.interrupted) line += QStringLiteral(", interrupted");
        say(line);
    }
    // An interruption decides the exit code ahead of any failure; otherwise one failed or refused
    // item is enough for kFailed.
    if (outcome.interrupted) return CliExit::kInterrupted;
    return outcome.failures.isEmpty() && refused.isEmpty() ? CliExit::kDone : CliExit::kFailed;
}

int Runner::Remove(const QString& path) {
    // A link is deleted as a link, never entered, whatever it leads to: the walk offers
    // every folder DELE first, which takes a link and which a real folder refuses.
    if (m_o.recursive && m_session->IsFolder(path)) {
        const bool ok = m_session->DeleteTree(path, [this](const QString& p, const QString& why) {
            tell(QStringLiteral("quillon-cli: %1: %2").arg(p, why));
        });
        return ok ? CliExit::kDone : CliExit::kFailed;
    }
    if (!m_session->DeleteFile(path))
        return fail(CliExit::kFailed, path + QStringLiteral(": ") + m_session->Error());
    return CliExit::kDone;
}

int Runner::Quote(const QString& path, const QStringList& commands) {
    // The folder is entered unless it is already the login folder.
    if (path != m_login && !m_session->EnterFolder(path))
        return fail(CliExit::kFailed, path + QStringLiteral(": ") + m_session->Error());
    int status = CliExit::kDone;
    // Every command is sent even after one fails; replies go to standard output, and the session's
    // error is printed only when a failed command gave no reply.
    for (const QString& command : commands) {
        QStringList replies;
        const bool ok = m_session->Quote(command, &replies);
        QByteArray text;
        for (const QString& r : replies)
            text += r.toUtf8() + '\n';
        m_io.out(text);
        if (!ok) {
            if (replies.isEmpty())
                tell(QStringLiteral("quillon-cli: %1: %2").arg(command, m_session->Error()));
            status = CliExit::kFailed;
        }
    }
    return status;
}

int Runner::Sync(const Target& t, const QString& remote, const QString& local) {
    QString folder = local;
    // An empty local operand falls back to the saved site's local folder; without one the command
    // fails.
    if (folder.isEmpty() && m_siteConnection) folder = m_siteConnection->localDir;
    if (folder.isEmpty())
        return fail(CliExit::kFailed,
                    QStringLiteral("The saved site \"%1\" names no local folder").arg(m_o.site));
    CliSync::Io io;
    io.say = [this](const QString& line) { say(line); };
    io.tell = [this](const QString& line) { tell(line); };
    io.out = m_io.out;
    CliSync::Queue queue;
    // Each queue that sync asks for is a new CliTransfers sharing the run's settings, security and
    // temporary folder, and each is reported through Transfers with no refused paths.
    queue.make = [this] {
        return std::make_unique<CliTransfers>(m_settings, m_o, m_security,
                                              m_programDir.path() + u'/');
    };
    queue.run = [this](CliTransfers& transfers) { return Transfers(transfers, {}); };
    CliSync sync(m_o, *m_session, SiteFor(t), AppPaths::programDir(), io, queue);
    return sync.Run(folder, remote);
}

} // namespace

// One Runner per call, so its temporary folder, session and cached site last only as long as the
// command.
int RunCommand(const CliOptions& options, const CliStreams& io,
               const std::function<void(CliTransfers*)>& transfersRunning) {
    Runner runner(options, io, transfersRunning);
    return runner.Run();
}
