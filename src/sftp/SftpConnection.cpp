#include "SftpConnection.h"

#include "SftpWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <deque>
#include <limits>
#include <vector>

namespace {

// Reads of a download kept in flight, and their size: enough that the round trip never
// holds the transfer up on a fast link.
constexpr int kReadsInFlight = 32;
constexpr uint32_t kReadSize = 64 * 1024;
// How often a transfer tells its progress.
constexpr qint64 kProgressMs = 100;

QString Fingerprint(ssh_key key, QByteArray* sha256 = nullptr) {
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK)
        return QString();
    if (sha256) *sha256 = QByteArray(reinterpret_cast<const char*>(hash), qsizetype(length));
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    const QString result = QString::fromLatin1(text);
    ssh_string_free_char(text);
    ssh_clean_pubkey_hash(&hash);
    return result;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

struct File {
    sftp_file file = nullptr;
    ~File() {
        if (file) sftp_close(file);
    }
};

QString KnownHostsPath(const RemoteSite& account) {
    return account.knownHosts.isEmpty() ? QDir::homePath() + QStringLiteral("/.ssh/known_hosts")
                                        : account.knownHosts;
}

// The fingerprint of the key the known hosts file holds for the host, of the type given
// where it holds several; "" when none is found.
QString KnownFingerprint(const RemoteSite& account, const QString& keyType) {
    QFile file(KnownHostsPath(account));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const int port = account.port > 0 ? account.port : 22;
    const QByteArray host =
        (port == 22 ? account.host : QStringLiteral("[%1]:%2").arg(account.host).arg(port))
            .toUtf8();
    QString found;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        ssh_knownhosts_entry* entry = nullptr;
        if (ssh_known_hosts_parse_line(host.constData(), line.constData(), &entry) == SSH_OK &&
            entry && entry->publickey) {
            const bool sameType =
                QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(entry->publickey))) ==
                keyType;
            if (found.isEmpty() || sameType) found = Fingerprint(entry->publickey);
        }
        ssh_knownhosts_entry_free(entry);
    }
    return found;
}

} // namespace

SftpConnection::SftpConnection(Callbacks callbacks) : m_cb(std::move(callbacks)) {}

SftpConnection::~SftpConnection() {
    Close();
}

void SftpConnection::Answer(bool yes, bool remember, const QString& text) {
    m_answerYes = yes;
    m_answerRemember = remember;
    m_answerText = text;
    m_answered.release();
}

void SftpConnection::Abandon() {
    m_abandoned = true;
    m_cancel = true;
    m_answered.release();
}

bool SftpConnection::Ask() {
    m_answered.acquire();
    return !m_abandoned;
}

