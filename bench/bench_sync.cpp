// A synchronisation's cost: the planner on two trees of 50,000 files (5 % changed), the
// whole dry run of quillon-cli sync over such a tree on vsftpd beside lftp's mirror
// --dry-run in the same run, and how long the watch takes from a local save to the file on
// the server. Needs root (vsftpd logs in a local user).
#include "BenchSupport.h"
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

constexpr int kFiles = 50000;

QString pathOf(int i) {
    return QStringLiteral("d%1/f%2.bin").arg(i / 1000, 2, 10, QLatin1Char('0')).arg(i);
}

void plannerOnly() {
    const QDateTime base(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    QList<SyncFile> local, remote;
    for (int i = 0; i < kFiles; ++i) {
        SyncFile f;
        f.path = pathOf(i);
        f.size = 1000 + i;
        f.modified = base.addSecs(i);
        local.append(f);
        if (i % 20 == 0) f.size += 1; // 5 % changed
        remote.append(f);
    }
    QElapsedTimer t;
    t.start();
    const SyncPlan plan = SyncPlanner::Plan(local, remote, {}, {});
    std::printf("sync_plan_50k_vs_50k: %.1f ms\n", double(t.nsecsElapsed()) / 1e6);
    std::printf("sync_plan_50k_uploads: %d files\n", plan.count(SyncAction::Upload));
}

} // namespace

int main(int argc, char** argv) {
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
        makeFile(local + u'/' + pathOf(i), 16);
        makeFile(remote + u'/' + pathOf(i), i % 20 == 0 ? 17 : 16);
    }
    const QString url = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/%2F%4")
                            .arg(server.user, server.password)
                            .arg(server.port)
                            .arg(remote.mid(1));
    const double ours = cli({QStringLiteral("sync"), QStringLiteral("--dry-run"), local, url});
    const bool haveLftp = !QStandardPaths::findExecutable(QStringLiteral("lftp")).isEmpty();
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

    // The watch: a save here, then the file on the server.
    const QString watched = server.dir->path() + QStringLiteral("/watched");
    const QString target = server.root + QStringLiteral("/watched");
    QDir().mkpath(watched);
    QDir().mkpath(target);
    QProcess watch;
    watch.setProcessChannelMode(QProcess::MergedChannels);
    watch.start(QStringLiteral(QUILLON_CLI),
                {QStringLiteral("sync"), QStringLiteral("--watch"), watched,
                 QStringLiteral("ftp://%1:%2@127.0.0.1:%3/%2F%4")
                     .arg(server.user, server.password)
                     .arg(server.port)
                     .arg(target.mid(1))});
    QElapsedTimer waited;
    waited.start();
    while (!watch.readAll().contains("Watching") && waited.elapsed() < 20000)
        watch.waitForReadyRead(200);
    QList<double> latencies;
    for (int round = 0; round < 5; ++round) {
        const QString name = QStringLiteral("/saved%1.txt").arg(round);
        QElapsedTimer t;
        t.start();
        makeFile(watched + name, 4096);
        while (QFileInfo(target + name).size() != 4096 && t.elapsed() < 20000) {
            watch.waitForReadyRead(10);
            watch.readAll();
        }
        latencies.append(double(t.elapsed()));
        QThread::msleep(500);
    }
    watch.kill();
    watch.waitForFinished();
    std::sort(latencies.begin(), latencies.end());
    std::printf("sync_watch_save_to_server_median: %.0f ms\n", latencies[latencies.size() / 2]);
    return 0;
}
