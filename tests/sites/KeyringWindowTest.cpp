// The window with a real keyring (gnome-keyring-daemon on the test's session bus): an older
// site file's clear-text passwords move after one question, the SOCKS password of older
// settings moves with the next save, and after saving a site, connecting, queueing and
// exiting, no file under the program's folders holds any password in any form the program
// has written (clear, base64, scrambled); the next run finds them all in the keyring.
#include "AppPaths.h"
#include "LocalPane.h"
#include "Main.h"
#include "NavigationManager.h"
#include "PasswordForms.h"
#include "QueueManager.h"
#include "QueueModel.h"
#include "RealServers.h"
#include "SecretKeys.h"
#include "ServerRequired.h"
#include "SettingsStore.h"
#include "SiteManagerPane.h"
#include "SiteTree.h"
#include "TestFiles.h"
#include "TestKeyring.h"
#include "TestLoop.h"
#include "WindowControls.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

class KeyringWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const TestKeyring& keyring = StartKeyring();
        if (!keyring.ok()) SERVER_REQUIRED(keyring.failure);
        server = StartPyftpdlib();
        if (!server.ok()) SERVER_REQUIRED(server.failure);
        writeFile(server.root + "/fetch.txt", "fetched bytes");
    }
    void TearDown() override {
        if (w && w->Navigation()) w->Navigation()->CloseSession();
    }
    // The window as the program starts it, with whatever settings and files are stored.
    void startWindow() {
        w = std::make_unique<TMainform>();
        w->quitApplication = [] {};
        w->FormCreate();
        w->CreateDialogs();
        QApplication::setActiveWindow(w.get());
    }
    SiteManagerPane* sites() const { return control<SiteManagerPane>(w.get(), "site_manager"); }
    void connectTo(const QString& label) {
        QTreeWidgetItem* item =
            sites()->findItems(label, Qt::MatchExactly | Qt::MatchRecursive).value(0);
        ASSERT_TRUE(item) << label.toStdString();
        sites()->clearSelection();
        item->setSelected(true);
        sites()->setCurrentItem(item);
        control<QAction>(w.get(), "Connect1")->trigger();
        ASSERT_TRUE(waitFor(
            [&] {
                auto* list = control<QTreeWidget>(w.get(), "remoteListView");
                return w->Navigation()->IsIdle() &&
                       !list->findItems("fetch.txt", Qt::MatchExactly).isEmpty();
            },
            15000))
            << "no listing of " << label.toStdString();
    }
    // Every file under the program's settings and data folders that holds one of the
    // passwords in any of its forms.
    static QStringList filesHolding(const QStringList& passwords) {
        QStringList found;
        const QString roots[] = {
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/1Quillon",
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/1Quillon"};
        for (const QString& root : roots) {
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                const QByteArray bytes = readFile(file);
                for (const QString& p : passwords) {
                    for (const QByteArray& form : passwordForms(p))
                        if (bytes.contains(form)) found << file + " holds " + form;
                }
            }
        }
        return found;
    }

    RealFtpServer server;
    std::unique_ptr<TMainform> w;
};

