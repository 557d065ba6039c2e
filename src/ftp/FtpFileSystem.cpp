#include "FtpFileSystem.h"

#include "FtpDataMode.h"
#include "FtpReply.h"
#include "Ftpcli.h"
#include "Listing.h"
#include "ListingEntries.h"
#include "Mlsd.h"
#include "RemotePath.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QTimer>

namespace {

// How long a cancelled request may take to end on its own before the connection is
// dropped under it.
constexpr int kCancelGraceMs = 3000;

// The ways a server may offer a file's checksum, strongest first: HASH (whose FEAT line
// lists its algorithms) or a command of its own for one algorithm.
struct HashWay {
    const char* algorithm;
    const char* command; // nullptr: HASH
};
constexpr HashWay kHashWays[] = {
    {"SHA-256", nullptr}, {"SHA-256", "XSHA256"}, {"SHA-512", nullptr}, {"SHA-512", "XSHA512"},
    {"SHA-1", nullptr},   {"SHA-1", "XSHA1"},     {"MD5", nullptr},     {"MD5", "XMD5"},
    {"CRC32", nullptr},   {"CRC32", "XCRC"},
};

// HASH's algorithms as FEAT lists them ("CRC32;MD5;SHA-1*;SHA-256;"); the one marked "*"
// is in force until OPTS HASH chooses another.
QStringList HashAlgorithms(const QString& feature, QString* inForce) {
    QStringList names;
    for (QString name : feature.split(u';', Qt::SkipEmptyParts)) {
        name = name.trimmed().toUpper();
        if (name.endsWith(u'*')) {
            name.chop(1);
            if (inForce) *inForce = name;
        }
        names.append(name);
    }
    return names;
}

const HashWay* OfferedHashWay(const TFtpClient& client, bool range = false) {
    const QStringList hash =
        client.HasFeature(QStringLiteral("HASH")) && !range
            ? HashAlgorithms(client.FeatureValue(QStringLiteral("HASH")), nullptr)
            : QStringList();
    for (const HashWay& way : kHashWays) {
        if (way.command ? client.HasFeature(QLatin1String(way.command))
                        : hash.contains(QLatin1String(way.algorithm)))
            return &way;
    }
    return nullptr;
}

bool IsHex(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text) {
        if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f')) return false;
    }
    return true;
}

QString NameOf(const QString& path) {
    const QString trimmed = path.endsWith(u'/') && path.size() > 1 ? path.chopped(1) : path;
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

} // namespace

FtpFileSystem::FtpFileSystem(const FtpConnectionRules& rules, QObject* parent)
    : RemoteFileSystem(parent), m_own(std::make_unique<TFtpClient>()), m_client(*m_own),
      m_rules(rules) {
    m_client.SetInactivityTimeout(60);
    m_client.OnBgException = [](TCustomFtpCli*, const std::exception&, bool&) {};
    m_client.OnDisplay = [this](TCustomFtpCli*, QString& line) { emit logLine(line); };
    m_client.OnResponse = [this](TCustomFtpCli* client) {
        if (m_keepReplies) m_replyLines.append(client->LastReply());
    };
    m_client.OnProgress = [this](TCustomFtpCli*, qint64 count, bool&) { emit progress(count); };
    m_client.OnRequestDone = [this](TCustomFtpCli*, TFtpRequest, uint16_t error) {
        RequestDone(error);
    };
    m_client.OnSessionConnected = [this](TCustomFtpCli*, uint16_t) { emit connectionUp(); };
    m_client.OnSessionClosed = [this](TCustomFtpCli*, uint16_t) { emit connectionDown(); };
    m_client.OnTlsState = [this](TCustomFtpCli*, const QString& text, bool encrypted) {
        emit logLine(text);
        emit protection(encrypted);
    };
}

RemoteSessions::Maker
FtpFileSystem::MakerWith(std::function<FtpConnectionRules(const RemoteSite&)> rules) {
    return [rules = std::move(rules)](const RemoteSite& site) -> std::unique_ptr<RemoteFileSystem> {
        return std::make_unique<FtpFileSystem>(rules ? rules(site) : FtpConnectionRules());
    };
}

FtpFileSystem::~FtpFileSystem() {
    m_next = nullptr;
    m_client.OnRequestDone = nullptr;
    m_client.OnSessionConnected = nullptr;
    m_client.OnSessionClosed = nullptr;
    m_client.OnTlsState = nullptr;
    m_client.OnDisplay = nullptr;
    m_client.OnProgress = nullptr;
    m_client.OnResponse = nullptr;
    if (m_client.Connected()) m_client.AbortAsync();
}

