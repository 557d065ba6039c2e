/*
 * Drives the main window through start-up, settings, queues, log, theme, tray and single-instance
 * behaviour with GoogleTest. SetUp deletes the data folder and clears the stored settings, so
 * every test begins as a first start. start() builds a window, swaps quitApplication for a counter
 * so that ending the program is counted rather than done, then runs FormCreate and CreateDialogs
 * and lets queued work run. Tests find controls by object name, and many read back what persists
 * through ExitApplication or a second start() from the same settings store the program writes. Two
 * tests launch the built program as separate processes.
 */
#include "AppPaths.h"
#include "ColourButton.h"
#include "Ftpcli.h"
#include "LocalListModel.h"
#include "LocalPane.h"
#include "Main.h"
#include "QueueManager.h"
#include "QueueRowDelegate.h"
#include "QuickConnectBar.h"
#include "Scratch.h"
#include "SettingsDialog.h"
#include "SettingsStore.h"
#include "SingleInstance.h"
#include "StoredDefaults.h"
#include "TestFiles.h"
#include "TestLoop.h"
#include "TestRecords.h"
#include "Theme.h"
#include "ThemeIcon.h"
#include "TreeItemStream.h"
#include "WinColour.h"
#include "WindowControls.h"
#include "WorkerPanelWidget.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// The trailing slash lets file names such as the queue file names be appended directly.
QString dataDir() {
    return scratchDir() + QStringLiteral("/data/1Quillon/");
}

// One store shared by all tests; sync on every call flushes what the test wrote and reloads what
// the window wrote through its own settings objects, so reads and writes on both sides see each
// other.
QSettings& stored() {
    static QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("1Quillon"),
                       QStringLiteral("1Quillon"));
    s.sync();
    return s;
}

class MainWindowTest : public ::testing::Test {
protected:
    // Wiping the data folder and the settings makes every test a first start; the sync writes the
    // cleared store out before a window reads it.
    void SetUp() override {
        QDir(dataDir()).removeRecursively();
        stored().clear();
        stored().sync();
    }
    // A window through the whole start-up, with the program's end watched.
    std::unique_ptr<TMainform> start() {
        // quitApplication is replaced before FormCreate, so an attempt to quit during start-up is
        // counted as well.
        auto w = std::make_unique<TMainform>();
        w->quitApplication = [this] { ++quits; };
        w->FormCreate();
        w->CreateDialogs();
        // Lets queued start-up work, such as boxes shown from timers, run before the test looks.
        spinFor(20);
        return w;
    }
    // Counts quit requests from every window a test starts; the tray test expects 1 after the
    // first window and 2 after the second.
    int quits = 0;
};

