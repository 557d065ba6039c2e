// What users feel on real networks: 500 files of 16 KiB fetched with three connections
// through a proxy that holds each direction 25 ms (a 50 ms round trip; this kernel has no
// netem), over FTP (vsftpd) and SFTP (sshd): the queue beside lftp's mirror with three
// connections and OpenSSH's sftp, in the same run, each from an empty folder. Needs root
// (the servers log in a local user).
#include "BenchSupport.h"
#include "SshServers.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryFile>

using namespace bench;

namespace {

// Number of files in the folder under test: makeFiles writes this many, filesIn checks against it,
// and the round-trips figure divides by it.
constexpr int kFiles = 500;
// Delay passed to the proxy script for each direction, so a request and its answer take about 50
// ms in all.
constexpr int kDelayMs = 25;

// The proxy in front of a server's port; its own port, or 0.
struct Proxy {
    // The proxy's own child process, killed and reaped by the destructor.
    QProcess process;
    // Stays 0 when nothing usable is read from the script, and main then skips the whole protocol.
    int port = 0;
    // Starts the script with the server's port and the delay; "--ftp" is passed only for the FTP
    // server.
    Proxy(quint16 target, bool ftp) {
        QStringList args{QStringLiteral(QUILLON_BENCH_DIR "/latency_proxy.py"),
                         QString::number(target), QString::number(kDelayMs)};
        if (ftp) args << QStringLiteral("--ftp");
        process.start(QStringLiteral("/usr/bin/python3"), args);
        // Blocks for up to 10 s for the script's first output.
        process.waitForReadyRead(10000);
        // The port is the second space-separated field of that first line, so "x 40123" gives
        // 40123; a missing or non-numeric field gives 0 through toInt.
        port = QString::fromLatin1(process.readLine()).section(u' ', 1).trimmed().toInt();
    }
    // Killing and then waiting reaps the script when the proxy leaves its block, before the SSH
    // section starts its own.
    ~Proxy() {
        process.kill();
        process.waitForFinished();
    }
};

// Names are zero-padded to three digits (f000.bin to f499.bin), and each file is 16384 bytes.
void makeFiles(const QString& folder) {
    for (int i = 0; i < kFiles; ++i)
        makeFile(folder + QStringLiteral("/f%1.bin").arg(i, 3, 10, QLatin1Char('0')), 16384);
}

// Counts regular files at the top level only; a folder that was never made counts 0.
int filesIn(const QString& folder) {
    return int(QDir(folder).entryList(QDir::Files).size());
}

// Prints both times, with -1.000 for a peer that did not run, and checks only the folder given as
// local.
void say(const char* name, double ours, const char* peerName, double peer, const QString& local) {
    std::printf("latency50ms_%s_500x16KiB_queue: %.3f s\nlatency50ms_%s_500x16KiB_%s: %.3f s\n",
                name, ours, name, peerName, peer);
    if (filesIn(local) != kFiles) std::fprintf(stderr, "%s: not every file came\n", name);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Without lftp its times stay -1, which ratio skips.
    const bool haveLftp = !QStandardPaths::findExecutable(QStringLiteral("lftp")).isEmpty();

    RealFtpServer ftp = StartVsftpd();
    if (ftp.ok()) {
        const QString remote = ftp.root + QStringLiteral("/many");
        makeFiles(remote);
        const QString local = ftp.dir->path() + QStringLiteral("/local");
        // The proxy listens in front of vsftpd's real port.
        Proxy proxy(ftp.port, true);
        if (proxy.port > 0) {
            Bench b(ftp, local + QStringLiteral("/program/"));
            // Replaces the site Bench built from the server's port, so the queue's traffic passes
            // through the delay.
            b.site = QueueServer::Text(QStringLiteral("127.0.0.1"), quint16(proxy.port));
            // Three connections, matching lftp's mirror -P3.
            b.settings.setInteger(Setting::ThreadsAllowed, 3);
            // A folder item, so no size is given; the remote path is named as the server sees it
            // (remoteRoot), not by its local root.
            b.add("download", local + QStringLiteral("/ours/"), ftp.remoteRoot + "/many", true);
            const double ours = b.runQueue();
            if (filesIn(local + QStringLiteral("/ours")) != kFiles)
                std::fprintf(stderr, "ftp: not every file came to the queue\n");
            const double lftp =
                haveLftp ? run(QStringLiteral("lftp"),
                               {QStringLiteral("-c"),
                                QStringLiteral("set ftp:prefer-epsv yes; set ftp:ssl-allow no; "
                                               "open -u %1,%2 -p %3 127.0.0.1; mirror -P3 %4 %5")
                                    .arg(ftp.user, ftp.password)
                                    .arg(proxy.port)
                                    .arg(ftp.remoteRoot + "/many", local + "/lftp")})
                         : -1;
            say("ftp", ours, "lftp_mirror_P3", lftp, local + QStringLiteral("/lftp"));
            ratio("latency50ms_ftp_500x16KiB_queue_vs_lftp", ours, lftp);
            // Seconds times 3 connections over 500 files × 0.05 s round trip: for example, 25 s
            // gives 25 × 3 / 25 = 3.00 round trips per file.
            std::printf("latency50ms_ftp_500x16KiB_round_trips_per_file: %.2f\n",
                        ours * 3 / (kFiles * 0.05));
        } else {
            std::fprintf(stderr, "the latency proxy did not start\n");
        }
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(ftp.failure));
    }