void SftpConnection::Interrupt() {
    const int fd = m_fd;
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void SftpConnection::Close() {
    // The session closes its connection; Interrupt must not reach a number used again.
    m_fd = -1;
    if (m_sftp) sftp_free(m_sftp);
    m_sftp = nullptr;
    if (m_ssh) {
        if (ssh_is_connected(m_ssh)) ssh_disconnect(m_ssh);
        ssh_free(m_ssh);
    }
    m_ssh = nullptr;
}

void SftpConnection::Connect(const RemoteSite& account, int fd) {
    Close();
    m_fd = fd;
    m_ssh = ssh_new();
    if (!m_ssh) {
        if (fd >= 0) ::close(fd);
        return Finish(RemoteOutcome::Failed(QStringLiteral("Cannot start an SSH session")));
    }
    // The session takes the connection made for it, and closes it.
    if (fd >= 0) ssh_options_set(m_ssh, SSH_OPTIONS_FD, &fd);
    const QByteArray host = account.host.toUtf8();
    const QByteArray user = account.user.toUtf8();
    const QByteArray knownHosts = QFile::encodeName(KnownHostsPath(account));
    const unsigned int port = unsigned(account.port > 0 ? account.port : 22);
    const long timeout = kTimeoutSeconds;
    const int no = 0;
    ssh_options_set(m_ssh, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(m_ssh, SSH_OPTIONS_PORT, &port);
    if (!user.isEmpty()) ssh_options_set(m_ssh, SSH_OPTIONS_USER, user.constData());
    ssh_options_set(m_ssh, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
    ssh_options_set(m_ssh, SSH_OPTIONS_TIMEOUT, &timeout);
    // The site decides, not ~/.ssh/config.
    ssh_options_set(m_ssh, SSH_OPTIONS_PROCESS_CONFIG, &no);
    RemoteOutcome failure;
    failure.ok = false;
    failure.noLogin = true;
    if (ssh_connect(m_ssh) != SSH_OK) {
        failure.message = QStringLiteral("Cannot connect to %1: %2")
                              .arg(account.host, QString::fromUtf8(ssh_get_error(m_ssh)));
        Close();
        return Finish(failure);
    }
    if (!CheckHostKey(account, &failure) || !Authenticate(account, &failure)) {
        Close();
        return Finish(failure);
    }
    m_sftp = sftp_new(m_ssh);
    if (!m_sftp || sftp_init(m_sftp) != SSH_OK) {
        failure.message =
            QStringLiteral("The server offers no SFTP: ") + QString::fromUtf8(ssh_get_error(m_ssh));
        Close();
        return Finish(failure);
    }
    char* canonical = sftp_canonicalize_path(m_sftp, ".");
    home = canonical ? QString::fromUtf8(canonical) : QStringLiteral("/");
    ssh_string_free_char(canonical);
    m_cb.log(QStringLiteral("Logged in as %1; the folder is %2").arg(account.user, home));
    Finish({});
}

bool SftpConnection::CheckHostKey(const RemoteSite& account, RemoteOutcome* failure) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(m_ssh, &key) != SSH_OK) {
        failure->message = QStringLiteral("The server sent no host key");
        return false;
    }
    HostKeyQuestion q;
    q.host = account.host;
    q.port = account.port > 0 ? account.port : 22;
    q.keyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
    q.fingerprint = Fingerprint(key, &q.sha256);
    ssh_key_free(key);
    const ssh_known_hosts_e state = ssh_session_is_known_server(m_ssh);
    if (state == SSH_KNOWN_HOSTS_OK) return true;
    if (state == SSH_KNOWN_HOSTS_CHANGED || state == SSH_KNOWN_HOSTS_OTHER) {
        q.kind = HostKeyQuestion::Changed;
        q.oldFingerprint = KnownFingerprint(account, q.keyType);
        m_cb.askHostKey(q);
        // Only a caller that knows the new key by other means lets it through (the
        // command line's fingerprint); it is not written to the file.
        if (Ask() && m_answerYes) return true;
        failure->message =
            QStringLiteral("The host key of %1 has changed: the known hosts file holds %2, the "
                           "server sent %3 (%4). It may be an attack; the connection is refused. "
                           "If the server's key was changed on purpose, remove the old key from "
                           "the known hosts file.")
                .arg(q.host,
                     q.oldFingerprint.isEmpty() ? QStringLiteral("another key") : q.oldFingerprint,
                     q.fingerprint, q.keyType);
        return false;
    }
    if (state == SSH_KNOWN_HOSTS_ERROR) {
        failure->message = QStringLiteral("Cannot read the known hosts file: ") +
                           QString::fromUtf8(ssh_get_error(m_ssh));
        return false;
    }
    // Unknown, or no known hosts file yet.
    q.kind = HostKeyQuestion::Unknown;
    m_cb.askHostKey(q);
    if (!Ask() || !m_answerYes) {
        failure->message = QStringLiteral("The host key of %1 (%2 %3) is not trusted")
                               .arg(q.host, q.keyType, q.fingerprint);
        return false;
    }
    if (m_answerRemember) {
        const QString file = KnownHostsPath(account);
        QDir().mkpath(QFileInfo(file).path());
        if (ssh_session_update_known_hosts(m_ssh) != SSH_OK)
            m_cb.log(QStringLiteral("Cannot remember the host key in %1: %2")
                         .arg(file, QString::fromUtf8(ssh_get_error(m_ssh))));
    }
    return true;
}

bool SftpConnection::Authenticate(const RemoteSite& account, RemoteOutcome* failure) {
    int rc = ssh_userauth_none(m_ssh, nullptr);
    if (rc == SSH_AUTH_SUCCESS) return true;
    if (rc == SSH_AUTH_ERROR) {
        failure->message = QString::fromUtf8(ssh_get_error(m_ssh));
        return false;
    }
    const int methods = ssh_userauth_list(m_ssh, nullptr);
    if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
        if (!account.keyFile.isEmpty()) {
            const QByteArray path = QFile::encodeName(account.keyFile);
            ssh_key key = nullptr;
            QByteArray passphrase;
            while (ssh_pki_import_privkey_file(
                       path.constData(), passphrase.isNull() ? nullptr : passphrase.constData(),
                       nullptr, nullptr, &key) != SSH_OK) {
                // Encrypted, or the passphrase was wrong: asked for (again).
                m_cb.askPassphrase(account.keyFile);
                if (!Ask() || !m_answerYes) break;
                passphrase = m_answerText.toUtf8();
            }
            if (key) {
                rc = ssh_userauth_publickey(m_ssh, nullptr, key);
                ssh_key_free(key);
                if (rc == SSH_AUTH_SUCCESS) return true;
                m_cb.log(QStringLiteral("The server refused the key %1").arg(account.keyFile));
            } else {
                m_cb.log(QStringLiteral("Cannot read the key %1").arg(account.keyFile));
            }
        }
        // ssh-agent, then ~/.ssh/id_* (keys with a passphrase are passed over).
        if (ssh_userauth_publickey_auto(m_ssh, nullptr, nullptr) == SSH_AUTH_SUCCESS) return true;
    }
    if ((methods & SSH_AUTH_METHOD_PASSWORD) && !account.password.isEmpty()) {
        rc = ssh_userauth_password(m_ssh, nullptr, account.password.toUtf8().constData());
        if (rc == SSH_AUTH_SUCCESS) return true;
    }
    if ((methods & SSH_AUTH_METHOD_INTERACTIVE) && !account.password.isEmpty()) {
        // Each prompt is answered with the password; a server that asks more than that
        // asks in vain.
        for (int round = 0; round < 4; ++round) {
            rc = ssh_userauth_kbdint(m_ssh, nullptr, nullptr);
            if (rc != SSH_AUTH_INFO) break;
            const int prompts = ssh_userauth_kbdint_getnprompts(m_ssh);
            for (int i = 0; i < prompts; ++i)
                ssh_userauth_kbdint_setanswer(m_ssh, unsigned(i),
                                              account.password.toUtf8().constData());
        }
        if (rc == SSH_AUTH_SUCCESS) return true;
    }
    failure->message = QStringLiteral("The server refused the login of %1: the password or the "
                                      "key is not accepted")
                           .arg(account.user);
    return false;
}