QString FtpFileSystem::Absolute(const QString& path) const {
    if (path.startsWith(u'/') || !m_home.startsWith(u'/')) return path;
    if (path.isEmpty() || path == QLatin1String(".")) return m_home;
    return RemotePath::join(m_home, path);
}

QString FtpFileSystem::ReasonAsLogged() const {
    QString reason =
        m_client.ErrorMessage().isEmpty() ? m_client.LastReply() : m_client.ErrorMessage();
    reason = reason.trimmed();
    if (reason.isEmpty()) reason = QStringLiteral("The connection to the server failed");
    return reason;
}

QString FtpFileSystem::Reason() const {
    return FtpUserReason(ReasonAsLogged());
}

bool FtpFileSystem::Begin(bool needsLogin) {
    QString refusal;
    if (m_busy)
        refusal = QStringLiteral("Another request is still running");
    else if (needsLogin && !m_loggedIn)
        refusal = QStringLiteral("Not connected to the server");
    if (!refusal.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this, refusal] { emit done(RemoteOutcome::Failed(refusal)); },
            Qt::QueuedConnection);
        return false;
    }
    m_busy = true;
    m_cancelled = false;
    m_transferring = false;
    return true;
}

void FtpFileSystem::Run(void (TCustomFtpCli::*request)(), Next next) {
    Start([this, request] { (m_client.*request)(); }, std::move(next));
}

void FtpFileSystem::Start(const std::function<void()>& call, Next next) {
    // The report of a request the connection dropped may still be on its way: this one
    // starts after it, so that it is not taken for this one's.
    if (m_client.ReportPending()) {
        QMetaObject::invokeMethod(
            this,
            [this, call, next] {
                if (m_busy) Start(call, next);
            },
            Qt::QueuedConnection);
        return;
    }
    m_next = std::move(next);
    try {
        call();
        // The command is on its way (its report comes from the event loop).
        Stepping(m_client.CurrentRequest());
    } catch (const FtpException& e) {
        m_next = nullptr;
        Finish(RemoteOutcome::Failed(e.message()));
    } catch (const std::exception& e) {
        m_next = nullptr;
        Finish(RemoteOutcome::Failed(QString::fromLocal8Bit(e.what())));
    }
}

void FtpFileSystem::RequestDone(int error) {
    if (!m_next) return;
    Next next = std::move(m_next);
    m_next = nullptr;
    next(error == 0);
}

RemoteOutcome FtpFileSystem::Failure(bool noLogin, bool notFound) const {
    RemoteOutcome outcome = RemoteOutcome::Failed(Reason());
    outcome.detail = ReasonAsLogged();
    outcome.noLogin = noLogin;
    outcome.notFound = notFound && m_client.ReplyCode() == 550;
    if (noLogin) {
        // "421 Too many connections (2) from this IP", "530 Sorry, the maximum number of
        // clients (5) from your host are already connected."
        static const QRegularExpression full(
            QStringLiteral("too many (connections|connected|users|clients|sessions)|maximum "
                           "number of (clients|connections|users)|connection limit|no more "
                           "connections"),
            QRegularExpression::CaseInsensitiveOption);
        const int code = m_client.ReplyCode();
        // Only a reply that says so: a 421 also ends a session for an idle timeout.
        outcome.serverFull =
            (code == 421 || code == 530) && full.match(m_client.LastReply()).hasMatch();
    }
    return outcome;
}

void FtpFileSystem::Fail(bool noLogin, bool notFound) {
    Finish(Failure(noLogin, notFound));
}

void FtpFileSystem::Finish(const RemoteOutcome& outcome) {
    if (!m_busy) return;
    m_busy = false;
    m_transferring = false;
    m_client.SetLocalFileName(QString());
    m_listing.reset();
    RemoteOutcome o = outcome;
    if (m_cancelled && !o.ok) {
        o.cancelled = true;
        o.message = QStringLiteral("Cancelled");
    }
    m_cancelled = false;
    // From the event loop, whatever called: a check that fails before any command goes
    // out must not reach the owner inside its own call.
    QMetaObject::invokeMethod(
        this, [this, o] { emit done(o); }, Qt::QueuedConnection);
}

void FtpFileSystem::Connect(const RemoteSite& account) {
    if (!Begin(false)) return;
    if (m_client.Connected()) m_client.AbortAsync();
    m_home.clear();
    m_site = account;
    m_loggedIn = false;
    Login([this] {
        m_loggedIn = true;
        Finish({});
    });
}

