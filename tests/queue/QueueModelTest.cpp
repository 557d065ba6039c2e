// The queues and their operations without a window.
#include "QueueManager.h"
#include "Scramble.h"
#include "Scratch.h"
#include "TestLoop.h"
#include "TestRecords.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class QueueTest : public ::testing::Test {
protected:
    QueueItem* file(const char* remote, const char* size, QueueItem* parent = nullptr,
                    const char* op = "download") {
        return manager.AddItem(queue,
                               testRecord(QLatin1String(op), QStringLiteral("/home/u/x"),
                                          QLatin1String(remote), QLatin1String(size),
                                          QStringLiteral("ftp.example.org"), QStringLiteral("u"),
                                          QStringLiteral("secret")),
                               false, parent);
    }
    QueueItem* folder(const char* remote, QueueItem* parent = nullptr,
                      const char* op = "download") {
        return manager.AddItem(queue,
                               testRecord(QLatin1String(op), QStringLiteral("/home/u/d/"),
                                          QLatin1String(remote), QString(),
                                          QStringLiteral("ftp.example.org"), QStringLiteral("u"),
                                          QStringLiteral("secret")),
                               true, parent);
    }
    static QStringList topTexts(const QueueModel& model) {
        QStringList texts;
        for (const auto& item : model.root()->children)
            texts << QString::fromUtf8(item->text);
        return texts;
    }

    SettingsSource settings;
    QueueModel queue{false};
    QueueModel failQueue{true};
    queue_manager manager{queue, failQueue, settings};
};

TEST_F(QueueTest, AddedItemsHoldTheirRowAndTheirPathFromTheAncestors) {
    QueueItem* f = file("/pub/a.bin", "1234");
    EXPECT_EQ(f->columns, (QByteArrayList{"-->", "/home/u/x", "1234", "0", "0", "ftp.example.org",
                                          "u", Scramble("secret")}));
    EXPECT_EQ(f->state(), FileWaiting);
    EXPECT_EQ(queue_manager::GetField(f, "pass"), QByteArray("secret"));
    EXPECT_NE(f->column(8), QByteArray("secret"));                    // never in clear
    EXPECT_EQ(queue.data(queue.indexOf(f, 8)).toString(), QString()); // nor shown
    EXPECT_EQ(file("/up.txt", "5", nullptr, "upload")->column(1), QByteArray("<--"));

    QueueItem* pub = folder("/pub");
    EXPECT_EQ(pub->column(3), QByteArray());
    EXPECT_EQ(pub->state(), FolderWaiting);
    QueueItem* docs = folder("docs", pub);
    QueueItem* a = file("a.txt", "1", docs);
    EXPECT_EQ(queue_manager::GetField(a, "remote_path"), QByteArray("/pub/docs/a.txt"));
    EXPECT_EQ(queue_manager::GetField(pub, "remote_path"), QByteArray("/pub"));
    EXPECT_EQ(queue_manager::GetField(a, "nonsense"), QByteArray());
    // The model shows the same tree.
    const QModelIndex pubIndex = queue.indexOf(pub);
    ASSERT_EQ(queue.rowCount(pubIndex), 1);
    EXPECT_EQ(queue.data(queue.index(0, 0, queue.index(0, 0, pubIndex))).toString(),
              QStringLiteral("a.txt"));
    EXPECT_EQ(queue.parent(queue.indexOf(a)), queue.indexOf(docs));
    EXPECT_EQ(queue.columnCount(), 9);
    EXPECT_EQ(failQueue.columnCount(), 10);
    EXPECT_EQ(failQueue.headerData(9, Qt::Horizontal).toString(), QStringLiteral("Error"));
}

