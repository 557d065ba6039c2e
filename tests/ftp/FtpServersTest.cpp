/*
 * Runs the FTP client against real server processes started by the test harness, and through a
 * microsocks SOCKS5 proxy. The parameterized fixture logs in to the server's test account before
 * each test, and attaches a recorder whose dialogue is printed when the test fails. Tests put
 * files straight into the server's root directory, then check the results on disk through
 * serverPath, so each transfer is checked byte for byte at both ends. Uploads are checked only
 * after polling until the server's file reaches the full size. The MLSD and SOCKS tests start
 * their own servers and clients outside the fixture.
 */
#include "ServerRequired.h"
#include "FtpRecorder.h"
#include "Listing.h"
#include "RealServerTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// Gives the same bytes for the same size and seed, so expected data is rebuilt rather than stored.
// Each byte is the low byte of the state after one shift-and-xor round.
QByteArray pattern(int size, int seed) {
    QByteArray b(size, Qt::Uninitialized);
    // The +1 makes seed 0 start from 1. A state of zero would stay zero under the shifts and xors
    // and give only zero bytes.
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as a marker rather than as empty bytes, so comparing it
    // with expected data fails instead of matching an empty expectation.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// The client set up for the server's test account.
void account(TFtpClient& client, const RealFtpServer& server) {
    client.SetHostName(QStringLiteral("127.0.0.1"));
    client.SetPort(QString::number(server.port));
    client.SetUserName(server.user);
    client.SetPassWord(server.password);
    client.SetTimeout(20);
}

class FtpServersTest : public RealServerTest {
protected:
    // When the base reports stopped(), no temporary directory, account or connection is set up.
    void SetUp() override {
        RealServerTest::SetUp();
        if (stopped()) return;
        local = std::make_unique<QTemporaryDir>();
        account(client, server);
        // Attached before Connect, so the login exchange is in the dialogue as well.
        rec.attach(client);
        ASSERT_TRUE(client.Connect()) << client.ErrorMessage().toStdString();
    }
    void TearDown() override {
        if (HasFailure())
            std::cerr << "FTP dialogue:\n" << rec.display.join(u'\n').toStdString() << '\n';
        // Quit is sent only on a live control connection; a test that lost the connection ends
        // without it.
        if (client.Connected()) client.Quit();
    }
    QString localPath(const QString& name) const { return local->path() + u'/' + name; }
    QString serverPath(const QString& name) const { return server.root + u'/' + name; }

    std::unique_ptr<QTemporaryDir> local;
    TFtpClient client;
    FtpRecorder rec;
};

TEST_P(FtpServersTest, BrowsesAndLists) {
    QDir(server.root).mkpath(QStringLiteral("pub/sub"));
    writeFile(serverPath(QStringLiteral("pub/readme.txt")), "hello\n");
    writeFile(serverPath(QStringLiteral("pub/data.bin")), pattern(1234, 1));

    ASSERT_TRUE(client.Pwd());
    // Remembered so CDup can be checked against the directory the login started in.
    const QString home = client.QuotedPath();
    EXPECT_FALSE(home.isEmpty());
    client.SetHostDirName(QStringLiteral("pub"));
    ASSERT_TRUE(client.Cwd()) << client.ErrorMessage().toStdString();
    ASSERT_TRUE(client.Pwd());
    EXPECT_TRUE(client.QuotedPath().endsWith(QLatin1String("/pub")))
        << client.QuotedPath().toStdString();
    // Listings are taken in ASCII mode; both the passive and the active pass use it.
    EXPECT_TRUE(client.TypeAscii());

    for (bool passive : {true, false}) {
        client.SetPassive(passive);
        client.SetHostFileName(QString());
        client.SetLocalFileName(localPath(QStringLiteral("listing.txt")));
        ASSERT_TRUE(client.Dir()) << client.ErrorMessage().toStdString();
        ListingColumns columns;
        ReadListingFile(localPath(QStringLiteral("listing.txt")), columns);
        QStringList names;
        for (const std::string& n : columns.names)
            names << QString::fromStdString(n);
        // Sorted because servers list entries in their own order.
        names.sort();
        EXPECT_EQ(names, (QStringList{"data.bin", "readme.txt", "sub"}))
            << (passive ? "passive" : "active");
        // If "sub" is absent, this index equals the name count, and at() below throws rather than
        // reading past the end.
        const auto sub =
            std::find(columns.names.begin(), columns.names.end(), "sub") - columns.names.begin();
        EXPECT_EQ(columns.types.at(size_t(sub)), "<DIR>");
    }
    ASSERT_TRUE(client.CDup());
    ASSERT_TRUE(client.Pwd());
    EXPECT_EQ(client.QuotedPath(), home);
}

TEST_P(FtpServersTest, DownloadsAndUploadsByteForByteInBothModes) {
    // 5 << 20 is 5242880 bytes, large enough to take many reads on the data connection.
    const QByteArray data = pattern(5 << 20, 2);
    writeFile(serverPath(QStringLiteral("down.bin")), data);
    ASSERT_TRUE(client.TypeBinary());
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        client.SetPassive(passive);
        client.SetHostFileName(QStringLiteral("down.bin"));
        client.SetLocalFileName(localPath(QStringLiteral("down.bin")));
        ASSERT_TRUE(client.Get()) << client.ErrorMessage().toStdString();
        EXPECT_TRUE(readFile(localPath(QStringLiteral("down.bin"))) == data);

        // A separate remote name per mode keeps the active upload from overwriting the passive
        // one, so each mode's upload is checked on its own.
        const QString upName =
            passive ? QStringLiteral("up-passive.bin") : QStringLiteral("up-active.bin");
        client.SetHostFileName(upName);
        client.SetLocalFileName(localPath(QStringLiteral("down.bin")));
        ASSERT_TRUE(client.Put()) << client.ErrorMessage().toStdString();
        // The client's reply can come before the server's file is complete on disk, so the size is
        // polled before the contents are compared.
        ASSERT_TRUE(waitFor([&] { return QFileInfo(serverPath(upName)).size() == data.size(); }));
        EXPECT_TRUE(readFile(serverPath(upName)) == data);
    }
    client.SetHostFileName(QStringLiteral("down.bin"));
    // SIZE is asked only after both modes ran, and must still report the original 5242880 bytes of
    // the downloaded file.
    ASSERT_TRUE(client.Size());
    EXPECT_EQ(client.RemoteSize(), data.size());
}

