// A big file from a server that caps each transfer's rate (proftpd's TransferRate at
// 10 MB/s a transfer): the queue's download with four connections allowed (so the file
// comes in four ranges at once) beside curl and lftp's pget with four connections, in the
// same run. Needs root (proftpd logs in a local user).
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QStandardPaths>

using namespace bench;

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) qputenv("TMPDIR", "/dev/shm");
    QCoreApplication app(argc, argv);
    // TransferRate counts KiB: 9766 KiB/s is 10 MB/s.
    RealFtpServer server = StartProftpd(QStringLiteral("TransferRate RETR 9766\n"));
    if (!server.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.failure));
        return 1;
    }
    const qint64 size = qint64(256) << 20;
    if (!makeFile(server.root + QStringLiteral("/capped.bin"), size)) return 1;
    const QString remote =
        server.remoteRoot + QStringLiteral("/capped.bin"); // as the server names it
    const QString local = server.dir->path() + QStringLiteral("/capped-local");
    QDir().mkpath(local);
    const QString url = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/")
                            .arg(server.user, server.password)
                            .arg(server.port) +
                        QStringLiteral("%2F") + remote.mid(1);

    Bench b(server, local + QStringLiteral("/program/"));
    b.settings.setInteger(Setting::ThreadsAllowed, 4);
    b.settings.setInteger(Setting::DownloadRanges, 4);
    b.add("download", local + QStringLiteral("/ours.bin"), remote, false, size);
    const double ours = b.runQueue();
    if (QFileInfo(local + QStringLiteral("/ours.bin")).size() != size)
        std::fprintf(stderr, "the queue's download is incomplete\n");
    const double curl =
        run(QStringLiteral("curl"),
            {QStringLiteral("-sS"), QStringLiteral("--ftp-method"), QStringLiteral("nocwd"),
             QStringLiteral("-o"), local + QStringLiteral("/curl.bin"), url});
    double lftp = -1;
    if (!QStandardPaths::findExecutable(QStringLiteral("lftp")).isEmpty()) {
        lftp = run(QStringLiteral("lftp"),
                   {QStringLiteral("-c"),
                    QStringLiteral("set ftp:ssl-allow no; open -u %1,%2 -p %3 127.0.0.1; "
                                   "pget -n 4 %4 -o %5")
                        .arg(server.user, server.password)
                        .arg(server.port)
                        .arg(remote, local + QStringLiteral("/lftp.bin"))});
        if (QFileInfo(local + QStringLiteral("/lftp.bin")).size() != size)
            std::fprintf(stderr, "lftp's download is incomplete\n");
    }
    std::printf("capped10MBps_256MiB_queue: %.3f s\ncapped10MBps_256MiB_curl: %.3f s\n"
                "capped10MBps_256MiB_lftp_pget_n4: %.3f s\n",
                ours, curl, lftp);
    ratio("capped10MBps_256MiB_queue_vs_curl", ours, curl);
    ratio("capped10MBps_256MiB_queue_vs_lftp_pget_n4", ours, lftp);
    return 0;
}
