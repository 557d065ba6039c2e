/*
 * Drives the FTP client against a scripted fake server and checks what reaches the server (its
 * transcript), what the client shows (rec.display), the reply lines it counts and the code each
 * request finishes with. Each test first sets the server's script (banner, per-command replies,
 * data, intercept hooks), then starts an asynchronous request and waits on the recorder for its
 * completion. The fixture adds only a byte-pattern generator; a second namespace captures the
 * client's state-change log through a temporary Qt message handler. Results are compared byte for
 * byte with files written in the test's local folder.
 */
#include "ScriptedFtpTest.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class FtpEngineTest : public ScriptedFtpTest {
protected:
    // Each byte comes from its index as (i*31) ^ (i>>8), cut to 8 bits by the char. For example
    // i=1 gives 31, and i=256 gives 0x1F00 ^ 1 = 0x1F01, stored as 0x01. A byte that is lost,
    // doubled or moved therefore breaks the byte-for-byte comparisons the tests make.
    static QByteArray pattern(int size) {
        // Leaving the bytes uninitialized is harmless because the loop writes every one of them.
        QByteArray b(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            b[i] = char((i * 31) ^ (i >> 8));
        return b;
    }
};

TEST_F(FtpEngineTest, MultiLineBannerIsShownWholeAndReportedOnce) {
    // The first two lines use the hyphen form, which marks them as continuations; the "220 " line
    // with a space ends the banner.
    server.banner = "220-Welcome\r\n220-second line\r\n220 ready\r\n";
    client.OpenAsync();
    EXPECT_EQ(client.State(), ftpWaitingBanner); // a dotted address needs no lookup
    // waitDone gives the finished request's error code, and 0 means success.
    ASSERT_EQ(rec.waitDone(), 0);
    EXPECT_EQ(rec.done.first().first, ftpOpenAsync);
    // Every banner line is displayed with the "< " prefix, not only the last one.
    EXPECT_EQ(rec.display, (QStringList{"< 220-Welcome", "< 220-second line", "< 220 ready"}));
    EXPECT_EQ(rec.responses, 3);
    // The test spins after completion so that a second, late report for the same banner would
    // appear in done.
    spinFor(50);
    EXPECT_EQ(rec.done.size(), 1);
}

TEST_F(FtpEngineTest, MultiLineReplyShowsOnlyItsLastLineAndPasswordIsMasked) {
    // The middle line carries no code; it still counts as one received line.
    server.replies[QStringLiteral("PASS")] = "230-Welcome aboard\r\nsome text\r\n230 Logged in\r\n";
    login();
    // The server receives the real password; only the display masks it.
    EXPECT_EQ(server.transcript, (QStringList{"USER tester", "PASS s3cret-pass"}));
    EXPECT_TRUE(rec.display.contains(QStringLiteral("> PASS *******")));
    EXPECT_TRUE(rec.display.contains(QStringLiteral("< 230 Logged in")));
    EXPECT_FALSE(rec.display.join(u'\n').contains(QStringLiteral("s3cret")))
        << rec.display.join(u'\n').toStdString();
    // Unlike the banner, a multi-line command reply shows only its final line.
    EXPECT_FALSE(rec.display.contains(QStringLiteral("< 230-Welcome aboard")));
    EXPECT_EQ(rec.responses, 1 + 1 + 3); // banner, USER reply, three PASS lines
}

TEST_F(FtpEngineTest, BareLineFeedsNeedAcceptLF) {
    server.banner = "220 lf only\n";
    client.OpenAsync();
    ASSERT_EQ(rec.waitDone(), 0);

    // A separate server and client are used so that the options can be set to 0, which drops the
    // bare-LF acceptance the fixture's client evidently has, since its open above completes.
    FakeFtpServer strict;
    strict.banner = "220 lf only\n";
    TFtpClient other;
    FtpRecorder r;
    r.attach(other);
    other.SetOptions(0);
    other.SetHostName(QStringLiteral("127.0.0.1"));
    other.SetPort(strict.port());
    other.OpenAsync();
    // The result -1 means nothing completed within the shorter wait: a line ended by LF alone did
    // not finish the banner.
    EXPECT_EQ(r.waitDone(300), -1);
    EXPECT_EQ(other.State(), ftpWaitingBanner);
    // Only once a CR LF arrives does the banner complete with success.
    strict.send("220 now with CR LF\r\n");
    EXPECT_EQ(r.waitDone(), 0);
}