void FtpFileSystem::Login(const std::function<void()>& then) {
    m_enteredFolder.clear();
    m_systemKnown = false; // perhaps another server
    m_system.clear();
    m_hashChosen.clear(); // a new login has the server's default
    try {
        FtpSiteSetup::Apply(m_client, m_site, m_rules);
    } catch (const std::exception& e) {
        RemoteOutcome outcome = RemoteOutcome::Failed(QString::fromLocal8Bit(e.what()));
        outcome.noLogin = true;
        return Finish(outcome);
    }
    Run(&TCustomFtpCli::OpenAsync, [this, then](bool ok) {
        if (!ok) {
            // The user's own no to a certificate or plain-FTP question is no error of the
            // server's; a refused or failed TLS is told to the user.
            RemoteOutcome outcome = Failure(true);
            outcome.declined = m_client.DeclinedByUser();
            outcome.insecure = !outcome.declined && m_client.ReplyCode() == 534;
            return Finish(outcome);
        }
        Run(&TCustomFtpCli::UserAsync, [this, then](bool ok) {
            if (!ok) return Fail(true);
            Run(&TCustomFtpCli::PassAsync, [this, then](bool ok) {
                if (!ok) return Fail(true);
                if (!askHome || !m_home.isEmpty()) return then();
                Run(&TCustomFtpCli::PwdAsync, [this, then](bool ok) {
                    m_home = ok && !m_client.QuotedPath().isEmpty() ? m_client.QuotedPath()
                                                                    : QStringLiteral("/");
                    then();
                });
            });
        });
    });
}

void FtpFileSystem::Connected(const std::function<void()>& then) {
    if (m_client.Connected()) return then();
    // The connection went (a cancelled transfer drops it, a server ends idle ones): the
    // request logs in again before it goes on.
    emit logLine(QStringLiteral("! Connecting again"));
    Login(then);
}

void FtpFileSystem::List(const QString& folder) {
    if (!Begin()) return;
    Connected([=, this] { ListIn(Absolute(folder)); });
}

void FtpFileSystem::ListIn(const QString& path) {
    m_entries.clear();
    m_listingText.clear();
    const auto where = [this](const QString& listed) {
        m_listedFolder = listed;
        if (!askListedFolder) return ListingType();
        Run(&TCustomFtpCli::PwdAsync, [this](bool ok) {
            // The engine's folder is where the server says it is, as after a CWD that
            // follows a link.
            if (ok && !m_client.QuotedPath().isEmpty()) {
                m_listedFolder = m_client.QuotedPath();
                m_client.SetHostDirName(m_listedFolder);
            }
            ListingType();
        });
    };
    // No folder (and no home folder asked): the one the server is in.
    if (path.isEmpty()) return where(m_client.QuotedPath());
    m_client.SetHostDirName(path);
    Run(&TCustomFtpCli::CwdAsync, [this, path, where](bool ok) {
        if (!ok) return Fail(false, true);
        m_enteredFolder = path;
        where(path);
    });
}

void FtpFileSystem::ListingType() {
    m_client.SetBinary(false);
    Run(&TCustomFtpCli::TypeSetAsync, [this](bool ok) {
        if (!ok) return Fail();
        m_listing = std::make_unique<QTemporaryFile>();
        if (!m_listing->open())
            return Finish(RemoteOutcome::Failed(QStringLiteral("Cannot make a temporary file: ") +
                                                m_listing->errorString()));
        m_listing->close();
        m_client.SetHostFileName(QString());
        m_client.SetLocalFileName(m_listing->fileName());
        m_client.SetMachineListing(true);
        m_client.SetListHidden(listHidden);
        m_listingData = true;
        Run(&TCustomFtpCli::DirAsync, [this](bool ok) {
            m_listingData = false;
            if (!ok) return TryActiveInstead() ? void() : Fail();
            ListFetched();
        });
    });
}

bool FtpFileSystem::TryActiveInstead() {
    if (!m_rules.activeFallback || m_triedActive || m_cancelled || !m_client.Passive() ||
        !m_client.DataConnectionFailed() || m_site.route.kind != RemoteRoute::Direct)
        return false;
    m_triedActive = true;
    m_site.dataMode = FtpDataMode::Active;
    emit logLine(QStringLiteral("The passive data connection could not be opened: active mode "
                                "(PORT) from now on in this session"));
    // The server may still wait for the data connection of the listing it was sent, and
    // answers nothing else until it gives up: the session logs in again, in active mode,
    // and lists the folder the listing was for.
    const QString folder = m_listedFolder;
    m_client.AbortAsync();
    Login([this, folder] {
        m_loggedIn = true;
        ListIn(folder);
    });
    return true;
}

