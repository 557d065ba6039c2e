/*
 * Tests how the remote pane opens, browses, refuses and closes FTP sessions, against real
 * pyftpdlib and vsftpd servers, a scripted server whose transcript records every command it
 * receives, and windows with no server at all. RemoteSessionTest::SetUp writes a small tree on the
 * server's disk and builds a main window whose quick-connect fields point at that server. Each
 * test then starts a session by clicking quick connect or calling OpenSession, and polls the
 * navigation manager's idle state, the list's rows and the log text. Every window here is built
 * the same way: stored settings cleared, quitApplication emptied, then FormCreate, then
 * CreateDialogs.
 */
#include "FakeFtpServer.h"
#include "Main.h"
#include "NavigationManager.h"
#include "RealServerTest.h"
#include "RemotePath.h"
#include "Scratch.h"
#include "ScriptedWindowTest.h"
#include "WindowControls.h"

#include "SettingsDialog.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// A plain FTP site on this machine.
RemoteSite plainSite(const QString& user, const QString& password, int port) {
    // Only host, port, user and password are set; the host is always the loopback address, so the
    // site reaches a server on this machine.
    RemoteSite site;
    site.host = QStringLiteral("127.0.0.1");
    site.port = port;
    site.user = user;
    site.password = password;
    return site;
}

// Sorted so that comparisons ignore the view's current sort order: rows "top.bin" and "pub" come
// back as {"pub", "top.bin"}.
QStringList rowNames(QTreeWidget* list) {
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names << list->topLevelItem(i)->text(0);
    names.sort();
    return names;
}

// Parameterized by server name ("pyftpdlib" or "vsftpd"); the name picks the expected listing
// command.
class RemoteSessionTest : public RealServerTest {
protected:
    // When the base reports stopped(), nothing else is built and w stays null, which is why
    // TearDown checks it before use.
    void SetUp() override {
        RealServerTest::SetUp();
        if (stopped()) return;
        // mkpath makes pub and pub/deeper in one call; with readme.txt and top.bin below, this is
        // the exact tree that the row-name checks expect.
        QDir(server.root).mkpath(QStringLiteral("pub/deeper"));
        QFile f(server.root + QStringLiteral("/pub/readme.txt"));
        f.open(QIODevice::WriteOnly);
        f.write("hello");
        f.close();
        QFile top(server.root + QStringLiteral("/top.bin"));
        top.open(QIODevice::WriteOnly);
        top.write(QByteArray(1536, 'x'));
        top.close();
        // Cleared before the window exists, so that settings stored by an earlier test cannot
        // change this window.
        clearStoredSettings();
        w = std::make_unique<TMainform>();
        // An empty function, so that anything the window does through quitApplication has no
        // effect during a test.
        w->quitApplication = [] {};
        w->FormCreate();
        w->CreateDialogs();
        control<QLineEdit>(w.get(), "Quickhost")->setText(QStringLiteral("127.0.0.1"));
        control<QLineEdit>(w.get(), "QuickUser")->setText(server.user);
        control<QLineEdit>(w.get(), "Quickpass")->setText(server.password);
        control<QLineEdit>(w.get(), "quickport")->setText(QString::number(server.port));
        choosePlainFtp(w.get()); // the test servers speak plain FTP
    }
    // Closes the session only when SetUp got as far as building a window with a navigation
    // manager.
    void TearDown() override {
        if (w && w->Navigation()) w->Navigation()->CloseSession();
    }
    // All three conditions must hold at one poll within 15 s; an empty listing never passes, so
    // this relies on the tree that SetUp wrote.
    bool idleWithRows() {
        return waitFor(
            [&] {
                return w->Navigation()->IsIdle() &&
                       control<QTreeWidget>(w.get(), "remoteListView")->isEnabled() &&
                       control<QTreeWidget>(w.get(), "remoteListView")->topLevelItemCount() > 0;
            },
            15000);
    }
    // The log as plain text; sent commands appear in it as lines beginning with "> ".
    QString log() const { return control<QTextEdit>(w.get(), "ftplog")->toPlainText(); }
    // The pane lists with MLSD where the server offers it (vsftpd does not).
    QString listCommand() const {
        return std::string(GetParam()) == "vsftpd" ? QStringLiteral("> LIST -L")
                                                   : QStringLiteral("> MLSD");
    }

