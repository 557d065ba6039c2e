/*
 * Turns a live session's settings into a factory that builds fresh remote file systems reaching
 * the same site. For FTP, every setting is read once, when OfFtp runs, and captured by value, so
 * later changes to the session do not reach the copies. For SFTP, the account is copied and the
 * host-key and passphrase questions are handed on to each new file system. Every call of make
 * returns a new, separate file system.
 */
#include "SessionCopy.h"

#include "FtpFileSystem.h"
#include "SftpFileSystem.h"

SessionCopy SessionCopy::OfFtp(const TFtpClient& session) {
    SessionCopy copy;
    copy.account.host = session.HostName();
    // A port that is not a number becomes 0 here. The Configure lambda below uses the port text
    // instead.
    copy.account.port = session.Port().toInt();
    copy.account.user = session.UserName();
    copy.account.password = session.PassWord();
    // The route, the data connections, FTP over TLS (certificates judged by the same
    // rules) and the names' character set as the session has them.
    const QString host = session.HostName(), port = session.Port(), user = session.UserName(),
                  password = session.PassWord(), proxy = session.ProxyServer(),
                  socksServer = session.SocksServer(), socksPort = session.SocksPort(),
                  socksUser = session.SocksUserCode(), socksPassword = session.SocksPassword(),
                  charset = session.Charset();
    // These locals are captured by value in make, so each file system made later sees the values
    // as they are now.
    const TFtpConnectionType type = session.ConnectionType();
    const bool passive = session.Passive(), askFeatures = session.AskFeatures();
    const int inactivity = session.InactivityTimeout(), tls = session.TlsMode();
    const auto onCertificate = session.OnTlsCertificate;
    const auto onUnavailable = session.OnTlsUnavailable;
    copy.make = [=]() -> std::unique_ptr<RemoteFileSystem> {
        // Each call builds a new FtpFileSystem, so the viewer and the search never share one.
        auto ftp = std::make_unique<FtpFileSystem>();
        ftp->askHome = false; // every path is named whole
        // The account argument is ignored; the client takes the captured session values instead.
        ftp->Configure = [=](TFtpClient& c, const RemoteAccount&) {
            c.SetConnectionType(type);
            c.SetHostName(host);
            c.SetUserName(user);
            c.SetPassWord(password);
            c.SetPort(port);
            c.SetProxyServer(proxy);
            c.SetSocksPassword(socksPassword);
            c.SetSocksPort(socksPort);
            c.SetSocksServer(socksServer);
            c.SetSocksUserCode(socksUser);
            c.SetPassive(passive);
            c.SetInactivityTimeout(inactivity);
            c.SetTlsMode(tls);
            c.OnTlsCertificate = onCertificate;
            c.OnTlsUnavailable = onUnavailable;
            c.SetAskFeatures(askFeatures);
            c.SetCharset(charset);
        };
        return ftp;
    };
    return copy;
}

SessionCopy SessionCopy::OfSftp(const RemoteAccount& account,
                                std::function<bool(const HostKeyQuestion&, bool*)> trustHostKey,
                                std::function<bool(const QString&, QString*)> askPassphrase) {
    SessionCopy copy;
    copy.account = account;
    // The callbacks are captured by value and copied again into each file system that make builds.
    copy.make = [trustHostKey, askPassphrase]() -> std::unique_ptr<RemoteFileSystem> {
        auto sftp = std::make_unique<SftpFileSystem>();
        // With no trustHostKey given, every host key is refused.
        sftp->OnHostKey = [trustHostKey](const HostKeyQuestion& q, bool* remember) {
            return trustHostKey ? trustHostKey(q, remember) : false;
        };
        // With no askPassphrase given, the question answers false and no passphrase is supplied.
        sftp->OnPassphrase = [askPassphrase](const QString& keyFile, QString* passphrase) {
            return askPassphrase ? askPassphrase(keyFile, passphrase) : false;
        };
        return sftp;
    };
    return copy;
}
