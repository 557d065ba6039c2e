#include "SftpFileSystem.h"

#include "SftpConnection.h"

#include "Wsocket.h"

#include <QPointer>
#include <QTimer>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>

SftpFileSystem::SftpFileSystem(QObject* parent) : RemoteFileSystem(parent) {
    QPointer<SftpFileSystem> self(this);
    // Each report is queued to this object's thread; a report for an object gone is dropped.
    auto toOwner = [self](std::function<void(SftpFileSystem&)> call) {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, call] {
                if (self) call(*self);
            },
            Qt::QueuedConnection);
    };
    SftpConnection::Callbacks callbacks;
    callbacks.done = [toOwner](const RemoteOutcome& outcome) {
        toOwner([outcome](SftpFileSystem& fs) { fs.Finished(outcome); });
    };
    callbacks.progress = [toOwner](qint64 bytes) {
        toOwner([bytes](SftpFileSystem& fs) { emit fs.progress(bytes); });
    };
    callbacks.facts = [toOwner](const TransferFacts& facts) {
        toOwner([facts](SftpFileSystem& fs) { fs.m_facts = facts; });
    };
    callbacks.checksum = [toOwner](const FileChecksum& sum) {
        toOwner([sum](SftpFileSystem& fs) {
            fs.m_checksum = sum;
            if (sum.algorithm.isEmpty()) fs.m_noChecksums = true;
        });
    };
    callbacks.log = [toOwner](const QString& line) {
        toOwner([line](SftpFileSystem& fs) { emit fs.logLine(line); });
    };
    callbacks.askHostKey = [toOwner](const HostKeyQuestion& q) {
        toOwner([q](SftpFileSystem& fs) { fs.HostKeyAsked(q); });
    };
    callbacks.askPassphrase = [toOwner](const QString& keyFile) {
        toOwner([keyFile](SftpFileSystem& fs) { fs.PassphraseAsked(keyFile); });
    };
    m_connection = new SftpConnection(std::move(callbacks));
    m_connection->moveToThread(&m_thread);
    // The connection goes in its own thread as that ends, and then the thread's OpenSSL
    // state (its random generators): left to the thread's exit handlers, it outlived a
    // wait() for the thread, and a program that ended right after found it leaked.
    connect(
        &m_thread, &QThread::finished, &m_thread,
        [connection = m_connection] {
            delete connection;
            OPENSSL_thread_stop();
        },
        Qt::DirectConnection);
    m_thread.setObjectName(QStringLiteral("sftp"));
    m_thread.start();
}

SftpFileSystem::~SftpFileSystem() {
    // A question waiting for an answer, a transfer, or a call blocked on the server ends
    // (its connection is shut down under it); the connection is deleted, closing its
    // session, as its thread ends.
    m_abandonConnect = nullptr;
    if (m_connecting) delete m_connecting.data();
    m_connection->Abandon();
    m_connection->Interrupt();
    m_thread.quit();
    m_thread.wait();
}

void SftpFileSystem::Post(const std::function<void(SftpConnection&)>& step) {
    if (m_busy) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit done(RemoteOutcome::Failed(
                    QStringLiteral("Another request is running on this connection")));
            },
            Qt::QueuedConnection);
        return;
    }
    m_busy = true;
    m_connection->ClearCancel();
    QMetaObject::invokeMethod(
        m_connection, [c = m_connection, step] { step(*c); }, Qt::QueuedConnection);
}

void SftpFileSystem::Finished(const RemoteOutcome& result) {
    m_busy = false;
    RemoteOutcome outcome = result;
    const bool login = std::exchange(m_loggingIn, false);
    if (login && std::exchange(m_loginCancelled, false) && !outcome.ok) {
        outcome.cancelled = true;
        outcome.message = QStringLiteral("Cancelled");
    }
    const bool connectedBefore = m_connected;
    if (login) m_connected = outcome.ok;
    // The user's own no to the host key: no error of the server's.
    if (login && !outcome.ok) outcome.declined = std::exchange(m_hostKeyRefused, false);
    // The connection's results are read while it waits for the next request.
    m_entries = std::move(m_connection->entries);
    m_connection->entries.clear();
    m_stated = m_connection->stated;
    if (!m_connection->home.isEmpty()) m_home = m_connection->home;
    if (login && outcome.ok && !connectedBefore) {
        emit connectionUp();
        emit protection(true);
    }
    emit done(outcome);
}

void SftpFileSystem::HostKeyAsked(const HostKeyQuestion& question) {
    bool remember = false;
    const bool yes = OnHostKey ? OnHostKey(question, &remember) : false;
    m_hostKeyRefused = !yes;
    m_connection->Answer(yes, remember, QString());
}

