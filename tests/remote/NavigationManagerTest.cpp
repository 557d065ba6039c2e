// The browsing session without a window: a small recording pane stands in for the
// remote pane and the window's session commands.
#include "NavigationManager.h"
#include "AppPaths.h"
#include "FakeFtpServer.h"
#include "FtpDataMode.h"
#include "GlobalTask.h"
#include "ListingCache.h"
#include "RealServers.h"
#include "Scratch.h"
#include "TestLoop.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Stands in for the window on both of its sides: the session is built with this one object as its
// remote pane and as its session controls, and each call is only recorded in a field for the tests
// to read.
struct RecordingPane : RemotePane, SessionControls {
    // What AskBreakConnection returns; the proxy test sets it to false to check that Reconnect
    // then sends nothing and keeps the session.
    bool answer = true;
    QStringList messages, history;
    QString address;
    QList<RemoteRow> rows;
    // All four start false, so a test that finds one true knows the session set it.
    bool paneEnabled = false, idle = false, sessionControls = false, idleControls = false;
    // Counts the AskBreakConnection calls, so a test can check that Reconnect asked exactly once.
    int questions = 0;

    // Counts the question before answering, so a refused question is counted too.
    bool AskBreakConnection() override {
        ++questions;
        return answer;
    }
    // The text is recorded before whileShown runs, so the message is already in the list while the
    // nested loop spins.
    void ShowMessage(const QString& text) override {
        messages << text;
        // A message box waits for the user in a loop of its own.
        if (whileShown) whileShown();
    }
    // Empty unless a test sets it; the keep-alive test makes it spin events for 200 ms, which lets
    // timers fire while the message is open, as a real dialog's loop would.
    std::function<void()> whileShown;
    // Clears the history as well as the text, matching a box whose drop-down is emptied with it.
    void ClearAddressBox() override {
        history.clear();
        address.clear();
    }
    // Skips a folder already in the history, so entries keep the order in which they were first
    // shown and each appears once; after one listing the history is exactly {"/home/test"}.
    void AddToAddressHistory(const QString& d) override {
        if (!history.contains(d)) history << d;
    }
    void SetAddressText(const QString& d) override { address = d; }
    void ShowRows(const QList<RemoteRow>& r) override { rows = r; }
    void ClearRows() override { rows.clear(); }
    void SetPaneEnabled(bool on) override { paneEnabled = on; }
    void SetIdle(bool on) override { idle = on; }
    void SetSessionControls(bool on) override { sessionControls = on; }
    void SetIdleControls(bool on) override { idleControls = on; }
    // Keeps only the latest text, so a check compares the status as it stands and not all the ones
    // shown before it.
    void ShowStatus(const QString& text) override { status = text; }
    QString status;

    // Returns the row names sorted, so the checks do not depend on the order in which the listing
    // gave the rows.
    QStringList names() const {
        QStringList n;
        for (const RemoteRow& r : rows)
            n << r.name;
        n.sort();
        return n;
    }
};

// A scripted server, the recording pane, a log and the settings, with a session over them; session
// is declared last, so it is built after the objects it refers to and destroyed before them.
class NavigationTest : public ::testing::Test {
protected:
    // Runs after the members are built, so programDir is filled here, while the session took its
    // folder straight from AppPaths::programDir().
    void SetUp() override {
        programDir = AppPaths::programDir();
        // The session reads and writes cached listings under this folder, so the cache is reset
        // before any test connects.
        AppPaths::resetListingCache(programDir);
        // The log takes its colours from the settings, as the window's does.
        log.colourOf = [this](int kind) {
            // Kinds index this array in order: 0 is the error colour, 1 info, 2 FTP command, 3 FTP
            // response; the timeout test checks that an error line carries ErrorMsgColor.
            static const Setting colours[] = {Setting::ErrorMsgColor, Setting::InfoMsgColor,
                                              Setting::FtpCommandColor, Setting::FtpResponseColor};
            return settings.integer(colours[kind]);
        };
    }
    // Closes the session at the end of every test, before the members are destroyed, so no
    // connection outlives the fixture's server.
    void TearDown() override { session.CloseSession(); }
    // Waits up to 15 s for all three at once: the row count, an idle session and an enabled pane;
    // the default of one row suits the single-file listings.
    bool listed(int rows = 1) {
        return waitFor(
            [&] { return pane.rows.size() == rows && session.IsIdle() && pane.paneEnabled; },
            15000);
    }
    // Keeps only the first word of each line the server received, e.g. "TYPE A" becomes "TYPE" and
    // "LIST -L" becomes "LIST", so command orders compare without their arguments.
    QStringList verbs() const {
        QStringList v;
        for (const QString& line : server.transcript)
            v << line.section(u' ', 0, 0);
        return v;
    }

    // Declared first, so the server is up before the session and is torn down after it.
    FakeFtpServer server;
    RecordingPane pane;
    SessionLog log;
    SettingsSource settings;
    QString programDir;
    // The pane is passed twice, once for each interface it implements.
    Navigation_Manager session{pane, pane, log, settings, AppPaths::programDir()};
};

