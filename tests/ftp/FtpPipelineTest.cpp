// Passive transfers send their passive command and their transfer command together: the
// scripted server holds back its reply to PASV, and the transfer command is there before
// the reply goes. Servers that answer such commands out of step (a refusal in order, a
// refusal ahead of the passive reply, no answer at all) get one command at a time from
// then on, and the transfer still ends whole.
#include "ScriptedFtpTest.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

QByteArray bytes(int size, int seed) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 31 + seed) ^ (i >> 8));
    return b;
}

class FtpPipelineTest : public ScriptedFtpTest {
protected:
    void SetUp() override {
        ScriptedFtpTest::SetUp();
        server.holdAfter = QStringLiteral("PASV");
        login();
        client.SetPassive(true);
        warmUp(client, rec, server);
    }
    // A connection's first passive transfer goes one command at a time: the server's
    // passive reply has to be one the client can use before anything follows it.
    void warmUp(TFtpClient& c, FtpRecorder& r, FakeFtpServer& s) {
        s.downloadData = "first";
        s.transcript.clear();
        c.SetHostFileName(QStringLiteral("first.bin"));
        c.SetLocalFileName(localPath(QStringLiteral("first.bin")));
        c.GetAsync();
        ASSERT_EQ(r.waitDone(), 0) << r.display.join(u'\n').toStdString();
        EXPECT_EQ(s.transcriptAtRelease, QStringList{"PASV"});
        EXPECT_EQ(s.transcript, (QStringList{"PASV", "RETR first.bin"}));
        s.transcript.clear();
    }
    void download(const QString& name) {
        client.SetHostFileName(name);
        client.SetLocalFileName(localPath(name));
        client.GetAsync();
    }
    bool noted(const QString& text) const { return !rec.display.filter(text).isEmpty(); }
    std::string shownLog() const { return rec.display.join(u'\n').toStdString(); }
};

TEST_F(FtpPipelineTest, EachTransferCommandGoesWithItsPassiveCommand) {
    struct Case {
        const char* name;
        std::function<void()> start;
        QString command;
    };
    const QString upPath = localPath(QStringLiteral("up.bin"));
    writeFile(upPath, bytes(70000, 2));
    const Case cases[] = {
        {"download", [&] { download(QStringLiteral("down.bin")); }, "RETR down.bin"},
        {"upload",
         [&] {
             client.SetHostFileName(QStringLiteral("up.bin"));
             client.SetLocalFileName(upPath);
             client.PutAsync();
         },
         "STOR up.bin"},
        {"append",
         [&] {
             client.SetHostFileName(QStringLiteral("up.bin"));
             client.SetLocalFileName(upPath);
             client.AppendAsync();
         },
         "APPE up.bin"},
        {"listing",
         [&] {
             client.SetHostFileName(QString());
             client.SetLocalFileName(localPath(QStringLiteral("list.txt")));
             client.DirAsync();
         },
         "LIST -L"},
        {"names",
         [&] {
             client.SetHostFileName(QString());
             client.SetLocalFileName(localPath(QStringLiteral("names.txt")));
             client.LsAsync();
         },
         "NLST"},
    };
    server.downloadData = bytes(90000, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.transcript.clear();
        server.uploaded.clear();
        c.start();
        ASSERT_EQ(rec.waitDone(), 0) << client.LastReply().toStdString() << "\n" << shownLog();
        // Exactly the two commands, the second sent before the first's reply came.
        EXPECT_EQ(server.transcript, (QStringList{"PASV", c.command}));
        EXPECT_EQ(server.transcriptAtRelease, (QStringList{"PASV", c.command}));
        if (c.command.startsWith(QLatin1String("STOR")) ||
            c.command.startsWith(QLatin1String("APPE")))
            EXPECT_EQ(server.uploaded, bytes(70000, 2));
    }
    EXPECT_EQ(readFile(localPath(QStringLiteral("down.bin"))), server.downloadData);
    EXPECT_EQ(readFile(localPath(QStringLiteral("list.txt"))), server.downloadData);

    // A resumed download waits for REST's answer before RETR goes.
    const QString part = localPath(QStringLiteral("part.bin"));
    writeFile(part, server.downloadData.left(1000));
    server.transcript.clear();
    client.SetHostFileName(QStringLiteral("part.bin"));
    client.SetLocalFileName(part);
    client.RestGetAsync();
    ASSERT_EQ(rec.waitDone(), 0) << shownLog();
    EXPECT_EQ(server.transcript, (QStringList{"PASV", "REST 1000", "RETR part.bin"}));
    EXPECT_EQ(server.transcriptAtRelease, (QStringList{"PASV"}));
    EXPECT_EQ(readFile(part), server.downloadData);
}

