// Other clients' site files brought into the site tree: FileZilla's sitemanager.xml with
// nested folders and every protocol it has, WinSCP's sessions with their obfuscated
// passwords, lftp's bookmarks; passwords into the real keyring, none in the site file; and
// without a keyring, the sites without their passwords.
#include "SiteImport.h"
#include "FtpDataMode.h"
#include "PasswordForms.h"
#include "SecretKeys.h"
#include "Secrets.h"
#include "ServerRequired.h"
#include "SiteTree.h"
#include "TestFiles.h"
#include "TestKeyring.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// WinSCP's stored form of a password as its documentation describes it: each byte b
// written as the two hex digits of (~b ^ 0xA3); a flag 0xFF, a reserved 0, the length,
// a count of filler bytes, the fillers, the user name and host followed by the password,
// then more filler.
QString winScpStored(const QString& password, const QString& user, const QString& host) {
    const QByteArray plain = (user + host + password).toLatin1();
    QByteArray out;
    const auto put = [&](int v) {
        out += QByteArray::number((~v ^ 0xA3) & 0xFF, 16).rightJustified(2, '0').toUpper();
    };
    put(0xFF);
    put(0);
    put(int(plain.size()));
    put(3);
    for (int filler : {0x11, 0x22, 0x33})
        put(filler);
    for (const char c : plain)
        put(uchar(c));
    for (int filler : {0x44, 0x55})
        put(filler);
    return QString::fromLatin1(out);
}

const SiteEntry* find(const SiteTree& tree, const QStringList& path) {
    const std::vector<std::unique_ptr<SiteEntry>>* level = &tree.topLevel().front()->children;
    const SiteEntry* found = nullptr;
    for (const QString& label : path) {
        found = nullptr;
        for (const auto& e : *level)
            if (e->label == label) found = e.get();
        if (!found) return nullptr;
        level = &found->children;
    }
    return found;
}

SiteConnection connectionOf(const SiteTree& tree, const QStringList& path) {
    const SiteEntry* e = find(tree, path);
    EXPECT_TRUE(e) << path.join('/').toStdString();
    return e ? tree.connection(tree.indexOf(e)).value_or(SiteConnection()) : SiteConnection();
}

const QByteArray kFileZilla = R"(<?xml version="1.0" encoding="UTF-8"?>
<FileZilla3 version="3.66.0" platform="*nix">
  <Servers>
    <Server>
      <Host>ftp.example.org</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type>
      <User>alice</User><Pass encoding="base64">YWxpY2UtZnotcHc=</Pass><Logontype>1</Logontype>
      <PasvMode>MODE_ACTIVE</PasvMode><EncodingType>Custom</EncodingType>
      <CustomEncoding>ISO-8859-1</CustomEncoding>
      <Name>Top FTP</Name><LocalDir>/home/alice/site</LocalDir>
      <RemoteDir>1 0 3 www 9 html root</RemoteDir>
      <Bookmark><Name>Logs</Name><LocalDir>/home/alice/logs</LocalDir><RemoteDir>1 0 4 logs</RemoteDir></Bookmark>
    </Server>
    <Folder expanded="1">Work
      <Server>
        <Host>ssh.example.org</Host><Port>2222</Port><Protocol>1</Protocol><User>deploy</User>
        <Logontype>5</Logontype><Keyfile>/home/alice/.ssh/id_ed25519</Keyfile><Name>Deploy</Name>
      </Server>
      <Folder expanded="0">Legacy
        <Server>
          <Host>old.example.org</Host><Port>990</Port><Protocol>3</Protocol><User>bob</User>
          <Pass encoding="base64">Ym9iLWZ6LXB3</Pass><Logontype>1</Logontype><Name>Old Box</Name>
        </Server>
        <Server>
          <Host>strict.example.org</Host><Port>21</Port><Protocol>4</Protocol><User>sue</User>
          <Pass encoding="base64">c3VlLWZ6LXB3</Pass><Logontype>1</Logontype><Name>Strict</Name>
        </Server>
        <Server>
          <Host>plain.example.org</Host><Port>21</Port><Protocol>6</Protocol><User>pat</User>
          <Logontype>2</Logontype><Name>Plain</Name>
        </Server>
      </Folder>
    </Folder>
    <Server>
      <Host>mirror.example.org</Host><Port>21</Port><Protocol>0</Protocol><Logontype>0</Logontype>
      <Name>Mirror</Name>
    </Server>
    <Server>
      <Host>s3.amazonaws.com</Host><Port>443</Port><Protocol>7</Protocol><User>key</User>
      <Logontype>1</Logontype><Name>Bucket</Name>
    </Server>
    <Server>
      <Host>locked.example.org</Host><Port>21</Port><Protocol>0</Protocol><User>lee</User>
      <Pass encoding="crypt">AAAA</Pass><Logontype>1</Logontype><Name>Locked</Name>
    </Server>
  </Servers>