TEST_F(NavigationTest, QuickConnectLogsInListsAndShowsTheRows) {
    // Two raw listing lines, a 1536-byte file and a folder; the session turns the size into
    // "1.50", which is 1536 / 1024 shown with two decimals.
    server.downloadData = "-rw-r--r-- 1 qq zz 1536 Jan 1 2000 file.txt\r\n"
                          "drwxr-xr-x 2 qq zz 0 Jan 1 2000 sub\r\n";
    session.QuickConnect(QStringLiteral("127.0.0.1"), QStringLiteral("alice"), QStringLiteral("pw"),
                         server.port(), RemoteSite::NoTls);
    // On failure the whole transcript is printed, joined with '|', to show where the dialogue
    // stopped.
    ASSERT_TRUE(listed(2)) << server.transcript.join('|').toStdString();
    // FEAT after the login (the scripted server lists no features).
    // Passive by default.
    EXPECT_EQ(verbs(), (QStringList{"USER", "PASS", "FEAT", "PWD", "TYPE", "PASV", "LIST"}));
    // Index 4 is the fifth command, after USER, PASS, FEAT and PWD; the full line shows the
    // listing asks for type A.
    EXPECT_EQ(server.transcript[4], QStringLiteral("TYPE A"));
    EXPECT_EQ(pane.names(), (QStringList{"file.txt", "sub"}));
    EXPECT_EQ(pane.rows[0].size, QStringLiteral("1.50"));
    // /home/test is the folder the scripted server names in its PWD reply, and it becomes the
    // address text, the only history entry and the displayed folder.
    EXPECT_EQ(pane.address, QStringLiteral("/home/test"));
    EXPECT_EQ(pane.history, QStringList{"/home/test"});
    EXPECT_EQ(session.DisplayedDirectory(), QStringLiteral("/home/test"));
    // The three control flags are set only once the listing is in, so the waits above have let
    // them settle.
    EXPECT_TRUE(pane.sessionControls);
    EXPECT_TRUE(pane.idle);
    EXPECT_TRUE(pane.idleControls);
    // The listing went into the cache, under the data folder given to the session.
    EXPECT_TRUE(QFileInfo::exists(ListingCache::file(programDir, QStringLiteral("127.0.0.1"),
                                                     server.port(), "alice", "/home/test")));
    // The log has the two opening lines and the dialogue, the password masked.
    ASSERT_GE(log.lines().size(), 2);
    // Index 1 is the second of the two opening lines the log writes before the dialogue; the five
    // dots are part of the expected text.
    EXPECT_EQ(log.lines()[1].text, QStringLiteral("Connecting to 127.0.0.1....."));
    QStringList text;
    for (const auto& l : log.lines())
        text << l.text;
    // The PASS line is logged with the password replaced by asterisks, and the second check proves
    // the plain password appears nowhere in the log.
    EXPECT_TRUE(text.contains(QStringLiteral("> PASS *******")));
    EXPECT_FALSE(text.join('\n').contains(QStringLiteral("PASS pw")));

    // Into the folder by its row, then one level up from the cache.
    RemoteRow sub;
    // Only the name and the folder type are set; that is enough for OpenRow to treat the row as a
    // folder to enter.
    sub.name = QStringLiteral("sub");
    sub.type = RemoteListing::kFolderType;
    // OpenRow returns true when it has started moving into the folder, before any reply comes
    // back.
    ASSERT_TRUE(session.OpenRow(sub));
    // The scripted server's PWD always names /home/test: the folder is fetched again.
    ASSERT_TRUE(waitFor([&] { return server.transcript.count("LIST -L") == 2; }, 10000));
    // The CWD path joins the displayed folder and the row's name.
    EXPECT_TRUE(server.transcript.contains(QStringLiteral("CWD /home/test/sub")));
    // The same scripted data comes back, so sub also shows two rows.
    ASSERT_TRUE(listed(2));

    // Disconnect works at once: the checks below run with no wait, and the last log line is
    // "Session Closed".
    session.Disconnect();
    EXPECT_FALSE(session.IsConnected());
    EXPECT_TRUE(pane.rows.isEmpty());
    EXPECT_FALSE(pane.paneEnabled);
    EXPECT_EQ(log.lines().last().text, QStringLiteral("Session Closed"));
    EXPECT_FALSE(pane.sessionControls);
}

// A passive port that cannot be reached (a firewall, a server behind NAT that names the
// wrong port): the listing is asked again once in active mode, which the session keeps.
TEST_F(NavigationTest, AnUnreachablePassivePortFallsBackToActiveModeOnce) {
    // One file line, so a listing that succeeds shows exactly one row.
    server.downloadData = "-rw-r--r-- 1 qq zz 10 Jan 1 2000 file.txt\r\n";
    // A port from freePort, with nothing listening on it, is named in the passive reply so the
    // data connection fails.
    const quint16 closed = freePort();
    // The intercept sees each line first; returning true means it has answered the line itself,
    // false leaves the line to the scripted server's normal replies.
    server.intercept = [closed](FakeFtpServer& s, const QString& line) {
        if (line != QLatin1String("PASV")) return false;
        // PASV names a port as two bytes, high then low: port 50000 would be sent as 195,80, since
        // 195 * 256 + 80 = 50000.
        s.send(QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2)\r\n")
                   .arg(closed >> 8)
                   .arg(closed & 0xff)
                   .toUtf8());
        return true;
    };
    session.QuickConnect(QStringLiteral("127.0.0.1"), QStringLiteral("alice"), QStringLiteral("pw"),
                         server.port(), RemoteSite::NoTls);
    // Even with the bad passive port the single row arrives, which is possible only through the
    // fallback.
    ASSERT_TRUE(listed(1)) << server.transcript.join('|').toStdString();
    EXPECT_EQ(pane.names(), QStringList{"file.txt"});
    // The session opens again (the server may still wait for the first LIST's data).
    EXPECT_EQ(verbs().mid(5), (QStringList{"PASV", "LIST", "USER", "PASS", "FEAT", "CWD", "PWD",
                                           "TYPE", "PORT", "LIST"}));
    // The session's site now carries active mode, which is why the next listing below sends no
    // PASV.
    EXPECT_EQ(session.Site().dataMode, FtpDataMode::Active);
    // Looks through every log line for the sentence that tells the user the mode has changed.
    bool said = false;
    for (const SessionLog::Line& l : log.lines())
        said = said || l.text.contains("active mode (PORT) from now on");
    EXPECT_TRUE(said);
    // The next listing goes active straight away.
    server.transcript.clear();
    session.Refresh();
    ASSERT_TRUE(waitFor([&] { return session.IsIdle() && server.transcript.endsWith("LIST -L"); }));
    // The refresh sends no TYPE and no PASV: the type is already in force on the new connection
    // and the mode stays active.
    EXPECT_EQ(verbs(), (QStringList{"CWD", "PWD", "PORT", "LIST"}));
}

