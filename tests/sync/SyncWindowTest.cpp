// The window's compare marks, synchronised browsing, the Synchronise dialog with its
// preview and the watch that keeps the server up to date, offscreen against real servers.
#include "../cli/CliRun.h"
#include "AppPaths.h"
#include "ServerWindowTest.h"
#include "SiteTree.h"
#include "SshServers.h"
#include "SshWindowTest.h"
#include "SyncPlanModel.h"
#include "TestLoop.h"
#include "TlsServers.h"
#include "TrustStore.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

// A file the servers' users may replace, with its time.
void writeAt(const QString& path, const QByteArray& data, const QDateTime& when) {
    writeFileAt(path, data, when);
    // 0x6666 is the QFileDevice read and write flags for owner, user, group and others, so a
    // server running as another user can still overwrite or remove the file during a download or
    // upload.
    QFile::setPermissions(path, QFileDevice::Permissions(0x6666));
}

// Runs once per server name given by the instantiation below, with a local folder of its own that
// the window's local pane is pointed at.
class SyncWindowTest : public ServerWindowTest {
protected:
    void SetUp() override {
        // If the base class stopped the test because no server could start, no local folder is
        // made.
        ServerWindowTest::SetUp();
        if (stopped()) return;
        // The folder lies beside the program directory and carries the server name, so two
        // instances never share one.
        local = QDir(AppPaths::programDir())
                    .filePath(QStringLiteral("../sync-window-") + QLatin1String(GetParam()));
        // Emptied first, so only the files this test writes take part in the compare and the
        // plans.
        QDir(local).removeRecursively();
        QDir().mkpath(local);
    }
    // Tooltip of a server row, where the compare mark is shown; "<no row>" makes a missing row
    // fail an expectation instead of dereferencing null.
    QString tip(const QString& remoteName) const {
        QTreeWidgetItem* row = remoteRow(remoteName);
        return row ? row->toolTip(0) : QStringLiteral("<no row>");
    }
    // Same for the local pane; an invalid index from localRow gives an empty QVariant, so the
    // result is an empty string.
    QString localTip(const QString& name) const {
        return localRow(name).data(Qt::ToolTipRole).toString();
    }

    QString local;
};

