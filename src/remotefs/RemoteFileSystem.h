// What the program asks of a remote server, whatever protocol it speaks: log in, list a
// folder, make and remove folders, delete, rename, change a mode, and read or write a file
// from an offset. Every request is asynchronous on the event loop and ends with one done();
// an object runs one request at a time.
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "RateLimit.h"
#include "RemoteSite.h"

#include <functional>

class FtpExtension;

struct RemoteEntry {
    enum Kind { File, Folder, Link, Other };
    QString name;
    Kind kind = File;
    qint64 size = -1;   // exact; -1 when not given
    QDateTime modified; // UTC; invalid when not given
    int mode = -1;      // permission bits (07777); -1 when not given
    QString owner, group;
    QString linkTarget; // a link's target, where the server gives it
    // Whether size is the file's byte count, as a machine listing, a Unix listing line
    // and SFTP give it (a DOS or VMS line's may be rounded, or count blocks).
    bool sizeExact = true;
    // How far modified can be trusted: to the second (a machine listing, SFTP), to the
    // minute (a Unix line's date and time of day, on the server's clock), or for its day
    // only (a line that shows a year instead of a time, other listing styles).
    enum Precision { Day, Minute, Second };
    Precision precision = Second;
    // What a text listing's line said, as it is shown: its date ("MM/dd/yyyy") and time
    // of day ("HH:mm") on the server's clock, and its permissions ("-rw-r--r--", VMS's
    // "(RWED,RWED,RE,)"); empty where the protocol sends attributes.
    QString listedDate, listedTime, attributes;
};

struct RemoteOutcome {
    bool ok = true;
    bool cancelled = false;
    // Why the request failed, in words the user can act on.
    QString message;
    // The login failed: refused credentials, an untrusted host key, no connection.
    bool noLogin = false;
    // The file or folder named is not there.
    bool notFound = false;
    // The failure as the log shows it (the server's reply, or the error with its number);
    // empty when it is the message.
    QString detail;
    // The user said no to a question of the login (a certificate, plain text): no error.
    bool declined = false;
    // The connection's protection was refused or failed: the user is told why.
    bool insecure = false;
    // A resumed transfer the server did not carry on where it was asked to (it sent the
    // file from its start, or the file it appended to did not come out whole): the next
    // attempt sends the whole file.
    bool restartWhole = false;
    // The server took no more connections ("421 Too many connections", or a 530 that says
    // so): the login is worth trying again once another connection to it has ended.
    bool serverFull = false;

    static RemoteOutcome Failed(const QString& why) {
        RemoteOutcome outcome;
        outcome.ok = false;
        outcome.message = why;
        return outcome;
    }
};

// What the last download's connection brought, beside the file it wrote.
struct TransferFacts {
    // Bytes as the server sent them, before any line ends were converted; -1: not known.
    qint64 wireBytes = -1;
    // The file's size as the server gave it for this transfer (FTP's 150 reply, the
    // SFTP handle's attributes); -1 when it gave none.
    qint64 announced = -1;
};

// A server's checksum of a whole file.
struct FileChecksum {
    QString algorithm; // "SHA-256", "SHA-512", "SHA-1", "MD5" or "CRC32"
    QString hex;       // lower case
};

// A server's host key, as the user is asked to trust it.
struct HostKeyQuestion {
    enum Kind { Unknown, Changed };
    Kind kind = Unknown;
    QString host;
    int port = 0;
    QString keyType;        // "ssh-ed25519", "ecdsa-sha2-nistp256" …
    QString fingerprint;    // "SHA256:" and the base64 of the key's SHA-256
    QByteArray sha256;      // the 32 bytes of that hash
    QString oldFingerprint; // Changed: the fingerprint the known hosts file holds
};