// Passive mode off in the settings: the session lists in active mode from the start, and
// the queue's workers follow the setting unless told otherwise (the CLI's option).
TEST_F(NavigationTest, PassiveModeOffInTheSettingsListsActiveFromTheStart) {
    // Set before connecting, so the first listing already goes out in active mode.
    settings.setFlag(Setting::PassiveMode, false);
    server.downloadData = "-rw-r--r-- 1 qq zz 10 Jan 1 2000 file.txt\r\n";
    session.QuickConnect(QStringLiteral("127.0.0.1"), QStringLiteral("alice"), QStringLiteral("pw"),
                         server.port(), RemoteSite::NoTls);
    ASSERT_TRUE(listed(1)) << server.transcript.join('|').toStdString();
    EXPECT_TRUE(verbs().contains(QStringLiteral("PORT")));
    EXPECT_FALSE(verbs().contains(QStringLiteral("PASV")));

    // Two queue models and a manager over them are needed only to build the task whose passive
    // flag is checked.
    QueueModel queue{false}, failQueue{true};
    queue_manager manager{queue, failQueue, settings};
    Global_Task task(manager, settings, programDir);
    // With no override, Passive follows the setting and changes as soon as the setting does.
    EXPECT_FALSE(task.Passive());
    settings.setFlag(Setting::PassiveMode, true);
    EXPECT_TRUE(task.Passive());
    // The explicit override wins: Passive stays false while the setting is still true.
    task.SetPassive(false);
    EXPECT_FALSE(task.Passive());
}

TEST_F(NavigationTest, MovesRunOneAfterAnotherTheShownFolderGoesUpFirstAndARefusalStopsNone) {
    // Set before the login, like the delete fixture does in its SetUp.
    server.followCwd = true;
    // Replies are given per verb; the intercept below answers the one RNTO to b2 before these
    // replies are looked at, so only that move is refused and the others get 250.
    server.replies["RNFR"] = "350 Ready for RNTO\r\n";
    server.intercept = [](FakeFtpServer& s, const QString& line) {
        if (line != QLatin1String("RNTO /home/test/b2")) return false;
        s.send("553 Not allowed\r\n");
        return true;
    };
    server.replies["RNTO"] = "250 Renamed\r\n";
    session.QuickConnect(QStringLiteral("127.0.0.1"), QStringLiteral("alice"), QStringLiteral("pw"),
                         server.port(), RemoteSite::NoTls);
    // The folder is empty, so the listing shows no rows.
    ASSERT_TRUE(listed(0));
    session.ChangeDirectory(QStringLiteral("/home/test/shown"), false);
    ASSERT_TRUE(waitFor(
        [&] { return session.DisplayedDirectory() == "/home/test/shown" && session.IsIdle(); }));
    // Cleared so the expected command list below starts at the first move.
    server.transcript.clear();
    // The folder shown moves first (out of it first), the second move is refused, the
    // third still runs; then the folder is listed under its new name.
    ASSERT_TRUE(session.RenameEntries({{"/home/test/shown", "/home/test/moved"},
                                       {"/home/test/b", "/home/test/b2"},
                                       {"/home/test/c", "/home/test/c2"}}));
    // A second batch while the first is still running returns false and sends nothing.
    EXPECT_FALSE(session.RenameEntries({{"/x", "/y"}})); // busy: nothing starts
    ASSERT_TRUE(
        waitFor([&] { return server.transcript.contains("LIST -L") && session.IsIdle(); }, 10000))
        << server.transcript.join('|').toStdString();
    // CDUP comes first because the shown folder is among those moved; the final CWD enters it
    // under its new name for the listing.
    const QStringList expected = {"CDUP",
                                  "RNFR /home/test/shown",
                                  "RNTO /home/test/moved",
                                  "RNFR /home/test/b",
                                  "RNTO /home/test/b2",
                                  "RNFR /home/test/c",
                                  "RNTO /home/test/c2",
                                  "CWD /home/test/moved"};
    // Only the first eight lines are compared, since the listing commands follow them.
    EXPECT_EQ(server.transcript.mid(0, expected.size()), expected);
    EXPECT_EQ(session.DisplayedDirectory(), QStringLiteral("/home/test/moved"));
    QStringList text;
    for (const auto& l : log.lines())
        text << l.text;
    // The server's refusal text is written to the log as well as to the status bar.
    EXPECT_TRUE(text.join('\n').contains("553 Not allowed"));
    // The refusal stays in the status bar through the listing the job made; the next
    // success replaces it.
    EXPECT_EQ(pane.status, QStringLiteral("553 Not allowed"));
    session.Refresh();
    ASSERT_TRUE(waitFor([&] { return pane.status.startsWith("Connected to"); }, 10000))
        << pane.status.toStdString();
    EXPECT_EQ(pane.status, QStringLiteral("Connected to 127.0.0.1: /home/test/moved"));
}