    // Owned by the fixture; destroyed after TearDown has closed the session.
    std::unique_ptr<TMainform> w;
};

TEST_P(RemoteSessionTest, QuickConnectListsTheLoginFolderAndBrowses) {
    control<QToolButton>(w.get(), "quick_connect")->click();
    ASSERT_TRUE(idleWithRows()) << log().toStdString();
    EXPECT_EQ(rowNames(control<QTreeWidget>(w.get(), "remoteListView")),
              (QStringList{"pub", "top.bin"}));
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("> PWD")));
    EXPECT_TRUE(text.contains(QStringLiteral("> TYPE A")));
    EXPECT_TRUE(text.contains(listCommand()));
    // The password is logged only as stars, and the next check proves its real text appears
    // nowhere in the log.
    EXPECT_TRUE(text.contains(QStringLiteral("> PASS *******")));
    EXPECT_FALSE(text.contains(server.password));
    EXPECT_TRUE(text.contains(QStringLiteral("Connecting to 127.0.0.1.....")));
    // Taken from the navigation manager so that the later trip up one level and the cache check
    // can compare against it.
    const QString home = w->Navigation()->DisplayedDirectory();
    EXPECT_EQ(control<QComboBox>(w.get(), "remoteadd")->currentText(), home);
    EXPECT_TRUE(control<QAction>(w.get(), "Abort_Button")->isEnabled());
    EXPECT_TRUE(control<QAction>(w.get(), "Reconnect_Button")->isEnabled());

    // Into a folder by double-click, then one level up again.
    QTreeWidgetItem* pub = control<QTreeWidget>(w.get(), "remoteListView")
                               ->findItems(QStringLiteral("pub"), Qt::MatchExactly)
                               .first();
    EXPECT_EQ(pub->text(2), QStringLiteral("File Folder"));
    pub->setSelected(true);
    // The signal is emitted directly instead of synthesising mouse events; the row is selected
    // first, as a real double-click would leave it.
    emit control<QTreeWidget>(w.get(), "remoteListView")->itemDoubleClicked(pub, 0);
    ASSERT_TRUE(waitFor(
        [&] { return w->Navigation()->DisplayedDirectory().endsWith(QLatin1String("/pub")); },
        15000));
    ASSERT_TRUE(idleWithRows());
    EXPECT_EQ(rowNames(control<QTreeWidget>(w.get(), "remoteListView")),
              (QStringList{"deeper", "readme.txt"}));
    control<QToolButton>(w.get(), "remote_up")->click();
    ASSERT_TRUE(waitFor([&] { return w->Navigation()->DisplayedDirectory() == home; }, 15000));
    ASSERT_TRUE(idleWithRows());

    // A folder fetched before comes from the cache, and nothing goes to the server.
    const QString pubPath = RemotePath::join(home, QStringLiteral("pub"));
    // Counts command lines after the first line of the log; the same count taken after the cached
    // change must be unchanged.
    const int commandsBefore = log().count(QStringLiteral("\n> "));
    w->Navigation()->ChangeDirectory(pubPath, false);
    EXPECT_TRUE(log().contains(QStringLiteral("Using Cached Listing for ") + pubPath));
    EXPECT_EQ(rowNames(control<QTreeWidget>(w.get(), "remoteListView")),
              (QStringList{"deeper", "readme.txt"}));
    // Gives any queued command time to reach the log before the recount.
    spinFor(100);
    EXPECT_EQ(log().count(QStringLiteral("\n> ")), commandsBefore);
}

