#include "SftpFileSystem.h"

#include "SftpConnection.h"

#include <QPointer>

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
    connect(&m_thread, &QThread::finished, m_connection, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("sftp"));
    m_thread.start();
}

SftpFileSystem::~SftpFileSystem() {
    // A question waiting for an answer, or a transfer, ends; the connection is deleted,
    // closing its session, as its thread ends.
    m_connection->Abandon();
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

void SftpFileSystem::Finished(const RemoteOutcome& outcome) {
    m_busy = false;
    // The connection's results are read while it waits for the next request.
    m_entries = std::move(m_connection->entries);
    m_connection->entries.clear();
    m_stated = m_connection->stated;
    if (!m_connection->home.isEmpty()) m_home = m_connection->home;
    emit done(outcome);
}

void SftpFileSystem::HostKeyAsked(const HostKeyQuestion& question) {
    bool remember = false;
    const bool yes = OnHostKey ? OnHostKey(question, &remember) : false;
    m_connection->Answer(yes, remember, QString());
}

void SftpFileSystem::PassphraseAsked(const QString& keyFile) {
    QString passphrase;
    const bool yes = OnPassphrase ? OnPassphrase(keyFile, &passphrase) : false;
    m_connection->Answer(yes, false, passphrase);
}

void SftpFileSystem::Connect(const RemoteAccount& account) {
    Post([account](SftpConnection& c) { c.Connect(account); });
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
void SftpFileSystem::Download(const QString& remote, const QString& localFile, qint64 offset,
                              qint64 sizeHint) {
    Post([remote, localFile, offset, sizeHint](SftpConnection& c) {
        c.Download(remote, localFile, offset, sizeHint);
    });
}
void SftpFileSystem::Upload(const QString& localFile, const QString& remote, qint64 offset) {
    Post([localFile, remote, offset](SftpConnection& c) { c.Upload(localFile, remote, offset); });
}
void SftpFileSystem::Cancel() {
    m_connection->RequestCancel();
}
void SftpFileSystem::Close() {
    m_connection->RequestCancel();
    QMetaObject::invokeMethod(
        m_connection, [c = m_connection] { c->Close(); }, Qt::QueuedConnection);
}
