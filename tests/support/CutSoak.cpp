/*
 * Runs a soak in which a tree of files goes through the real queue manager and task to or from a
 * fault-injecting server, round after round, and each file is then sorted as whole, failed or
 * corrupt. The server is FTP, FTP over TLS with a freshly issued certificate, or SFTP with a
 * freshly generated RSA host key. Each round writes a new random tree on the source side, queues
 * one folder record, waits until every item has settled, then reads the server's "CUT" lines from
 * standard error. Rounds stop once minCuts cuts have added up or maxRounds have run. A setup
 * failure returns at once with only failure set.
 */
#include "CutSoak.h"

#include "GlobalTask.h"
#include "QueueManager.h"
#include "ScriptedServers.h"
#include "TestFiles.h"
#include "TestLoop.h"
#include "TestRecords.h"
#include "TlsServers.h"
#include "TransferText.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

namespace {

// Builds twelve files: indexes 0, 3, 6 and 9 go under "top" and the rest under "sub". Each file
// gets its own pattern seed, round * 100 + i, so file 5 of round 2 uses 205.
QMap<QString, QByteArray> RandomTree(QRandomGenerator& random, int round) {
    QMap<QString, QByteArray> tree;
    for (int i = 0; i < 12; ++i) {
        // Index 0 is always empty, so every round includes a zero-length file. The others are 0 to
        // 399999 bytes.
        const qint64 size = i == 0 ? 0 : qint64(random.bounded(400000));
        tree[QStringLiteral("%1/f%2.bin").arg(i % 3 ? "sub" : "top").arg(i)] =
            pattern(size, quint32(round * 100 + i));
    }
    return tree;
}

// The server's lines of the cuts it made since the last call.
QStringList TakeCuts(QProcess& server) {
    QStringList cuts;
    // readAllStandardError drains what the server has written so far, so each call sees only
    // output produced since the last call. Lines without the "CUT " prefix are dropped.
    for (const QByteArray& line : server.readAllStandardError().split('\n'))
        if (line.startsWith("CUT ")) cuts << QString::fromUtf8(line);
    return cuts;
}

} // namespace