TEST_F(FtpEngineTest, PassIsSkippedAfter230) {
    // A 230 reply to USER already means logged in, so PASS is never sent.
    server.replies[QStringLiteral("USER")] = "230 No password needed\r\n";
    login();
    EXPECT_EQ(server.transcript, QStringList{"USER tester"});
    // The whole login sequence is reported as the ConnectAsync request.
    EXPECT_EQ(rec.done.last().first, ftpConnectAsync);
}

TEST_F(FtpEngineTest, RejectedPasswordEndsTheSequence) {
    // There is no login() call here: ConnectAsync opens and logs in itself, and the 530 reply
    // stops it.
    server.replies[QStringLiteral("PASS")] = "530 Login incorrect\r\n";
    client.ConnectAsync();
    EXPECT_EQ(rec.waitDone(), 530);
    EXPECT_EQ(client.ErrorMessage(), QStringLiteral("530 Login incorrect"));
    // The state returns to ftpReady even though the sequence failed.
    EXPECT_EQ(client.State(), ftpReady);
    EXPECT_TRUE(client.Connected()); // a negative reply keeps the connection
}

TEST_F(FtpEngineTest, RefusedCwdEndsTheSequenceBeforeQuit) {
    // DirectoryAsync opens, logs in and changes directory; a refused CWD ends the sequence with
    // 550 before any listing or QUIT, as the transcript shows.
    server.replies[QStringLiteral("CWD")] = "550 No such directory\r\n";
    client.SetHostDirName(QStringLiteral("/missing"));
    client.SetLocalFileName(localPath(QStringLiteral("dir.lst")));
    client.DirectoryAsync();
    EXPECT_EQ(rec.waitDone(), 550);
    EXPECT_EQ(rec.done.last().first, ftpDirectoryAsync);
    EXPECT_EQ(server.transcript, (QStringList{"USER tester", "PASS s3cret-pass", "CWD /missing"}));
}

TEST_F(FtpEngineTest, DirectoryWithoutHostDirSkipsCwdAndRestoresTheReplyBeforeQuit) {
    // No host directory is set, so no CWD is sent.
    server.downloadData = "-rw-r--r-- 1 a b 1 Jan 1 2000 x\r\n";
    client.SetLocalFileName(localPath(QStringLiteral("dir2.lst")));
    client.SetPassive(true);
    client.DirectoryAsync();
    ASSERT_EQ(rec.waitDone(), 0);
    EXPECT_EQ(server.transcript,
              (QStringList{"USER tester", "PASS s3cret-pass", "PASV", "LIST -L", "QUIT"}));
    // QUIT was the last command sent, yet LastReply still holds the transfer's 226.
    EXPECT_EQ(client.LastReply(), QStringLiteral("226 Transfer complete"));
    EXPECT_EQ(readFile(localPath(QStringLiteral("dir2.lst"))), server.downloadData);
}

TEST_F(FtpEngineTest, PassiveDownloadGoesToTheControlAddress) {
    login();
    server.pasvHost = QStringLiteral("10,9,8,7"); // elsewhere; must not be used
    server.downloadData = pattern(100000);
    client.SetPassive(true);
    client.SetHostFileName(QStringLiteral("big.bin"));
    client.SetLocalFileName(localPath(QStringLiteral("big.bin")));
    client.GetAsync();
    ASSERT_EQ(rec.waitDone(), 0) << client.LastReply().toStdString();
    EXPECT_EQ(rec.done.last().first, ftpGetAsync);
    EXPECT_EQ(readFile(localPath(QStringLiteral("big.bin"))), server.downloadData);
    // mid(2) skips the USER and PASS lines of the login.
    EXPECT_EQ(server.transcript.mid(2), (QStringList{"PASV", "RETR big.bin"}));
    ASSERT_FALSE(rec.display.filter(QStringLiteral("! 100000 bytes received/sent in")).isEmpty())
        << rec.display.join(u'\n').toStdString();
}

