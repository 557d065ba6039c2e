// The queue run through the real main window (offscreen) against pyftpdlib and vsftpd:
// "Start Transfer", the workers' progress panels, the existing-file dialog, the queues
// saved at exit and restored at the next start.
#include "AppPaths.h"
#include "FileReplaceDialog.h"
#include "Main.h"
#include "QueueManager.h"
#include "RealServerTest.h"
#include "TransferCheck.h"
#include "TransferManager.h"
#include "TransferText.h"
#include "WindowControls.h"
#include "WorkerPanelWidget.h"

#include "TestFiles.h"
#include "TestRecords.h"
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The dialog runs its own loop inside the worker's callback. done turns true once the
// action ran.
void onNextReplaceDialog(std::function<void(Tfile_replace*)> action, bool& done) {
    done = false;
    onNextModal([action, &done](QWidget* modal) {
        auto* dialog = qobject_cast<Tfile_replace*>(modal);
        if (!dialog) return;
        action(dialog);
        done = true;
    });
}

class TransferWindowTest : public RealServerTest {
protected:
    void SetUp() override {
        RealServerTest::SetUp();
        // When the base setup has stopped the test, local, w and site stay empty and the test body
        // does not use them.
        if (stopped()) return;
        // For vsftpd this is programDir/../transfer-window-vsftpd, with the ".." resolved by
        // cleanPath. The folder is removed and made again so that files left by an earlier run do
        // not raise replace questions of their own.
        local = QDir::cleanPath(
            QDir(AppPaths::programDir())
                .filePath(QStringLiteral("../transfer-window-") + QLatin1String(GetParam())));
        QDir(local).removeRecursively();
        QDir().mkpath(local);
        w = startWithEmptyQueues();
        site = QueueServer::Text(QStringLiteral("127.0.0.1"), server.port);
    }
    // remote("w/big.bin") gives remoteRoot + "/w/big.bin".
    QString remote(const QString& name) const { return server.remoteRoot + u'/' + name; }
    // Appends one record to the main queue and returns its item. A folder carries an empty size
    // string and a file carries its size in decimal, e.g. "1000".
    QueueItem* add(const char* op, const QString& localPath, const QString& remotePath, bool folder,
                   qint64 size = 0) {
        return w->Queues().AddItem(w->Queues().Queue(),
                                   testRecord(QLatin1String(op), localPath, remotePath,
                                              folder ? QString() : QString::number(size), site,
                                              server.user, server.password, "plain"),
                                   folder, nullptr);
    }
    // The item at that row of the main queue's top level, as a raw pointer that the queue model
    // keeps owning.
    QueueItem* top(int row) const {
        return w->Queues().Queue().root()->children[size_t(row)].get();
    }
    // Starts the queue the way a user does, by clicking the toolbar button.
    void start() { control<QToolButton>(w.get(), "Queue_StartTransfer")->click(); }

    QString local, site;
    std::unique_ptr<TMainform> w;
};