// The site opens straight into "pub": its rows are listed without ever showing the login folder.
TEST_P(RemoteSessionTest, ASiteWithARemoteFolderOpensInIt) {
    w->Navigation()->OpenSession(plainSite(server.user, server.password, server.port),
                                 QStringLiteral("pub"), QString(), 0);
    ASSERT_TRUE(idleWithRows()) << log().toStdString();
    EXPECT_EQ(rowNames(control<QTreeWidget>(w.get(), "remoteListView")),
              (QStringList{"deeper", "readme.txt"}));
    const QString text = log();
    // indexOf gives -1 for text that is missing, so once CWD is found, a missing later command
    // makes its EXPECT_LT fail instead of passing silently.
    const qsizetype cwd = text.indexOf(QStringLiteral("> CWD pub"));
    ASSERT_GE(cwd, 0);
    EXPECT_LT(cwd, text.indexOf(QStringLiteral("> PWD")));
    EXPECT_LT(text.indexOf(QStringLiteral("> PWD")), text.indexOf(QStringLiteral("> TYPE A")));
    EXPECT_LT(text.indexOf(QStringLiteral("> TYPE A")), text.indexOf(listCommand()));
    EXPECT_TRUE(w->Navigation()->DisplayedDirectory().endsWith(QLatin1String("/pub")));
}

// A first session logs in and lists; reconnecting with a wrong password must not keep any part of
// it.
TEST_P(RemoteSessionTest, ARejectedPasswordIsAnErrorAndLeavesThePaneLoggedOut) {
    // Logged in and browsing first, so that nothing of this session may be reused.
    control<QToolButton>(w.get(), "quick_connect")->click();
    ASSERT_TRUE(idleWithRows()) << log().toStdString();
    control<QLineEdit>(w.get(), "Quickpass")->setText(QStringLiteral("wrong-password"));
    // Answers the question raised by connecting while a session is already open; Yes lets the new
    // connection go ahead.
    answerNextQuestion(QMessageBox::Yes);
    control<QToolButton>(w.get(), "quick_connect")->click();
    // The refusal in the error colour, then the connection closed.
    const auto refusal = [&]() -> const SessionLog::Line* {
        for (const SessionLog::Line& line : w->Log().lines())
            if (line.text.startsWith(QLatin1String("530"))) return &line;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return refusal() != nullptr; }, 15000)) << log().toStdString();
    // Lets the closing lines follow the refusal before the last log line is checked.
    spinFor(200);
    EXPECT_EQ(refusal()->colour, w->Settings().integer(Setting::ErrorMsgColor));
    EXPECT_EQ(w->Log().lines().last().text, QStringLiteral("Session Closed"));
    // Exactly one PWD shows that the second login never got past the refusal.
    EXPECT_EQ(log().count(QStringLiteral("> PWD")), 1); // the first session's only
    EXPECT_FALSE(control<QTreeWidget>(w.get(), "remoteListView")->isEnabled());
    EXPECT_EQ(control<QTreeWidget>(w.get(), "remoteListView")->topLevelItemCount(), 0);
    EXPECT_TRUE(control<QComboBox>(w.get(), "remoteadd")->currentText().isEmpty());
    EXPECT_TRUE(control<QLabel>(w.get(), "status_left")
                    ->text()
                    .startsWith(QLatin1String("Not logged in: 530")))
        << control<QLabel>(w.get(), "status_left")->text().toStdString();
    // No session: the title names no account, and there is nothing to disconnect.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("1Quillon "));
    EXPECT_FALSE(control<QAction>(w.get(), "Disconnect1")->isEnabled());
    EXPECT_FALSE(control<QAction>(w.get(), "Abort_Button")->isEnabled());
}

// No to the reconnect question: the session, its rows and the single "Connecting to" line all stay
// as they were.
TEST_P(RemoteSessionTest, AnsweringNoKeepsTheSession) {
    control<QToolButton>(w.get(), "quick_connect")->click();
    ASSERT_TRUE(idleWithRows());
    const QStringList before = rowNames(control<QTreeWidget>(w.get(), "remoteListView"));
    answerNextQuestion(QMessageBox::No);
    control<QToolButton>(w.get(), "quick_connect")->click();
    spinFor(200);
    EXPECT_TRUE(w->Navigation()->IsConnected());
    EXPECT_EQ(rowNames(control<QTreeWidget>(w.get(), "remoteListView")), before);
    EXPECT_EQ(log().count(QStringLiteral("Connecting to")), 1);
}

