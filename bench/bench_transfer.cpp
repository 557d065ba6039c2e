// The transfer queue headless against vsftpd on loopback, beside quillon-cli (the same
// queue in a program of its own) and the command-line peers in the same run: one big file
// down and up (curl), a folder of small files down and up with three workers (lftp
// mirror), a queue of 10,000 items (adding, scanning, and the
// longest stall of the event loop while three workers run through 10,000 small files),
// and peak memory through a 1 GiB download; and what comparing checksums costs (proftpd's
// mod_digest). Needs root (vsftpd and proftpd log in a local user).
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

using namespace bench;

int main(int argc, char** argv) {
    // With TMPDIR on /dev/shm, temporary folders made later through the environment live in
    // memory, so local disk speed weighs less in the timings; it has to be set before anything
    // below makes one.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) qputenv("TMPDIR", "/dev/shm");
    QCoreApplication app(argc, argv);
    // A failed start ends the run with status 1 and the reason on stderr, since every measurement
    // needs the server.
    RealFtpServer server = StartVsftpd();
    if (!server.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.failure));
        return 1;
    }
    const QString root = server.root;
    // The local side of every transfer sits in the server's own directory, beside the served root.
    const QString local = server.dir->path() + QStringLiteral("/local");
    QDir().mkpath(local);
    // The user name and password go in the URL's user part, so curl, lftp and the command-line
    // client log in from the address alone.
    const QString url = QStringLiteral("ftp://%1:%2@127.0.0.1:%3")
                            .arg(server.user, server.password)
                            .arg(server.port);
    // 256 << 20 = 268,435,456 bytes, the 256 MiB the result names carry.
    const qint64 big = qint64(256) << 20;
    if (!makeFile(root + QStringLiteral("/big.bin"), big)) return 1;

    {
        // One Bench per block: it ends with the block, so each measurement starts from a fresh
        // queue.
        Bench b(server, local + QStringLiteral("/program/"));
        b.add("download", local + QStringLiteral("/big.bin"), root + QStringLiteral("/big.bin"),
              false, big);
        const double ours = b.runQueue();
        // A short file is only reported; its time is still printed and compared.
        if (QFileInfo(local + QStringLiteral("/big.bin")).size() != big)
            std::fprintf(stderr, "download incomplete\n");
        // root.mid(1) drops root's leading slash and "/%2F" stands in its place. The encoded slash
        // asks for the path from the server's filesystem root instead of the login folder, so root
        // /srv/ftp gives .../%2Fsrv/ftp/big.bin.
        const double curl = run(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"),
                                                         local + QStringLiteral("/curl.bin"),
                                                         url + "/%2F" + root.mid(1) + "/big.bin"});
        const double ourCli = cli({QStringLiteral("get"), url + "/%2F" + root.mid(1) + "/big.bin",
                                   local + QStringLiteral("/cli")});
        std::printf("download_256MiB_queue: %.3f s\ndownload_256MiB_cli: %.3f s\n"
                    "download_256MiB_curl: %.3f s\n",
                    ours, ourCli, curl);
        ratio("download_256MiB_queue_vs_curl", ours, curl);
        ratio("download_256MiB_cli_vs_curl", ourCli, curl);
        ratio("download_256MiB_cli_vs_queue", ourCli, ours);
        // After clearing, the upload is the only item left, so runQueue times it alone.
        b.queue.clear();
        b.add("upload", local + QStringLiteral("/big.bin"), root + QStringLiteral("/up.bin"), false,
              big);
        const double up = b.runQueue();
        const double curlUp =
            run(QStringLiteral("curl"),
                {QStringLiteral("-s"), QStringLiteral("-T"), local + QStringLiteral("/big.bin"),
                 url + "/%2F" + root.mid(1) + "/up-curl.bin"});
        // The put below needs the remote folder to exist; its time is thrown away, so only the put
        // is timed.
        cli({QStringLiteral("mkdir"), url + "/%2F" + root.mid(1) + "/cli-up"});
        const double upCli = cli({QStringLiteral("put"), local + QStringLiteral("/big.bin"),
                                  url + "/%2F" + root.mid(1) + "/cli-up"});
        std::printf("upload_256MiB_queue: %.3f s\nupload_256MiB_cli: %.3f s\n"
                    "upload_256MiB_curl: %.3f s\n",
                    up, upCli, curlUp);
        ratio("upload_256MiB_queue_vs_curl", up, curlUp);
        ratio("upload_256MiB_cli_vs_curl", upCli, curlUp);
        ratio("upload_256MiB_cli_vs_queue", upCli, up);
    }

    // 2,000 files of 16 KiB, three at a time.
    for (int i = 0; i < 2000; ++i)
        makeFile(root + QStringLiteral("/many/f%1.bin").arg(i, 4, 10, QLatin1Char('0')), 16384);
    {
        Bench b(server, local + QStringLiteral("/program/"));
        b.add("download", local + QStringLiteral("/many/"), root + QStringLiteral("/many"), true);
        const double ours = b.runQueue();
        // Without lftp on the PATH its figures are -1 instead of a time, and the queue and client
        // runs go on as before.
        const bool haveLftp = !QStandardPaths::findExecutable(QStringLiteral("lftp")).isEmpty();
        const double lftp =
            haveLftp ? run(QStringLiteral("lftp"),
                           {QStringLiteral("-e"),
                            QStringLiteral("mirror --parallel=3 %1/many %2/lftp-many; quit")
                                .arg(root, local),
                            url})
                     : -1;
        const double ourCli =
            cli({QStringLiteral("get"), QStringLiteral("-j"), QStringLiteral("3"),
                 url + "/%2F" + root.mid(1) + "/many", local + QStringLiteral("/cli")});
        std::printf("download_2000x16KiB_queue: %.3f s\ndownload_2000x16KiB_cli: %.3f s\n"
                    "download_2000x16KiB_lftp: %.3f s\n",
                    ours, ourCli, lftp);
        ratio("download_2000x16KiB_queue_vs_lftp", ours, lftp);
        ratio("download_2000x16KiB_cli_vs_lftp", ourCli, lftp);
        ratio("download_2000x16KiB_cli_vs_queue", ourCli, ours);
        b.queue.clear();
        // The upload goes into a new remote folder, apart from the one it came from.
        b.add("upload", local + QStringLiteral("/many/"), root + QStringLiteral("/many-up"), true);
        const double up = b.runQueue();
        const double lftpUp =
            haveLftp ? run(QStringLiteral("lftp"),
                           {QStringLiteral("-e"),
                            QStringLiteral("mirror -R --parallel=3 %1/many %2/many-lftp; quit")
                                .arg(local, root),
                            url})
                     : -1;
        const double upCli =
            cli({QStringLiteral("put"), QStringLiteral("-j"), QStringLiteral("3"),
                 local + QStringLiteral("/many"), url + "/%2F" + root.mid(1) + "/cli-up"});
        std::printf("upload_2000x16KiB_queue: %.3f s\nupload_2000x16KiB_cli: %.3f s\n"
                    "upload_2000x16KiB_lftp: %.3f s\n",
                    up, upCli, lftpUp);
        ratio("upload_2000x16KiB_queue_vs_lftp", up, lftpUp);
        ratio("upload_2000x16KiB_cli_vs_lftp", upCli, lftpUp);
        ratio("upload_2000x16KiB_cli_vs_queue", upCli, up);
    }

    // A queue of 10,000 small files: adding, scanning, and the loop's longest stall.
    for (int i = 0; i < 10000; ++i)
        makeFile(root + QStringLiteral("/small/s%1").arg(i), 16);
    {
        Bench b(server, local + QStringLiteral("/program/"));
        // The timer covers the 10,000 add calls only.
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 10000; ++i)
            b.add("download", local + QStringLiteral("/small/s%1").arg(i),
                  root + QStringLiteral("/small/s%1").arg(i), false, 16);
        std::printf("add_10000_items: %.3f s\n", seconds(t));
        // The local folder is made after the add timing and before the run writes into it.
        QDir().mkpath(local + QStringLiteral("/small"));
        // The worst scan: no item may start (attempts used up), so it walks them all;
        // the next scan skips what the first found finished.
        for (QueueItem* item : b.queue.items())
            b.manager.SetAttempts(b.queue, item, 99);
        t.restart();
        // The first scan walks all 10,000 items; the second shows what the scan hints save.
        b.task.ScanQueue();
        std::printf("scan_10000_items_first: %.6f s\n", seconds(t));
        t.restart();
        b.task.ScanQueue();
        std::printf("scan_10000_items_again: %.6f s\n", seconds(t));
        // Attempts go back to zero and the hints are reset, so the timed run starts as if never
        // scanned.
        for (QueueItem* item : b.queue.items())
            b.manager.SetAttempts(b.queue, item, 0);
        b.queue.resetScanHints();
        QElapsedTimer beat;
        qint64 longest = 0;
        // A 5 ms timer can only fire when the event loop is free, so the widest gap between two
        // ticks, interval included, is the longest stall. Ticks at 0, 5 and 47 ms give 42.
        QTimer probe;
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            // The first tick finds beat invalid and only starts it.
            if (beat.isValid()) longest = std::max(longest, beat.elapsed());
            beat.start();
        });
        probe.start();
        const double total = b.runQueue();
        probe.stop();
        std::printf("run_10000_small_files: %.3f s\nloop_longest_stall: %lld ms\n", total,
                    static_cast<long long>(longest));
    }

    // Peak memory through a 1 GiB download.
    {
        // 1 << 30 = 1,073,741,824 bytes.
        const qint64 gib = qint64(1) << 30;
        makeFile(root + QStringLiteral("/gib.bin"), gib);
        QFile::remove(root + QStringLiteral("/big.bin"));
        Bench b(server, local + QStringLiteral("/program/"));
        // The peak before the download is printed beside the one after it, so the growth the GiB
        // causes can be read off; KiB are divided by 1024 to print MB.
        const long before = peakKib();
        b.add("download", local + QStringLiteral("/gib.bin"), root + QStringLiteral("/gib.bin"),
              false, gib);
        const double t = b.runQueue();
        if (QFileInfo(local + QStringLiteral("/gib.bin")).size() != gib)
            std::fprintf(stderr, "1 GiB download incomplete\n");
        std::printf("download_1GiB_queue: %.3f s\npeak_memory_before: %.1f MB\n"
                    "peak_memory_1GiB: %.1f MB\n",
                    t, before / 1024.0, peakKib() / 1024.0);
    }
    // What comparing checksums costs: proftpd with mod_digest (HASH, SHA-256) serves
    // 256 MiB down and up, with the comparison and without it.
    {
        // A failed start ends the run with status 1, after everything above has been printed.
        RealFtpServer digest = StartProftpdWithDigests();
        if (!digest.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(digest.failure));
            return 1;
        }
        // The file is written through the local path, digest.root, and asked for by the path the
        // server uses, digest.remoteRoot.
        const QString there = digest.root + QStringLiteral("/big.bin");
        makeFile(there, big);
        const QString remote = digest.remoteRoot + QStringLiteral("/big.bin");
        // times[verify][direction]: first index 0 unverified and 1 SHA-256, second index 0
        // download and 1 upload, so times[1][0] is the verified download.
        double times[2][2] = {};
        for (const bool verify : {false, true}) {
            // A new Bench for each setting, so the flag applies to a new queue and settings.
            Bench b(digest, local + QStringLiteral("/program/"));
            b.settings.setFlag(Setting::VerifyChecksums, verify);
            b.add("download", local + QStringLiteral("/hashed.bin"), remote, false, big);
            times[verify][0] = b.runQueue();
            b.queue.clear();
            // The upload sends back the file the verified or unverified download just wrote.
            b.add("upload", local + QStringLiteral("/hashed.bin"),
                  digest.remoteRoot + QStringLiteral("/up.bin"), false, big);
            times[verify][1] = b.runQueue();
            // After the clear, the root's first child is the upload item; with no child the text
            // stays empty and fails the check below.
            const QByteArray how =
                b.queue.root()->children.empty()
                    ? QByteArray()
                    : b.queue.root()->children[0]->column(queue_manager::kVerifiedColumn);
            if (verify && how != "SHA-256 verified")
                std::fprintf(stderr, "the upload was not verified: %s\n", how.constData());
        }
        std::printf("download_256MiB_unverified: %.3f s\ndownload_256MiB_sha256: %.3f s\n"
                    "upload_256MiB_unverified: %.3f s\nupload_256MiB_sha256: %.3f s\n",
                    times[0][0], times[1][0], times[0][1], times[1][1]);
        ratio("download_256MiB_sha256_vs_unverified", times[1][0], times[0][0]);
        ratio("upload_256MiB_sha256_vs_unverified", times[1][1], times[0][1]);
    }
    return 0;
}