TEST_F(NavigationTest, ARefusedConnectionIsSaidInWordsTheNumberOnlyInTheLog) {
    // Port 1 is chosen so that the connection is refused.
    session.QuickConnect(QStringLiteral("127.0.0.1"), QStringLiteral("alice"), QStringLiteral("pw"),
                         QStringLiteral("1"), RemoteSite::NoTls);
    ASSERT_TRUE(waitFor([&] { return pane.status.contains("refused"); }, 10000))
        << pane.status.toStdString();
    // The status puts the refusal in words, with host and port joined by a colon.
    EXPECT_EQ(pane.status, QStringLiteral("Not connected: Connection refused by 127.0.0.1:1"));
    QStringList text;
    for (const auto& l : log.lines())
        text << l.text;
    // The numeric code is looked for in the log alone; the status above has no number in it.
    EXPECT_TRUE(text.join('\n').contains("10061")) << text.join('\n').toStdString();
}

// The recursive delete, against a scripted server that keeps a small folder tree: the
// commands it sends, in order, without the PORT lines of the listings.
class DeleteTest : public NavigationTest {
protected:
    // Every delete test uses the same server setting, so it is set once here.
    void SetUp() override {
        NavigationTest::SetUp();
        server.followCwd = true;
    }
    // Logs in and shows `folder`.
    void showFolder(const QString& folder) {
        session.QuickConnect(QStringLiteral("127.0.0.1"), QStringLiteral("alice"),
                             QStringLiteral("pw"), server.port(), RemoteSite::NoTls);
        ASSERT_TRUE(waitFor([&] { return session.IsIdle(); }, 15000));
        session.ChangeDirectory(folder, true);
        ASSERT_TRUE(waitFor([&] {
            return session.DisplayedDirectory() == folder && session.IsIdle() && pane.paneEnabled;
        }));
        server.transcript.clear();
    }
    // Deletes the rows and waits until the session is browsing and idle again.
    void deleteRows(const QList<RemoteRow>& rows) {
        // The first wait is for the job to finish, the second for the folder to be listed again.
        ASSERT_TRUE(session.DeleteRows(rows));
        ASSERT_TRUE(waitFor([&] { return !session.Deleting() && session.IsIdle(); }, 15000))
            << server.transcript.join('|').toStdString();
        // The re-list after the job.
        ASSERT_TRUE(waitFor(
            [&] { return server.transcript.endsWith("LIST -L") && session.IsIdle(); }, 15000))
            << server.transcript.join('|').toStdString();
    }
    QStringList commands() const { return server.commands(); }
    // A file row has only its name; the type keeps its default value.
    static RemoteRow file(const QString& name) {
        RemoteRow r;
        r.name = name;
        return r;
    }
    // A folder row needs both the folder type and the folder flag set.
    static RemoteRow folder(const QString& name) {
        RemoteRow r;
        r.name = name;
        r.type = RemoteListing::kFolderType;
        r.folder = true;
        return r;
    }
    // A file line with a size of 5 bytes; the scripted server puts these lines into its folder
    // listings.
    static QString fileLine(const char* name) {
        return QStringLiteral("-rw-r--r-- 1 u g 5 Jan 1 2000 ") + QLatin1String(name);
    }
    static QString folderLine(const char* name) {
        return QStringLiteral("drwxr-xr-x 2 u g 0 Jan 1 2000 ") + QLatin1String(name);
    }
    // All log lines joined with newlines, so a check can look for text anywhere in the log.
    QString logText() const {
        QStringList text;
        for (const auto& l : log.lines())
            text << l.text;
        return text.join('\n');
    }
};

// A single file needs no CWD or RMD: one DELE, then the shown folder is listed again, leaving
// keep.txt.
TEST_F(DeleteTest, OneFileIsOneDeleThenTheFolderIsListedAgain) {
    server.folders["/home/test"] = {fileLine("f.txt"), fileLine("keep.txt")};
    showFolder(QStringLiteral("/home/test"));
    deleteRows({file(QStringLiteral("f.txt"))});
    EXPECT_EQ(commands(), (QStringList{"DELE /home/test/f.txt", "LIST -L"}));
    EXPECT_EQ(pane.names(), QStringList{"keep.txt"});
    EXPECT_TRUE(pane.messages.isEmpty());
}

// The folder is tried with DELE, entered and listed with -aL, left with CDUP, then removed; PWD
// and LIST -L show the parent again.
TEST_F(DeleteTest, AnEmptyFolderIsEnteredListedLeftAndRemoved) {
    server.folders["/home/test"] = {folderLine("e")};
    server.folders["/home/test/e"] = {};
    showFolder(QStringLiteral("/home/test"));
    deleteRows({folder(QStringLiteral("e"))});
    // The type is in force from the listing before: no TYPE on the way.
    // A folder is offered DELE first, which a link would take and a folder refuses.
    EXPECT_EQ(commands(), (QStringList{"DELE /home/test/e", "CWD /home/test/e", "LIST -aL", "CDUP",
                                       "RMD /home/test/e", "PWD", "LIST -L"}));
    EXPECT_TRUE(pane.rows.isEmpty());
}