RemoteOutcome SftpConnection::SftpFailure(const QString& what, const QString& path) const {
    if (m_cancel) {
        RemoteOutcome cancelled = RemoteOutcome::Failed(QStringLiteral("Cancelled"));
        cancelled.cancelled = true;
        return cancelled;
    }
    QString why;
    bool notFound = false;
    switch (m_sftp ? sftp_get_error(m_sftp) : SSH_FX_NO_CONNECTION) {
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        why = QStringLiteral("no such file or folder");
        notFound = true;
        break;
    case SSH_FX_PERMISSION_DENIED:
        why = QStringLiteral("permission denied");
        break;
    case SSH_FX_FILE_ALREADY_EXISTS:
        why = QStringLiteral("it already exists");
        break;
    case SSH_FX_OP_UNSUPPORTED:
        why = QStringLiteral("the server does not support it");
        break;
    case SSH_FX_NO_CONNECTION:
    case SSH_FX_CONNECTION_LOST:
        why = QStringLiteral("the connection was lost");
        break;
    default:
        why = m_ssh && ssh_is_connected(m_ssh) ? QStringLiteral("the server refused it")
                                               : QStringLiteral("the connection was lost");
        break;
    }
    RemoteOutcome failed = RemoteOutcome::Failed(QStringLiteral("%1 %2: %3").arg(what, path, why));
    failed.notFound = notFound;
    return failed;
}

