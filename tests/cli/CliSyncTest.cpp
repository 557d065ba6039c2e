// quillon-cli sync against the four FTP servers and sshd, as a script runs it: a tree goes
// up whole, a second run plans nothing in any direction, changes here and there go the
// right way, deletions happen only when asked (and into the trash here), and a file
// changed on both sides is left for the user.
#include "CliRun.h"
#include "RealServerTest.h"
#include "RealServers.h"
#include "ScriptedServers.h"
#include "ServerRequired.h"
#include "SiteTree.h"
#include "SshServers.h"
#include "TestFiles.h"
#include "TestLoop.h"
#include "TlsServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <functional>

#include <csignal>
#include <sys/types.h>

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
                     {"sub/deep/c.txt", "gamma"},
                     {"docs/readme.txt", "read me"}});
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
    QDir().rename(mine + "/docs", mine + "/manuals");
    r = sync({"--dry-run"}, mine);
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(actionLines(r.out),
              (QStringList{"upload a.txt", "skip docs/readme.txt", "upload manuals/readme.txt",
                           "upload new.txt", "upload renamed.txt", "skip sub/deep/c.txt",
                           "skip with space.txt"}))
        << shown(r);
    r = sync({}, mine);
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(readFile(s.onDisk + "/with space.txt"), "spaced");
    r = sync({"--delete"}, mine);
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(s.onDisk), fileTree(mine));
    EXPECT_FALSE(QFileInfo::exists(s.onDisk + "/docs")); // the folder renamed away went too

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