// The expected order shows s handled before the files: b is entered, s is entered, emptied and
// removed, then b is listed again and its files go f2 before f1.
TEST_F(DeleteTest, ATreeGoesDepthFirstAndNeverEntersDotFolders) {
    server.folders["/a"] = {folderLine("b")};
    server.folders["/a/b"] = {fileLine("f1"), folderLine("s"), fileLine("f2")};
    // The "." and ".." rows inside s get no DELE and no CWD; only g is deleted.
    server.folders["/a/b/s"] = {folderLine("."), folderLine(".."), fileLine("g")};
    showFolder(QStringLiteral("/a"));
    deleteRows({folder(QStringLiteral("b"))});
    EXPECT_EQ(commands(), (QStringList{"DELE /a/b", "CWD /a/b", "LIST -aL", "DELE /a/b/s",
                                       "CWD /a/b/s", "LIST -aL", "DELE /a/b/s/g", "CDUP",
                                       "RMD /a/b/s", "PWD", "CWD /a/b", "LIST -aL", "DELE /a/b/f2",
                                       "DELE /a/b/f1", "CDUP", "RMD /a/b", "PWD", "LIST -L"}));
    EXPECT_FALSE(server.folders.contains("/a/b"));
    EXPECT_TRUE(pane.rows.isEmpty());
    // Every folder the job listed is in the cache as the server last listed it.
    ListingColumns cached;
    // The cached listing of s still has its three rows (".", ".." and g), as it was before g went.
    ReadListingFile(ListingCache::file(programDir, "127.0.0.1", server.port(), "alice", "/a/b/s"),
                    cached);
    EXPECT_EQ(cached.count(), 3u);
}

// Three rows are sent as DELE z, y, x, the reverse of the order given.
TEST_F(DeleteTest, SeveralRowsGoFromTheBottomUp) {
    server.folders["/home/test"] = {fileLine("x"), fileLine("y"), fileLine("z")};
    showFolder(QStringLiteral("/home/test"));
    deleteRows({file("x"), file("y"), file("z")});
    EXPECT_EQ(commands(), (QStringList{"DELE /home/test/z", "DELE /home/test/y",
                                       "DELE /home/test/x", "LIST -L"}));
}

// The 550 on g ends row b: no CDUP or RMD for s or b follows, and the job goes on to c.
TEST_F(DeleteTest, AnEntryThatCannotGoEndsItsRowAndTheNextRowStillGoes) {
    server.folders["/a"] = {folderLine("b"), fileLine("c")};
    server.folders["/a/b"] = {fileLine("f1"), folderLine("s")};
    server.folders["/a/b/s"] = {fileLine("g")};
    server.intercept = [](FakeFtpServer& s, const QString& line) {
        if (line != QLatin1String("DELE /a/b/s/g")) return false;
        s.send("550 g: Permission denied\r\n");
        return true;
    };
    showFolder(QStringLiteral("/a"));
    // b is the bottom row: it goes first; c is deleted all the same.
    deleteRows({file("c"), folder("b")});
    EXPECT_EQ(commands(),
              (QStringList{"DELE /a/b", "CWD /a/b", "LIST -aL", "DELE /a/b/s", "CWD /a/b/s",
                           "LIST -aL", "DELE /a/b/s/g", "DELE /a/c", "CWD /a", "PWD", "LIST -L"}));
    // The log line names the full path and the server's reply.
    EXPECT_TRUE(logText().contains("Could not delete /a/b/s/g: 550 g: Permission denied"))
        << logText().toStdString();
    // The summary counts one entry, even though b and s also remain.
    EXPECT_EQ(pane.messages, QStringList{"1 entry could not be deleted; the log names it."});
    // After the job, b is the only row left, since c is gone.
    EXPECT_EQ(pane.names(), QStringList{"b"});
}

// RMD is answered with success while the folder stays in the server's map, so the walk sees the
// emptied folder again.
TEST_F(DeleteTest, AFolderTheServerKeepsListingIsNotEnteredAgain) {
    // RMD says yes, and the folder stays: the walk would come back to it without end.
    server.folders["/a"] = {folderLine("b")};
    server.folders["/a/b"] = {folderLine("s")};
    server.folders["/a/b/s"] = {};
    server.replies["RMD"] = "250 Removed\r\n";
    showFolder(QStringLiteral("/a"));
    deleteRows({folder("b")});
    // s is entered once only; the job gives up on it instead of entering it again.
    EXPECT_EQ(commands().count("CWD /a/b/s"), 1) << commands().join('|').toStdString();
    EXPECT_TRUE(logText().contains("Could not delete /a/b/s: it is still there after it was "
                                   "emptied"));
    EXPECT_EQ(pane.messages, QStringList{"1 entry could not be deleted; the log names it."});
}

