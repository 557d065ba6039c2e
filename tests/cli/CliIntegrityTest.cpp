// What quillon-cli counts as transferred is the server's file, byte for byte: scripted
// servers that send short files and still say "226", cut TLS data connections, answer
// SFTP reads short or end them early; and resumes that must only continue the remote
// file's own bytes. Each case fails the run, or comes whole, and never leaves a short
// file under its final name.
#include "CliRun.h"
#include "ScriptedServers.h"
#include "SiteTree.h"
#include "SshServers.h"
#include "TestFiles.h"
#include "TlsServers.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The names in a local folder that a user sees or a part file hides.
QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class CliIntegrity : public ::testing::Test {
protected:
    void SetUp() override {
        env = cliEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("QUILLON_PASSWORD"), QStringLiteral("secret"));
        QDir().mkpath(serverRoot());
        QDir().mkpath(localRoot());
    }
    QString serverRoot() const { return home.path() + QStringLiteral("/server"); }
    QString localRoot() const { return home.path() + QStringLiteral("/local"); }
    QString ftpUrl(const ScriptedServer& s, const QString& path) const {
        return QStringLiteral("ftp://user@127.0.0.1:%1/%2").arg(s.port).arg(path);
    }
    CliResult run(const QStringList& args) { return runCli(args, env, 120000); }

    QTemporaryDir home;
    QProcessEnvironment env;
};

