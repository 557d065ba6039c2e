// Passwords in a real Secret Service (gnome-keyring-daemon on the test's own session bus):
// the secrets a run keeps, the site file and the queue files that name keyring entries
// instead of holding passwords, the move of an older file's clear-text passwords, and the
// three site files of other clients imported into the tree and the keyring. What the
// keyring holds is read back with secret-tool, never only through the program.
#include "PasswordForms.h"
#include "QueueManager.h"
#include "QueueModel.h"
#include "QueueRecord.h"
#include "QueueSecrets.h"
#include "SecretKeys.h"
#include "Secrets.h"
#include "ServerRequired.h"
#include "SettingsSource.h"
#include "SiteImport.h"
#include "SiteSecrets.h"
#include "SiteTree.h"
#include "TestFiles.h"
#include "TestKeyring.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        const TestKeyring& keyring = StartKeyring();
        if (!keyring.ok()) SERVER_REQUIRED(keyring.failure);
    }
    // Whether a file holds the password in any form the program has used: clear, base64
    // (FileZilla's), or scrambled (the queue files' and the settings').
    static void expectNowhereIn(const QString& file, const QString& password) {
        const QByteArray bytes = readFile(file);
        ASSERT_NE(bytes, QByteArray("<missing>")) << file.toStdString();
        for (const QByteArray& form : passwordForms(password))
            EXPECT_FALSE(bytes.contains(form))
                << file.toStdString() << " holds " << form.toStdString();
    }

    QTemporaryDir dir;
};

TEST_F(Keyring, SecretsAreKeptReadBackByAnotherRunAndForgotten) {
    const QString key = SecretKeys::Account("ftp", "Files.Example.org", 2121, "bob@home");
    EXPECT_EQ(key, QStringLiteral("ftp://bob%40home@files.example.org:2121"));
    Secrets secrets;
    ASSERT_TRUE(secrets.ProbeAndWait());
    const QString password = QString::fromUtf8("pässwörd \xE2\x82\xAC 1");
    bool took = false;
    secrets.Keep(key, password,
                 [&](const SecretReply& r) { took = r.status == SecretReply::Done; });
    ASSERT_TRUE(secrets.WaitIdle());
    EXPECT_TRUE(took);
    EXPECT_EQ(KeyringLookup(key), password);

    // Another run knows nothing but what the keyring holds, also what another program
    // put there.
    Secrets next;
    EXPECT_EQ(next.FetchAndWait(key).secret, password);
    ASSERT_TRUE(KeyringStore(SecretKeys::Socks("proxy", 1080, "sam"), "socks secret"));
    EXPECT_EQ(next.FetchAndWait(SecretKeys::Socks("proxy", 1080, "sam")).secret, "socks secret");
    EXPECT_EQ(next.FetchAndWait(SecretKeys::Account("sftp", "other", 22, "bob")).status,
              SecretReply::NotFound);

    next.Forget(key);
    ASSERT_TRUE(next.WaitIdle());
    EXPECT_FALSE(KeyringLookup(key).has_value());
    EXPECT_EQ(Secrets().FetchAndWait(key).status, SecretReply::NotFound);
}

TEST_F(Keyring, TheSiteFileNamesTheKeyringAndTheNextRunReadsThePasswordBack) {
    const QString path = dir.filePath("sites.usm");
    const QString password = "site-pw-7Hq";
    {
        SiteTree tree(path);
        tree.load();
        Secrets secrets;
        ASSERT_TRUE(secrets.ProbeAndWait());
        SiteSecrets siteSecrets(tree, secrets);
        tree.setNewPasswordPlace(SitePassword::kInKeyring);
        const int site =
            tree.addEntry("Work", 0, "127.0.0.1", "carol", password, "2121", "/l", "/r", true);
        tree.addEntry("Logs", site, "127.0.0.1", "carol", password, "2121", "/l/logs", "/r/logs",
                      false);
        // An anonymous login's password is no secret: it stays in the file.
        tree.addEntry("Mirror", 0, "mirror.example.org", "anonymous", "guest@", "21", "", "", true);
        ASSERT_TRUE(secrets.WaitIdle());
        EXPECT_EQ(tree.entryAt(1)->columns.value(ColPassword), password); // in memory
    }
    expectNowhereIn(path, password);
    EXPECT_TRUE(readFile(path).contains("guest@"));
    EXPECT_EQ(KeyringLookup(SecretKeys::Account("ftp", "127.0.0.1", 2121, "carol")), password);

    SiteTree again(path);
    again.load();
    ASSERT_EQ(again.count(), 4); // the root, the site, its bookmark, the anonymous site
    EXPECT_TRUE(again.connection(1)->PasswordMissing());
    Secrets secrets;
    SiteSecrets siteSecrets(again, secrets);
    siteSecrets.FetchAll();
    EXPECT_EQ(again.connection(1)->password, password);
    EXPECT_EQ(again.connection(2)->password, password); // the bookmark: the same account
    EXPECT_FALSE(again.connection(1)->PasswordMissing());
    EXPECT_EQ(again.connection(3)->password, "guest@");
    // Saving again (a rename) writes no password either.
    again.rename(1, "Work (renamed)");
    ASSERT_TRUE(secrets.WaitIdle());
    expectNowhereIn(path, password);
}