TEST_P(FtpServersTest, ResumesDownloadsAndUploads) {
    const QByteArray data = pattern(3 << 20, 3);
    writeFile(serverPath(QStringLiteral("whole.bin")), data);
    ASSERT_TRUE(client.TypeBinary());
    client.SetPassive(true);

    // The local copy holds the first 1 << 20 = 1048576 bytes. RestGet restarts from that size, so
    // the recorded dialogue must show REST 1048576 and the file must end up equal to all 3145728
    // bytes.
    writeFile(localPath(QStringLiteral("part.bin")), data.left(1 << 20));
    client.SetHostFileName(QStringLiteral("whole.bin"));
    client.SetLocalFileName(localPath(QStringLiteral("part.bin")));
    ASSERT_TRUE(client.RestGet()) << client.ErrorMessage().toStdString();
    EXPECT_TRUE(readFile(localPath(QStringLiteral("part.bin"))) == data);
    EXPECT_TRUE(rec.display.contains(QStringLiteral("> REST 1048576")));

    // Upload a first part, then the rest from the size the server reports.
    writeFile(localPath(QStringLiteral("first.bin")), data.left(700000));
    client.SetHostFileName(QStringLiteral("resumed.bin"));
    client.SetLocalFileName(localPath(QStringLiteral("first.bin")));
    // The upload holds the first 700000 bytes of data. Since all.bin starts with the same bytes,
    // resuming at the server's reported size (700000) sends only the remaining 2445728.
    ASSERT_TRUE(client.Put()) << client.ErrorMessage().toStdString();
    ASSERT_TRUE(client.Size());
    EXPECT_EQ(client.RemoteSize(), 700000);
    writeFile(localPath(QStringLiteral("all.bin")), data);
    client.SetLocalFileName(localPath(QStringLiteral("all.bin")));
    client.SetRestartOffset(client.RemoteSize());
    ASSERT_TRUE(client.RestPut()) << client.ErrorMessage().toStdString();
    ASSERT_TRUE(waitFor([&] {
        return QFileInfo(serverPath(QStringLiteral("resumed.bin"))).size() == data.size();
    }));
    EXPECT_TRUE(readFile(serverPath(QStringLiteral("resumed.bin"))) == data);
}

