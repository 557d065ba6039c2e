// Listing a whole tree through the remote file system: against a scripted FTP server whose
// folders are known, every entry with its path below the top, and a folder the server
// refuses named as unread, never taken for empty.
#include "RemoteTreeList.h"
#include "FakeFtpServer.h"
#include "FtpFileSystem.h"
#include "TestLoop.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

QString fileLine(const char* name) {
    return QStringLiteral("-rw-r--r-- 1 u g 5 Jan 1 2000 ") + QLatin1String(name);
}
QString folderLine(const char* name) {
    return QStringLiteral("drwxr-xr-x 2 u g 0 Jan 1 2000 ") + QLatin1String(name);
}

class RemoteTreeListTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.followCwd = true;
        server.folders["/t"] = {folderLine("a"), fileLine("f1"), fileLine(".hidden"),
                                folderLine("bad")};
        server.folders["/t/a"] = {fileLine("g"), folderLine("deeper")};
        server.folders["/t/a/deeper"] = {fileLine("h")};
        server.folders["/t/bad"] = {fileLine("never")};
        RemoteSite site;
        site.host = QStringLiteral("127.0.0.1");
        site.port = server.port().toInt();
        site.user = QStringLiteral("alice");
        site.password = QStringLiteral("pw");
        bool connected = false;
        auto c = QObject::connect(&fs, &RemoteFileSystem::done,
                                  [&](const RemoteOutcome& o) { connected = o.ok; });
        fs.Connect(site);
        ASSERT_TRUE(waitFor([&] { return connected; }, 10000));
        QObject::disconnect(c);
    }
    QSet<QString> paths() const {
        QSet<QString> p;
        for (const RemoteTreeList::Entry& e : walk.Entries())
            p.insert(e.path + (e.entry.kind == RemoteEntry::Folder ? "/" : ""));
        return p;
    }
    void list() {
        bool ended = false;
        QObject::connect(&walk, &RemoteTreeList::finished, [&] { ended = true; });
        walk.Start(QStringLiteral("/t"));
        ASSERT_TRUE(waitFor([&] { return ended; }, 15000))
            << server.transcript.join('|').toStdString();
        EXPECT_FALSE(walk.Running());
    }

    FakeFtpServer server;
    FtpFileSystem fs;
    RemoteTreeList walk{fs};
};

TEST_F(RemoteTreeListTest, EveryEntryOfTheTreeHasItsPathBelowTheTop) {
    server.folders.remove("/t/bad");
    server.folders["/t"].removeLast();
    list();
    EXPECT_EQ(paths(), (QSet<QString>{"a/", "f1", ".hidden", "a/g", "a/deeper/", "a/deeper/h"}));
    EXPECT_TRUE(walk.Complete());
    // Hidden entries asked for; each folder once, where the server says it is.
    EXPECT_EQ(server.commands().count("LIST -aL"), 3) << server.commands().join('|').toStdString();
}

TEST_F(RemoteTreeListTest, AFolderTheServerRefusesIsNamedAndTheRestIsStillListed) {
    server.intercept = [](FakeFtpServer& s, const QString& line) {
        if (line != QLatin1String("CWD /t/bad")) return false;
        s.send("550 bad: Permission denied\r\n");
        return true;
    };
    list();
    EXPECT_FALSE(walk.Complete());
    ASSERT_EQ(walk.UnreadFolders().size(), 1);
    EXPECT_EQ(walk.UnreadFolders().first().folder, QStringLiteral("bad"));
    EXPECT_TRUE(walk.UnreadFolders().first().why.contains("Permission denied"));
    EXPECT_TRUE(paths().contains("a/deeper/h"));
    EXPECT_FALSE(paths().contains("bad/never"));
}

TEST_F(RemoteTreeListTest, AConnectionLostOnTheWayIsOpenedAgainAndTheFolderListedAgain) {
    bool dropped = false;
    server.intercept = [&dropped](FakeFtpServer& s, const QString& line) {
        if (dropped || line != QLatin1String("CWD /t/a")) return false;
        dropped = true;
        s.closeControl();
        return true;
    };
    list();
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(walk.Complete()) << walk.UnreadFolders().size();
    EXPECT_TRUE(paths().contains("a/deeper/h"));
    EXPECT_EQ(server.commands().count("USER alice"), 2);
}

} // namespace