void FtpFileSystem::ListFetched() {
    QFile text(m_listing->fileName());
    m_listingText = text.open(QIODevice::ReadOnly) ? text.readAll() : QByteArray();
    // A server that does not say it speaks UTF-8 and lists names that are not: its names
    // are read as ISO-8859-1 from now on, so that each shows readably and goes back to
    // the server as the bytes it listed (every byte is a character of that set).
    if (m_client.Charset().isEmpty() && !m_client.HasFeature(QStringLiteral("UTF8"))) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8.decode(m_listingText); // decodes only once it is a QString
        if (utf8.hasError()) {
            m_client.SetCharset(QStringLiteral("ISO-8859-1"));
            m_listingText = QString::fromLatin1(m_listingText).toUtf8();
            m_client.Note(QStringLiteral("! The server's names are not UTF-8: they are read as "
                                         "ISO-8859-1 (Latin-1) from now on"));
        }
    }
    ListingColumns columns;
    ReadListingText(m_listingText, columns);
    m_entries = ListingEntries::entriesOf(columns);
    Finish({});
}

void FtpFileSystem::QuoteThen(const QString& command, Next next) {
    m_replyLines.clear();
    m_keepReplies = true;
    m_client.SetLocalFileName(command);
    Run(&TCustomFtpCli::QuoteAsync, [this, next](bool ok) {
        m_keepReplies = false;
        m_client.SetLocalFileName(QString());
        const int code = m_client.ReplyCode();
        next(ok && code >= 100 && code < 400);
    });
}

void FtpFileSystem::Quote(const QString& command) {
    if (!Begin()) return;
    Connected([=, this] {
        QuoteThen(command, [this](bool ok) {
            if (!ok) return Fail();
            Finish({});
        });
    });
}

void FtpFileSystem::AskSystem() {
    if (!Begin()) return;
    Connected([this] {
        if (m_systemKnown) return Finish({});
        QuoteThen(QStringLiteral("SYST"), [this](bool ok) {
            m_systemKnown = true;
            // "215 UNIX Type: L8"
            const QString last = m_replyLines.isEmpty() ? QString() : m_replyLines.last();
            m_system =
                ok && last.startsWith(QLatin1String("215")) ? last.mid(4).trimmed() : QString();
            Finish({});
        });
    });
}

void FtpFileSystem::ChangeFolder(const QString& path) {
    if (!Begin()) return;
    Connected([=, this] {
        const QString folder = Absolute(path);
        m_client.SetHostDirName(folder);
        Run(&TCustomFtpCli::CwdAsync, [this, folder](bool ok) {
            if (!ok) return Fail(false, true);
            m_enteredFolder = folder;
            Finish({});
        });
    });
}

void FtpFileSystem::Stepping(int request) {
    switch (request) {
    case ftpUserAsync:
        // Logged in without TLS on the control connection: what follows goes in plain.
        if (!m_client.ControlProtected()) emit protection(false);
        return emit stepping(Step::User, m_client.UserName());
    case ftpPassAsync:
        return emit stepping(Step::Password, {});
    case ftpCwdAsync:
        return emit stepping(Step::Folder, m_client.HostDirName());
    case ftpDirAsync:
    case ftpLsAsync:
    case ftpDirectoryAsync:
    case ftpListAsync:
        return emit stepping(Step::Listing, {});
    case ftpTypeSetAsync:
        return emit stepping(Step::TransferType, {});
    case ftpGetAsync:
    case ftpRestGetAsync:
    case ftpPutAsync:
    case ftpRestPutAsync:
        return emit stepping(Step::Transfer, {});
    default:
        return;
    }
}

QString FtpFileSystem::ServerFolder() const {
    return m_client.QuotedPath();
}

bool FtpFileSystem::HasFeature(const QString& name) const {
    return m_client.HasFeature(name);
}

QString FtpFileSystem::Charset() const {
    return m_client.Charset();
}

void FtpFileSystem::SendAbort() {
    m_client.SendAbor();
}

QString FtpFileSystem::DataProtection() const {
    // PROT P is in force: the data connection runs TLS, or the transfer fails.
    return m_client.DataProtected() ? QStringLiteral("TLS") : QStringLiteral("Plain");
}