TEST_P(TransferWindowTest, StartTransferRunsTheQueueWithProgressPanelsAndAsksAboutExistingFiles) {
    // 4 << 20 is 4194304 bytes. That makes the folder's biggest file, and the one the later
    // replace questions are about.
    const QByteArray big = pattern(4 << 20, 5);
    writeFile(server.root + "/w/big.bin", big);
    writeFile(server.root + "/w/small.txt", "text\n");
    writeFile(server.root + "/w/sub/c.bin", pattern(3000, 6));
    add("download", local + "/w/", remote("w"), true);
    start();
    // A worker shows its panel in the thread panel.
    auto* area = control<QScrollArea>(w.get(), "thread_window");
    ASSERT_TRUE(
        waitFor([&] { return !area->findChildren<WorkerPanelWidget*>().isEmpty(); }, 10000));
    // The folder item reaches DownloadFolderDone only after its whole tree has been fetched. The
    // message prints the state it was left in.
    ASSERT_TRUE(waitFor([&] { return top(0)->state() == DownloadFolderDone; }, 60000))
        << top(0)->state();
    EXPECT_EQ(readFile(local + "/w/big.bin"), big);
    EXPECT_EQ(readFile(local + "/w/small.txt"), QByteArray("text\n"));
    EXPECT_EQ(readFile(local + "/w/sub/c.bin"), pattern(3000, 6));

    // The same file again: the dialog asks, with the sizes of both sides.
    bool done = false;
    QString title, text, size, countdown;
    // First question: read the title, the message, the size label and the countdown label, then
    // answer Skip.
    onNextReplaceDialog(
        [&](Tfile_replace* d) {
            title = d->windowTitle();
            text = control<QLabel>(d, "Label1")->text();
            size = control<QLabel>(d, "original_file_size")->text();
            countdown = control<QLabel>(d, "time_elapsed")->text();
            control<QToolButton>(d, "skip")->click();
        },
        done);
    // A second download of the file just fetched. ScanQueue makes the workers pick it up without
    // pressing Start again.
    QueueItem* again =
        add("download", local + "/w/big.bin", remote("w/big.bin"), false, big.size());
    w->Tasks().ScanQueue();
    ASSERT_TRUE(waitFor([&] { return again->state() == Skipped; }, 20000)) << again->state();
    EXPECT_TRUE(done);
    EXPECT_EQ(title, QStringLiteral("Confirm File Replace"));
    EXPECT_TRUE(text.contains("big.bin")) << text.toStdString();
    // The size is shown in plain bytes, here "4194304 bytes".
    EXPECT_EQ(size, QString::number(big.size()) + " bytes");
    EXPECT_EQ(countdown, QStringLiteral("10"));

    // Unanswered, the countdown takes the decision made last (here "skip"), and the
    // default button is then "Rename".
    bool renameFocused = false;
    // Second question, left unanswered. The test records whether Rename holds the focus, then
    // shortens the timer to 5 ms so the countdown from 10 runs out in about 50 ms. The item ending
    // Skipped shows the earlier answer was reused.
    onNextReplaceDialog(
        [&](Tfile_replace* d) {
            renameFocused = d->focusWidget() == control<QToolButton>(d, "rename");
            d->findChild<QTimer*>("Timer1")->setInterval(5);
        },
        done);
    QueueItem* third =
        add("download", local + "/w/big.bin", remote("w/big.bin"), false, big.size());
    w->Tasks().ScanQueue();
    ASSERT_TRUE(waitFor([&] { return third->state() == Skipped; }, 20000)) << third->state();
    EXPECT_TRUE(done);
    EXPECT_TRUE(renameFocused);

    // The close box skips this file.
    onNextReplaceDialog([](Tfile_replace* d) { d->reject(); }, done);
    QueueItem* fourth =
        add("download", local + "/w/big.bin", remote("w/big.bin"), false, big.size());
    w->Tasks().ScanQueue();
    ASSERT_TRUE(waitFor([&] { return fourth->state() == Skipped; }, 20000)) << fourth->state();
    EXPECT_TRUE(done);
    // After three skipped questions the local copy is still the first download.
    EXPECT_EQ(readFile(local + "/w/big.bin"), big);
}

// Each of the three files is 100000 bytes on the server but the 4-byte "mine" locally, so every
// item meets an existing file.
TEST_P(TransferWindowTest, ThreeConflictsAtOnceAskOneQuestionAndSkipAllSkipsThemAll) {
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("c%1.bin").arg(i);
        writeFile(server.root + u'/' + name, pattern(100000, 60 + i));
        writeFile(local + u'/' + name, "mine");
        add("download", local + u'/' + name, remote(name), false, 100000);
    }
    int dialogsAtOnce = 0, dialogsSeen = 0;
    bool done = false;
    // Runs inside the one dialog expected. It spins the event loop for 1.5 s, counts how many
    // replace dialogs are visible at the same time, then answers with the skip_all action.
    onNextReplaceDialog(
        [&](Tfile_replace* d) {
            ++dialogsSeen;
            // Every worker has reached its conflict by now: still one question.
            spinFor(1500);
            // Adds 1 for each top-level widget that is a visible Tfile_replace.
            for (QWidget* top : QApplication::topLevelWidgets())
                dialogsAtOnce += qobject_cast<Tfile_replace*>(top) && top->isVisible();
            d->findChild<QAction*>("skip_all")->trigger();
        },
        done);
    start(); // the queue is made afresh: its rows are looked up from here on
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(waitFor([&] { return top(i) && top(i)->state() == Skipped; }, 20000)) << i;
    EXPECT_TRUE(done);
    EXPECT_EQ(dialogsSeen, 1);
    EXPECT_EQ(dialogsAtOnce, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readFile(local + QStringLiteral("/c%1.bin").arg(i)), QByteArray("mine"));
    // No replace dialog may be left open after Skip all.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_P(TransferWindowTest, QueuesAreSavedAtExitAndComeBackAtTheNextStart) {
    writeFile(local + "/up.bin", pattern(1000, 9));
    add("upload", local + "/up.bin", remote("up.bin"), false, 1000);
    // Gives the failed queue one entry as well, with the reason "550 test", so that both queues
    // are saved.
    w->Queues().CopyToFailedQueue(top(0), "550 test");
    const QString file = AppPaths::programDir() + AppPaths::kWorkingQueueFile;
    // Exiting writes the working queue file. Its bytes are kept to compare with the save made
    // after the restart.
    w->ExitApplication();
    const QByteArray saved = readFile(file);
    w.reset();
    w = std::make_unique<TMainform>();
    // An empty lambda, so any call to quitApplication in this test does nothing.
    w->quitApplication = [] {};
    w->FormCreate();
    ASSERT_EQ(w->Queues().Queue().root()->children.size(), 1u);
    EXPECT_EQ(top(0)->text, remote("up.bin").toUtf8());
    EXPECT_EQ(w->Queues().FailQueue().root()->children.size(), 1u);
    // Saving the restored queues must give back the same bytes, so that a restart loses nothing
    // the file holds.
    w->SaveAllState();
    EXPECT_EQ(readFile(file), saved);
    // And it still runs.
    start();
    // The restored upload item still runs to UploadDone.
    ASSERT_TRUE(waitFor([&] { return top(0)->state() == UploadDone; }, 20000)) << top(0)->state();
    EXPECT_EQ(readFile(server.root + "/up.bin"), pattern(1000, 9));
}