// SetPassive is not called here, so the download runs in active mode. The port bytes of the PORT
// command vary between runs, so only the address prefix is checked.
TEST_F(FtpEngineTest, ActiveDownloadUsesTheLoopbackPortForm) {
    login();
    server.downloadData = "hello active";
    client.SetHostFileName(QStringLiteral("a.txt"));
    client.SetLocalFileName(localPath(QStringLiteral("a.txt")));
    client.GetAsync();
    ASSERT_EQ(rec.waitDone(), 0) << client.LastReply().toStdString();
    // The four lines are USER, PASS, PORT and RETR.
    ASSERT_EQ(server.transcript.size(), 4);
    EXPECT_TRUE(server.transcript[2].startsWith(QStringLiteral("PORT 127,0,0,1,")))
        << server.transcript[2].toStdString();
    EXPECT_EQ(server.transcript[3], QStringLiteral("RETR a.txt"));
    EXPECT_EQ(readFile(localPath(QStringLiteral("a.txt"))), "hello active");
}

TEST_F(FtpEngineTest, DataClosedBeforeThePreliminaryReplyStillCompletes) {
    login();
    // The server sends and closes the data connection before its preliminary reply; the download
    // must still finish with all of the data.
    server.dataBeforePreliminary = true;
    server.downloadData = "early data";
    client.SetPassive(true);
    client.SetHostFileName(QStringLiteral("e.txt"));
    client.SetLocalFileName(localPath(QStringLiteral("e.txt")));
    client.GetAsync();
    ASSERT_EQ(rec.waitDone(), 0);
    EXPECT_EQ(readFile(localPath(QStringLiteral("e.txt"))), "early data");
}

TEST_F(FtpEngineTest, ResumedDownloadAppendsFromTheLocalSize) {
    login();
    server.downloadData = pattern(30000);
    const QString path = localPath(QStringLiteral("resume.bin"));
    // The local file already holds the first 1000 bytes, so REST asks for 1000 and the first
    // progress report starts there.
    writeFile(path, server.downloadData.left(1000));
    client.SetPassive(true);
    client.SetHostFileName(QStringLiteral("resume.bin"));
    client.SetLocalFileName(path);
    client.RestGetAsync();
    ASSERT_EQ(rec.waitDone(), 0) << client.LastReply().toStdString();
    EXPECT_EQ(server.transcript.mid(2), (QStringList{"PASV", "REST 1000", "RETR resume.bin"}));
    EXPECT_EQ(readFile(path), server.downloadData);
    ASSERT_FALSE(rec.progress.isEmpty());
    EXPECT_EQ(rec.progress.first(), 1000);
    // After the resume the restart offset is back to 0, so the next request does not inherit it.
    EXPECT_EQ(client.RestartOffset(), 0);

    // No local file: no REST, and the download starts at 0.
    server.transcript.clear();
    QFile::remove(path);
    client.RestGetAsync();
    ASSERT_EQ(rec.waitDone(), 0);
    // With no local file there is no REST command, and the whole file is written from 0.
    EXPECT_EQ(server.transcript, (QStringList{"PASV", "RETR resume.bin"}));
    EXPECT_EQ(readFile(path), server.downloadData);
}

