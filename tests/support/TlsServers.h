// FTP over TLS for the tests: a throwaway certificate authority made with openssl at
// test time, server certificates it signs, and the real servers started with them.
#pragma once

#include "RealServers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TestCertificate {
    QString certFile, keyFile;
    QByteArray sha256; // of the certificate, 32 bytes
};

class TestPki {
public:
    // Makes the authority in a folder of its own; failure() says what went wrong.
    TestPki();
    QString caFile() const { return m_dir.path() + QStringLiteral("/ca.pem"); }
    QString failure() const { return m_failure; }
    // A server certificate for the names ("DNS:localhost", "IP:127.0.0.1"), signed by
    // the authority, valid for days.
    TestCertificate Issue(const QString& name, const QStringList& altNames, int days = 30);

private:
    bool openssl(const QStringList& args);
    QTemporaryDir m_dir;
    QString m_failure;
    int m_issued = 0;
};

enum class FtpsKind { Explicit, Implicit };

// vsftpd with TLS required for the login and the data, and the data connections
// required to resume the control connection's session ("require_ssl_reuse").
RealFtpServer StartVsftpdTls(const TestCertificate& cert, FtpsKind kind = FtpsKind::Explicit);
// pyftpdlib's TLS handler, TLS required on both connections.
RealFtpServer StartPyftpdlibTls(const TestCertificate& cert);
// pure-ftpd with TLS required ("--tls=2").
RealFtpServer StartPureFtpdTls(const TestCertificate& cert);
// proftpd with mod_tls: TLS required, and the data connections required to resume the
// control connection's session (mod_tls's default).
RealFtpServer StartProftpdTls(const TestCertificate& cert);
// "vsftpd", "pyftpdlib", "pure-ftpd" or "proftpd", each requiring TLS.
RealFtpServer StartTlsServer(const QString& name, const TestCertificate& cert);
