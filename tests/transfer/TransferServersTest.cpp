// The workers and the scheduler against real servers (pyftpdlib and vsftpd) and the
// scripted server: whole folder trees both ways with three workers, retries, the
// existing-file decisions on both sides, a resumed download, a hostile listing.
#include "FakeFtpServer.h"
#include "GlobalTask.h"
#include "RealServerTest.h"
#include "Scratch.h"
#include "ServerRequired.h"
#include "SocksServers.h"
#include "TransferManager.h"
#include "TransferText.h"
#include "WorkerPanel.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "TestRecords.h"

#include <gtest/gtest.h>

namespace {

// Every file below root with its bytes, by relative path; folders as "name/".
QMap<QString, QByteArray> treeOf(const QString& root) {
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            tree.insert(rel + u'/', QByteArray());
        } else {
            tree.insert(rel, readFile(path));
        }
    }
    return tree;
}

// The queue and the scheduler with real workers, and what the test answers when a
// file is already there.
struct Transfers {
    explicit Transfers(const QString& programDir) : task(manager, settings, programDir) {
        task.SetRetryDelays({200}); // the pause between attempts, short for the tests
        task.Decisions().ask = [this](const ExistingFile& f) {
            asked << f.name;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        };
    }
    QueueItem* add(const char* op, const QString& local, const QString& remote, const QString& site,
                   const QString& user, const QString& pass, bool folder, qint64 size = 0) {
        return manager.AddItem(queue,
                               testRecord(QLatin1String(op), local, remote,
                                          folder ? QString() : QString::number(size), site, user,
                                          pass),
                               folder);
    }
    bool waitState(QueueItem* item, int state, int ms = 60000) {
        return waitFor([&] { return item->state() == state; }, ms);
    }

    SettingsSource settings;
    QueueModel queue{false};
    QueueModel failQueue{true};
    queue_manager manager{queue, failQueue, settings};
    Global_Task task;
    QStringList answers, asked;
};

class TransferServersTest : public RealServerTest {
protected:
    void SetUp() override {
        RealServerTest::SetUp();
        if (stopped()) return;
        local = scratchDir() + QStringLiteral("/transfer-") + QLatin1String(GetParam()) + u'-' +
                QString::number(QRandomGenerator::global()->generate());
        QDir().mkpath(local);
        t = std::make_unique<Transfers>(local + QStringLiteral("/program/"));
        site = QueueServer::Text(QStringLiteral("127.0.0.1"), server.port);
    }
    QueueItem* add(const char* op, const QString& localPath, const QString& remote, bool folder,
                   qint64 size = 0) {
        return t->add(op, localPath, remote, site, server.user, server.password, folder, size);
    }
    QString serverPath(const QString& name) const { return server.root + u'/' + name; }
    // The path the server knows a file by: vsftpd logs in without a chroot.
    QString remote(const QString& name) const { return server.remoteRoot + u'/' + name; }

    // A folder tree with hidden entries down and up again, byte-identical.
    void treeBothWays(const QString& tag);

    QString local, site;
    std::unique_ptr<Transfers> t;
};

void TransferServersTest::treeBothWays(const QString& tag) {
    const QString tree = QStringLiteral("tree-") + tag;
    writeFile(serverPath(tree + "/readme.txt"), "line one\nline two\n");
    writeFile(serverPath(tree + "/big.bin"), pattern(5 << 20, 1));
    writeFile(serverPath(tree + "/empty.dat"), QByteArray());
    writeFile(serverPath(tree + "/sub/b.bin"), pattern(70000, 2));
    writeFile(serverPath(tree + "/sub/deep/c.bin"), pattern(1000, 3));
    QDir().mkpath(serverPath(tree + "/sub/deep/none"));
    // Hidden entries at every level come along (servers that list them only on "-a").
    writeFile(serverPath(tree + "/.profile"), "hidden at the top");
    writeFile(serverPath(tree + "/sub/.dot/inside.txt"), "in a hidden folder");
    writeFile(serverPath(tree + "/sub/deep/.z"), "deep and hidden");

    QueueItem* down = add("download", local + "/down/" + tree + u'/', remote(tree), true);
    t->task.ScanQueue();
    ASSERT_TRUE(t->waitState(down, DownloadFolderDone))
        << "state " << down->state() << ", failed: " << t->failQueue.root()->children.size();
    EXPECT_EQ(treeOf(local + "/down/" + tree), treeOf(serverPath(tree)));
    EXPECT_EQ(down->column(4), QByteArray("100"));
    EXPECT_EQ(down->column(3), QByteArray::number((5 << 20) + 18 + 70000 + 1000 + 17 + 18 + 15));

    QueueItem* up = add("upload", local + "/down/" + tree + u'/', remote("back-" + tag), true);
    t->task.ScanQueue();
    ASSERT_TRUE(t->waitState(up, UploadFolderDone)) << "state " << up->state();
    EXPECT_EQ(treeOf(serverPath("back-" + tag)), treeOf(serverPath(tree)));
    EXPECT_TRUE(t->asked.isEmpty());
    EXPECT_TRUE(t->failQueue.root()->children.empty());
}

TEST_P(TransferServersTest, AFolderTreeGoesDownAndBackUpByteIdenticalWithThreeWorkers) {
    treeBothWays(QStringLiteral("direct"));
}

