// FTP through the remote file system interface, on each real server: the login and its
// refusal, listings read into entries, the folder and file operations checked on the
// server's disk, transfers byte-identical with resume from an offset, a cancel, and a
// request while another runs.
#include "FtpFileSystem.h"
#include "FakeFtpServer.h"
#include "RealServerTest.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <optional>

namespace {

class FtpFileSystemTest : public RealServerTest {
protected:
    void SetUp() override {
        RealServerTest::SetUp();
        if (stopped()) return;
        local = scratch.path();
    }
    RemoteSite account(const QString& password = QString()) const {
        RemoteSite a;
        a.host = server.host;
        a.port = server.port;
        a.user = server.user;
        a.password = password.isEmpty() ? server.password : password;
        return a;
    }
    RemoteOutcome call(const std::function<void()>& start) {
        std::optional<RemoteOutcome> outcome;
        auto c = QObject::connect(&fs, &RemoteFileSystem::done,
                                  [&](const RemoteOutcome& o) { outcome = o; });
        start();
        waitFor([&] { return outcome.has_value(); }, 30000);
        QObject::disconnect(c);
        return outcome.value_or(RemoteOutcome::Failed(QStringLiteral("no answer")));
    }
    // The path the server knows a file of its root folder by, and the file on the disk.
    QString remote(const QString& name) const { return server.remoteRoot + u'/' + name; }
    QString onDisk(const QString& name) const { return server.root + u'/' + name; }
    const RemoteEntry* entry(const QString& name) const {
        for (const RemoteEntry& e : fs.Entries())
            if (e.name == name) return &e;
        return nullptr;
    }
    static int modeOf(const QString& path) {
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        return int(st.st_mode & 07777);
    }

