// The window on an IPv6 server: the quick bar takes the address in brackets as a URL
// writes it, the folder is listed, and a download through the queue names the site in
// brackets too ("[::1]:port"), which the worker reads back to reach the same server.
#include "QueueManager.h"
#include "ServerWindowTest.h"

#include <QComboBox>
#include <QTemporaryDir>

namespace {

class IPv6WindowTest : public ServerWindowTest {
protected:
    void SetUp() override {
        UseIPv6Servers(true);
        ServerWindowTest::SetUp();
        UseIPv6Servers(false);
    }
};

TEST_P(IPv6WindowTest, TheQuickBarTakesABracketedAddressAndTheQueueReachesTheSameServer) {
    ASSERT_EQ(server.host, QStringLiteral("::1"));
    const QByteArray data = pattern(300000, 9);
    writeShared(server.root + "/six.bin", data);
    typeQuickConnect(w.get(), QStringLiteral("[::1]"), server.user, server.password,
                     QString::number(server.port));
    choosePlainFtp(w.get());
    control<QToolButton>(w.get(), "quick_connect")->click();
    ASSERT_TRUE(idle()) << "no listing";
    ASSERT_NE(remoteRow("six.bin"), nullptr) << shownRows().toStdString();

    QTemporaryDir local;
    pane()->GoTo(local.path());
    ASSERT_TRUE(waitFor([&] { return QDir(pane()->CurrentFolder()) == QDir(local.path()); }));
    selectRemote({"six.bin"});
    act("Download_Button")->trigger();
    ASSERT_TRUE(waitFor([&] { return top(0) && top(0)->state() == DownloadDone; }, 30000))
        << (top(0) ? top(0)->state() : -1);
    EXPECT_EQ(readFile(local.path() + "/six.bin"), data);
    EXPECT_EQ(top(0)->column(6), QStringLiteral("[::1]:%1").arg(server.port).toUtf8());
}

INSTANTIATE_TEST_SUITE_P(Servers, IPv6WindowTest, ::testing::Values("pyftpdlib", "vsftpd"),
                         ServerTestName);

} // namespace