TEST_P(TransferWindowTest, StartTransferOnAPausedQueueReleasesThePauseAndRuns) {
    writeFile(server.root + "/p.bin", pattern(20000, 9));
    auto* pause = control<QToolButton>(w.get(), "Queue_ToggleProcessing");
    // One click pauses the queue, and the button then reads "Paused".
    pause->click();
    EXPECT_EQ(pause->text(), QStringLiteral("Paused"));
    QueueItem* item = add("download", local + "/p.bin", remote("p.bin"), false, 20000);
    w->Tasks().ScanQueue();
    // 300 ms of event processing. While paused, the new item must still be FileWaiting.
    spinFor(300);
    EXPECT_EQ(item->state(), FileWaiting); // paused: nothing starts
    start();
    // Start clears the pause: the button is unchecked again and its text empty.
    EXPECT_FALSE(pause->isChecked());
    EXPECT_TRUE(pause->text().isEmpty());
    ASSERT_TRUE(waitFor([&] { return top(0)->state() == DownloadDone; }, 20000)) << top(0)->state();
    EXPECT_EQ(readFile(local + "/p.bin"), pattern(20000, 9));
}

// A download cut short is failed with its part file beside it: submitted again, it
// resumes the part without asking about a file to replace.
TEST_P(TransferWindowTest, AFailedDownloadSubmittedAgainResumesItsPartWithoutAQuestion) {
    const QByteArray data = pattern(300000, 4);
    writeFile(server.root + "/r.bin", data);
    const QString target = local + "/r.bin";
    const QString part = Transfer_Manager::PartFile(target);
    // The part file holds the first 100000 of the 300000 bytes.
    writeFile(part, data.left(100000));
    // Stores with the part the remote path, full size and server modification time (UTC) that it
    // belongs to.
    ASSERT_TRUE(TransferCheck::WriteOrigin(
        part,
        {remote("r.bin"), data.size(), QFileInfo(server.root + "/r.bin").lastModified().toUTC()}));
    auto* pause = control<QToolButton>(w.get(), "Queue_ToggleProcessing");
    // Paused so that the added item cannot start before it is copied to the failed queue.
    pause->click();
    add("download", target, remote("r.bin"), false, data.size());
    QueueModel& failed = w->Queues().FailQueue();
    w->Queues().CopySelectedToFailed({top(0)}, true);
    ASSERT_EQ(failed.root()->children.size(), 1u);
    bool asked = false;
    // Polls every 20 ms for a replace dialog. If one appears it is recorded and skipped, so the
    // test fails on asked and on the state instead of hanging.
    QTimer watch; // a replace question, answered Skip, would show here
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<Tfile_replace*>(QApplication::activeModalWidget())) {
            asked = true;
            control<QToolButton>(d, "skip")->click();
        }
    });
    watch.start(20);
    // Copies the failed item back into the main queue, the way a retry does. The second click on
    // the pause button lets it run.
    queue_manager::CopyItemsForRetry({failed.root()->children[0].get()}, w->Queues().Queue());
    pause->click();
    ASSERT_TRUE(waitFor([&] { return top(0)->state() == DownloadDone; }, 20000)) << top(0)->state();
    EXPECT_FALSE(asked);
    EXPECT_EQ(readFile(target), data);
    // Once the resume is complete the part file no longer exists.
    EXPECT_FALSE(QFileInfo::exists(part));
}