// Text files in ASCII mode pass the size check whatever the server does with line ends
// (some send a LF as CR LF, some the bytes as they are), and every size is checked.
TEST_P(TransferServersTest, AsciiFilesPassTheSizeCheckWhateverTheServerDoesWithLineEnds) {
    QByteArray lf, crlf;
    for (int i = 0; i < 3000; ++i) {
        lf += "line " + QByteArray::number(i) + "\n";
        crlf += "line " + QByteArray::number(i) + "\r\n";
    }
    writeFile(serverPath("text/lf.txt"), lf);
    writeFile(serverPath("text/crlf.txt"), crlf);
    QStringList trace;
    t->task.hooks.trace = [&trace](const QString& line) { trace << line; };
    QueueItem* down = add("download", local + "/text/", remote("text"), true);
    t->task.ScanQueue();
    ASSERT_TRUE(t->waitState(down, DownloadFolderDone)) << "state " << down->state() << "\n"
                                                        << trace.join(u'\n').toStdString();
    EXPECT_EQ(readFile(local + "/text/lf.txt"), lf);
    // A CR LF file comes as it is or with LF line ends, by what the server sends.
    const QByteArray back = readFile(local + "/text/crlf.txt");
    EXPECT_TRUE(back == crlf || back == QByteArray(crlf).replace("\r\n", "\n"));
    for (const auto& child : down->children)
        EXPECT_EQ(child->column(queue_manager::kVerifiedColumn), QByteArray("size checked"));
    // What the wire carried, for the record.
    for (const QString& line : trace.filter("bytes received"))
        std::cout << GetParam() << ": " << line.toStdString() << std::endl;
}

TEST_P(TransferServersTest, TheTreeGoesBothWaysThroughSocks5AndSocks4) {
    const quint16 socks5 = freePort();
    ServerProcess microsocks(QStringLiteral("microsocks"),
                             {"-i", "127.0.0.1", "-p", QString::number(socks5)});
    ASSERT_TRUE(microsocks.started() && waitForPort(socks5));
    t->settings.setText(Setting::SocksServer, QStringLiteral("127.0.0.1"));
    t->settings.setText(Setting::SocksPort, QString::number(socks5));
    t->settings.setText(Setting::ConnectionType, QStringLiteral("Socks5"));
    treeBothWays(QStringLiteral("socks5"));
    if (HasFailure()) return;
    if (geteuid() != 0) {
        SERVER_MISSING(QStringLiteral("dante needs root"));
        return;
    }

    const DanteServer dante = StartDante();
    ASSERT_TRUE(dante.ok()) << dante.failure.toStdString();
    t->settings.setText(Setting::SocksPort, QString::number(dante.port));
    t->settings.setText(Setting::ConnectionType, QStringLiteral("Socks4"));
    treeBothWays(QStringLiteral("socks4"));
}

TEST_P(TransferServersTest, AMissingFileIsTriedAsOftenAsAllowedThenFailsWithTheServersReply) {
    t->settings.setInteger(Setting::AttemptsAllowed, 2);
    QueueItem* f = add("download", local + "/gone.bin", remote("no-such-file.bin"), false, 10);
    // A local file of that name is not asked about (there is nothing to replace it
    // with), and stays as it was.
    writeFile(local + "/kept.bin", "mine, whole");
    QueueItem* kept = add("download", local + "/kept.bin", remote("no-such-file.bin"), false, 10);
    // Each attempt ends back in the queue, and the scheduler tries again a moment later.
    t->task.ScanQueue();
    ASSERT_TRUE(t->waitState(f, Failed, 20000)) << f->state();
    ASSERT_TRUE(t->waitState(kept, Failed, 20000)) << kept->state();
    EXPECT_TRUE(t->asked.isEmpty());
    EXPECT_EQ(readFile(local + "/kept.bin"), QByteArray("mine, whole"));
    EXPECT_EQ(QDir(local).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.bin"});
    t->failQueue.remove(t->failQueue.root()->children[1].get());
    EXPECT_EQ(f->column(5), QByteArray("2"));
    ASSERT_EQ(t->failQueue.root()->children.size(), 1u);
    const QByteArray error = t->failQueue.root()->children[0]->column(9);
    EXPECT_TRUE(error.startsWith("550")) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(local + "/gone.bin"));
}

// Records what a worker draws, in order: "G n" for the bar, "P text" for the line and
// "T type" for the transfer type.
class RecordingPanel : public WorkerPanel {
public:
    explicit RecordingPanel(QStringList& log) : m_log(log) {}
    void SetGauge(int percent) override {
        WorkerPanel::SetGauge(percent);
        m_log << QStringLiteral("G %1").arg(percent);
    }
    void SetProgress(const QString& text) override {
        WorkerPanel::SetProgress(text);
        m_log << QStringLiteral("P ") + text;
    }
    void SetTransferType(const QString& type) override {
        WorkerPanel::SetTransferType(type);
        m_log << QStringLiteral("T ") + type;
    }

private:
    QStringList& m_log;
};