TEST_P(SyncWindowTest, CompareMarksThePreviewRunsWhatIsTickedAndTheWatchUploadsChanges) {
    // An hour ago, to the minute: every listing gives it whole.
    QDateTime then = QDateTime::currentDateTimeUtc().addSecs(-3600);
    // Drops seconds and milliseconds, so 10:37:42.5 becomes 10:37:00; a LIST line to the minute
    // then gives the same time as the local file, and nothing is marked changed by rounding.
    then.setTime(QTime(then.time().hour(), then.time().minute()));
    makeDir(server.root + "/site");
    makeDir(server.root + "/site/sub");
    writeAt(server.root + "/site/same.txt", "same", then);
    writeAt(server.root + "/site/there.txt", "only there", then);
    writeAt(server.root + "/site/changed.txt", "old", then);
    writeAt(local + "/same.txt", "same", then);
    writeAt(local + "/here.txt", "only here", then);
    // Ten minutes newer here than on the server, so compare marks it "Newer here" and the upload
    // plan sends it.
    writeAt(local + "/changed.txt", "changed here", then.addSecs(600));
    QDir().mkpath(local + "/sub");
    connectSession();
    w->Navigation()->ChangeDirectory(join("site"), false);
    ASSERT_TRUE(remoteShows("there.txt")) << shownRows().toStdString();
    pane()->ListFolder(local);

    // Compare: each row says how it stands; identical rows can be hidden.
    ASSERT_TRUE(act("compare")->isEnabled());
    // Compare works on the two folders the panes show, so both must be listed first.
    act("compare")->trigger();
    EXPECT_EQ(localTip("here.txt"), "Only here");
    EXPECT_EQ(tip("there.txt"), "Only on the server");
    EXPECT_EQ(tip("same.txt"), "Identical");
    EXPECT_EQ(localTip("same.txt"), "Identical");
    EXPECT_EQ(tip("changed.txt"), "Newer here");
    // Besides the tooltip, a marked row gets a background colour.
    EXPECT_TRUE(remoteRow("there.txt")->data(0, Qt::BackgroundRole).isValid());
    act("compare_hide_identical")->trigger();
    EXPECT_TRUE(remoteRow("same.txt")->isHidden());
    EXPECT_FALSE(remoteRow("there.txt")->isHidden());
    EXPECT_TRUE(localList()->isRowHidden(localRow("same.txt").row(), {}));
    // A second trigger turns compare off: the marks go and the rows hidden as identical come back.
    act("compare")->trigger();
    EXPECT_FALSE(remoteRow("same.txt")->isHidden());
    EXPECT_EQ(tip("there.txt"), "");

    // Synchronise: the preview lists every action; an unticked one is not done.
    bool previewed = false;
    // The synchronise action opens a modal dialog with its own event loop and returns only once it
    // closes, so the steps run from a zero timer that fires inside that loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog && dialog->objectName() == "sync_dialog");
        control<QPushButton>(dialog, "sync_plan")->click();
        // The choices stand while the folders are compared.
        EXPECT_FALSE(control<QCheckBox>(dialog, "sync_delete")->isEnabled());
        EXPECT_FALSE(control<QRadioButton>(dialog, "sync_both")->isEnabled());
        auto* preview = control<QTreeView>(dialog, "sync_preview");
        QAbstractItemModel* model = preview->model();
        ASSERT_TRUE(waitFor([&] { return model->rowCount() > 0; }, 15000))
            << control<QLabel>(dialog, "sync_summary")->text().toStdString();
        QStringList rows;
        for (int r = 0; r < model->rowCount(); ++r)
            rows << model->index(r, SyncPlanModel::Action).data().toString() + u' ' +
                        model->index(r, SyncPlanModel::Path).data().toString();
        // The default direction is up and deletions are off, so there.txt is only skipped; the
        // order is the planner's path order.
        EXPECT_EQ(rows, (QStringList{"Upload changed.txt", "Upload here.txt", "Skip there.txt"}));
        // The command line plans the same for the same folders.
        const CliResult cli = runCli({"sync", "--dry-run", local,
                                      QStringLiteral("ftp://%1:%2@127.0.0.1:%3/site")
                                          .arg(server.user, server.password)
                                          .arg(server.port)});
        QStringList cliRows;
        // Each CLI line is "action path  (reason)": the first word is capitalised and the path is
        // cut at the two spaces before the parenthesis, so "upload here.txt  (…)" becomes "Upload
        // here.txt", the preview's form.
        for (const QString& line : cli.out.split(u'\n', Qt::SkipEmptyParts)) {
            QString action = line.section(u' ', 0, 0);
            action[0] = action[0].toUpper();
            cliRows << action + u' ' + line.section(u' ', 1).section(QStringLiteral("  ("), 0, 0);
        }
        EXPECT_EQ(cliRows, rows) << shown(cli);
        // Unticks the first row, changed.txt, so the summary counts one upload and the run leaves
        // that file alone.
        model->setData(model->index(0, SyncPlanModel::Action), Qt::Unchecked, Qt::CheckStateRole);
        EXPECT_TRUE(control<QLabel>(dialog, "sync_summary")->text().startsWith("1 upload(s)"));
        previewed = true;
        // Running closes the dialog, ending its loop so the trigger below returns.
        control<QPushButton>(dialog, "sync_run")->click();
    });
    act("synchronise")->trigger();
    // An ASSERT inside the lambda only returns from the lambda, so this flag shows the whole
    // preview check ran.
    ASSERT_TRUE(previewed);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(onDisk("here.txt")); }, 20000));
    ASSERT_TRUE(waitFor([&] { return readFile(onDisk("here.txt")) == "only here"; }, 20000));
    // Still the server's old text, because its row was unticked.
    EXPECT_EQ(readFile(onDisk("changed.txt")), "old");

    // Synchronised browsing: the server follows the local pane into the same folder.
    act("synchronised_browsing")->trigger();
    pane()->ListFolder(local + "/sub");
    // Waits for the path and for the navigation to be idle, so the next steps do not start during
    // a listing.
    EXPECT_TRUE(
        waitFor([&] { return D().endsWith("/site/sub") && w->Navigation()->IsIdle(); }, 15000))
        << D().toStdString();
    act("synchronised_browsing")->trigger();
    // section keeps all but the last two slash-separated parts; if join gives a path ending in
    // /site/sub/.., the result ends in /site.
    w->Navigation()->ChangeDirectory(join("..").section(u'/', 0, -3), false);
    ASSERT_TRUE(remoteShows("there.txt")) << shownRows().toStdString();
    // Both panes back on the pair's top folders before the second dialog.
    pane()->ListFolder(local);

    // Server to local: what is only there comes down; the file newer here is a conflict,
    // not replaced by the older one.
    bool down = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        // Server to local; with deletions off, here.txt, now on both sides after the upload, plans
        // nothing.
        control<QRadioButton>(dialog, "sync_down")->click();
        control<QPushButton>(dialog, "sync_plan")->click();
        QAbstractItemModel* model = control<QTreeView>(dialog, "sync_preview")->model();
        ASSERT_TRUE(waitFor([&] { return model->rowCount() > 0; }, 15000));
        QStringList rows;
        for (int r = 0; r < model->rowCount(); ++r)
            rows << model->index(r, SyncPlanModel::Action).data().toString() + u' ' +
                        model->index(r, SyncPlanModel::Path).data().toString();
        EXPECT_EQ(rows, (QStringList{"Conflict changed.txt", "Download there.txt"}));
        down = true;
        control<QPushButton>(dialog, "sync_run")->click();
    });
    act("synchronise")->trigger();
    ASSERT_TRUE(down);
    EXPECT_TRUE(waitFor([&] { return readFile(local + "/there.txt") == "only there"; }, 20000));
    // The local copy is newer, so the conflict is listed and the download never replaces it.
    EXPECT_EQ(readFile(local + "/changed.txt"), "changed here");

    // The watch: a file saved here is on the server a moment later.
    act("keep_server_up_to_date")->trigger();
    writeFile(local + "/watched.txt", "saved while watched");
    EXPECT_TRUE(
        waitFor([&] { return readFile(onDisk("watched.txt")) == "saved while watched"; }, 20000));
    act("keep_server_up_to_date")->trigger();
}

