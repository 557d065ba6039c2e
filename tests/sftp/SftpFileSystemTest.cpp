// SFTP through the remote file system interface against OpenSSH's sshd: the host key
// questions, password and key logins, the folder and file operations checked on the
// server's disk, transfers byte-identical with resume from an offset, and a cancel.
#include "SftpFileSystem.h"
#include "ServerRequired.h"
#include "SocksServers.h"
#include "SshServers.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

class SftpTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = StartSshd();
        if (!server.ok()) SERVER_REQUIRED(server.failure);
        local = scratch.path();
        fs.OnHostKey = [this](const HostKeyQuestion& q, bool* remember) {
            questions.append(q);
            *remember = rememberKeys;
            return trustKeys;
        };
    }

    RemoteSite account() const {
        RemoteSite a;
        a.host = QStringLiteral("127.0.0.1");
        a.port = server.port;
        a.user = server.user;
        a.password = server.password;
        a.knownHosts = server.knownHosts;
        return a;
    }
    // Runs one request to its end.
    RemoteOutcome call(RemoteFileSystem& on, const std::function<void()>& start) {
        std::optional<RemoteOutcome> outcome;
        auto c = QObject::connect(&on, &RemoteFileSystem::done,
                                  [&](const RemoteOutcome& o) { outcome = o; });
        start();
        waitFor([&] { return outcome.has_value(); }, 30000);
        QObject::disconnect(c);
        return outcome.value_or(RemoteOutcome::Failed(QStringLiteral("no answer")));
    }
    RemoteOutcome call(const std::function<void()>& start) { return call(fs, start); }
    QString onServer(const QString& name) const { return server.root + u'/' + name; }
    // A file on the server that its user owns, as if the user had put it there.
    void writeOwned(const QString& path, const QByteArray& data) const {
        writeFile(path, data);
        const passwd* pw = ::getpwnam(server.user.toUtf8().constData());
        ASSERT_TRUE(pw);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid), 0);
    }
    static mode_t modeOf(const QString& path) {
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 07777;
    }

    SshServer server;
    QTemporaryDir scratch;
    QString local;
    SftpFileSystem fs;
    QList<HostKeyQuestion> questions;
    bool trustKeys = true, rememberKeys = true;
};

TEST_F(SftpTest, AnUnknownHostKeyIsAskedOnceRememberedAndTheLoginBrowses) {
    const RemoteOutcome login = call([&] { fs.Connect(account()); });
    ASSERT_TRUE(login.ok) << login.message.toStdString();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0].kind, HostKeyQuestion::Unknown);
    EXPECT_EQ(questions[0].keyType, QStringLiteral("ssh-ed25519"));
    EXPECT_EQ(questions[0].fingerprint, KeyFingerprint(server.hostKey + ".pub"));
    EXPECT_EQ(questions[0].sha256.size(), 32);
    EXPECT_EQ(fs.HomeFolder(), server.root);
    EXPECT_TRUE(readFile(server.knownHosts).contains("ssh-ed25519"));

    // Known now: a second connection asks nothing.
    SftpFileSystem again;
    again.OnHostKey = fs.OnHostKey;
    EXPECT_TRUE(call(again, [&] { again.Connect(account()); }).ok);
    EXPECT_EQ(questions.size(), 1);

    // The listing: exact sizes, times, modes, links as links with their targets, hidden
    // entries, names with spaces.
    writeFile(onServer("d/a file .bin"), pattern(70001, 1));
    writeFile(onServer("d/.hidden"), "h");
    QDir().mkpath(onServer("d/sub"));
    ASSERT_TRUE(QFile::link("sub", onServer("d/to-sub")));
    ::chmod(QFile::encodeName(onServer("d/a file .bin")).constData(), 0640);
    const QDateTime when(QDate(2020, 2, 29), QTime(12, 34, 56), Qt::UTC);
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(when.toSecsSinceEpoch()), 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(onServer("d/a file .bin")).constData(), times, 0);
    ASSERT_TRUE(call([&] { fs.List(onServer("d")); }).ok);
    QMap<QString, RemoteEntry> byName;
    for (const RemoteEntry& e : fs.Entries())
        byName.insert(e.name, e);
    ASSERT_EQ(byName.keys(), (QStringList{".hidden", "a file .bin", "sub", "to-sub"}));
    EXPECT_EQ(byName["a file .bin"].kind, RemoteEntry::File);
    EXPECT_EQ(byName["a file .bin"].size, 70001);
    EXPECT_EQ(byName["a file .bin"].mode, 0640);
    EXPECT_EQ(byName["a file .bin"].modified, when);
    EXPECT_EQ(byName["sub"].kind, RemoteEntry::Folder);
    EXPECT_EQ(byName["to-sub"].kind, RemoteEntry::Link);
    EXPECT_EQ(byName["to-sub"].linkTarget, QStringLiteral("sub"));
    ASSERT_TRUE(call([&] { fs.Stat(onServer("d/to-sub")); }).ok);
    EXPECT_EQ(fs.Stated().kind, RemoteEntry::Link);

    const RemoteOutcome missing = call([&] { fs.List(onServer("nowhere")); });
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.message.contains("no such file or folder"))
        << missing.message.toStdString();
}