TEST_P(TransferServersTest, TheBarAndTheLineMoveTogetherAndTheRowTakesTheExactSize) {
    QStringList drawn;
    t->task.hooks.makePanel = [&drawn] { return std::make_unique<RecordingPanel>(drawn); };
    writeFile(serverPath("progress.bin"), pattern(3 << 20, 7));
    // Queued with a size estimated from a listing's KB column.
    QueueItem* f =
        add("download", local + "/progress.bin", remote("progress.bin"), false, (3 << 20) + 1000);
    t->task.ScanQueue();
    ASSERT_TRUE(t->waitState(f, DownloadDone)) << f->state();
    EXPECT_EQ(f->column(3), QByteArray::number(3 << 20));
    EXPECT_TRUE(drawn.contains("T Binary"));
    // Every step of the bar short of the end comes with its line, drawn from the same count.
    int steps = 0;
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        if (!drawn[i].startsWith("G ") || drawn[i] == "G 0" || drawn[i] == "G 100") continue;
        ++steps;
        ASSERT_LT(i + 1, drawn.size());
        EXPECT_TRUE(drawn[i + 1].startsWith("P ")) << drawn.mid(i, 2).join(" | ").toStdString();
        EXPECT_FALSE(drawn[i + 1].startsWith("P 0.00")) << drawn[i + 1].toStdString();
    }
    EXPECT_GT(steps, 0);
}

