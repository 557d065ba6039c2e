// FTP behind the remote file system interface, over the engine's asynchronous requests:
// each request of the interface is a short chain of FTP commands (a listing is CWD, TYPE A
// and MLSD or LIST; a download TYPE I, REST and RETR), and each reports once, through
// done(). Paths that do not start with "/" are taken from the login folder, as SFTP takes
// them, whatever folder an earlier request went into.
#pragma once

#include "FtpExtension.h"
#include "FtpSiteSetup.h"
#include "RemoteFileSystem.h"
#include "RemoteSessions.h"

#include <functional>
#include <memory>

class QTemporaryFile;
class TCustomFtpCli;
class TFtpClient;

class FtpFileSystem : public RemoteFileSystem, public FtpExtension {
    Q_OBJECT
public:
    // A session of its own connection, set up for each site it connects to by the rules.
    explicit FtpFileSystem(const FtpConnectionRules& rules = {}, QObject* parent = nullptr);
    // Makes sessions with the rules of the moment for the site.
    static RemoteSessions::Maker
    MakerWith(std::function<FtpConnectionRules(const RemoteSite&)> rules);
    ~FtpFileSystem() override;

    void Connect(const RemoteSite& account) override;
    void List(const QString& folder) override;
    const QList<RemoteEntry>& Entries() const override { return m_entries; }
    void Stat(const QString& path) override;
    const RemoteEntry& Stated() const override { return m_stated; }
    // TYPE I and SIZE: a file's size (-1 when the server answers SIZE with anything but a
    // size or "550"), with nothing else asked.
    void StatSize(const QString& path) override;
    // MDTM, where the server offers it.
    void StatTime(const QString& path) override;
    // MFMT, where the server offers it.
    void SetModifiedTime(const QString& path, const QDateTime& utc) override;
    void MakeFolder(const QString& path) override;
    void RemoveFolder(const QString& path) override;
    void Delete(const QString& path) override;
    void Rename(const QString& from, const QString& to) override;
    void SetMode(const QString& path, int mode) override;
    void Download(const QString& remote, const QString& localFile, qint64 offset,
                  qint64 sizeHint = -1) override;
    void Upload(const QString& localFile, const QString& remote, qint64 offset) override;
    void DownloadRange(const QString& remote, const QString& localFile, qint64 offset,
                       qint64 length) override;
    void SetRateLimits(const RateLimits& down, const RateLimits& up) override;
    TransferFacts LastTransfer() const override { return m_facts; }
    // HASH with the strongest algorithm FEAT lists for it (after OPTS HASH where it is not
    // the server's default), else XSHA256, XSHA512, XSHA1, XMD5 or XCRC. A file's first
    // bytes only by an X command ("XSHA256 path 0 length"), the strongest offered.
    QString ChecksumAlgorithm() const override;
    void Checksum(const QString& path, qint64 length = -1) override;
    void Cancel() override;
    void Close() override;
    void Logout() override;
    // ASCII is TYPE A, line ends converted. A resumed ASCII upload is not checked by its
    // size, which the conversion changes.
    void SetTextMode(bool text) override { m_ascii = text; }
    QString DataProtection() const override;
    bool LoginReusable() const override;
    FtpExtension* Ftp() override { return this; }
    QString HomeFolder() const override { return m_home; }
    bool Busy() const override { return m_busy; }
    bool Connected() const override;
    // A machine listing may follow a link to a folder and call it a folder.
    bool ListsLinksAsFolders() const override { return true; }
    const RemoteSite& Site() const override { return m_site; }
    QByteArray ListingText() const override { return m_listingText; }
    bool SendsListingText() const override { return true; }
    // Where the listing's CWD landed, as PWD names it: a link to a folder elsewhere lands
    // there, not below the name listed.
    QString ListedFolder() const override { return m_listedFolder; }
    void Quote(const QString& command) override;
    void ChangeFolder(const QString& path) override;
    const QStringList& ReplyLines() const override { return m_replyLines; }
    void AskFolder() override;
    QString ServerFolder() const override;
    void AskSystem() override;
    QString SystemType() const override { return m_system; }
    bool HasFeature(const QString& name) const override;
    QString Charset() const override;
    void SendAbort() override;
    void KeepAlive() override { Quote(QStringLiteral("NOOP")); }

private:
    using Next = std::function<void(bool ok)>;
    // Begins a request; false (and a failed done() later) when one is running already or
    // the session is not connected.
    bool Begin(bool needsLogin = true);
    // Logs in with m_account, then goes on.
    void Login(const std::function<void()>& then);
    // Goes on at once on a live connection, after logging in again on a lost one.
    void Connected(const std::function<void()>& then);
    // Starts one engine request; next hears whether it succeeded.
    void Run(void (TCustomFtpCli::*request)(), Next next);
    // Starts a request the engine takes with arguments.
    void Start(const std::function<void()>& call, Next next);
    // The engine's report of the request that runs.
    void RequestDone(int error);
    // The request fails with the engine's reason; noLogin marks a failed login.
    void Fail(bool noLogin = false, bool notFound = false);
    RemoteOutcome Failure(bool noLogin = false, bool notFound = false) const;
    // A listing whose passive data connection could not be opened is asked again in
    // active mode after a new login, once a session, where the rules allow it; true when
    // it was.
    void Finish(const RemoteOutcome& outcome);
    // CWD path ("": the folder the server is in), PWD where asked, then the listing.
    void ListIn(const QString& path);
    void ListingType();
    bool TryActiveInstead();
    void ListFetched();
    void QuoteThen(const QString& command, Next next);
    void StatByMlst(const QString& path);
    void StatBySize(const QString& path);
    void StatByFolder(const QString& path);
    void Transfer(bool upload, const QString& remote, const QString& localFile, qint64 offset);
    void Transferred(bool upload, const QString& localFile, qint64 offset, bool ok);
    QString Absolute(const QString& path) const;
    // The step an engine request of the running request is, for the status line.
    void Stepping(int request);
    // Why the request failed: in words, and as the log shows it (with its number).
    QString Reason() const;
    QString ReasonAsLogged() const;

    std::unique_ptr<TFtpClient> m_own;
    TFtpClient& m_client;
    FtpConnectionRules m_rules;
    Next m_next;
    RemoteSite m_site;
    bool m_loggedIn = false;
    bool m_busy = false;
    bool m_cancelled = false;
    QString m_home;
    QString m_system;
    bool m_systemKnown = false;
    QString m_listedFolder;
    QByteArray m_listingText;
    QList<RemoteEntry> m_entries;
    RemoteEntry m_stated;
    std::unique_ptr<QTemporaryFile> m_listing;
    // The lines of the last raw command's answer (MLST's fact line among them).
    QStringList m_replyLines;
    bool m_keepReplies = false;
    bool m_transferring = false;
    bool m_listingData = false; // a listing's data is on its way
    bool m_triedActive = false;
    bool m_ascii = false;
    TransferFacts m_facts;
    // The algorithm OPTS HASH chose on this login.
    QString m_hashChosen;
    // The folder the last CWD of this object went into, while the server is still there.
    QString m_enteredFolder;
};