// A record goes into an item's columns as the queue file has always stored them (the
// encryption only where it is not "if available", the SFTP fields only for SFTP, the
// password scrambled) and comes back whole.
TEST_F(QueueTest, ARecordIsStoredInTheColumnsAsEverAndReadBackWhole) {
    struct Case {
        const char* name;
        QueueRecord record;
        QByteArrayList columns; // after the eight shown ones
        const char* server;
    };
    QueueRecord ftp;
    ftp.localPath = QStringLiteral("/home/u/f.bin");
    ftp.remotePath = QStringLiteral("/pub/f.bin");
    ftp.size = QStringLiteral("1234");
    ftp.site.host = QStringLiteral("2001:db8::7");
    ftp.site.port = 2121;
    ftp.site.user = QStringLiteral("bob");
    ftp.site.password = QStringLiteral("pw");
    ftp.site.encryption = RemoteSite::TlsRequired;
    ftp.site.dataMode = 2;
    ftp.site.charset = QStringLiteral("ISO-8859-1");
    ftp.modified = "20240102030405";
    QueueRecord plain = ftp;
    plain.site.host = QStringLiteral("ftp.example.org");
    plain.site.port = 21;
    plain.site.encryption = RemoteSite::TlsIfOffered;
    plain.site.dataMode = 0;
    plain.site.charset.clear();
    plain.modified.clear();
    plain.site.keyFile = QStringLiteral("/k"); // FTP has no key file
    QueueRecord sftp = plain;
    sftp.download = false;
    sftp.site.protocol = RemoteSite::Sftp;
    sftp.site.port = 22;
    sftp.site.encryption = RemoteSite::NoTls; // no FTP choice is stored for SFTP
    const Case cases[] = {
        {"ftp",
         ftp,
         {"", "explicit", "20240102030405", "active", "ISO-8859-1"},
         "[2001:db8::7]:2121"},
        {"defaults", plain, {}, "ftp.example.org"},
        {"sftp", sftp, {"", "", "", "", "", "sftp", "/k"}, "ftp.example.org:22"},
    };
    for (const Case& c : cases) {
        QueueItem* item = manager.AddItem(queue, c.record, false);
        const QByteArrayList shown = {c.record.download ? "-->" : "<--",
                                      c.record.localPath.toUtf8(),
                                      c.record.size.toUtf8(),
                                      "0",
                                      "0",
                                      c.server,
                                      "bob",
                                      Scramble("pw")};
        EXPECT_EQ(item->columns, shown + c.columns) << c.name;
        const QueueRecord back = queue_manager::Record(item);
        EXPECT_EQ(back.download, c.record.download) << c.name;
        EXPECT_EQ(back.remotePath, c.record.remotePath) << c.name;
        EXPECT_EQ(back.localPath, c.record.localPath) << c.name;
        EXPECT_EQ(back.size, c.record.size) << c.name;
        EXPECT_EQ(back.modified, c.record.modified) << c.name;
        RemoteSite site = c.record.site;
        if (site.protocol == RemoteSite::Sftp)
            site.encryption = RemoteSite::TlsIfOffered;
        else
            site.keyFile.clear();
        EXPECT_EQ(back.site, site) << c.name;
    }
}

TEST_F(QueueTest, AnItemKeepsTheSiteItIsGivenWhateverTheRoute) {
    // The proxy's "user@host" login is made where the connection is made: the item holds
    // the server and the user as they are, an "@" in a user name included.
    for (const char* type : {"Direct", "Proxy", "Socks5"}) {
        settings.setText(Setting::ConnectionType, QLatin1String(type));
        QueueItem* item = manager.AddItem(
            queue,
            testRecord("download", "/l", "/r", "1", "ftp.example.org", "bob@example.org", ""),
            false);
        EXPECT_EQ(queue_manager::GetField(item, "host"), QByteArray("ftp.example.org")) << type;
        EXPECT_EQ(queue_manager::GetField(item, "user"), QByteArray("bob@example.org")) << type;
    }
}

TEST_F(QueueTest, TheLastAttemptGoesToTheFailedQueue) {
    settings.setInteger(Setting::AttemptsAllowed, 3);
    QueueItem* f = file("/pub/a.bin", "10");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        manager.ApplyEvent(queue, f, QueueEvent::FileStart);
        manager.SetAttempts(queue, f, attempt);
        manager.ApplyEvent(queue, f, QueueEvent::AttemptFailed, "550 No such file");
        EXPECT_EQ(f->state(), FileWaiting) << attempt;
        EXPECT_TRUE(failQueue.root()->children.empty());
        // While it waits for the next attempt, its row says why the last one failed.
        const QString hint = queue.data(queue.indexOf(f, 0), Qt::ToolTipRole).toString();
        EXPECT_TRUE(hint.contains("Last attempt failed: 550 No such file")) << hint.toStdString();
    }
    manager.ApplyEvent(queue, f, QueueEvent::FileStart);
    manager.SetAttempts(queue, f, 3);
    manager.ApplyEvent(queue, f, QueueEvent::AttemptFailed, "550 No such file");
    EXPECT_EQ(f->state(), Failed);
    ASSERT_EQ(failQueue.root()->children.size(), 1u);
    const QueueItem* failed = failQueue.root()->children[0].get();
    EXPECT_EQ(failed->text, QByteArray("/pub/a.bin"));
    EXPECT_EQ(failed->state(), FileWaiting);
    EXPECT_EQ(failed->column(9), QByteArray("550 No such file"));
    EXPECT_EQ(failed->column(5), QByteArray("3"));
    // It waits to be submitted again, but its row shows that it failed.
    const QModelIndex row = failQueue.index(0, 0);
    EXPECT_EQ(row.data(QueueModel::kShownStateRole).toInt(), int(Failed));
    EXPECT_EQ(row.data(QueueModel::kIconNameRole).toString(), QueueStateIconName(Failed));
}