bool FtpFileSystem::Connected() const {
    return m_client.Connected();
}

bool FtpFileSystem::LoginReusable() const {
    return m_client.DataSessionReady();
}

void FtpFileSystem::AskFolder() {
    if (!Begin()) return;
    Connected(
        [this] { Run(&TCustomFtpCli::PwdAsync, [this](bool ok) { ok ? Finish({}) : Fail(); }); });
}

void FtpFileSystem::Stat(const QString& path) {
    if (!Begin()) return;
    Connected([=, this] {
        m_stated = RemoteEntry();
        m_stated.name = NameOf(path);
        if (m_client.HasFeature(QStringLiteral("MLST")))
            StatByMlst(Absolute(path));
        else
            StatBySize(Absolute(path));
    });
}

void FtpFileSystem::StatByMlst(const QString& path) {
    QuoteThen(QStringLiteral("MLST ") + path, [this, path](bool ok) {
        if (!ok) return Fail(false, true);
        // The facts come on a line of their own, which starts with a space.
        for (const QString& line : std::as_const(m_replyLines)) {
            Mlsd::Entry facts;
            if (!line.startsWith(u' ') || !Mlsd::ParseLine(line.mid(1).toStdString(), facts))
                continue;
            RemoteEntry& e = m_stated;
            e.kind = facts.type == "file" ? RemoteEntry::File
                     : facts.type == "dir" || facts.type == "cdir" || facts.type == "pdir"
                         ? RemoteEntry::Folder
                     : facts.type.find("slink") != std::string::npos ? RemoteEntry::Link
                                                                     : RemoteEntry::Other;
            if (!facts.size.empty() && e.kind != RemoteEntry::Folder)
                e.size = QString::fromStdString(facts.size).toLongLong();
            e.modified = facts.modified;
            if (!facts.mode.empty()) e.mode = QString::fromStdString(facts.mode).toInt(nullptr, 8);
            e.owner = QString::fromStdString(facts.owner);
            e.group = QString::fromStdString(facts.group);
            e.linkTarget = QString::fromStdString(facts.linkTarget);
            return Finish({});
        }
        // A server that answers MLST without facts is asked the older way.
        StatBySize(path);
    });
}

void FtpFileSystem::StatBySize(const QString& path) {
    m_client.SetBinary(true);
    Run(&TCustomFtpCli::TypeSetAsync, [this, path](bool ok) {
        if (!ok) return Fail();
        m_client.SetHostFileName(path);
        Run(&TCustomFtpCli::SizeAsync, [this, path](bool ok) {
            if (!ok) return StatByFolder(path);
            m_stated.kind = RemoteEntry::File;
            m_stated.size = m_client.RemoteSize();
            if (!m_client.HasFeature(QStringLiteral("MDTM"))) return Finish({});
            Run(&TCustomFtpCli::MdtmAsync, [this](bool ok) {
                if (ok) m_stated.modified = m_client.RemoteModified();
                Finish({});
            });
        });
    });
}

void FtpFileSystem::StatByFolder(const QString& path) {
    // No size: a folder, when CWD takes it.
    const int sizeCode = m_client.ReplyCode();
    const QString sizeReason = Reason();
    m_client.SetHostDirName(path);
    Run(&TCustomFtpCli::CwdAsync, [this, path, sizeCode, sizeReason](bool ok) {
        if (ok) {
            m_enteredFolder = path;
            m_stated.kind = RemoteEntry::Folder;
            return Finish({});
        }
        RemoteOutcome outcome = RemoteOutcome::Failed(sizeReason);
        outcome.notFound = sizeCode == 550;
        Finish(outcome);
    });
}

void FtpFileSystem::StatSize(const QString& path) {
    if (!Begin()) return;
    Connected([=, this] {
        m_stated = RemoteEntry();
        m_stated.name = NameOf(path);
        // In binary mode: some servers refuse SIZE in ASCII mode.
        m_client.SetBinary(true);
        Run(&TCustomFtpCli::TypeSetAsync, [this, path](bool ok) {
            if (!ok) return Fail();
            m_client.SetHostFileName(Absolute(path));
            Run(&TCustomFtpCli::SizeAsync, [this](bool ok) {
                if (ok) {
                    m_stated.size = m_client.RemoteSize();
                    return Finish({});
                }
                // A server without SIZE still has the file: its size is not known.
                if (m_client.ReplyCode() == 550 || !m_client.Connected()) return Fail(false, true);
                Finish({});
            });
        });
    });
}