TEST_P(TransferServersTest, ExistingFileDecisionsOnBothSides) {
    const QByteArray remote = pattern(300000, 7);
    writeFile(serverPath("d.bin"), remote);
    struct Case {
        const char* answer;
        QByteArray before;
        int state;
    };
    const Case cases[] = {{"skip", "mine", Skipped},
                          {"overwrite", "mine", DownloadDone},
                          {"transfer_rest", remote.left(123456), DownloadDone},
                          {"rename", "mine", DownloadDone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const QString path = local + "/d-" + QLatin1String(c.answer) + ".bin";
        writeFile(path, c.before);
        t->answers = {QLatin1String(c.answer)};
        QueueItem* item = add("download", path, this->remote("d.bin"), false, remote.size());
        t->task.ScanQueue();
        ASSERT_TRUE(t->waitState(item, c.state, 20000)) << item->state();
        if (QLatin1String(c.answer) == QLatin1String("skip")) {
            EXPECT_EQ(readFile(path), c.before);
        } else if (QLatin1String(c.answer) == QLatin1String("rename")) {
            EXPECT_EQ(readFile(path), c.before);
            const QString renamed = QString::fromUtf8(item->column(2));
            EXPECT_NE(renamed, path);
            EXPECT_TRUE(renamed.startsWith(local + "/d-rename") && renamed.endsWith(".bin"));
            EXPECT_EQ(readFile(renamed), remote);
        } else {
            EXPECT_EQ(readFile(path), remote);
        }
    }
    EXPECT_EQ(t->asked.size(), 4);

    // Uploads: the remote file is the one that exists.
    const QByteArray mine = pattern(200000, 8);
    writeFile(local + "/u.bin", mine);
    const Case uploads[] = {{"skip", "theirs", Skipped},
                            {"overwrite", "theirs", UploadDone},
                            {"transfer_rest", mine.left(50000), UploadDone},
                            {"rename", "theirs", UploadDone}};
    for (const Case& c : uploads) {
        SCOPED_TRACE(c.answer);
        const QString name = QStringLiteral("u-%1.bin").arg(QLatin1String(c.answer));
        writeFile(serverPath(name), c.before);
        // The server's user replaces it (vsftpd runs as another user than the test).
        QFile::setPermissions(serverPath(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadOther |
                                                    QFileDevice::WriteOther);
        t->answers = {QLatin1String(c.answer)};
        QueueItem* item = add("upload", local + "/u.bin", this->remote(name), false, mine.size());
        t->task.ScanQueue();
        ASSERT_TRUE(t->waitState(item, c.state, 20000)) << item->state();
        if (QLatin1String(c.answer) == QLatin1String("rename")) {
            EXPECT_EQ(readFile(serverPath(name)), c.before);
            const QString renamed = QString::fromUtf8(item->text);
            EXPECT_NE(renamed, this->remote(name));
            EXPECT_EQ(readFile(serverPath(TransferText::FileName(renamed))), mine);
        } else if (QLatin1String(c.answer) == QLatin1String("skip")) {
            EXPECT_EQ(readFile(serverPath(name)), c.before);
        } else {
            EXPECT_EQ(readFile(serverPath(name)), mine);
        }
    }
}

TEST_P(TransferServersTest, WithoutThePromptTheOverwriteOptionDecidesEveryConflict) {
    t->settings.setFlag(Setting::PromptOverwrite, false);
    t->settings.setInteger(Setting::OverwriteOption, 3); // skip
    writeFile(serverPath("s.bin"), "remote");
    writeFile(local + "/s.bin", "local");
    QueueItem* item = add("download", local + "/s.bin", remote("s.bin"), false, 6);
    t->task.ScanQueue();
    ASSERT_TRUE(t->waitState(item, Skipped, 20000));
    EXPECT_TRUE(t->asked.isEmpty());
    EXPECT_EQ(readFile(local + "/s.bin"), QByteArray("local"));
}

// The commands each file costs, counted from the workers' dialogues, and the times the
// copies keep (checked with stat on both sides).
TEST_P(TransferServersTest, TwoCommandsAFileEachWayAndTheCopiesKeepTheirTimes) {
    QStringList dialogue;
    t->task.hooks.trace = [&dialogue](const QString& line) { dialogue << line; };
    auto count = [&dialogue](const char* command) {
        return dialogue
            .filter(QRegularExpression(QStringLiteral("^> ") + QLatin1String(command) +
                                       QStringLiteral("\\b")))
            .size();
    };
    const int files = 12;
    // A time of day long ago: a LIST shows only the year for it, a machine listing all.
    const QDateTime old(QDate(2019, 3, 14), QTime(15, 9, 26), Qt::UTC);
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(old.toSecsSinceEpoch()), 0}};
    for (int i = 0; i < files; ++i) {
        const QString path = serverPath(QStringLiteral("many/f%1.bin").arg(i));
        writeFile(path, pattern(1000 + i, quint32(i)));
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    // A folder in it, dated like its files once its file is written.
    const QString sub = serverPath(QStringLiteral("many/sub"));
    writeFile(sub + "/g.bin", "g");
    for (const QString& path : {sub + "/g.bin", sub})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    const int all = files + 1;
    QueueItem* down = add("download", local + "/down/many/", remote("many"), true);
    t->task.ScanQueue();
    ASSERT_TRUE(t->waitState(down, DownloadFolderDone)) << down->state();
    EXPECT_EQ(treeOf(local + "/down/many"), treeOf(serverPath("many")));
    EXPECT_EQ(count("RETR"), all);
    EXPECT_EQ(count("SIZE"), 0) << dialogue.join(u'\n').toStdString();
    // TYPE once a connection at most, never once a file.
    EXPECT_LE(count("TYPE"), 2 * 3);
    const bool listedTime = count("MDTM") == 0; // the machine listing's modify fact
    EXPECT_EQ(count("MDTM"), listedTime ? 0 : all);
    for (int i = 0; i < files; ++i) {
        const QFileInfo copy(local + QStringLiteral("/down/many/f%1.bin").arg(i));
        EXPECT_EQ(copy.lastModified().toUTC(), old) << copy.fileName().toStdString();
    }
    EXPECT_EQ(QFileInfo(local + "/down/many/sub/g.bin").lastModified().toUTC(), old);
    // The folder keeps the time its listing gave, set after its file was written (a LIST
    // line showing only the year gives none).
    if (listedTime) EXPECT_EQ(QFileInfo(local + "/down/many/sub").lastModified().toUTC(), old);

    // Up into a folder that MKD makes: no SIZE either, and MFMT where the server has it.
    dialogue.clear();
    QueueItem* up = add("upload", local + "/down/many/", remote("back"), true);
    t->task.ScanQueue();
    ASSERT_TRUE(t->waitState(up, UploadFolderDone)) << up->state();
    EXPECT_EQ(treeOf(serverPath("back")), treeOf(local + "/down/many"));
    EXPECT_EQ(count("STOR"), all);
    EXPECT_EQ(count("SIZE"), 0) << dialogue.join(u'\n').toStdString();
    const int mfmt = count("MFMT");
    EXPECT_TRUE(mfmt == 0 || mfmt == all) << mfmt;
    for (int i = 0; i < files && mfmt > 0; ++i) {
        const QFileInfo copy(serverPath(QStringLiteral("back/f%1.bin").arg(i)));
        EXPECT_EQ(copy.lastModified().toUTC(), old) << copy.fileName().toStdString();
    }
    // Which servers keep what: the test knows them.
    const QString name = QLatin1String(GetParam());
    EXPECT_EQ(mfmt > 0, name != "vsftpd") << mfmt;
    EXPECT_EQ(listedTime, name != "vsftpd");

    // Again into the same folder, with the setting off: SIZE asks (the files are there),
    // and the times are left as they come.
    t->settings.setFlag(Setting::KeepTimes, false);
    t->answers = QStringList(all, QStringLiteral("overwrite"));
    dialogue.clear();
    QueueItem* again = add("upload", local + "/down/many/", remote("back"), true);
    t->task.ScanQueue();
    ASSERT_TRUE(t->waitState(again, UploadFolderDone)) << again->state();
    EXPECT_EQ(count("SIZE"), all);
    EXPECT_EQ(count("MFMT"), 0);
}

// A big file with connections to spare: it comes in ranges at once, each from its own
// offset, joined into one copy byte for byte the server's, and the connections lent for it
// go back to the queue, whose next item runs.
TEST_P(TransferServersTest, ABigFileComesInRangesOverSpareConnectionsByteIdentical) {
    QStringList trace;
    t->task.hooks.trace = [&](const QString& line) { trace << line; };
    t->task.SetSegmentFrom(8 << 20);
    t->settings.setInteger(Setting::DownloadRanges, 4);
    const QByteArray data = pattern(24 << 20, 9);
    writeFile(serverPath("ranged.bin"), data);
    writeFile(serverPath("after.bin"), pattern(1000, 10));
    QueueItem* big =
        add("download", local + "/ranged.bin", remote("ranged.bin"), false, data.size());
    t->task.ScanQueue();
    ASSERT_TRUE(t->waitState(big, DownloadDone))
        << big->state() << " " << big->column(9).toStdString() << "\n"
        << trace.join('\n').toStdString();
    EXPECT_TRUE(readFile(local + "/ranged.bin") == data);
    EXPECT_FALSE(trace.filter("ranged.bin comes in 3 ranges at once").isEmpty())
        << trace.join('\n').toStdString();
    // Two ranges from a point within the file, each on a connection of its own.
    EXPECT_EQ(trace.filter(QRegularExpression("^> REST [1-9]")).size(), 2)
        << trace.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(Transfer_Manager::PartFile(local + "/ranged.bin") + ".range1"));
    EXPECT_TRUE(t->failQueue.root()->children.empty());

    QueueItem* after = add("download", local + "/after.bin", remote("after.bin"), false, 1000);
    t->task.ScanQueue();
    ASSERT_TRUE(t->waitState(after, DownloadDone)) << after->state();
    EXPECT_EQ(readFile(local + "/after.bin"), pattern(1000, 10));
}