// A server that reads the transfer command before it has taken the passive one: it
// answers in order, but with a refusal.
TEST_F(FtpPipelineTest, ARefusalInOrderIsAskedAgainOneCommandAtATime) {
    server.downloadData = bytes(50000, 3);
    server.intercept = [](FakeFtpServer& s, const QString& line) {
        if (!line.startsWith(QLatin1String("RETR")) || !s.holding()) return false;
        s.send("425 Use PORT or PASV first.\r\n");
        return true;
    };
    download(QStringLiteral("f.bin"));
    ASSERT_EQ(rec.waitDone(), 0) << client.LastReply().toStdString() << "\n" << shownLog();
    EXPECT_EQ(server.transcript, (QStringList{"PASV", "RETR f.bin", "PASV", "RETR f.bin"}));
    EXPECT_EQ(readFile(localPath(QStringLiteral("f.bin"))), server.downloadData);
    EXPECT_TRUE(noted(QStringLiteral("commands go one at a time from now on"))) << shownLog();

    // From now on, one at a time: on this connection and on any other to this server.
    server.transcript.clear();
    download(QStringLiteral("g.bin"));
    ASSERT_EQ(rec.waitDone(), 0) << shownLog();
    EXPECT_EQ(server.transcriptAtRelease, (QStringList{"PASV"}));
    EXPECT_EQ(server.transcript, (QStringList{"PASV", "RETR g.bin"}));
    EXPECT_FALSE(TCustomFtpCli::PipelinesTo(QStringLiteral("127.0.0.1"), server.port()));
}

// Servers that cannot be followed: one answers the transfer command ahead of the passive
// one, the other never answers it. The connection goes (or times out), the server is
// remembered, and the next session sends one command at a time.
TEST_F(FtpPipelineTest, AServerOutOfStepIsLeftAndTheNextSessionSendsOneCommandAtATime) {
    struct Case {
        const char* name;
        std::function<bool(FakeFtpServer&, const QString&)> intercept;
        QString said;
    };
    const Case cases[] = {
        {"answers ahead",
         [](FakeFtpServer& s, const QString& line) {
             if (!line.startsWith(QLatin1String("RETR")) || !s.holding()) return false;
             s.sendFirst("425 Use PORT or PASV first.\r\n");
             return true;
         },
         "out of step"},
        {"drops the command",
         [](FakeFtpServer& s, const QString& line) {
             return line.startsWith(QLatin1String("RETR")) && s.holding();
         },
         "No reply to commands sent together"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer other;
        other.holdAfter = QStringLiteral("PASV");
        other.intercept = c.intercept;
        TFtpClient fresh;
        FtpRecorder log;
        log.attach(fresh);
        aimAt(fresh, other);
        fresh.SetInactivityTimeout(1);
        fresh.ConnectAsync();
        ASSERT_EQ(log.waitDone(), 0);
        fresh.SetPassive(true);
        warmUp(fresh, log, other);
        other.downloadData = bytes(40000, 4);
        fresh.SetHostFileName(QStringLiteral("h.bin"));
        fresh.SetLocalFileName(localPath(QStringLiteral("h.bin")));
        fresh.GetAsync();
        EXPECT_EQ(log.waitDone(), 421) << log.display.join(u'\n').toStdString();
        EXPECT_FALSE(log.display.filter(c.said).isEmpty()) << log.display.join(u'\n').toStdString();
        EXPECT_FALSE(QFile::exists(localPath(QStringLiteral("h.bin"))));

        // Logged in again, the same file comes whole, its commands one at a time.
        fresh.ConnectAsync();
        ASSERT_EQ(log.waitDone(), 0) << log.display.join(u'\n').toStdString();
        other.transcript.clear();
        fresh.GetAsync();
        ASSERT_EQ(log.waitDone(), 0) << log.display.join(u'\n').toStdString();
        EXPECT_EQ(other.transcript, (QStringList{"PASV", "RETR h.bin"}));
        EXPECT_EQ(other.transcriptAtRelease, (QStringList{"PASV"}));
        EXPECT_EQ(readFile(localPath(QStringLiteral("h.bin"))), other.downloadData);
        QFile::remove(localPath(QStringLiteral("h.bin")));
    }
}

} // namespace