    QTemporaryDir scratch;
    QString local;
    FtpFileSystem fs;
};

TEST_P(FtpFileSystemTest, ALoginListsEntriesAndAWrongPasswordIsRefused) {
    const RemoteOutcome wrong = call([&] { fs.Connect(account("not-the-password")); });
    EXPECT_FALSE(wrong.ok);
    EXPECT_TRUE(wrong.noLogin);
    EXPECT_FALSE(wrong.message.isEmpty());

    writeFile(onDisk("dir/inner.txt"), "x");
    writeFile(onDisk("seven.bin"), pattern(7777, 1));
    writeFile(onDisk(".hidden"), "h");
    ::chmod(QFile::encodeName(onDisk("seven.bin")).constData(), 0640);
    // A shared folder's set-group-ID bit shows in its listing line: still a folder.
    ::chmod(QFile::encodeName(onDisk("dir")).constData(), 02775);
    const RemoteOutcome login = call([&] { fs.Connect(account()); });
    ASSERT_TRUE(login.ok) << login.message.toStdString();
    EXPECT_FALSE(login.noLogin);
    EXPECT_FALSE(fs.HomeFolder().isEmpty());

    const RemoteOutcome listed = call([&] { fs.List(server.remoteRoot + u'/'); });
    ASSERT_TRUE(listed.ok) << listed.message.toStdString();
    const RemoteEntry* seven = entry("seven.bin");
    const RemoteEntry* dir = entry("dir");
    ASSERT_TRUE(seven && dir);
    EXPECT_EQ(seven->kind, RemoteEntry::File);
    EXPECT_EQ(seven->size, 7777);
    EXPECT_EQ(dir->kind, RemoteEntry::Folder);
    EXPECT_TRUE(entry(".hidden")) << "hidden entries are listed";
    EXPECT_FALSE(entry(".") || entry(".."));
    // Every server here gives Unix modes, in its listing or its facts.
    EXPECT_EQ(seven->mode & 0777, 0640);
    // The file's time, to the minute at least (vsftpd's lines give no seconds).
    ASSERT_TRUE(seven->modified.isValid());
    const QDateTime written = QFileInfo(onDisk("seven.bin")).lastModified().toUTC();
    EXPECT_LE(std::abs(seven->modified.secsTo(written)), 60);

    // A name relative to the login folder, as SFTP takes it; and a folder not there.
    ASSERT_TRUE(call([&] { fs.Stat(remote("seven.bin")); }).ok);
    EXPECT_EQ(fs.Stated().kind, RemoteEntry::File);
    EXPECT_EQ(fs.Stated().size, 7777);
    EXPECT_EQ(fs.Stated().name, QStringLiteral("seven.bin"));
    ASSERT_TRUE(call([&] { fs.Stat(remote("dir")); }).ok);
    EXPECT_EQ(fs.Stated().kind, RemoteEntry::Folder);
    const RemoteOutcome nothing = call([&] { fs.Stat(remote("nothing")); });
    EXPECT_FALSE(nothing.ok);
    EXPECT_TRUE(nothing.notFound) << nothing.message.toStdString();
    const RemoteOutcome noFolder = call([&] { fs.List(remote("nothing")); });
    EXPECT_FALSE(noFolder.ok);
    EXPECT_TRUE(fs.Entries().isEmpty());
}

TEST_P(FtpFileSystemTest, FoldersAndFilesAreMadeRenamedChangedAndRemovedOnTheDisk) {
    ASSERT_TRUE(call([&] { fs.Connect(account()); }).ok);
    ASSERT_TRUE(call([&] { fs.MakeFolder(remote("made")); }).ok);
    EXPECT_TRUE(QFileInfo(onDisk("made")).isDir());
    EXPECT_FALSE(call([&] { fs.MakeFolder(remote("made")); }).ok);

    // Put there by the server's user, so that it may change the mode.
    writeFile(local + "/f.txt", "f");
    ASSERT_TRUE(call([&] { fs.Upload(local + "/f.txt", remote("made/f.txt"), 0); }).ok);
    const RemoteOutcome chmod = call([&] { fs.SetMode(remote("made/f.txt"), 0604); });
    ASSERT_TRUE(chmod.ok) << chmod.message.toStdString();
    EXPECT_EQ(modeOf(onDisk("made/f.txt")), 0604);
    ASSERT_TRUE(call([&] { fs.Rename(remote("made/f.txt"), remote("made/g.txt")); }).ok);
    EXPECT_EQ(readFile(onDisk("made/g.txt")), QByteArray("f"));
    EXPECT_FALSE(QFileInfo::exists(onDisk("made/f.txt")));

    const RemoteOutcome full = call([&] { fs.RemoveFolder(remote("made")); });
    EXPECT_FALSE(full.ok);
    EXPECT_FALSE(full.message.isEmpty());
    EXPECT_TRUE(QFileInfo(onDisk("made")).isDir());
    ASSERT_TRUE(call([&] { fs.Delete(remote("made/g.txt")); }).ok);
    ASSERT_TRUE(call([&] { fs.RemoveFolder(remote("made")); }).ok);
    EXPECT_FALSE(QFileInfo::exists(onDisk("made")));
    const RemoteOutcome gone = call([&] { fs.Delete(remote("made/g.txt")); });
    EXPECT_FALSE(gone.ok);
    EXPECT_TRUE(gone.notFound) << gone.message.toStdString();
}

TEST_P(FtpFileSystemTest, FilesGoBothWaysByteIdenticalAndResumeFromAnOffset) {
    ASSERT_TRUE(call([&] { fs.Connect(account()); }).ok);
    const QByteArray data = pattern(3 * 1024 * 1024 + 12345, 7);
    writeFile(local + "/up.bin", data);
    qint64 lastProgress = 0;
    QObject::connect(&fs, &RemoteFileSystem::progress, [&](qint64 b) { lastProgress = b; });
    ASSERT_TRUE(call([&] { fs.Upload(local + "/up.bin", remote("up.bin"), 0); }).ok);
    EXPECT_EQ(readFile(onDisk("up.bin")), data);
    EXPECT_EQ(lastProgress, data.size());

    // Over a longer local file: it becomes the remote one exactly.
    writeFile(local + "/down.bin", pattern(data.size() + 999, 9));
    ASSERT_TRUE(call([&] { fs.Download(remote("up.bin"), local + "/down.bin", 0); }).ok);
    EXPECT_EQ(readFile(local + "/down.bin"), data);

    // Resumed both ways from the part each side has; a local part longer than the offset
    // is written over from the offset and ends where the server's file ends.
    const qint64 half = 1024 * 1024 + 17;
    QByteArray longer = data.left(half) + pattern(data.size(), 5);
    writeFile(local + "/part.bin", longer);
    const RemoteOutcome resumed =
        call([&] { fs.Download(remote("up.bin"), local + "/part.bin", half); });
    ASSERT_TRUE(resumed.ok) << resumed.message.toStdString();
    EXPECT_EQ(readFile(local + "/part.bin"), data);
    EXPECT_EQ(lastProgress, data.size());
    writeFile(local + "/half.bin", data.left(half));
    ASSERT_TRUE(call([&] { fs.Upload(local + "/half.bin", remote("partial.bin"), 0); }).ok);
    ASSERT_TRUE(call([&] { fs.Upload(local + "/up.bin", remote("partial.bin"), half); }).ok);
    EXPECT_EQ(readFile(onDisk("partial.bin")), data);

    // An offset beyond the local file would leave a hole in it.
    writeFile(local + "/short.bin", "abc");
    const RemoteOutcome hole =
        call([&] { fs.Download(remote("up.bin"), local + "/short.bin", half); });
    EXPECT_FALSE(hole.ok);
    EXPECT_EQ(readFile(local + "/short.bin"), QByteArray("abc"));

    const RemoteOutcome missing = call([&] { fs.Download(remote("no.bin"), local + "/x", 0); });
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.notFound) << missing.message.toStdString();
    const RemoteOutcome unreadable =
        call([&] { fs.Upload(local + "/absent.bin", remote("x.bin"), 0); });
    EXPECT_FALSE(unreadable.ok);
    EXPECT_FALSE(QFileInfo::exists(onDisk("x.bin")));
}