void SftpFileSystem::PassphraseAsked(const QString& keyFile) {
    QString passphrase;
    const bool yes = OnPassphrase ? OnPassphrase(keyFile, &passphrase) : false;
    m_connection->Answer(yes, false, passphrase);
}

RemoteSessions::Maker
SftpFileSystem::MakerWith(std::function<bool(const HostKeyQuestion&, bool*)> trustHostKey,
                          std::function<bool(const QString&, QString*)> askPassphrase) {
    return [trustHostKey, askPassphrase](const RemoteSite&) -> std::unique_ptr<RemoteFileSystem> {
        auto sftp = std::make_unique<SftpFileSystem>();
        sftp->OnHostKey = [trustHostKey](const HostKeyQuestion& q, bool* remember) {
            return trustHostKey ? trustHostKey(q, remember) : false;
        };
        sftp->OnPassphrase = [askPassphrase](const QString& keyFile, QString* passphrase) {
            return askPassphrase ? askPassphrase(keyFile, passphrase) : false;
        };
        return sftp;
    };
}

void SftpFileSystem::Connect(const RemoteSite& account) {
    if (m_busy) return Post([](SftpConnection&) {}); // reported as busy
    m_site = account;
    m_busy = true;
    m_connection->ClearCancel();
    auto* socket = new TCustomSocksWSocket(this);
    m_connecting = socket;
    const int port = account.port > 0 ? account.port : 22;
    const bool socks = account.route.Socks();
    emit logLine(
        socks ? QStringLiteral("Connecting to %1 port %2 through the SOCKS server %3 "
                               "port %4")
                    .arg(account.host)
                    .arg(port)
                    .arg(account.route.host)
                    .arg(account.route.port)
              : QStringLiteral("Connecting to %1 port %2 (SFTP)").arg(account.host).arg(port));
    // The handlers stay with the socket until it goes (one of them may be running);
    // what they decide happens once.
    auto handled = std::make_shared<bool>(false);
    auto fail = [this, socket, account, socks, handled](const QString& why, bool cancelled) {
        if (std::exchange(*handled, true)) return;
        socket->deleteLater();
        m_connecting = nullptr;
        m_busy = false;
        RemoteOutcome failed = RemoteOutcome::Failed(
            socks ? QStringLiteral("Cannot connect to %1 through the SOCKS server %2: %3")
                        .arg(account.host, account.route.host, why)
                  : QStringLiteral("Cannot connect to %1: %2").arg(account.host, why));
        failed.noLogin = true;
        failed.cancelled = cancelled;
        // From the event loop: a failure found inside Connect itself (an address the
        // socket layer refuses) must not reach the owner inside its own call.
        QMetaObject::invokeMethod(
            this, [this, failed] { emit done(failed); }, Qt::QueuedConnection);
    };
    m_abandonConnect = [fail] { fail(QStringLiteral("cancelled"), true); };
    const auto reason = [](uint16_t error) {
        const QString phrase = WSocketSocksErrorPhrase(error);
        return phrase.isEmpty() ? WSocketErrorDesc(error) : phrase;
    };
    // A host that never answers is given up after the time the session itself allows.
    auto* patience = new QTimer(socket);
    patience->setSingleShot(true);
    connect(patience, &QTimer::timeout, socket,
            [fail] { fail(QStringLiteral("no answer within 30 seconds"), false); });
    patience->start(SftpConnection::kTimeoutSeconds * 1000);
    socket->OnSessionClosed = [fail, reason, socks](TCustomWSocket*, uint16_t error) {
        fail(error != 0 ? reason(error)
             : socks    ? QStringLiteral("the SOCKS server closed the connection")
                        : QStringLiteral("the server closed the connection"),
             false);
    };
    socket->OnSessionConnected = [this, socket, account, fail, reason, handled](TCustomWSocket*,
                                                                                uint16_t error) {
        if (error != 0) return fail(reason(error), false);
        if (*handled) return;
        // The connection goes to the session, blocking as libssh uses it; the socket reads
        // nothing more from it (the server's greeting is the session's).
        const int fd = int(socket->Detach());
        if (fd < 0) return fail(QStringLiteral("the connection is gone"), false);
        *handled = true;
        m_connecting = nullptr;
        m_abandonConnect = nullptr;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        socket->deleteLater();
        m_connection->Adopt(fd);
        m_loggingIn = true;
        m_loginCancelled = false;
        m_hostKeyRefused = false;
        QMetaObject::invokeMethod(
            m_connection, [c = m_connection, account, fd] { c->Connect(account, fd); },
            Qt::QueuedConnection);
    };
    // The name is looked up without holding the event loop, then each of its addresses is
    // tried in turn, as the FTP engine does; a SOCKS server is given one address, IPv4
    // first, as SOCKS 4 knows no other.
    socket->OnDnsLookupDone = [socket, account, port, socks, fail, reason](TCustomWSocket*,
                                                                           uint16_t error) {
        if (error != 0) return fail(reason(error), false);
        QStringList addresses = socket->DnsResultList();
        if (addresses.isEmpty()) addresses << socket->DnsResult();
        if (socks)
            std::stable_partition(addresses.begin(), addresses.end(),
                                  [](const QString& a) { return !WSocketIsIPv6(a); });
        try {
            socket->SetProto(QStringLiteral("tcp"));
            socket->SetAddr(addresses.first());
            socket->SetAlternateAddrs(addresses.mid(1));
            socket->SetPort(QString::number(port));
            if (socks) {
                socket->SetSocksServer(account.route.host);
                socket->SetSocksPort(QString::number(account.route.port));
                socket->SetSocksLevel(account.route.SocksLevel());
                if (!account.route.user.isEmpty()) {
                    socket->SetSocksUsercode(account.route.user);
                    socket->SetSocksPassword(account.route.password);
                    socket->SetSocksAuthentication(socksAuthenticateUsercode);
                }
            }
            socket->Connect();
        } catch (const std::exception& e) {
            fail(QString::fromLocal8Bit(e.what()), false);
        }
    };
    try {
        socket->DnsLookup(account.host);
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()), false);
    }
}

