// A synchronisation's cost: the planner on two trees of 50,000 files (5 % changed), the
// whole dry run of quillon-cli sync over such a tree on vsftpd beside lftp's mirror
// --dry-run in the same run, and how long the watch takes from a local save to the file on
// the server. Needs root (vsftpd logs in a local user).
#include "BenchSupport.h"
#include "SshServers.h"
#include "SyncPlan.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>

using namespace bench;

namespace {

// pathOf spreads these 50,000 files over 50 folders of 1,000 files each.
constexpr int kFiles = 50000;

QString pathOf(int i) {
    // The folder is i / 1000 padded to two digits: i = 12345 gives "d12/f12345.bin", and i = 999
    // gives "d00/f999.bin".
    return QStringLiteral("d%1/f%2.bin").arg(i / 1000, 2, 10, QLatin1Char('0')).arg(i);
}

void plannerOnly() {
    // A fixed base time gives both sides identical timestamps in every run.
    const QDateTime base(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    QList<SyncFile> local, remote;
    for (int i = 0; i < kFiles; ++i) {
        SyncFile f;
        f.path = pathOf(i);
        f.size = 1000 + i;
        // Files are one second apart, with the same time on both sides.
        f.modified = base.addSecs(i);
        local.append(f);
        // f has already been appended to local, so only the remote copy grows by one byte. This
        // happens for every 20th file, which is 2,500 of the 50,000.
        if (i % 20 == 0) f.size += 1; // 5 % changed
        remote.append(f);
    }
    QElapsedTimer t;
    t.start();
    // Only the planning call is timed, not the building of the two lists.
    const SyncPlan plan = SyncPlanner::Plan(local, remote, {}, {});
    std::printf("sync_plan_50k_vs_50k: %.1f ms\n", double(t.nsecsElapsed()) / 1e6);
    std::printf("sync_plan_50k_uploads: %d files\n", plan.count(SyncAction::Upload));
}

} // namespace

int main(int argc, char** argv) {
    // Line buffering prints each result as soon as it is written, even when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) qputenv("TMPDIR", "/dev/shm");
    QCoreApplication app(argc, argv);
    plannerOnly();

    RealFtpServer server = StartVsftpd();
    if (!server.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.failure));
        return 1;
    }
    const QString local = server.dir->path() + QStringLiteral("/local");
    const QString remote = server.root + QStringLiteral("/tree");
    for (int i = 0; i < kFiles; ++i) {
        // The remote copy of every 20th file is 17 bytes instead of 16, the same 5 % change as in
        // plannerOnly.
        makeFile(local + u'/' + pathOf(i), 16);
        makeFile(remote + u'/' + pathOf(i), i % 20 == 0 ? 17 : 16);
    }
    // "%2F": the path from the server's top, not the login folder.
    const auto address = [&](int port, const QString& path) {
        // "%2F" is appended after the arg calls because arg would treat it as a placeholder.
        // mid(1) drops the path's leading slash, so "/srv/x/tree" ends the address as
        // "/%2Fsrv/x/tree".
        return QStringLiteral("ftp://%1:%2@127.0.0.1:%3/")
                   .arg(server.user, server.password)
                   .arg(port) +
               QStringLiteral("%2F") + path.mid(1);
    };
    const QString url = address(server.port, remote);
    // With --dry-run, both tools compare the trees without transferring anything.
    const double ours = cli({QStringLiteral("sync"), QStringLiteral("--dry-run"), local, url});
    const bool haveLftp = !QStandardPaths::findExecutable(QStringLiteral("lftp")).isEmpty();
    // Without lftp, -1 is returned in place of a time.
    const double lftp =
        haveLftp ? run(QStringLiteral("lftp"),
                       {QStringLiteral("-c"),
                        QStringLiteral("open -u %1,%2 -p %3 127.0.0.1; mirror -R --dry-run %4 %5")
                            .arg(server.user, server.password)
                            .arg(server.port)
                            .arg(local, remote)})
                 : -1;
    std::printf("sync_dry_run_50k_cli: %.3f s\nsync_dry_run_50k_lftp: %.3f s\n", ours, lftp);
    ratio("sync_dry_run_50k_cli_vs_lftp", ours, lftp);

    // The same trees over SFTP (sshd reads vsftpd's folder), beside rsync -n over ssh.
    SshServer sshd = StartSshd();
    if (sshd.ok()) {
        // Both variables stay set for every later child process, including the slow runs and the
        // watch below.
        qputenv("QUILLON_PASSWORD", sshd.password.toUtf8());
        qputenv("HOME", QFile::encodeName(server.dir->path()));
        const QString sftpUrl =
            QStringLiteral("sftp://%1@127.0.0.1:%2%3").arg(sshd.user).arg(sshd.port).arg(remote);
        // Passes the fingerprint of the server's public host key ahead of the sync command.
        const double oursSftp = cli(
            {QStringLiteral("--fingerprint"), KeyFingerprint(sshd.hostKey + QStringLiteral(".pub")),
             QStringLiteral("sync"), QStringLiteral("--dry-run"), local, sftpUrl});
        const QString ssh = QStringLiteral("ssh -p %1 -i %2 -o StrictHostKeyChecking=no "
                                           "-o UserKnownHostsFile=/dev/null -o BatchMode=yes")
                                .arg(sshd.port)
                                .arg(sshd.userKey);
        const bool haveRsync = !QStandardPaths::findExecutable(QStringLiteral("rsync")).isEmpty();
        // -n makes a dry run, -r recurses and -t compares times. The trailing slashes compare the
        // two folders' contents instead of nesting one folder inside the other.
        const double rsync =
            haveRsync ? run(QStringLiteral("rsync"),
                            {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("-t"),
                             QStringLiteral("-e"), ssh, local + u'/',
                             QStringLiteral("%1@127.0.0.1:%2/").arg(sshd.user, remote)})
                      : -1;
        std::printf("sync_dry_run_50k_sftp_cli: %.3f s\nsync_dry_run_50k_rsync_n: %.3f s\n",
                    oursSftp, rsync);
        ratio("sync_dry_run_50k_sftp_cli_vs_rsync", oursSftp, rsync);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure));
    }

    // A second run over 10,000 unchanged files at 50 ms round trip: nothing to send, so
    // what it costs is reading the server's tree.
    const QString small = server.dir->path() + QStringLiteral("/small");
    const QString smallRemote = server.root + QStringLiteral("/small");
    // On a whole minute, so that a LIST line's time is the file's time for lftp too.
    QDateTime when = QDateTime::currentDateTimeUtc().addDays(-3);
    // QTime(hour, minute) zeroes the seconds and milliseconds, so 14:37:52.410 becomes
    // 14:37:00.000.
    when.setTime(QTime(when.time().hour(), when.time().minute()));
    for (int i = 0; i < 10000; ++i) {
        // i / 100 gives 100 folders of 100 files each: i = 4321 gives "d43/f4321.txt".
        const QString rel = QStringLiteral("d%1/f%2.txt").arg(i / 100).arg(i);
        // The same file is created at the same relative path on both sides.
        for (const QString& top : {small, smallRemote}) {
            makeFile(top + u'/' + rel, 16);
            QFile f(top + u'/' + rel);
            // setFileTime needs an open file. Every copy gets the same time, so no side looks
            // newer.
            if (f.open(QIODevice::ReadWrite))
                f.setFileTime(when, QFileDevice::FileModificationTime);
        }
    }
    QProcess proxy;
    // The proxy sits in front of vsftpd's port; "25" and "--ftp" are passed to the script.
    proxy.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(QUILLON_BENCH_DIR "/latency_proxy.py"),
                 QString::number(server.port), QStringLiteral("25"), QStringLiteral("--ftp")});
    // Waits up to 10 s for the proxy's first output.
    proxy.waitForReadyRead(10000);
    // The port is the second space-separated field of the first line. No line, or a field that is
    // not a number, gives 0, and 0 skips the slow runs.
    const int proxyPort = QString::fromLatin1(proxy.readLine()).section(u' ', 1).trimmed().toInt();
    if (proxyPort > 0) {
        // There is no --dry-run here: this is a real sync, which with nothing changed only has to
        // read the server's tree.
        const double oursSlow =
            cli({QStringLiteral("sync"), small, address(proxyPort, smallRemote)});
        // --only-newer limits lftp to uploading files newer than their server copies, which here
        // is none.
        const double lftpSlow =
            haveLftp
                ? run(QStringLiteral("lftp"),
                      {QStringLiteral("-c"),
                       QStringLiteral("set ftp:prefer-epsv yes; open -u %1,%2 -p %3 127.0.0.1; "
                                      "mirror -R --only-newer %4 %5")
                           .arg(server.user, server.password)
                           .arg(proxyPort)
                           .arg(small, smallRemote)})
                : -1;
        std::printf("sync_second_run_10k_50ms_cli: %.3f s\nsync_second_run_10k_50ms_lftp: %.3f s\n",
                    oursSlow, lftpSlow);
        ratio("sync_second_run_10k_50ms_cli_vs_lftp", oursSlow, lftpSlow);
    } else {
        std::fprintf(stderr, "the latency proxy did not start\n");
    }
    // The proxy is stopped whether or not it started.
    proxy.kill();
    proxy.waitForFinished();

    // The watch: a save here, then the file on the server.
    const QString watched = server.dir->path() + QStringLiteral("/watched");
    const QString target = server.root + QStringLiteral("/watched");
    QDir().mkpath(watched);
    QDir().mkpath(target);
    QFile::setPermissions(target, QFileDevice::Permissions(0x7777)); // the server's user writes
    QProcess watch;
    // Merging the channels lets "Watching" be found whether the program writes it to stdout or
    // stderr.
    watch.setProcessChannelMode(QProcess::MergedChannels);
    watch.start(QStringLiteral(QUILLON_CLI), {QStringLiteral("sync"), QStringLiteral("--watch"),
                                              watched, address(server.port, target)});
    QElapsedTimer waited;
    waited.start();
    // Reads output until the program reports that it is watching, for at most 20 s.
    while (!watch.readAll().contains("Watching") && waited.elapsed() < 20000)
        watch.waitForReadyRead(200);
    QList<double> latencies;
    for (int round = 0; round < 5; ++round) {
        const QString name = QStringLiteral("/saved%1.txt").arg(round);
        QElapsedTimer t;
        t.start();
        // The timer is already running when the save happens.
        makeFile(watched + name, 4096);
        // Polls about every 10 ms until the server copy has all 4,096 bytes. A file that never
        // arrives records about 20,000 ms.
        while (QFileInfo(target + name).size() != 4096 && t.elapsed() < 20000) {
            watch.waitForReadyRead(10);
            // The output is discarded so it does not pile up while polling.
            watch.readAll();
        }
        latencies.append(double(t.elapsed()));
        // Half a second between rounds keeps one save's upload from overlapping the next.
        QThread::msleep(500);
    }
    watch.kill();
    watch.waitForFinished();
    std::sort(latencies.begin(), latencies.end());
    // After sorting the five latencies, index 5 / 2 = 2 is the middle one.
    std::printf("sync_watch_save_to_server_median: %.0f ms\n", latencies[latencies.size() / 2]);
    return 0;
}