// An item carries its site's encryption choice and its listed time wherever it goes;
// "if available" (and every item of an older file) carries none.
TEST_F(QueueTest, TheEncryptionChoiceTravelsWithTheItem) {
    QueueItem* plain = file("/pub/p.bin", "1");
    EXPECT_EQ(plain->columns.size(), 8);
    EXPECT_EQ(queue_manager::GetField(plain, "tls"), QByteArray());
    QueueItem* d = manager.AddItem(
        queue, testRecord("download", "/l/d/", "/pub/d", QString(), "h", "u", "p", "implicit"),
        true, nullptr);
    QueueItem* child =
        manager.AddChild(queue, d, "/l/d/c", "/pub/d/c", "5", false, "20200102030405");
    EXPECT_EQ(queue_manager::GetField(child, "tls"), QByteArray("implicit"));
    EXPECT_EQ(queue_manager::GetField(child, "modified"), QByteArray("20200102030405"));
    EXPECT_EQ(queue_manager::GetField(child, "pass"), QByteArray("p"));
    // Through a file and back.
    QueueModel copy(false);
    copy.fromRecord(queue.toRecord());
    EXPECT_EQ(queue_manager::GetField(copy.root()->children[1]->children[0].get(), "tls"),
              QByteArray("implicit"));
    // Into the failed queue: the reason and the choice both kept.
    manager.CopyToFailedQueue(child, "550 gone");
    const QueueItem* failed = failQueue.root()->children[0].get();
    EXPECT_EQ(failed->column(9), QByteArray("550 gone"));
    EXPECT_EQ(queue_manager::GetField(failed, "tls"), QByteArray("implicit"));
    EXPECT_EQ(queue_manager::GetField(failed, "modified"), QByteArray("20200102030405"));
    // And back for another try.
    queue_manager::CopyItemsForRetry({failQueue.root()->children[0].get()}, queue);
    const QueueItem* again = queue.root()->children.back().get();
    EXPECT_EQ(queue_manager::GetField(again, "tls"), QByteArray("implicit"));
    EXPECT_EQ(queue_manager::GetField(again, "modified"), QByteArray("20200102030405"));
    EXPECT_EQ(again->column(9), QByteArray()); // the reason stays behind

    // A folder's own listed time is not its entries': an entry listed without a time
    // takes none (its time is asked for), whatever the folder's.
    QueueItem* sub = manager.AddChild(queue, d, "/l/d/s/", "s", QString(), true, "20190314150926");
    EXPECT_EQ(queue_manager::GetField(sub, "modified"), QByteArray("20190314150926"));
    QueueItem* untimed = manager.AddChild(queue, sub, "/l/d/s/u", "u", "1", false);
    EXPECT_EQ(queue_manager::GetField(untimed, "modified"), QByteArray());
    EXPECT_EQ(queue_manager::GetField(untimed, "tls"), QByteArray("implicit"));
}

TEST_F(QueueTest, FolderRollUp) {
    QueueItem* top = folder("/pub");
    QueueItem* a = file("a", "100", top);
    QueueItem* b = file("b", "300", top);
    QueueItem* c = file("c", "600", top);
    manager.ApplyEvent(queue, top, QueueEvent::ExpansionDone);
    manager.SetPercent(queue, a, 100);
    EXPECT_EQ(top->column(3), QByteArray("1000")); // sizes summed once all are known
    manager.SetPercent(queue, b, 50);
    manager.SetPercent(queue, c, 0);
    EXPECT_EQ(top->column(4), QByteArray("25"));
    EXPECT_EQ(top->state(), FolderExpanded);
    manager.SetPercent(queue, b, 100);
    manager.SetPercent(queue, c, 100);
    EXPECT_EQ(top->column(4), QByteArray("100"));
    EXPECT_EQ(top->state(), DownloadFolderDone);

    // A size or status that is no number counts as 0.
    QueueItem* odd = folder("/odd");
    QueueItem* x = file("x", "abc", odd);
    QueueItem* y = file("y", "100", odd);
    manager.SetPercent(queue, x, 100);
    manager.SetColumn(queue, y, 4, "lots");
    manager.SetPercent(queue, x, 100);
    EXPECT_EQ(odd->column(3), QByteArray("100"));
    EXPECT_EQ(odd->column(4), QByteArray("0"));
}