TEST_F(FtpEngineTest, RefusedRestStopsBeforeRetr) {
    login();
    // A 502 reply to REST stops the sequence before RETR and leaves the local file untouched. The
    // REST offset is the local file's size, the 10 bytes of "0123456789".
    server.replies[QStringLiteral("REST")] = "502 REST not implemented\r\n";
    const QString path = localPath(QStringLiteral("norest.bin"));
    writeFile(path, "0123456789");
    client.SetPassive(true);
    client.SetHostFileName(QStringLiteral("norest.bin"));
    client.SetLocalFileName(path);
    client.RestGetAsync();
    EXPECT_EQ(rec.waitDone(), 502);
    EXPECT_EQ(server.transcript.mid(2), (QStringList{"PASV", "REST 10"}));
    EXPECT_EQ(readFile(path), "0123456789");
}

TEST_F(FtpEngineTest, UploadInBothModes) {
    login();
    const QByteArray data = pattern(20000);
    const QString path = localPath(QStringLiteral("up.bin"));
    writeFile(path, data);
    // Both rounds share one logged-in session. uploaded is cleared each round so that the first
    // round's copy cannot satisfy the second.
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        server.uploaded.clear();
        client.SetPassive(passive);
        client.SetHostFileName(QStringLiteral("up.bin"));
        client.SetLocalFileName(path);
        client.PutAsync();
        ASSERT_EQ(rec.waitDone(), 0) << client.LastReply().toStdString();
        EXPECT_EQ(rec.done.last().first, ftpPutAsync);
        EXPECT_EQ(server.uploaded, data);
        EXPECT_EQ(server.transcript.last(), QStringLiteral("STOR up.bin"));
    }
}

TEST_F(FtpEngineTest, StorRefusedClosesEverythingAndReportsTheCode) {
    login();
    // After a 553 reply to STOR the data socket must be closed and the local file released.
    server.replies[QStringLiteral("STOR")] = "553 Not allowed\r\n";
    const QString path = localPath(QStringLiteral("refused.bin"));
    writeFile(path, "data");
    client.SetPassive(true);
    client.SetHostFileName(QStringLiteral("refused.bin"));
    client.SetLocalFileName(path);
    client.PutAsync();
    EXPECT_EQ(rec.waitDone(), 553);
    EXPECT_EQ(client.DataSocket()->State(), wsClosed);
    EXPECT_TRUE(QFile::remove(path)); // not held open
}

TEST_F(FtpEngineTest, AbortThroughProgressClosesTheDataConnection) {
    login();
    // The file is 4<<20 = 4194304 bytes and the server keeps the data connection open, so the
    // transfer cannot end by itself. The recorder aborts at the first progress report, and the
    // server's 426 reply is the code reported.
    server.downloadData = pattern(4 << 20);
    server.keepDataOpen = true;
    server.finalDownloadReply = "426 Connection closed; transfer aborted\r\n";
    rec.abortAtFirstProgress = true;
    client.SetPassive(true);
    client.SetHostFileName(QStringLiteral("abort.bin"));
    client.SetLocalFileName(localPath(QStringLiteral("abort.bin")));
    client.GetAsync();
    EXPECT_EQ(rec.waitDone(), 426);
    EXPECT_TRUE(rec.display.contains(QStringLiteral("! Abort requested")));
    EXPECT_TRUE(rec.display.contains(QStringLiteral("! RETR/LIST/NLST Failed")));
    // The block at hand was not written.
    EXPECT_LT(QFileInfo(localPath(QStringLiteral("abort.bin"))).size(), 4 << 20);
    // Aborting a transfer keeps the control connection.
    EXPECT_TRUE(client.Connected());
}

TEST_F(FtpEngineTest, BlockingConnectTimesOutWithoutABanner) {
    // With no banner and a timeout of 1, the blocking Connect fails, and the timeout is reported
    // as a 426 reply.
    server.banner.clear();
    client.SetTimeout(1);
    EXPECT_FALSE(client.Connect());
    EXPECT_EQ(client.ErrorMessage(), QStringLiteral("426 Timeout"));
    EXPECT_EQ(client.ReplyCode(), 426);
    EXPECT_FALSE(client.Connected());
}

