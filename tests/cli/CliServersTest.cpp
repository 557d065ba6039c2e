// quillon-cli as a script runs it: the real program against pyftpdlib and vsftpd (and
// through microsocks), with no display, judged by its exit status, its output and the
// files it leaves.
#include "ServerRequired.h"
#include "CliRun.h"
#include "RealServerTest.h"
#include "Scratch.h"
#include "SiteTree.h"
#include "SocksServers.h"
#include "SshServers.h"
#include "TestFiles.h"
#include "TestLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Three levels, an empty file, a file of a few MiB, names with spaces and UTF-8, a
// hidden file and a text file with LF line ends.
QMap<QString, QByteArray> sampleTree() {
    return {
        {"top.bin", pattern(4000, 1)},
        {"empty.dat", QByteArray()},
        {"big.bin", pattern(3 * 1024 * 1024 + 17, 2)},
        {"notes.txt", "first line\nsecond line\n"},
        {"a folder/with space.bin", pattern(1234, 3)},
        {"a folder/.hidden", pattern(10, 4)},
        {QString::fromUtf8("a folder/\xC3\xBCn\xC3\xAF c\xC3\xB6"
                           "de/deep.bin"),
         pattern(5000, 5)},
        {QString::fromUtf8("a folder/\xC3\xBCn\xC3\xAF c\xC3\xB6"
                           "de/zero.bin"),
         QByteArray()},
    };
}

class CliServers : public RealServerTest {
protected:
    void SetUp() override {
        RealServerTest::SetUp();
        if (stopped()) return;
        ASSERT_TRUE(local.isValid());
    }
    // The address of a path below the login folder, with the password in it.
    QString url(const QString& path = {}) const {
        return QStringLiteral("ftp://%1:%2@127.0.0.1:%3/%4")
            .arg(server.user, server.password)
            .arg(server.port)
            .arg(QString::fromUtf8(QUrl::toPercentEncoding(path, "/")));
    }
    // The same without the password, which then comes from elsewhere.
    QString urlWithoutPassword(const QString& path = {}) const {
        return QStringLiteral("ftp://%1@127.0.0.1:%2/%3")
            .arg(server.user)
            .arg(server.port)
            .arg(path);
    }
    QString onServer(const QString& path) const { return server.root + u'/' + path; }

    QTemporaryDir local;
};

