// A queue item's record from the texts a test writes down: "download" or "upload", the
// paths, the size, the server as items name it ("host" or "host:port"), the account, and
// the stored words of the site's choices.
#pragma once

#include "FtpDataMode.h"
#include "FtpEncryption.h"
#include "QueueRecord.h"

inline QueueRecord testRecord(const QString& op, const QString& local, const QString& remote,
                              const QString& size, const QString& server, const QString& user,
                              const QString& password, const QByteArray& tls = {},
                              const QByteArray& dataMode = {}, const QByteArray& charset = {},
                              const QByteArray& protocol = {}, const QByteArray& keyFile = {}) {
    QueueRecord r;
    r.download = op == QLatin1String("download");
    r.localPath = local;
    r.remotePath = remote;
    r.size = size;
    QueueServer::Read(server, &r.site.host, &r.site.port);
    r.site.user = user;
    r.site.password = password;
    r.site.protocol = protocol == "sftp" ? RemoteSite::Sftp : RemoteSite::Ftp;
    r.site.encryption = FtpEncryption::FromKey(tls);
    r.site.dataMode = FtpDataMode::FromKey(dataMode);
    r.site.charset = QString::fromLatin1(charset);
    r.site.keyFile = QString::fromUtf8(keyFile);
    return r;
}