// Only these two servers run this test; each gets its own local folder through SetUp.
INSTANTIATE_TEST_SUITE_P(Servers, SyncWindowTest, ::testing::Values("pyftpdlib", "proftpd"),
                         ServerTestName);

// A saved site's "Synchronise...": its session opens, and the dialog comes for its two
// folders once both panes show them.
TEST(SyncSiteWindowTest, ASitesSynchroniseOpensTheDialogForItsFolders) {
    RealFtpServer server = StartServer(QStringLiteral("pyftpdlib"));
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    QDir().mkpath(server.root + "/site");
    writeFile(server.root + "/site/there.txt", "there");
    QTemporaryDir local;
    const QString siteFile = AppPaths::programDir() + SiteTree::kFileName;
    // Removed first so the site manager shows only the two entries added below.
    QFile::remove(siteFile);
    {
        SiteTree sites(siteFile);
        sites.load();
        sites.addEntry("Web", 0, "127.0.0.1", server.user, server.password,
                       QString::number(server.port), local.path(), "/site", true,
                       RemoteSite::NoTls);
        // Empty local and remote folders: the case that must be refused before connecting.
        sites.addEntry("No Folders", 0, "127.0.0.1", server.user, server.password,
                       QString::number(server.port), "", "", true, RemoteSite::NoTls);
    }
    PaneFixture f;
    auto* tree = control<QTreeWidget>(f.w.get(), "site_manager");
    const auto choose = [&](const QString& label) {
        const QList<QTreeWidgetItem*> found = tree->findItems(label, Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << label.toStdString();
        tree->clearSelection();
        found.first()->setSelected(true);
        tree->setCurrentItem(found.first());
    };
    // The dialog opens from the session's listing, in a loop of its own: a timer looks.
    QString pair;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != "sync_dialog") return;
        poll.stop();
        // The pair's two folders appear somewhere among the dialog's labels, so all their texts
        // are joined.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            pair += label->text();
        // Rejected, so no synchronisation runs.
        dialog->reject();
    });
    poll.start();
    choose("Web");
    f.act("Synchronise1")->trigger();
    ASSERT_TRUE(waitFor([&] { return !pair.isEmpty(); }, 20000));
    // The space before /site keeps it from matching inside the local path.
    EXPECT_TRUE(pair.contains(local.path()) && pair.contains(" /site")) << pair.toStdString();

    // A site without its folders says so, and connects nowhere.
    f.w->Navigation()->CloseSession();
    choose("No Folders");
    onNextModal([](QWidget* box) {
        EXPECT_TRUE(qobject_cast<QMessageBox*>(box)->text().contains("names no local folder"));
        qobject_cast<QMessageBox*>(box)->accept();
    });
    f.act("Synchronise1")->trigger();
    // Gives a wrongly started connection time to show before the check.
    spinFor(200);
    EXPECT_FALSE(f.w->Navigation()->IsConnected());
}

