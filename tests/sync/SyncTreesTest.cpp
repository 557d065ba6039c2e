// Both trees read and planned against each real FTP server and sshd: trees that hold the
// same files plan nothing, whatever the server's listing gives (MLSD's and SFTP's UTC
// seconds, vsftpd's LIST minutes on its local clock), and one changed file is the only
// thing to send.
#include "SyncTrees.h"
#include "FtpFileSystem.h"
#include "RealServerTest.h"
#include "SftpFileSystem.h"
#include "SshServers.h"
#include "SyncLines.h"
#include "TestFiles.h"
#include "TestLoop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

bool connect(RemoteFileSystem& fs, const RemoteSite& site) {
    bool connected = false;
    auto c = QObject::connect(&fs, &RemoteFileSystem::done,
                              [&](const RemoteOutcome& o) { connected = o.ok; });
    fs.Connect(site);
    const bool ok = waitFor([&] { return connected; }, 15000);
    QObject::disconnect(c);
    return ok;
}

SyncPlan plan(RemoteFileSystem& fs, const QString& local, const QString& remote,
              SyncOptions::Direction direction) {
    SyncOptions o;
    o.direction = direction;
    o.deleteGone = true;
    SyncTrees trees(fs);
    bool done = false;
    QObject::connect(&trees, &SyncTrees::planned, [&] { done = true; });
    trees.Plan(local, remote, o);
    EXPECT_TRUE(waitFor([&] { return done; }, 30000));
    return trees.Planned();
}

// The same files on both sides plan nothing; then one file changes here and one goes
// from the server. onDisk: the server's folder on this machine's disk; remote: the same
// folder as the server names it.
void sameTreesThenChanges(RemoteFileSystem& fs, const QString& onDisk, const QString& remote) {
    QTemporaryDir local;
    // An hour ago, to the second: a LIST line shows it with its time of day.
    const QDateTime then = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const QString& top : {local.path(), onDisk}) {
        writeFileAt(top + "/a.txt", "alpha", then);
        writeFileAt(top + "/d/b.txt", "beta", then.addSecs(-17));
        writeFileAt(top + "/d/e/c.txt", QByteArray(3000, 'c'), then.addSecs(-600));
    }
    for (auto direction : {SyncOptions::Up, SyncOptions::Down, SyncOptions::Both}) {
        const SyncPlan same = plan(fs, local.path(), remote, direction);
        EXPECT_TRUE(same.actions.isEmpty())
            << int(direction) << " " << lines(same).join('|').toStdString();
        EXPECT_TRUE(same.unread.isEmpty());
    }

    writeFileAt(local.path() + "/a.txt", "alpha, changed", then.addSecs(1800));
    EXPECT_EQ(lines(plan(fs, local.path(), remote, SyncOptions::Up)), QStringList{"up a.txt"});
    // The other way the newer local file is not replaced: the user decides.
    EXPECT_EQ(lines(plan(fs, local.path(), remote, SyncOptions::Down)),
              QStringList{"conflict a.txt"});
    QFile::remove(onDisk + "/d/e/c.txt");
    EXPECT_EQ(lines(plan(fs, local.path(), remote, SyncOptions::Up)),
              (QStringList{"up a.txt", "up d/e/c.txt"}));
    EXPECT_EQ(lines(plan(fs, local.path(), remote, SyncOptions::Down)),
              (QStringList{"conflict a.txt", "del-local d/e/c.txt"}));
}

class SyncTreesTest : public RealServerTest {};

TEST_P(SyncTreesTest, TheSameTreesPlanNothingAndAChangedFileIsTheOnlyOneToSend) {
    if (stopped()) return;
    FtpFileSystem fs;
    RemoteSite site;
    site.host = server.host;
    site.port = server.port;
    site.user = server.user;
    site.password = server.password;
    ASSERT_TRUE(connect(fs, site));
    sameTreesThenChanges(fs, server.root + QStringLiteral("/site"),
                         server.remoteRoot + QStringLiteral("/site"));
}

TEST(SyncTreesSftp, TheSameTreesPlanNothingAndAChangedFileIsTheOnlyOneToSend) {
    const SshServer server = StartSshd();
    if (!server.ok()) SERVER_REQUIRED(server.failure);
    SftpFileSystem fs;
    fs.OnHostKey = [](const HostKeyQuestion&, bool* remember) {
        *remember = false;
        return true;
    };
    RemoteSite site;
    site.protocol = RemoteSite::Sftp;
    site.host = QStringLiteral("127.0.0.1");
    site.port = server.port;
    site.user = server.user;
    site.password = server.password;
    site.knownHosts = server.knownHosts;
    ASSERT_TRUE(connect(fs, site));
    sameTreesThenChanges(fs, server.root + QStringLiteral("/site"),
                         server.remoteRoot + QStringLiteral("/site"));
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncTreesTest, EveryServer(), ServerTestName);

} // namespace