    // Runs even when the FTP section failed; each section reports only to stderr.
    SshServer sshd = StartSshd();
    if (sshd.ok()) {
        const QString remote = sshd.root + QStringLiteral("/many");
        makeFiles(remote);
        const QString local = sshd.dir->path() + QStringLiteral("/local");
        Proxy proxy(sshd.port, false);
        if (proxy.port > 0) {
            Bench b(sshd, local + QStringLiteral("/program/"));
            b.protocol = "sftp";
            // Accepts the host key without remembering it, so no question blocks the headless
            // queue.
            b.task.hooks.trustHostKey = [](const HostKeyQuestion&, bool* remember) {
                *remember = false;
                return true;
            };
            b.site = QueueServer::Text(QStringLiteral("127.0.0.1"), quint16(proxy.port));
            b.settings.setInteger(Setting::ThreadsAllowed, 3);
            // Over SFTP the remote path is sshd's filesystem root itself.
            b.add("download", local + QStringLiteral("/ours/"), remote, true);
            const double ours = b.runQueue();
            if (filesIn(local + QStringLiteral("/ours")) != kFiles)
                std::fprintf(stderr, "sftp: not every file came to the queue\n");
            // Options shared by OpenSSH's sftp and lftp's ssh: the user's key, no host-key check,
            // no known-hosts file, and BatchMode so nothing prompts.
            const QString options = QStringLiteral("-i %1 -o StrictHostKeyChecking=no -o "
                                                   "UserKnownHostsFile=/dev/null -o BatchMode=yes")
                                        .arg(sshd.userKey);
            // sftp -b reads its commands from this file: one recursive get into local/openssh.
            QTemporaryFile batch;
            double openssh = -1;
            if (batch.open()) {
                batch.write(QStringLiteral("get -r %1 %2/openssh\n").arg(remote, local).toUtf8());
                batch.close();
                openssh = run(
                    QStringLiteral("sftp"),
                    QStringList{"-q", "-b", batch.fileName(), "-P", QString::number(proxy.port)}
                        << options.split(u' ') << QStringLiteral("%1@127.0.0.1").arg(sshd.user));
            }
            say("sftp", ours, "openssh_sftp_r", openssh, local + QStringLiteral("/openssh"));
            ratio("latency50ms_sftp_500x16KiB_queue_vs_openssh", ours, openssh);
            const double lftp =
                haveLftp ? run(QStringLiteral("lftp"),
                               {QStringLiteral("-e"),
                                QStringLiteral("set sftp:connect-program \"ssh -a -x %1\"; "
                                               "mirror -P3 %2 %3/lftp; quit")
                                    .arg(options, remote, local),
                                QStringLiteral("sftp://%1:x@127.0.0.1:%2")
                                    .arg(sshd.user)
                                    .arg(proxy.port)})
                         : -1;
            // Printed here rather than through say, which checks only one peer folder; the lftp
            // folder is checked on the next line.
            std::printf("latency50ms_sftp_500x16KiB_lftp_mirror_P3: %.3f s\n", lftp);
            if (filesIn(local + QStringLiteral("/lftp")) != kFiles)
                std::fprintf(stderr, "sftp: not every file came to lftp\n");
            ratio("latency50ms_sftp_500x16KiB_queue_vs_lftp", ours, lftp);
            std::printf("latency50ms_sftp_500x16KiB_round_trips_per_file: %.2f\n",
                        ours * 3 / (kFiles * 0.05));
        } else {
            std::fprintf(stderr, "the latency proxy did not start\n");
        }
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure));
    }
    // Always 0: failed servers and missing files show only on stderr.
    return 0;
}