SoakResult RunCutSoak(SoakProtocol protocol, SoakDirection direction, int minCuts, int maxRounds,
                      quint32 seed) {
    SoakResult result;
    QTemporaryDir dir;
    const QString serverRoot = dir.path() + QStringLiteral("/server");
    const QString localRoot = dir.path() + QStringLiteral("/local");
    QDir().mkpath(serverRoot);
    QDir().mkpath(localRoot);
    // These are set before any server is started, so a server process launched afterward inherits
    // them through the environment.
    qputenv("FAULTY_SEED", QByteArray::number(seed));
    qputenv("FAULTY_CUT_RATE", "0.4");

    // Declared at function scope so the authority outlives the branch that issues the certificate,
    // for the whole run of the server that uses it.
    std::optional<TestPki> pki; // a certificate authority for FTP over TLS only
    QStringList faults{QStringLiteral("randomcut")};
    // Uploads are checked by the checksum the server gives of what it stored.
    if (direction == SoakDirection::Upload) faults << QStringLiteral("hash");
    ScriptedServer server;
    QString fingerprint;
    if (protocol == SoakProtocol::Sftp) {
        const QString key = dir.path() + QStringLiteral("/host_key");
        QProcess keygen;
        keygen.start(QStringLiteral("ssh-keygen"),
                     {"-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "", "-f", key});
        // A timeout after 30 s or a nonzero exit ends the soak before any server starts.
        if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0) {
            result.failure = QStringLiteral("ssh-keygen failed");
            return result;
        }
        server = StartFaultySftp(serverRoot, faults, key);
    } else if (protocol == SoakProtocol::Ftps) {
        pki.emplace();
        if (!pki->failure().isEmpty()) {
            result.failure = pki->failure();
            return result;
        }
        const TestCertificate cert = pki->Issue(QStringLiteral("soak"), {"IP:127.0.0.1"});
        server = StartFaultyFtp(serverRoot, faults, cert.certFile, cert.keyFile);
    } else {
        server = StartFaultyFtp(serverRoot, faults);
    }
    if (!server.ok()) {
        result.failure = server.failure;
        return result;
    }

    SettingsSource settings;
    settings.setInteger(Setting::AttemptsAllowed, 6);
    settings.setInteger(Setting::ThreadsAllowed, 3);
    settings.setFlag(Setting::PromptOverwrite, false);
    settings.setInteger(Setting::OverwriteOption, 0);
    QueueModel queue{false};
    QueueModel failQueue{true};
    queue_manager manager{queue, failQueue, settings};
    Global_Task task{manager, settings, dir.path() + QStringLiteral("/program/")};
    task.SetRetryDelays({20});
    FtpSecurity security;
    security.mode = protocol == SoakProtocol::Ftps ? RemoteSite::TlsRequired : RemoteSite::NoTls;
    security.insecure = true; // the certificate is not what is tried here
    task.SetSecurity(security);
    // The host key is generated for this run, so any key is accepted and never remembered.
    task.hooks.trustHostKey = [](const HostKeyQuestion&, bool* remember) {
        *remember = false;
        return true;
    };
    const QString site = QueueServer::Text(QStringLiteral("127.0.0.1"), server.port);
    const QByteArray tls = protocol == SoakProtocol::Ftps ? "explicit" : "plain";
    const QByteArray sftp = protocol == SoakProtocol::Sftp ? "sftp" : QByteArray();

    QRandomGenerator random(seed);
    for (int round = 0; round < maxRounds && result.cuts < minCuts; ++round) {
        const QMap<QString, QByteArray> tree = RandomTree(random, round);
        const QString name = QStringLiteral("r%1").arg(round);
        const bool down = direction == SoakDirection::Download;
        // Downloads take their source from the server root and uploads from the local root, both
        // under the round's name.
        writeTree((down ? serverRoot : localRoot) + u'/' + name, tree);
        // SFTP paths are the server's whole paths; the scripted FTP server's root is "/".
        const QString remote = u'/' + name;
        manager.AddItem(queue,
                        testRecord(down ? QStringLiteral("download") : QStringLiteral("upload"),
                                   localRoot + u'/' + name + u'/', remote, QString(), site,
                                   QStringLiteral("soak"), QStringLiteral("pw"),
                                   sftp.isEmpty() ? tls : QByteArray(), {}, {}, sftp),
                        true, nullptr);
        task.ScanQueue();
        // Ended when nothing waits, runs, or waits for its next attempt.
        const bool ended = waitFor(
            [&] {
                // The task's own counts come first; queue states then catch items that wait or run
                // between attempts. The wait gives up after 300000 ms, five minutes.
                if (task.RunningCount() > 0 || task.PendingCount() > 0) return false;
                for (const QueueItem* item : queue.items()) {
                    const int state = item->state();
                    if (state == FolderWaiting || state == FolderActive || state == FileWaiting ||
                        state == FileActive)
                        return false;
                }
                return true;
            },
            300000);
        if (!ended) {
            result.failure = QStringLiteral("round %1 did not end").arg(round);
            return result;
        }
        // Draining here ties each cut line to the round it was made in, which is what the detail
        // message relies on.
        const QStringList cuts = TakeCuts(*server.process);
        result.cuts += int(cuts.size());
        // Each file: whole at its name, or in the failed queue (and, for a download,
        // nowhere under its name: an FTP server keeps what an upload cut short brought).
        const QString target = (down ? localRoot : serverRoot) + u'/' + name;
        QStringList failedPaths;
        // Failed items are matched by a path suffix: the key "sub/f1.bin" matches
        // ".../r3/sub/f1.bin". Both queues are cleared at the end of each round, so only this
        // round's items can match.
        for (const QueueItem* f : failQueue.items())
            failedPaths << QString::fromUtf8(
                queue_manager::GetField(f, QStringLiteral("remote_path")));
        for (auto it = tree.begin(); it != tree.end(); ++it) {
            const QString path = target + u'/' + it.key();
            const bool failed =
                std::any_of(failedPaths.begin(), failedPaths.end(),
                            [&](const QString& f) { return f.endsWith(u'/' + it.key()); });
            const QFileInfo info(path);
            // A file counts as whole only if it exists and its bytes equal the tree's exactly.
            const bool whole = info.exists() && readFile(path) == it.value();
            if (whole) {
                ++result.files;
            } else if (failed && (!down || !info.exists())) {
                ++result.failed;
            } else {
                ++result.corrupt;
                // Only the first corrupt file is described: its path, whether it exists, its size
                // and the original's, and the cut lines that mention its key.
                if (result.detail.isEmpty())
                    result.detail = QStringLiteral("%1: %2, %3 bytes, the original %4; %5")
                                        .arg(path, info.exists() ? QStringLiteral("there")
                                                                 : QStringLiteral("missing"))
                                        .arg(info.size())
                                        .arg(it.value().size())
                                        .arg(cuts.filter(it.key()).join(QStringLiteral("; ")));
            }
        }
        // Clearing both queues keeps the next round's wait and failed-path matching to that
        // round's items alone.
        queue.clear();
        failQueue.clear();
    }
    return result;
}