// Over FTP over TLS (vsftpd, TLS required): the certificate trusted once serves the
// synchronisation's own connection and the queue's; compare and the dialog as on FTP.
TEST(SyncTlsWindowTest, ComparedAndSynchronisedOverFtpOverTls) {
    TestPki pki;
    ASSERT_TRUE(pki.failure().isEmpty()) << pki.failure().toStdString();
    const TestCertificate cert = pki.Issue("localhost", {"DNS:localhost", "IP:127.0.0.1"});
    RealFtpServer server = StartVsftpdTls(cert);
    // vsftpd can only be started as root; without root the test is skipped, other failures fail
    // it.
    if (!server.ok() && server.failure.contains("needs root")) SERVER_REQUIRED(server.failure);
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    // An empty trust store makes the certificate question appear.
    QFile::remove(AppPaths::programDir() + TrustStore::kFileName);
    PaneFixture f;
    makeDir(server.root + "/site");
    writeShared(server.root + "/site/there.txt", "only there");
    QTemporaryDir local;
    writeFile(local.path() + "/here.txt", "only here");
    // The certificate question, answered once for good.
    auto* poll = new QTimer(f.w.get());
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box || !box->isVisible() || box->objectName() != "certificate_question") continue;
            poll->stop();
            // Trusted for good, so the synchronisation's own connection and the queue's
            // connections need no further answer.
            box->findChild<QCheckBox*>(QStringLiteral("always_trust"))->setChecked(true);
            box->findChild<QPushButton*>(QStringLiteral("trust_connect"))->click();
            return;
        }
    });
    poll->start();
    typeQuickConnect(f.w.get(), QStringLiteral("127.0.0.1"), server.user, server.password,
                     QString::number(server.port));
    // TLS is required, so the session fails rather than falling back to plain FTP.
    control<QComboBox>(f.w.get(), "quickencryption")
        ->setCurrentText(QStringLiteral("Require explicit FTP over TLS"));
    control<QToolButton>(f.w.get(), "quick_connect")->click();
    ASSERT_TRUE(
        waitFor([&] { return f.w->Navigation()->IsIdle() && f.remoteList()->isEnabled(); }, 20000));
    f.w->Navigation()->ChangeDirectory(f.w->Navigation()->DisplayedDirectory() + "/site", false);
    ASSERT_TRUE(waitFor([&] { return f.remoteRow("there.txt") != nullptr; }, 15000));
    f.pane()->ListFolder(local.path());
    f.act("compare")->trigger();
    EXPECT_EQ(f.remoteRow("there.txt")->toolTip(0), "Only on the server");

    bool previewed = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        control<QRadioButton>(dialog, "sync_both")->click();
        control<QPushButton>(dialog, "sync_plan")->click();
        QAbstractItemModel* model = control<QTreeView>(dialog, "sync_preview")->model();
        // Both ways with nothing in common: one upload and one download, exactly two rows.
        ASSERT_TRUE(waitFor([&] { return model->rowCount() == 2; }, 15000))
            << control<QLabel>(dialog, "sync_summary")->text().toStdString();
        previewed = true;
        control<QPushButton>(dialog, "sync_run")->click();
    });
    f.act("synchronise")->trigger();
    ASSERT_TRUE(previewed);
    EXPECT_TRUE(waitFor(
        [&] {
            return readFile(server.root + "/site/here.txt") == "only here" &&
                   readFile(local.path() + "/there.txt") == "only there";
        },
        20000));
}