TEST_F(DeleteTest, ALinkListedAsAFolderGoesAsALinkAndTheRestOfItsFolderStillGoes) {
    // A server that follows links in its machine listing calls "out" a folder: DELE takes
    // it, nothing behind it is entered, and the folder holding it is listed again for
    // what came after it in the listing.
    server.folders["/a"] = {folderLine("b")};
    // "out" is listed as a folder, but DELE removes it, so it is never entered with CWD.
    server.folders["/a/b"] = {fileLine("f1"), folderLine("out"), fileLine("f2")};
    showFolder(QStringLiteral("/a"));
    deleteRows({folder("b")});
    // After out goes, f1 is deleted and /a/b is listed again before f2, then the folder is
    // removed.
    EXPECT_EQ(commands(), (QStringList{"DELE /a/b", "CWD /a/b", "LIST -aL", "DELE /a/b/out",
                                       "DELE /a/b/f1", "CWD /a/b", "LIST -aL", "DELE /a/b/f2",
                                       "CDUP", "RMD /a/b", "PWD", "LIST -L"}));
    EXPECT_FALSE(server.folders.contains("/a/b"));
    EXPECT_TRUE(pane.messages.isEmpty()) << pane.messages.join('|').toStdString();
}

// While the job runs, Refresh and OpenRow send nothing, and MakeDirectory and DeleteRows return
// false.
TEST_F(DeleteTest, BrowsingWhileTheJobRunsStartsNothingAndLeavesItRunning) {
    server.folders["/a"] = {folderLine("b")};
    server.folders["/a/b"] = {fileLine("f1"), fileLine("f2")};
    showFolder(QStringLiteral("/a"));
    ASSERT_TRUE(session.DeleteRows({folder("b")}));
    session.Refresh();
    session.OpenRow(folder("b"));
    EXPECT_FALSE(session.MakeDirectory("/a/new"));
    EXPECT_FALSE(session.DeleteRows({file("x")}));
    ASSERT_TRUE(waitFor(
        [&] { return !session.Deleting() && server.transcript.endsWith("LIST -L"); }, 10000))
        << server.transcript.join('|').toStdString();
    // The job still finishes and b is removed; the refused MKD never reaches the server.
    EXPECT_FALSE(server.folders.contains("/a/b"));
    EXPECT_FALSE(commands().contains("MKD /a/new"));
}

TEST_F(DeleteTest, AConnectionLostInsideAFolderIsOpenedAgainAndTheFolderEnteredAgain) {
    server.folders["/home/test"] = {folderLine("e")};
    server.folders["/home/test/e"] = {fileLine("x")};
    showFolder(QStringLiteral("/home/test"));
    // The flag makes the drop happen on the first "LIST -aL" only, so the retry's listing gets
    // through.
    bool dropped = false;
    server.intercept = [&dropped](FakeFtpServer& s, const QString& line) {
        if (dropped || line != QLatin1String("LIST -aL")) return false;
        dropped = true;
        // Closing the control connection in the middle of the listing makes the session log in
        // again.
        s.closeControl();
        return true;
    };
    deleteRows({folder("e")});
    // The new connection sets its type again.
    EXPECT_EQ(
        commands(),
        (QStringList{"DELE /home/test/e", "CWD /home/test/e", "LIST -aL", "USER alice", "PASS pw",
                     "FEAT", "DELE /home/test/e", "CWD /home/test/e", "TYPE A", "LIST -aL",
                     "DELE /home/test/e/x", "CDUP", "RMD /home/test/e", "PWD", "LIST -L"}));
    EXPECT_FALSE(server.folders.contains("/home/test/e"));
}

TEST_F(DeleteTest, PermissionsGoToEachEntryAndARefusalIsShownOnce) {
    server.folders["/home/test"] = {fileLine("p"), fileLine("q")};
    // Every SITE command gets the same refusal, so both entries are refused.
    server.replies["SITE"] = "500 SITE not understood\r\n";
    showFolder(QStringLiteral("/home/test"));
    ASSERT_TRUE(session.SetPermissions("640", {"/home/test/p", "/home/test/q"}));
    ASSERT_TRUE(
        waitFor([&] { return server.transcript.endsWith("LIST -L") && session.IsIdle(); }, 10000))
        << server.transcript.join('|').toStdString();
    // Both entries are still tried; the folder is then entered again, with PWD and TYPE before the
    // listing.
    EXPECT_EQ(commands(), (QStringList{"SITE CHMOD 640 /home/test/p", "SITE CHMOD 640 /home/test/q",
                                       "CWD /home/test", "PWD", "TYPE A", "LIST -L"}));
    // Two refusals give one message box.
    EXPECT_EQ(
        pane.messages,
        QStringList{"The server refused to change the permissions:\n500 SITE not understood"});
    // Each refusal puts the reply text into the log twice, once as the reply and once as the
    // error: 2 × 2 = 4.
    EXPECT_EQ(logText().count("500 SITE not understood"), 4); // reply trace and error, twice
}

