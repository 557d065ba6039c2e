// The window on an SFTP server (sshd, offscreen): the quick bar with "sftp://", the host
// key question answered, the folder listed from SFTP's attributes, the remote operations
// checked on the server's disk, a download and an upload through the queue, and the
// switch from an FTP over TLS server to SFTP.
#include "GuardedApplication.h"
#include "QueueManager.h"
#include "SearchWindow.h"
#include "ServerRequired.h"
#include "ServerWindowTest.h"
#include "SshServers.h"
#include "SshWindowTest.h"
#include "TlsServers.h"

#include <QComboBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <sys/stat.h>

namespace {

class SftpWindowTest : public SshWindowTest {
protected:
    // Answers the host key question with the button of that name; the question seen.
    void answerHostKey(const char* button) {
        onNextModal([this, button](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_TRUE(box);
            EXPECT_EQ(box->objectName(), QStringLiteral("host_key_question"))
                << box->text().toStdString();
            asked = box->text();
            auto* b = box->findChild<QPushButton*>(QLatin1String(button));
            ASSERT_TRUE(b) << button;
            b->click();
        });
    }
    void connect() {
        typeQuickConnect(w.get(), QStringLiteral("sftp://127.0.0.1"), server.user, server.password,
                         QString::number(server.port));
        control<QToolButton>(w.get(), "quick_connect")->click();
    }
    bool listed() {
        return waitFor(
            [&] {
                return w->Navigation()->IsIdle() && remoteList()->isEnabled() &&
                       remoteList()->topLevelItemCount() > 0;
            },
            15000);
    }
    QString onServer(const QString& name) const { return server.root + u'/' + name; }

    QString asked;
};

TEST_F(SftpWindowTest, ASiteIsBrowsedChangedAndTransferredThroughTheWindow) {
    writeFile(onServer("file.bin"), pattern(200000, 1));
    writeFile(onServer("tree/a/deep.txt"), "deep");
    writeFile(onServer("keep/kept.txt"), "kept");
    ASSERT_TRUE(QFile::link(onServer("keep"), onServer("tree/link")));
    for (const char* d : {"tree", "tree/a", "keep"})
        ::chmod(QFile::encodeName(onServer(d)).constData(), 0777);

    // Refused once: not connected, and the status bar and the log say why; the user's
    // own no is no error, and no box follows it.
    answerHostKey("host_key_refuse");
    connect();
    ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }, 15000));
    EXPECT_TRUE(asked.contains(KeyFingerprint(server.hostKey + ".pub"))) << asked.toStdString();
    EXPECT_TRUE(asked.contains("ssh-ed25519")) << asked.toStdString();
    ASSERT_TRUE(waitFor(
        [&] {
            return control<QLabel>(w.get(), "status_left")
                ->text()
                .startsWith(QLatin1String("Not connected: "));
        },
        10000));
    spinFor(300);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(w->Navigation()->IsConnected());

    // Trusted and remembered: the folder is listed, and the key is known from now on.
    asked.clear();
    answerHostKey("host_key_remember");
    connect();
    ASSERT_TRUE(listed()) << asked.toStdString();
    EXPECT_EQ(w->Navigation()->Site().protocol, RemoteSite::Sftp);
    EXPECT_EQ(w->Navigation()->DisplayedDirectory(), server.root);
    ASSERT_NE(remoteRow("file.bin"), nullptr);
    EXPECT_TRUE(readFile(home.path() + "/.ssh/known_hosts").contains("ssh-ed25519"));

    // A new folder.
    onNextModal([](QWidget* modal) {
        auto* input = qobject_cast<QInputDialog*>(modal);
        ASSERT_TRUE(input);
        input->setTextValue(QStringLiteral("made"));
        input->accept();
    });
    act("Remote_NewFolder")->trigger();
    ASSERT_TRUE(waitFor([&] { return QFileInfo(onServer("made")).isDir(); }, 10000));
    ASSERT_TRUE(waitFor([&] { return remoteRow("made") != nullptr; }, 10000));

    // Download through the queue, byte-identical.
    QTemporaryDir local;
    pane()->GoTo(local.path());
    ASSERT_TRUE(waitFor([&] { return QDir(pane()->CurrentFolder()) == QDir(local.path()); }));
    selectRemote({"file.bin"});
    act("Download_Button")->trigger();
    ASSERT_TRUE(waitFor([&] { return top(0) && top(0)->state() == DownloadDone; }, 30000))
        << (top(0) ? top(0)->state() : -1);
    EXPECT_EQ(readFile(local.path() + "/file.bin"), readFile(onServer("file.bin")));
    EXPECT_EQ(queue_manager::GetField(top(0), QStringLiteral("protocol")), QByteArray("sftp"));

    // The recursive delete: the link goes as a link, what it leads to stays.
    ASSERT_TRUE(waitFor([&] { return w->Navigation()->IsIdle(); }, 10000));
    selectRemote({"tree"});
    answerNextQuestion(QMessageBox::Yes);
    act("Remote_Delete")->trigger();
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(onServer("tree")); }, 20000));
    EXPECT_EQ(readFile(onServer("keep/kept.txt")), QByteArray("kept"));
    ASSERT_TRUE(waitFor([&] { return remoteRow("tree") == nullptr; }, 10000));
}