class RemoteFileSystem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~RemoteFileSystem() override = default;

    virtual void Connect(const RemoteSite& site) = 0;
    // The folder's entries, without "." and ".."; read with Entries() after done().
    virtual void List(const QString& folder) = 0;
    virtual const QList<RemoteEntry>& Entries() const = 0;
    // The last listing as the server sent it, where the protocol sends text (FTP); empty
    // where it sends attributes.
    virtual QByteArray ListingText() const { return {}; }
    // Whether listings come as text (then worth keeping: a folder's text is read again
    // faster than it is asked again).
    virtual bool SendsListingText() const { return false; }
    // The folder the last listing read, as the server names it, where that can differ from
    // the name asked for (FTP, whose CWD follows a link to a folder elsewhere); empty where
    // it cannot.
    virtual QString ListedFolder() const { return {}; }
    // The entry itself (a link as the link).
    virtual void Stat(const QString& path) = 0;
    virtual const RemoteEntry& Stated() const = 0;
    // What a transfer asks of a file before it starts, the cheapest way the protocol has:
    // at least its size (-1 when the server cannot tell), into Stated(). Fails notFound
    // when nothing of that name is there. FTP asks SIZE alone; the rest ask Stat.
    virtual void StatSize(const QString& path) { Stat(path); }
    // The file's modification time, into Stated().modified (FTP's MDTM; Stat elsewhere).
    virtual void StatTime(const QString& path) { Stat(path); }
    // The remote file takes the time given (UTC); fails where the server cannot set times.
    virtual void SetModifiedTime(const QString& path, const QDateTime& utc);
    virtual void MakeFolder(const QString& path) = 0;
    virtual void RemoveFolder(const QString& path) = 0;
    virtual void Delete(const QString& path) = 0;
    virtual void Rename(const QString& from, const QString& to) = 0;
    virtual void SetMode(const QString& path, int mode) = 0;
    // The remote file from offset into localFile, written from the same offset (0: the
    // whole file into a new or emptied local file), to the file's end. sizeHint: its size
    // as a listing gave it (-1: not known), which spares asking; a file that grew since
    // still comes whole.
    virtual void Download(const QString& remote, const QString& localFile, qint64 offset,
                          qint64 sizeHint = -1) = 0;
    // The checksum the server can give of a whole file, the strongest it offers
    // ("SHA-256" …); "" when it offers none. Known once connected.
    virtual QString ChecksumAlgorithm() const { return {}; }
    // The server's checksum of the remote file by ChecksumAlgorithm(), into Checksummed();
    // of its first length bytes where length >= 0 (fails where the server cannot hash a
    // part). Fails at once where the server offers none.
    virtual void Checksum(const QString& path, qint64 length = -1);
    virtual const FileChecksum& Checksummed() const { return m_checksum; }
    // What the last Download's connection brought, once it has reported.
    virtual TransferFacts LastTransfer() const { return {}; }
    // The local file from offset onto the remote one, written from the same offset.
    virtual void Upload(const QString& localFile, const QString& remote, qint64 offset) = 0;
    // Bytes [offset, offset + length) of the remote file into localFile from its start (a
    // new or emptied file): several sessions may each fetch their own range of one file.
    // Fails unless the whole range came; a failed one leaves the bytes that came whole
    // from the range's start.
    virtual void DownloadRange(const QString& remote, const QString& localFile, qint64 offset,
                               qint64 length) = 0;
    // The speed limits the following downloads and uploads keep to (empty: none).
    virtual void SetRateLimits(const RateLimits& down, const RateLimits& up) = 0;
    // The request in progress ends as soon as it can, reported as cancelled.
    virtual void Cancel() = 0;
    // Ends the session at once, a running request with it.
    virtual void Close() = 0;
    // Ends an idle session the way the protocol says goodbye (FTP's QUIT); done() once it
    // has ended, whatever the server answered. A busy one is closed, and its request's
    // own report (cancelled) is the one done().
    virtual void Logout();
    // The folder the login landed in, once connected.
    virtual QString HomeFolder() const = 0;
    virtual bool Busy() const = 0;
    // The connection to the server stands (perhaps still logging in).
    virtual bool Connected() const { return true; }
    // Whether a listing may call a link to a folder a folder (FTP's machine listings that
    // follow links): a walk that must not go through links then offers Delete first.
    virtual bool ListsLinksAsFolders() const { return false; }
    // The site the session connected to last.
    virtual const RemoteSite& Site() const = 0;
    // Whether the login may serve the next request as it is (false: a new login is
    // needed, as for FTP over TLS whose session can no longer be resumed for data).
    virtual bool LoginReusable() const { return true; }
    // The transfers that follow convert line ends where the protocol can (FTP's ASCII
    // type); elsewhere files always go as they are.
    virtual void SetTextMode(bool text) { Q_UNUSED(text); }
    // How the running transfer's data is protected where the protocol can leave it plain
    // ("TLS" or "Plain"); "" where it cannot.
    virtual QString DataProtection() const { return {}; }
    // What only FTP can do; none for other protocols.
    virtual FtpExtension* Ftp() { return nullptr; }

    // Whether the login asks for the folder it landed in (HomeFolder(), the folder that
    // relative paths are read from), where that costs a request (FTP's PWD). A caller
    // that names every path whole may spare it.
    bool askHome = true;
    // Whether a listing names where it landed (ListedFolder()), where that costs a
    // request.
    bool askListedFolder = true;
    // Whether a listing names hidden entries, where the protocol must ask for them (FTP's
    // "LIST -a"); elsewhere every entry is listed.
    bool listHidden = true;

    // The steps of a request, as a status line shows them.
    enum class Step { User, Password, Folder, Listing, TransferType, Transfer };

    // Asked while connecting when the host key is not a known one: true goes on (remember:
    // write it to the known hosts file). A changed key is asked about too: only a caller
    // that knows the new key by other means answers true (it is not remembered).
    std::function<bool(const HostKeyQuestion& question, bool* remember)> OnHostKey;
    // Asked for a key file's passphrase; false gives up that key.
    std::function<bool(const QString& keyFile, QString* passphrase)> OnPassphrase;

signals:
    void done(const RemoteOutcome& outcome);
    // Bytes of the file moved so far by the running transfer (the offset included).
    void progress(qint64 bytes);
    // A line for the session log.
    void logLine(const QString& line);
    // A step of the running request goes out (the user name, the folder it concerns).
    void stepping(RemoteFileSystem::Step step, const QString& detail);
    // The connection to the server opened, or ended (whoever ended it), where the
    // protocol tells (FTP's control connection).
    void connectionUp();
    void connectionDown();
    // Whether what goes over the connection is encrypted, once that is known or changes.
    void protection(bool encrypted);

protected:
    FileChecksum m_checksum;
};