// In a large folder a file's progress that cannot move the folder by a whole percent is
// not summed into it; its end always is, and the folder completes with its last file.
TEST_F(QueueTest, ALargeFolderRollsUpWholePercentsAndEveryEnd) {
    QueueItem* top = folder("/many");
    std::vector<QueueItem*> files;
    std::vector<QByteArray> names;
    for (int i = 0; i < 400; ++i)
        names.push_back("f" + QByteArray::number(i));
    for (const QByteArray& name : names)
        files.push_back(file(name.constData(), "1000", top));
    manager.ApplyEvent(queue, top, QueueEvent::ExpansionDone);
    manager.SetPercent(queue, files[0], 100);
    EXPECT_EQ(top->column(3), QByteArray("400000"));
    EXPECT_EQ(top->column(4), QByteArray("0")); // a quarter of a percent
    // Half of a file is an eighth of a percent: not summed, and the column says so.
    manager.SetPercent(queue, files[1], 50);
    EXPECT_EQ(files[1]->column(4), QByteArray("50"));
    EXPECT_EQ(top->column(4), QByteArray("0"));
    for (int i = 1; i < 8; ++i)
        manager.SetPercent(queue, files[size_t(i)], 100);
    EXPECT_EQ(top->column(4), QByteArray("2"));
    for (size_t i = 8; i < files.size(); ++i) {
        manager.SetPercent(queue, files[i], 60);
        manager.SetPercent(queue, files[i], 100);
    }
    EXPECT_EQ(top->column(4), QByteArray("100"));
    EXPECT_EQ(top->state(), DownloadFolderDone);

    // In a folder of two, every step of a file moves it.
    QueueItem* two = folder("/two");
    QueueItem* p = file("p", "1000", two);
    QueueItem* q = file("q", "1000", two);
    manager.ApplyEvent(queue, two, QueueEvent::ExpansionDone);
    manager.SetPercent(queue, q, 0);
    manager.SetPercent(queue, p, 40);
    EXPECT_EQ(two->column(4), QByteArray("20"));
}

TEST_F(QueueTest, AnEmptyFolderIsDoneAtOnceAndCompletesItsParent) {
    QueueItem* top = folder("/pub", nullptr, "upload");
    QueueItem* done = file("done.txt", "10", top, "upload");
    QueueItem* empty = folder("empty", top, "upload");
    manager.SetPercent(queue, done, 100);
    EXPECT_EQ(top->state(), FolderWaiting); // the empty folder's size is not known yet
    manager.ApplyEvent(queue, empty, QueueEvent::ExpansionDone);
    EXPECT_EQ(empty->column(3), QByteArray("0"));
    EXPECT_EQ(empty->column(4), QByteArray("100"));
    EXPECT_EQ(empty->state(), UploadFolderDone);
    EXPECT_EQ(top->column(3), QByteArray("10"));
    EXPECT_EQ(top->state(), UploadFolderDone);

    // With "Delete completed" on, the completed folder leaves the queue at once.
    settings.setFlag(Setting::DeleteCompleted, true);
    QueueItem* other = folder("/other");
    QueueItem* inner = folder("inner", other);
    manager.ApplyEvent(queue, inner, QueueEvent::ExpansionDone);
    EXPECT_EQ(topTexts(queue), QStringList{});
}

TEST_F(QueueTest, DeleteCommands) {
    QueueItem* unfinished = folder("/pub");
    QueueItem* doneChild = file("done", "1", unfinished);
    file("waiting", "1", unfinished);
    manager.ApplyEvent(queue, doneChild, QueueEvent::DownloadFinished);
    QueueItem* doneTop = file("/top-done", "1");
    manager.ApplyEvent(queue, doneTop, QueueEvent::DownloadFinished);
    file("/top-waiting", "1");
    queue_manager::DeleteCompleted(queue);
    EXPECT_EQ(topTexts(queue), (QStringList{"/pub", "/top-waiting"}));
    EXPECT_EQ(unfinished->children.size(), 2u); // the completed child stays

    // A folder selected together with one of its children: children go first.
    queue_manager::DeleteSelected(queue, {unfinished, unfinished->children[1].get()});
    EXPECT_EQ(topTexts(queue), QStringList{"/top-waiting"});
}