TEST_F(FtpEngineTest, AnOverlongReplyLineEndsTheConnection) {
    login();
    // This is 6000 bytes with no line end. The client drops the connection and reports an error
    // that is neither success nor the -1 of "nothing completed".
    server.replies[QStringLiteral("NOOP")] = QByteArray(6000, 'x');
    // QuoteAsync sends the LocalFileName text as the raw command, as the NOOP in the transcripts
    // shows.
    client.SetLocalFileName(QStringLiteral("NOOP"));
    client.QuoteAsync();
    const int error = rec.waitDone();
    EXPECT_NE(error, 0);
    EXPECT_NE(error, -1);
    EXPECT_FALSE(client.Connected());
}

TEST_F(FtpEngineTest, AStepThatCannotStartEndsTheSequenceWithAReport) {
    // With an empty password the PASS step cannot start, so the sequence ends with 500 and that
    // message instead of sending anything.
    client.SetPassWord(QString());
    client.ConnectAsync();
    EXPECT_EQ(rec.waitDone(), 500);
    EXPECT_EQ(client.ErrorMessage(), QStringLiteral("500 Password emtpy"));
    EXPECT_EQ(client.State(), ftpReady);
}

TEST_F(FtpEngineTest, LostControlConnectionInASequenceIsReported) {
    // Returning true tells the server the line is handled. Here PASS closes the control
    // connection, and the client reports 421 and is disconnected.
    server.intercept = [](FakeFtpServer& s, const QString& line) {
        if (!line.startsWith(QLatin1String("PASS"))) return false;
        s.closeControl();
        return true;
    };
    client.ConnectAsync();
    EXPECT_EQ(rec.waitDone(), 421);
    EXPECT_FALSE(client.Connected());
}

TEST_F(FtpEngineTest, PassiveReplyWithoutSixNumbersIsReported) {
    login();
    // The reply carries only four numbers; the missing port bytes are reported as 425.
    server.replies[QStringLiteral("PASV")] = "227 Entering Passive Mode 127,0,0,1\r\n";
    client.SetPassive(true);
    client.SetHostFileName(QStringLiteral("x"));
    client.SetLocalFileName(localPath(QStringLiteral("x")));
    client.GetAsync();
    EXPECT_EQ(rec.waitDone(), 425);
}

// The data port is closed before the data connection reaches it (a server that refuses
// RETR closes its passive port at once): the server's reply to RETR, which follows, is the
// reason the user hears; a server that says nothing leaves the connection's failure.
TEST_F(FtpEngineTest, ARefusedDownloadWhoseDataPortIsGoneIsReportedWithTheServersReply) {
    login();
    const quint16 closed = freePort();
    // The port is split into its high and low bytes. For example, 50000 becomes 195 and 80, since
    // 195*256+80 = 50000.
    server.replies[QStringLiteral("PASV")] =
        QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2)\r\n")
            .arg(closed / 256)
            .arg(closed % 256)
            .toLatin1();
    server.replies[QStringLiteral("RETR")] = "550 gone.bin: No such file or directory\r\n";
    client.SetPassive(true);
    client.SetHostFileName(QStringLiteral("gone.bin"));
    client.SetLocalFileName(localPath(QStringLiteral("gone.bin")));
    client.GetAsync();
    EXPECT_EQ(rec.waitDone(), 550);
    EXPECT_EQ(client.LastReply(), QStringLiteral("550 gone.bin: No such file or directory"));

    // This time RETR gets no answer at all, so the failure that remains is the data connection's.
    server.intercept = [](FakeFtpServer&, const QString& line) {
        return line.startsWith(QLatin1String("RETR")); // no answer at all
    };
    rec.done.clear();
    client.GetAsync();
    EXPECT_NE(rec.waitDone(), 0);
    EXPECT_TRUE(client.ErrorMessage().contains(QLatin1String("data connection")) ||
                client.LastReply().contains(QLatin1String("data connection")))
        << client.LastReply().toStdString() << " / " << client.ErrorMessage().toStdString();
}