RemoteEntry SftpConnection::EntryOf(void* raw, const QString& folder) const {
    auto* a = static_cast<sftp_attributes>(raw);
    RemoteEntry e;
    e.name = QString::fromUtf8(a->name ? a->name : "");
    switch (a->type) {
    case SSH_FILEXFER_TYPE_DIRECTORY:
        e.kind = RemoteEntry::Folder;
        break;
    case SSH_FILEXFER_TYPE_SYMLINK:
        e.kind = RemoteEntry::Link;
        break;
    case SSH_FILEXFER_TYPE_REGULAR:
        e.kind = RemoteEntry::File;
        break;
    default:
        e.kind = RemoteEntry::Other;
        break;
    }
    if (a->flags & SSH_FILEXFER_ATTR_SIZE) e.size = qint64(a->size);
    if (a->flags & SSH_FILEXFER_ATTR_ACMODTIME)
        e.modified = QDateTime::fromSecsSinceEpoch(qint64(a->mtime), Qt::UTC);
    if (a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) e.mode = int(a->permissions & 07777);
    if (a->owner) e.owner = QString::fromUtf8(a->owner);
    if (a->group) e.group = QString::fromUtf8(a->group);
    if (e.owner.isEmpty() && (a->flags & SSH_FILEXFER_ATTR_UIDGID)) {
        e.owner = QString::number(a->uid);
        e.group = QString::number(a->gid);
    }
    if (e.kind == RemoteEntry::Link && !folder.isNull()) {
        const QString path = folder.endsWith(u'/') ? folder + e.name : folder + u'/' + e.name;
        char* target = sftp_readlink(m_sftp, path.toUtf8().constData());
        if (target) e.linkTarget = QString::fromUtf8(target);
        ssh_string_free_char(target);
    }
    return e;
}

void SftpConnection::List(const QString& folder) {
    entries.clear();
    if (!Connected()) return Finish(SftpFailure(QStringLiteral("Cannot list"), folder));
    sftp_dir dir = sftp_opendir(m_sftp, Path(folder).constData());
    if (!dir) return Finish(SftpFailure(QStringLiteral("Cannot list"), folder));
    while (sftp_attributes a = sftp_readdir(m_sftp, dir)) {
        const bool dots = qstrcmp(a->name, ".") == 0 || qstrcmp(a->name, "..") == 0;
        if (!dots && a->name && !strchr(a->name, '/')) entries.append(EntryOf(a, folder));
        sftp_attributes_free(a);
        if (m_cancel) break;
    }
    const bool whole = sftp_dir_eof(dir) == 1;
    sftp_closedir(dir);
    if (!whole) return Finish(SftpFailure(QStringLiteral("Cannot list"), folder));
    Finish({});
}

void SftpConnection::Stat(const QString& path) {
    stated = RemoteEntry();
    if (!Connected()) return Finish(SftpFailure(QStringLiteral("Cannot read"), path));
    sftp_attributes a = sftp_lstat(m_sftp, Path(path).constData());
    if (!a) return Finish(SftpFailure(QStringLiteral("Cannot read"), path));
    stated = EntryOf(a, QString());
    stated.name = path.section(u'/', -1);
    sftp_attributes_free(a);
    Finish({});
}

void SftpConnection::MakeFolder(const QString& path) {
    if (!Connected() || sftp_mkdir(m_sftp, Path(path).constData(), 0755) != 0)
        return Finish(SftpFailure(QStringLiteral("Cannot make the folder"), path));
    Finish({});
}