TEST_F(SftpTest, FoldersAndFilesAreMadeRenamedChangedAndRemovedOnTheDisk) {
    ASSERT_TRUE(call([&] { fs.Connect(account()); }).ok);
    ASSERT_TRUE(call([&] { fs.MakeFolder(onServer("made")); }).ok);
    EXPECT_TRUE(QFileInfo(onServer("made")).isDir());
    const RemoteOutcome twice = call([&] { fs.MakeFolder(onServer("made")); });
    EXPECT_FALSE(twice.ok);
    EXPECT_FALSE(twice.message.isEmpty());

    writeOwned(onServer("made/f.txt"), "f");
    ASSERT_TRUE(call([&] { fs.SetMode(onServer("made/f.txt"), 0604); }).ok);
    EXPECT_EQ(modeOf(onServer("made/f.txt")), 0604u);
    ASSERT_TRUE(call([&] { fs.Rename(onServer("made/f.txt"), onServer("made/g.txt")); }).ok);
    EXPECT_EQ(readFile(onServer("made/g.txt")), QByteArray("f"));
    EXPECT_FALSE(QFileInfo::exists(onServer("made/f.txt")));

    // A folder with something in it stays, with the reason.
    const RemoteOutcome full = call([&] { fs.RemoveFolder(onServer("made")); });
    EXPECT_FALSE(full.ok);
    EXPECT_TRUE(QFileInfo(onServer("made")).isDir());
    ASSERT_TRUE(call([&] { fs.Delete(onServer("made/g.txt")); }).ok);
    ASSERT_TRUE(call([&] { fs.RemoveFolder(onServer("made")); }).ok);
    EXPECT_FALSE(QFileInfo::exists(onServer("made")));
}

