// SFTP through the transfer queue against OpenSSH's sshd on loopback, beside OpenSSH's own
// sftp client in batch mode (and lftp's mirror over sftp) in the same run: one 256 MiB
// file down and up, and 2,000 files of 16 KiB down with three workers. Needs root (sshd
// logs in a local user).
#include "BenchSupport.h"
#include "SshServers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

using namespace bench;

namespace {

// The queue on the SSH server, its throwaway key taken.
struct SftpBench : Bench {
    SftpBench(SshServer& s, const QString& programDir) : Bench(s, programDir) {
        protocol = "sftp";
        // Accepts the server's throwaway host key for this run and asks that it not be remembered,
        // so no prompt stops the queue and nothing is stored.
        task.hooks.trustHostKey = [](const HostKeyQuestion&, bool* remember) {
            *remember = false;
            return true;
        };
    }
};

// OpenSSH's sftp with a batch of commands, logged in with the test user's key.
double sftpBatch(const SshServer& s, const QString& commands) {
    // The commands go into a temporary file because sftp's -b option reads its batch from a file.
    QTemporaryFile batch;
    // -1 marks a batch that could not be written, in place of a time.
    if (!batch.open()) return -1;
    batch.write(commands.toUtf8());
    // Closing flushes the commands to disk. The file itself lasts until batch is destroyed at the
    // end of the function, after sftp has read it.
    batch.close();
    // StrictHostKeyChecking=no with /dev/null as the known-hosts file accepts the host key without
    // recording it. BatchMode=yes rules out password prompts, so a key failure ends the run
    // instead of waiting.
    return run(QStringLiteral("sftp"),
               {"-q", "-b", batch.fileName(), "-P", QString::number(s.port), "-i", s.userKey, "-o",
                "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                "BatchMode=yes", s.user + QStringLiteral("@127.0.0.1")});
}

} // namespace

int main(int argc, char** argv) {
    // Temporary files made after this follow TMPDIR into /dev/shm when it is writable. /dev/shm is
    // usually memory-backed on Linux, which keeps disk speed out of the times.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) qputenv("TMPDIR", "/dev/shm");
    QCoreApplication app(argc, argv);
    SshServer server = StartSshd();
    if (!server.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.failure));
        return 1;
    }
    const QString root = server.root;
    const QString local = server.dir->path() + QStringLiteral("/local");
    QDir().mkpath(local);
    // 256 << 20 = 268,435,456 bytes, shifted as qint64.
    const qint64 big = qint64(256) << 20;
    if (!makeFile(root + QStringLiteral("/big.bin"), big)) return 1;
    // The local copy is the source for the upload below.
    if (!makeFile(local + QStringLiteral("/big.bin"), big)) return 1;

    {
        SftpBench b(server, local + QStringLiteral("/program/"));
        // The download goes to down.bin, which leaves local big.bin untouched for the upload.
        b.add("download", local + QStringLiteral("/down.bin"), root + QStringLiteral("/big.bin"),
              false, big);
        const double ours = b.runQueue();
        // A short file is only reported; the time is still printed.
        if (QFileInfo(local + QStringLiteral("/down.bin")).size() != big)
            std::fprintf(stderr, "download incomplete\n");
        const double peer =
            sftpBatch(server, QStringLiteral("get %1/big.bin %2/sftp.bin\n").arg(root, local));
        std::printf("sftp_download_256MiB_queue: %.3f s\nsftp_download_256MiB_openssh: %.3f s\n",
                    ours, peer);
        ratio("sftp_download_256MiB_queue_vs_openssh", ours, peer);

        // Emptied so that the second runQueue runs only the upload and does not repeat the
        // download.
        b.queue.clear();
        b.add("upload", local + QStringLiteral("/big.bin"), root + QStringLiteral("/up.bin"), false,
              big);
        const double up = b.runQueue();
        if (QFileInfo(root + QStringLiteral("/up.bin")).size() != big)
            std::fprintf(stderr, "upload incomplete\n");
        const double peerUp =
            sftpBatch(server, QStringLiteral("put %1/big.bin %2/up-sftp.bin\n").arg(local, root));
        std::printf("sftp_upload_256MiB_queue: %.3f s\nsftp_upload_256MiB_openssh: %.3f s\n", up,
                    peerUp);
        ratio("sftp_upload_256MiB_queue_vs_openssh", up, peerUp);
    }