</FileZilla3>
)";

class SiteImportTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString siteFile() const { return dir.filePath("sites.usm"); }
    // Reads the sample, adds it to a tree in the test's folder; the tree read back.
    std::unique_ptr<SiteTree> imported(const QByteArray& sample, const QString& name,
                                       Secrets* secrets, SiteImportResult* read,
                                       SiteImport::Added* added) {
        writeFile(dir.filePath(name), sample);
        *read = SiteImport::Read(dir.filePath(name));
        SiteTree tree(siteFile());
        tree.load();
        tree.setNewPasswordPlace(SitePassword::kInKeyring);
        *added = SiteImport::Apply(*read, tree, secrets);
        if (secrets) EXPECT_TRUE(secrets->WaitIdle());
        auto again = std::make_unique<SiteTree>(siteFile());
        again->load();
        return again;
    }
};

TEST(SiteImportFormats, FileZillaFoldersAndWinScpPasswordsDecode) {
    const struct {
        const char* stored;
        const char* path;
    } paths[] = {{"1 0 4 home 5 alice", "/home/alice"},
                 {"1 0 6 my dir 3 sub", "/my dir/sub"},
                 {"1 0", "/"},
                 {"", ""}};
    for (const auto& c : paths)
        EXPECT_EQ(SiteImport::FileZillaPath(c.stored), QString(c.path)) << c.stored;

    const QString stored = winScpStored("s3cr3t!", "deploy", "ssh.example.org");
    EXPECT_EQ(SiteImport::WinScpPassword(stored, "deploy", "ssh.example.org"), "s3cr3t!");
    for (const char* bad : {"", "A", "XYZ1", "A3A3"})
        EXPECT_FALSE(SiteImport::WinScpPassword(bad, "u", "h").has_value()) << bad;
}

class ImportIntoKeyring : public SiteImportTest {
protected:
    void SetUp() override {
        const TestKeyring& keyring = StartKeyring();
        if (!keyring.ok()) SERVER_REQUIRED(keyring.failure);
        ASSERT_TRUE(secrets.ProbeAndWait());
    }
    void expectNoPasswordInFile(const QStringList& passwords) {
        const QByteArray bytes = readFile(siteFile());
        for (const QString& p : passwords)
            for (const QByteArray& form : passwordForms(p))
                EXPECT_FALSE(bytes.contains(form)) << form.toStdString();
    }
    Secrets secrets;
};