INSTANTIATE_TEST_SUITE_P(Servers, TransferServersTest, EveryServer(), ServerTestName);

TEST(TransferResume, ADownloadCutOffByTheServerResumesWhereItStopped) {
    RealFtpServer server = StartPyftpdlib(512 * 1024);
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    const QByteArray data = pattern(3 << 20, 11);
    writeFile(server.root + "/slow.bin", data);
    const QString local = scratchDir() + "/resume";
    QDir().mkpath(local);
    // An older copy is there, and the user chose to overwrite it: it stays whole until
    // the new one is.
    const QByteArray older = pattern(9000, 12);
    writeFile(local + "/slow.bin", older);
    const QString part = Transfer_Manager::PartFile(local + "/slow.bin");
    Transfers t(local + "/program/");
    t.answers = {"overwrite"};
    t.settings.setInteger(Setting::AttemptsAllowed, 5);
    QueueItem* item = t.add("download", local + "/slow.bin", "/slow.bin",
                            QueueServer::Text("127.0.0.1", server.port), server.user,
                            server.password, false, data.size());
    t.task.ScanQueue();
    ASSERT_TRUE(waitFor([&] { return QFileInfo(part).size() > 600000; }, 20000));
    EXPECT_EQ(readFile(local + "/slow.bin"), older);
    RestartPyftpdlib(server); // the transfer breaks off; the server comes back at full speed
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(waitFor([&] { return item->column(5).toInt() >= 2 || item->state() != FileActive; },
                        20000));
    EXPECT_EQ(readFile(local + "/slow.bin"), older); // the failed attempt kept it
    // The failed attempt goes back to the queue and the next one resumes.
    ASSERT_TRUE(t.waitState(item, DownloadDone, 20000)) << item->state();
    EXPECT_EQ(readFile(local + "/slow.bin"), data);
    EXPECT_FALSE(QFileInfo::exists(part));
    EXPECT_GE(item->column(5).toInt(), 2);
    EXPECT_EQ(t.asked.size(), 1); // its own part is resumed without a second question
    EXPECT_FALSE(queue_manager::PartialDownload(item));
    // The restarted server sent only what was missing.
    const QRegularExpressionMatch sent =
        QRegularExpression("slow\\.bin\"? completed=1 bytes=(\\d+)")
            .match(server.process->output());
    ASSERT_TRUE(sent.hasMatch()) << server.process->output().toStdString();
    EXPECT_GT(sent.captured(1).toLongLong(), 0);
    EXPECT_LT(sent.captured(1).toLongLong(), data.size() - 600000);
}

// A scripted server and one download of its file into local, with a part of it there.
struct ScriptedDownload {
    explicit ScriptedDownload(const QString& name) : local(scratchDir() + u'/' + name) {
        QDir(local).removeRecursively();
        QDir().mkpath(local);
        t = std::make_unique<Transfers>(local + "/program/");
    }
    QueueItem* add(const QString& file, qint64 size) {
        return t->add("download", local + u'/' + file, u'/' + file,
                      QueueServer::Text("127.0.0.1", server.port().toInt()), "tester", "pw", false,
                      size);
    }
    FakeFtpServer server;
    QString local;
    std::unique_ptr<Transfers> t;
};

// An item of a site whose names are Latin-1: the worker writes the name in Latin-1, the
// local file keeps it in UTF-8, and an upload whose name Latin-1 cannot hold fails saying
// so without sending it.
TEST(TransferCharset, AWorkerSpeaksTheSitesCharacterSet) {
    ScriptedDownload d("latin1");
    const QByteArray data = pattern(3000, 23);
    d.server.downloadData = data;
    d.server.replies["SIZE"] = "213 3000\r\n";
    const QString name = QStringLiteral("caf\u00e9.bin");
    QueueItem* down = d.t->manager.AddItem(
        d.t->queue,
        testRecord(QStringLiteral("download"), d.local + u'/' + name, u'/' + name, "3000",
                   QueueServer::Text("127.0.0.1", d.server.port().toInt()), "tester", "pw", "plain",
                   "", "ISO-8859-1"),
        false, nullptr);
    d.t->task.ScanQueue();
    ASSERT_TRUE(d.t->waitState(down, DownloadDone, 20000)) << down->state();
    EXPECT_EQ(readFile(d.local + u'/' + name), data);
    EXPECT_TRUE(d.server.rawLines.contains(QByteArray("RETR /caf\xe9.bin")))
        << d.server.transcript.join(u'|').toStdString();

    writeFile(d.local + "/\u65e5.txt", "x");
    QueueItem* up = d.t->manager.AddItem(
        d.t->queue,
        testRecord(QStringLiteral("upload"), d.local + "/\u65e5.txt", "/\u65e5.txt", "1",
                   QueueServer::Text("127.0.0.1", d.server.port().toInt()), "tester", "pw", "plain",
                   "", "ISO-8859-1"),
        false, nullptr);
    d.t->task.ScanQueue();
    ASSERT_TRUE(d.t->waitState(up, Failed, 20000)) << up->state();
    const QString error = QString::fromUtf8(d.t->failQueue.root()->children.back()->column(9));
    EXPECT_TRUE(error.contains("cannot be written in the site's character set ISO-8859-1"))
        << error.toStdString();
    for (const QByteArray& line : d.server.rawLines)
        EXPECT_FALSE(line.startsWith("STOR") || line.startsWith("SIZE /?")) << line.constData();
}