// Every way an FTP download can come short while the server says "226 Transfer
// complete", each with a size the program knew.
TEST_F(CliIntegrity, AShortFtpDownloadIsAFailureAndNeverLandsUnderItsName) {
    const QByteArray big = pattern(1048576, 7);
    writeTree(serverRoot(), {{"tree/a.bin", big}, {"tree/b.bin", pattern(300000, 8)},
                             {"single.bin", big}});
    QByteArray text;
    for (int i = 0; text.size() < 1048576; ++i)
        text += "line " + QByteArray::number(i) + " of a text file\n";
    writeFile(serverRoot() + "/notes.txt", text);

    struct Case {
        const char* what;
        QStringList faults;
        QString path;
    } cases[] = {
        // The 150 reply carries no count: only the listing's sizes can tell.
        {"folder, no count", {"half"}, "tree"},
        // SIZE refused: the parent's listing gives the size.
        {"single, SIZE refused", {"half", "size502"}, "single.bin"},
        // ASCII: the server's size against the wire's count.
        {"ascii", {"half"}, "notes.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server = StartFaultyFtp(serverRoot(), c.faults);
        if (!server.ok()) SERVER_REQUIRED(server.failure);
        const QString target = localRoot() + "/" + c.what;
        QDir().mkpath(target);
        const CliResult r = run({"get", "--retries", "1", ftpUrl(server, c.path), target});
        EXPECT_EQ(r.exit, 1) << shown(r);
        EXPECT_TRUE(r.err.contains("Incomplete download")) << shown(r);
        // No file stands under its own name: only hidden parts wait for a resume.
        QStringList shownNames;
        const QString folder = QFileInfo(c.path).suffix().isEmpty() ? target + "/tree" : target;
        for (const QString& name : namesIn(folder))
            if (!name.startsWith(u'.')) shownNames << name;
        EXPECT_TRUE(shownNames.isEmpty()) << shownNames.join(u' ').toStdString() << shown(r);
    }
}

// The same server, well behaved: the files come whole, and the report says each was
// checked against its size; a SIZE answered 550 does not stop the download.
TEST_F(CliIntegrity, WholeFilesAreReportedCheckedAndSizeRefusedStillDownloads) {
    const QMap<QString, QByteArray> tree = {{"tree/a.bin", pattern(70000, 1)},
                                            {"tree/b.txt", QByteArray("one\ntwo\nthree\n")}};
    writeTree(serverRoot(), tree);
    ScriptedServer server = StartFaultyFtp(serverRoot(), {"size550"});
    if (!server.ok()) SERVER_REQUIRED(server.failure);
    CliResult r = run({"get", "--json", ftpUrl(server, "tree"), localRoot()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(localRoot() + "/tree"),
              (QMap<QString, QByteArray>{{"a.bin", tree["tree/a.bin"]},
                                         {"b.txt", tree["tree/b.txt"]}}));
    const QJsonObject report = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QJsonArray files = report["files"].toArray();
    ASSERT_EQ(files.size(), 2) << shown(r);
    for (const QJsonValue& f : files)
        EXPECT_EQ(f.toObject()["verified"].toString(), "size checked") << shown(r);

    // A single file whose SIZE is refused with 550 is fetched all the same.
    QDir().mkpath(localRoot() + "/single");
    r = run({"get", ftpUrl(server, "tree/a.bin"), localRoot() + "/single"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(readFile(localRoot() + "/single/a.bin"), tree["tree/a.bin"]);
}

// Where the server offers checksums, a file whose every size is right but whose bytes are
// not the server's fails; a whole one is reported verified; --no-verify leaves them out.
TEST_F(CliIntegrity, AChecksumTheServerOffersCatchesWhatSizesCannot) {
    const QByteArray data = pattern(300000, 11);
    writeTree(serverRoot(), {{"tree/a.bin", data}, {"tree/b.bin", pattern(1000, 12)}});
    {
        ScriptedServer server = StartFaultyFtp(serverRoot(), {"hash", "flip"});
        if (!server.ok()) SERVER_REQUIRED(server.failure);
        CliResult r = run({"get", "--retries", "1", ftpUrl(server, "tree"), localRoot()});
        EXPECT_EQ(r.exit, 1) << shown(r);
        EXPECT_TRUE(r.err.contains("SHA-256 checksum differs")) << shown(r);
        EXPECT_TRUE(namesIn(localRoot() + "/tree").isEmpty()) << shown(r);
        // Without checksums only the sizes speak, and they are right.
        r = run({"get", "--no-verify", "--json", ftpUrl(server, "tree/a.bin"), localRoot()});
        EXPECT_EQ(r.exit, 0) << shown(r);
        EXPECT_TRUE(r.out.contains("\"verified\":\"size checked\"")) << shown(r);
        QFile::remove(localRoot() + "/a.bin");
    }
    ScriptedServer server = StartFaultyFtp(serverRoot(), {"hash"});
    if (!server.ok()) SERVER_REQUIRED(server.failure);
    const CliResult r = run({"get", "--json", ftpUrl(server, "tree"), localRoot()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(readFile(localRoot() + "/tree/a.bin"), data);
    const QJsonArray files = QJsonDocument::fromJson(r.out.toUtf8()).object()["files"].toArray();
    ASSERT_EQ(files.size(), 2) << shown(r);
    for (const QJsonValue& f : files)
        EXPECT_EQ(f.toObject()["verified"].toString(), "SHA-256 verified") << shown(r);
}

// --on-exists resume continues only what this program wrote of the same file.
TEST_F(CliIntegrity, ResumeNeverAppendsToAFileThatIsNotAPartOfTheRemoteOne) {
    writeFile(serverRoot() + "/data.bin", QByteArray(100000, 'B'));
    QByteArray text;
    for (int i = 0; text.size() < 500000; ++i)
        text += "text line " + QByteArray::number(i) + "\n";
    writeFile(serverRoot() + "/log.txt", text);
    {
        ScriptedServer server = StartFaultyFtp(serverRoot(), {"ignorerest"});
        if (!server.ok()) SERVER_REQUIRED(server.failure);
        // Another file's bytes where the download would resume.
        writeFile(localRoot() + "/data.bin", QByteArray(40000, 'A'));
        CliResult r = run({"get", "-v", "--on-exists", "resume", ftpUrl(server, "data.bin"),
                           localRoot()});
        ASSERT_EQ(r.exit, 0) << shown(r);
        EXPECT_EQ(readFile(localRoot() + "/data.bin"), QByteArray(100000, 'B'));
        EXPECT_TRUE(r.err.contains("not resumed")) << shown(r);
        // A text file's first half, on a server that ignores REST: never appended to.
        writeFile(localRoot() + "/log.txt", text.left(250000));
        r = run({"get", "--on-exists", "resume", ftpUrl(server, "log.txt"), localRoot()});
        ASSERT_EQ(r.exit, 0) << shown(r);
        EXPECT_EQ(readFile(localRoot() + "/log.txt"), text);
    }
    // An overwrite cut short leaves its part beside the old file: the next run resumes
    // the part, never the old file.
    writeFile(serverRoot() + "/data.bin", pattern(1048576, 3));
    writeFile(localRoot() + "/data.bin", QByteArray(40000, 'A'));
    {
        ScriptedServer half = StartFaultyFtp(serverRoot(), {"half"});
        if (!half.ok()) SERVER_REQUIRED(half.failure);
        const CliResult r = run({"get", "--retries", "1", "--on-exists", "overwrite",
                                 ftpUrl(half, "data.bin"), localRoot()});
        ASSERT_EQ(r.exit, 1) << shown(r);
        EXPECT_EQ(readFile(localRoot() + "/data.bin"), QByteArray(40000, 'A'));
    }
    ScriptedServer server = StartFaultyFtp(serverRoot(), {});
    if (!server.ok()) SERVER_REQUIRED(server.failure);
    const CliResult r =
        run({"get", "-v", "--on-exists", "resume", ftpUrl(server, "data.bin"), localRoot()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.err.contains("from byte 524288")) << shown(r);
    EXPECT_EQ(readFile(localRoot() + "/data.bin"), pattern(1048576, 3));
    EXPECT_EQ(namesIn(localRoot()), (QStringList{"data.bin", "log.txt"}));
}

// An address of the server's top folder fetches the whole tree into a folder named after
// the host; a saved site's port is held to the rule an address's is.
TEST_F(CliIntegrity, TheTopFolderComesDownAndASavedSitesPortIsCheckedAsAnAddressIs) {
    const QMap<QString, QByteArray> tree = {{"a.bin", pattern(1000, 1)},
                                            {"sub/b.bin", pattern(2000, 2)}};
    writeTree(serverRoot(), tree);
    ScriptedServer server = StartFaultyFtp(serverRoot(), {});
    if (!server.ok()) SERVER_REQUIRED(server.failure);
    CliResult r = run({"get", ftpUrl(server, ""), localRoot()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(localRoot() + "/127.0.0.1"), tree);

    const QString dataDir = home.path() + "/data/1Quillon";
    QDir().mkpath(dataDir);
    {
        SiteTree sites(dataDir + "/sites.usm");
        sites.load();
        for (const char* port : {"21x", "99999", "+21", " 21"})
            ASSERT_GE(sites.addEntry(QStringLiteral("port %1").arg(port), 0, "127.0.0.1", "user",
                                     "pw", port, localRoot(), "/", true),
                      0);
    }
    for (const char* port : {"21x", "99999", "+21", " 21"}) {
        SCOPED_TRACE(port);
        r = run({"--site", QStringLiteral("port %1").arg(port), "ls"});
        EXPECT_NE(r.exit, 0) << shown(r);
        EXPECT_TRUE(r.err.contains("The port must be a number from 1 to 65535")) << shown(r);
    }
}

// A server without UTF-8 whose names are Latin-1 bytes: they show readably and go back to
// the server as the bytes it listed, with no --charset; a byte percent-encoded in an
// address reaches the server as that byte.
TEST_F(CliIntegrity, NamesThatAreNotUtf8AreListedFetchedAsTheyAre) {
    // Names on the server's disk as Latin-1 bytes.
    const QByteArray root = QFile::encodeName(serverRoot());
    ASSERT_EQ(::mkdir((root + "/r\xe9sum\xe9").constData(), 0755), 0);
    const auto put = [](const QByteArray& path, const QByteArray& data) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path.constData();
        ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
        ::close(fd);
    };
    put(root + "/caf\xe9.bin", pattern(3000, 1));
    put(root + "/r\xe9sum\xe9/na\xefve.bin", pattern(4000, 2));
    ScriptedServer server = StartFaultyFtp(serverRoot(), {"latin1"});
    if (!server.ok()) SERVER_REQUIRED(server.failure);
    CliResult r = run({"ls", ftpUrl(server, "")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("caf\xc3\xa9.bin"))) << shown(r);
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("r\xc3\xa9sum\xc3\xa9"))) << shown(r);
    r = run({"get", ftpUrl(server, ""), localRoot()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(localRoot() + "/127.0.0.1"),
              (QMap<QString, QByteArray>{
                  {QString::fromUtf8("caf\xc3\xa9.bin"), pattern(3000, 1)},
                  {QString::fromUtf8("r\xc3\xa9sum\xc3\xa9/na\xc3\xafve.bin"), pattern(4000, 2)}}));
    r = run({"get", ftpUrl(server, "caf%E9.bin"), localRoot() + "/one"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(readFile(localRoot() + QString::fromUtf8("/one/caf\xc3\xa9.bin")), pattern(3000, 1));
}

// Names and replies reach the terminal as text: an escape sequence in a name never
// reaches it as one.
TEST_F(CliIntegrity, ServerTextReachesTheTerminalEscaped) {
    writeFile(serverRoot() + QString::fromUtf8("/evil\x1b[2J.bin"), pattern(1000, 3));
    ScriptedServer server = StartFaultyFtp(serverRoot(), {"half"});
    if (!server.ok()) SERVER_REQUIRED(server.failure);
    for (const QString& path : {QStringLiteral("no%1B]0;title%07such.bin"), QStringLiteral("")}) {
        const CliResult r = run({"get", "-v", "--retries", "1", ftpUrl(server, path), localRoot()});
        EXPECT_NE(r.exit, 0) << shown(r);
        for (QChar c : r.err)
            EXPECT_TRUE(c == u'\n' || c.unicode() >= 0x20) << shown(r);
        if (!path.isEmpty()) EXPECT_TRUE(r.err.contains("\\x1b]0;title\\x07")) << shown(r);
    }
}

// FTP over TLS: only the server's close_notify says the data all came; after it, a reset
// takes nothing away.
TEST_F(CliIntegrity, TlsDataEndsAreJudgedByCloseNotify) {
    TestPki pki;
    if (!pki.failure().isEmpty()) SERVER_REQUIRED(pki.failure());
    const TestCertificate cert = pki.Issue("faulty", {"IP:127.0.0.1"});
    const QByteArray big = pattern(1048576, 5);
    writeTree(serverRoot(), {{"cut/big.bin", big}});
    for (int i = 0; i < 30; ++i)
        writeFile(serverRoot() + QStringLiteral("/empty/e%1.dat").arg(i), QByteArray());
    writeFile(serverRoot() + "/empty/full.bin", pattern(5000, 6));
    const QStringList tls{"--tls", "require", "--ca", pki.caFile(), "--tls-max", "1.2"};
    {
        ScriptedServer server = StartFaultyFtp(serverRoot(), {"cut"}, cert.certFile, cert.keyFile);
        if (!server.ok()) SERVER_REQUIRED(server.failure);
        // A single file: no size asked of the server beyond its SIZE, and a folder, whose
        // listing gave the size.
        CliResult r = run(tls + QStringList{"get", "--retries", "1", ftpUrl(server, "cut/big.bin"),
                                            localRoot()});
        EXPECT_EQ(r.exit, 1) << shown(r);
        EXPECT_FALSE(QFileInfo::exists(localRoot() + "/big.bin"));
        r = run(tls + QStringList{"get", "--retries", "1", ftpUrl(server, "cut"), localRoot()});
        EXPECT_EQ(r.exit, 1) << shown(r);
        EXPECT_TRUE(r.err.contains("close_notify")) << shown(r);
        EXPECT_FALSE(QFileInfo::exists(localRoot() + "/cut/big.bin"));
    }
    ScriptedServer server =
        StartFaultyFtp(serverRoot(), {"notifyrst"}, cert.certFile, cert.keyFile);
    if (!server.ok()) SERVER_REQUIRED(server.failure);
    const CliResult r =
        run(tls + QStringList{"get", "--retries", "1", ftpUrl(server, "empty"), localRoot()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.err.contains("31 file(s) transferred")) << shown(r);
    EXPECT_EQ(readFile(localRoot() + "/empty/full.bin"), pattern(5000, 6));
}

// SFTP lets a server answer a read with less than was asked, and a server may say EOF
// before the end: the first is read on to the end, the second fails.
TEST_F(CliIntegrity, SftpReadsGoOnToTheEndAndAnEarlyEndFails) {
    const QString key = home.path() + "/host_key";
    QProcess keygen;
    keygen.start("ssh-keygen", {"-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "", "-f", key});
    if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0)
        SERVER_REQUIRED(QString::fromUtf8(keygen.readAllStandardError()));
    const QString fingerprint = KeyFingerprint(key + ".pub");
    writeFile(serverRoot() + "/five.bin", pattern(5000, 9));
    writeFile(serverRoot() + "/tenth.bin", pattern(100000, 10));
    const auto url = [this](const ScriptedServer& s, const QString& path) {
        return QStringLiteral("sftp://user@127.0.0.1:%1/%2").arg(s.port).arg(path);
    };
    {
        ScriptedServer server = StartFaultySftp(serverRoot(), {"short"}, key);
        if (!server.ok()) SERVER_REQUIRED(server.failure);
        const CliResult r =
            run({"get", "--fingerprint", fingerprint, url(server, "five.bin"), localRoot()});
        ASSERT_EQ(r.exit, 0) << shown(r);
        EXPECT_EQ(readFile(localRoot() + "/five.bin"), pattern(5000, 9));
    }
    ScriptedServer server = StartFaultySftp(serverRoot(), {"eof"}, key);
    if (!server.ok()) SERVER_REQUIRED(server.failure);
    CliResult r = run({"get", "--retries", "1", "--fingerprint", fingerprint,
                       url(server, "tenth.bin"), localRoot()});
    EXPECT_EQ(r.exit, 1) << shown(r);
    EXPECT_FALSE(QFileInfo::exists(localRoot() + "/tenth.bin"));
    // Resume over SFTP continues only a part of the same file, too.
    writeFile(localRoot() + "/five.bin", QByteArray(4000, 'A'));
    r = run({"get", "--on-exists", "resume", "--fingerprint", fingerprint,
             url(server, "five.bin"), localRoot()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(readFile(localRoot() + "/five.bin"), pattern(5000, 9));
}

} // namespace