void SftpConnection::RemoveFolder(const QString& path) {
    if (!Connected() || sftp_rmdir(m_sftp, Path(path).constData()) != 0)
        return Finish(SftpFailure(QStringLiteral("Cannot remove the folder"), path));
    Finish({});
}

void SftpConnection::Delete(const QString& path) {
    if (!Connected() || sftp_unlink(m_sftp, Path(path).constData()) != 0)
        return Finish(SftpFailure(QStringLiteral("Cannot delete"), path));
    Finish({});
}

void SftpConnection::Rename(const QString& from, const QString& to) {
    if (!Connected() || sftp_rename(m_sftp, Path(from).constData(), Path(to).constData()) != 0)
        return Finish(SftpFailure(QStringLiteral("Cannot rename"), from));
    Finish({});
}

void SftpConnection::SetMode(const QString& path, int mode) {
    if (!Connected() || sftp_chmod(m_sftp, Path(path).constData(), mode_t(mode & 07777)) != 0)
        return Finish(SftpFailure(QStringLiteral("Cannot change the permissions of"), path));
    Finish({});
}

void SftpConnection::SetModifiedTime(const QString& path, const QDateTime& utc) {
    // Access and modification time alike: SFTP sets both or neither.
    timeval times[2] = {};
    times[0].tv_sec = times[1].tv_sec = time_t(utc.toSecsSinceEpoch());
    if (!utc.isValid() || !Connected() || sftp_utimes(m_sftp, Path(path).constData(), times) != 0)
        return Finish(SftpFailure(QStringLiteral("Cannot set the time of"), path));
    Finish({});
}

void SftpConnection::Checksum(const QString& path, qint64 length) {
    const QString what = QStringLiteral("No checksum of");
    if (!Connected()) return Finish(SftpFailure(what, path));
    // libssh 0.10 has no call for extended requests: the packet goes on the session's
    // channel as the writer's do, numbered from the session's counter, and its one answer
    // is read back from there (nothing else of the session is in flight between requests).
    const auto string = [](QByteArray& to, const QByteArray& s) {
        const quint32 n = quint32(s.size());
        to += char(n >> 24);
        to += char(n >> 16);
        to += char(n >> 8);
        to += char(n);
        to += s;
    };
    const quint32 id = ++m_sftp->id_counter;
    QByteArray body;
    body += char(200); // SSH_FXP_EXTENDED
    for (int shift : {24, 16, 8, 0})
        body += char(id >> shift);
    string(body, "check-file-name");
    string(body, Path(path));
    string(body, "sha256,sha512,sha1,md5");
    // From byte 0, to the end (0) or over length bytes, one hash of it all (block size 0).
    body += QByteArray(8, '\0');
    const quint64 span = length > 0 ? quint64(length) : 0;
    for (int shift : {56, 48, 40, 32, 24, 16, 8, 0})
        body += char(span >> shift);
    body += QByteArray(4, '\0');
    QByteArray packet;
    string(packet, body);
    ssh_channel channel = m_sftp->channel;
    const auto lost = [&] {
        Interrupt();
        Close();
        return Finish(RemoteOutcome::Failed(
            QStringLiteral("%1 %2: the connection was lost").arg(what, path)));
    };
    if (ssh_channel_write(channel, packet.constData(), uint32_t(packet.size())) != packet.size())
        return lost();
    const auto read = [channel](char* into, quint32 n) {
        return SftpWriter::ReadExact(channel, into, n);
    };
    const auto get32 = SftpWriter::Get32;
    char head[4];
    if (!read(head, 4)) return lost();
    const quint32 size = get32(head);
    if (size < 5 || size > 65536) return lost();
    QByteArray answer(qsizetype(size), Qt::Uninitialized);
    if (!read(answer.data(), size) || get32(answer.constData() + 1) != id) return lost();
    if (quint8(answer[0]) == SSH_FXP_STATUS) {
        // OpenSSH's sshd, among others, has no such extension.
        const quint32 code = size >= 9 ? get32(answer.constData() + 5) : 0;
        if (code == SSH_FX_OP_UNSUPPORTED || code == SSH_FX_BAD_MESSAGE) m_cb.checksum({});
        return Finish(RemoteOutcome::Failed(
            QStringLiteral("%1 %2: the server gives none (status %3)").arg(what, path).arg(code)));
    }
    // SSH_FXP_EXTENDED_REPLY: the algorithm's name, then the hash.
    if (quint8(answer[0]) != 201 || size < 9) return lost();
    const quint32 nameLength = get32(answer.constData() + 5);
    if (nameLength > size - 9) return lost();
    const QByteArray name = answer.mid(9, nameLength);
    const QByteArray hash = answer.mid(9 + nameLength);
    static const std::pair<const char*, const char*> names[] = {
        {"sha256", "SHA-256"}, {"sha512", "SHA-512"}, {"sha1", "SHA-1"}, {"md5", "MD5"}};
    for (const auto& [wire, algorithm] : names) {
        if (name == wire && !hash.isEmpty()) {
            m_cb.checksum({QLatin1String(algorithm), QString::fromLatin1(hash.toHex())});
            return Finish({});
        }
    }
    Finish(RemoteOutcome::Failed(QStringLiteral("%1 %2: an unknown hash \"%3\"")
                                     .arg(what, path, QString::fromLatin1(name.left(32)))));
}

