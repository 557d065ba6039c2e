// The transfer queue over explicit FTP over TLS against vsftpd on loopback (TLS required,
// data connections required to resume the control connection's session), beside curl
// --ssl-reqd and lftp with ftp:ssl-force in the same run: one 256 MiB file down and up,
// and 2,000 files of 16 KiB down and up with three workers. Prints the times, the ratios
// and the share of data connections that resumed the session. Needs root (vsftpd).
#include "BenchSupport.h"
#include "Ftpcli.h"
#include "TlsServers.h"

#include <QCoreApplication>
#include <QStandardPaths>

using namespace bench;

int main(int argc, char** argv) {
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) qputenv("TMPDIR", "/dev/shm");
    QCoreApplication app(argc, argv);
    TestPki pki;
    const TestCertificate cert =
        pki.Issue(QStringLiteral("localhost"),
                  {QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")});
    // A non-empty failure means the certificate could not be issued.
    if (!pki.failure().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(pki.failure()));
        return 1;
    }
    RealFtpServer server = StartVsftpdTls(cert);
    if (!server.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.failure));
        return 1;
    }
    FtpSecurity security;
    // TLS is required, and the test CA's file is given so the server's certificate can be verified
    // against the CA that issued it.
    security.mode = ftpTlsRequire;
    security.tls.caFile = pki.caFile();
    const QString root = server.root;
    const QString local = server.dir->path() + QStringLiteral("/local");
    QDir().mkpath(local);
    // "%2F" makes the path absolute: kept out of the format string.
    const QString url = QStringLiteral("ftp://%1:%2@127.0.0.1:%3")
                            .arg(server.user, server.password)
                            .arg(server.port) +
                        QStringLiteral("/%2F") + root.mid(1);
    // -s silences progress, --ssl-reqd refuses to go on without TLS, and --cacert verifies the
    // server against the test CA.
    const QStringList curlTls = {QStringLiteral("-s"), QStringLiteral("--ssl-reqd"),
                                 QStringLiteral("--cacert"), pki.caFile()};
    const qint64 big = qint64(256) << 20;
    // Only the server copy is made here. The download below creates local big.bin, and the upload
    // then sends that file.
    if (!makeFile(root + QStringLiteral("/big.bin"), big)) return 1;
    {
        Bench b(server, local + QStringLiteral("/program/"), security);
        b.add("download", local + QStringLiteral("/big.bin"), root + QStringLiteral("/big.bin"),
              false, big);
        const double ours = b.runQueue();
        // A short file is only reported; the time is still printed.
        if (QFileInfo(local + QStringLiteral("/big.bin")).size() != big)
            std::fprintf(stderr, "download incomplete\n");
        const double curl =
            run(QStringLiteral("curl"),
                curlTls + QStringList{QStringLiteral("-o"), local + QStringLiteral("/curl.bin"),
                                      url + QStringLiteral("/big.bin")});
        std::printf("tls_download_256MiB_queue: %.3f s\ntls_download_256MiB_curl: %.3f s\n", ours,
                    curl);
        ratio("tls_download_256MiB_queue_vs_curl", ours, curl);
        // Emptied so the next runQueue runs only the upload.
        b.queue.clear();
        b.add("upload", local + QStringLiteral("/big.bin"), root + QStringLiteral("/up.bin"), false,
              big);
        const double up = b.runQueue();
        if (QFileInfo(root + QStringLiteral("/up.bin")).size() != big)
            std::fprintf(stderr, "upload incomplete\n");
        // -T uploads the local file to the given address.
        const double curlUp =
            run(QStringLiteral("curl"),
                curlTls + QStringList{QStringLiteral("-T"), local + QStringLiteral("/big.bin"),
                                      url + QStringLiteral("/up-curl.bin")});
        std::printf("tls_upload_256MiB_queue: %.3f s\ntls_upload_256MiB_curl: %.3f s\n", up,
                    curlUp);
        ratio("tls_upload_256MiB_queue_vs_curl", up, curlUp);
    }

    for (int i = 0; i < 2000; ++i)
        makeFile(root + QStringLiteral("/many/f%1.bin").arg(i, 4, 10, QLatin1Char('0')), 16384);
    const bool haveLftp = !QStandardPaths::findExecutable(QStringLiteral("lftp")).isEmpty();
    // ssl-force requires TLS on the control connection, ssl-protect-data encrypts the data
    // connections as well, and ca-file lets lftp verify the server.
    const QString lftpTls = QStringLiteral("set ftp:ssl-force true; set ftp:ssl-protect-data true; "
                                           "set ssl:ca-file %1; ")
                                .arg(pki.caFile());
    // The address has no path because the mirror commands give absolute paths.
    const QString lftpUrl = QStringLiteral("ftp://%1:%2@127.0.0.1:%3")
                                .arg(server.user, server.password)
                                .arg(server.port);
    {
        Bench b(server, local + QStringLiteral("/program/"), security);
        // One folder item covers the whole tree.
        b.add("download", local + QStringLiteral("/many/"), root + QStringLiteral("/many"), true);
        const double ours = b.runQueue();
        const double lftp =
            haveLftp
                ? run(QStringLiteral("lftp"),
                      {QStringLiteral("-e"),
                       lftpTls + QStringLiteral("mirror --parallel=3 %1/many %2/lftp-many; quit")
                                     .arg(root, local),
                       lftpUrl})
                : -1;
        std::printf("tls_download_2000x16KiB_queue: %.3f s\ntls_download_2000x16KiB_lftp: %.3f s\n",
                    ours, lftp);
        ratio("tls_download_2000x16KiB_queue_vs_lftp", ours, lftp);
        b.queue.clear();
        // The queue uploads to many-up and lftp to many-lftp, so neither upload lands in the
        // other's folder.
        b.add("upload", local + QStringLiteral("/many/"), root + QStringLiteral("/many-up"), true);
        const double up = b.runQueue();
        const double lftpUp =
            haveLftp
                ? run(QStringLiteral("lftp"),
                      {QStringLiteral("-e"),
                       lftpTls + QStringLiteral("mirror -R --parallel=3 %1/many %2/many-lftp; quit")
                                     .arg(local, root),
                       lftpUrl})
                : -1;
        std::printf("tls_upload_2000x16KiB_queue: %.3f s\ntls_upload_2000x16KiB_lftp: %.3f s\n", up,
                    lftpUp);
        ratio("tls_upload_2000x16KiB_queue_vs_lftp", up, lftpUp);
        // Counts the items the bench's fail queue holds after both small-file runs.
        std::printf("tls_failed_items: %d\n", int(b.failQueue.items().size()));
    }
    // These are class-wide counts. The share is resumed divided by all, so 1,800 of 2,000 prints
    // 0.90, and it is 0 when there was no data connection, which avoids a division by zero.
    const int all = TCustomFtpCli::AllDataTlsCount();
    std::printf("tls_data_connections: %d\ntls_data_resumed_share: %.2f\n", all,
                all > 0 ? double(TCustomFtpCli::AllDataTlsResumed()) / all : 0.0);
    return 0;
}