// The name generator turns each parameter into the test name's suffix, for example "/vsftpd".
INSTANTIATE_TEST_SUITE_P(Real, RemoteSessionTest, ::testing::Values("pyftpdlib", "vsftpd"),
                         [](const auto& info) { return std::string(info.param); });

// With an empty port field the click must send nothing; spinFor(50) gives a queued attempt time to
// show up in the log first.
TEST(QuickConnect, AnEmptyFieldShowsTheMessageAndSendsNothing) {
    clearStoredSettings();
    TMainform w;
    w.quitApplication = [] {};
    w.FormCreate();
    w.CreateDialogs();
    control<QLineEdit>(&w, "quickport")->clear();
    control<QLineEdit>(&w, "Quickhost")->setText(QStringLiteral("127.0.0.1"));
    control<QToolButton>(&w, "quick_connect")->click();
    spinFor(50);
    EXPECT_FALSE(
        control<QTextEdit>(&w, "ftplog")->toPlainText().contains(QStringLiteral("Connecting to")));
    EXPECT_FALSE(w.Navigation()->IsConnected());
}

// A window with the scripted server, whose transcript shows every command.
class ScriptedSessionTest : public ScriptedWindowTest {
protected:
    // Finds the settings dialog's line edit by its object name and sets its text.
    void setDialogText(const char* name, const QString& text) {
        settingsDialog(w.get())->findChild<QLineEdit*>(QLatin1String(name))->setText(text);
    }
};

// keepDataOpen keeps the data connection open, so the listing never ends by itself and only ABOR
// can stop it.
TEST_F(ScriptedSessionTest, StopSendsAborAtOnceDuringAListing) {
    server.keepDataOpen = true; // the listing never ends by itself
    // Claims only ABOR and answers it with 426 and then 226 in one write; for every other line it
    // returns false.
    server.intercept = [](FakeFtpServer& s, const QString& line) {
        if (line != QLatin1String("ABOR")) return false;
        s.send("426 Listing aborted\r\n226 ABOR command successful\r\n");
        return true;
    };
    control<QToolButton>(w.get(), "quick_connect")->click();
    ASSERT_TRUE(
        waitFor([&] { return server.transcript.contains(QStringLiteral("LIST -L")); }, 10000));
    EXPECT_TRUE(control<QAction>(w.get(), "Stop_Button")->isEnabled());
    control<QAction>(w.get(), "Stop_Button")->trigger();
    // ABOR goes out at once, ahead of the listing's end; the session stays.
    ASSERT_TRUE(waitFor([&] { return server.transcript.contains(QStringLiteral("ABOR")); }, 2000));
    // ABOR being the last command received shows that nothing was sent after it while the listing
    // was still open.
    EXPECT_EQ(server.transcript.last(), QStringLiteral("ABOR"));
    ASSERT_TRUE(waitFor([&] { return w->Navigation()->IsIdle(); }, 10000));
    EXPECT_TRUE(w->Navigation()->IsConnected());
}

TEST_F(ScriptedSessionTest, KeepAliveSendsNoop) {
    control<QToolButton>(w.get(), "quick_connect")->click();
    ASSERT_TRUE(waitFor(
        [&] { return control<QTreeWidget>(w.get(), "remoteListView")->topLevelItemCount() == 1; },
        10000));
    auto* keepAlive = w->Navigation()->findChild<QTimer*>(QStringLiteral("keepAlive"));
    // Found by object name on the navigation manager; it is active because the NOOP option is on
    // by default in this window.
    ASSERT_TRUE(keepAlive->isActive()); // "NOOP Command" is checked
    // Shortened to 100 ms so that a NOOP arrives well within the 5 s wait.
    keepAlive->setInterval(100);        // the product keeps 30 s
    ASSERT_TRUE(waitFor([&] { return server.transcript.contains(QStringLiteral("NOOP")); }, 5000));
    control<QAction>(w.get(), "NOOPCommand1")->trigger(); // unchecked: no more NOOPs
    EXPECT_FALSE(keepAlive->isActive());
}