void SftpConnection::Download(const QString& remote, const QString& localFile, qint64 offset,
                              qint64 sizeHint, qint64 rangeLength) {
    // A range goes into a local file of its own, from that file's start; the reads stop
    // at the range's end.
    const bool ranged = rangeLength > 0;
    if (ranged) sizeHint = offset + rangeLength;
    const qint64 base = ranged ? offset : 0; // where the local file starts in the remote one
    const QString what = QStringLiteral("Cannot download");
    if (!Connected()) return Finish(SftpFailure(what, remote));
    const auto cannotWrite = [&localFile] {
        return RemoteOutcome::Failed(QStringLiteral("Cannot write %1: %2")
                                         .arg(localFile, QString::fromLocal8Bit(strerror(errno))));
    };
    File in;
    in.file = sftp_open(m_sftp, Path(remote).constData(), O_RDONLY, 0);
    if (!in.file) return Finish(SftpFailure(what, remote));
    Fd out;
    out.fd = ::open(QFile::encodeName(localFile).constData(),
                    O_WRONLY | O_CREAT | O_CLOEXEC | (offset > 0 && !ranged ? 0 : O_TRUNC), 0644);
    if (out.fd < 0 || (offset > 0 && !ranged && ::ftruncate(out.fd, offset) != 0))
        return Finish(cannotWrite());
    // The size bounds the reads: the listing's, else the file's as the server says now.
    qint64 size = sizeHint;
    qint64 stated = -1;
    // A link to a folder opens as the folder: there is no file to fetch.
    const auto leadsToFolder = [&] {
        return RemoteOutcome::Failed(
            QStringLiteral("Not transferred: \"%1\" leads to a folder").arg(remote));
    };
    if (size < 0) {
        if (sftp_attributes a = sftp_fstat(in.file)) {
            const bool folder = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
            if (a->flags & SSH_FILEXFER_ATTR_SIZE) size = stated = qint64(a->size);
            sftp_attributes_free(a);
            if (folder) return Finish(leadsToFolder());
        }
    }

    struct Read {
        int id;
        qint64 at;
        uint32_t length;
    };
    std::deque<Read> inFlight;
    qint64 next = offset; // where the next read starts
    bool ended = false;
    auto begin = [&](qint64 at, uint32_t length) {
        if (sftp_seek64(in.file, uint64_t(at)) != 0) return false;
        const int id = sftp_async_read_begin(in.file, length);
        if (id < 0) return false;
        inFlight.push_back({id, at, length});
        return true;
    };
    std::vector<char> buffer(kReadSize);
    qint64 written = offset;
    QElapsedTimer clock;
    clock.start();
    bool failed = false;
    // Reads go up to the size the file has, then one more finds its end (or the part it
    // grew by since). A read answered with less than was asked (which SFTP allows) is
    // asked again for the rest, until the end of the file says there is no more. Reads
    // past the end are few: libssh keeps their answers unread for as long as the session
    // lasts.
    qint64 limit = size >= 0 ? size : std::numeric_limits<qint64>::max();
    bool probed = ranged;    // a range does not look for the file's end
    qint64 dataEnd = offset; // the end of the bytes that came
    qint64 endOfFile = std::numeric_limits<qint64>::max(); // where the server said EOF
    qint64 failedAt = -1;                                  // the read whose answer did not come
    while (!failed) {
        // Under a speed limit a few small reads are enough in flight (each about a
        // fiftieth of a second's bytes): the answers keep coming between the waits.
        const int depth = m_limits.Limited() ? 8 : kReadsInFlight;
        while (!ended && int(inFlight.size()) < depth && (next < limit || !probed)) {
            const bool probe = next >= limit;
            const bool limited = !probe && m_limits.Limited();
            const qint64 most = limited ? m_limits.Block(kReadSize) : kReadSize;
            const uint32_t length =
                probe ? kReadSize : uint32_t(std::min<qint64>(most, limit - next));
            // Reads are asked no faster than the limit: what is asked comes.
            if (limited) m_limits.SpendAndWait(length, m_cancel);
            if (!begin(next, length)) {
                failed = true;
                break;
            }
            probed = probed || probe;
            next += length;
        }
        if (failed || inFlight.empty()) break;
        const Read r = inFlight.front();
        inFlight.pop_front();
        // libssh answers every read after one that met the end with 0 without reading
        // its answer; a seek clears that mark, so each answer is its own.
        sftp_seek64(in.file, uint64_t(r.at));
        const int n = sftp_async_read(in.file, buffer.data(), r.length, uint32_t(r.id));
        if (n < 0) {
            failed = true;
            failedAt = r.at;
            break;
        }
        if (n == 0) {
            // The end of the file: what was asked beyond it brings nothing. The answers
            // still owed are read all the same.
            ended = true;
            endOfFile = std::min(endOfFile, r.at);
            continue;
        }
        // The file grew since its size was read: it is read on to its end.
        if (r.at >= limit && !ended && !ranged) {
            limit = std::numeric_limits<qint64>::max();
            probed = false;
        }
        if (::pwrite(out.fd, buffer.data(), size_t(n), r.at - base) != n)
            return Finish(cannotWrite());
        written += n;
        dataEnd = std::max(dataEnd, r.at + n);
        // A short read: the rest of its range is asked again, whatever else ended.
        if (uint32_t(n) < r.length && r.at + n < endOfFile &&
            !begin(r.at + n, r.length - uint32_t(n))) {
            failed = true;
            failedAt = r.at + n;
        }
        if (m_cancel) break;
        if (clock.elapsed() >= kProgressMs) {
            clock.restart();
            m_cb.progress(written);
        }
    }
    if (m_cancel && !failed) {
        // The answers still on their way are taken in: left unread, libssh would keep
        // them for as long as the session lasts.
        for (const Read& r : inFlight) {
            sftp_seek64(in.file, uint64_t(r.at));
            if (sftp_async_read(in.file, buffer.data(), r.length, uint32_t(r.id)) < 0) break;
        }
    }
    if (failed && !m_cancel && dataEnd == 0) {
        // Nothing came at all: a link to a folder opens as the folder, whose reads fail.
        if (sftp_attributes a = sftp_fstat(in.file)) {
            const bool folder = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
            sftp_attributes_free(a);
            if (folder) return Finish(leadsToFolder());
        }
    }
    if (ranged && !failed && !m_cancel) {
        m_cb.progress(dataEnd);
        if (ended || dataEnd != limit) {
            if (::ftruncate(out.fd, std::max<qint64>(0, std::min(endOfFile, dataEnd) - base)) != 0)
                return Finish(cannotWrite());
            return Finish(RemoteOutcome::Failed(
                QStringLiteral("Cannot download %1: bytes %2 to %3 did not all come")
                    .arg(remote)
                    .arg(offset)
                    .arg(limit)));
        }
        return Finish({});
    }
    if (failed || m_cancel) {
        // Reads come back in any order: what stands in the file beyond the first read
        // that did not come may have holes. The part ends where the bytes stop being
        // whole, so that a resume continues from there.
        qint64 whole = failedAt >= 0 ? failedAt : dataEnd;
        for (const Read& r : inFlight)
            whole = std::min(whole, r.at);
        if (::ftruncate(out.fd, std::max(offset, whole) - base) != 0) return Finish(cannotWrite());
        return Finish(SftpFailure(what, remote));
    }
    m_cb.progress(dataEnd);
    // Whole only when the end of the file came right after the last byte: a server that
    // says EOF before bytes it sent, or sends past its EOF, is not believed.
    if (!ended || endOfFile != dataEnd) {
        // Below the first end the server claimed, every byte came; beyond it, who knows.
        if (::ftruncate(out.fd, std::max(offset, std::min(endOfFile, dataEnd))) != 0)
            return Finish(cannotWrite());
        return Finish(RemoteOutcome::Failed(
            QStringLiteral("Cannot download %1: the server's answers do not add up to a whole "
                           "file (its end at byte %2, bytes up to %3)")
                .arg(remote)
                .arg(endOfFile)
                .arg(dataEnd)));
    }
    TransferFacts facts;
    facts.wireBytes = dataEnd - offset;
    facts.announced = stated;
    if (m_cb.facts) m_cb.facts(facts);
    Finish({});
}