TEST_F(ImportIntoKeyring, FileZillaSitesKeepTheirFoldersProtocolsAndPasswords) {
    SiteImportResult read;
    SiteImport::Added added;
    const auto tree = imported(kFileZilla, "sitemanager.xml", &secrets, &read, &added);
    EXPECT_EQ(read.source, "FileZilla");
    EXPECT_EQ(added.sites, 7);
    EXPECT_EQ(added.bookmarks, 1);
    EXPECT_EQ(added.passwords, 3);
    const QString top = "Imported from FileZilla";

    const SiteConnection ftp = connectionOf(*tree, {top, "Top FTP"});
    EXPECT_EQ(ftp.host, "ftp.example.org");
    EXPECT_EQ(ftp.user, "alice");
    EXPECT_EQ(ftp.remoteDir, "/www/html root");
    EXPECT_EQ(ftp.localDir, "/home/alice/site");
    EXPECT_EQ(ftp.tlsMode, RemoteSite::TlsIfOffered);
    EXPECT_EQ(ftp.dataMode, FtpDataMode::Active);
    EXPECT_EQ(ftp.charset, "ISO-8859-1");
    EXPECT_EQ(ftp.passwordPlace, SitePassword::kInKeyring);
    EXPECT_TRUE(ftp.PasswordMissing()); // read back from the file: the keyring has it
    const SiteConnection logs = connectionOf(*tree, {top, "Top FTP", "Logs"});
    EXPECT_EQ(logs.remoteDir, "/logs");
    EXPECT_EQ(logs.localDir, "/home/alice/logs");

    const SiteConnection deploy = connectionOf(*tree, {top, "Work", "Deploy"});
    EXPECT_TRUE(deploy.sftp);
    EXPECT_EQ(deploy.port, "2222");
    EXPECT_EQ(deploy.keyFile, "/home/alice/.ssh/id_ed25519");
    EXPECT_FALSE(deploy.PasswordMissing()); // the key logs in
    EXPECT_EQ(connectionOf(*tree, {top, "Work", "Legacy", "Old Box"}).tlsMode,
              RemoteSite::TlsImplicit);
    EXPECT_EQ(connectionOf(*tree, {top, "Work", "Legacy", "Strict"}).tlsMode,
              RemoteSite::TlsRequired);
    const SiteConnection plain = connectionOf(*tree, {top, "Work", "Legacy", "Plain"});
    EXPECT_EQ(plain.tlsMode, RemoteSite::NoTls);
    EXPECT_EQ(plain.passwordPlace, SitePassword::kAskEachRun); // FileZilla asked for it too
    EXPECT_EQ(connectionOf(*tree, {top, "Mirror"}).user, "anonymous");
    EXPECT_EQ(find(*tree, {top, "Bucket"}), nullptr);
    EXPECT_EQ(connectionOf(*tree, {top, "Locked"}).passwordPlace, SitePassword::kAskEachRun);
    ASSERT_EQ(read.leftOut.size(), 2) << read.leftOut.join('\n').toStdString();
    EXPECT_TRUE(read.leftOut[0].contains("\"Bucket\"")) << read.leftOut[0].toStdString();
    EXPECT_TRUE(read.leftOut[1].contains("master password")) << read.leftOut[1].toStdString();
    const QString summary = SiteImport::Summary(read, added);
    EXPECT_TRUE(summary.startsWith("7 site(s) and 1 bookmark(s) imported from FileZilla"))
        << summary.toStdString();

    EXPECT_EQ(KeyringLookup(SecretKeys::Account("ftp", "ftp.example.org", 21, "alice")),
              "alice-fz-pw");
    EXPECT_EQ(KeyringLookup(SecretKeys::Account("ftp", "old.example.org", 990, "bob")),
              "bob-fz-pw");
    EXPECT_EQ(KeyringLookup(SecretKeys::Account("ftp", "strict.example.org", 21, "sue")),
              "sue-fz-pw");
    expectNoPasswordInFile({"alice-fz-pw", "bob-fz-pw", "sue-fz-pw"});
}