TEST_P(FtpServersTest, ManagesFilesAndFolders) {
    client.SetHostFileName(QStringLiteral("newdir"));
    // Mkd takes its name from HostFileName, and QuotedPath afterwards holds the path from the
    // server's reply, which must end in the new name.
    ASSERT_TRUE(client.Mkd()) << client.ErrorMessage().toStdString();
    EXPECT_TRUE(QFileInfo(serverPath(QStringLiteral("newdir"))).isDir());
    EXPECT_TRUE(client.QuotedPath().endsWith(QLatin1String("newdir")))
        << client.QuotedPath().toStdString();
    ASSERT_TRUE(client.Rmd());
    EXPECT_FALSE(QFileInfo::exists(serverPath(QStringLiteral("newdir"))));

    writeFile(localPath(QStringLiteral("f.txt")), "content");
    client.SetHostFileName(QStringLiteral("old name.txt"));
    client.SetLocalFileName(localPath(QStringLiteral("f.txt")));
    client.SetPassive(true);
    ASSERT_TRUE(client.Put());
    client.SetHostFileName(QStringLiteral("old name.txt"));
    // Ren renames HostFileName to the name held in LocalFileName; the name with spaces checks that
    // it goes over unsplit.
    client.SetLocalFileName(QStringLiteral("new name.txt"));
    ASSERT_TRUE(client.Ren()) << client.ErrorMessage().toStdString();
    EXPECT_TRUE(QFileInfo::exists(serverPath(QStringLiteral("new name.txt"))));
    client.SetHostFileName(QStringLiteral("new name.txt"));
    ASSERT_TRUE(client.Dele());
    EXPECT_FALSE(QFileInfo::exists(serverPath(QStringLiteral("new name.txt"))));

    client.SetHostFileName(QStringLiteral("missing.txt"));
    EXPECT_FALSE(client.Dele());
    // A failed DELE reports the server's 550 through ReplyCode and leaves the control connection
    // usable.
    EXPECT_EQ(client.ReplyCode(), 550);
    EXPECT_TRUE(client.Connected());
}

// The lambda names each instance after its server, so failures read as
// Real/FtpServersTest.Test/vsftpd.
INSTANTIATE_TEST_SUITE_P(Real, FtpServersTest, ::testing::Values("pyftpdlib", "vsftpd"),
                         [](const auto& info) { return std::string(info.param); });