TEST_F(SftpWindowTest, EditFetchesACopyAndYesSendsTheChangedBytesBack) {
    const QString editorLog = home.path() + "/editor-log";
    const QString script = home.path() + "/editor.sh";
    writeFile(script, ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + editorLog + "'\n").toUtf8());
    QFile::setPermissions(script, QFileDevice::Permissions(0x7700));
    qputenv("QUILLON_EDITOR", script.toUtf8());
    const auto edited = [&] {
        return QString::fromUtf8(readFile(editorLog)).split(u'\n', Qt::SkipEmptyParts);
    };
    writeFile(onServer("doc.txt"), "first version\n");
    ::chmod(QFile::encodeName(onServer("doc.txt")).constData(), 0666);

    answerHostKey("host_key_remember");
    connect();
    ASSERT_TRUE(listed());
    ASSERT_NE(remoteRow("doc.txt"), nullptr)
        << w->Navigation()->DisplayedDirectory().toStdString() << " " << server.root.toStdString();
    selectRemote({"doc.txt"});
    act("Remote_Edit")->trigger();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            for (QMessageBox* b : w->findChildren<QMessageBox*>(QStringLiteral("save_file")))
                if (b->isVisible()) box = b;
            return box != nullptr;
        },
        15000));
    ASSERT_TRUE(waitFor([&] { return edited().size() == 1; }, 10000));
    EXPECT_EQ(readFile(edited()[0]), QByteArray("first version\n"))
        << "editor given: " << readFile(editorLog).toStdString() << "folder holds: "
        << QDir(QFileInfo(edited()[0]).path())
               .entryList(QDir::AllEntries | QDir::Hidden)
               .join(u' ')
               .toStdString();
    writeFile(edited()[0], "second version\n");
    box->button(QMessageBox::Yes)->click();
    EXPECT_TRUE(waitFor([&] { return readFile(onServer("doc.txt")) == "second version\n"; }, 15000))
        << readFile(onServer("doc.txt")).toStdString();

    // Someone changes the server's file; the next save is not sent over it unasked: the
    // user saves the edit beside it.
    const auto openBox = [&](const char* name) {
        QMessageBox* found = nullptr;
        waitFor(
            [&] {
                for (QMessageBox* b : w->findChildren<QMessageBox*>(QLatin1String(name)))
                    if (b->isVisible()) found = b;
                return found != nullptr;
            },
            15000);
        return found;
    };
    spinFor(300); // the sent file's size and time are noted
    writeFile(onServer("doc.txt"), "someone else's version\n");
    writeFile(edited()[0], "third version\n");
    QMessageBox* again = openBox("save_file");
    ASSERT_TRUE(again);
    again->button(QMessageBox::Yes)->click();
    QMessageBox* changed = openBox("server_changed");
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->informativeText().contains("has changed since it was fetched"))
        << changed->informativeText().toStdString();
    changed->findChild<QPushButton*>(QStringLiteral("changed_save_beside"))->click();
    QString beside;
    EXPECT_TRUE(waitFor(
        [&] {
            const QStringList found =
                QDir(server.root).entryList({QStringLiteral("doc (edited *).txt")}, QDir::Files);
            if (!found.isEmpty()) beside = found.first();
            return !beside.isEmpty() && readFile(onServer(beside)) == "third version\n";
        },
        15000));
    EXPECT_EQ(readFile(onServer("doc.txt")), QByteArray("someone else's version\n"));
    qunsetenv("QUILLON_EDITOR");
}