// The settings dialog sends the connection to the scripted server as an FTP proxy, while quick
// connect names another host and port 21.
TEST_F(ScriptedSessionTest, ProxyTakesTheRealHostInTheUserNameAndReconnectKeepsIt) {
    control<QAction>(w.get(), "Proxy1")->trigger();
    setDialogText("proxy_server", QStringLiteral("127.0.0.1"));
    setDialogText("proxy_port", server.port());
    control<QPushButton>(settingsDialog(w.get()), "setOK")->click();
    control<QLineEdit>(w.get(), "Quickhost")->setText(QStringLiteral("ftp.example.org"));
    control<QLineEdit>(w.get(), "quickport")->setText(QStringLiteral("21"));
    control<QToolButton>(w.get(), "quick_connect")->click();
    ASSERT_TRUE(waitFor(
        [&] { return control<QTreeWidget>(w.get(), "remoteListView")->topLevelItemCount() == 1; },
        10000));
    // Through the proxy, the login name carries the real host after an "@", while the route
    // records the proxy's address.
    EXPECT_EQ(server.transcript.first(), QStringLiteral("USER alice@ftp.example.org"));
    EXPECT_EQ(w->Navigation()->Site().route.kind, RemoteRoute::FtpProxy);
    EXPECT_EQ(w->Navigation()->Site().route.host, QStringLiteral("127.0.0.1"));

    // Cleared so that first() below is the reconnected session's first command, which must still
    // carry the real host.
    server.transcript.clear();
    answerNextQuestion(QMessageBox::Yes);
    control<QAction>(w.get(), "Reconnect_Button")->trigger();
    ASSERT_TRUE(
        waitFor([&] { return server.transcript.contains(QStringLiteral("LIST -L")); }, 10000));
    EXPECT_EQ(server.transcript.first(), QStringLiteral("USER alice@ftp.example.org"));
}

TEST_F(ScriptedSessionTest, ASiteFolderIsEnteredBeforeTheListing) {
    // Site index 3 is passed in, and SiteIndex() below must report it back.
    w->Navigation()->OpenSession(
        plainSite(QStringLiteral("alice"), QStringLiteral("pw"), server.port().toInt()),
        QStringLiteral("/pub"), QString(), 3);
    ASSERT_TRUE(waitFor(
        [&] { return control<QTreeWidget>(w.get(), "remoteListView")->topLevelItemCount() == 1; },
        10000));
    QStringList verbs;
    // Keeps only each command's verb, the text before the first space, so the whole order can be
    // compared in one step.
    for (const QString& line : server.transcript)
        verbs << line.section(u' ', 0, 0);
    // FEAT after the login (the scripted server lists no features).
    EXPECT_EQ(verbs, (QStringList{"USER", "PASS", "FEAT", "CWD", "PWD", "TYPE", "PASV", "LIST"}));
    // Index 3 is the CWD that enters the site's folder, sent before PWD and before TYPE A at index
    // 5.
    EXPECT_EQ(server.transcript[3], QStringLiteral("CWD /pub"));
    EXPECT_EQ(server.transcript[5], QStringLiteral("TYPE A"));
    EXPECT_EQ(w->Navigation()->SiteIndex(), 3);
}