// The refusal's message stays open past several keep-alive ticks: no NOOP goes out in the
// middle of the job, and the permissions after it are still asked.
TEST_F(DeleteTest, AMessageLeftOpenLetsNoKeepAliveIntoTheJob) {
    server.folders["/home/test"] = {fileLine("p"), fileLine("q")};
    server.replies["SITE"] = "500 SITE not understood\r\n";
    showFolder(QStringLiteral("/home/test"));
    // The session's timer is found by its object name; the test shortens it to 20 ms.
    QTimer* keepAlive = session.findChild<QTimer*>(QStringLiteral("keepAlive"));
    ASSERT_TRUE(keepAlive->isActive());
    keepAlive->setInterval(20);
    // Spinning for 200 ms inside the message gives about ten keep-alive intervals of 20 ms while
    // the job waits.
    pane.whileShown = [] { spinFor(200); };
    ASSERT_TRUE(session.SetPermissions("640", {"/home/test/p", "/home/test/q"}));
    // Once the job is over the keep-alive may tick at once: the listing that ends the job
    // need not be the last command.
    ASSERT_TRUE(
        waitFor([&] { return server.transcript.contains("LIST -L") && session.IsIdle(); }, 10000))
        << server.transcript.join('|').toStdString();
    // Stopped so that no NOOP is added to the transcript while it is read.
    keepAlive->stop();
    const QStringList sent = commands();
    // The job is taken as every command up to and including the first "LIST -L".
    const QStringList job = sent.mid(0, sent.indexOf("LIST -L") + 1);
    EXPECT_EQ(job.mid(0, 2),
              (QStringList{"SITE CHMOD 640 /home/test/p", "SITE CHMOD 640 /home/test/q"}));
    EXPECT_FALSE(job.contains("NOOP")) << job.join('|').toStdString();
    // Only one message is shown, even though the keep-alive ticked while it was open.
    EXPECT_EQ(pane.messages.size(), 1);
}

TEST_F(DeleteTest, NewDirectoryIsMadeAndTheFolderListedAgain) {
    server.folders["/home/test"] = {};
    showFolder(QStringLiteral("/home/test"));
    // A second MakeDirectory while the first is running returns false and sends nothing.
    ASSERT_TRUE(session.MakeDirectory("/home/test/new"));
    EXPECT_FALSE(session.MakeDirectory("/home/test/other")); // busy: nothing starts
    ASSERT_TRUE(
        waitFor([&] { return server.transcript.endsWith("LIST -L") && session.IsIdle(); }, 10000));
    // MKD, then CWD, PWD and LIST show the folder again; no TYPE is sent, since it is already set
    // from the listing before.
    EXPECT_EQ(commands(), (QStringList{"MKD /home/test/new", "CWD /home/test", "PWD", "LIST -L"}));
}

TEST_F(NavigationTest, AnEmptyQuickConnectFieldIsRefusedWithTheMessage) {
    // Each case leaves exactly one of the four fields empty.
    struct Case {
        const char *host, *user, *password, *port;
    };
    for (const Case& c : {Case{"", "u", "p", "21"}, Case{"h", "", "p", "21"},
                          Case{"h", "u", "", "21"}, Case{"h", "u", "p", ""}}) {
        pane.messages.clear();
        session.QuickConnect(QLatin1String(c.host), QLatin1String(c.user),
                             QLatin1String(c.password), QLatin1String(c.port), RemoteSite::NoTls);
        // The message is the same whichever field is empty, and lists all four fields.
        EXPECT_EQ(pane.messages,
                  QStringList{"Please Enter the valid values for:\n\tHost Name\n\tUser "
                              "Name\n\tPassword\n\tPort"});
    }
    // Gives any queued work a moment, so the checks below would see a late log line or a command
    // that slipped through.
    spinFor(50);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(server.transcript.isEmpty());
}

TEST_F(NavigationTest, TheProxyComesFromTheSettingsAndReconnectReachesTheSameServer) {
    // Proxy mode with the scripted server as the proxy: the site's host never has to resolve.
    settings.setText(Setting::ConnectionType, QStringLiteral("Proxy"));
    settings.setText(Setting::ProxyServer, QStringLiteral("127.0.0.1"));
    // The proxy port is the scripted server's own port.
    settings.setText(Setting::ProxyPort, server.port());
    server.downloadData = "-rw-r--r-- 1 qq zz 5 Jan 1 2000 file.txt\r\n";
    session.QuickConnect(QStringLiteral("ftp.example.org"), QStringLiteral("alice"),
                         QStringLiteral("pw"), QStringLiteral("21"), RemoteSite::NoTls);
    ASSERT_TRUE(listed());
    // Through the proxy, the user is sent as user@host, which is how the target server is reached.
    EXPECT_EQ(server.transcript.first(), QStringLiteral("USER alice@ftp.example.org"));
    EXPECT_EQ(session.Site().route.kind, RemoteRoute::FtpProxy);
    EXPECT_EQ(session.Site().route.host, QStringLiteral("127.0.0.1"));

    // Asked first; No keeps the session as it is.
    pane.answer = false;
    server.transcript.clear();
    session.Reconnect();
    EXPECT_EQ(pane.questions, 1);
    spinFor(100);
    EXPECT_TRUE(server.transcript.isEmpty());
    EXPECT_TRUE(session.IsConnected());

    pane.answer = true;
    // With Yes, the reconnect goes through the same proxy and gives the same user@host.
    session.Reconnect();
    ASSERT_TRUE(waitFor([&] { return server.transcript.contains("LIST -L"); }, 10000));
    EXPECT_EQ(server.transcript.first(), QStringLiteral("USER alice@ftp.example.org"));
}

