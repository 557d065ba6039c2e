// How well the speed limits hold: a 100 MiB file down and up through the queue with the
// settings' limit at 10 MiB/s (ten seconds at that rate), FTP (pyftpdlib) and SFTP (sshd),
// and how far from the limit the achieved rate lands, with the longest pause of the event
// loop while the bytes were held back. Needs root for sshd's local user.
#include "BenchSupport.h"
#include "SshServers.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

using namespace bench;

namespace {

constexpr qint64 kSize = 100LL * 1024 * 1024;
constexpr int kLimitKiB = 10 * 1024;

// The queue runs the one item; the loop's longest gap is taken by a timer of 5 ms.
void limited(const char* name, RealFtpServer& server, const QByteArray& protocol,
             const QString& remoteRoot) {
    const QString local = server.dir->path() + QStringLiteral("/rate-local");
    QDir().mkpath(local);
    makeFile(local + QStringLiteral("/up.bin"), kSize);
    makeFile(server.root + QStringLiteral("/down.bin"), kSize);
    for (const bool down : {true, false}) {
        Bench b(server, local + QStringLiteral("/program/"));
        b.protocol = protocol;
        b.task.hooks.trustHostKey = [](const HostKeyQuestion&, bool* remember) {
            *remember = false;
            return true;
        };
        b.settings.setInteger(down ? Setting::DownloadLimit : Setting::UploadLimit, kLimitKiB);
        if (down)
            b.add("download", local + QStringLiteral("/down.bin"),
                  remoteRoot + QStringLiteral("/down.bin"), false, kSize);
        else
            b.add("upload", local + QStringLiteral("/up.bin"),
                  remoteRoot + QStringLiteral("/up.bin"), false, kSize);
        QElapsedTimer gap;
        gap.start();
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout,
                         [&] { longest = std::max(longest, gap.restart()); });
        tick.start(5);
        const double s = b.runQueue();
        tick.stop();
        if (s <= 0) {
            std::fprintf(stderr, "%s: the limited %s did not end\n", name,
                         down ? "download" : "upload");
            continue;
        }
        const double rate = double(kSize) / s;
        const double set = double(kLimitKiB) * 1024.0;
        const char* way = down ? "down" : "up";
        std::printf("rate_limit_%s_%s_100MiB_at_10MiB: %.3f s\n", name, way, s);
        std::printf("rate_limit_%s_%s_off_by: %.2f %%\n", name, way,
                    std::fabs(rate - set) * 100.0 / set);
        std::printf("rate_limit_%s_%s_longest_loop_pause: %lld ms\n", name, way,
                    static_cast<long long>(longest));
    }
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    RealFtpServer ftp = StartPyftpdlib();
    if (ftp.ok())
        limited("ftp", ftp, QByteArray(), ftp.remoteRoot);
    else
        std::fprintf(stderr, "%s\n", qPrintable(ftp.failure));
    SshServer sshd = StartSshd();
    if (sshd.ok())
        limited("sftp", sshd, "sftp", sshd.root);
    else
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure));
    return 0;
}