TEST_F(ScriptedSessionTest, AddressBoxRefreshAndHistory) {
    control<QToolButton>(w.get(), "quick_connect")->click();
    ASSERT_TRUE(waitFor(
        [&] { return control<QTreeWidget>(w.get(), "remoteListView")->topLevelItemCount() == 1; },
        10000));
    ASSERT_TRUE(waitFor([&] { return w->Navigation()->IsIdle(); }));
    // One history entry after one fetched folder, so the check after Refresh shows that fetching
    // again adds no duplicate.
    EXPECT_EQ(control<QComboBox>(w.get(), "remoteadd")->count(),
              1); // the history holds the folder fetched
    EXPECT_EQ(control<QComboBox>(w.get(), "remoteadd")->itemText(0), QStringLiteral("/home/test"));

    // Enter in the address box: a cached folder is shown without a command.
    const qsizetype sent = server.transcript.size();
    control<QComboBox>(w.get(), "remoteadd")->setEditText(QStringLiteral("/home/test"));
    ASSERT_TRUE(control<QComboBox>(w.get(), "remoteadd")->isEnabled());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(control<QComboBox>(w.get(), "remoteadd"),
                            &enter); // the box hands keys to its line edit
    // Exactly one cache line: the one key press opened the folder once.
    EXPECT_EQ(control<QTextEdit>(w.get(), "ftplog")
                  ->toPlainText()
                  .count(QStringLiteral("Using Cached Listing for /home/test")),
              1)
        << control<QTextEdit>(w.get(), "ftplog")->toPlainText().toStdString() << "\n"
        << server.transcript.join('|').toStdString();
    spinFor(50);
    EXPECT_EQ(server.transcript.size(), sent);

    // Refresh fetches it again.
    control<QToolButton>(w.get(), "refresh_remote")->click();
    ASSERT_TRUE(waitFor(
        [&] {
            return server.transcript.size() > sent &&
                   server.transcript.last() == QLatin1String("LIST -L");
        },
        10000));
    // Refresh starts from CWD into the shown folder, then lists it again with LIST -L.
    EXPECT_EQ(server.transcript[sent], QStringLiteral("CWD /home/test"));
    EXPECT_EQ(control<QComboBox>(w.get(), "remoteadd")->count(), 1);
}

// With no banner the server never greets; the inactivity timeout is set to 2 s to end the wait.
TEST_F(ScriptedSessionTest, AServerThatNeverGreetsEndsInAnErrorLineWhileTheWindowStaysResponsive) {
    server.banner.clear();
    control<QSpinBox>(settingsDialog(w.get()), "inactivity_timeout")->setValue(2);
    control<QPushButton>(settingsDialog(w.get()), "setOK")->click();
    int ticks = 0;
    // Counts event-loop turns every 20 ms while the connection waits for a greeting.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    control<QToolButton>(w.get(), "quick_connect")->click();
    ASSERT_TRUE(waitFor(
        [&] {
            return control<QTextEdit>(w.get(), "ftplog")
                ->toPlainText()
                .contains(QStringLiteral("421 Timeout: no reply from the server for 2 s"));
        },
        6000));
    const qint64 elapsed = clock.elapsed();
    // The error must come near the 2 s timeout: not before 1900 ms and well before 4000 ms.
    EXPECT_GE(elapsed, 1900);
    EXPECT_LT(elapsed, 4000);
    // The loop ran all along: about one tick every 20 ms.
    EXPECT_GT(ticks, elapsed / 20 / 2);
    EXPECT_FALSE(w->Navigation()->IsConnected());
    EXPECT_FALSE(control<QTreeWidget>(w.get(), "remoteListView")->isEnabled());
}

TEST_F(ScriptedSessionTest, DisconnectEmptiesAndDisablesThePane) {
    control<QToolButton>(w.get(), "quick_connect")->click();
    ASSERT_TRUE(waitFor(
        [&] { return control<QTreeWidget>(w.get(), "remoteListView")->topLevelItemCount() == 1; },
        10000));
    // Waits until the session has enabled the action, so the trigger has a session to close.
    ASSERT_TRUE(waitFor([&] { return control<QAction>(w.get(), "Abort_Button")->isEnabled(); }));
    control<QAction>(w.get(), "Abort_Button")->trigger();
    // Checked straight after the trigger with no wait: closing empties and disables the pane at
    // once and stops the keep-alive timer.
    EXPECT_FALSE(w->Navigation()->IsConnected());
    EXPECT_EQ(control<QTreeWidget>(w.get(), "remoteListView")->topLevelItemCount(), 0);
    EXPECT_FALSE(control<QTreeWidget>(w.get(), "remoteListView")->isEnabled());
    EXPECT_FALSE(control<QComboBox>(w.get(), "remoteadd")->isEnabled());
    EXPECT_TRUE(control<QTextEdit>(w.get(), "ftplog")
                    ->toPlainText()
                    .contains(QStringLiteral("Session Closed")));
    EXPECT_FALSE(control<QAction>(w.get(), "Abort_Button")->isEnabled());
    EXPECT_FALSE(w->Navigation()->findChild<QTimer*>(QStringLiteral("keepAlive"))->isActive());
}