TEST_F(FtpEngineTest, ArgumentsWithLineBreaksAreNeverSent) {
    login();
    const QString path = localPath(QStringLiteral("keep.txt"));
    writeFile(path, "precious");
    // The CR LF would smuggle in a second command. GetAsync, SizeAsync and QuoteAsync each refuse
    // with 501 before sending anything, and the local file keeps its content.
    client.SetHostFileName(QStringLiteral("a.txt\r\nDELE important"));
    client.SetLocalFileName(path);
    client.SetPassive(true);
    client.GetAsync();
    EXPECT_EQ(rec.waitDone(), 501);
    EXPECT_EQ(readFile(path), "precious");
    client.SizeAsync();
    EXPECT_EQ(rec.waitDone(), 501);
    client.SetLocalFileName(QStringLiteral("NOOP\nDELE x"));
    client.QuoteAsync();
    EXPECT_EQ(rec.waitDone(), 501);
    // The spin gives any stray line time to reach the server before the transcript is checked.
    spinFor(50);
    EXPECT_TRUE(server.transcript.filter(QStringLiteral("DELE")).isEmpty())
        << server.transcript.join('|').toStdString();
    EXPECT_TRUE(client.Connected());
}

TEST_F(FtpEngineTest, QuotedPathsAndSizes) {
    login();
    // Doubled quotes inside the quoted path become one quote, and a reply without quotes gives an
    // empty path.
    const std::pair<const char*, const char*> cases[] = {
        {"257 \"/a \"\"quoted\"\" dir\" is current\r\n", "/a \"quoted\" dir"},
        {"257 \"/plain\"\r\n", "/plain"},
        {"257 no quotes here\r\n", ""},
    };
    for (const auto& [reply, path] : cases) {
        server.replies[QStringLiteral("PWD")] = reply;
        client.PwdAsync();
        ASSERT_EQ(rec.waitDone(), 0);
        EXPECT_EQ(client.QuotedPath(), QString::fromUtf8(path)) << reply;
    }
    // 5368709120 is 5 * 2^30, beyond 32 bits, so RemoteSize must hold a 64-bit value.
    server.replies[QStringLiteral("SIZE")] = "213 5368709120\r\n";
    client.SetHostFileName(QStringLiteral("huge.iso"));
    client.SizeAsync();
    ASSERT_EQ(rec.waitDone(), 0);
    EXPECT_EQ(client.RemoteSize(), 5368709120LL);
}

// A quoted command succeeds on any reply below 500, even 421; 500 fails it.
TEST_F(FtpEngineTest, QuoteSucceedsBelow500) {
    login();
    client.SetLocalFileName(QStringLiteral("NOOP"));
    server.replies[QStringLiteral("NOOP")] = "421 busy\r\n";
    client.QuoteAsync();
    EXPECT_EQ(rec.waitDone(), 0);
    server.replies[QStringLiteral("NOOP")] = "500 what\r\n";
    client.QuoteAsync();
    EXPECT_EQ(rec.waitDone(), 500);
    EXPECT_EQ(server.transcript.last(), QStringLiteral("NOOP"));
}

TEST_F(FtpEngineTest, LookupFailureIsReportedWithItsSocketError) {
    // This name never resolves. The socket error code is both the completion code and part of the
    // reply text.
    client.SetHostName(QStringLiteral("no-such-host.invalid"));
    client.OpenAsync();
    EXPECT_EQ(rec.waitDone(), 11001);
    EXPECT_EQ(client.LastReply(), QStringLiteral("500 Host not found (Winsock error #11001)"));
    EXPECT_EQ(rec.done.last().first, ftpOpenAsync);
}

TEST_F(FtpEngineTest, RefusedConnectionIsReported) {
    // Nothing listens on the free port, so the connection is refused. The refusal code appears in
    // the reply together with the address and port.
    client.SetPort(QString::number(freePort()));
    client.ConnectAsync();
    EXPECT_EQ(rec.waitDone(), 10061);
    EXPECT_EQ(client.LastReply(),
              QStringLiteral("500 Connection refused by 127.0.0.1:%1 (Winsock error #10061)")
                  .arg(client.Port()));
}

