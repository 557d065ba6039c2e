// quillon-cli and the desktop's keyring (gnome-keyring-daemon on the test's session bus):
// a saved site whose password is in the keyring logs in, an address without a password
// finds its account's entry, a password file or QUILLON_PASSWORD still comes first, a
// missing entry is said; and "import" brings another client's bookmarks into the site file
// and their passwords into the keyring.
#include "CliRun.h"
#include "RealServers.h"
#include "SecretKeys.h"
#include "ServerRequired.h"
#include "SiteTree.h"
#include "TestFiles.h"
#include "TestKeyring.h"

#include <gtest/gtest.h>

namespace {

class CliKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        const TestKeyring& keyring = StartKeyring();
        if (!keyring.ok()) SERVER_REQUIRED(keyring.failure);
        server = StartPyftpdlib();
        if (!server.ok()) SERVER_REQUIRED(server.failure);
        writeFile(server.root + "/listed.txt", "here");
        account = SecretKeys::Account("ftp", "127.0.0.1", server.port, server.user);
    }
    RealFtpServer server;
    QString account;
};

TEST_F(CliKeyring, ASavedSiteAndAnAddressFindTheirPasswordInTheKeyring) {
    const QString siteFile = freshSiteFile();
    {
        SiteTree sites(siteFile);
        sites.load();
        sites.setNewPasswordPlace(SitePassword::kInKeyring);
        sites.addEntry("Work", 0, "127.0.0.1", server.user, server.password,
                       QString::number(server.port), "", "", true);
    }
    ASSERT_FALSE(readFile(siteFile).contains(server.password.toUtf8()));

    // Not in the keyring yet: said, and no login with an empty password.
    CliResult r = runCli({"--site", "Work", "ls"});
    EXPECT_EQ(r.exit, 1) << shown(r);
    EXPECT_TRUE(r.err.contains("in the keyring, which does not have it")) << shown(r);

    ASSERT_TRUE(KeyringStore(account, server.password));
    r = runCli({"--site", "Work", "ls"});
    EXPECT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.out.contains("listed.txt")) << shown(r);

    // An address without a password: the account's entry.
    const QString url = QStringLiteral("ftp://%1@127.0.0.1:%2/").arg(server.user).arg(server.port);
    r = runCli({"ls", url});
    EXPECT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.out.contains("listed.txt")) << shown(r);

    // QUILLON_PASSWORD comes before the keyring.
    QProcessEnvironment env = cliEnvironment();
    env.insert("QUILLON_PASSWORD", "not-the-password");
    r = runCli({"--site", "Work", "ls"}, env);
    EXPECT_EQ(r.exit, 3) << shown(r);
    // The command line reads the keyring and never writes it.
    EXPECT_EQ(KeyringLookup(account), server.password);
}

TEST_F(CliKeyring, ImportPutsTheSitesInTheSiteFileAndThePasswordsInTheKeyring) {
    const QString siteFile = freshSiteFile();
    const QString bookmarks = server.dir->filePath("bookmarks");
    writeFile(bookmarks, QStringLiteral("test server\tftp://%1:%2@127.0.0.1:%3/\n"
                                        "web\thttps://www.example.com/\n")
                             .arg(server.user, server.password)
                             .arg(server.port)
                             .toUtf8());
    CliResult r = runCli({"import", bookmarks});
    ASSERT_EQ(r.exit, 0) << shown(r);
    const QString said = r.out + r.err;
    EXPECT_TRUE(said.contains("1 site(s) and 0 bookmark(s) imported from lftp")) << shown(r);
    EXPECT_TRUE(said.contains("\"web\": its protocol (https)")) << shown(r);
    EXPECT_EQ(KeyringLookup(account), server.password);
    const QByteArray stored = readFile(siteFile);
    EXPECT_TRUE(stored.contains("Imported from lftp"));
    EXPECT_FALSE(stored.contains(server.password.toUtf8()));

    r = runCli({"--site", "test server", "ls"});
    EXPECT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.out.contains("listed.txt")) << shown(r);

    r = runCli({"import", server.dir->filePath("missing")});
    EXPECT_EQ(r.exit, 1) << shown(r);
    EXPECT_TRUE(r.err.contains("Cannot import")) << shown(r);
}

} // namespace