TEST_F(KeyringWindowTest, NothingOnDiskHoldsAPasswordAndTheNextRunFindsThemAll) {
    clearStoredSettings();
    const QString siteFile = AppPaths::programDir() + SiteTree::kFileName;
    QFile::remove(siteFile);
    QFile::remove(AppPaths::programDir() + AppPaths::kWorkingQueueFile);
    {
        // Written by an older version: passwords in the site file, the SOCKS password
        // scrambled in the settings.
        SiteTree old(siteFile);
        old.load();
        // Plain FTP, as the test server speaks it: no question about TLS.
        old.addEntry("Work", 0, "127.0.0.1", server.user, server.password,
                     QString::number(server.port), "", "", true, RemoteSite::NoTls);
        SettingsRecord settings;
        settings.setText(Setting::SocksServer, "127.0.0.1");
        settings.setText(Setting::SocksUser, "sam");
        settings.setText(Setting::SocksPass, "socks-pw-5");
        ASSERT_TRUE(SettingsStore().save(settings));
    }
    ASSERT_FALSE(filesHolding({server.password, "socks-pw-5"}).isEmpty());

    startWindow();
    // One question; the passwords move.
    QMessageBox* question = nullptr;
    ASSERT_TRUE(waitFor([&] {
        question = w->findChild<QMessageBox*>("move_passwords");
        return question && question->isVisible();
    }));
    EXPECT_TRUE(question->text().contains("1 password(s) in clear text"))
        << question->text().toStdString();
    control<QPushButton>(question, "move_passwords_yes")->click();
    ASSERT_TRUE(waitFor([&] { return !readFile(siteFile).contains(server.password.toUtf8()); }));
    EXPECT_EQ(KeyringLookup(SecretKeys::Account("ftp", "127.0.0.1", server.port, server.user)),
              server.password);

    // A new site saved through the dialog, its password straight into the keyring.
    QTreeWidgetItem* root = sites()->findItems("FTP Sites", Qt::MatchExactly).value(0);
    ASSERT_TRUE(root);
    sites()->clearSelection();
    root->setSelected(true);
    sites()->setCurrentItem(root);
    ASSERT_TRUE(control<QAction>(w.get(), "NewSite1")->isEnabled());
    onNextModal([&](QWidget* form) {
        control<QLineEdit>(form, "txtLabel")->setText("Other");
        control<QLineEdit>(form, "txtHost")->setText("other.example.org");
        control<QLineEdit>(form, "txtUsername")->setText("olga");
        control<QLineEdit>(form, "txtPassword")->setText("dialog-pw-3");
        EXPECT_FALSE(control<QCheckBox>(form, "password_in_file")->isChecked());
        control<QPushButton>(form, "save_changes")->click();
    });
    control<QAction>(w.get(), "NewSite1")->trigger();
    ASSERT_TRUE(sites()->findItems("Other", Qt::MatchExactly | Qt::MatchRecursive).size() == 1);
    ASSERT_TRUE(waitFor([&] {
        return KeyringLookup(SecretKeys::Account("ftp", "other.example.org", 21, "olga"))
            .has_value();
    })) << readFile(siteFile).toStdString();

    // Connect and queue a download that stays in the queue.
    connectTo("Work");
    QTemporaryDir local;
    auto* localPane = control<LocalPane>(w.get(), "local_pane");
    localPane->GoTo(local.path());
    ASSERT_TRUE(waitFor([&] { return QDir(localPane->CurrentFolder()) == QDir(local.path()); }));
    auto* list = control<QTreeWidget>(w.get(), "remoteListView");
    // Selected as a user clicks it, the list focused: the command goes to the remote pane.
    ASSERT_TRUE(waitFor([&] {
        QApplication::setActiveWindow(w.get());
        list->setFocus();
        return list->hasFocus();
    }));
    list->clearSelection();
    QTreeWidgetItem* file = list->findItems("fetch.txt", Qt::MatchExactly).first();
    file->setSelected(true);
    list->setCurrentItem(file, 0, QItemSelectionModel::NoUpdate);
    remotePane(w.get())->updateSelectionCommands();
    control<QAction>(w.get(), "Download_Button")->trigger();
    ASSERT_TRUE(waitFor([&] { return !w->Queues().Queue().items().isEmpty(); })) << [&] {
        std::string said =
            control<QAction>(w.get(), "Download_Button")->isEnabled() ? "on\n" : "off\n";
        for (const auto& line : w->Log().lines())
            said += line.text.toStdString() + "\n";
        if (auto* m = QApplication::activeModalWidget()) {
            said += "modal " + std::string(m->metaObject()->className()) + " " +
                    m->windowTitle().toStdString();
            if (auto* box = qobject_cast<QMessageBox*>(m)) said += box->text().toStdString();
        }
        return said;
    }();
    ASSERT_TRUE(waitFor(
        [&] { return w->Queues().Queue().items().first()->state() == DownloadDone; }, 20000));
    w->ExitApplication();
    w->Navigation()->CloseSession();
    w.reset();

    EXPECT_EQ(filesHolding({server.password, "dialog-pw-3", "socks-pw-5"}), QStringList());
    EXPECT_EQ(KeyringLookup(SecretKeys::Socks("127.0.0.1", 1080, "sam")), "socks-pw-5");

    // The next run: no question, and every password at hand.
    startWindow();
    spinFor(200);
    EXPECT_EQ(w->findChild<QMessageBox*>("move_passwords"), nullptr);
    EXPECT_EQ(w->Settings().text(Setting::SocksPass), "socks-pw-5");
    ASSERT_FALSE(w->Queues().Queue().items().isEmpty());
    EXPECT_EQ(queue_manager::SiteOf(w->Queues().Queue().items().first()).password, server.password);
    connectTo("Work");
}