// Through an FTP proxy a worker logs in as "user@host:port" (the scripted server stands in
// for the proxy), and the next item of the same site takes the same login: the route is
// the connection's, not a difference between the items.
TEST(TransferProxy, AWorkerLogsInThroughTheProxyOnceForItemsOfOneSite) {
    ScriptedDownload d("proxy");
    d.server.downloadData = pattern(1000, 5);
    d.server.replies["SIZE"] = "213 1000\r\n";
    d.t->settings.setText(Setting::ConnectionType, QStringLiteral("Proxy"));
    d.t->settings.setText(Setting::ProxyServer, QStringLiteral("127.0.0.1"));
    d.t->settings.setText(Setting::ProxyPort, d.server.port());
    d.t->settings.setInteger(Setting::ThreadsAllowed, 1);
    QList<QueueItem*> items;
    for (const char* name : {"a.bin", "b.bin"})
        items << d.t->add("download", d.local + u'/' + QLatin1String(name),
                          u'/' + QLatin1String(name), QStringLiteral("ftp.example.org:2121"),
                          "tester", "pw", false, 1000);
    d.t->task.ScanQueue();
    for (QueueItem* item : items)
        ASSERT_TRUE(d.t->waitState(item, DownloadDone, 20000))
            << item->state() << " " << d.server.transcript.join(u'|').toStdString();
    EXPECT_EQ(d.server.transcript.filter(QRegularExpression("^USER ")),
              QStringList{"USER tester@ftp.example.org:2121"})
        << d.server.transcript.join(u'|').toStdString();
}

TEST(TransferResume, AServerThatIgnoresRestIsFetchedWholeOnTheNextAttempt) {
    ScriptedDownload d("ignored-rest");
    const QByteArray data = pattern(1 << 20, 21);
    d.server.downloadData = data;
    d.server.ignoreRest = true;
    // An earlier attempt's part, with the record of the file it is a part of.
    const QString part = Transfer_Manager::PartFile(d.local + "/f.bin");
    writeFile(part, data.left(524288));
    ASSERT_TRUE(TransferCheck::WriteOrigin(part, {"/f.bin", data.size(), {}}));
    QueueItem* item = d.add("f.bin", data.size());
    queue_manager::SetPartialDownload(d.t->queue, item, true);
    d.t->task.ScanQueue();
    ASSERT_TRUE(d.t->waitState(item, DownloadDone, 20000)) << item->state();
    EXPECT_EQ(readFile(d.local + "/f.bin"), data);
    EXPECT_EQ(item->column(5), QByteArray("2"));
    EXPECT_TRUE(d.t->asked.isEmpty());
    EXPECT_EQ(d.server.commands().filter("REST").size(), 1); // the second attempt did not resume
}

TEST(TransferResume, APartLongerThanTheServersFileIsNotResumed) {
    const QByteArray data = pattern(5000, 22);
    for (const bool prompt : {true, false}) {
        SCOPED_TRACE(prompt ? "asked" : "option");
        ScriptedDownload d(prompt ? "longer-asked" : "longer-option");
        d.server.downloadData = data;
        writeFile(d.local + "/f.bin", pattern(8000, 23));
        QueueItem* item = d.add("f.bin", data.size());
        queue_manager::SetPartialDownload(d.t->queue, item, true);
        if (prompt) {
            d.t->answers = {"transfer_rest"};
        } else {
            d.t->settings.setFlag(Setting::PromptOverwrite, false);
            d.t->settings.setInteger(Setting::OverwriteOption, 2); // transfer the rest
        }
        d.t->task.ScanQueue();
        ASSERT_TRUE(d.t->waitState(item, DownloadDone, 20000)) << item->state();
        EXPECT_EQ(d.t->asked.size(), prompt ? 1 : 0);
        EXPECT_EQ(readFile(d.local + "/f.bin"), data);
        EXPECT_TRUE(d.server.commands().filter("REST").isEmpty());
    }
}