    // Names run from f0000.bin to f1999.bin, for a total of 2,000 × 16,384 = 32,768,000 bytes.
    for (int i = 0; i < 2000; ++i)
        makeFile(root + QStringLiteral("/many/f%1.bin").arg(i, 4, 10, QLatin1Char('0')), 16384);
    {
        SftpBench b(server, local + QStringLiteral("/program/"));
        // One folder item covers the whole tree.
        b.add("download", local + QStringLiteral("/many/"), root + QStringLiteral("/many"), true);
        const double ours = b.runQueue();
        const double peer =
            sftpBatch(server, QStringLiteral("get -r %1/many %2/sftp-many\n").arg(root, local));
        const bool haveLftp = !QStandardPaths::findExecutable(QStringLiteral("lftp")).isEmpty();
        // -a and -x turn off agent and X11 forwarding. The key and host-key options are the same
        // as in sftpBatch.
        const QString ssh = QStringLiteral("ssh -a -x -i %1 -o StrictHostKeyChecking=no -o "
                                           "UserKnownHostsFile=/dev/null -o BatchMode=yes")
                                .arg(server.userKey);
        // lftp's mirror with three connections; -1 without lftp.
        const auto lftpMirror = [&](const QString& mirror) {
            // Without lftp, -1 is returned in place of a time.
            return haveLftp ? run(QStringLiteral("lftp"),
                                  {QStringLiteral("-e"),
                                   QStringLiteral("set sftp:connect-program \"%1\"; %2; quit")
                                       .arg(ssh, mirror),
                                   QStringLiteral("sftp://%1:x@127.0.0.1:%2")
                                       .arg(server.user)
                                       .arg(server.port)})
                            : -1;
        };
        // --parallel=3 matches the queue's three workers.
        const double lftp =
            lftpMirror(QStringLiteral("mirror --parallel=3 %1/many %2/lftp-many").arg(root, local));
        std::printf("sftp_download_2000x16KiB_queue: %.3f s\n"
                    "sftp_download_2000x16KiB_openssh: %.3f s\n"
                    "sftp_download_2000x16KiB_lftp: %.3f s\n",
                    ours, peer, lftp);
        ratio("sftp_download_2000x16KiB_queue_vs_openssh", ours, peer);
        ratio("sftp_download_2000x16KiB_queue_vs_lftp", ours, lftp);

        // The same files back up, each into a folder of its own on the server (made by
        // the server's user: sshd writes as the user who logs in).
        SftpBench u(server, local + QStringLiteral("/program-up/"));
        // A separate Bench with its own program folder uploads the local copy into up-ours, apart
        // from the other tools' targets.
        u.add("upload", local + QStringLiteral("/many"), root + QStringLiteral("/up-ours"), true);
        const double up = u.runQueue();
        // mkdir comes first so the OpenSSH upload has its target folder.
        const double peerUp = sftpBatch(
            server,
            QStringLiteral("mkdir %1/up-sftp\nput -r %2/many %1/up-sftp\n").arg(root, local));
        // -R reverses the mirror, so files go from the local folder to the server.
        const double lftpUp = lftpMirror(
            QStringLiteral("mirror -R --parallel=3 %1/many %2/up-lftp").arg(local, root));
        std::printf("sftp_upload_2000x16KiB_queue: %.3f s\n"
                    "sftp_upload_2000x16KiB_openssh: %.3f s\n"
                    "sftp_upload_2000x16KiB_lftp: %.3f s\n",
                    up, peerUp, lftpUp);
        ratio("sftp_upload_2000x16KiB_queue_vs_openssh", up, peerUp);
        ratio("sftp_upload_2000x16KiB_queue_vs_lftp", up, lftpUp);
    }
    return 0;
}