TEST_F(SftpTest, FilesGoBothWaysByteIdenticalAndResumeFromAnOffset) {
    ASSERT_TRUE(call([&] { fs.Connect(account()); }).ok);
    // Larger than the reads kept in flight, and not a whole number of them.
    const QByteArray data = pattern(5 * 1024 * 1024 + 12345, 7);
    writeFile(local + "/up.bin", data);
    qint64 lastProgress = 0;
    QObject::connect(&fs, &RemoteFileSystem::progress, [&](qint64 b) { lastProgress = b; });
    ASSERT_TRUE(call([&] { fs.Upload(local + "/up.bin", onServer("up.bin"), 0); }).ok);
    EXPECT_EQ(readFile(onServer("up.bin")), data);
    EXPECT_EQ(lastProgress, data.size());

    ASSERT_TRUE(call([&] { fs.Download(onServer("up.bin"), local + "/down.bin", 0); }).ok);
    EXPECT_EQ(readFile(local + "/down.bin"), data);
    // Again over a longer local file: it becomes the remote one exactly.
    writeFile(local + "/down.bin", pattern(data.size() + 999, 9));
    ASSERT_TRUE(call([&] { fs.Download(onServer("up.bin"), local + "/down.bin", 0); }).ok);
    EXPECT_EQ(readFile(local + "/down.bin"), data);

    // A size a listing gave that no longer holds: the file comes whole all the same,
    // whether it grew or shrank since.
    for (const qint64 hint : {qint64(1000), qint64(data.size() - 70000), data.size() + 500000}) {
        QFile::remove(local + "/hinted.bin");
        const RemoteOutcome got =
            call([&] { fs.Download(onServer("up.bin"), local + "/hinted.bin", 0, hint); });
        ASSERT_TRUE(got.ok) << hint << ": " << got.message.toStdString();
        EXPECT_EQ(readFile(local + "/hinted.bin"), data) << hint;
    }

    // Resumed: a part of each side is there, the rest comes from its offset.
    const qint64 half = 3 * 1024 * 1024 + 17;
    writeFile(local + "/part.bin", data.left(half));
    ASSERT_TRUE(call([&] { fs.Download(onServer("up.bin"), local + "/part.bin", half); }).ok);
    EXPECT_EQ(readFile(local + "/part.bin"), data);
    writeOwned(onServer("partial.bin"), data.left(half));
    ASSERT_TRUE(call([&] { fs.Upload(local + "/up.bin", onServer("partial.bin"), half); }).ok);
    EXPECT_EQ(readFile(onServer("partial.bin")), data);

    const RemoteOutcome missing = call([&] { fs.Download(onServer("no.bin"), local + "/x", 0); });
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.message.contains("no such file")) << missing.message.toStdString();
    const RemoteOutcome unreadable =
        call([&] { fs.Upload(local + "/absent.bin", onServer("x.bin"), 0); });
    EXPECT_FALSE(unreadable.ok);
    EXPECT_FALSE(QFileInfo::exists(onServer("x.bin")));
}

TEST_F(SftpTest, ACancelledDownloadEndsAsCancelledAndTheConnectionGoesOn) {
    ASSERT_TRUE(call([&] { fs.Connect(account()); }).ok);
    writeFile(onServer("big.bin"), pattern(64 * 1024 * 1024, 3));
    QObject::connect(&fs, &RemoteFileSystem::progress, [&](qint64) { fs.Cancel(); });
    const RemoteOutcome cut = call([&] { fs.Download(onServer("big.bin"), local + "/big", 0); });
    EXPECT_FALSE(cut.ok);
    EXPECT_TRUE(cut.cancelled) << cut.message.toStdString();
    EXPECT_LT(QFileInfo(local + "/big").size(), 64 * 1024 * 1024);
    EXPECT_TRUE(call([&] { fs.List(server.root); }).ok);
}

// An upload cancelled with many writes unanswered: the answers owed are read before it
// ends, so the session's next requests are answered in step.
TEST_F(SftpTest, ACancelledUploadReadsTheAnswersItIsOwedAndTheSessionGoesOn) {
    ASSERT_TRUE(call([&] { fs.Connect(account()); }).ok);
    writeFile(onServer("big.bin"), "x");
    auto c = QObject::connect(&fs, &RemoteFileSystem::progress, [&](qint64) { fs.Cancel(); });
    writeFile(local + "/bigup", pattern(64 * 1024 * 1024, 5));
    const RemoteOutcome stopped = call([&] { fs.Upload(local + "/bigup", onServer("up.bin"), 0); });
    EXPECT_TRUE(stopped.cancelled) << stopped.message.toStdString();
    const RemoteOutcome listed = call([&] { fs.List(server.root); });
    ASSERT_TRUE(listed.ok) << listed.message.toStdString();
    bool seen = false;
    for (const RemoteEntry& e : fs.Entries())
        seen = seen || e.name == QLatin1String("big.bin");
    EXPECT_TRUE(seen);
    QObject::disconnect(c);
    writeFile(local + "/small.bin", pattern(300000, 8));
    ASSERT_TRUE(call([&] { fs.Upload(local + "/small.bin", onServer("small.bin"), 0); }).ok);
    EXPECT_EQ(readFile(onServer("small.bin")), readFile(local + "/small.bin"));
}