// A certificate question cancelled on an FTP over TLS server, then SFTP: nothing of the
// FTP session (its keep-alive above all) runs on beside the SFTP one.
TEST_F(SftpWindowTest, AnSftpSessionAfterACancelledCertificateQuestionSendsNoFtpKeepAlive) {
    TestPki pki;
    ASSERT_TRUE(pki.failure().isEmpty()) << pki.failure().toStdString();
    const TestCertificate expired = pki.Issue("localhost", {"DNS:localhost", "IP:127.0.0.1"}, -1);
    RealFtpServer ftps = StartVsftpdTls(expired);
    ASSERT_TRUE(ftps.ok()) << ftps.failure.toStdString();
    writeFile(onServer("folder/inner.txt"), "inner");
    ::chmod(QFile::encodeName(onServer("folder")).constData(), 0777);
    auto* app = dynamic_cast<GuardedApplication*>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    QStringList shownErrors;
    app->showException = [&](const QString& text) { shownErrors << text; };
    const auto log = [&] { return control<QTextEdit>(w.get(), "ftplog")->toPlainText(); };

    bool cancelled = false;
    onNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->objectName(), QStringLiteral("certificate_question"));
        box->findChild<QPushButton*>(QStringLiteral("trust_cancel"))->click();
        cancelled = true;
    });
    typeQuickConnect(w.get(), QStringLiteral("127.0.0.1"), ftps.user, ftps.password,
                     QString::number(ftps.port));
    control<QComboBox>(w.get(), "quickencryption")
        ->setCurrentText(QStringLiteral("Require explicit FTP over TLS"));
    control<QToolButton>(w.get(), "quick_connect")->click();
    ASSERT_TRUE(waitFor([&] { return cancelled && !w->Navigation()->IsConnected(); }, 15000))
        << log().toStdString();
    // The user's own cancel is no error: no box, and the log says why in words (the
    // expiry too, though the unknown authority is what OpenSSL names first).
    EXPECT_TRUE(waitFor([&] { return log().contains("certificate was not accepted"); }, 5000));
    EXPECT_FALSE(log().contains("534")) << log().toStdString();
    EXPECT_TRUE(log().contains("the certificate has expired")) << log().toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    answerHostKey("host_key_remember");
    connect();
    ASSERT_TRUE(listed()) << log().toStdString();
    QTimer& keepAlive = *w->Navigation()->findChild<QTimer*>(QStringLiteral("keepAlive"));
    EXPECT_FALSE(keepAlive.isActive());
    // A tick that comes anyway sends nothing: the FTP connection is closed.
    keepAlive.setInterval(10);
    keepAlive.start();
    spinFor(200);
    EXPECT_FALSE(keepAlive.isActive());
    EXPECT_FALSE(log().contains("> NOOP")) << log().toStdString();

    // The session goes on: a folder opened with a double click.
    QTreeWidgetItem* folder = remoteRow("folder");
    ASSERT_NE(folder, nullptr);
    selectRemote({"folder"});
    emit remoteList()->itemDoubleClicked(folder, 0);
    EXPECT_TRUE(waitFor([&] { return remoteRow("inner.txt") != nullptr; }, 10000))
        << log().toStdString();
    EXPECT_TRUE(shownErrors.isEmpty()) << shownErrors.join(u'\n').toStdString();
    // The SFTP connection told its port once; the window announced each attempt.
    EXPECT_EQ(log().count("Connecting to 127.0.0.1 port " + QString::number(server.port)), 1)
        << log().toStdString();
    EXPECT_EQ(log().count("Connecting to 127.0.0.1....."), 2) << log().toStdString();
    app->showException = nullptr;
}

TEST_F(SftpWindowTest, FindOnTheServerWorksOverSftpAndFollowsNoLinks) {
    writeFile(onServer("a/deep/x.cfg"), "x");
    writeFile(onServer("b/y.cfg"), "y");
    writeFile(onServer("b/z.txt"), "z");
    ASSERT_TRUE(QFile::link(onServer("a"), onServer("b/loop")));
    answerHostKey("host_key_remember");
    connect();
    ASSERT_TRUE(listed());
    SearchWindow* window = w->findOnServer();
    ASSERT_TRUE(window);
    control<QLineEdit>(window, "find_patterns")->setText("*.cfg; loop");
    control<QPushButton>(window, "find_start")->click();
    ASSERT_TRUE(waitFor([&] { return !window->Search().Running(); }, 20000));
    QStringList found;
    for (const SearchHit& hit : window->Search().Hits())
        found << hit.path().mid(server.root.size());
    found.sort();
    // The link is found by its name but not walked through (x.cfg is found once).
    EXPECT_EQ(found, (QStringList{"/a/deep/x.cfg", "/b/loop", "/b/y.cfg"}));
    window->close();
}

} // namespace