TEST_F(Keyring, AnOlderFilesClearPasswordsMoveOnceAndTheFileHoldsNoneAfterwards) {
    const QString path = dir.filePath("sites.usm");
    {
        // Written as before keyrings: passwords in the file.
        SiteTree old(path);
        old.load();
        old.addEntry("A", 0, "a.example.org", "alice", "alice-pw-1", "21", "", "", true);
        old.addEntry("B", 0, "b.example.org", "bob", "bob-pw-2", "2222", "", "", true);
        old.addEntry("Anon", 0, "c.example.org", "anonymous", "me@", "21", "", "", true);
    }
    ASSERT_TRUE(readFile(path).contains("alice-pw-1"));
    SiteTree tree(path);
    tree.load();
    // Read as before: the passwords are there without a keyring.
    EXPECT_EQ(tree.connection(1)->password, "alice-pw-1");
    Secrets secrets;
    ASSERT_TRUE(secrets.ProbeAndWait());
    SiteSecrets siteSecrets(tree, secrets);
    EXPECT_EQ(siteSecrets.ClearTextCount(), 2);
    int moved = -1;
    QString problem = "unanswered";
    siteSecrets.MoveToKeyring([&](int n, const QString& why) {
        moved = n;
        problem = why;
    });
    ASSERT_TRUE(secrets.WaitIdle());
    EXPECT_EQ(moved, 2);
    EXPECT_EQ(problem, QString());
    EXPECT_EQ(siteSecrets.ClearTextCount(), 0);
    expectNowhereIn(path, "alice-pw-1");
    expectNowhereIn(path, "bob-pw-2");
    EXPECT_EQ(KeyringLookup(SecretKeys::Account("ftp", "b.example.org", 2222, "bob")), "bob-pw-2");

    SiteTree after(path);
    after.load();
    Secrets next;
    SiteSecrets nextSecrets(after, next);
    nextSecrets.FetchAll();
    EXPECT_EQ(after.connection(1)->password, "alice-pw-1");
    EXPECT_EQ(after.connection(2)->password, "bob-pw-2");
    EXPECT_EQ(after.connection(3)->password, "me@");
}

TEST_F(Keyring, QueueFilesNameTheKeyringEntryAndOlderFilesStillLoad) {
    const QString password = "queue-pw-42";
    QueueRecord record;
    record.download = true;
    record.remotePath = "/pub/file.bin";
    record.localPath = dir.filePath("file.bin");
    record.size = "10";
    record.site.host = "127.0.0.1";
    record.site.port = 2121;
    record.site.user = "dave";
    record.site.password = password;

    QueueModel queue(false), failed(true);
    SettingsSource settings;
    queue_manager manager(queue, failed, settings);

    // An older file: the password scrambled in it, read back as it was.
    const QString old = dir.filePath("old.uque");
    {
        QueueModel model(false);
        manager.AddItem(model, record, false, nullptr);
        QString error;
        ASSERT_TRUE(model.save(old, &error)) << error.toStdString();
    }
    ASSERT_TRUE(readFile(old).contains(Scramble(password.toUtf8())));
    Secrets secrets;
    ASSERT_TRUE(secrets.ProbeAndWait());
    {
        QueueModel model(false);
        QString error;
        ASSERT_TRUE(model.load(old, &error));
        EXPECT_EQ(QueueSecrets::FetchAll(model, secrets), 0);
        EXPECT_EQ(queue_manager::SiteOf(model.items().first()).password, password);
    }

    const QString path = dir.filePath("queue.uque");
    {
        QueueModel model(false);
        QueueSecrets::KeepInKeyring(model, secrets);
        manager.AddItem(model, record, false, nullptr);
        record.site.user = "erin";
        record.site.password = "other-pw-9";
        manager.AddItem(model, record, false, nullptr);
        QString error;
        ASSERT_TRUE(model.save(path, &error)) << error.toStdString();
        ASSERT_TRUE(secrets.WaitIdle());
        // The queue in memory keeps its passwords.
        EXPECT_EQ(queue_manager::SiteOf(model.items().first()).password, password);
    }
    expectNowhereIn(path, password);
    expectNowhereIn(path, "other-pw-9");
    EXPECT_EQ(KeyringLookup(SecretKeys::Account("ftp", "127.0.0.1", 2121, "erin")), "other-pw-9");

    Secrets next;
    QueueModel model(false);
    QString error;
    ASSERT_TRUE(model.load(path, &error));
    EXPECT_EQ(QueueSecrets::FetchAll(model, next), 0);
    ASSERT_EQ(model.items().size(), 2);
    EXPECT_EQ(queue_manager::SiteOf(model.items()[0]).password, password);
    EXPECT_EQ(queue_manager::SiteOf(model.items()[1]).password, "other-pw-9");
    // An entry gone from the keyring leaves the item without one, and says so.
    next.Forget(SecretKeys::Account("ftp", "127.0.0.1", 2121, "erin"));
    ASSERT_TRUE(next.WaitIdle());
    QueueModel lost(false);
    ASSERT_TRUE(lost.load(path, &error));
    Secrets fresh;
    EXPECT_EQ(QueueSecrets::FetchAll(lost, fresh), 1);
}

} // namespace