void FtpFileSystem::StatTime(const QString& path) {
    if (!Begin()) return;
    Connected([=, this] {
        m_stated = RemoteEntry();
        m_stated.name = NameOf(path);
        if (!m_client.HasFeature(QStringLiteral("MDTM")))
            return Finish(
                RemoteOutcome::Failed(QStringLiteral("The server does not tell file times")));
        m_client.SetHostFileName(Absolute(path));
        Run(&TCustomFtpCli::MdtmAsync, [this](bool ok) {
            if (!ok) return Fail(false, true);
            m_stated.modified = m_client.RemoteModified();
            Finish({});
        });
    });
}

void FtpFileSystem::SetModifiedTime(const QString& path, const QDateTime& utc) {
    if (!Begin()) return;
    Connected([=, this] {
        if (!m_client.HasFeature(QStringLiteral("MFMT")) || !utc.isValid())
            return Finish(
                RemoteOutcome::Failed(QStringLiteral("The server cannot set file times")));
        m_client.SetHostFileName(Absolute(path));
        Start([this, utc] { m_client.MfmtAsync(utc); },
              [this](bool ok) { ok ? Finish({}) : Fail(false, true); });
    });
}

void FtpFileSystem::MakeFolder(const QString& path) {
    if (!Begin()) return;
    Connected([=, this] {
        m_client.SetHostFileName(Absolute(path));
        Run(&TCustomFtpCli::MkdAsync, [this](bool ok) { ok ? Finish({}) : Fail(); });
    });
}

void FtpFileSystem::RemoveFolder(const QString& path) {
    if (!Begin()) return;
    Connected([=, this] {
        const QString target = Absolute(path);
        const auto remove = [this, target](bool) {
            m_enteredFolder.clear();
            m_client.SetHostFileName(target);
            Run(&TCustomFtpCli::RmdAsync, [this](bool ok) { ok ? Finish({}) : Fail(false, true); });
        };
        // Out of the folder first: some servers refuse to remove the one they are in. The
        // server is in it when the last folder entered was it (CDUP), else it goes to the
        // parent.
        if (m_enteredFolder == target) return Run(&TCustomFtpCli::CDupAsync, remove);
        m_client.SetHostDirName(RemotePath::parent(target));
        Run(&TCustomFtpCli::CwdAsync, remove);
    });
}

void FtpFileSystem::Delete(const QString& path) {
    if (!Begin()) return;
    Connected([=, this] {
        m_client.SetHostFileName(Absolute(path));
        Run(&TCustomFtpCli::DeleAsync, [this](bool ok) { ok ? Finish({}) : Fail(false, true); });
    });
}

void FtpFileSystem::Rename(const QString& from, const QString& to) {
    if (!Begin()) return;
    Connected([=, this] {
        const auto rename = [this, from, to] {
            m_client.SetHostFileName(Absolute(from));
            m_client.SetLocalFileName(Absolute(to));
            Run(&TCustomFtpCli::RenAsync, [this](bool ok) { ok ? Finish({}) : Fail(false, true); });
        };
        // The server is inside the folder that moves: out of it first (some servers
        // refuse to move the folder they are in).
        if (Absolute(from) != m_client.QuotedPath()) return rename();
        Run(&TCustomFtpCli::CDupAsync, [this, rename](bool) {
            m_enteredFolder.clear();
            rename();
        });
    });
}

void FtpFileSystem::SetMode(const QString& path, int mode) {
    if (!Begin()) return;
    Connected([=, this] {
        const QString digits = QString::number(mode & 07777, 8).rightJustified(3, u'0');
        QuoteThen(QStringLiteral("SITE CHMOD %1 %2").arg(digits, Absolute(path)), [this](bool ok) {
            if (!ok) return Fail();
            Finish({});
        });
    });
}

void FtpFileSystem::Download(const QString& remote, const QString& localFile, qint64 offset,
                             qint64) {
    if (!Begin()) return;
    Connected([=, this] {
        if (offset > 0 && QFileInfo(localFile).size() < offset)
            return Finish(RemoteOutcome::Failed(
                QStringLiteral("The local file is shorter than the point to resume from")));
        Transfer(false, Absolute(remote), localFile, offset);
    });
}

