// The four servers on the IPv6 loopback address, driven by quillon-cli: an address in
// brackets, a tree up with extended passive mode and back with extended active mode
// (EPRT naming the connection's own address), byte-identical.
#include "CliRun.h"
#include "RealServerTest.h"
#include "TestFiles.h"

#include <QTemporaryDir>

namespace {

class CliIPv6 : public RealServerTest {
protected:
    void SetUp() override {
        UseIPv6Servers(true);
        RealServerTest::SetUp();
        UseIPv6Servers(false);
    }
    QString url(const QString& path) const {
        return QStringLiteral("ftp://%1:%2@%3:%4/%5")
            .arg(server.user, server.password, UrlHost(server))
            .arg(server.port)
            .arg(path);
    }
    QTemporaryDir local;
};

TEST_P(CliIPv6, ATreeGoesUpPassiveAndComesBackActiveOverIPv6) {
    ASSERT_EQ(server.host, QStringLiteral("::1"));
    const QMap<QString, QByteArray> tree = {
        {"one.bin", pattern(70000, 1)},
        {"sub/two.bin", pattern(1234, 2)},
        {"sub/empty.dat", QByteArray()},
    };
    writeTree(local.path() + "/tree", tree);

    CliResult r = runCli({"put", "-v", local.path() + "/tree", url("")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("> EPSV"))) << shown(r);
    EXPECT_FALSE(r.err.contains(QStringLiteral("> PASV"))) << shown(r);
    EXPECT_EQ(fileTree(server.root + "/tree"), tree);

    r = runCli({"ls", url("tree/sub/")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("two.bin"))) << shown(r);

    // One connection: pyftpdlib stops reading a control connection opened while another
    // session's active data connection is being made (Python's own ftplib sees it too).
    r = runCli({"get", "-v", "-j", "1", "--active", url("tree"), local.path() + "/back"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("> EPRT |2|::1|"))) << shown(r);
    EXPECT_FALSE(r.err.contains(QStringLiteral("> PORT "))) << shown(r);
    EXPECT_EQ(fileTree(local.path() + "/back/tree"), tree);
}

INSTANTIATE_TEST_SUITE_P(Servers, CliIPv6, EveryServer(), ServerTestName);

} // namespace