TEST_F(NavigationTest, KeepAliveFollowsTheSetting) {
    server.downloadData = "-rw-r--r-- 1 qq zz 5 Jan 1 2000 file.txt\r\n";
    session.QuickConnect(QStringLiteral("127.0.0.1"), QStringLiteral("alice"), QStringLiteral("pw"),
                         server.port(), RemoteSite::NoTls);
    ASSERT_TRUE(listed());
    QTimer* keepAlive = session.findChild<QTimer*>(QStringLiteral("keepAlive"));
    ASSERT_TRUE(keepAlive->isActive()); // on by default
    // A 50 ms interval lets a NOOP arrive within the five-second wait.
    keepAlive->setInterval(50);         // the product waits 30 s
    ASSERT_TRUE(waitFor([&] { return server.transcript.contains("NOOP"); }, 5000));
    // The timer follows the setting at once, with no reconnect needed.
    settings.setFlag(Setting::NOOP, false);
    EXPECT_FALSE(keepAlive->isActive());
    settings.setFlag(Setting::NOOP, true);
    EXPECT_TRUE(keepAlive->isActive());
}

TEST_F(NavigationTest, NoKeepAliveRunsAfterARefusedLogin) {
    server.replies["PASS"] = "530 Login incorrect\r\n";
    // A 50 ms interval, so the 600 ms wait below covers about twelve ticks.
    session.findChild<QTimer*>(QStringLiteral("keepAlive"))->setInterval(50);
    session.QuickConnect(QStringLiteral("127.0.0.1"), QStringLiteral("alice"),
                         QStringLiteral("bad"), server.port(), RemoteSite::NoTls);
    ASSERT_TRUE(waitFor([&] { return server.transcript.contains("PASS bad"); }, 5000));
    spinFor(600); // a dozen ticks
    EXPECT_FALSE(server.transcript.contains("NOOP")) << server.transcript.join(u' ').toStdString();
    // After the refused login the session is never idle, so the keep-alive has nothing to send on.
    EXPECT_FALSE(session.IsIdle());
}

TEST_F(NavigationTest, AServerThatNeverAnswersEndsInAnErrorLineAfterTheTimeOut) {
    // An empty banner means the server never greets the client, so the first reply never comes.
    server.banner.clear();
    // One second of waiting, which the reason text below repeats as "1 s".
    settings.setInteger(Setting::InactivityTimeout, 1);
    session.QuickConnect(QStringLiteral("127.0.0.1"), QStringLiteral("alice"), QStringLiteral("pw"),
                         server.port(), RemoteSite::NoTls);
    const QString reason = QStringLiteral("421 Timeout: no reply from the server for 1 s");
    // Returns the index of the first log line with exactly that text, or -1 when there is none.
    auto at = [&](const QString& text) {
        for (qsizetype i = 0; i < log.lines().size(); ++i) {
            if (log.lines()[i].text == text) return i;
        }
        return qsizetype(-1);
    };
    ASSERT_TRUE(waitFor([&] { return at(QStringLiteral("Session Closed")) >= 0; }, 5000));
    // The reason first, in the error colour, then that the session closed.
    ASSERT_GE(at(reason), 0);
    // The reason comes before the closing line, and it is coloured with the error setting.
    EXPECT_LT(at(reason), at(QStringLiteral("Session Closed")));
    EXPECT_EQ(log.lines()[at(reason)].colour, settings.integer(Setting::ErrorMsgColor));
    EXPECT_FALSE(pane.paneEnabled);
    EXPECT_FALSE(session.IsConnected());
}

TEST(NavigationRealServer, BrowsesPyftpdlibAndServesFetchedFoldersFromTheCache) {
    // Runs against a real pyftpdlib server; when it cannot start, the failure text is reported.
    RealFtpServer server = StartPyftpdlib();
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    QDir(server.root).mkpath(QStringLiteral("pub/deeper"));
    QFile f(server.root + QStringLiteral("/pub/readme.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
    f.close();

    RecordingPane pane;
    SessionLog log;
    SettingsSource settings;
    Navigation_Manager session(pane, pane, log, settings, AppPaths::programDir());
    RemoteSite site;
    site.host = QStringLiteral("127.0.0.1");
    site.port = server.port;
    site.user = server.user;
    site.password = server.password;
    // Opens straight into pub, with /tmp as the local folder and 4 as the site index, both of
    // which the session gives back below.
    session.OpenSession(site, QStringLiteral("pub"), QStringLiteral("/tmp"), 4);
    ASSERT_TRUE(waitFor([&] { return pane.rows.size() == 2 && pane.paneEnabled; }, 15000));
    EXPECT_EQ(pane.names(), (QStringList{"deeper", "readme.txt"}));
    EXPECT_EQ(session.SiteIndex(), 4);
    EXPECT_EQ(session.LocalDirectory(), QStringLiteral("/tmp"));
    const QString pub = session.DisplayedDirectory();
    EXPECT_TRUE(pub.endsWith(QLatin1String("/pub")));

    // Going up to the parent lists pub as its only entry.
    session.OneLevelUp();
    ASSERT_TRUE(waitFor(
        [&] { return session.DisplayedDirectory() != pub && pane.names() == QStringList{"pub"}; },
        15000));
    ASSERT_TRUE(waitFor([&] { return session.IsIdle(); }));
    // The number of log lines before the cached visit, so the next line written can be found by
    // index.
    const qsizetype lines = log.lines().size();
    session.ChangeDirectory(pub, false);
    // The cached listing is used at once: the line is there with no wait, and the rows are the
    // ones fetched before.
    EXPECT_EQ(log.lines()[lines].text, QStringLiteral("Using Cached Listing for ") + pub);
    EXPECT_EQ(pane.names(), (QStringList{"deeper", "readme.txt"}));
    session.CloseSession();
}

} // namespace