void FtpFileSystem::DownloadRange(const QString& remote, const QString& localFile, qint64 offset,
                                  qint64 length) {
    if (!Begin()) return;
    Connected([=, this] {
        if (length <= 0)
            return Finish(RemoteOutcome::Failed(QStringLiteral("An empty range: nothing to fetch")));
        m_client.SetBinary(true);
        m_facts = TransferFacts();
        Run(&TCustomFtpCli::TypeSetAsync, [=, this](bool ok) {
            if (!ok) return Fail();
            m_client.SetHostFileName(Absolute(remote));
            m_client.SetLocalFileName(localFile);
            m_client.SetOptions(m_client.Options() | ftpNoAutoResumeAt);
            m_client.SetRestartOffset(offset);
            m_client.SetRangeLength(length);
            m_transferring = true;
            Run(offset > 0 ? &TCustomFtpCli::RestGetAsync : &TCustomFtpCli::GetAsync,
                [=, this](bool done) {
                    m_transferring = false;
                    m_client.SetRangeLength(-1);
                    m_facts.wireBytes = m_client.TransferredBytes();
                    if (offset > 0 && m_client.ResumeIgnored()) {
                        RemoteOutcome outcome = RemoteOutcome::Failed(
                            QStringLiteral("The server does not send a file from a point "
                                           "within it"));
                        return Finish(outcome);
                    }
                    if (!done) return Fail(false, true);
                    Finish({});
                });
        });
    });
}

void FtpFileSystem::SetRateLimits(const RateLimits& down, const RateLimits& up) {
    m_client.SetRateLimits(down, up);
}

void FtpFileSystem::Upload(const QString& localFile, const QString& remote, qint64 offset) {
    if (!Begin()) return;
    Connected([=, this] {
        if (!QFileInfo(localFile).isFile())
            return Finish(RemoteOutcome::Failed(QStringLiteral("No such file: ") + localFile));
        Transfer(true, Absolute(remote), localFile, offset);
    });
}

void FtpFileSystem::Transfer(bool upload, const QString& remote, const QString& localFile,
                             qint64 offset) {
    m_client.SetBinary(!m_ascii);
    m_facts = TransferFacts();
    Run(&TCustomFtpCli::TypeSetAsync, [=, this](bool ok) {
        if (!ok) return Fail();
        m_client.SetHostFileName(remote);
        m_client.SetLocalFileName(localFile);
        // The offset is the caller's, never the local file's length.
        m_client.SetOptions(m_client.Options() | ftpNoAutoResumeAt);
        m_client.SetRestartOffset(offset > 0 ? offset : 0);
        m_transferring = true;
        void (TCustomFtpCli::*request)() =
            upload ? (offset > 0 ? &TCustomFtpCli::RestPutAsync : &TCustomFtpCli::PutAsync)
                   : (offset > 0 ? &TCustomFtpCli::RestGetAsync : &TCustomFtpCli::GetAsync);
        Run(request, [=, this](bool ok) { Transferred(upload, localFile, offset, ok); });
    });
}

void FtpFileSystem::Transferred(bool upload, const QString& localFile, qint64 offset, bool ok) {
    m_transferring = false;
    if (!upload) {
        m_facts.wireBytes = m_client.TransferredBytes();
        m_facts.announced = m_client.AnnouncedBytes();
    }
    if (!upload && offset > 0 && m_client.ResumeIgnored()) {
        RemoteOutcome outcome = RemoteOutcome::Failed(
            QStringLiteral("The server sent the file from its start instead of resuming it"));
        outcome.restartWhole = true;
        return Finish(outcome);
    }
    if (!ok) return Fail(false, true);
    if (!upload) {
        // A resumed download ends where the server's file ends, whatever the local file
        // held beyond that point.
        if (offset > 0) {
            QFile file(localFile);
            const qint64 end = offset + m_client.TransferredBytes();
            if (file.size() > end && !file.resize(end))
                return Finish(RemoteOutcome::Failed(QStringLiteral("Cannot shorten ") + localFile +
                                                    QStringLiteral(": ") + file.errorString()));
        }
        return Finish({});
    }
    const int code = m_client.ReplyCode();
    if (code != 226 && code != 250) return Fail();
    if (offset <= 0 || m_ascii) return Finish({});
    // Whether the server appended where it said it would.
    m_client.SetBinary(true);
    Run(&TCustomFtpCli::SizeAsync, [this, localFile](bool ok) {
        const qint64 local = QFileInfo(localFile).size();
        RemoteOutcome outcome;
        if (!ok)
            outcome = RemoteOutcome::Failed(
                QStringLiteral("The resumed upload could not be checked: ") + Reason());
        else if (m_client.RemoteSize() != local)
            outcome = RemoteOutcome::Failed(
                QStringLiteral("The resumed upload did not come out whole: the server's file "
                               "has %1 bytes, the local file %2")
                    .arg(m_client.RemoteSize())
                    .arg(local));
        outcome.restartWhole = !outcome.ok;
        Finish(outcome);
    });
}