// Site Manager > Import... takes each of the three kinds of file: the sites land under a
// folder of their own, the passwords in the keyring, and a summary says so.
TEST_F(KeyringWindowTest, ImportFromTheSiteManagerTakesEachKindOfFile) {
    clearStoredSettings();
    QFile::remove(AppPaths::programDir() + SiteTree::kFileName);
    startWindow();
    QTemporaryDir files;
    const struct {
        const char* name;
        QByteArray content;
        const char* folder;
        const char* site;
        QString account;
        const char* password;
    } cases[] = {
        {"sitemanager.xml",
         "<?xml version=\"1.0\"?><FileZilla3><Servers><Folder>Team<Server><Host>fz.example.org"
         "</Host><Port>21</Port><Protocol>4</Protocol><User>fiona</User><Pass encoding=\"base64\">"
         "Znotd2luLXB3</Pass><Logontype>1</Logontype><Name>FZ</Name></Server></Folder></Servers>"
         "</FileZilla3>",
         "Imported from FileZilla", "FZ", SecretKeys::Account("ftp", "fz.example.org", 21, "fiona"),
         "fz-win-pw"},
        {"WinSCP.ini", "[Sessions\\ws]\nHostName=ws.example.org\nUserName=will\nFSProtocol=2\n",
         "Imported from WinSCP", "ws", QString(), nullptr},
        {"bookmarks", "lf\tsftp://lena:lf-win-pw@lf.example.org:2200/srv\n", "Imported from lftp",
         "lf", SecretKeys::Account("sftp", "lf.example.org", 2200, "lena"), "lf-win-pw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(files.filePath(c.name), c.content);
        if (&c == &cases[0]) {
            // Through the command and its file dialog, as a user does.
            onNextModal([&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                ASSERT_TRUE(dialog);
                EXPECT_EQ(dialog->objectName(), QStringLiteral("import_file"));
                // Typed into the dialog's name field, as a user may.
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_TRUE(name);
                name->setText(files.filePath(c.name));
                EXPECT_EQ(dialog->selectedFiles(), QStringList{files.filePath(c.name)});
                static_cast<QDialog*>(dialog)->QDialog::done(QDialog::Accepted);
            });
            control<QAction>(w.get(), "Import1")->trigger();
        } else {
            // The file the dialog gives, straight.
            sites()->ImportFrom(files.filePath(c.name));
        }
        QPointer<QMessageBox> summary;
        ASSERT_TRUE(waitFor([&] {
            summary = w->findChild<QMessageBox*>("import_summary");
            return summary && summary->isVisible();
        }));
        EXPECT_TRUE(summary->text().startsWith("1 site(s)")) << summary->text().toStdString();
        summary->close();
        QTreeWidgetItem* folder =
            sites()->findItems(c.folder, Qt::MatchExactly | Qt::MatchRecursive).value(0);
        ASSERT_TRUE(folder);
        EXPECT_FALSE(sites()->findItems(c.site, Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
        if (c.password)
            EXPECT_TRUE(waitFor([&] { return KeyringLookup(c.account) == QString(c.password); }))
                << c.account.toStdString();
        waitFor([&] { return summary.isNull(); }, 1000);
    }
    EXPECT_EQ(filesHolding({"fz-win-pw", "lf-win-pw"}), QStringList());
}

} // namespace
