// quillon-cli sync against the four FTP servers and sshd, as a script runs it: a tree goes
// up whole, a second run plans nothing in any direction, changes here and there go the
// right way, deletions happen only when asked (and into the trash here), and a file
// changed on both sides is left for the user.
#include "CliRun.h"
#include "RealServerTest.h"
#include "ServerRequired.h"
#include "SshServers.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

namespace {

struct SyncServer {
    std::function<CliResult(const QStringList& args)> run;
    QString url;    // the server's folder
    QString onDisk; // the same folder on this machine's disk
};

QStringList actionLines(const QString& out) {
    QStringList lines;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
        lines.append(line.section(QStringLiteral("  ("), 0, 0));
    return lines;
}

QString trash() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
}

void syncEveryWay(const SyncServer& s) {
    QTemporaryDir scratch;
    const QString mine = scratch.path() + "/mine";
    writeTree(mine, {{"a.txt", "alpha"},
                     {"with space.txt", "spaced"},
                     {"sub/b.bin", pattern(200 * 1024, 7)},
                     {"sub/deep/c.txt", "gamma"}});
    QDir().mkpath(mine + "/empty");
    auto sync = [&](QStringList args, const QString& local) {
        args.prepend("sync");
        args << local << s.url;
        return s.run(args);
    };

    // The first run sends the whole tree; the second plans nothing, in any direction.
    CliResult r = sync({}, mine);
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(s.onDisk), fileTree(mine));
    EXPECT_TRUE(QFileInfo(s.onDisk + "/empty").isDir());
    for (const char* direction : {"up", "down", "both"}) {
        r = sync({"--dry-run", "--direction", direction}, mine);
        EXPECT_EQ(r.exit, 0) << direction << shown(r);
        EXPECT_EQ(r.out, "") << direction << shown(r);
    }

    // Changed, new, deleted and renamed here: without --delete nothing goes from the
    // server; with it, the server's tree is the local one.
    writeFile(mine + "/a.txt", "alpha, longer");
    writeFile(mine + "/new.txt", "new");
    QFile::remove(mine + "/sub/deep/c.txt");
    QFile::rename(mine + "/with space.txt", mine + "/renamed.txt");
    r = sync({"--dry-run"}, mine);
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(actionLines(r.out),
              (QStringList{"upload a.txt", "upload new.txt", "upload renamed.txt",
                           "skip sub/deep/c.txt", "skip with space.txt"}))
        << shown(r);
    r = sync({}, mine);
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(readFile(s.onDisk + "/with space.txt"), "spaced");
    r = sync({"--delete"}, mine);
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(s.onDisk), fileTree(mine));

    // Down into a new folder: the server's tree, and then nothing more to do.
    const QString theirs = scratch.path() + "/theirs";
    r = sync({"--direction", "down"}, theirs);
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(theirs), fileTree(s.onDisk));
    r = sync({"--direction", "down", "--dry-run", "--json"}, theirs);
    ASSERT_EQ(r.exit, 0) << shown(r);
    const QJsonObject plan = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_TRUE(plan.value("actions").toArray().isEmpty()) << shown(r);
    EXPECT_EQ(plan.value("counts").toObject().value("download").toInt(-1), 0) << shown(r);

    // Both ways: each side's change goes to the other; a file changed on both sides is
    // a conflict, and neither copy is touched.
    writeFile(mine + "/a.txt", "alpha, changed here");
    writeFile(s.onDisk + "/new.txt", "new, changed on the server");
    writeFile(mine + "/sub/b.bin", pattern(1000, 8));
    writeFile(s.onDisk + "/sub/b.bin", pattern(2000, 9));
    r = sync({"--direction", "both"}, mine);
    EXPECT_EQ(r.exit, 1) << shown(r);
    EXPECT_TRUE(r.err.contains("conflict: sub/b.bin")) << shown(r);
    EXPECT_EQ(readFile(s.onDisk + "/a.txt"), "alpha, changed here");
    EXPECT_EQ(readFile(mine + "/new.txt"), "new, changed on the server");
    EXPECT_EQ(readFile(mine + "/sub/b.bin"), pattern(1000, 8));
    EXPECT_EQ(readFile(s.onDisk + "/sub/b.bin"), pattern(2000, 9));

    // A file gone from the server goes from here into the trash, with --delete only.
    QFile::remove(s.onDisk + "/new.txt");
    QDir(trash()).removeRecursively();
    r = sync({"--direction", "down", "--exclude", "b.bin"}, theirs);
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(QFileInfo::exists(theirs + "/new.txt"));
    r = sync({"--direction", "down", "--delete", "--exclude", "b.bin"}, theirs);
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_FALSE(QFileInfo::exists(theirs + "/new.txt"));
    EXPECT_EQ(readFile(trash() + "/files/new.txt"), "new");
}

class CliSync : public RealServerTest {};

TEST_P(CliSync, UpDownAndBothWaysAndASecondRunPlansNothing) {
    SyncServer s;
    s.url = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/tree")
                .arg(server.user, server.password)
                .arg(server.port);
    s.onDisk = server.root + "/tree";
    s.run = [](const QStringList& args) { return runCli(args); };
    syncEveryWay(s);
}

INSTANTIATE_TEST_SUITE_P(Servers, CliSync, EveryServer(), ServerTestName);

TEST(CliSyncSftp, UpDownAndBothWaysAndASecondRunPlansNothing) {
    const SshServer server = StartSshd();
    if (!server.ok()) SERVER_REQUIRED(server.failure);
    QTemporaryDir home;
    QProcessEnvironment env = cliEnvironment();
    env.insert(QStringLiteral("QUILLON_PASSWORD"), server.password);
    env.insert(QStringLiteral("HOME"), home.path());
    const QString fingerprint = KeyFingerprint(server.hostKey + ".pub");
    SyncServer s;
    s.onDisk = server.root + "/tree";
    s.url =
        QStringLiteral("sftp://%1@127.0.0.1:%2%3").arg(server.user).arg(server.port).arg(s.onDisk);
    s.run = [&](const QStringList& args) {
        return runCli(QStringList{"--fingerprint", fingerprint} + args, env);
    };
    syncEveryWay(s);
}

} // namespace