TEST_P(FtpFileSystemTest, ACancelEndsTheTransferAndARequestWaitsForNoOther) {
    ASSERT_TRUE(call([&] { fs.Connect(account()); }).ok);
    writeFile(onDisk("big.bin"), pattern(64 * 1024 * 1024, 3));
    auto c = QObject::connect(&fs, &RemoteFileSystem::progress, [&](qint64) { fs.Cancel(); });
    const RemoteOutcome cut = call([&] { fs.Download(remote("big.bin"), local + "/big", 0); });
    QObject::disconnect(c);
    EXPECT_FALSE(cut.ok);
    EXPECT_TRUE(cut.cancelled) << cut.message.toStdString();
    EXPECT_LT(QFileInfo(local + "/big").size(), 64 * 1024 * 1024);
    const RemoteOutcome after = call([&] { fs.List(server.remoteRoot + u'/'); });
    EXPECT_TRUE(after.ok) << after.message.toStdString();

    // A second request while one runs is refused at once, and the first still ends well.
    QList<RemoteOutcome> reports;
    auto d = QObject::connect(&fs, &RemoteFileSystem::done,
                              [&](const RemoteOutcome& o) { reports.append(o); });
    fs.List(server.remoteRoot + u'/');
    fs.Stat(remote("big.bin"));
    waitFor([&] { return reports.size() >= 2; }, 30000);
    QObject::disconnect(d);
    ASSERT_EQ(reports.size(), 2);
    EXPECT_FALSE(reports[0].ok) << "the request made while another ran is refused";
    EXPECT_TRUE(reports[1].ok) << reports[1].message.toStdString();
    EXPECT_TRUE(entry("big.bin"));
    EXPECT_TRUE(call([&] { fs.Stat(remote("big.bin")); }).ok);
    EXPECT_EQ(fs.Stated().size, 64 * 1024 * 1024);
}