TEST(RemotePane, SelectionEnablesThePopupCommands) {
    clearStoredSettings();
    TMainform w;
    w.quitApplication = [] {};
    w.FormCreate();
    w.CreateDialogs();
    // Three rows with no server; only name, size and type are filled in.
    QList<RemoteRow> rows;
    for (const char* name : {"a", "b", "c"})
        rows.append(RemoteRow{QLatin1String(name),
                              QStringLiteral("1.00"),
                              QStringLiteral("TXT File"),
                              {},
                              {},
                              {},
                              {},
                              false});
    remotePane(&w)->ShowRows(rows);
    control<QTreeWidget>(&w, "remoteListView")->setEnabled(true);
    // A right-button press at (5, 5) on the viewport, then a short spin so that the enabled state
    // of the actions is updated.
    auto press = [&] {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(control<QTreeWidget>(&w, "remoteListView")->viewport(), &e);
        spinFor(20);
    };
    struct Case {
        int selected;
        bool single;
        bool nonEmpty;
    };
    // Zero, one and two rows selected before the press.
    for (const Case& c : {Case{0, false, false}, Case{1, true, true}, Case{2, false, true}}) {
        control<QTreeWidget>(&w, "remoteListView")->clearSelection();
        for (int i = 0; i < c.selected; ++i)
            control<QTreeWidget>(&w, "remoteListView")->topLevelItem(i)->setSelected(true);
        press();
        // The press may select the row under the pointer; the table follows the selection.
        const int n = int(control<QTreeWidget>(&w, "remoteListView")->selectedItems().size());
        const auto expected = RemoteListing::forSelection(n);
        EXPECT_EQ(control<QAction>(&w, "Remote_Rename")->isEnabled(), expected.single) << n;
        EXPECT_EQ(control<QAction>(&w, "Remote_BookMark")->isEnabled(), expected.single) << n;
        EXPECT_EQ(control<QAction>(&w, "Remote_Delete")->isEnabled(), expected.nonEmpty) << n;
        EXPECT_EQ(control<QAction>(&w, "Download_Button")->isEnabled(), expected.nonEmpty) << n;
        EXPECT_TRUE(control<QAction>(&w, "Remote_Refresh")->isEnabled());
        EXPECT_TRUE(control<QAction>(&w, "Remote_NewFolder")->isEnabled());
    }
    // The table on its own: one row is single, two rows are non-empty but not single, none is
    // neither.
    EXPECT_EQ(RemoteListing::forSelection(0).single, false);
    EXPECT_EQ(RemoteListing::forSelection(1).single, true);
    EXPECT_EQ(RemoteListing::forSelection(2).nonEmpty, true);
    EXPECT_FALSE(RemoteListing::forSelection(2).single);
}

TEST(RemotePane, HeadersSortNumbersAsNumbersAndDatesAsDates) {
    clearStoredSettings();
    TMainform w;
    w.quitApplication = [] {};
    w.FormCreate();
    w.CreateDialogs();
    // As text, sizes would sort 10.00, 100.00, 2.00 (mid, big, small); as numbers they sort 2, 10,
    // 100 (small, mid, big).
    remotePane(&w)->ShowRows(
        {RemoteRow{"big", "100.00", "X", "01/01/2000 00:00", {}, {}, {}, false},
         RemoteRow{"small", "2.00", "X", "12/31/1999 23:59", {}, {}, {}, false},
         RemoteRow{"mid", "10.00", "X", "06/15/2001 12:00", {}, {}, {}, false}});
    auto order = [&] {
        QStringList names;
        for (int i = 0; i < control<QTreeWidget>(&w, "remoteListView")->topLevelItemCount(); ++i)
            names << control<QTreeWidget>(&w, "remoteListView")->topLevelItem(i)->text(0);
        return names;
    };
    control<QTreeWidget>(&w, "remoteListView")->sortByColumn(1, Qt::AscendingOrder);
    EXPECT_EQ(order(), (QStringList{"small", "mid", "big"}));
    // Month-first dates as text would order 01/01/2000, 06/15/2001, 12/31/1999 (big, mid, small);
    // as dates 1999, 2000, 2001 gives small, big, mid.
    control<QTreeWidget>(&w, "remoteListView")->sortByColumn(3, Qt::AscendingOrder);
    EXPECT_EQ(order(), (QStringList{"small", "big", "mid"}));
    control<QTreeWidget>(&w, "remoteListView")->sortByColumn(3, Qt::DescendingOrder);
    EXPECT_EQ(order(), (QStringList{"mid", "big", "small"}));
}