TEST_P(CliServers, ATreeGoesUpAndComesBackByteIdenticalAndTheCommandsWorkOnIt) {
    const QMap<QString, QByteArray> tree = sampleTree();
    const QString source = local.path() + QStringLiteral("/tree");
    writeTree(source, tree);

    CliResult r = runCli({"mkdir", url("up")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    r = runCli({"put", "-j", "3", source, local.path() + "/tree/top.bin", url("up")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.err.contains("9 file(s) transferred")) << shown(r);
    EXPECT_EQ(fileTree(onServer("up/tree")), tree);
    EXPECT_EQ(readFile(onServer("up/top.bin")), tree["top.bin"]);

    // ls: exact sizes, folders and the hidden file.
    r = runCli({"ls", url("up/tree/a folder")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(
        QRegularExpression("^- 1234 \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d with space\\.bin$")))
        << shown(r);
    EXPECT_TRUE(lines.contains(QRegularExpression("^- 10 .* \\.hidden$"))) << shown(r);
    EXPECT_TRUE(
        lines.contains(QRegularExpression(QString::fromUtf8("^d - .* \xC3\xBCn\xC3\xAF c\xC3\xB6"
                                                            "de$"))))
        << shown(r);
    r = runCli({"ls", "--json", url("up/tree")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    const QJsonArray entries = QJsonDocument::fromJson(r.out.toUtf8()).array();
    bool sawBig = false;
    for (const QJsonValue& v : entries) {
        if (v["name"].toString() == "big.bin") {
            sawBig = true;
            EXPECT_EQ(v["size"].toDouble(), double(tree["big.bin"].size()));
            EXPECT_EQ(v["type"].toString(), "file");
        }
    }
    EXPECT_TRUE(sawBig) << shown(r);
    // Raw: as the server sent it, a machine listing (MLSD) where the server offers one.
    r = runCli({"ls", "--raw", url("up/tree")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    const QString size = QString::number(tree["big.bin"].size());
    EXPECT_TRUE(r.out.contains(size + " ") || r.out.contains("size=" + size + ";")) << shown(r);

    // Down again, the folder and one file, into a folder that does not exist yet.
    const QString back = local.path() + QStringLiteral("/back");
    r = runCli({"get", url("up/tree"), back});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(back + "/tree"), tree);
    r = runCli({"get", url("up/top.bin"), back});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(readFile(back + "/top.bin"), tree["top.bin"]);

    // mv, chmod, quote.
    r = runCli({"mv", url("up/top.bin"), "up/tree/moved.bin"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_FALSE(QFileInfo::exists(onServer("up/top.bin")));
    EXPECT_EQ(readFile(onServer("up/tree/moved.bin")), tree["top.bin"]);
    r = runCli({"chmod", "600", url("up/tree/moved.bin")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(onServer("up/tree/moved.bin")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    r = runCli({"quote", url("up"), "PWD", "NOOP"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(
        r.out.contains(QRegularExpression("^257 .*/up\"", QRegularExpression::MultilineOption)))
        << shown(r);
    EXPECT_TRUE(r.out.contains(QRegularExpression("^200 ", QRegularExpression::MultilineOption)))
        << shown(r);
    r = runCli({"quote", url(), "NO-SUCH-COMMAND"});
    EXPECT_EQ(r.exit, 1) << shown(r);
    EXPECT_TRUE(r.out.startsWith("5")) << shown(r);

    // rm: a file; a folder only with -r, then with everything in it.
    r = runCli({"rm", url("up/tree/moved.bin")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_FALSE(QFileInfo::exists(onServer("up/tree/moved.bin")));
    r = runCli({"rm", url("up")});
    EXPECT_EQ(r.exit, 1) << shown(r);
    EXPECT_TRUE(QFileInfo::exists(onServer("up/tree/big.bin")));
    // Links are deleted as links, never entered: what they lead to stays.
    writeFile(onServer("keep/kept.bin"), "kept");
    ASSERT_TRUE(QFile::link(onServer("keep"), onServer("up/tree/link")));
    ASSERT_TRUE(QFile::link(onServer("keep"), onServer("link")));
    // Entries a guessed listing would miss or misname go too.
    writeFile(onServer("up/tree/.hidden"), "h");
    // A LIST line cannot tell spaces at a name's ends; vsftpd offers no machine listing.
    if (std::string(GetParam()) != "vsftpd") writeFile(onServer("up/tree/ spaced both ends "), "s");
    r = runCli({"rm", "-r", url("link")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_FALSE(QFileInfo(onServer("link")).isSymLink());
    r = runCli({"rm", "-r", url("up")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_FALSE(QFileInfo::exists(onServer("up")));
    EXPECT_EQ(readFile(onServer("keep/kept.bin")), QByteArray("kept"));
}

TEST_P(CliServers, EachFailureHasItsExitStatusAndItsReason) {
    writeFile(onServer("there.bin"), "x");
    // A wrong password: 3, with the server's reply.
    CliResult r = runCli(
        {"ls", QStringLiteral("ftp://%1:wrong@127.0.0.1:%2/").arg(server.user).arg(server.port)});
    EXPECT_EQ(r.exit, 3) << shown(r);
    EXPECT_TRUE(r.err.contains("530")) << shown(r);
    // Nothing listening: 3, in words.
    r = runCli({"ls", QStringLiteral("ftp://u:p@127.0.0.1:%1/").arg(freePort())});
    EXPECT_EQ(r.exit, 3) << shown(r);
    EXPECT_TRUE(r.err.contains("Connection refused")) << shown(r);
    // A missing file: 1, the path and the reply; nothing is made locally.
    r = runCli({"get", url("missing.bin"), local.path()});
    EXPECT_EQ(r.exit, 1) << shown(r);
    EXPECT_TRUE(r.err.contains("missing.bin") && r.err.contains("550")) << shown(r);
    EXPECT_FALSE(QFileInfo::exists(local.path() + "/missing.bin"));
    // A bad option or a bad address: 2, with the usage.
    r = runCli({"get", "--on-exists", "sometimes", url("there.bin")});
    EXPECT_EQ(r.exit, 2) << shown(r);
    EXPECT_TRUE(r.err.contains("Usage: quillon-cli")) << shown(r);
    r = runCli({"ls", "ftp://127.0.0.1:99999/"});
    EXPECT_EQ(r.exit, 2) << shown(r);
    // A local file that is not there: 1.
    r = runCli({"put", local.path() + "/nothing-here", url()});
    EXPECT_EQ(r.exit, 1) << shown(r);
    EXPECT_TRUE(r.err.contains("nothing-here")) << shown(r);
    // Help: 0, on stdout.
    r = runCli({"put", "--help"});
    EXPECT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.out.contains("put LOCAL... URL")) << shown(r);
}

TEST_P(CliServers, AnExistingTargetIsHandledAsOnExistsSaysAndNeverSilentlyOverwritten) {
    const QByteArray server1 = pattern(20000, 7);
    writeFile(onServer("f.bin"), server1);
    // The server's user may replace it (vsftpd logs in a user of its own).
    QFile::setPermissions(onServer("f.bin"), QFile::Permissions(0x6666));
    const QString target = local.path() + "/f.bin";

    struct Case {
        const char* choice; // nullptr: the default
        int exit;
        QByteArray localBefore;
        QByteArray localAfter;
        const char* renamedTo; // a second file that must appear
    };
    const QByteArray old = "an older local copy";
    const Case cases[] = {
        {nullptr, 1, old, old, nullptr},
        {"fail", 1, old, old, nullptr},
        {"skip", 0, old, old, nullptr},
        {"overwrite", 0, old, server1, nullptr},
        {"resume", 0, server1.left(7000), server1, nullptr},
        {"rename", 0, old, old, "renamed"},
    };
    for (const Case& c : cases) {
        QDir(local.path()).removeRecursively();
        QDir().mkpath(local.path());
        writeFile(target, c.localBefore);
        QStringList args = {"get", url("f.bin"), local.path()};
        if (c.choice) args << "--on-exists" << c.choice;
        const CliResult r = runCli(args);
        const std::string name = c.choice ? c.choice : "default";
        EXPECT_EQ(r.exit, c.exit) << name << "\n" << shown(r);
        EXPECT_EQ(readFile(target), c.localAfter) << name;
        const QStringList present = QDir(local.path()).entryList(QDir::Files | QDir::Hidden);
        if (c.renamedTo) {
            ASSERT_EQ(present.size(), 2) << name << " " << present.join(' ').toStdString();
            for (const QString& f : present) {
                if (f != "f.bin") {
                    EXPECT_EQ(readFile(local.path() + '/' + f), server1) << name;
                }
            }
        } else {
            EXPECT_EQ(present, QStringList({"f.bin"})) << name; // no part file left behind
        }
        if (c.exit == 1) {
            EXPECT_TRUE(r.err.contains("exists")) << name << "\n" << shown(r);
        }
    }

    // Uploads too: the default refuses, overwrite replaces.
    const QString mine = local.path() + "/f.bin";
    writeFile(mine, "my version");
    CliResult r = runCli({"put", mine, url()});
    EXPECT_EQ(r.exit, 1) << shown(r);
    EXPECT_EQ(readFile(onServer("f.bin")), server1);
    r = runCli({"put", "--on-exists", "overwrite", mine, url()});
    EXPECT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(readFile(onServer("f.bin")), QByteArray("my version"));
}

TEST_P(CliServers, ASavedSiteGivesTheAccountAndTheFolder) {
    writeTree(onServer("pub"), {{"in pub.bin", pattern(300, 9)}, {"sub/x.bin", pattern(30, 10)}});
    // The site file as the site manager writes it, where the window keeps it.
    const QString siteFile = freshSiteFile();
    {
        SiteTree sites(siteFile);
        sites.load();
        const QString folder =
            server.remoteRoot.isEmpty() ? QStringLiteral("/pub") : server.root + "/pub";
        ASSERT_GE(sites.addEntry("Test Server", 0, "127.0.0.1", server.user, server.password,
                                 QString::number(server.port), local.path(), folder, true),
                  0);
    }
    const QByteArray before = readFile(siteFile);
    CliResult r = runCli({"--site", "Test Server", "ls"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.out.contains(
        QRegularExpression("^- 300 .* in pub\\.bin$", QRegularExpression::MultilineOption)))
        << shown(r);
    r = runCli({"--site", "Test Server", "get", "/sub", local.path()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(readFile(local.path() + "/sub/x.bin"), pattern(30, 10));
    // The site file is read, never written.
    EXPECT_EQ(readFile(siteFile), before);
    // A site saved without its password takes it from the environment.
    {
        SiteTree sites(siteFile);
        sites.load();
        ASSERT_GE(sites.addEntry("No Password", 0, "127.0.0.1", server.user, QString(),
                                 QString::number(server.port), local.path(), QString(), true),
                  0);
    }
    QProcessEnvironment env = cliEnvironment();
    env.insert("QUILLON_PASSWORD", server.password);
    r = runCli({"--site", "No Password", "ls", "pub"}, env);
    EXPECT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.out.contains("in pub.bin")) << shown(r);
    r = runCli({"--site", "No Such Site", "ls"});
    EXPECT_EQ(r.exit, 1) << shown(r);
    EXPECT_TRUE(r.err.contains("No Such Site")) << shown(r);
    const QByteArray after = readFile(siteFile);
    r = runCli({"--site", "No Password", "ls"}, env);
    EXPECT_EQ(readFile(siteFile), after);
}

// A file whose name the server keeps in Latin-1 bytes: with --charset it is listed, fetched
// and sent back under its own name, and the local copy is named in UTF-8.
TEST_P(CliServers, ALatin1NameIsListedFetchedAndSentBackWithTheCharsetOption) {
    if (QLatin1String(GetParam()) != QLatin1String("vsftpd"))
        GTEST_SKIP() << "pyftpdlib speaks UTF-8 only: a Latin-1 name reaches the client as \"?\"";
    const QByteArray onDisk = QFile::encodeName(server.root) + "/caf\xe9.txt";
    {
        QFile f;
        const int fd = ::open(onDisk.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        f.write("latin one\n");
    }
    const QString name = QStringLiteral("caf\u00e9.txt");
    CliResult r = runCli({"ls", "--charset", "ISO-8859-1", url()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.out.contains(name)) << shown(r);

    r = runCli({"get", "--charset", "ISO-8859-1", url(name), local.path()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(readFile(local.path() + u'/' + name), QByteArray("latin one\n"));

    QDir().mkpath(server.root + "/back");
    ::chmod(QFile::encodeName(server.root + "/back").constData(), 0777);
    r = runCli({"put", "--charset", "ISO-8859-1", local.path() + u'/' + name, url("back")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    const QByteArray backOnDisk = QFile::encodeName(server.root) + "/back/caf\xe9.txt";
    EXPECT_EQ(::access(backOnDisk.constData(), F_OK), 0) << "no Latin-1 name on the server";
    // Names that are no UTF-8 would keep the server's folder from being removed.
    ::unlink(backOnDisk.constData());
    ::unlink(onDisk.constData());
}

TEST_P(CliServers, ThePasswordCanStayOutOfTheProcessList) {
    writeFile(onServer("p.bin"), "p");
    QProcessEnvironment env = cliEnvironment();
    env.insert("QUILLON_PASSWORD", server.password);
    CliResult r = runCli({"ls", urlWithoutPassword()}, env);
    EXPECT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.out.contains("p.bin")) << shown(r);
    const QString file = local.path() + "/pw";
    writeFile(file, (server.password + "\n").toUtf8());
    r = runCli({"ls", "--password-file", file, urlWithoutPassword()});
    EXPECT_EQ(r.exit, 0) << shown(r);
    // -v shows the dialogue with the password masked.
    r = runCli({"ls", "-v", "--password-file", file, urlWithoutPassword()});
    EXPECT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.err.contains("> PASS *******")) << shown(r);
    EXPECT_FALSE(r.err.contains(server.password)) << shown(r);
}

TEST_P(CliServers, ThroughSocks5TheTreeComesDownWhole) {
    const quint16 port = freePort();
    ServerProcess socks(
        QStringLiteral("microsocks"),
        {"-i", "127.0.0.1", "-p", QString::number(port), "-u", "sockuser", "-P", "sockpw"});
    ASSERT_TRUE(socks.started());
    ASSERT_TRUE(waitForPort(port));
    const QMap<QString, QByteArray> tree = sampleTree();
    writeTree(onServer("tree"), tree);
    const QString proxy = QStringLiteral("127.0.0.1:%1").arg(port);
    CliResult r = runCli({"get", "--socks5", proxy, "--socks-user", "sockuser", "--socks-password",
                          "sockpw", url("tree"), local.path()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(local.path() + "/tree"), tree);
    r = runCli({"put", "--socks5", proxy, "--socks-user", "sockuser", "--socks-password", "sockpw",
                local.path() + "/tree/top.bin", url()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    r = runCli(
        {"ls", "--socks5", proxy, "--socks-user", "sockuser", "--socks-password", "wrong", url()});
    EXPECT_EQ(r.exit, 3) << shown(r);
    EXPECT_TRUE(r.err.contains("SOCKS")) << shown(r);
}

TEST_P(CliServers, ThroughSocks4AFileGoesUpAndDown) {
    const DanteServer dante = StartDante();
    if (dante.failure.contains(QLatin1String("needs root"))) SERVER_REQUIRED(dante.failure);
    ASSERT_TRUE(dante.ok()) << dante.failure.toStdString();
    const QString proxy = QStringLiteral("127.0.0.1:%1").arg(dante.port);
    writeFile(local.path() + "/four.bin", pattern(300000, 13));
    CliResult r = runCli({"put", "--socks4", proxy, local.path() + "/four.bin", url()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(readFile(onServer("four.bin")), pattern(300000, 13));
    r = runCli({"get", "--socks4", proxy, url("four.bin"), local.path() + "/back"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(readFile(local.path() + "/back/four.bin"), pattern(300000, 13));
}

TEST_P(CliServers, ActiveModeAndAJsonReport) {
    writeFile(onServer("a.bin"), pattern(70000, 11));
    const CliResult r = runCli({"get", "--active", "--json", url("a.bin"), local.path()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    const QJsonObject report = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(report["transferred"].toInt(), 1) << shown(r);
    EXPECT_EQ(report["bytes"].toDouble(), 70000.0) << shown(r);
    EXPECT_TRUE(report["failed"].toArray().isEmpty()) << shown(r);
    EXPECT_EQ(readFile(local.path() + "/a.bin"), pattern(70000, 11));
    // stderr is not a terminal: plain lines, no control characters.
    for (QChar c : r.err)
        EXPECT_TRUE(c == u'\n' || c.unicode() >= 0x20) << shown(r);
}

INSTANTIATE_TEST_SUITE_P(Servers, CliServers, ::testing::Values("pyftpdlib", "vsftpd"),
                         ServerTestName);

// Ctrl+C in the middle of a download, then --on-exists resume: the file ends whole.
TEST(CliInterrupt, CtrlCKeepsThePartAndResumeFinishesIt) {
    RealFtpServer server = StartPyftpdlib(400 * 1024);
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    const QByteArray data = pattern(4 * 1024 * 1024, 12);
    writeFile(server.root + "/slow.bin", data);
    QTemporaryDir local;
    const QString address = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/slow.bin")
                                .arg(server.user, server.password)
                                .arg(server.port);

    QProcess p;
    p.setProcessEnvironment(cliEnvironment());
    p.start(QStringLiteral(QUILLON_CLI), {"get", "-v", address, local.path()});
    ASSERT_TRUE(p.waitForStarted());
    const QString target = local.path() + "/slow.bin";
    // The file comes into a hidden part file beside its name.
    const QString partFile = local.path() + "/.slow.bin.1quillon-part";
    ASSERT_TRUE(waitFor([&] { return QFileInfo(partFile).size() > 300 * 1024; }, 30000));
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 130) << err.toStdString();
    EXPECT_TRUE(err.contains("> ABOR")) << err.toStdString();
    const qint64 part = QFileInfo(partFile).size();
    EXPECT_GT(part, 0);
    EXPECT_LT(part, data.size());
    EXPECT_EQ(readFile(partFile), data.left(part)); // what arrived is kept as it came
    EXPECT_FALSE(QFileInfo::exists(target));        // and never under the file's name

    RestartPyftpdlib(server); // full speed
    const CliResult r = runCli({"get", "-v", "--on-exists", "resume", address, local.path()});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("> REST %1").arg(part))) << shown(r);
    EXPECT_EQ(readFile(target), data);
    EXPECT_FALSE(QFileInfo::exists(partFile));
}

} // namespace

namespace {

// How --json says each file was found whole.
QStringList verified(const CliResult& r) {
    QStringList how;
    for (const QJsonValue& f : QJsonDocument::fromJson(r.out.toUtf8()).object()["files"].toArray())
        how << f.toObject()["verified"].toString();
    return how;
}

// proftpd with mod_digest, which offers HASH and the X commands: a tree goes up and comes
// back, each file compared with the server's own SHA-256 of it, both ways.
TEST(CliChecksums, ProftpdsDigestsVerifyEveryFileBothWays) {
    RealFtpServer server = StartProftpdWithDigests();
    if (!server.ok()) SERVER_REQUIRED(server.failure);
    const QMap<QString, QByteArray> tree = {{"a.bin", pattern(1234567, 41)},
                                            {"sub/b.bin", pattern(10, 42)},
                                            {"sub/empty.bin", QByteArray()}};
    QTemporaryDir local;
    writeTree(local.path() + "/tree", tree);
    // Paths of an address are read from the login folder, the server's root here.
    const QString url =
        QStringLiteral("ftp://%1:%2@127.0.0.1:%3/").arg(server.user, server.password).arg(server.port);
    CliResult r = runCli({"put", "--json", local.path() + "/tree", url});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(server.root + "/tree"), tree);
    const QStringList all(3, QStringLiteral("SHA-256 verified"));
    EXPECT_EQ(verified(r), all) << shown(r);
    r = runCli({"get", "--json", url + "tree", local.path() + "/back"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(local.path() + "/back/tree"), tree);
    EXPECT_EQ(verified(r), all) << shown(r);

    // --on-exists resume of a file this program did not write: resumed where the server's
    // checksum of as many first bytes agrees, fetched whole where it does not.
    const QByteArray a = tree["a.bin"];
    writeFile(local.path() + "/resume/a.bin", a.left(600000));
    r = runCli({"get", "-v", "--on-exists", "resume", url + "tree/a.bin", local.path() + "/resume"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.err.contains("> REST 600000")) << shown(r);
    EXPECT_TRUE(r.err.contains("resumed")) << shown(r);
    EXPECT_EQ(readFile(local.path() + "/resume/a.bin"), a);
    QByteArray other = a.left(600000);
    other[1000] = char(other[1000] ^ 1);
    writeFile(local.path() + "/resume/a.bin", other);
    r = runCli({"get", "-v", "--on-exists", "resume", url + "tree/a.bin", local.path() + "/resume"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_FALSE(r.err.contains("> REST")) << shown(r);
    EXPECT_TRUE(r.err.contains("not resumed")) << shown(r);
    EXPECT_EQ(readFile(local.path() + "/resume/a.bin"), a);
}

} // namespace

namespace {

// proftpd's mod_sftp answers the "check-file-name" extension: over SFTP too, each file
// is compared with the server's own SHA-256 of it, both ways.
TEST(CliChecksums, ProftpdsSftpChecksumsVerifyEveryFileBothWays) {
    const QString modules = UnpackedServersDir() + QStringLiteral("/usr/lib/proftpd");
    QTemporaryDir keys;
    const QString key = keys.path() + "/host_key";
    QProcess keygen;
    keygen.start("ssh-keygen", {"-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "", "-f", key});
    if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0)
        SERVER_REQUIRED(QString::fromUtf8(keygen.readAllStandardError()));
    const quint16 sftpPort = freePort();
    RealFtpServer server = StartProftpd(
        QStringLiteral("ModulePath %1\nLoadModule mod_sftp.c\n"
                       "<VirtualHost 127.0.0.1>\nPort %2\nSFTPEngine on\nSFTPHostKey %3\n"
                       "SFTPAuthMethods password\nRequireValidShell off\nUmask 022\n"
                       "AllowOverwrite on\n</VirtualHost>\n")
            .arg(modules)
            .arg(sftpPort)
            .arg(key));
    if (!server.ok()) SERVER_REQUIRED(server.failure);
    if (!waitForPort(sftpPort)) SERVER_REQUIRED(QStringLiteral("proftpd's SFTP port did not open"));
    const QMap<QString, QByteArray> tree = {{"a.bin", pattern(1234567, 51)},
                                            {"sub/b.bin", pattern(10, 52)}};
    QTemporaryDir local;
    writeTree(local.path() + "/tree", tree);
    QProcessEnvironment env = cliEnvironment();
    env.insert("QUILLON_PASSWORD", server.password);
    env.insert("HOME", local.path()); // a known hosts file of the test's own
    const QString url = QStringLiteral("sftp://%1@127.0.0.1:%2%3")
                            .arg(server.user)
                            .arg(sftpPort)
                            .arg(server.remoteRoot.isEmpty() ? server.root : server.remoteRoot);
    const QStringList trust{"--fingerprint", KeyFingerprint(key + ".pub")};
    CliResult r = runCli(trust + QStringList{"put", "--json", local.path() + "/tree", url}, env);
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(server.root + "/tree"), tree);
    const QStringList both(2, QStringLiteral("SHA-256 verified"));
    EXPECT_EQ(verified(r), both) << shown(r);
    r = runCli(trust + QStringList{"get", "--json", url + "/tree", local.path() + "/back"}, env);
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(local.path() + "/back/tree"), tree);
    EXPECT_EQ(verified(r), both) << shown(r);
    // proftpd answers a checksum of a file's first bytes with the whole file's: a local
    // file that is truly the start of the remote one is never confirmed by it, and comes
    // whole; nothing is appended on a word that does not hold.
    writeFile(local.path() + "/resume/a.bin", tree["a.bin"].left(700000));
    r = runCli(trust + QStringList{"get", "-v", "--on-exists", "resume", url + "/tree/a.bin",
                                   local.path() + "/resume"},
               env);
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.err.contains("not resumed")) << shown(r);
    EXPECT_EQ(readFile(local.path() + "/resume/a.bin"), tree["a.bin"]);
}

} // namespace