TEST_F(FtpEngineTest, AbortWhileIdleReportsNothingAndAbortDuringACommandReports426) {
    login();
    // Aborting while idle adds no completion; done still holds only the login's.
    client.AbortAsync();
    spinFor(50);
    EXPECT_EQ(rec.done.size(), 1);

    login();
    // An empty reply means the server answers nothing, so the command stays pending until the
    // abort.
    server.replies[QStringLiteral("NOOP")] = ""; // never answered
    client.SetLocalFileName(QStringLiteral("NOOP"));
    client.QuoteAsync();
    spinFor(50);
    client.AbortAsync();
    EXPECT_EQ(rec.waitDone(), 426);
    EXPECT_EQ(client.State(), ftpReady);
    // Aborting a pending command ends with 426, ready, and a closed connection.
    EXPECT_FALSE(client.Connected());
}

TEST_F(FtpEngineTest, DirWithoutHostFileNameSendsBareListAndTinyTransferStats) {
    login();
    server.downloadData = "0123456789";
    client.SetPassive(true);
    client.SetLocalFileName(localPath(QStringLiteral("tiny.lst")));
    // With no host file name, DirAsync sends bare "LIST -L".
    client.DirAsync();
    ASSERT_EQ(rec.waitDone(), 0);
    EXPECT_EQ(server.transcript.last(), QStringLiteral("LIST -L"));
    const QStringList stats =
        rec.display.filter(QStringLiteral("! 10 bytes received/sent in 0 seconds"));
    ASSERT_EQ(stats.size(), 1);
}

// In ASCII mode, CR LF becomes LF on download, and LF becomes CR LF on upload.
TEST_F(FtpEngineTest, AsciiTransfersConvertLineEnds) {
    login();
    client.SetBinary(false);
    client.SetPassive(true);
    server.downloadData = "one\r\ntwo\r\nthree\r\n";
    client.SetHostFileName(QStringLiteral("t.txt"));
    client.SetLocalFileName(localPath(QStringLiteral("t.txt")));
    client.GetAsync();
    ASSERT_EQ(rec.waitDone(), 0);
    EXPECT_EQ(readFile(localPath(QStringLiteral("t.txt"))), "one\ntwo\nthree\n");

    writeFile(localPath(QStringLiteral("u.txt")), "alpha\nbeta\n");
    client.SetHostFileName(QStringLiteral("u.txt"));
    client.SetLocalFileName(localPath(QStringLiteral("u.txt")));
    client.PutAsync();
    ASSERT_EQ(rec.waitDone(), 0);
    EXPECT_EQ(server.uploaded, "alpha\r\nbeta\r\n");
}

TEST_F(FtpEngineTest, DownloadsToTheDisplayOrACallersStream) {
    login();
    client.SetPassive(true);
    server.downloadData = "first line\r\nsecond line\r\n";
    QStringList shown;
    // The handler receives each line without its line end.
    client.OnDisplayFile = [&](TCustomFtpCli*, QString& text) { shown << text; };
    client.SetDisplayFileFlag(true);
    // With no local file name and the display flag set, the download goes to OnDisplayFile line by
    // line.
    client.SetLocalFileName(QString());
    client.SetHostFileName(QStringLiteral("notes.txt"));
    client.GetAsync();
    ASSERT_EQ(rec.waitDone(), 0);
    EXPECT_EQ(shown, (QStringList{"first line", "second line"}));
    client.SetDisplayFileFlag(false);

    // A caller's stream is written and left open; a resume positions it.
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    buffer.write("0123456789");
    server.downloadData = "0123456789abcdef";
    // Giving a stream clears the local file name.
    client.SetLocalStream(&buffer);
    EXPECT_TRUE(client.LocalFileName().isEmpty());
    // The offset is set by hand, and the data after REST 10 is written from position 10, so the
    // buffer ends as the whole file.
    client.SetRestartOffset(10);
    client.SetOptions(ftpAcceptLF | ftpNoAutoResumeAt);
    client.RestGetAsync();
    ASSERT_EQ(rec.waitDone(), 0);
    // The caller's stream is left open after the transfer.
    EXPECT_TRUE(buffer.isOpen());
    EXPECT_EQ(buffer.data(), "0123456789abcdef");
    EXPECT_EQ(server.transcript.mid(server.transcript.size() - 2),
              (QStringList{"REST 10", "RETR notes.txt"}));
}

