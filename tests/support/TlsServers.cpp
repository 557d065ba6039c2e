/*
 * Builds a throwaway certificate authority and starts FTP servers with certificates it signs.
 * TestPki makes the authority's key and ca.pem when constructed; Issue writes a key, request,
 * extension file and certificate per call, numbered by m_issued so one TestPki's calls do not
 * overwrite each other. A failing openssl run leaves its stderr in m_failure. The Start functions
 * add TLS settings to StartVsftpd, StartPyftpdlib, StartPureFtpd and StartProftpd and rename the
 * result so the variants can be told apart.
 */
#include "TlsServers.h"

#include "TestLoop.h"

#include <QFile>
#include <QProcess>

TestPki::TestPki() {
    if (!m_dir.isValid()) {
        m_failure = QStringLiteral("no folder for the certificates");
        return;
    }
    // The authority's private key stays beside ca.pem in the same folder, and Issue signs with it
    // by this path.
    const QString key = m_dir.path() + QStringLiteral("/ca.key");
    if (!openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", caFile(),
                  "-days", "30", "-subj", "/CN=1Quillon Test Authority"}))
        return;
}

bool TestPki::openssl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    // Success needs a normal exit with code 0 within 30 seconds; the message names the subcommand,
    // as in "openssl req failed: ...".
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_failure = QStringLiteral("openssl %1 failed: %2")
                        .arg(args.first(), QString::fromUtf8(p.readAllStandardError()));
        return false;
    }
    return true;
}

TestCertificate TestPki::Issue(const QString& name, const QStringList& altNames, int days) {
    TestCertificate c;
    const QString base = m_dir.path() + QStringLiteral("/server%1").arg(++m_issued);
    c.keyFile = base + QStringLiteral(".key");
    c.certFile = base + QStringLiteral(".pem");
    const QString request = base + QStringLiteral(".csr");
    const QString extensions = base + QStringLiteral(".ext");
    QFile ext(extensions);
    ext.open(QIODevice::WriteOnly);
    ext.write(("subjectAltName=" + altNames.join(u',') + "\n").toUtf8());
    ext.close();
    // On failure c comes back with its paths set but sha256 empty, and failure() says which step
    // failed.
    if (!openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", c.keyFile, "-out", request,
                  "-subj", "/CN=" + name}) ||
        !openssl({"x509", "-req", "-in", request, "-CA", caFile(), "-CAkey",
                  m_dir.path() + "/ca.key", "-CAcreateserial", "-out", c.certFile, "-days",
                  QString::number(days), "-extfile", extensions}))
        return c;
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {"x509", "-in", c.certFile, "-noout", "-fingerprint", "-sha256"});
    p.waitForFinished(10000);
    const QByteArray line = p.readAllStandardOutput().trimmed();
    // openssl prints a line like "sha256 Fingerprint=AB:CD:..."; the text after "=" with its
    // colons removed is decoded from hex into the raw digest bytes.
    c.sha256 = QByteArray::fromHex(line.mid(line.indexOf('=') + 1).replace(':', ""));
    // The servers read them as the users they run as.
    for (const QString& f : {c.certFile, c.keyFile, caFile()})
        QFile::setPermissions(f, QFile::Permissions(0x6644));
    // Qt's permission flags here match mode 0644 for the certificate, key and authority files and
    // 0755 for the folder.
    QFile::setPermissions(m_dir.path(), QFile::Permissions(0x7755));
    return c;
}

RealFtpServer StartVsftpdTls(const TestCertificate& cert, FtpsKind kind) {
    QString config = QStringLiteral("ssl_enable=YES\nrsa_cert_file=%1\nrsa_private_key_file=%2\n"
                                    "require_ssl_reuse=YES\nforce_local_logins_ssl=YES\n"
                                    "force_local_data_ssl=YES\nssl_ciphers=HIGH\n")
                         .arg(cert.certFile, cert.keyFile);
    // Implicit TLS differs from explicit only by this one extra line.
    if (kind == FtpsKind::Implicit) config += QStringLiteral("implicit_ssl=YES\n");
    RealFtpServer s = StartVsftpd(config);
    s.name = kind == FtpsKind::Implicit ? QStringLiteral("vsftpd-implicit")
                                        : QStringLiteral("vsftpd-tls");
    return s;
}

RealFtpServer StartPyftpdlibTls(const TestCertificate& cert) {
    RealFtpServer s = StartPyftpdlib(0, cert.certFile, cert.keyFile);
    s.name = QStringLiteral("pyftpdlib-tls");
    return s;
}

RealFtpServer StartPureFtpdTls(const TestCertificate& cert) {
    RealFtpServer s =
        StartPureFtpd({QStringLiteral("--tls=2"),
                       QStringLiteral("--certfile=%1,%2").arg(cert.certFile, cert.keyFile)});
    s.name = QStringLiteral("pure-ftpd-tls");
    return s;
}

RealFtpServer StartProftpdTls(const TestCertificate& cert) {
    const QString modules = UnpackedServersDir() + QStringLiteral("/usr/lib/proftpd");
    RealFtpServer s = StartProftpd(
        QStringLiteral("ModulePath %1\nLoadModule mod_tls.c\n<IfModule mod_tls.c>\nTLSEngine on\n"
                       "TLSRequired on\nTLSProtocol TLSv1.2 TLSv1.3\nTLSRSACertificateFile %2\n"
                       "TLSRSACertificateKeyFile %3\nTLSVerifyClient off\n</IfModule>\n")
            .arg(modules, cert.certFile, cert.keyFile));
    s.name = QStringLiteral("proftpd-tls");
    return s;
}

RealFtpServer StartTlsServer(const QString& name, const TestCertificate& cert) {
    if (name == QLatin1String("vsftpd")) return StartVsftpdTls(cert);
    if (name == QLatin1String("pure-ftpd")) return StartPureFtpdTls(cert);
    if (name == QLatin1String("proftpd")) return StartProftpdTls(cert);
    // Any other name, pyftpdlib included, gets pyftpdlib.
    return StartPyftpdlibTls(cert);
}
