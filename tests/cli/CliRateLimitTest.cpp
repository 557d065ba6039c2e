// quillon-cli --limit-rate against real servers (pyftpdlib over FTP, OpenSSH's sshd over
// SFTP): a 50 MiB file (also in three ranges at once), and two files at once, down and up,
// byte-identical, and never faster than the limit allows. The limit is one for all the connections
// of a direction: two files at once share it. Only the lower bound of the time is checked (a slow
// machine may take longer, never shorter); how close the rate comes to the limit is measured by
// bench_transfer.
#include "CliRun.h"
#include "RealServers.h"
#include "ServerRequired.h"
#include "SshServers.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kRate = 25 * kMiB; // "25M"
// The bytes of each case take 2 s at the limit; the bucket lets a twentieth of a second's
// bytes through at once, and the clock starts before the program does.
constexpr double kLeastSeconds = 1.9;

struct Run {
    CliResult result;
    double seconds = 0;
};

Run timed(const QStringList& args, const QProcessEnvironment& env) {
    QElapsedTimer clock;
    clock.start();
    Run run;
    run.result = runCli(args, env);
    run.seconds = double(clock.elapsed()) / 1000.0;
    return run;
}

// One 50 MiB file and two of 25 MiB in a folder under root, for both directions.
void makeFiles(const QString& root) {
    writeFile(root + "/one/big.bin", pattern(50 * kMiB, 11));
    writeFile(root + "/two/a.bin", pattern(25 * kMiB, 12));
    writeFile(root + "/two/b.bin", pattern(25 * kMiB, 13));
}

void expectSame(const QString& from, const QString& to, const QStringList& names) {
    for (const QString& name : names)
        EXPECT_TRUE(readFile(from + '/' + name) == readFile(to + '/' + name))
            << name.toStdString() << " differs between " << from.toStdString() << " and "
            << to.toStdString();
}

// The four cases on any server: base is the address of the server's root folder, root
// its folder on this disk.
void limitedTransfers(const QString& base, const QString& root, const QStringList& extra,
                      const QProcessEnvironment& env) {
    QTemporaryDir local;
    makeFiles(root);
    const QStringList common = QStringList{"-q", "--limit-rate", "25M"} + extra;

    Run r = timed(common + QStringList{"get", base + "/one/big.bin", local.path()}, env);
    ASSERT_EQ(r.result.exit, 0) << shown(r.result);
    expectSame(root + "/one", local.path(), {"big.bin"});
    EXPECT_GE(r.seconds, kLeastSeconds) << "50 MiB at 25 MiB/s came down in " << r.seconds << " s";

    // In three ranges at once, on three connections: still the one limit.
    QTemporaryDir ranged;
    r = timed(common + QStringList{"--ranges", "3", "get", base + "/one/big.bin", ranged.path()},
              env);
    ASSERT_EQ(r.result.exit, 0) << shown(r.result);
    expectSame(root + "/one", ranged.path(), {"big.bin"});
    EXPECT_GE(r.seconds, kLeastSeconds)
        << "50 MiB in three ranges at 25 MiB/s came down in " << r.seconds << " s";

    r = timed(common + QStringList{"-j", "2", "get", base + "/two", local.path()}, env);
    ASSERT_EQ(r.result.exit, 0) << shown(r.result);
    expectSame(root + "/two", local.path() + "/two", {"a.bin", "b.bin"});
    EXPECT_GE(r.seconds, kLeastSeconds)
        << "two files of 25 MiB at once came down in " << r.seconds << " s: not one limit";

    // Made by the server's user, who is not this process's on every server.
    r = timed(QStringList{"-q"} + extra + QStringList{"mkdir", base + "/up"}, env);
    ASSERT_EQ(r.result.exit, 0) << shown(r.result);
    r = timed(common + QStringList{"put", local.path() + "/big.bin", base + "/up/"}, env);
    ASSERT_EQ(r.result.exit, 0) << shown(r.result);
    expectSame(local.path(), root + "/up", {"big.bin"});
    EXPECT_GE(r.seconds, kLeastSeconds) << "50 MiB at 25 MiB/s went up in " << r.seconds << " s";

    r = timed(common + QStringList{"-j", "2", "put", local.path() + "/two/a.bin",
                                   local.path() + "/two/b.bin", base + "/up/"},
              env);
    ASSERT_EQ(r.result.exit, 0) << shown(r.result);
    expectSame(local.path() + "/two", root + "/up", {"a.bin", "b.bin"});
    EXPECT_GE(r.seconds, kLeastSeconds)
        << "two files of 25 MiB at once went up in " << r.seconds << " s: not one limit";
}

TEST(CliRateLimit, FtpDownloadsAndUploadsKeepToOneLimit) {
    RealFtpServer server = StartPyftpdlib();
    if (!server.ok()) SERVER_REQUIRED(server.failure);
    QProcessEnvironment env = cliEnvironment();
    env.insert(QStringLiteral("QUILLON_PASSWORD"), server.password);
    const QString base = QStringLiteral("ftp://%1@127.0.0.1:%2").arg(server.user).arg(server.port);
    limitedTransfers(base, server.root, {"--tls", "none"}, env);
}

TEST(CliRateLimit, SftpDownloadsAndUploadsKeepToOneLimit) {
    SshServer server = StartSshd();
    if (!server.ok()) SERVER_REQUIRED(server.failure);
    QTemporaryDir home;
    QProcessEnvironment env = cliEnvironment();
    env.insert(QStringLiteral("QUILLON_PASSWORD"), server.password);
    env.insert(QStringLiteral("HOME"), home.path());
    const QString base = QStringLiteral("sftp://%1@127.0.0.1:%2%3")
                             .arg(server.user)
                             .arg(server.port)
                             .arg(QString::fromUtf8(QUrl::toPercentEncoding(server.root, "/")));
    limitedTransfers(base, server.root, {"--fingerprint", KeyFingerprint(server.hostKey + ".pub")},
                     env);
}

} // namespace