// The dialog over SFTP (sshd), both ways: each side's new file goes to the other, and the
// plan made again is empty.
class SyncSftpWindowTest : public SshWindowTest {
protected:
    // Opens the dialog, plans both ways and hands the preview's rows to act.
    void plan(const std::function<void(QDialog*, const QStringList&)>& act) {
        // Checked after the trigger, since an ASSERT in the lambda only leaves the lambda.
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog && dialog->objectName() == "sync_dialog");
            control<QRadioButton>(dialog, "sync_both")->click();
            control<QPushButton>(dialog, "sync_plan")->click();
            auto* summary = control<QLabel>(dialog, "sync_summary");
            // Waits for the plan button to be enabled again instead of for rows, because a plan
            // with nothing to do has no rows.
            ASSERT_TRUE(waitFor(
                [&] { return control<QPushButton>(dialog, "sync_plan")->isEnabled(); }, 15000))
                << summary->text().toStdString();
            QAbstractItemModel* model = control<QTreeView>(dialog, "sync_preview")->model();
            QStringList rows;
            for (int r = 0; r < model->rowCount(); ++r)
                rows << model->index(r, SyncPlanModel::Action).data().toString() + u' ' +
                            model->index(r, SyncPlanModel::Path).data().toString();
            seen = true;
            act(dialog, rows);
        });
        act_("synchronise")->trigger();
        EXPECT_TRUE(seen);
    }
    // Named with an underscore so it does not clash with the act parameter of plan.
    QAction* act_(const char* name) const { return control<QAction>(w.get(), name); }

    // A fresh temporary folder per test, removed when the fixture is destroyed.
    QTemporaryDir local;
};

TEST_F(SyncSftpWindowTest, BothWaysThroughTheDialogAndASecondPlanIsEmpty) {
    makeDir(server.root + "/site");
    writeShared(server.root + "/site/there.txt", "from the server");
    writeFile(local.path() + "/here.txt", "from here");
    // The unknown host key is asked about in a modal box during the connect; remembering it keeps
    // the dialog's own connection from asking again.
    onNextModal([](QWidget* modal) {
        auto* b = modal->findChild<QPushButton*>(QStringLiteral("host_key_remember"));
        ASSERT_TRUE(b);
        b->click();
    });
    typeQuickConnect(w.get(), QStringLiteral("sftp://127.0.0.1"), server.user, server.password,
                     QString::number(server.port));
    control<QToolButton>(w.get(), "quick_connect")->click();
    ASSERT_TRUE(
        waitFor([&] { return w->Navigation()->IsIdle() && remoteList()->isEnabled(); }, 15000));
    // The server's path is its directory on this machine, as sshd sees the same file system.
    w->Navigation()->ChangeDirectory(server.root + "/site", false);
    ASSERT_TRUE(waitFor([&] { return remoteRow("there.txt") != nullptr; }, 15000));
    pane()->ListFolder(local.path());

    plan([](QDialog* dialog, const QStringList& rows) {
        EXPECT_EQ(rows, (QStringList{"Upload here.txt", "Download there.txt"}));
        control<QPushButton>(dialog, "sync_run")->click();
    });
    EXPECT_TRUE(waitFor(
        [&] {
            return readFile(server.root + "/site/here.txt") == "from here" &&
                   readFile(local.path() + "/there.txt") == "from the server";
        },
        20000));
    // The last run's state was written after the run, so an unchanged pair plans nothing.
    plan([](QDialog* dialog, const QStringList& rows) {
        EXPECT_EQ(rows, QStringList());
        EXPECT_EQ(control<QLabel>(dialog, "sync_summary")->text(),
                  "Nothing to do: the folders are in step");
        dialog->reject();
    });

    // Changed on both sides: a conflict, which the user settles for the local copy.
    writeShared(server.root + "/site/there.txt", "changed on the server");
    // Both copies changed since the last run, so neither side wins on its own.
    writeFile(local.path() + "/there.txt", "changed here, longer");
    plan([](QDialog* dialog, const QStringList& rows) {
        EXPECT_EQ(rows, QStringList{"Conflict there.txt"});
        // Run stays disabled while a conflict is unsettled.
        EXPECT_FALSE(control<QPushButton>(dialog, "sync_run")->isEnabled());
        auto* preview = control<QTreeView>(dialog, "sync_preview");
        preview->selectionModel()->select(preview->model()->index(0, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Keeping the local copy turns the selected conflict into an upload, which the run then
        // carries out.
        control<QPushButton>(dialog, "sync_keep_local")->click();
        EXPECT_EQ(preview->model()->index(0, SyncPlanModel::Action).data().toString(), "Upload");
        control<QPushButton>(dialog, "sync_run")->click();
    });
    EXPECT_TRUE(
        waitFor([&] { return readFile(server.root + "/site/there.txt") == "changed here, longer"; },
                20000));
}

} // namespace