// With --site and nothing else, the site's own local and remote folders are the pair.
TEST(CliSyncSite, ASavedSitesTwoFoldersAreThePair) {
    RealFtpServer server = StartServer(QStringLiteral("pyftpdlib"));
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    QTemporaryDir local;
    writeTree(local.path(), {{"index.html", "<p>hello</p>"}, {"img/logo.png", pattern(900, 3)}});
    QDir().mkpath(server.root + "/www");
    {
        SiteTree sites(freshSiteFile());
        sites.load();
        ASSERT_GE(sites.addEntry("Web", 0, "127.0.0.1", server.user, server.password,
                                 QString::number(server.port), local.path(), "/www", true),
                  0);
    }
    CliResult r = runCli({"--site", "Web", "sync"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(server.root + "/www"), fileTree(local.path()));
    r = runCli({"--site", "Web", "sync", "--dry-run", "--direction", "both"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(r.out, "") << shown(r);
    // A local folder and a path below the site's folder may be given instead.
    QTemporaryDir other;
    r = runCli({"--site", "Web", "sync", "--direction", "down", other.path(), "img"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(readFile(other.path() + "/logo.png"), pattern(900, 3));
}

// --watch: after the first run, a file saved here is on the server a moment later, until
// the program is stopped.
TEST(CliSyncWatch, AFileSavedHereGoesUpUntilInterrupted) {
    RealFtpServer server = StartServer(QStringLiteral("pyftpdlib"));
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    QTemporaryDir local;
    writeFile(local.path() + "/first.txt", "first");
    QProcess watch;
    watch.setProcessEnvironment(cliEnvironment());
    watch.start(QStringLiteral(QUILLON_CLI), {"sync", "--watch", local.path(),
                                              QStringLiteral("ftp://%1:%2@127.0.0.1:%3/")
                                                  .arg(server.user, server.password)
                                                  .arg(server.port)});
    QByteArray said;
    ASSERT_TRUE(waitFor(
        [&] {
            said += watch.readAllStandardError();
            return said.contains("Watching");
        },
        20000))
        << said.toStdString();
    EXPECT_EQ(readFile(server.root + "/first.txt"), "first");
    writeFile(local.path() + "/sub/saved.txt", "saved");
    writeFile(local.path() + "/first.txt", "first, edited");
    EXPECT_TRUE(waitFor(
        [&] {
            return readFile(server.root + "/sub/saved.txt") == "saved" &&
                   readFile(server.root + "/first.txt") == "first, edited";
        },
        20000))
        << (said + watch.readAllStandardError()).toStdString();
    ::kill(pid_t(watch.processId()), SIGINT);
    ASSERT_TRUE(watch.waitForFinished(10000));
    EXPECT_EQ(watch.exitCode(), 130);
}

// The same over FTP over TLS (required, on the control and every data connection).
TEST(CliSyncTls, UpDownAndBothWaysAndASecondRunPlansNothing) {
    TestPki pki;
    ASSERT_TRUE(pki.failure().isEmpty()) << pki.failure().toStdString();
    const TestCertificate cert = pki.Issue("localhost", {"DNS:localhost", "IP:127.0.0.1"});
    RealFtpServer server = StartTlsServer(QStringLiteral("proftpd"), cert);
    if (!server.ok() && server.failure.contains("needs root")) SERVER_REQUIRED(server.failure);
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    SyncServer s;
    s.url = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/tree")
                .arg(server.user, server.password)
                .arg(server.port);
    s.onDisk = server.root + "/tree";
    s.run = [&](const QStringList& args) {
        return runCli(QStringList{"--tls", "require", "--ca", pki.caFile()} + args);
    };
    syncEveryWay(s);
}

// A file the servers' users may replace, in a folder they may write into, with its time.
void writeAt(const QString& path, const QByteArray& data, const QDateTime& when) {
    writeFileAt(path, data, when);
    QFile::setPermissions(path, QFileDevice::Permissions(0x6666));
    QFile::setPermissions(QFileInfo(path).path(), QFileDevice::Permissions(0x7777));
}

// Servers that list times of day on their own clock (LIST only, no MLSD): vsftpd in
// another time zone, and a server in a zone with daylight saving listing files from both
// sides of a change. Trees that hold the same files plan nothing on the first run
// already, with no state to lean on, and the shift learned is said.
TEST(CliSyncZones, ListingTimesOnAnotherClockPlanNothing) {
    const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(-3600);
    // A day that the zone's clock reads with the other offset than now's, well within
    // the half year for which a listing shows the time of day.
    const QByteArray dstZone = "<+0530>-5:30<+0630>,M3.5.0,M10.5.0/3";
    const QTimeZone berlin("Europe/Berlin"); // the same change days
    ASSERT_TRUE(berlin.isValid());
    int days = 1;
    while (days < 150 && berlin.offsetFromUtc(now.addDays(-days)) == berlin.offsetFromUtc(now))
        ++days;
    const QDateTime otherSide = now.addDays(-days - 7);
    ASSERT_NE(berlin.offsetFromUtc(otherSide), berlin.offsetFromUtc(now));
    struct Zone {
        const char* server;
        QByteArray tz;
    };
    for (const Zone& zone : {Zone{"vsftpd", "<+0530>-5:30"}, Zone{"pyftpdlib", dstZone}}) {
        qputenv("TZ", zone.tz);
        qputenv("QUILLON_PYFTPD_LOCAL_LIST", "1");
        RealFtpServer server = StartServer(QLatin1String(zone.server));
        qunsetenv("TZ");
        qunsetenv("QUILLON_PYFTPD_LOCAL_LIST");
        if (!server.ok() && server.failure.contains("needs root")) SERVER_REQUIRED(server.failure);
        ASSERT_TRUE(server.ok()) << server.failure.toStdString();
        QTemporaryDir local;
        const QString remote = server.root + "/zone";
        for (const QString& top : {local.path(), remote}) {
            writeAt(top + "/recent.txt", "recent", now.addSecs(37));
            writeAt(top + "/other-side.txt", "other side of the change", otherSide.addSecs(12));
            writeAt(top + "/sub/deeper.txt", "deeper", now.addSecs(-7200));
        }
        const QString url = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/zone")
                                .arg(server.user, server.password)
                                .arg(server.port);
        for (const char* direction : {"up", "down", "both"}) {
            const CliResult r =
                runCli({"sync", "--dry-run", "--direction", direction, local.path(), url});
            EXPECT_EQ(r.exit, 0) << zone.server << direction << shown(r);
            EXPECT_EQ(r.out, "") << zone.server << " " << direction << shown(r);
            EXPECT_TRUE(r.err.contains("listing shows times")) << zone.server << shown(r);
        }
    }
}

// A folder of the server's tree whose listing is refused: nothing is deleted on either
// side, whatever --delete says, the folder is named, and the run ends in failure; what can
// be compared still is.
TEST(CliSyncListingFailure, AFolderThatCannotBeReadDeletesNothing) {
    QTemporaryDir scratch;
    const QString served = scratch.path() + "/served";
    writeTree(served, {{"keep.txt", "keep"},
                       {"gone-here.txt", "on the server only"},
                       {"a/x.txt", "x"},
                       {"unreadable/y.txt", "y"},
                       {"unreadable/deeper/z.txt", "z"}});
    const QString mine = scratch.path() + "/mine";
    writeTree(mine, {{"keep.txt", "keep"}, {"only-here.txt", "here"}, {"unreadable/y.txt", "y"}});
    ScriptedServer server = StartFaultyFtp(served, {"listfail"});
    if (!server.ok()) SERVER_REQUIRED(server.failure);
    const QString url = QStringLiteral("ftp://u:p@127.0.0.1:%1/").arg(server.port);
    for (const char* direction : {"up", "down", "both"}) {
        const CliResult r =
            runCli({"sync", "--dry-run", "--delete", "--direction", direction, mine, url});
        EXPECT_EQ(r.exit, 1) << direction << shown(r);
        EXPECT_TRUE(actionLines(r.out).filter(QRegularExpression("^delete")).isEmpty())
            << direction << shown(r);
        EXPECT_TRUE(r.err.contains("/unreadable: could not be read: ")) << direction << shown(r);
        EXPECT_TRUE(r.out.contains("skip unreadable/y.txt  (the server's folder unreadable could "
                                   "not be read)"))
            << direction << shown(r);
    }
    const CliResult r = runCli({"sync", "--delete", "--direction", "down", mine, url});
    EXPECT_EQ(r.exit, 1) << shown(r);
    EXPECT_EQ(readFile(mine + "/only-here.txt"), "here");
    EXPECT_EQ(readFile(mine + "/gone-here.txt"), "on the server only");
    EXPECT_EQ(readFile(mine + "/a/x.txt"), "x");
}

// --checksum: proftpd's mod_digest hashes the server's files. The same bytes under other
// times are in step; other bytes under the same size and time are not; a server without
// checksums is compared by time and size, and says so.
TEST(CliSyncChecksum, TheSameBytesAreInStepWhateverTheTimesAndOtherBytesAreNot) {
    RealFtpServer server = StartProftpdWithDigests();
    if (!server.ok()) SERVER_REQUIRED(server.failure);
    QTemporaryDir local;
    const QDateTime then = QDateTime::currentDateTimeUtc().addSecs(-7200);
    const QString remote = server.root + "/sums";
    writeAt(local.path() + "/moved.bin", pattern(5000, 1), then);
    writeAt(remote + "/moved.bin", pattern(5000, 1), then.addSecs(3 * 3600 + 5));
    QByteArray flipped = pattern(6000, 2);
    writeAt(local.path() + "/flipped.bin", flipped, then);
    flipped[3000] = char(flipped[3000] ^ 1);
    writeAt(remote + "/flipped.bin", flipped, then);
    const QString url = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/sums")
                            .arg(server.user, server.password)
                            .arg(server.port);
    CliResult r = runCli({"sync", "--dry-run", local.path(), url});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(actionLines(r.out), QStringList{"conflict moved.bin"}) << shown(r);
    r = runCli({"sync", "--dry-run", "--checksum", local.path(), url});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(actionLines(r.out), QStringList{"upload flipped.bin"}) << shown(r);
    EXPECT_TRUE(r.err.contains("2 file(s) of the same size compared by SHA-256")) << shown(r);
    r = runCli({"sync", "--checksum", local.path(), url});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(remote), fileTree(local.path()));
    r = runCli({"sync", "--dry-run", "--checksum", local.path(), url});
    EXPECT_EQ(r.out, "") << shown(r);

    RealFtpServer plain = StartServer(QStringLiteral("pyftpdlib"));
    ASSERT_TRUE(plain.ok()) << plain.failure.toStdString();
    writeAt(plain.root + "/moved.bin", pattern(5000, 1), then);
    r = runCli({"sync", "--dry-run", "--checksum", local.path(),
                QStringLiteral("ftp://%1:%2@127.0.0.1:%3/")
                    .arg(plain.user, plain.password)
                    .arg(plain.port)});
    EXPECT_TRUE(r.err.contains("offers no checksums")) << shown(r);
}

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