TEST_F(QueueTest, MovingAFolderAndItsChildToTheFailedQueueVisitsTheChildOnce) {
    QueueItem* pub = folder("/pub");
    QueueItem* child = file("a", "1", pub);
    manager.CopySelectedToFailed({pub, child}, true);
    EXPECT_TRUE(queue.root()->children.empty());
    EXPECT_EQ(topTexts(failQueue), QStringList{"/pub"});
    EXPECT_EQ(failQueue.root()->children[0]->column(9), QByteArray());

    QueueItem* again = file("/b", "1");
    manager.CopySelectedToFailed({again}, false);
    EXPECT_EQ(topTexts(queue), QStringList{"/b"});
    EXPECT_EQ(topTexts(failQueue), (QStringList{"/pub", "/b"}));
}

TEST_F(QueueTest, ResubmittingAndStartingOver) {
    // "Submit Selected for Transfer": the failed items stay, copies wait with zero attempts.
    QueueItem* f = manager.AddItem(
        failQueue, testRecord("download", "/l", "/pub/f", "5", "h", "u", "p"), false);
    manager.SetAttempts(failQueue, f, 3);
    manager.SetColumn(failQueue, f, 9, "550 gone");
    queue_manager::CopyItemsForRetry({f}, queue);
    ASSERT_EQ(queue.root()->children.size(), 1u);
    EXPECT_EQ(queue.root()->children[0]->columns.size(), 8);
    EXPECT_EQ(queue.root()->children[0]->column(5), QByteArray("0"));
    EXPECT_EQ(failQueue.root()->children.size(), 1u);

    // "Submit for Transfer" with an empty failed queue empties the working queue.
    QueueModel empty(true);
    queue_manager::ReplaceFromTree(queue, empty);
    EXPECT_TRUE(queue.root()->children.empty());

    // "Start Transfer" on an expanded folder: its entries wait again, the folder itself
    // not (it would expand once more beside them).
    QueueItem* pub = folder("/pub");
    QueueItem* a = file("a", "1", pub);
    manager.SetAttempts(queue, a, 2);
    manager.ApplyEvent(queue, pub, QueueEvent::ExpansionDone);
    manager.ApplyEvent(queue, file("/done", "1"), QueueEvent::DownloadFinished);
    ASSERT_TRUE(manager.RestartFlat());
    EXPECT_EQ(topTexts(queue), (QStringList{"/pub/a"}));
    EXPECT_EQ(queue.root()->children[0]->state(), FileWaiting);
    EXPECT_EQ(queue.root()->children[0]->column(5), QByteArray("0"));
    queue.clear();
    EXPECT_FALSE(manager.RestartFlat());
}

TEST_F(QueueTest, ItemsThatWereRunningWhenTheQueueWasSavedWaitAgain) {
    QueueItem* pub = folder("/pub");
    QueueItem* a = file("a", "10", pub);
    QueueItem* done = file("/b", "1");
    manager.ApplyEvent(queue, pub, QueueEvent::FolderStart);
    manager.ApplyEvent(queue, a, QueueEvent::FileStart);
    manager.ApplyEvent(queue, done, QueueEvent::DownloadFinished);
    queue_manager::ResumeInterrupted(queue);
    EXPECT_EQ(pub->state(), FolderWaiting);
    EXPECT_EQ(a->state(), FileWaiting);
    EXPECT_EQ(done->state(), DownloadDone);
}

TEST_F(QueueTest, AQueueFileLoadedAndSavedIsUnchanged) {
    TreeRecord root, item;
    item.text = QByteArray("/caf\xe9", 5); // not UTF-8
    item.hint = "hint";
    item.state.imageIndex = FileActive;
    item.state.textColour = 77;
    item.state.flags = TreeItemState::Bold;
    item.columns = {"-->", "/l", "1", "50", "2", "h", "u", QByteArray("\xf0", 1), "extra"};
    root.children.push_back(item);
    const QString path = scratchDir() + QStringLiteral("/model.uque");
    ASSERT_TRUE(treestream::SaveFile(root, path, nullptr));
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray before = in.readAll();
    in.close();

    QString error;
    ASSERT_TRUE(queue.load(path, &error)) << error.toStdString();
    EXPECT_EQ(queue.root()->children[0]->state(), FileActive);
    const QString again = scratchDir() + QStringLiteral("/model-again.uque");
    ASSERT_TRUE(queue.save(again, &error));
    QFile out(again);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_TRUE(out.readAll() == before);
}

} // namespace