// A folder download from a server with machine listings keeps each file's time, to the
// second, from the listing: no MDTM per file.
TEST(TransferTimes, AFolderDownloadKeepsTheFilesTimesFromTheMachineListing) {
    for (const char* name : {"pyftpdlib", "proftpd"}) {
        SCOPED_TRACE(name);
        RealFtpServer server = StartServer(QLatin1String(name));
        if (!server.ok() && server.failure.contains("needs root")) {
            SERVER_MISSING(server.failure);
            continue;
        }
        ASSERT_TRUE(server.ok()) << server.failure.toStdString();
        const QDateTime then(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
        writeFile(server.root + "/dated/a.txt", "a");
        writeFile(server.root + "/dated/sub/b.bin", pattern(3000, 8));
        for (const char* file : {"/dated/a.txt", "/dated/sub/b.bin"}) {
            const timespec times[2] = {{time_t(then.toSecsSinceEpoch()), 0},
                                       {time_t(then.toSecsSinceEpoch()), 0}};
            ASSERT_EQ(
                ::utimensat(AT_FDCWD, QFile::encodeName(server.root + file).constData(), times, 0),
                0);
        }
        const QString local = scratchDir() + "/times-" + name;
        QDir(local).removeRecursively();
        QDir().mkpath(local);
        Transfers t(local + "/program/");
        QueueItem* folder =
            t.add("download", local + "/dated/", server.remoteRoot + "/dated",
                  QueueServer::Text("127.0.0.1", server.port), server.user, server.password, true);
        t.task.ScanQueue();
        ASSERT_TRUE(t.waitState(folder, DownloadFolderDone)) << folder->state();
        for (const char* file : {"/dated/a.txt", "/dated/sub/b.bin"}) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(local + file).constData(), &st), 0) << file;
            EXPECT_EQ(qint64(st.st_mtim.tv_sec), then.toSecsSinceEpoch()) << file;
        }
        EXPECT_EQ(readFile(local + "/dated/sub/b.bin"), pattern(3000, 8));
    }
}

TEST(TransferLinks, AFolderDownloadNeverWritesThroughALinkOutOfItsFolder) {
    FakeFtpServer server;
    server.followCwd = true;
    server.folders["/pub"] =
        QStringList{"drwxr-xr-x 2 u g 0 Jan 01 2020 sub", "-rw-r--r-- 1 u g 5 Jan 01 2020 top.txt"};
    server.folders["/pub/sub"] = QStringList{"-rw-r--r-- 1 u g 5 Jan 01 2020 f.txt"};
    // Each file has the 5 bytes its line says.
    server.files = {{"/pub/top.txt", "hello"}, {"/pub/sub/f.txt", "hello"}};
    const QString local = scratchDir() + "/links";
    QDir(local).removeRecursively();
    QDir().mkpath(local + "/in");
    QDir().mkpath(local + "/elsewhere");
    // The target holds a link to a folder outside it, with the name of a remote folder.
    ASSERT_TRUE(QFile::link(local + "/elsewhere", local + "/in/sub"));
    Transfers t(local + "/program/");
    t.settings.setInteger(Setting::ThreadsAllowed, 1); // the scripted server takes one client
    QueueItem* folder =
        t.add("download", local + "/in/", "/pub",
              QueueServer::Text("127.0.0.1", server.port().toInt()), "tester", "pw", true);
    t.task.ScanQueue();
    ASSERT_TRUE(waitFor([&] { return t.failQueue.root()->children.size() == 1; }, 20000));
    ASSERT_TRUE(waitFor([&] { return !t.task.RunningCount(); }, 20000));
    const QueueItem* failed = t.failQueue.root()->children[0].get();
    EXPECT_EQ(failed->text, QByteArray("/pub/sub/f.txt"));
    EXPECT_TRUE(failed->column(9).contains("through a symbolic link"))
        << failed->column(9).toStdString();
    EXPECT_TRUE(QDir(local + "/elsewhere").isEmpty());
    EXPECT_TRUE(QFileInfo(local + "/in/top.txt").isFile()); // the rest still came
    EXPECT_NE(folder->state(), FolderWaiting);
}

TEST(TransferHostileListing, NamesThatCannotBeLocalFilesAreLeftOutAndReported) {
    FakeFtpServer server;
    server.replies["SIZE"] = "550 Not here\r\n";
    // The listing is also what a RETR brings: ok.txt's line gives that text's own size.
    const auto listing = [](qsizetype size) {
        return "-rw-r--r-- 1 u g 5 Jan 01 2020 ../x\r\n"
               "-rw-r--r-- 1 u g 5 Jan 01 2020 a/b\r\n"
               "-rw-r--r-- 1 u g 5 Jan 01 2020 c\\d\r\n"
               "drwxr-xr-x 2 u g 0 Jan 01 2020 .\r\n"
               "drwxr-xr-x 2 u g 0 Jan 01 2020 ..\r\n"
               "-rw-r--r-- 1 u g " +
               QByteArray::number(size) + " Jan 01 2020 ok.txt\r\n";
    };
    qsizetype size = 0;
    while (listing(size).size() != size)
        size = listing(size).size();
    server.downloadData = listing(size);
    const QString local = scratchDir() + "/hostile";
    Transfers t(local + "/program/");
    QueueItem* folder =
        t.add("download", local + "/in/", "/pub",
              QueueServer::Text("127.0.0.1", server.port().toInt()), "tester", "pw", true);
    t.task.ScanQueue();
    ASSERT_TRUE(
        waitFor([&] { return folder->state() != FolderActive && folder->state() != FolderWaiting; },
                20000));
    ASSERT_EQ(folder->children.size(), 1u);
    EXPECT_EQ(folder->children[0]->text, QByteArray("ok.txt"));
    // Its file takes its name once it has come whole.
    const QueueItem* ok = folder->children[0].get();
    ASSERT_TRUE(waitFor([&] { return ok->state() == DownloadDone; }, 20000)) << ok->state();
    QStringList reported;
    for (const auto& f : t.failQueue.root()->children)
        reported << QString::fromUtf8(f->text) + u'|' + QString::fromUtf8(f->column(9));
    ASSERT_EQ(reported.size(), 3) << reported.join(u'\n').toStdString();
    EXPECT_TRUE(reported[0].startsWith("/pub/../x|Not transferred")) << reported[0].toStdString();
    EXPECT_TRUE(reported[2].startsWith("/pub/c\\d|")) << reported[2].toStdString();
    // Nothing was written outside the folder.
    EXPECT_FALSE(QFileInfo::exists(local + "/x"));
    EXPECT_EQ(QDir(local + "/in").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"ok.txt"});
}

} // namespace

