// FTP over TLS through quillon-cli: servers that require TLS and session reuse, on
// TLS 1.2 and 1.3, implicit TLS, and every way a certificate or a server can fail the
// user, judged by exit status, stderr and the files.
#include "CliRun.h"
#include "RealServerTest.h"
#include "RemoteSite.h"
#include "ServerRequired.h"
#include "SiteTree.h"
#include "TestFiles.h"
#include "TestLoop.h"
#include "TlsServers.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QString address(const RealFtpServer& s, const QString& path = {}, const QString& scheme = "ftp") {
    return QStringLiteral("%1://%2:%3@127.0.0.1:%4/%5")
        .arg(scheme, s.user, s.password)
        .arg(s.port)
        .arg(path);
}

// Sizes where clients have lost the end of an upload on TLS 1.3, and a tree around them.
QMap<QString, QByteArray> tlsTree() {
    return {{"small.bin", pattern(64 * 1024, 21)},
            {"one.bin", pattern(1024 * 1024, 22)},
            {"five.bin", pattern(5 * 1024 * 1024, 23)},
            {"sub/odd.bin", pattern(200 * 1000 + 7, 24)},
            {"sub/deeper/three.bin", pattern(3 * 1000 * 1000 - 1, 25)},
            {"sub/empty.bin", QByteArray()}};
}

class TlsFixture {
public:
    TlsFixture() {
        if (!pki.failure().isEmpty()) return;
        cert = pki.Issue("localhost", {"DNS:localhost", "IP:127.0.0.1"});
    }
    TestPki pki;
    TestCertificate cert;
};

struct TlsCase {
    const char* server;  // "vsftpd", "pyftpdlib", "pure-ftpd" or "proftpd"
    const char* version; // "1.2" or "1.3"
};

class CliTlsServers : public ::testing::TestWithParam<TlsCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(tls.pki.failure().isEmpty()) << tls.pki.failure().toStdString();
        server = StartTlsServer(QLatin1String(GetParam().server), tls.cert);
        if (!server.ok() && server.failure.contains("needs root")) SERVER_REQUIRED(server.failure);
        ASSERT_TRUE(server.ok()) << server.failure.toStdString();
        ASSERT_TRUE(local.isValid());
    }
    QStringList tlsArgs() const {
        return {"--tls", "require", "--ca", tls.pki.caFile(), "--tls-max", GetParam().version};
    }
    TlsFixture tls;
    RealFtpServer server;
    QTemporaryDir local;
};

TEST_P(CliTlsServers, ATreeGoesUpAndDownByteIdenticalOverTlsWithTheSessionResumed) {
    const QMap<QString, QByteArray> tree = tlsTree();
    writeTree(local.path() + "/tree", tree);
    // Each upload several times: a lost end of file shows only now and then.
    for (int round = 0; round < 3; ++round) {
        const CliResult r =
            runCli(QStringList{"put", "-v", "-j", "3", "--on-exists", "overwrite"} + tlsArgs() +
                   QStringList{local.path() + "/tree", address(server)});
        ASSERT_EQ(r.exit, 0) << "round " << round << "\n" << shown(r);
        EXPECT_TRUE(r.err.contains(QStringLiteral("! TLSv%1").arg(GetParam().version))) << shown(r);
        EXPECT_FALSE(r.err.contains("without verification")) << shown(r);
        EXPECT_EQ(fileTree(server.root + "/tree"), tree) << "round " << round;
    }
    const CliResult r = runCli(QStringList{"get", "-j", "3"} + tlsArgs() +
                               QStringList{address(server, "tree"), local.path() + "/back"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(local.path() + "/back/tree"), tree);
    const CliResult ls =
        runCli(QStringList{"ls"} + tlsArgs() + QStringList{address(server, "tree")});
    ASSERT_EQ(ls.exit, 0) << shown(ls);
    EXPECT_TRUE(ls.out.contains(QStringLiteral("- %1 ").arg(5 * 1024 * 1024))) << shown(ls);
}

TEST_P(CliTlsServers, AnInterruptedDownloadIsResumedOverTls) {
    const QByteArray data = pattern(3 * 1024 * 1024, 26);
    writeFile(server.root + "/r.bin", data);
    // What an interrupted run leaves: a hidden part file, and the record of the remote
    // file it is a part of (its path and size).
    writeFile(local.path() + "/.r.bin.1quillon-part", data.left(1234567));
    writeFile(local.path() + "/.r.bin.1quillon-part.origin",
              "remote=" + (server.remoteRoot + "/r.bin").toUtf8() +
                  "\nsize=" + QByteArray::number(data.size()) + "\n");
    const CliResult r = runCli(QStringList{"get", "-v", "--on-exists", "resume"} + tlsArgs() +
                               QStringList{address(server, "r.bin"), local.path()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.err.contains("> REST 1234567")) << shown(r);
    EXPECT_EQ(readFile(local.path() + "/r.bin"), data);
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"r.bin"});
}