QString FtpFileSystem::ChecksumAlgorithm() const {
    const HashWay* way = OfferedHashWay(m_client);
    return way ? QLatin1String(way->algorithm) : QString();
}

void FtpFileSystem::Checksum(const QString& path, qint64 length) {
    const HashWay* way = OfferedHashWay(m_client, length >= 0);
    if (!way) return RemoteFileSystem::Checksum(path, length);
    if (!Begin()) return;
    Connected([=, this] {
        m_checksum = FileChecksum();
        const QString file = Absolute(path);
        const QString algorithm = QLatin1String(way->algorithm);
        if (file.contains(u'\r') || file.contains(u'\n'))
            return Finish(RemoteOutcome::Failed(QStringLiteral("A name with a line end")));
        const auto ask = [=, this] {
            QString command =
                (way->command ? QLatin1String(way->command) : QLatin1String("HASH")) + u' ' + file;
            if (length >= 0) command += QStringLiteral(" 0 %1").arg(length);
            QuoteThen(command, [=, this](bool ok) {
                if (!ok) return Fail(false, true);
                // "213 SHA-256 0-1234 <hex> name" for HASH, "250 <hex>" for the others.
                const QString last = m_replyLines.isEmpty() ? QString() : m_replyLines.last();
                const QStringList words = last.split(u' ', Qt::SkipEmptyParts);
                QString hex;
                if (!way->command && words.size() >= 4 &&
                    words[1].compare(algorithm, Qt::CaseInsensitive) == 0)
                    hex = words[3];
                else if (way->command && words.size() >= 2)
                    hex = words[1];
                if (!IsHex(hex))
                    return Finish(RemoteOutcome::Failed(
                        QStringLiteral("The server's checksum could not be read: ") + last));
                m_checksum = {algorithm, hex.toLower()};
                Finish({});
            });
        };
        QString inForce;
        HashAlgorithms(m_client.FeatureValue(QStringLiteral("HASH")), &inForce);
        if (way->command || (m_hashChosen.isEmpty() ? inForce : m_hashChosen) == algorithm)
            return ask();
        QuoteThen(QStringLiteral("OPTS HASH ") + algorithm, [=, this](bool ok) {
            if (!ok) return Fail();
            m_hashChosen = algorithm;
            ask();
        });
    });
}

void FtpFileSystem::Cancel() {
    if (!m_busy || m_cancelled) return;
    m_cancelled = true;
    // A listing is asked to end at once (ABOR): the connection then stays.
    if (m_listingData) m_client.SendAbor();
    // A transfer's connection is dropped at once: after a data connection cut short, not
    // every server's answers can be told apart from the next command's. The next request
    // logs in again. Any other request is given a moment to end on its own first.
    const auto drop = [this] {
        if (!m_busy || !m_cancelled) return;
        m_next = nullptr;
        m_client.AbortAsync();
        Finish(RemoteOutcome::Failed(QStringLiteral("Cancelled")));
    };
    // From the event loop, never inside the engine's own report of a block.
    QTimer::singleShot(m_transferring ? 0 : kCancelGraceMs, this, drop);
}

void FtpFileSystem::Logout() {
    if (m_busy || !m_client.Connected()) return RemoteFileSystem::Logout();
    m_loggedIn = false;
    m_busy = true;
    m_cancelled = false;
    Run(&TCustomFtpCli::QuitAsync, [this](bool) {
        m_client.AbortAsync();
        Finish({});
    });
}

void FtpFileSystem::Close() {
    m_next = nullptr;
    m_loggedIn = false;
    if (m_client.Connected()) m_client.AbortAsync();
    if (!m_busy) return;
    // The request it cut short ends as cancelled, from the event loop.
    m_busy = false;
    m_cancelled = false;
    m_transferring = false;
    m_listing.reset();
    QMetaObject::invokeMethod(
        this,
        [this] {
            RemoteOutcome o = RemoteOutcome::Failed(QStringLiteral("Cancelled"));
            o.cancelled = true;
            emit done(o);
        },
        Qt::QueuedConnection);
}