// A server that takes two connections while a big file wants three ranges: the refused
// connection's range goes to the sessions that have one, and the file comes whole in one
// attempt.
TEST(TransferRanges, ARangeWhoseConnectionIsRefusedIsFetchedByTheOthers) {
    qputenv("QUILLON_PYFTPD_MAX_PER_IP", "2");
    RealFtpServer server = StartPyftpdlib();
    qunsetenv("QUILLON_PYFTPD_MAX_PER_IP");
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    const QString local = scratchDir() + "/ranges-refused";
    QDir(local).removeRecursively();
    QDir().mkpath(local);
    Transfers t(local + "/program/");
    t.settings.setInteger(Setting::ThreadsAllowed, 4);
    t.settings.setInteger(Setting::AttemptsAllowed, 1);
    t.task.SetSegmentFrom(8 << 20);
    t.settings.setInteger(Setting::DownloadRanges, 4);
    QStringList trace;
    t.task.hooks.trace = [&](const QString& line) { trace << line; };
    const QByteArray data = pattern(32 << 20, 11);
    writeFile(server.root + "/four.bin", data);
    QueueItem* item = t.add("download", local + "/four.bin", "/four.bin",
                            QueueServer::Text("127.0.0.1", server.port), server.user,
                            server.password, false, data.size());
    t.task.ScanQueue();
    ASSERT_TRUE(t.waitState(item, DownloadDone))
        << item->state() << " " << item->column(9).toStdString() << "\n"
        << trace.join('\n').toStdString();
    EXPECT_TRUE(readFile(local + "/four.bin") == data);
    EXPECT_FALSE(trace.filter("four.bin comes in 4 ranges at once").isEmpty())
        << trace.join('\n').toStdString();
    EXPECT_FALSE(trace.filter(QRegularExpression("^< 421")).isEmpty())
        << trace.join('\n').toStdString();
    EXPECT_TRUE(t.failQueue.root()->children.empty());
}

// A server that takes two connections from one address, with four workers allowed: the
// logins beyond two are refused with "421 Too many connections"; from then on no more than
// two go to it, and every item comes whole, none failed, no refusal counted as an attempt
// (one attempt allowed: a counted refusal would fail its item).
TEST(TransferConnections, AServerThatTakesTwoConnectionsGetsTwoAndNoItemFails) {
    qputenv("QUILLON_PYFTPD_MAX_PER_IP", "2");
    RealFtpServer server = StartPyftpdlib(512 * 1024); // slow enough for the workers to meet
    qunsetenv("QUILLON_PYFTPD_MAX_PER_IP");
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    const QString local = scratchDir() + "/limited";
    QDir(local).removeRecursively();
    QDir().mkpath(local);
    Transfers t(local + "/program/");
    t.settings.setInteger(Setting::ThreadsAllowed, 4);
    t.settings.setInteger(Setting::AttemptsAllowed, 1);
    QStringList notes;
    t.task.hooks.note = [&](const QString& line) { notes << line; };
    const QString site = QueueServer::Text("127.0.0.1", server.port);
    QList<QueueItem*> items;
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        writeFile(server.root + u'/' + name, pattern(300 * 1024, i));
        items << t.add("download", local + u'/' + name, u'/' + name, site, server.user,
                       server.password, false, 300 * 1024);
    }
    t.task.ScanQueue();
    for (QueueItem* item : items)
        ASSERT_TRUE(t.waitState(item, DownloadDone, 60000))
            << item->state() << " " << item->column(9).toStdString();
    EXPECT_TRUE(t.failQueue.root()->children.empty());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(readFile(local + QStringLiteral("/f%1.bin").arg(i)), pattern(300 * 1024, i));
        EXPECT_EQ(items[i]->column(5), "1") << i; // the attempt that came whole, only
    }
    EXPECT_EQ(t.task.ServerLimit(site), 2);
    // Said once for each limit it came down to, the last one two.
    const QStringList said = notes.filter("takes no more connections");
    ASSERT_FALSE(said.isEmpty()) << notes.join('\n').toStdString();
    EXPECT_LE(said.size(), 2) << notes.join('\n').toStdString();
    EXPECT_TRUE(said.last().contains("at most 2")) << said.last().toStdString();
}