TEST_F(MainWindowTest, FirstStartCreatesTheSiteFileAndAnEmptyListingCache) {
    // A stale listing file is planted so that the empty Listings folder checked below shows that
    // start-up cleared it.
    QDir().mkpath(dataDir() + QStringLiteral("Listings/ftp.example.org"));
    QFile stale(dataDir() + QStringLiteral("Listings/ftp.example.org/_pub"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    // With no site file, start-up must write a fresh one.
    QFile::remove(dataDir() + SiteTree::kFileName);

    auto w = start();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("1Quillon "));
    // Pins the exact size of the default site file; any change to its default contents changes
    // this number.
    EXPECT_EQ(QFileInfo(dataDir() + SiteTree::kFileName).size(), 157);
    EXPECT_TRUE(QFileInfo(dataDir() + QStringLiteral("Listings")).isDir());
    EXPECT_TRUE(QDir(dataDir() + QStringLiteral("Listings")).isEmpty());
    ASSERT_EQ(control<QTreeWidget>(w.get(), "site_manager")->topLevelItemCount(), 1);
    EXPECT_EQ(control<QTreeWidget>(w.get(), "site_manager")->topLevelItem(0)->text(0),
              QStringLiteral("FTP Sites"));

    // Enabled at start: Settings, Quick Connect and New Site only.
    for (QAction* a : control<QToolBar>(w.get(), "Main_Toolbar")->actions()) {
        // Separators are actions in the toolbar's list too, and are not enabled or disabled like
        // commands.
        if (a->isSeparator()) continue;
        const bool expected = a == control<QAction>(w.get(), "Settings_Button") ||
                              a == control<QAction>(w.get(), "QuickConnect_Button") ||
                              a == control<QAction>(w.get(), "NewSite_Button");
        EXPECT_EQ(a->isEnabled(), expected) << a->objectName().toStdString();
    }
    const QList<QWidget*> remoteControls = {control<QComboBox>(w.get(), "remoteadd"),
                                            control<QToolButton>(w.get(), "refresh_remote"),
                                            control<QToolButton>(w.get(), "remote_up"),
                                            control<QTreeWidget>(w.get(), "remoteListView")};
    for (QWidget* remote : remoteControls) {
        EXPECT_FALSE(remote->isEnabled()) << remote->objectName().toStdString();
    }
    for (QAction* a :
         {control<QAction>(w.get(), "Paste1"), control<QAction>(w.get(), "Reconnect1"),
          control<QAction>(w.get(), "Disconnect1"), control<QAction>(w.get(), "Abort1"),
          control<QAction>(w.get(), "EnterCommand1")}) {
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    }
    EXPECT_FALSE(control<QAction>(w.get(), "NewFolder_Button")->isVisible());
    // isVisibleTo is used because the window is not shown here, so isVisible would be false for
    // every control; it tells whether the control would show once the window did.
    EXPECT_FALSE(control<QWidget>(w.get(), "Quickpanel")->isVisibleTo(w.get()));
    EXPECT_EQ(control<QLineEdit>(w.get(), "QuickUser")->text(), QStringLiteral("anonymous"));
    EXPECT_EQ(control<QLineEdit>(w.get(), "Quickpass")->text(), QStringLiteral("demo@"));
    EXPECT_EQ(control<QLineEdit>(w.get(), "Quickpass")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(control<QLineEdit>(w.get(), "quickport")->text(), QStringLiteral("21"));
    // The default thread count is 3, the value the unreadable-settings test expects to see
    // reported as used instead.
    EXPECT_EQ(control<QSpinBox>(w.get(), "threads")->value(), 3);
    EXPECT_EQ(control<QSpinBox>(w.get(), "attempts_no")->value(), 3);
    EXPECT_TRUE(control<QAction>(w.get(), "Direct1")->isChecked());
    EXPECT_TRUE(control<QAction>(w.get(), "NOOPCommand1")->isChecked());
}

TEST_F(MainWindowTest, ExitSavesEveryValueWithItsDefaultAndTheQueues) {
    auto w = start();
    w->ExitApplication();
    EXPECT_EQ(quits, 1);
    // Every name in kStoredDefaults must be written under "Settings/" as its default text, even
    // though none was changed.
    for (const auto& [name, value] : kStoredDefaults) {
        EXPECT_EQ(stored().value(QStringLiteral("Settings/") + QLatin1String(name)).toString(),
                  QLatin1String(value))
            << name;
    }
    stored().beginGroup(QStringLiteral("Settings/AsciiExtensions"));
    EXPECT_EQ(stored().childKeys(), defaultAsciiExtensions());
    stored().endGroup();
    // With no items, both queue files are still written, and come out the same size.
    EXPECT_EQ(QFileInfo(dataDir() + AppPaths::kWorkingQueueFile).size(), 74);
    EXPECT_EQ(QFileInfo(dataDir() + AppPaths::kFailedQueueFile).size(), 74);
}

TEST_F(MainWindowTest, FilesThatHoldSecretsAreTheOwnersAlone) {
    auto w = start();
    w->ExitApplication();
    const QFile::Permissions group = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup;
    const QFile::Permissions other = QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The data folder, the listing folder, the site file, both queue files, the settings file and
    // the folder holding it.
    const QString files[] = {dataDir(),
                             dataDir() + QStringLiteral("Listings"),
                             dataDir() + SiteTree::kFileName,
                             dataDir() + AppPaths::kWorkingQueueFile,
                             dataDir() + AppPaths::kFailedQueueFile,
                             stored().fileName(),
                             QFileInfo(stored().fileName()).absolutePath()};
    for (const QString& path : files) {
        // ASSERT stops the loop on a missing path: QFile::permissions of a missing file is empty,
        // which would pass the check below.
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_EQ(QFile::permissions(path) & (group | other), QFile::Permissions())
            << path.toStdString();
    }
}

TEST_F(MainWindowTest, AQueueFileLoadedAndSavedComesOutByteForByte) {
    TreeRecord root, folder, child;
    // The 0xE9 byte is Latin-1 and not valid UTF-8, so the round trip shows the text is kept as
    // bytes and not re-encoded.
    folder.text = QByteArray("/pub/caf\xe9", 9); // Latin-1, not UTF-8
    folder.hint = "a hint";
    folder.state.imageIndex = 2;
    folder.state.flags = TreeItemState::Bold | TreeItemState::Expanded;
    folder.state.textColour = 123;
    folder.state.secondImageIndex = 7;
    // A ninth column beyond the usual eight and a column of raw bytes must come back as they went
    // in.
    folder.columns = {"-->", "/home/u/caf\xe9/",        "",           "0", "0", "ftp.example.org",
                      "u",   QByteArray("\xf0\xf7", 2), "extra entry"};
    child.text = "file.bin";
    child.state.imageIndex = 8;
    child.columns = {"-->", "/home/u/file.bin", "1024", "50", "1", "ftp.example.org", "u", ""};
    folder.children.push_back(child);
    root.children.push_back(folder);
    const QString path = dataDir() + AppPaths::kWorkingQueueFile;
    QDir().mkpath(dataDir());
    // The file is written by the same stream code the program uses, so the bytes compared after
    // exit are the program's own format.
    ASSERT_TRUE(treestream::SaveFile(root, path, nullptr));
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    // Processing stopped: the round trip only, with no transfer touching the items.
    stored().setValue(QStringLiteral("Settings/QueueProcessing"), QStringLiteral("1"));
    stored().sync();

    auto w = start();
    w->ExitApplication();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Byte-for-byte equality: any change in encoding, flags, colours or column count fails.
    EXPECT_TRUE(saved.readAll() == before);
}

TEST_F(MainWindowTest, ADamagedQueueFileIsKeptAsideAndNeverWrittenOver) {
    TreeRecord root, good, climbing;
    good.text = "/pub/a.bin";
    good.state.imageIndex = 8;
    good.columns = {"-->", "/home/u/a.bin", "10", "0", "0", "127.0.0.1:1", "u", ""};
    climbing.text = "/pub/b.bin";
    climbing.state.imageIndex = 8;
    // The ".." parts climb out of the local folder, so this item must be refused on load and sent
    // to the failed queue.
    climbing.columns = {"-->", "/home/u/../../etc/b.bin", "10", "0", "0", "127.0.0.1:1", "u", ""};
    // Three records: the third one is what the cut damages, so the load keeps only the first and
    // refuses the second.
    root.children = {good, climbing, good};
    const QString path = dataDir() + AppPaths::kWorkingQueueFile;
    QDir().mkpath(dataDir());
    ASSERT_TRUE(treestream::SaveFile(root, path, nullptr));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // chopped returns the bytes less the last 20, and resize cuts the file to that length, so the
    // file on disk equals damaged exactly.
    const QByteArray damaged = file.readAll().chopped(20); // the last record cut short
    file.resize(damaged.size());
    file.close();
    stored().setValue(QStringLiteral("Settings/QueueProcessing"), QStringLiteral("1"));
    stored().sync();

    auto w = start();
    // The user is told once, with the name the damaged file is kept under.
    QMessageBox* box = nullptr;
    // The box is shown from the event loop after start-up, so its appearance is waited for.
    ASSERT_TRUE(
        waitFor([&] { return (box = w->findChild<QMessageBox*>("damaged_queue")) != nullptr; }));
    // The kept copy is named after the queue file plus ".damaged-" and a suffix; exactly one is
    // expected.
    const QStringList kept =
        QDir(dataDir()).entryList({AppPaths::kWorkingQueueFile + ".damaged-*"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(box->text().contains(kept[0])) << box->text().toStdString();
    box->close();
    // The items read before the damage are there; the one whose local path climbs out
    // is not, and the failed queue says why.
    QueueModel& queue = w->Queues().Queue();
    // Only the first good record survives in the working queue: the second was refused and the
    // third was cut.
    ASSERT_EQ(queue.root()->children.size(), 1u);
    EXPECT_EQ(queue.root()->children[0]->text, QByteArray("/pub/a.bin"));
    QueueModel& failed = w->Queues().FailQueue();
    ASSERT_EQ(failed.root()->children.size(), 1u);
    // Column 9 of the failed queue holds the reason a row failed.
    EXPECT_TRUE(failed.root()->children[0]->column(9).contains("not a plain absolute path"));
    // Saves go to the queue file's own name, never over the damaged copy.
    w->ExitApplication();
    QFile keptFile(dataDir() + kept[0]);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    // After exit the damaged copy is unchanged, and the queue file itself now loads without error
    // with the one item.
    EXPECT_TRUE(keptFile.readAll() == damaged);
    QueueModel reread(false);
    QString error;
    EXPECT_TRUE(reread.load(path, &error)) << error.toStdString();
    EXPECT_EQ(reread.root()->children.size(), 1u);
}

TEST_F(MainWindowTest, ChangedSettingsSurviveARestart) {
    {
        auto w = start();
        // The thread count lives on the main window, while the limits are in the settings dialog
        // and count only once OK is clicked.
        control<QSpinBox>(w.get(), "threads")->setValue(7);
        control<QSpinBox>(settingsDialog(w.get()), "download_limit")->setValue(2048);
        control<QSpinBox>(settingsDialog(w.get()), "upload_limit")->setValue(300);
        control<QSpinBox>(settingsDialog(w.get()), "download_ranges")->setValue(4);
        control<QPushButton>(settingsDialog(w.get()), "setOK")->click();
        control<QAction>(w.get(), "Socks51")->trigger();
        // Closing the log with its button must uncheck the View menu entry and be stored as "0".
        control<QToolButton>(w.get(), "log_close")->click();
        EXPECT_FALSE(control<QWidget>(w.get(), "log_panel")->isVisibleTo(w.get()));
        EXPECT_FALSE(control<QAction>(w.get(), "LogWindow1")->isChecked());
        w->ExitApplication();
    }
    EXPECT_EQ(stored().value(QStringLiteral("Settings/LogWindow")).toString(), QStringLiteral("0"));
    EXPECT_EQ(stored().value(QStringLiteral("Settings/ConnectionType")).toString(),
              QStringLiteral("Socks5"));
    // A second start in the same test reads the store the first window's exit wrote.
    auto w = start();
    EXPECT_EQ(control<QSpinBox>(w.get(), "threads")->value(), 7);
    EXPECT_EQ(stored().value(QStringLiteral("Settings/DownloadLimit")).toString(),
              QStringLiteral("2048"));
    EXPECT_EQ(control<QSpinBox>(settingsDialog(w.get()), "download_limit")->value(), 2048);
    EXPECT_EQ(control<QSpinBox>(settingsDialog(w.get()), "upload_limit")->value(), 300);
    EXPECT_EQ(control<QSpinBox>(settingsDialog(w.get()), "download_ranges")->value(), 4);
    EXPECT_TRUE(control<QAction>(w.get(), "Socks51")->isChecked());
    EXPECT_FALSE(control<QWidget>(w.get(), "log_panel")->isVisibleTo(w.get()));
    EXPECT_FALSE(control<QAction>(w.get(), "LogWindow1")->isChecked());
}

TEST_F(MainWindowTest, TheMenusChecksSurviveTheSettingsDialogAndARestart) {
    {
        auto w = start();
        int hiddenChanges = 0;
        // Counts only ShowHidden change signals, to show the dialog's OK and Cancel emit none when
        // the value is unchanged.
        QObject::connect(&w->Settings(), &SettingsSource::changed, [&](Setting s) {
            if (s == Setting::ShowHidden) ++hiddenChanges;
        });
        control<QAction>(w.get(), "ShowHidden1")->trigger();
        control<QAction>(w.get(), "NOOPCommand1")->trigger();
        ASSERT_TRUE(w->Settings().flag(Setting::ShowHidden));
        ASSERT_FALSE(w->Settings().flag(Setting::NOOP));
        // Cancel and OK leave both as the menu has them; the folder is not listed again.
        for (const char* button : {"setCancel", "setOK"}) {
            // Triggering the settings action runs a modal dialog and does not return until it
            // closes, so the button click is queued on a timer that fires inside the dialog's own
            // loop.
            QTimer::singleShot(50, w.get(), [&w, button] {
                control<QPushButton>(settingsDialog(w.get()), button)->click();
            });
            control<QAction>(w.get(), "Settings_Button")->trigger();
            EXPECT_TRUE(control<QAction>(w.get(), "ShowHidden1")->isChecked()) << button;
            EXPECT_TRUE(w->Settings().flag(Setting::ShowHidden)) << button;
            EXPECT_FALSE(control<QAction>(w.get(), "NOOPCommand1")->isChecked()) << button;
            EXPECT_FALSE(w->Settings().flag(Setting::NOOP)) << button;
        }
        // One change: the menu trigger; neither Cancel nor OK changed the value again.
        EXPECT_EQ(hiddenChanges, 1);
        w->ExitApplication();
    }
    auto w = start();
    EXPECT_TRUE(control<QAction>(w.get(), "ShowHidden1")->isChecked());
    EXPECT_TRUE(w->Settings().flag(Setting::ShowHidden));
    EXPECT_FALSE(control<QAction>(w.get(), "NOOPCommand1")->isChecked());
}

TEST_F(MainWindowTest, ClosingTheWindowSavesAndKeepsRunningBehindTheTray) {
    auto w = start();
    // The tray's presence is forced so that closing hides the window instead of ending the
    // program.
    w->SetTrayAvailable(true);
    control<QSpinBox>(w.get(), "threads")->setValue(9);
    w->close();
    spinFor(20);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(quits, 0);
    // Closing behind the tray still saves: the thread count reaches the store and the queue file
    // exists.
    EXPECT_EQ(stored().value(QStringLiteral("Settings/ThreadsAllowed")).toString(),
              QStringLiteral("9"));
    EXPECT_TRUE(QFileInfo::exists(dataDir() + AppPaths::kWorkingQueueFile));
    control<QAction>(w.get(), "trayOpen")->trigger();
    EXPECT_TRUE(w->isVisible());
    control<QAction>(w.get(), "trayExit")->trigger();
    EXPECT_EQ(quits, 1);

    // No notification area: closing ends the program instead of hiding it for good.
    auto other = start();
    // With no tray, closing is the only way out, so it must ask to quit; the count goes from 1 to
    // 2.
    other->SetTrayAvailable(false);
    other->close();
    EXPECT_EQ(quits, 2);
}

TEST_F(MainWindowTest, ASecondInstanceEndsBeforeItOpensAWindow) {
    QProcess first;
    first.start(QStringLiteral(QUILLON_BINARY), {});
    ASSERT_TRUE(first.waitForStarted());
    // The site file appearing marks the first process as started; up to 10 s is allowed.
    ASSERT_TRUE(waitFor(
        [] { return QFileInfo::exists(scratchDir() + QStringLiteral("/data/1Quillon/sites.usm")); },
        10000));
    // Removing the site file makes the check below meaningful: a second process that ran a full
    // start-up would write it again.
    QFile::remove(dataDir() + SiteTree::kFileName);
    QProcess second;
    second.start(QStringLiteral(QUILLON_BINARY), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    // The second process ends by itself with exit code 0, while the first keeps running.
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_FALSE(QFileInfo::exists(dataDir() + SiteTree::kFileName)); // touched nothing
    first.terminate();
    first.waitForFinished(5000);
}

QColor colourOfLine(QTextEdit* edit, int line) {
    const QTextBlock block = edit->document()->findBlockByNumber(line);
    // The colour of the first fragment of the block, which is the line's colour where the line is
    // written in one format.
    return block.begin().fragment().charFormat().foreground().color();
}

TEST_F(MainWindowTest, LogColoursAndThePasswordMask) {
    auto w = start();
    SessionLog& log = w->Log();
    // Start-up may have logged lines of its own; clearing makes the line numbers below start at 0.
    log.clear(); // what the start-up said (no keyring here) is not this test's
    log.traceLine(QStringLiteral("> PASS secret"));
    // Lower-case pass is masked and shown as PASS too.
    log.traceLine(QStringLiteral("> pass Secret2"));
    log.traceLine(QStringLiteral("< 230 Logged in"));
    log.traceLine(QStringLiteral("> LIST <dir>"));
    log.traceLine(QStringLiteral("! 10 bytes received"));
    log.appendLine(QStringLiteral("Session Closed"), SessionLog::Error);
    // Five lines: four traces and one appended error.
    ASSERT_EQ(log.lines().size(), 5);
    // The mask is seven stars whatever the password: "secret" has six letters and "Secret2" seven,
    // yet both lines read the same.
    EXPECT_EQ(log.lines()[0].text, QStringLiteral("> PASS *******"));
    EXPECT_EQ(log.lines()[1].text, QStringLiteral("> PASS *******"));
    // "ecret" matches both "secret" and "Secret2", so neither password reached the log control.
    EXPECT_FALSE(
        control<QTextEdit>(w.get(), "ftplog")->toPlainText().contains(QStringLiteral("ecret")));
    EXPECT_EQ(log.lines()[0].colour, 16711680);
    EXPECT_EQ(log.lines()[2].colour, 32768);
    EXPECT_EQ(log.lines()[3].colour, 16711680); // both marks: a command
    EXPECT_EQ(log.lines()[4].colour, 255);
    EXPECT_EQ(colourOfLine(control<QTextEdit>(w.get(), "ftplog"), 4), QColor(255, 0, 0));

    // A new error colour, once confirmed with OK, colours only the lines that follow.
    settingsDialog(w.get())->colourControl(Setting::ErrorMsgColor)->setValue(0x00ff00);
    // The colour counts only once OK is clicked.
    control<QPushButton>(settingsDialog(w.get()), "setOK")->click();
    log.appendLine(QStringLiteral("Session Closed"), SessionLog::Error);
    EXPECT_EQ(log.lines()[4].colour, 255);
    EXPECT_EQ(log.lines()[5].colour, 0x00ff00);
    EXPECT_EQ(colourOfLine(control<QTextEdit>(w.get(), "ftplog"), 4), QColor(255, 0, 0));
    EXPECT_EQ(colourOfLine(control<QTextEdit>(w.get(), "ftplog"), 5), QColor(0, 255, 0));
    // Any other kind keeps the colour the line before left.
    log.appendLine(QStringLiteral("plain"), 9);
    EXPECT_EQ(log.lines()[6].colour, 0x00ff00);

    const QString path = scratchDir() + QStringLiteral("/session.log");
    ASSERT_TRUE(log.save(path));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Saved lines end in CR LF, and what is saved is the masked text.
    EXPECT_TRUE(
        saved.readAll().startsWith("> PASS *******\r\n> PASS *******\r\n< 230 Logged in\r\n"));

    log.clear();
    EXPECT_TRUE(control<QTextEdit>(w.get(), "ftplog")->toPlainText().isEmpty());
    ASSERT_TRUE(log.save(path));
    // Saving an empty log succeeds and writes an empty file.
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

// Records which of its commands a pane receives; Paste is not overridden here.
struct RecordingPane : PaneCommands {
    QStringList calls;
    void Cut() override { calls << QStringLiteral("cut"); }
    void Delete() override { calls << QStringLiteral("delete"); }
    void Copy() override { calls << QStringLiteral("copy"); }
    void Rename() override { calls << QStringLiteral("rename"); }
};

TEST_F(MainWindowTest, CommandsGoToTheFocusedPaneOnly) {
    auto w = start();
    RecordingPane local, remote;
    w->SetLocalCommands(&local);
    w->SetRemoteCommands(&remote);
    // Focus set with setFocus only takes in the active window, so the window is made active first.
    QApplication::setActiveWindow(w.get());
    control<QTreeWidget>(w.get(), "remoteListView")->setEnabled(true);

    // Focus in the host field belongs to neither list, so no command may reach a pane.
    control<QLineEdit>(w.get(), "Quickhost")->setFocus(); // neither list
    spinFor(10);
    for (QAction* a :
         {control<QAction>(w.get(), "Cut1"), control<QAction>(w.get(), "Cut_Button"),
          control<QAction>(w.get(), "Delete_Button"), control<QAction>(w.get(), "Rename_Button"),
          control<QAction>(w.get(), "View_Button"), control<QAction>(w.get(), "Open_Button"),
          control<QAction>(w.get(), "Paste1")}) {
        // Each action is forced on, since many are off at start; the test checks where the command
        // goes, not whether it is enabled.
        a->setEnabled(true);
        a->trigger();
    }
    EXPECT_TRUE(local.calls.isEmpty());
    EXPECT_TRUE(remote.calls.isEmpty());

    control<QTreeView>(w.get(), "localListView")->setFocus();
    spinFor(10);
    ASSERT_TRUE(control<QTreeView>(w.get(), "localListView")->hasFocus());
    control<QAction>(w.get(), "Cut1")->trigger();
    control<QAction>(w.get(), "Copy_Button")->setEnabled(true);
    control<QAction>(w.get(), "Copy_Button")->trigger();
    EXPECT_EQ(local.calls, (QStringList{"cut", "copy"}));

    control<QTreeWidget>(w.get(), "remoteListView")->setFocus();
    spinFor(10);
    // Leaving the local list turns its commands off; the remote pane's selection turns
    // them on again.
    EXPECT_FALSE(control<QAction>(w.get(), "Delete_Button")->isEnabled());
    control<QAction>(w.get(), "Delete_Button")->setEnabled(true);
    control<QAction>(w.get(), "Delete_Button")->trigger();
    // Copy is ignored while the remote list has the focus, so only "delete" is recorded.
    control<QAction>(w.get(), "Copy_Button")->trigger(); // copy is for the local pane only
    EXPECT_EQ(remote.calls, QStringList{"delete"});
}

TEST_F(MainWindowTest, ViewTogglesAndTheSettingsButton) {
    auto w = start();
    control<QAction>(w.get(), "QuickBar1")->trigger();
    EXPECT_TRUE(control<QWidget>(w.get(), "Quickpanel")->isVisibleTo(w.get()));
    // The View menu entry and the toolbar button are one toggle, each following the other.
    EXPECT_TRUE(control<QAction>(w.get(), "QuickConnect_Button")->isChecked());
    control<QAction>(w.get(), "QuickConnect_Button")->trigger();
    EXPECT_FALSE(control<QWidget>(w.get(), "Quickpanel")->isVisibleTo(w.get()));
    EXPECT_FALSE(control<QAction>(w.get(), "QuickBar1")->isChecked());

    control<QAction>(w.get(), "Toolbar1")->trigger();
    EXPECT_FALSE(control<QToolBar>(w.get(), "Main_Toolbar")->isVisibleTo(w.get()));
    EXPECT_FALSE(control<QAction>(w.get(), "Toolbar1")->isChecked());
    // The settings dialog is modal, so it is rejected from a timer that fires while it runs.
    QTimer::singleShot(100, w.get(), [&] { settingsDialog(w.get())->reject(); });
    control<QAction>(w.get(), "Settings_Button")->trigger();
    EXPECT_TRUE(control<QToolBar>(w.get(), "Main_Toolbar")->isVisibleTo(w.get()));
    EXPECT_TRUE(control<QAction>(w.get(), "Toolbar1")->isChecked());

    control<QAction>(w.get(), "QueueWindow1")->trigger();
    EXPECT_FALSE(control<QWidget>(w.get(), "Panel1")->isVisibleTo(w.get()));
    control<QToolButton>(w.get(), "SpeedButton1")->click(); // already hidden: stays hidden
    EXPECT_FALSE(control<QAction>(w.get(), "QueueWindow1")->isChecked());
    control<QAction>(w.get(), "LocalTab1")->trigger();
    // The LocalTab1 toggle hides the whole left page set.
    EXPECT_FALSE(control<QWidget>(w.get(), "thread_panel")->isVisibleTo(w.get()));
}

TEST_F(MainWindowTest, AnExceptionThatEscapesAnEventHandlerIsShownAndTheWindowGoesOn) {
    auto w = start();
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Catches the next modal window, expected to be the error box, reads it and closes it.
    onNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_TRUE(box);
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        box->close();
    });
    // The exception is thrown from an event the loop delivers, not from the test, so it must pass
    // through the application's event handling.
    QTimer::singleShot(0, w.get(), [] { throw FtpException("FTP component not connected"); });
    // The box appears from the event loop, so its text is waited for, up to 3 s.
    ASSERT_TRUE(waitFor([&] { return !text.isEmpty(); }, 3000));
    EXPECT_EQ(text, QStringLiteral("FTP component not connected"));
    EXPECT_EQ(title, QStringLiteral("1Quillon"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    // The exception ended nothing: no quit was asked for.
    EXPECT_EQ(quits, 0);
    // The window still answers.
    control<QAction>(w.get(), "QueueWindow1")->trigger();
    EXPECT_FALSE(control<QWidget>(w.get(), "Panel1")->isVisibleTo(w.get()));
}

TEST_F(MainWindowTest, HelpShowsTheDocumentationInAWindowOfItsOwn) {
    auto w = start();
    QAction* online = nullptr;
    // The action is found by its menu text, since no object name is used for it here.
    for (QAction* a : w->findChildren<QAction*>())
        if (a->text() == QStringLiteral("1Quillon Online Help")) online = a;
    ASSERT_TRUE(online);
    online->trigger();
    auto* window = control<QDialog>(w.get(), "help_window");
    EXPECT_TRUE(window->isVisible());
    auto* text = control<QTextBrowser>(window, "help_text");
    EXPECT_TRUE(text->toPlainText().contains("A tour"))
        << text->toPlainText().left(200).toStdString();
    // At its part: the cursor stands on the tour's heading.
    EXPECT_EQ(text->textCursor().block().text(), QStringLiteral("A tour"));
    window->close();
}

TEST_F(MainWindowTest, ShowHiddenFilesShowsTheLocalPanesDotFilesToo) {
    auto w = start();
    QTemporaryDir dir;
    writeFile(dir.path() + "/.profile", "p");
    writeFile(dir.path() + "/plain.txt", "x");
    auto* pane = control<LocalPane>(w.get(), "local_pane");
    pane->ListFolder(dir.path());
    // Names are sorted so that the model's row order does not matter.
    const auto names = [&] {
        QStringList list;
        for (int r = 0; r < pane->Model().rowCount(); ++r)
            list << pane->Model().entry(pane->Model().index(r, 0)).name;
        list.sort();
        return list;
    };
    EXPECT_EQ(names(), QStringList{"plain.txt"});
    // The View menu's ShowHidden1 lists the dot file too, and checks the pane's own entry.
    control<QAction>(w.get(), "ShowHidden1")->trigger();
    EXPECT_EQ(names(), (QStringList{".profile", "plain.txt"}));
    EXPECT_TRUE(control<QAction>(w.get(), "Local_ShowHidden")->isChecked());
    // The pane's own menu entry is the same check.
    control<QAction>(w.get(), "Local_ShowHidden")->trigger();
    EXPECT_EQ(names(), QStringList{"plain.txt"});
    EXPECT_FALSE(control<QAction>(w.get(), "ShowHidden1")->isChecked());
    EXPECT_FALSE(w->Settings().flag(Setting::ShowHidden));
}

TEST_F(MainWindowTest, AClickOutsideTheRecentHostsListReachesTheFieldItWasMeantFor) {
    auto w = start();
    if (!control<QWidget>(w.get(), "Quickpanel")->isVisibleTo(w.get()))
        control<QAction>(w.get(), "QuickBar1")->trigger();
    w->show();
    QApplication::setActiveWindow(w.get());
    // Lets the shown window be laid out, so that mapToGlobal gives real positions.
    spinFor(100); // laid out where a pointer would find it
    auto* bar = w->findChild<QuickConnectBar*>();
    bar->setRecent(
        {{QStringLiteral("ftp.example.org"), QStringLiteral("21"), QStringLiteral("bob")}});
    auto* host = control<QLineEdit>(w.get(), "Quickhost");
    auto* user = control<QLineEdit>(w.get(), "QuickUser");
    host->setFocus();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // Down in the host field opens the list of recent hosts.
    QApplication::sendEvent(host, &down);
    auto* completer = control<QCompleter>(w.get(), "recent_servers");
    ASSERT_TRUE(waitFor([&] { return completer->popup()->isVisible(); }, 2000));
    const QPoint global = user->mapToGlobal(user->rect().center());
    // The press is at the centre of the user field, mapped into the popup's coordinates, so it
    // lands outside the popup as a real click would.
    QMouseEvent press(QEvent::MouseButtonPress, completer->popup()->mapFromGlobal(global), global,
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(completer->popup(), &press);
    // The click outside closes the popup, and then focus must reach the user field.
    EXPECT_FALSE(completer->popup()->isVisible());
    // The window's focus, whether or not the platform makes the window active again.
    EXPECT_TRUE(waitFor([&] { return w->focusWidget() == user; }, 1000));
}

TEST_F(MainWindowTest, TheQuickBarsEncryptionChoiceIsOffForSftp) {
    auto w = start();
    auto* host = control<QLineEdit>(w.get(), "Quickhost");
    auto* encryption = control<QComboBox>(w.get(), "quickencryption");
    host->setText("sftp://127.0.0.1");
    EXPECT_FALSE(encryption->isEnabled());
    host->setText("ftp.example.org");
    EXPECT_TRUE(encryption->isEnabled());
}

TEST_F(MainWindowTest, ThemeLightAndDarkRecolourTheWindowAndAreKept) {
    // Read before any window starts, so that "System" can be compared with the desktop's own
    // palette.
    const QColor desktopBase = QApplication::palette().color(QPalette::Base);
    {
        auto w = start();
        EXPECT_TRUE(control<QAction>(w.get(), "Theme_System")->isChecked());
        control<QAction>(w.get(), "Theme_Dark")->trigger();
        EXPECT_TRUE(Theme::IsDark());
        EXPECT_EQ(w->Settings().text(Setting::Theme), QStringLiteral("Dark"));
        // The lists whose colour setting names the desktop's window colour follow it.
        const auto localBase = [&] {
            return control<QTreeView>(w.get(), "localListView")->palette().color(QPalette::Base);
        };
        // The local list's Base follows the theme: below 80 on Dark and above 180 on Light.
        EXPECT_LT(localBase().lightness(), 80);
        // A theme's one-colour icons are drawn in the theme's text colour.
        const auto ink = [&] {
            // A one-colour icon is tinted with the palette's button text colour at the time it is
            // made, so the average lightness of its opaque pixels follows the theme.
            const QImage image = themeIcon(QStringLiteral("color-select"), QStyle::SP_FileIcon)
                                     .pixmap(24, 24)
                                     .toImage();
            long sum = 0, count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Pixels under half opacity are left out so that the transparent background
                    // does not pull the average.
                    if (c.alpha() < 128) continue;
                    sum += c.lightness();
                    ++count;
                }
            // -1 means no opaque pixel at all, which the EXPECT_GE below catches.
            return count ? sum / count : -1;
        };
        EXPECT_GT(ink(), 150);
        control<QAction>(w.get(), "Theme_Light")->trigger();
        EXPECT_FALSE(Theme::IsDark());
        EXPECT_GT(localBase().lightness(), 180);
        const long lightInk = ink();
        EXPECT_GE(lightInk, 0);
        EXPECT_LT(lightInk, 110);
        // Dark is chosen last so that the restart can check it was stored.
        control<QAction>(w.get(), "Theme_Dark")->trigger();
        w->ExitApplication();
    }
    auto w = start();
    EXPECT_TRUE(control<QAction>(w.get(), "Theme_Dark")->isChecked());
    EXPECT_TRUE(Theme::IsDark());
    control<QAction>(w.get(), "Theme_System")->trigger();
    // "System" restores exactly the Base colour the desktop gave before any theme.
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), desktopBase);
}

TEST_F(MainWindowTest, QueueItemsMoveHoldAndTakePriorityAndKeepThemInTheQueueFile) {
    auto w = start();
    // Processing is turned off first, so the three items stay in the queue for the moves.
    control<QToolButton>(w.get(), "Queue_ToggleProcessing")->click(); // nothing runs
    queue_manager& queues = w->Queues();
    for (const char* name : {"/pub/a", "/pub/b", "/pub/c"})
        queues.AddItem(queues.Queue(),
                       testRecord("download", QStringLiteral("/l") + QLatin1String(name),
                                  QLatin1String(name), "1", "h", "u", "p"),
                       false);
    auto* view = control<QTreeView>(w.get(), "queue");
    const auto rows = [&] {
        QStringList names;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            names << view->model()->index(r, 0).data().toString();
        return names;
    };
    // Row 2 is /pub/c; the selection follows the row it moves, so the second MoveUp moves /pub/c
    // again: c, a, b.
    view->selectionModel()->select(view->model()->index(2, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    control<QAction>(w.get(), "Queue_MoveUp")->trigger();
    control<QAction>(w.get(), "Queue_MoveUp")->trigger();
    EXPECT_EQ(rows(), (QStringList{"/pub/c", "/pub/a", "/pub/b"}));
    control<QAction>(w.get(), "Queue_HoldItems")->trigger();
    control<QAction>(w.get(), "Queue_HighPriority")->trigger();
    // Column 5 shows the hold as a "(held)" ending; the item is now first.
    EXPECT_TRUE(view->model()->index(0, 5).data().toString().endsWith("(held)"));
    control<QAction>(w.get(), "Queue_MoveDown")->trigger();
    // One MoveDown takes /pub/c from first to second: a, c, b.
    EXPECT_EQ(rows(), (QStringList{"/pub/a", "/pub/c", "/pub/b"}));
    // Saved and loaded: the hold and the priority are still there.
    w->SaveAllState();
    QueueModel loaded(false);
    QString error;
    ASSERT_TRUE(loaded.load(AppPaths::programDir() + AppPaths::kWorkingQueueFile, &error));
    // Index 1 is /pub/c after the moves, and both its hold and its priority survived the save.
    QueueItem* c = loaded.root()->children[1].get();
    EXPECT_EQ(c->text, QByteArray("/pub/c"));
    EXPECT_TRUE(queue_manager::Held(c));
    EXPECT_TRUE(queue_manager::HighPriority(c));
    EXPECT_FALSE(queue_manager::Held(loaded.root()->children[0].get()));
}

TEST_F(MainWindowTest, EnterInAQuickConnectFieldConnects) {
    auto w = start();
    int connects = 0;
    QObject::connect(control<QuickConnectBar>(w.get(), "Quickpanel"),
                     &QuickConnectBar::connectRequested, [&] { ++connects; });
    for (QLineEdit* field :
         {control<QLineEdit>(w.get(), "Quickhost"), control<QLineEdit>(w.get(), "QuickUser"),
          control<QLineEdit>(w.get(), "Quickpass"), control<QLineEdit>(w.get(), "quickport")}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(field, &press);
    }
    // Return in each of the four fields requests a connection once, four in all.
    EXPECT_EQ(connects, 4);
}

TEST_F(MainWindowTest, KeepAliveBoxAndMenuFollowEachOther) {
    auto w = start();
    // The program's settings, which the session reads, follow both.
    control<QAction>(w.get(), "NOOPCommand1")->trigger();
    EXPECT_FALSE(control<QAction>(w.get(), "NOOPCommand1")->isChecked());
    EXPECT_FALSE(settingsDialog(w.get())->keepAlive()->isChecked());
    EXPECT_FALSE(w->Settings().flag(Setting::NOOP));
    // Clicking the dialog's box turns the setting and the menu check back on without OK.
    settingsDialog(w.get())->keepAlive()->click();
    EXPECT_TRUE(control<QAction>(w.get(), "NOOPCommand1")->isChecked());
    EXPECT_TRUE(w->Settings().flag(Setting::NOOP));
}

TEST_F(MainWindowTest, At1024By700EveryToolbarButtonFitsAndTheRemotePaneHasTheLargerShare) {
    auto w = start();
    // A deep folder in the local address box must not widen the left side.
    auto* address = control<QComboBox>(w.get(), "localadd");
    // A path of 12 × 26 = 312 characters, which would widen the left pane if the address box sized
    // itself to its text.
    const QString deep = QStringLiteral("/a-rather-long-folder-name").repeated(12);
    address->addItem(deep, deep);
    address->setEditText(deep);
    w->showNormal();
    w->resize(1024, 700);
    spinFor(100);
    const QList<int> panes = control<QSplitter>(w.get(), "verticle_splitter")->sizes();
    ASSERT_EQ(panes.size(), 2);
    // The remote pane, on the right, gets more than the left and at least 500 pixels.
    EXPECT_GT(panes[1], panes[0]) << panes[0] << " " << panes[1];
    EXPECT_GE(panes[1], 500) << panes[0] << " " << panes[1];
    // Every left page can still be shown in what it is given.
    auto* pages = control<QTabWidget>(w.get(), "thread_panel");
    for (int i = 0; i < pages->count(); ++i)
        EXPECT_LE(pages->widget(i)->minimumSizeHint().width(), panes[0]) << i;
    auto* toolbar = control<QToolBar>(w.get(), "Main_Toolbar");
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    // No button is hidden behind the toolbar's extension arrow.
    auto* more = toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    // No extension button at all counts as every button fitting.
    EXPECT_TRUE(!more || !more->isVisible());
    w->resize(1400, 900);
    spinFor(50);
    // With room to spare, the toolbar shows text under its icons.
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

TEST_F(MainWindowTest, TheLogTakesAThirdOfTheRightSideUntilTheUserMovesIt) {
    auto w = start();
    w->resize(1280, 800);
    spinFor(50);
    auto* splitter = control<QSplitter>(w.get(), "log_splitter");
    const QList<int> sizes = splitter->sizes();
    ASSERT_EQ(sizes.size(), 2);
    const int total = control<QWidget>(w.get(), "Panel4")->height();
    // Ten lines of the log's font, the least the log should get while there is room.
    const int tenLines = 10 * control<QWidget>(w.get(), "log_panel")->fontMetrics().lineSpacing();
    EXPECT_GE(sizes[1], std::min(tenLines, total / 2)) << sizes[0] << " " << sizes[1];
    // The log gets a third of the right side or ten lines plus 30, whichever is more: with a
    // 600-pixel side and 16-pixel lines that is max(200, 190) = 200, within 12 pixels.
    EXPECT_NEAR(sizes[1], std::max(total / 3, tenLines + 30), 12) << sizes[0] << " " << sizes[1];
    // Once the user has moved it, a resize of the window no longer puts it back.
    splitter->setSizes({total - 80, 80});
    // setSizes is not a user's drag, so the signal a drag sends is emitted by hand to mark the
    // splitter as moved.
    emit splitter->splitterMoved(total - 80, 1);
    w->resize(1200, 760);
    spinFor(50);
    // The user's 80 pixels stay after the resize, less than ten lines.
    EXPECT_LT(splitter->sizes()[1], tenLines);
}

TEST_F(MainWindowTest, ShowingTheSettingsDialogPutsBackTheViewsAsTheMenuLeftThem) {
    auto w = start();
    // With quitApplication counting, this stores the views without destroying the window, which
    // the test goes on using.
    w->ExitApplication(); // stores the views as they are: all shown
    control<QAction>(w.get(), "Toolbar1")->trigger();
    control<QAction>(w.get(), "LogWindow1")->trigger();
    ASSERT_FALSE(control<QToolBar>(w.get(), "Main_Toolbar")->isVisibleTo(w.get()));
    QTimer::singleShot(100, w.get(), [&] {
        settingsDialog(w.get())->findChild<QPushButton*>(QStringLiteral("setCancel"))->click();
    });
    // The cancelled dialog must not bring back the views stored at exit.
    control<QAction>(w.get(), "Settings1")->trigger();
    // The menu's toggles were stored as they were made.
    EXPECT_FALSE(control<QToolBar>(w.get(), "Main_Toolbar")->isVisibleTo(w.get()));
    EXPECT_FALSE(control<QWidget>(w.get(), "log_panel")->isVisibleTo(w.get()));
    EXPECT_FALSE(control<QAction>(w.get(), "LogWindow1")->isChecked());
}

TEST_F(MainWindowTest, ExtensionListEditing) {
    auto w = start();
    TGlobalSettings* d = settingsDialog(w.get());
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("New_Extension"));
    auto* add = d->findChild<QPushButton*>(QStringLiteral("add_extension"));
    auto* remove = d->findChild<QPushButton*>(QStringLiteral("remove_extension"));
    auto* list = d->findChild<QListWidget*>(QStringLiteral("Ascii_Extensions"));
    ASSERT_TRUE(edit && add && remove && list);
    EXPECT_FALSE(add->isEnabled());
    // "log" without a dot is accepted; the list then holds it as ".log".
    edit->setText(QStringLiteral("log"));
    EXPECT_TRUE(add->isEnabled());
    add->click();
    // ".TXT" is kept in the case typed.
    edit->setText(QStringLiteral(".TXT"));
    add->click();
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    EXPECT_TRUE(items.contains(QStringLiteral(".log")));
    EXPECT_TRUE(items.contains(QStringLiteral(".TXT")));
    EXPECT_FALSE(remove->isEnabled());
    list->findItems(QStringLiteral(".log"), Qt::MatchExactly).first()->setSelected(true);
    EXPECT_TRUE(remove->isEnabled());
    // Removing the selected ".log" leaves other entries, so Remove stays on as the next check
    // shows.
    remove->click();
    EXPECT_TRUE(list->findItems(QStringLiteral(".log"), Qt::MatchExactly).isEmpty());
    // Entries remain, so the button stays usable; only an empty list disables it.
    EXPECT_TRUE(remove->isEnabled());
    // The entries are copied out so that the list can be emptied and then filled again before OK.
    QListWidget copy; // the list as it was, to put back before OK
    for (int i = 0; i < list->count(); ++i)
        copy.addItem(list->item(i)->text());
    list->selectAll();
    remove->click();
    EXPECT_EQ(list->count(), 0);
    // With no entries left, Remove is off.
    EXPECT_FALSE(remove->isEnabled());
    for (int i = 0; i < copy.count(); ++i)
        list->addItem(copy.item(i)->text());

    d->findChild<QPushButton*>(QStringLiteral("setOK"))->click();
    stored().beginGroup(QStringLiteral("Settings/AsciiExtensions"));
    const QStringList keys = stored().childKeys();
    stored().endGroup();
    // .txt and .TXT are one stored value.
    EXPECT_EQ(keys.filter(QStringLiteral(".txt"), Qt::CaseInsensitive).size(), 1);
    EXPECT_FALSE(keys.contains(QStringLiteral(".log")));
}

TEST_F(MainWindowTest, SettingsThatCannotBeReadAreReportedOnceWithTheValuesReset) {
    // Two values that cannot be read as the kinds expected: text for a flag and text for a number.
    stored().setValue(QStringLiteral("Settings/ToolBar"), QStringLiteral("yes"));
    stored().setValue(QStringLiteral("Settings/ThreadsAllowed"), QStringLiteral("many"));
    stored().sync();
    auto w = start();
    auto* box = control<QMessageBox>(w.get(), "settings_problems");
    // The box lists each bad name with its value in quotes and says which value is used instead.
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_TRUE(box->text().contains(QLatin1String("ToolBar (\"yes\")")))
        << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QLatin1String("ThreadsAllowed (\"many\")")));
    // 3 is the thread count's default, the value start-up shows at a first start.
    EXPECT_TRUE(box->text().contains(QLatin1String("3 is used instead")));
    box->close();
    spinFor(20);
    // Showing the settings dialog again does not repeat it.
    QTimer::singleShot(100, w.get(), [&] { settingsDialog(w.get())->reject(); });
    control<QAction>(w.get(), "Settings1")->trigger();
    spinFor(20);
    // Reopening the settings dialog reads the settings again but shows no second box.
    EXPECT_EQ(w->findChildren<QMessageBox*>(QStringLiteral("settings_problems")).size(), 0);
}

TEST_F(MainWindowTest, TheEditMenuReachesTheRemotePane) {
    auto w = start();
    // Three rows, so that the selection counts can be traced: select all gives 3, dropping b
    // leaves 2, and inverting leaves b only.
    remotePane(w.get())->ShowRows({RemoteRow{"a", "1.00", "X", {}, {}, {}, {}, false},
                                   RemoteRow{"b", "1.00", "X", {}, {}, {}, {}, false},
                                   RemoteRow{"c", "1.00", "X", {}, {}, {}, {}, false}});
    auto* list = control<QTreeWidget>(w.get(), "remoteListView");
    list->setEnabled(true);
    QApplication::setActiveWindow(w.get());
    list->setFocus();
    spinFor(10);
    ASSERT_TRUE(list->hasFocus());
    control<QAction>(w.get(), "SelectAll1")->trigger();
    EXPECT_EQ(list->selectedItems().size(), 3);
    list->topLevelItem(1)->setSelected(false);
    control<QAction>(w.get(), "InvertSelection1")->trigger();
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().first()->text(0), QStringLiteral("b"));
}

TEST_F(MainWindowTest, TheSecondPasteButtonPastesIntoTheFocusedPane) {
    auto w = start();
    auto* paste = control<QAction>(w.get(), "BMShapedButton1");
    EXPECT_EQ(paste->toolTip(), QStringLiteral("Paste"));
    EXPECT_TRUE(control<QToolBar>(w.get(), "Main_Toolbar")->actions().contains(paste));
    // Overrides Paste only, to count how often it reaches the local pane.
    struct Pasting : PaneCommands {
        int pastes = 0;
        void Paste() override { ++pastes; }
    } local;
    w->SetLocalCommands(&local);
    QApplication::setActiveWindow(w.get());
    control<QTreeView>(w.get(), "localListView")->setFocus();
    spinFor(10);
    // Forced on, since Paste is off at start.
    paste->setEnabled(true);
    paste->trigger();
    EXPECT_EQ(local.pastes, 1);
}

TEST_F(MainWindowTest, TheLogsShortcutsWorkWheneverItHasTheFocus) {
    auto w = start();
    w->Log().appendLine(QStringLiteral("first"), SessionLog::Information);
    auto* log = control<QTextEdit>(w.get(), "ftplog");
    QApplication::setActiveWindow(w.get());
    log->setFocus();
    spinFor(10);
    ASSERT_TRUE(log->hasFocus());
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QKeyEvent delUp(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(log, &del);
    // Both press and release are sent, as a real key would send them.
    QApplication::sendEvent(log, &delUp);
    // Delete in the focused log clears the stored lines and the shown text.
    EXPECT_TRUE(w->Log().lines().isEmpty());
    EXPECT_TRUE(log->toPlainText().isEmpty());
}

TEST_F(MainWindowTest, TheTrayIconRestoresTheWindowOnADoubleClickOnly) {
    auto w = start();
    w->SetTrayAvailable(true);
    w->close();
    spinFor(20);
    ASSERT_FALSE(w->isVisible());
    auto* tray = control<QSystemTrayIcon>(w.get(), "sxTrayIcon1");
    // A single click on the tray icon leaves the window hidden; only a double click shows it.
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(w->isVisible());
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(w->isVisible());
}

TEST_F(MainWindowTest, ShowingTheSettingsDialogKeepsTheViewsTheUserChoseFromTheMenu) {
    auto w = start();
    control<QAction>(w.get(), "QuickBar1")->trigger();
    ASSERT_TRUE(control<QWidget>(w.get(), "Quickpanel")->isVisibleTo(w.get()));
    // A toggle from the View menu is stored: the dialog puts back what the user sees.
    QTimer::singleShot(100, w.get(), [&] { settingsDialog(w.get())->reject(); });
    control<QAction>(w.get(), "Settings1")->trigger();
    EXPECT_TRUE(control<QWidget>(w.get(), "Quickpanel")->isVisibleTo(w.get()));
    EXPECT_TRUE(control<QAction>(w.get(), "QuickBar1")->isChecked());
    control<QAction>(w.get(), "QuickBar1")->trigger();
    QTimer::singleShot(100, w.get(), [&] { settingsDialog(w.get())->reject(); });
    control<QAction>(w.get(), "Settings1")->trigger();
    EXPECT_FALSE(control<QWidget>(w.get(), "Quickpanel")->isVisibleTo(w.get()));
    // The log closed with its button stays closed in the next run too.
    control<QToolButton>(w.get(), "log_close")->click();
    // The window is destroyed without ExitApplication, so the hidden log must have been stored
    // when the button was clicked.
    w.reset();
    auto again = start();
    EXPECT_FALSE(control<QWidget>(again.get(), "log_panel")->isVisibleTo(again.get()));
    control<QAction>(again.get(), "LogWindow1")->trigger();
}

TEST_F(MainWindowTest, TheQuickBarAndTheLogSplitterAreKeptButNeverThePassword) {
    auto w = start();
    control<QLineEdit>(w.get(), "Quickhost")->setText("127.0.0.1");
    // The connection fails, but the attempt still makes the host a recent one and keeps the
    // fields.
    control<QLineEdit>(w.get(), "quickport")->setText("1"); // nothing listens: refused
    control<QLineEdit>(w.get(), "QuickUser")->setText("alice");
    control<QLineEdit>(w.get(), "Quickpass")->setText("secret-word");
    control<QComboBox>(w.get(), "quickencryption")->setCurrentText("Require explicit FTP over TLS");
    control<QToolButton>(w.get(), "quick_connect")->click();
    // Lets the refused connection finish before state is saved.
    spinFor(300);
    auto* splitter = control<QSplitter>(w.get(), "log_splitter");
    splitter->setSizes({300, 200});
    // Read back after setSizes, since the splitter may adjust the sizes asked for; these are the
    // sizes that must return.
    const QList<int> kept = splitter->sizes();
    control<QAction>(w.get(), "log_times")->trigger();
    w->SaveAllState();
    w.reset();

    auto again = start();
    EXPECT_EQ(control<QLineEdit>(again.get(), "Quickhost")->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(control<QLineEdit>(again.get(), "quickport")->text(), QStringLiteral("1"));
    EXPECT_EQ(control<QLineEdit>(again.get(), "QuickUser")->text(), QStringLiteral("alice"));
    EXPECT_EQ(control<QComboBox>(again.get(), "quickencryption")->currentText(),
              QStringLiteral("Require explicit FTP over TLS"));
    // Nor the anonymous default in its place: alice types hers again.
    EXPECT_EQ(control<QLineEdit>(again.get(), "Quickpass")->text(), QString());
    // The failed attempt still put the host on the recent list.
    EXPECT_EQ(again->findChild<QuickConnectBar*>()->recentHosts(), QStringList{"127.0.0.1"});
    EXPECT_TRUE(control<QAction>(again.get(), "log_times")->isChecked());
    EXPECT_EQ(control<QSplitter>(again.get(), "log_splitter")->sizes(), kept);
    // The settings file never holds the typed password.
    QFile file(SettingsStore().fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("secret-word"));
    // With time stamps each log line starts with the time it was logged.
    again->Log().appendLine("a line", SessionLog::Information);
    const QString text = control<QTextEdit>(again.get(), "ftplog")->toPlainText();
    // Time stamps look like HH:MM:SS followed by a space and the line.
    EXPECT_TRUE(QRegularExpression("\\d\\d:\\d\\d:\\d\\d a line").match(text).hasMatch())
        << text.toStdString();
}

TEST_F(MainWindowTest, ASecondStartBringsTheRunningWindowToTheFront) {
    auto w = start();
    w->SetTrayAvailable(true);
    w->close(); // behind the tray
    spinFor(20);
    ASSERT_FALSE(w->isVisible());
    const QString folder = scratchDir() + QStringLiteral("/instance");
    QDir().mkpath(folder);
    // First claims the folder and is told of later copies through onLaterCopy.
    SingleInstance first(folder);
    ASSERT_TRUE(first.claim());
    first.onLaterCopy = [&] { w->BringToFront(); };
    SingleInstance second(folder);
    // A second claim on the same folder fails and tells the first, which brings the hidden window
    // back.
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(waitFor([&] { return w->isVisible(); }));
}

TEST_F(MainWindowTest, RemoteColumnsFitASizeAndADateInTheDesktopFont) {
    auto w = start();
    auto* list = control<QTreeWidget>(w.get(), "remoteListView");
    const QFontMetrics metrics = list->fontMetrics();
    // The size column must be wider than a wide size and the date column wider than a wide date,
    // measured in the list's own font.
    EXPECT_GT(list->columnWidth(1), metrics.horizontalAdvance(QStringLiteral("262144.00")));
    EXPECT_GT(list->columnWidth(3), metrics.horizontalAdvance(QStringLiteral("12/31/2000 23:59")));
    EXPECT_GE(list->columnWidth(0), 200);
}

TEST_F(MainWindowTest, TheQueueViewsShowTheQueueModels) {
    auto w = start();
    queue_manager& queues = w->Queues();
    QueueItem* done = queues.AddItem(
        queues.Queue(), testRecord("download", "/l/a", "/pub/a", "10", "h", "u", "p"), false);
    queues.SetPercent(queues.Queue(), done, 100);
    queues.AddItem(queues.Queue(), testRecord("upload", "/l/b", "/pub/b", "20", "h", "u", "p"),
                   false);
    auto* view = control<QTreeView>(w.get(), "queue");
    ASSERT_EQ(view->model()->rowCount(), 2);
    // Column 1 shows the direction: "<--" for the upload.
    EXPECT_EQ(view->model()->index(1, 1).data().toString(), QStringLiteral("<--"));
    // The first six column widths are pinned; columns 6 to 8 are hidden and the failed queue's
    // Error column, 9, is 500 wide.
    const int widths[] = {215, 55, 220, 85, 100, 76};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(view->columnWidth(c), widths[c]) << c;
    for (int c : {6, 7, 8})
        EXPECT_TRUE(view->isColumnHidden(c)) << c;
    auto* failed = control<QTreeView>(w.get(), "fail_queue");
    EXPECT_EQ(failed->model()->columnCount(), 10);
    EXPECT_EQ(failed->columnWidth(9), 500);

    // The status cell of a finished item is filled with the 100 % colour.
    control<QTabWidget>(w.get(), "queue_pages")->setCurrentIndex(0);
    // The finished item's page is made current and the view sized so that the cell is laid out
    // before it is grabbed.
    view->resize(900, 200);
    spinFor(20);
    const QRect cell = view->visualRect(view->model()->index(0, 4));
    const QImage shot = view->viewport()->grab().toImage();
    // A pixel 5 pixels inside the status cell's left edge, at its vertical centre, must be the 100
    // % colour.
    EXPECT_EQ(shot.pixelColor(cell.left() + 5, cell.center().y()).rgb(),
              ColourFromWin(0xFFFF - 200).rgb());
}

// Accepts the next file dialog named `name` with `path`, as a user would.
void chooseFileInNextDialog(const char* name, const QString& path) {
    // The timer is queued before the click that opens the dialog, so it runs inside the dialog's
    // own loop; until the named file dialog is the active modal, it queues itself again.
    QTimer::singleShot(0, [name, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String(name))
            return chooseFileInNextDialog(name, path);
        dialog->selectFile(path);
        // Accepting through the meta-object, as the dialog's own slot, closes it as if the user
        // had clicked the accept button.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

TEST_F(MainWindowTest, EveryQueueStateHasItsIconAndFailedOrSkippedRowsStandOut) {
    // States that mean different things to the user look different.
    const std::pair<QueueState, QueueState> distinct[] = {
        {FileWaiting, FileActive},      {FileActive, DownloadDone},
        {DownloadDone, Failed},         {Failed, Skipped},
        {Skipped, FileWaiting},         {FolderWaiting, FolderActive},
        {FolderActive, FolderCancelled}};
    for (const auto& [a, b] : distinct)
        EXPECT_NE(QueueStateIconName(a), QueueStateIconName(b)) << a << " " << b;
    for (QueueState state : {FolderWaiting, FolderActive, FolderExpanded, DownloadFolderDone,
                             UploadFolderDone, FolderCancelled, FileWaiting, FileActive,
                             DownloadDone, UploadDone, Failed, Skipped, FileCancelled}) {
        EXPECT_FALSE(QueueRowDelegate::iconFor(state).isNull()) << state;
        // Only failed, skipped and cancelled rows get a text colour of their own; all other states
        // have none.
        EXPECT_EQ(QueueRowDelegate::textColourFor(state).isValid(),
                  state == Failed || state == Skipped || state == FileCancelled ||
                      state == FolderCancelled)
            << state;
    }
    auto w = start();
    queue_manager& queues = w->Queues();
    QueueItem* item =
        queues.AddItem(queues.Queue(),
                       testRecord("download", "/l/a.txt", "/pub/a.txt", "6", "h", "u", "p"), false);
    QAbstractItemModel* model = control<QTreeView>(w.get(), "queue")->model();
    EXPECT_EQ(model->index(0, 0).data(QueueModel::kIconNameRole).toString(),
              QueueStateIconName(FileWaiting));
    // The row's hint says the file goes in ASCII, which converts its line ends.
    EXPECT_TRUE(model->index(0, 0).data(Qt::ToolTipRole).toString().contains("ASCII"));
    queues.Queue().setState(item, Skipped);
    // A skipped row is marked for attention in column 3.
    EXPECT_TRUE(model->index(0, 3).data(QueueModel::kAttentionRole).toBool());
}

TEST_F(MainWindowTest, AFailureIsSaidInTheStatusBarAndOnceThroughTheTrayWhileHidden) {
    auto w = start();
    w->SetTrayAvailable(true);
    QStringList told;
    w->trayMessage = [&](const QString& text) { told << text; };
    queue_manager& queues = w->Queues();
    QueueItem* a = queues.AddItem(queues.Queue(),
                                  testRecord("upload", "/l/a", "/ro/a", "1", "h", "u", "p"), false);
    QueueItem* b = queues.AddItem(queues.Queue(),
                                  testRecord("upload", "/l/b", "/ro/b", "1", "h", "u", "p"), false);
    // The reply is the reason; the status bar shows the remote path and the reply.
    queues.CopyToFailedQueue(a, "553 Could not create file.");
    auto* status = control<QLabel>(w.get(), "status_left");
    EXPECT_TRUE(status->text().contains("/ro/a")) << status->text().toStdString();
    EXPECT_TRUE(status->text().contains("553 Could not create file."));
    EXPECT_TRUE(told.isEmpty()); // the window is on screen

    w->close(); // into the tray
    ASSERT_FALSE(w->isVisible());
    queues.CopyToFailedQueue(b, "553 Could not create file.");
    // The same item is copied twice while hidden: two rows are added, but the tray speaks once.
    queues.CopyToFailedQueue(b, "553 Could not create file.");
    ASSERT_EQ(told.size(), 1); // once, not once per failure
    EXPECT_TRUE(told.first().contains("/ro/b"));
    // Three failed rows: a once and b twice.
    EXPECT_EQ(control<QTabWidget>(w.get(), "queue_pages")->tabText(1),
              QStringLiteral("Failed Queue (3)"));
    // A row the user moves there is no failure.
    w->BringToFront();
    // An empty reason marks a move by the user, not a failure, so the status bar keeps the last
    // failure.
    queues.CopyToFailedQueue(a, "");
    EXPECT_TRUE(status->text().contains("/ro/b"));
}

TEST_F(MainWindowTest, QueueCommandsMoveSubmitExportAndImport) {
    auto w = start();
    queue_manager& queues = w->Queues();
    queues.AddItem(queues.Queue(), testRecord("download", "/l/a", "/pub/a", "10", "h", "u", "p"),
                   false);
    queues.AddItem(queues.Queue(), testRecord("download", "/l/b", "/pub/b", "20", "h", "u", "p"),
                   false);
    auto* view = control<QTreeView>(w.get(), "queue");
    auto* failed = control<QTreeView>(w.get(), "fail_queue");
    view->selectionModel()->select(view->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The selected row is moved, not copied: the working queue drops from 2 rows to 1.
    control<QAction>(w.get(), "Queue_AddtoFailedQueue")->trigger();
    ASSERT_EQ(failed->model()->rowCount(), 1);
    EXPECT_EQ(failed->model()->index(0, 0).data().toString(), QStringLiteral("/pub/a"));
    ASSERT_EQ(view->model()->rowCount(), 1); // moved, not copied
    auto* pages = control<QTabWidget>(w.get(), "queue_pages");
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Failed Queue (1)"));

    failed->selectionModel()->select(failed->model()->index(0, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    control<QAction>(w.get(), "Failed_Queue_Submit_Selected")->trigger();
    EXPECT_EQ(view->model()->rowCount(), 2);
    // Submitting a selected failed row copies it back; the failed row stays.
    EXPECT_EQ(failed->model()->rowCount(), 1); // the failed item stays

    // Export the working queue, then import it into the failed queue.
    const QString path = scratchDir() + QStringLiteral("/exported.uque");
    QFile::remove(path);
    // The file dialog is answered before the button opens it, since the button does not return
    // until the dialog closes.
    chooseFileInNextDialog("save_queue", path);
    control<QToolButton>(w.get(), "Queue_SaveToFile_Button")->click();
    ASSERT_TRUE(QFileInfo::exists(path));
    chooseFileInNextDialog("load_queue", path);
    control<QToolButton>(w.get(), "Failed_Queue_Import_Button")->click();
    // The import replaces the failed queue rather than adding to it: it held /pub/a, and now holds
    // the exported b then a, two rows.
    EXPECT_EQ(failed->model()->rowCount(), 2);
    EXPECT_EQ(failed->model()->index(0, 0).data().toString(), QStringLiteral("/pub/b"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Failed Queue (2)"));
    // The import reset the model: the site columns stay hidden, no gap before Error.
    for (int c : {6, 7, 8})
        EXPECT_TRUE(failed->isColumnHidden(c)) << c;

    // With processing stopped, submitting starts no transfer for these made-up sites.
    control<QToolButton>(w.get(), "Queue_ToggleProcessing")->click();
    // The tooltip names the next action: processing is now off.
    EXPECT_EQ(control<QToolButton>(w.get(), "Queue_ToggleProcessing")->toolTip(),
              QStringLiteral("Enable Queue Processing"));
    // The working queue is not empty: the user is asked, and No keeps both queues.
    answerNextQuestion(QMessageBox::No);
    // No leaves both queues as they were.
    control<QToolButton>(w.get(), "Failed_Queue_Submit_Button")->click();
    EXPECT_EQ(failed->model()->rowCount(), 2);
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("/pub/b"));
    answerNextQuestion(QMessageBox::Yes);
    control<QToolButton>(w.get(), "Failed_Queue_Submit_Button")->click();
    // Yes leaves two rows in the working queue, not four, first row waiting, and empties the
    // failed queue, whose tab loses its count.
    EXPECT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(view->model()->index(0, 0).data(QueueModel::kStateRole).toInt(), FileWaiting);
    EXPECT_EQ(failed->model()->rowCount(), 0);
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Failed Queue"));
    for (int c : {6, 7, 8})
        EXPECT_TRUE(view->isColumnHidden(c)) << c;
    control<QToolButton>(w.get(), "Queue_Clear_Button")->click();
    EXPECT_EQ(view->model()->rowCount(), 0);
    // The menu's eight entries, then the queue control's own.
    QStringList entries;
    for (QAction* a : control<QMenu>(w.get(), "queue_popup")->actions())
        entries << a->objectName();
    // Entries from index 8 on are the queue control's own, in this order.
    EXPECT_EQ(entries.mid(8),
              (QStringList{"Queue_MoveUp", "Queue_MoveDown", "Queue_HoldItems",
                           "Queue_ReleaseItems", "Queue_HighPriority", "Queue_NormalPriority"}));
    EXPECT_EQ(control<QAction>(w.get(), "Queue_CancelTransfer")->text(),
              QStringLiteral("Cancel Selected Transfer"));
    EXPECT_EQ(control<QAction>(w.get(), "Queue_SaveQueueToFile")->text(),
              QStringLiteral("Save Queue to File"));
    EXPECT_EQ(control<QToolButton>(w.get(), "Failed_Queue_Submit_Button")->toolTip(),
              QStringLiteral("Submit for Transfer"));
}

// A server's words (a reply, a name) in the status bar and a progress panel show as they
// are: markup in them is text, never bold type, pictures or links.
TEST_F(MainWindowTest, ServerTextInTheStatusBarAndAProgressPanelIsShownAsText) {
    auto w = start();
    const QString text =
        QStringLiteral("550 <b>big</b><img src=\"/etc/x.png\"> <a href=\"x\">y</a>");
    w->ShowStatus(text);
    auto* status = control<QLabel>(w.get(), "status_left");
    // A panel made with no thread panel around it, only to read its labels.
    WorkerPanelWidget panel(nullptr);
    panel.SetStatus(text);
    panel.SetPath(QStringLiteral("to '"), QStringLiteral("/tmp/<i>x</i>"), QStringLiteral("'"));
    for (QLabel* label : {status, panel.findChild<QLabel*>("status_label"),
                          panel.findChild<QLabel*>("path_label")}) {
        ASSERT_TRUE(label);
        // Every character is laid out: as markup, the tags would take no room at all.
        EXPECT_GE(label->sizeHint().width(),
                  label->fontMetrics().horizontalAdvance(label->text()) - 2)
            << label->objectName().toStdString();
    }
    // The tooltip is rich text, so the markup appears in it escaped and shows as the characters
    // typed.
    EXPECT_TRUE(status->toolTip().contains("&lt;b&gt;big&lt;/b&gt;"))
        << status->toolTip().toStdString();
}

} // namespace