TEST_F(SftpTest, AChangedHostKeyIsRefusedNamingBothKeys) {
    ASSERT_TRUE(call([&] { fs.Connect(account()); }).ok);
    const QByteArray known = readFile(server.knownHosts);
    const QString before = KeyFingerprint(server.hostKey + ".pub");
    ASSERT_TRUE(ChangeHostKey(server)) << server.failure.toStdString();
    const QString after = KeyFingerprint(server.hostKey + ".pub");
    ASSERT_NE(before, after);
    SftpFileSystem again;
    again.OnHostKey = fs.OnHostKey;
    trustKeys = false;
    const RemoteOutcome refused = call(again, [&] { again.Connect(account()); });
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.noLogin);
    EXPECT_TRUE(refused.message.contains(before)) << refused.message.toStdString();
    EXPECT_TRUE(refused.message.contains(after)) << refused.message.toStdString();
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[1].kind, HostKeyQuestion::Changed);
    EXPECT_EQ(questions[1].oldFingerprint, before);
    EXPECT_EQ(questions[1].fingerprint, after);
    // A caller that knows the new key by other means goes on; the file keeps the old one.
    trustKeys = true;
    EXPECT_TRUE(call(again, [&] { again.Connect(account()); }).ok);
    EXPECT_EQ(readFile(server.knownHosts), known);
}

TEST_F(SftpTest, AnUntrustedKeyAWrongPasswordAndAKeyLogin) {
    trustKeys = false;
    RemoteOutcome r = call([&] { fs.Connect(account()); });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.noLogin);
    EXPECT_TRUE(r.message.contains("not trusted")) << r.message.toStdString();
    EXPECT_TRUE(readFile(server.knownHosts).isEmpty() ||
                readFile(server.knownHosts) == QByteArray("<missing>"));

    trustKeys = true;
    RemoteSite wrong = account();
    wrong.password = QStringLiteral("not-it");
    r = call([&] { fs.Connect(wrong); });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.noLogin);
    EXPECT_TRUE(r.message.contains("refused the login")) << r.message.toStdString();

    RemoteSite byKey = account();
    byKey.password.clear();
    byKey.keyFile = server.userKey;
    r = call([&] { fs.Connect(byKey); });
    EXPECT_TRUE(r.ok) << r.message.toStdString();

    // A key with a passphrase: asked for, again after a wrong one.
    const QString locked = server.dir->path() + "/locked_key";
    ASSERT_EQ(
        QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "open sesame", "-f", locked}),
        0);
    QFile keys(server.authorizedKeys);
    ASSERT_TRUE(keys.open(QIODevice::Append));
    keys.write(readFile(locked + ".pub"));
    keys.close();
    QStringList answers{"wrong", "open sesame"};
    QStringList askedFor;
    SftpFileSystem withPassphrase;
    withPassphrase.OnHostKey = fs.OnHostKey;
    withPassphrase.OnPassphrase = [&](const QString& keyFile, QString* passphrase) {
        askedFor << keyFile;
        if (answers.isEmpty()) return false;
        *passphrase = answers.takeFirst();
        return true;
    };
    byKey.keyFile = locked;
    r = call(withPassphrase, [&] { withPassphrase.Connect(byKey); });
    EXPECT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(askedFor, (QStringList{locked, locked}));
}

TEST_F(SftpTest, AServerThatTakesOnlyKeyboardInteractiveLoginsHasThePasswordAsked) {
    ASSERT_TRUE(OnlyKeyboardInteractive(server)) << server.failure.toStdString();
    const RemoteOutcome login = call([&] { fs.Connect(account()); });
    ASSERT_TRUE(login.ok) << login.message.toStdString();
    EXPECT_TRUE(call([&] { fs.List(server.root); }).ok);
    SftpFileSystem wrong;
    wrong.OnHostKey = fs.OnHostKey;
    RemoteSite a = account();
    a.password = QStringLiteral("not-the-password");
    const RemoteOutcome refused = call(wrong, [&] { wrong.Connect(a); });
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.noLogin);
}

