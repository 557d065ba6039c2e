// Real FTP servers started by the tests on free loopback ports: pyftpdlib (any user),
// and, as root, logging in a local user the fixture creates: vsftpd, and pure-ftpd and
// proftpd run from the folder scripts/install-deps unpacks them into.
#pragma once

#include "TestLoop.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

struct RealFtpServer {
    QString name;
    // The loopback address it listens on: "127.0.0.1", or "::1" after UseIPv6Servers.
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    QString user, password;
    // The folder the user logs into.
    QString root;
    // The path the server knows root by: "" where root is the user's "/" (pyftpdlib),
    // root itself where the login sees the whole file system.
    QString remoteRoot;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ServerProcess> process;
    QString failure;      // why it could not start
    QStringList tlsFiles; // pyftpdlib's certificate and key when it requires TLS

    bool ok() const { return failure.isEmpty(); }
};

// Servers started from now on listen on the IPv6 loopback address (on) or the IPv4 one.
void UseIPv6Servers(bool on);
// The host of a server in a URL or the "Ftp Site" form: "127.0.0.1" or "[::1]".
QString UrlHost(const RealFtpServer& server);

// bytesPerSecond > 0 limits its data connections to that rate; a certificate and its
// key make it require FTP over TLS.
RealFtpServer StartPyftpdlib(qint64 bytesPerSecond = 0, const QString& certFile = QString(),
                             const QString& keyFile = QString());
// Stops a pyftpdlib server and starts it again on the same port and folder (with TLS
// when it had it).
void RestartPyftpdlib(RealFtpServer& server, qint64 bytesPerSecond = 0);
// extraConfig: more lines for its configuration file (TLS, say).
RealFtpServer StartVsftpd(const QString& extraConfig = QString());
// More command-line arguments for pure-ftpd, more configuration lines for proftpd.
RealFtpServer StartPureFtpd(const QStringList& extraArgs = QStringList());
RealFtpServer StartProftpd(const QString& extraConfig = QString());
// proftpd with mod_digest, which hashes its files for HASH and the X commands.
RealFtpServer StartProftpdWithDigests();
// Where scripts/install-deps unpacks pure-ftpd, proftpd and proftpd's modules.
QString UnpackedServersDir();
// "pyftpdlib", "vsftpd", "pure-ftpd" or "proftpd".
RealFtpServer StartServer(const QString& name);