// What a transfer asks besides the file itself: its size (SIZE alone), its time (MDTM),
// and the copy's time set (MFMT, which vsftpd lacks: refused without a command).
TEST_P(FtpFileSystemTest, ATransfersSizeAndTimesAreAskedAndSet) {
    QStringList sent;
    QObject::connect(&fs, &RemoteFileSystem::logLine, [&](const QString& line) {
        if (line.startsWith(QLatin1String("> "))) sent << line.mid(2).section(u' ', 0, 0);
    });
    ASSERT_TRUE(call([&] { fs.Connect(account()); }).ok);
    // Put there by the server's user, so that it may set the time.
    writeFile(local + "/sized.bin", pattern(4321, 2));
    ASSERT_TRUE(call([&] { fs.Upload(local + "/sized.bin", remote("sized.bin"), 0); }).ok);
    const QDateTime then(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC);
    QFile dated(onDisk("sized.bin"));
    ASSERT_TRUE(dated.open(QIODevice::ReadWrite));
    ASSERT_TRUE(dated.setFileTime(then, QFileDevice::FileModificationTime));
    dated.close();
    sent.clear();
    const RemoteOutcome sized = call([&] { fs.StatSize(remote("sized.bin")); });
    ASSERT_TRUE(sized.ok) << sized.message.toStdString();
    EXPECT_EQ(fs.Stated().size, 4321);
    EXPECT_EQ(fs.Stated().kind, RemoteEntry::File);
    EXPECT_EQ(sent.filter(QRegularExpression("^(MLST|MDTM|CWD|LIST|MLSD)$")), QStringList())
        << sent.join(u' ').toStdString();
    const RemoteOutcome none = call([&] { fs.StatSize(remote("none.bin")); });
    EXPECT_FALSE(none.ok);
    EXPECT_TRUE(none.notFound) << none.message.toStdString();

    const RemoteOutcome timed = call([&] { fs.StatTime(remote("sized.bin")); });
    ASSERT_TRUE(timed.ok) << timed.message.toStdString();
    EXPECT_EQ(fs.Stated().modified, then);

    const QDateTime later(QDate(2022, 2, 3), QTime(4, 5, 6), Qt::UTC);
    sent.clear();
    const RemoteOutcome set = call([&] { fs.SetModifiedTime(remote("sized.bin"), later); });
    const QDateTime onServer = QFileInfo(onDisk("sized.bin")).lastModified().toUTC();
    if (QLatin1String(GetParam()) == QLatin1String("vsftpd")) {
        EXPECT_FALSE(set.ok);
        EXPECT_FALSE(sent.contains("MFMT"));
        EXPECT_EQ(onServer, then);
    } else {
        EXPECT_TRUE(set.ok) << set.message.toStdString();
        EXPECT_EQ(onServer, later);
    }
    // The session goes on either way.
    EXPECT_TRUE(call([&] { fs.StatSize(remote("sized.bin")); }).ok);
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpFileSystemTest, EveryServer(), ServerTestName);

} // namespace

namespace {

// A refused login that says the server has no room for one more connection is told from
// every other refusal: the scheduler holds items for the one and counts the others as
// attempts, as always.
TEST(FtpFileSystemFull, ARefusalForTooManyConnectionsIsToldFromOtherRefusals) {
    const struct {
        QByteArray banner, pass;
        bool full;
    } cases[] = {
        {"421 Too many connections (2) from this IP\r\n", {}, true},
        {"421 There are too many connected users, please try later.\r\n", {}, true},
        {"421 Service not available, closing control connection.\r\n", {}, false},
        {"220 ready\r\n",
         "530 Sorry, the maximum number of clients (5) from your host are already "
         "connected.\r\n",
         true},
        {"220 ready\r\n", "530 Login incorrect.\r\n", false},
        {"220 ready\r\n", "530 Too many login failures, try later.\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.banner.toStdString() + c.pass.toStdString());
        FakeFtpServer server;
        server.banner = c.banner;
        if (!c.pass.isEmpty()) server.replies["PASS"] = c.pass;
        FtpFileSystem fs;
        RemoteSite site;
        site.host = QStringLiteral("127.0.0.1");
        site.port = server.port().toInt();
        site.user = QStringLiteral("alice");
        site.password = QStringLiteral("pw");
        std::optional<RemoteOutcome> outcome;
        QObject::connect(&fs, &RemoteFileSystem::done,
                         [&](const RemoteOutcome& o) { outcome = o; });
        fs.Connect(site);
        ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, 10000));
        EXPECT_FALSE(outcome->ok);
        EXPECT_TRUE(outcome->noLogin);
        EXPECT_EQ(outcome->serverFull, c.full) << outcome->message.toStdString();
    }
}

} // namespace