// This test uses a plain client with no server.
TEST(FtpEngineProperties, ShareModeAndDisplayModeStoreOnlyKnownValues) {
    TFtpClient c;
    EXPECT_EQ(c.ShareMode(), ftpShareExclusive);
    c.SetShareMode(ftpShareDenyNone);
    EXPECT_EQ(c.ShareMode(), ftpShareDenyNone);
    // An unknown value resets to the default rather than keeping the previous ftpShareDenyNone.
    c.SetShareMode(42);
    EXPECT_EQ(c.ShareMode(), ftpShareExclusive);
    c.SetDisplayFileMode(ftpBinary);
    EXPECT_EQ(c.DisplayFileMode(), ftpBinary);
    // An unknown display mode likewise falls back to ftpLineByLine.
    c.SetDisplayFileMode(7);
    EXPECT_EQ(c.DisplayFileMode(), ftpLineByLine);
    c.SetBinary(false);
    EXPECT_FALSE(c.Binary());
    EXPECT_EQ(c.Port(), QStringLiteral("ftp"));
    EXPECT_EQ(c.Timeout(), 15);
    EXPECT_EQ(c.State(), ftpReady);
    EXPECT_THROW(c.UserAsync(), FtpException); // empty user name
    EXPECT_THROW(c.PwdAsync(), FtpException);  // not connected
}

TEST_F(FtpEngineTest, ConnectionTypeRules) {
    // SOCKS5 forces passive mode, and SetPassive(false) is ignored while it is chosen.
    client.SetConnectionType(ftpSocks5);
    EXPECT_TRUE(client.Passive());
    client.SetPassive(false);
    EXPECT_TRUE(client.Passive());
    client.SetConnectionType(ftpDirect);
    EXPECT_TRUE(client.Passive()); // choosing direct later does not turn it off
    client.SetPassive(false);
    EXPECT_FALSE(client.Passive());
    login();
    // Once connected, neither the connection type nor a new open may be requested.
    EXPECT_THROW(client.SetConnectionType(ftpSocks5), FtpException);
    EXPECT_THROW(client.OpenAsync(), FtpException);
}

} // namespace

namespace {

// This collects the messages logged under the state category while the handler below is installed.
QStringList g_stateTrace;

void recordStateTrace(QtMsgType, const QMessageLogContext& context, const QString& message) {
    // Messages of other categories are dropped, not passed on, while this handler is in place.
    if (qstrcmp(context.category, "quillon.ftp.state") == 0) g_stateTrace << message;
}

TEST_F(FtpEngineTest, EveryStateChangeIsTracedByName) {
    // Debug output is enabled for the state category only, and the filter is cleared again after
    // the login.
    QLoggingCategory::setFilterRules(QStringLiteral("quillon.ftp.state.debug=true"));
    g_stateTrace.clear();
    // The previous handler is restored right after login, so later output is unaffected.
    const QtMessageHandler previous = qInstallMessageHandler(recordStateTrace);
    login();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    // Open, USER and PASS, each step through the internal ready state, then ready.
    EXPECT_EQ(
        g_stateTrace,
        (QStringList{"ftpReady -> ftpDnsLookup", "ftpDnsLookup -> ftpWaitingBanner",
                     "ftpWaitingBanner -> ftpConnected", "ftpConnected -> ftpInternalReady",
                     "ftpInternalReady -> ftpWaitingResponse",
                     "ftpWaitingResponse -> ftpInternalReady",
                     "ftpInternalReady -> ftpWaitingResponse",
                     "ftpWaitingResponse -> ftpInternalReady", "ftpInternalReady -> ftpReady"}));
}

} // namespace