TEST_F(ImportIntoKeyring, WinScpSessionsAndLftpBookmarks) {
    const QString winscp =
        QStringLiteral("[Configuration\\Interface]\nRandomSeedFile=x\n"
                       "[Sessions\\Default%20Settings]\nHostName=\n"
                       "[Sessions\\Work/Deploy%20Box]\nHostName=ssh.example.org\n"
                       "PortNumber=2200\nUserName=deploy\nPassword=%1\nFSProtocol=2\n"
                       "LocalDirectory=/home/me/deploy\nRemoteDirectory=/srv/www\n"
                       "[Sessions\\ftp%20site]\nHostName=ftp.example.net\nUserName=frank\n"
                       "Password=%2\nFSProtocol=5\nFtps=3\n"
                       "[Sessions\\dav]\nHostName=dav.example.net\nFSProtocol=6\n")
            .arg(winScpStored("deploy-ws-pw", "deploy", "ssh.example.org"),
                 winScpStored("frank-ws-pw", "frank", "ftp.example.net"));
    SiteImportResult read;
    SiteImport::Added added;
    auto tree = imported(winscp.toUtf8(), "WinSCP.ini", &secrets, &read, &added);
    EXPECT_EQ(read.source, "WinSCP");
    EXPECT_EQ(added.sites, 2);
    const SiteConnection deploy =
        connectionOf(*tree, {"Imported from WinSCP", "Work", "Deploy Box"});
    EXPECT_TRUE(deploy.sftp);
    EXPECT_EQ(deploy.port, "2200");
    EXPECT_EQ(deploy.remoteDir, "/srv/www");
    EXPECT_EQ(deploy.localDir, "/home/me/deploy");
    const SiteConnection ftp = connectionOf(*tree, {"Imported from WinSCP", "ftp site"});
    EXPECT_EQ(ftp.tlsMode, RemoteSite::TlsRequired);
    EXPECT_EQ(ftp.port, "21");
    ASSERT_EQ(read.leftOut.size(), 1);
    EXPECT_TRUE(read.leftOut[0].contains("\"dav\"")) << read.leftOut[0].toStdString();
    EXPECT_EQ(KeyringLookup(SecretKeys::Account("sftp", "ssh.example.org", 2200, "deploy")),
              "deploy-ws-pw");
    EXPECT_EQ(KeyringLookup(SecretKeys::Account("ftp", "ftp.example.net", 21, "frank")),
              "frank-ws-pw");
    expectNoPasswordInFile({"deploy-ws-pw", "frank-ws-pw"});

    const QByteArray lftp = "mirror\tftp://ftp.example.com/pub\n"
                            "work\tftp://u:p%40ss-lf@files.example.com:2121/incoming\n"
                            "box\tsftp://me@box.example.com/srv\n"
                            "tls\tftps://t:tls-lf-pw@secure.example.com\n"
                            "web\thttp://www.example.com/\n";
    tree = imported(lftp, "bookmarks", &secrets, &read, &added);
    EXPECT_EQ(read.source, "lftp");
    EXPECT_EQ(added.sites, 4);
    EXPECT_EQ(connectionOf(*tree, {"Imported from lftp", "mirror"}).user, "anonymous");
    const SiteConnection work = connectionOf(*tree, {"Imported from lftp", "work"});
    EXPECT_EQ(work.port, "2121");
    EXPECT_EQ(work.remoteDir, "/incoming");
    EXPECT_TRUE(connectionOf(*tree, {"Imported from lftp", "box"}).sftp);
    EXPECT_EQ(connectionOf(*tree, {"Imported from lftp", "tls"}).tlsMode, RemoteSite::TlsImplicit);
    ASSERT_EQ(read.leftOut.size(), 1);
    EXPECT_TRUE(read.leftOut[0].contains("\"web\""));
    EXPECT_EQ(KeyringLookup(SecretKeys::Account("ftp", "files.example.com", 2121, "u")), "p@ss-lf");
    EXPECT_EQ(KeyringLookup(SecretKeys::Account("ftp", "secure.example.com", 990, "t")),
              "tls-lf-pw");
    expectNoPasswordInFile({"p@ss-lf", "tls-lf-pw", "deploy-ws-pw"});
}

TEST_F(SiteImportTest, WithoutAKeyringSitesComeWithoutTheirPasswords) {
    SiteImportResult read;
    SiteImport::Added added;
    const auto tree = imported(kFileZilla, "sitemanager.xml", nullptr, &read, &added);
    EXPECT_EQ(added.sites, 7);
    EXPECT_EQ(added.passwords, 0);
    ASSERT_EQ(added.notes.size(), 1);
    EXPECT_TRUE(added.notes[0].startsWith("3 password(s) were not brought over"));
    const SiteConnection ftp = connectionOf(*tree, {"Imported from FileZilla", "Top FTP"});
    EXPECT_EQ(ftp.passwordPlace, SitePassword::kAskEachRun);
    EXPECT_TRUE(ftp.PasswordMissing());
    EXPECT_FALSE(readFile(siteFile()).contains("alice-fz-pw"));
}

TEST_F(SiteImportTest, AFileOfNoKnownKindSaysWhy) {
    writeFile(dir.filePath("broken.xml"), "<?xml version=\"1.0\"?><FileZilla3><Servers><Server>");
    const SiteImportResult broken = SiteImport::Read(dir.filePath("broken.xml"));
    EXPECT_TRUE(broken.sites.isEmpty());
    EXPECT_FALSE(broken.error.isEmpty());
    EXPECT_FALSE(SiteImport::Read(dir.filePath("missing")).error.isEmpty());
}

} // namespace