// Both servers are Unix systems: a text file on the ASCII list arrives byte for byte,
// and the log says why once. vsftpd sets no file times (no MFMT): said once too.
TEST_P(TransferWindowTest, TextFilesGoAsTheyAreToAUnixServerAndTheLogSaysWhatIsNotKept) {
    // 8 bytes with Unix line ends. Two files check that the log note comes once, not once per
    // file.
    const QByteArray text = "one\ntwo\n";
    for (const char* name : {"a.txt", "b.txt"}) {
        writeFile(local + "/" + name, text);
        add("upload", local + "/" + name, remote(name), false, text.size());
    }
    start();
    ASSERT_TRUE(waitFor(
        [&] { return top(0)->state() == UploadDone && top(1)->state() == UploadDone; }, 20000))
        << top(0)->state() << " " << top(1)->state();
    EXPECT_EQ(readFile(server.root + "/a.txt"), text);
    EXPECT_EQ(readFile(server.root + "/b.txt"), text);
    QStringList lines;
    for (const SessionLog::Line& line : w->Log().lines())
        lines << line.text;
    const QString log = lines.join(u'\n');
    EXPECT_EQ(log.count("is a Unix system (UNIX Type: L8)"), 1) << log.toStdString();
    // Only pyftpdlib sets file times here, so only vsftpd logs the note.
    const bool mfmt = GetParam() == std::string("pyftpdlib");
    EXPECT_EQ(log.count("cannot set file times"), mfmt ? 0 : 1) << log.toStdString();
}

// Each test of the fixture runs once against each server.
INSTANTIATE_TEST_SUITE_P(Servers, TransferWindowTest, ::testing::Values("pyftpdlib", "vsftpd"));

} // namespace

namespace {

// Every regular file below root with its bytes, by relative path.
QMap<QString, QByteArray> filesBelow(const QString& root) {
    // Keys are paths relative to root, so a local tree and the server's tree compare with ==.
    // Hidden files are listed too, so files whose names begin with a dot also count.
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return files;
}

TEST(KilledProgram, StartedAgainItFinishesEveryItemByteIdentical) {
    RealFtpServer server = StartPyftpdlib(512 * 1024);
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    for (int i = 0; i < 4; ++i)
        writeFile(server.root + QStringLiteral("/tree/big%1.bin").arg(i), pattern(3 << 20, 40 + i));
    writeFile(server.root + "/tree/sub/small.txt", "small\n");
    writeFile(server.root + "/tree/sub/more.bin", pattern(700000, 50));
    const QString dataDir = AppPaths::programDir();
    const QString local = QDir::cleanPath(dataDir + "/../killed/tree");
    // Clears what an earlier run left below ../killed.
    QDir(QDir(dataDir).filePath("../killed")).removeRecursively();
    // The queue the program finds at its start: one folder to fetch, processing on.
    {
        // Builds the queue with its own models and manager and writes it to the working queue
        // file. The models go out of scope before the program is started.
        SettingsSource settings;
        QueueModel queue(false), failed(true);
        queue_manager manager(queue, failed, settings);
        manager.AddItem(queue,
                        testRecord("download", local + u'/', "/tree", QString(),
                                   QueueServer::Text("127.0.0.1", server.port), server.user,
                                   server.password, "plain"),
                        true, nullptr);
        QString error;
        ASSERT_TRUE(queue.save(dataDir + AppPaths::kWorkingQueueFile, &error))
            << error.toStdString();
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program runs on the offscreen platform, with no display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess first;
    first.setProcessEnvironment(env);
    // Merged channels let the failure message below show the program's whole output.
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral(QUILLON_BINARY), {});
    ASSERT_TRUE(first.waitForStarted());
    // Killed in the middle of the run, with parts of files written.
    ASSERT_TRUE(waitFor(
        [&] {
            // Sums the bytes written below local so far. The kill waits until more than 2 << 20 =
            // 2097152 bytes exist.
            qint64 bytes = 0;
            for (const QByteArray& f : filesBelow(local))
                bytes += f.size();
            return bytes > (2 << 20);
        },
        30000))
        << first.readAll().toStdString();
    spinFor(1200); // the queue file has been saved since
    // On Unix kill() sends SIGKILL, so the program gets no chance to save anything at exit.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(5000));
    const QMap<QString, QByteArray> expected = filesBelow(server.root + "/tree");
    // If the tree were already complete, the second run would have nothing to prove.
    ASSERT_FALSE(filesBelow(local) == expected) << "the run ended before the kill";

    QProcess second;
    second.setProcessEnvironment(env);
    // The second start uses the queue file saved before the kill. Any file below local that
    // differs from, or is missing on, the server keeps the maps unequal.
    second.start(QStringLiteral(QUILLON_BINARY), {});
    ASSERT_TRUE(second.waitForStarted());
    EXPECT_TRUE(waitFor([&] { return filesBelow(local) == expected; }, 60000))
        << filesBelow(local).keys().join(u' ').toStdString();
    // Asks the program to end and allows it 10 s.
    second.terminate();
    second.waitForFinished(10000);
}

} // namespace