INSTANTIATE_TEST_SUITE_P(Servers, CliTlsServers,
                         ::testing::Values(TlsCase{"vsftpd", "1.2"}, TlsCase{"vsftpd", "1.3"},
                                           TlsCase{"pyftpdlib", "1.2"}, TlsCase{"pyftpdlib", "1.3"},
                                           TlsCase{"pure-ftpd", "1.2"}, TlsCase{"pure-ftpd", "1.3"},
                                           TlsCase{"proftpd", "1.2"}, TlsCase{"proftpd", "1.3"}),
                         [](const ::testing::TestParamInfo<TlsCase>& info) {
                             std::string name =
                                 std::string(info.param.server) + "_tls" + info.param.version;
                             std::erase(name, '.');
                             std::erase(name, '-');
                             return name;
                         });

TEST(CliTls, ImplicitTlsOnItsOwnPort) {
    TlsFixture tls;
    ASSERT_TRUE(tls.pki.failure().isEmpty()) << tls.pki.failure().toStdString();
    RealFtpServer server = StartVsftpdTls(tls.cert, FtpsKind::Implicit);
    if (!server.ok() && server.failure.contains("needs root")) SERVER_REQUIRED(server.failure);
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    QTemporaryDir local;
    writeFile(local.path() + "/i.bin", pattern(777777, 27));
    CliResult r = runCli({"put", "-v", "--ca", tls.pki.caFile(), local.path() + "/i.bin",
                          address(server, "", "ftps")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_FALSE(r.err.contains("AUTH TLS")) << shown(r); // TLS from the first byte
    EXPECT_EQ(readFile(server.root + "/i.bin"), pattern(777777, 27));
    r = runCli({"get", "--ca", tls.pki.caFile(), address(server, "i.bin", "ftps"),
                local.path() + "/back"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(readFile(local.path() + "/back/i.bin"), pattern(777777, 27));
}

// A site saved in the site manager with its encryption choice: --site connects with it,
// unless --tls says otherwise.
TEST(CliTls, ASavedSiteConnectsWithItsEncryptionChoice) {
    TlsFixture tls;
    ASSERT_TRUE(tls.pki.failure().isEmpty()) << tls.pki.failure().toStdString();
    RealFtpServer server = StartVsftpdTls(tls.cert, FtpsKind::Implicit);
    if (!server.ok() && server.failure.contains("needs root")) SERVER_REQUIRED(server.failure);
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    writeFile(server.root + "/s.txt", "s");
    const QString siteFile = freshSiteFile();
    {
        SiteTree sites(siteFile);
        sites.load();
        ASSERT_GE(sites.addEntry("Implicit", 0, "127.0.0.1", server.user, server.password,
                                 QString::number(server.port), QString(), server.root, true,
                                 RemoteSite::TlsImplicit),
                  0);
    }
    CliResult r = runCli({"ls", "-v", "--ca", tls.pki.caFile(), "--site", "Implicit"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.out.contains("s.txt")) << shown(r);
    EXPECT_FALSE(r.err.contains("AUTH TLS")) << shown(r); // TLS from the first byte
    // Plain FTP asked for on the command line: the server, which speaks only TLS, is
    // not reached in plain text.
    r = runCli({"ls", "--tls", "none", "--timeout", "5", "--site", "Implicit"});
    EXPECT_EQ(r.exit, 3) << shown(r);
    QFile::remove(siteFile);
}

TEST(CliTls, ACertificateIsTakenOnlyWhenItVerifiesOrIsNamed) {
    TlsFixture tls;
    ASSERT_TRUE(tls.pki.failure().isEmpty()) << tls.pki.failure().toStdString();
    // A certificate for another host, from the same authority.
    const TestCertificate other = tls.pki.Issue("other.example", {"DNS:other.example"});
    for (const TestCertificate* cert : {static_cast<const TestCertificate*>(&tls.cert), &other}) {
        RealFtpServer server = StartPyftpdlibTls(*cert);
        ASSERT_TRUE(server.ok()) << server.failure.toStdString();
        writeFile(server.root + "/x.bin", "x");
        const bool right = cert == &tls.cert;
        // The system's trust store knows nothing of the test authority: refused, with why.
        CliResult r = runCli({"ls", address(server)});
        EXPECT_EQ(r.exit, 3) << shown(r);
        EXPECT_TRUE(r.err.contains("certificate was not accepted")) << shown(r);
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(cert->sha256.toHex(':').toUpper())))
            << shown(r);
        // With the authority: taken for the right host, refused for the wrong one.
        r = runCli({"ls", "--ca", tls.pki.caFile(), address(server)});
        EXPECT_EQ(r.exit, right ? 0 : 3) << shown(r);
        if (!right) {
            EXPECT_TRUE(r.err.contains("mismatch")) << shown(r);
        }
        // Named by its fingerprint (colons or not, any case): taken; another one: refused.
        r = runCli(
            {"ls", "--fingerprint", QString::fromLatin1(cert->sha256.toHex()), address(server)});
        EXPECT_EQ(r.exit, 0) << shown(r);
        QByteArray wrong = cert->sha256;
        wrong[0] = char(wrong[0] ^ 1);
        r = runCli({"ls", "--ca", tls.pki.caFile(), "--fingerprint",
                    QString::fromLatin1(wrong.toHex(':').toUpper()), address(server)});
        EXPECT_EQ(r.exit, 3) << shown(r);
        // --insecure takes it, and says so.
        r = runCli({"ls", "--insecure", address(server)});
        EXPECT_EQ(r.exit, 0) << shown(r);
        EXPECT_TRUE(r.err.contains("warning") && r.err.contains("without verification"))
            << shown(r);
    }
}

TEST(CliTls, WithoutTlsOnTheServerRequireRefusesBeforeTheUserNameAndTryWarns) {
    RealFtpServer server = StartPyftpdlib();
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    writeFile(server.root + "/p.bin", "p");
    CliResult r = runCli({"ls", "-v", "--tls", "require", address(server)});
    EXPECT_EQ(r.exit, 3) << shown(r);
    EXPECT_TRUE(r.err.contains("> AUTH TLS")) << shown(r);
    EXPECT_FALSE(r.err.contains("> USER")) << shown(r);
    EXPECT_TRUE(r.err.contains("refused FTP over TLS")) << shown(r);
    r = runCli({"ls", address(server)});
    EXPECT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.err.contains("warning") && r.err.contains("unencrypted")) << shown(r);
    r = runCli({"ls", "--tls", "none", "-v", address(server)});
    EXPECT_EQ(r.exit, 0) << shown(r);
    EXPECT_FALSE(r.err.contains("AUTH")) << shown(r);
}

// The server goes away in the middle of a download over TLS: the attempt fails, what
// arrived is kept, and the next attempt resumes it to the last byte.
TEST(CliTls, ADownloadCutOffByTheServerIsResumedOnTheNextAttempt) {
    TlsFixture tls;
    ASSERT_TRUE(tls.pki.failure().isEmpty()) << tls.pki.failure().toStdString();
    RealFtpServer server = StartPyftpdlib(300 * 1024, tls.cert.certFile, tls.cert.keyFile);
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    const QByteArray data = pattern(3 * 1024 * 1024, 28);
    writeFile(server.root + "/cut.bin", data);
    QTemporaryDir local;
    QProcess p;
    p.setProcessEnvironment(cliEnvironment());
    p.start(QStringLiteral(QUILLON_CLI), {"get", "-v", "--tls", "require", "--ca", tls.pki.caFile(),
                                          address(server, "cut.bin"), local.path()});
    ASSERT_TRUE(p.waitForStarted());
    const QString target = local.path() + "/cut.bin";
    ASSERT_TRUE(waitFor(
        [&] { return QFileInfo(local.path() + "/.cut.bin.1quillon-part").size() > 400 * 1024; },
        30000));
    RestartPyftpdlib(server); // at full speed, TLS as before
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(QRegularExpression("> REST [1-9]"))) << err.toStdString();
    EXPECT_EQ(readFile(target), data);
}

TEST(CliTls, ThroughSocks5) {
    TlsFixture tls;
    ASSERT_TRUE(tls.pki.failure().isEmpty()) << tls.pki.failure().toStdString();
    RealFtpServer server = StartVsftpdTls(tls.cert);
    if (!server.ok() && server.failure.contains("needs root")) SERVER_REQUIRED(server.failure);
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    const quint16 port = freePort();
    ServerProcess socks(QStringLiteral("microsocks"),
                        {"-i", "127.0.0.1", "-p", QString::number(port)});
    ASSERT_TRUE(socks.started());
    ASSERT_TRUE(waitForPort(port));
    const QMap<QString, QByteArray> tree = tlsTree();
    writeTree(server.root + "/tree", tree);
    QTemporaryDir local;
    const CliResult r =
        runCli({"get", "--tls", "require", "--ca", tls.pki.caFile(), "--socks5",
                QStringLiteral("127.0.0.1:%1").arg(port), address(server, "tree"), local.path()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(local.path() + "/tree"), tree);
}

} // namespace