void SftpFileSystem::List(const QString& folder) {
    Post([folder](SftpConnection& c) { c.List(folder); });
}
void SftpFileSystem::Stat(const QString& path) {
    Post([path](SftpConnection& c) { c.Stat(path); });
}
void SftpFileSystem::MakeFolder(const QString& path) {
    Post([path](SftpConnection& c) { c.MakeFolder(path); });
}
void SftpFileSystem::RemoveFolder(const QString& path) {
    Post([path](SftpConnection& c) { c.RemoveFolder(path); });
}
void SftpFileSystem::Delete(const QString& path) {
    Post([path](SftpConnection& c) { c.Delete(path); });
}
void SftpFileSystem::Rename(const QString& from, const QString& to) {
    Post([from, to](SftpConnection& c) { c.Rename(from, to); });
}
void SftpFileSystem::SetMode(const QString& path, int mode) {
    Post([path, mode](SftpConnection& c) { c.SetMode(path, mode); });
}
void SftpFileSystem::SetModifiedTime(const QString& path, const QDateTime& utc) {
    Post([path, utc](SftpConnection& c) { c.SetModifiedTime(path, utc); });
}
void SftpFileSystem::Download(const QString& remote, const QString& localFile, qint64 offset,
                              qint64 sizeHint) {
    m_facts = TransferFacts();
    Post([remote, localFile, offset, sizeHint, limits = m_downLimits](SftpConnection& c) {
        c.SetRateLimits(limits);
        c.Download(remote, localFile, offset, sizeHint);
    });
}
void SftpFileSystem::DownloadRange(const QString& remote, const QString& localFile, qint64 offset,
                                   qint64 length) {
    m_facts = TransferFacts();
    Post([remote, localFile, offset, length, limits = m_downLimits](SftpConnection& c) {
        c.SetRateLimits(limits);
        c.Download(remote, localFile, offset, -1, length);
    });
}
void SftpFileSystem::Checksum(const QString& path, qint64 length) {
    if (m_noChecksums) return RemoteFileSystem::Checksum(path, length);
    m_checksum = FileChecksum();
    Post([path, length](SftpConnection& c) { c.Checksum(path, length); });
}
void SftpFileSystem::Upload(const QString& localFile, const QString& remote, qint64 offset) {
    Post([localFile, remote, offset, limits = m_upLimits](SftpConnection& c) {
        c.SetRateLimits(limits);
        c.Upload(localFile, remote, offset);
    });
}

void SftpFileSystem::SetRateLimits(const RateLimits& down, const RateLimits& up) {
    m_downLimits = down;
    m_upLimits = up;
}
void SftpFileSystem::Cancel() {
    if (m_abandonConnect) return std::exchange(m_abandonConnect, nullptr)();
    m_connection->RequestCancel();
    // A login waits on the server without looking at the flag: its connection goes.
    if (m_loggingIn) {
        m_loginCancelled = true;
        m_connection->Interrupt();
    }
}
void SftpFileSystem::Close() {
    if (m_abandonConnect) std::exchange(m_abandonConnect, nullptr)();
    if (std::exchange(m_connected, false)) emit connectionDown();
    m_connection->RequestCancel();
    // A call blocked on the server returns at once.
    m_connection->Interrupt();
    QMetaObject::invokeMethod(
        m_connection, [c = m_connection] { c->Close(); }, Qt::QueuedConnection);
}