void listThroughMicrosocks(const QString& socksUser, const QString& socksPassword) {
    RealFtpServer server = StartPyftpdlib();
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    writeFile(server.root + QStringLiteral("/a.txt"), "a");
    const quint16 socksPort = freePort();
    QStringList args = {"-i", "127.0.0.1", "-p", QString::number(socksPort)};
    // With an empty user, microsocks gets no credentials and accepts anyone; with one, the proxy
    // demands the user name and password, and the client must send them.
    if (!socksUser.isEmpty()) args << "-u" << socksUser << "-P" << socksPassword;
    ServerProcess socks(QStringLiteral("microsocks"), args);
    ASSERT_TRUE(socks.started() && waitForPort(socksPort));

    TFtpClient client;
    client.SetConnectionType(ftpSocks5);
    client.SetSocksServer(QStringLiteral("127.0.0.1"));
    client.SetSocksPort(QString::number(socksPort));
    client.SetSocksUserCode(socksUser);
    client.SetSocksPassword(socksPassword);
    client.SetHostName(QStringLiteral("127.0.0.1"));
    client.SetPort(QString::number(server.port));
    client.SetUserName(server.user);
    client.SetPassWord(server.password);
    int controlThroughSocks = 0, dataThroughSocks = 0;
    // Counts only handshakes reported with error code 0, so a failed SOCKS negotiation is not
    // counted.
    client.ControlSocket()->OnSocksConnected = [&](TCustomWSocket*, uint16_t e) {
        controlThroughSocks += e == 0;
    };
    client.DataSocket()->OnSocksConnected = [&](TCustomWSocket*, uint16_t e) {
        dataThroughSocks += e == 0;
    };
    ASSERT_TRUE(client.Connect()) << client.ErrorMessage().toStdString();
    EXPECT_EQ(controlThroughSocks, 1);
    QTemporaryDir local;
    // Two listings, because each opens its own data connection, and each must be counted through
    // the proxy.
    for (int i = 0; i < 2; ++i) {
        client.SetLocalFileName(local.filePath(QStringLiteral("list.txt")));
        ASSERT_TRUE(client.Dir()) << client.ErrorMessage().toStdString();
        EXPECT_TRUE(readFile(local.filePath(QStringLiteral("list.txt"))).contains("a.txt"));
    }
    // Every data connection went through the SOCKS server, not only the first.
    EXPECT_EQ(dataThroughSocks, 2);
    client.Quit();
}

// The servers that offer machine listings: after FEAT the listing is MLSD, read by its
// facts, with hidden entries, exact sizes, names with spaces at both ends and UTF-8
// names byte for byte; passive data connections use EPSV.
TEST(FtpMachineListings, ServersThatOfferMlsdListEveryEntryExactly) {
    for (const char* name : {"pyftpdlib", "proftpd", "pure-ftpd"}) {
        SCOPED_TRACE(name);
        RealFtpServer server = StartServer(QLatin1String(name));
        // A server that can only run with root privileges is reported as missing and skipped. Any
        // other failure to start fails the test.
        if (!server.ok() && server.failure.contains("needs root")) {
            SERVER_MISSING(server.failure);
            continue;
        }
        ASSERT_TRUE(server.ok()) << server.failure.toStdString();
        const QString utf8 = QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe2\x82\xac.txt");
        writeFile(server.root + "/.hidden", "h");
        // Two spaces at each end of the name check that listing parsing keeps them; 123457 bytes
        // checks that the exact size fact is read.
        writeFile(server.root + "/  spaced  ", pattern(123457, 3));
        writeFile(server.root + u'/' + utf8, pattern(4096, 4));
        QDir(server.root).mkpath("folder");
        TFtpClient client;
        FtpRecorder rec;
        rec.attach(client);
        account(client, server);
        client.SetAskFeatures(true);
        client.SetMachineListing(true);
        client.SetPassive(true);
        ASSERT_TRUE(client.Connect()) << client.ErrorMessage().toStdString();
        EXPECT_TRUE(client.UsesMlsd()) << client.Features().join(' ').toStdString();
        // Some servers log in somewhere other than the directory the test wrote into; the client
        // moves there first.
        if (!server.remoteRoot.isEmpty()) {
            client.SetHostDirName(server.remoteRoot);
            ASSERT_TRUE(client.Cwd()) << client.ErrorMessage().toStdString();
        }
        QTemporaryDir local;
        client.SetHostFileName(QString());
        client.SetLocalFileName(local.filePath("mlsd.txt"));
        ASSERT_TRUE(client.Dir()) << client.ErrorMessage().toStdString();
        const QString dialogue = rec.display.join(u'\n');
        EXPECT_TRUE(dialogue.contains("> MLSD")) << dialogue.toStdString();
        // EPSV is expected in the dialogue only when FEAT announced it.
        if (client.HasFeature("EPSV")) {
            EXPECT_TRUE(dialogue.contains("> EPSV")) << dialogue.toStdString();
        }
        ListingColumns c;
        ReadListingFile(local.filePath("mlsd.txt"), c);
        // Keyed by name so the server's order does not matter. A missing name read through
        // operator[] gives empty strings and fails its check.
        std::map<std::string, std::pair<std::string, std::string>> entries; // size, type
        for (size_t i = 0; i < c.count(); ++i)
            entries[c.names[i]] = {c.sizes[i], c.types[i]};
        EXPECT_EQ(entries.count(".hidden"), 1u);
        EXPECT_EQ(entries["  spaced  "].first, "123457");
        EXPECT_EQ(entries[utf8.toStdString()].first, "4096");
        EXPECT_EQ(entries["folder"].second, "<DIR>");
        // The listing's own directory entry must not appear among the names.
        EXPECT_EQ(entries.count("."), 0u);
        // The name comes back as the server knows it: the file downloads byte for byte.
        client.SetHostFileName(utf8);
        client.SetLocalFileName(local.filePath("back"));
        // Binary type is set explicitly before the download so the bytes come back unchanged.
        client.SetBinary(true);
        ASSERT_TRUE(client.TypeSet());
        ASSERT_TRUE(client.Get()) << client.ErrorMessage().toStdString();
        EXPECT_EQ(readFile(local.filePath("back")), pattern(4096, 4));
        client.Quit();
    }
}

