// The transfer queue on an SFTP server (sshd): a tree down and up with three workers,
// byte-identical, and a download whose SSH session the server drops halfway, resumed by
// the next attempt from where it stopped.
#include "GlobalTask.h"
#include "QueueManager.h"
#include "ServerRequired.h"
#include "SshServers.h"
#include "TestFiles.h"
#include "TestRecords.h"
#include "TransferManager.h"
#include "TransferText.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Fixture that runs each test against a freshly started sshd, or skips the test through
// SERVER_REQUIRED when none can be started; the local side of every transfer is a temporary
// scratch folder.
class SftpQueueTest : public ::testing::Test {
protected:
    // Every test starts with a retry delay of 200, five attempts and three workers allowed, any
    // host key accepted, and each trace line kept in trace so that tests can search it.
    void SetUp() override {
        server = StartSshd();
        if (!server.ok()) SERVER_REQUIRED(server.failure);
        local = scratch.path();
        task.SetRetryDelays({200});
        settings.setInteger(Setting::AttemptsAllowed, 5);
        settings.setInteger(Setting::ThreadsAllowed, 3);
        // Clearing *remember before answering yes accepts the test server's key without asking
        // that it be remembered.
        task.hooks.trustHostKey = [](const HostKeyQuestion&, bool* remember) {
            *remember = false;
            return true;
        };
        task.hooks.trace = [this](const QString& line) { trace << line; };
    }
    QueueItem* add(const char* op, const QString& localPath, const QString& remote, bool folder,
                   qint64 size = 0) {
        return manager.AddItem(queue,
                               testRecord(QLatin1String(op), localPath, remote,
                                          folder ? QString() : QString::number(size),
                                          QueueServer::Text("127.0.0.1", server.port), server.user,
                                          server.password, {}, {}, {}, "sftp"),
                               folder, nullptr);
    }
    // Polls until the item reaches the given state, and gives false if 60000 ms (the default) pass
    // first.
    bool waitState(QueueItem* item, int state, int ms = 60000) {
        return waitFor([&] { return item->state() == state; }, ms);
    }

    SshServer server;
    QTemporaryDir scratch;
    QString local;
    SettingsSource settings;
    QueueModel queue{false};
    QueueModel failQueue{true};
    // Members are built in declaration order: manager needs queue, failQueue and settings, and
    // task needs manager and scratch, so moving any of them above what it uses would hand over
    // members that are not built yet.
    queue_manager manager{queue, failQueue, settings};
    Global_Task task{manager, settings, scratch.path() + "/program/"};
    QStringList trace;
};

TEST_F(SftpQueueTest, ATreeGoesDownAndUpByteIdenticalWithThreeWorkers) {
    QMap<QString, QByteArray> tree;
    // Thirty files with sizes 1, 1001, ... up to 29001 bytes, each with its own pattern seed.
    for (int i = 0; i < 30; ++i)
        tree[QStringLiteral("f%1.bin").arg(i)] = pattern(1000 * i + 1, quint32(i));
    // 3145733 bytes, two folders down, so both nested folders and a file of several megabytes must
    // come across.
    tree["sub/deeper/big.bin"] = pattern(3 * 1024 * 1024 + 5, 99);
    tree["sub/.hidden"] = "h";
    tree["sub/empty"] = QByteArray();
    writeTree(server.root + "/tree", tree);
    // A file's time comes down with it, and goes back up with it.
    const QDateTime then(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::UTC);
    // f7.bin gets a fixed modification time before the download; the checks at the end of the test
    // compare both copies against it.
    QFile dated(server.root + "/tree/f7.bin");
    ASSERT_TRUE(dated.open(QIODevice::ReadWrite));
    ASSERT_TRUE(dated.setFileTime(then, QFileDevice::FileModificationTime));
    dated.close();
    QueueItem* down = add("download", local + "/down/tree/", server.root + "/tree", true);
    task.ScanQueue();
    ASSERT_TRUE(waitState(down, DownloadFolderDone)) << down->state();
    EXPECT_EQ(fileTree(local + "/down/tree"), tree);
    EXPECT_TRUE(failQueue.root()->children.empty());
    EXPECT_EQ(QFileInfo(local + "/down/tree/f7.bin").lastModified().toUTC(), then);

    // The upload source is the downloaded copy, so the comparison with tree checks the whole round
    // trip against the original map.
    QueueItem* up = add("upload", local + "/down/tree/", server.root + "/back", true);
    task.ScanQueue();
    ASSERT_TRUE(waitState(up, UploadFolderDone)) << up->state();
    EXPECT_EQ(fileTree(server.root + "/back"), tree);
    EXPECT_EQ(QFileInfo(server.root + "/back/f7.bin").lastModified().toUTC(), then);
}