void SftpConnection::Upload(const QString& localFile, const QString& remote, qint64 offset) {
    const QString what = QStringLiteral("Cannot upload to");
    if (!Connected()) return Finish(SftpFailure(what, remote));
    Fd in;
    in.fd = ::open(QFile::encodeName(localFile).constData(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0 || (offset > 0 && ::lseek(in.fd, offset, SEEK_SET) != offset))
        return Finish(
            RemoteOutcome::Failed(QStringLiteral("Cannot read %1: %2")
                                      .arg(localFile, QString::fromLocal8Bit(strerror(errno)))));
    File out;
    out.file = sftp_open(m_sftp, Path(remote).constData(),
                         O_WRONLY | O_CREAT | (offset > 0 ? 0 : O_TRUNC), 0644);
    if (!out.file) return Finish(SftpFailure(what, remote));
    if (offset > 0 && sftp_seek64(out.file, uint64_t(offset)) != 0)
        return Finish(SftpFailure(what, remote));
    QElapsedTimer clock;
    clock.start();
    const SftpWriter::Result written = SftpWriter::Write(
        out.file, in.fd, offset, m_cancel,
        [this, &clock](qint64 sent) {
            if (clock.elapsed() < kProgressMs) return;
            clock.restart();
            m_cb.progress(sent);
        },
        m_limits);
    if (written.broken) {
        // The channel is out of step: the session cannot be used further. Its connection
        // goes first, so that closing the file fails at once instead of waiting.
        Interrupt();
        sftp_close(out.file);
        out.file = nullptr;
        Close();
        return Finish(
            RemoteOutcome::Failed(QStringLiteral("%1 %2: %3").arg(what, remote, written.error)));
    }
    if (!written.ok)
        return Finish(
            RemoteOutcome::Failed(QStringLiteral("%1 %2: %3").arg(what, remote, written.error)));
    if (m_cancel) return Finish(SftpFailure(what, remote));
    const qint64 sent = written.sent;
    // The close reports whether the server kept it all.
    const int closed = sftp_close(out.file);
    out.file = nullptr;
    if (closed != 0) return Finish(SftpFailure(what, remote));
    m_cb.progress(sent);
    Finish({});
}