TEST_F(SftpTest, ASessionGoesThroughASocksServerAndSaysWhenItCannot) {
    const DanteServer dante = StartDante();
    if (!dante.ok()) SERVER_REQUIRED(dante.failure);
    writeFile(onServer("through.bin"), pattern(300000, 4));
    for (const RemoteRoute::Kind level : {RemoteRoute::Socks5, RemoteRoute::Socks4}) {
        SftpFileSystem viaSocks;
        viaSocks.OnHostKey = fs.OnHostKey;
        RemoteSite a = account();
        a.route.host = QStringLiteral("127.0.0.1");
        a.route.port = dante.port;
        a.route.kind = level;
        const RemoteOutcome login = call(viaSocks, [&] { viaSocks.Connect(a); });
        ASSERT_TRUE(login.ok) << level << ": " << login.message.toStdString();
        ASSERT_TRUE(call(viaSocks, [&] {
                        viaSocks.Download(onServer("through.bin"), local + "/through.bin", 0);
                    }).ok);
        EXPECT_EQ(readFile(local + "/through.bin"), readFile(onServer("through.bin"))) << level;
    }
    RemoteSite nowhere = account();
    nowhere.route.kind = RemoteRoute::Socks5;
    nowhere.route.host = QStringLiteral("127.0.0.1");
    nowhere.route.port = freePort();
    const RemoteOutcome refused = call([&] { fs.Connect(nowhere); });
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.noLogin);
    EXPECT_TRUE(refused.message.contains("SOCKS")) << refused.message.toStdString();
    // The reason is said, not only that it failed.
    EXPECT_TRUE(refused.message.contains("refused")) << refused.message.toStdString();
}

TEST(SftpConnecting, ANameTheResolverDoesNotKnowIsSaidSo) {
    SftpFileSystem fs;
    std::optional<RemoteOutcome> outcome;
    QObject::connect(&fs, &RemoteFileSystem::done, [&](const RemoteOutcome& o) { outcome = o; });
    RemoteSite a;
    a.host = QStringLiteral("no-such-host.invalid"); // RFC 2606: never resolves
    a.port = 22;
    fs.Connect(a);
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, 20000));
    EXPECT_FALSE(outcome->ok);
    EXPECT_TRUE(outcome->noLogin);
    EXPECT_TRUE(outcome->message.contains(QLatin1String("Host not found")))
        << outcome->message.toStdString();
}

// A server that takes the connection and never says a word: the login waits on it in the
// connection's thread. Neither a cancel nor closing the session waits for the session's
// own time-out (half a minute) to end it.
TEST(SftpSilentServer, ACancelOrTheEndOfTheSessionEndsALoginThatWaitsOnTheServer) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> taken;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection())
            taken.append(s);
    });
    RemoteSite a;
    a.host = QStringLiteral("127.0.0.1");
    a.port = silent.serverPort();
    a.user = QStringLiteral("nobody");

    SftpFileSystem fs;
    std::optional<RemoteOutcome> outcome;
    QObject::connect(&fs, &RemoteFileSystem::done, [&](const RemoteOutcome& o) { outcome = o; });
    fs.Connect(a);
    ASSERT_TRUE(waitFor([&] { return !taken.isEmpty(); }, 5000));
    spinFor(300); // the connection is the session's by now, waiting for a greeting
    QElapsedTimer clock;
    clock.start();
    fs.Cancel();
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, 10000));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(outcome->ok);
    EXPECT_TRUE(outcome->cancelled) << outcome->message.toStdString();

    auto closing = std::make_unique<SftpFileSystem>();
    closing->Connect(a);
    ASSERT_TRUE(waitFor([&] { return taken.size() >= 2; }, 5000));
    spinFor(300);
    clock.restart();
    closing.reset();
    EXPECT_LT(clock.elapsed(), 10000) << "closing waited for the session's time-out";
}

} // namespace