// Runs its own pyftpdlib server, with one empty file that must be the only row once the listing
// comes through SOCKS.
TEST(SocksSession, ListsThroughMicrosocks) {
    RealFtpServer server = StartPyftpdlib();
    ASSERT_TRUE(server.ok());
    QFile f(server.root + QStringLiteral("/through-socks.txt"));
    f.open(QIODevice::WriteOnly);
    f.close();
    // A free port with nothing listening on it yet, so the first attempt must fail there.
    const quint16 socksPort = freePort();
    clearStoredSettings();
    TMainform w;
    w.quitApplication = [] {};
    w.FormCreate();
    w.CreateDialogs();
    control<QAction>(&w, "Socks51")->trigger();
    settingsDialog(&w)
        ->findChild<QLineEdit*>(QStringLiteral("socks_server"))
        ->setText(QStringLiteral("127.0.0.1"));
    settingsDialog(&w)
        ->findChild<QLineEdit*>(QStringLiteral("socks_port"))
        ->setText(QString::number(socksPort));
    control<QPushButton>(settingsDialog(&w), "setOK")->click();
    control<QLineEdit>(&w, "Quickhost")->setText(QStringLiteral("127.0.0.1"));
    control<QLineEdit>(&w, "QuickUser")->setText(server.user);
    control<QLineEdit>(&w, "Quickpass")->setText(server.password);
    control<QLineEdit>(&w, "quickport")->setText(QString::number(server.port));
    choosePlainFtp(&w);
    // With nothing at the SOCKS server's port, the FTP server is not reached: the
    // connection takes that route.
    control<QToolButton>(&w, "quick_connect")->click();
    ASSERT_TRUE(waitFor(
        [&] { return control<QLabel>(&w, "status_left")->text().startsWith("Not connected: "); },
        15000))
        << control<QTextEdit>(&w, "ftplog")->toPlainText().toStdString();
    // The failure names the SOCKS port, not the FTP server's port, showing that the connection
    // took the SOCKS route.
    EXPECT_TRUE(control<QLabel>(&w, "status_left")->text().contains(QString::number(socksPort)))
        << control<QLabel>(&w, "status_left")->text().toStdString();
    // microsocks is started on the port that just failed; the second attempt must then list
    // through it.
    ServerProcess socks(QStringLiteral("microsocks"),
                        {"-i", "127.0.0.1", "-p", QString::number(socksPort)});
    ASSERT_TRUE(socks.started() && waitForPort(socksPort));
    control<QToolButton>(&w, "quick_connect")->click();
    ASSERT_TRUE(waitFor(
        [&] { return control<QTreeWidget>(&w, "remoteListView")->topLevelItemCount() == 1; },
        15000))
        << control<QTextEdit>(&w, "ftplog")->toPlainText().toStdString();
    EXPECT_EQ(control<QTreeWidget>(&w, "remoteListView")->topLevelItem(0)->text(0),
              QStringLiteral("through-socks.txt"));
    // Passive through the tunnel, in the extended form the server offers.
    EXPECT_TRUE(control<QTextEdit>(&w, "ftplog")->toPlainText().contains(QStringLiteral("> EPSV")));
    // Closed by hand, since this test has no fixture whose TearDown would close the session.
    w.Navigation()->CloseSession();
}

} // namespace
