// quillon-cli with sftp:// addresses against OpenSSH's sshd: the host key taken only by
// its fingerprint, a tree up and down through the queue's workers byte-identical, the
// single commands checked on the server's disk, resume, and the failures' exit statuses.
#include "ServerRequired.h"
#include "CliRun.h"
#include "SshServers.h"
#include "TestFiles.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class CliSftp : public ::testing::Test {
protected:
    void SetUp() override {
        server = StartSshd();
        if (!server.ok()) SERVER_REQUIRED(server.failure);
        fingerprint = KeyFingerprint(server.hostKey + ".pub");
        ASSERT_TRUE(fingerprint.startsWith("SHA256:")) << fingerprint.toStdString();
        env = cliEnvironment();
        env.insert(QStringLiteral("QUILLON_PASSWORD"), server.password);
        // The known hosts file the program reads is the test's own, and stays empty.
        env.insert(QStringLiteral("HOME"), local.path());
    }
    // The address of a path on the server's disk (sftp:// paths are absolute).
    QString url(const QString& path = {}) const {
        return QStringLiteral("sftp://%1@127.0.0.1:%2%3")
            .arg(server.user)
            .arg(server.port)
            .arg(QString::fromUtf8(
                QUrl::toPercentEncoding(server.root + (path.isEmpty() ? "" : "/" + path), "/")));
    }
    QString onServer(const QString& path) const { return server.root + u'/' + path; }
    CliResult run(QStringList args) {
        args.prepend(fingerprint);
        args.prepend(QStringLiteral("--fingerprint"));
        return runCli(args, env);
    }

    SshServer server;
    QTemporaryDir local;
    QString fingerprint;
    QProcessEnvironment env;
};

TEST_F(CliSftp, ATreeGoesUpAndComesBackAndTheCommandsWorkOnIt) {
    const QMap<QString, QByteArray> tree = {
        {"top.bin", pattern(4000, 1)},
        {"empty.dat", QByteArray()},
        {"big.bin", pattern(3 * 1024 * 1024 + 17, 2)},
        {"a folder/with space.bin", pattern(1234, 3)},
        {"a folder/.hidden", pattern(10, 4)},
        {QString::fromUtf8("a folder/\xC3\xBCn\xC3\xAF/deep.bin"), pattern(5000, 5)},
    };
    const QString source = local.path() + QStringLiteral("/tree");
    writeTree(source, tree);

    // An unknown host key is refused without the fingerprint, which the message names.
    CliResult r = runCli({"ls", url()}, env);
    EXPECT_EQ(r.exit, 3) << shown(r);
    EXPECT_TRUE(r.err.contains(fingerprint)) << shown(r);
    EXPECT_TRUE(r.err.contains("not trusted")) << shown(r);

    r = run({"mkdir", url("up")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    r = run({"put", "-j", "3", source, url("up")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.err.contains("6 file(s) transferred")) << shown(r);
    EXPECT_EQ(fileTree(onServer("up/tree")), tree);

    r = run({"ls", url("up/tree/a folder")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_TRUE(r.out.contains(
        QRegularExpression("^- 1234 \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d with space\\.bin$",
                           QRegularExpression::MultilineOption)))
        << shown(r);
    EXPECT_TRUE(r.out.contains(
        QRegularExpression("^- 10 .* \\.hidden$", QRegularExpression::MultilineOption)))
        << shown(r);

    const QString back = local.path() + QStringLiteral("/back");
    r = run({"get", "-j", "3", url("up/tree"), back});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(fileTree(back + "/tree"), tree);

    // A file that is partly here is resumed from where it stops.
    const QByteArray big = tree["big.bin"];
    writeFile(back + "/part/big.bin", big.left(1000000));
    r = run({"--on-exists", "resume", "get", url("up/tree/big.bin"), back + "/part"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(readFile(back + "/part/big.bin"), big);

    r = run({"mv", url("up/tree/top.bin"), server.root + "/up/moved.bin"});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_EQ(readFile(onServer("up/moved.bin")), tree["top.bin"]);
    r = run({"chmod", "600", url("up/moved.bin")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(onServer("up/moved.bin")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    r = run({"quote", url(), "PWD"});
    EXPECT_EQ(r.exit, 1) << shown(r);
    EXPECT_TRUE(r.err.contains("FTP")) << shown(r);

    // rm -r: a link inside goes as a link; what it leads to stays.
    writeFile(onServer("keep/kept.bin"), "kept");
    ASSERT_TRUE(QFile::link(onServer("keep"), onServer("up/tree/link")));
    r = run({"rm", url("up")});
    EXPECT_EQ(r.exit, 1) << shown(r);
    r = run({"rm", "-r", url("up")});
    ASSERT_EQ(r.exit, 0) << shown(r);
    EXPECT_FALSE(QFileInfo::exists(onServer("up")));
    EXPECT_EQ(readFile(onServer("keep/kept.bin")), QByteArray("kept"));
}

TEST_F(CliSftp, AWrongPasswordAndAMissingFileHaveTheirExitStatus) {
    QProcessEnvironment wrong = env;
    wrong.insert(QStringLiteral("QUILLON_PASSWORD"), QStringLiteral("not-it"));
    CliResult r = runCli({"--fingerprint", fingerprint, "ls", url()}, wrong);
    EXPECT_EQ(r.exit, 3) << shown(r);
    EXPECT_TRUE(r.err.contains("refused the login")) << shown(r);
    r = run({"get", url("nothing.bin"), local.path()});
    EXPECT_EQ(r.exit, 1) << shown(r);
    EXPECT_TRUE(r.err.contains("no such file")) << shown(r);
}

} // namespace
