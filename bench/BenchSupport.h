// What the transfer benchmarks share: timing, files, the peers run as programs, and the
// queue run headless against a real server.
#pragma once

#include "GlobalTask.h"
#include "RealServers.h"
#include "TestLoop.h"
#include "TestRecords.h"
#include "TransferText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cstdio>

namespace bench {

inline double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

inline bool makeFile(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray block(int(std::min<qint64>(size, 1 << 20)), Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 131 + (i >> 9));
    for (qint64 done = 0; done < size; done += block.size())
        f.write(block.constData(), std::min<qint64>(block.size(), size - done));
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                     QFileDevice::WriteOther);
    return true;
}

inline double run(const QString& program, const QStringList& args) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(1200000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     p.readAllStandardError().constData());
        return -1;
    }
    return seconds(t);
}

inline long peakKib() {
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

struct Bench {
    explicit Bench(RealFtpServer& s, const QString& programDir, const FtpSecurity& security = {})
        : server(s), task(manager, settings, programDir) {
        task.SetSecurity(security);
        site = QueueServer::Text(QStringLiteral("127.0.0.1"), s.port);
        settings.setFlag(Setting::PromptOverwrite, false); // overwrite every time
    }
    QueueItem* add(const char* op, const QString& local, const QString& remote, bool folder,
                   qint64 size = 0) {
        return manager.AddItem(queue,
                               testRecord(QLatin1String(op), local, remote,
                                          folder ? QString() : QString::number(size), site,
                                          server.user, server.password, {}, {}, {}, protocol),
                               folder, nullptr);
    }
    // Runs the queue until every top-level item is done; seconds, or -1. The loop sleeps
    // between events, as the program's does: a loop that polled would take a core from
    // the workers (an SSH session's thread) and the server.
    double runQueue() {
        QElapsedTimer t;
        t.start();
        task.ScanQueue();
        const auto finished = [&] {
            for (const auto& item : queue.root()->children) {
                // A failed item ends the run too (and is counted in the failed queue).
                if (!queue_manager::Completed(item->state()) && item->state() != Failed)
                    return false;
            }
            return true;
        };
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (finished() || t.elapsed() > 1200000) loop.quit();
        });
        poll.start();
        loop.exec();
        if (!failQueue.root()->children.empty()) std::fprintf(stderr, "some items failed\n");
        return finished() ? seconds(t) : -1;
    }

    RealFtpServer& server;
    QString site;
    QByteArray protocol; // "sftp" for an SSH server
    SettingsSource settings;
    QueueModel queue{false};
    QueueModel failQueue{true};
    queue_manager manager{queue, failQueue, settings};
    Global_Task task;
};

inline void ratio(const char* name, double ours, double theirs) {
    if (ours > 0 && theirs > 0) std::printf("%s_ratio: %.2f\n", name, ours / theirs);
}

#ifdef QUILLON_CLI
// quillon-cli with its arguments, quiet; seconds, or -1.
inline double cli(QStringList args) {
    args.prepend(QStringLiteral("-q"));
    return run(QStringLiteral(QUILLON_CLI), args);
}
#endif

} // namespace bench