TEST_F(SftpQueueTest, ABigFileComesInRangesOverSpareConnectionsByteIdentical) {
    // Files from 8 MiB up are split into ranges; the 40 MiB file below is five times that.
    task.SetSegmentFrom(8 << 20);
    settings.setInteger(Setting::DownloadRanges, 4);
    const QByteArray data = pattern(40 << 20, 6);
    writeFile(server.root + "/ranged.bin", data);
    QueueItem* item =
        add("download", local + "/ranged.bin", server.root + "/ranged.bin", false, data.size());
    task.ScanQueue();
    ASSERT_TRUE(waitState(item, DownloadDone))
        << item->state() << " " << item->column(9).toStdString();
    // EXPECT_TRUE on == keeps gtest from printing 40 MiB of bytes when the copies differ.
    EXPECT_TRUE(readFile(local + "/ranged.bin") == data);
    // The trace is expected to say 3 ranges, while DownloadRanges allows 4 and SetUp allows three
    // workers.
    EXPECT_FALSE(trace.filter("ranged.bin comes in 3 ranges at once").isEmpty())
        << trace.join('\n').toStdString();
    EXPECT_TRUE(failQueue.root()->children.empty());
}

TEST_F(SftpQueueTest, ADownloadCutByTheServerResumesWhereItStopped) {
    // 192 MiB keeps the download running long enough for the session to be killed halfway.
    const QByteArray data = pattern(192 * 1024 * 1024, 5);
    writeFile(server.root + "/big.bin", data);
    QueueItem* item =
        add("download", local + "/big.bin", server.root + "/big.bin", false, data.size());
    task.ScanQueue();
    // The file comes into its part file; its own name appears only once it is whole.
    const QString part = Transfer_Manager::PartFile(local + "/big.bin");
    // The kill waits until more than 24 MiB have reached the part file, so that a resumed attempt
    // has a nonzero offset to start from.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(part).size() > 24 * 1024 * 1024; }, 30000));
    // The server drops the session: its per-connection processes go.
    QProcess::execute(QStringLiteral("pkill"),
                      {"-KILL", "-f", QStringLiteral("sshd: %1").arg(server.user)});
    EXPECT_FALSE(QFileInfo::exists(local + "/big.bin"));
    ASSERT_TRUE(waitState(item, DownloadDone)) << item->state();
    // Column 5 counts attempts: at least 2 means the cut attempt failed and a later one finished.
    EXPECT_GE(item->column(5).toInt(), 2) << "the first attempt should have failed";
    EXPECT_TRUE(readFile(local + "/big.bin") == data);
    const QStringList resumed = trace.filter(QStringLiteral("Resuming"));
    ASSERT_FALSE(resumed.isEmpty()) << trace.join('\n').toStdString();
    // A first "Resuming" line ending in " from byte 0" would mean the part was thrown away and the
    // file fetched from the start.
    EXPECT_FALSE(resumed.first().endsWith(" from byte 0"));
}

} // namespace

namespace {

// A link to a folder in a folder that comes down: no empty file in its place, and the
// failed queue says why; the rest comes whole.
TEST_F(SftpQueueTest, ALinkToAFolderBecomesNoEmptyFile) {
    // One attempt, so the link's failure goes to the failed queue at once, with no retries.
    settings.setInteger(Setting::AttemptsAllowed, 1);
    writeTree(server.root + "/linked", {{"a.bin", pattern(5000, 61)}});
    writeTree(server.root + "/elsewhere", {{"inner.bin", pattern(10, 62)}});
    ASSERT_TRUE(QFile::link(server.root + "/elsewhere", server.root + "/linked/folder-link"));
    QueueItem* down = add("download", local + "/down/", server.root + "/linked", true);
    task.ScanQueue();
    // Both conditions are needed, because the failed item can appear while a worker is still
    // bringing a.bin.
    ASSERT_TRUE(waitFor([&] {
        return !failQueue.root()->children.empty() && !task.RunningCount();
    })) << down->state();
    EXPECT_EQ(readFile(local + "/down/a.bin"), pattern(5000, 61));
    EXPECT_FALSE(QFileInfo::exists(local + "/down/folder-link"));
    // Hidden entries are listed as well, so no stray part file or dot file may be left beside
    // a.bin.
    EXPECT_EQ(
        QDir(local + "/down").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"a.bin"});
    const QByteArray why = failQueue.root()->children[0]->column(9);
    EXPECT_TRUE(why.contains("leads to a folder")) << why.constData();
}

} // namespace