TEST(FtpThroughSocks, LoginAndListingsThroughMicrosocks) {
    listThroughMicrosocks({}, {});
}

TEST(FtpThroughSocks, WithSocksPassword) {
    listThroughMicrosocks(QStringLiteral("sockuser"), QStringLiteral("sockpass"));
}

} // namespace

namespace {

TEST(FtpThroughSocks, FailuresNameTheSocksServerInWords) {
    RealFtpServer server = StartPyftpdlib();
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    const quint16 socksPort = freePort();
    ServerProcess socks(
        QStringLiteral("microsocks"),
        {"-i", "127.0.0.1", "-p", QString::number(socksPort), "-u", "sockuser", "-P", "right"});
    ASSERT_TRUE(socks.started() && waitForPort(socksPort));
    const QString socksServer = QStringLiteral("127.0.0.1:%1").arg(socksPort);
    struct Case {
        const char* what;
        QString port, password, reply;
    };
    const Case cases[] = {
        {"wrong SOCKS password", QString::number(socksPort), "wrong",
         "500 SOCKS5 server " + socksServer + " rejected the user name or password"},
        {"SOCKS server down", QString::number(freePort()), "right",
         "500 Connection refused by SOCKS5 server 127.0.0.1:"},
    };
    for (const Case& c : cases) {
        TFtpClient client;
        client.SetConnectionType(ftpSocks5);
        client.SetSocksServer(QStringLiteral("127.0.0.1"));
        client.SetSocksPort(c.port);
        client.SetSocksUserCode(QStringLiteral("sockuser"));
        client.SetSocksPassword(c.password);
        client.SetHostName(QStringLiteral("127.0.0.1"));
        client.SetPort(QString::number(server.port));
        client.SetUserName(server.user);
        client.SetPassWord(server.password);
        EXPECT_FALSE(client.Connect()) << c.what;
        EXPECT_TRUE(client.LastReply().startsWith(c.reply))
            << c.what << ": " << client.LastReply().toStdString();
        // The failure text must come from the client's own SOCKS wording, not from a generic
        // socket error string.
        EXPECT_FALSE(client.LastReply().contains(QLatin1String("Not a WinSock error"))) << c.what;
    }
}

} // namespace
