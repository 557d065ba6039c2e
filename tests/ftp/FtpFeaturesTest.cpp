// What FEAT says after the login decides what the session speaks: EPSV for passive data
// connections, MLSD for listings (with LIST as the fallback), UTF-8 names.
#include "ScriptedFtpTest.h"

#include "FtpReply.h"
#include "Mlsd.h"
#include "RemoteSite.h"

#include <gtest/gtest.h>

namespace {

const QByteArray kModernFeat = "211-Features:\r\n"
                               " MLST type*;size*;modify*;perm*;unix.mode;unique;\r\n"
                               " EPSV\r\n"
                               " UTF8\r\n"
                               " MDTM\r\n"
                               "211 End\r\n";

class FtpFeaturesTest : public ScriptedFtpTest {
protected:
    // Every test in this fixture asks FEAT, wants machine listings and uses passive mode before
    // its request.
    void SetUp() override {
        ScriptedFtpTest::SetUp();
        client.SetAskFeatures(true);
        client.SetMachineListing(true);
        client.SetPassive(true);
    }
};

TEST_F(FtpFeaturesTest, TheFeaturesAreAskedOnceAfterTheLoginAndDecideTheCommands) {
    server.replies["FEAT"] = kModernFeat;
    server.replies["OPTS"] = "200 UTF8 set to on\r\n";
    // Of the two lines, only the file is read into the listing; the "." cdir entry is dropped, and
    // the name is taken whole after "; ", space included.
    server.downloadData = "type=cdir; .\r\ntype=file;size=12;modify=20240101120000; a b.txt\r\n";
    client.SetLocalFileName(localPath("mlsd.lst"));
    client.DirectoryAsync();
    ASSERT_EQ(rec.waitDone(), 0) << client.LastReply().toStdString();
    // The facts a listing needs that the server does not send unasked are asked for.
    EXPECT_EQ(server.transcript,
              (QStringList{"USER tester", "PASS s3cret-pass", "FEAT", "OPTS UTF8 ON",
                           "OPTS MLST type;size;modify;perm;unix.mode;", "EPSV", "MLSD", "QUIT"}));
    for (const char* f : {"MLST", "EPSV", "UTF8", "MDTM"})
        EXPECT_TRUE(client.HasFeature(f)) << f;
    EXPECT_TRUE(client.UsesMlsd());
    // The features are shown once in the display.
    EXPECT_EQ(rec.display.filter("! Features: ").size(), 1)
        << rec.display.join(u"\n").toStdString();
    ListingColumns c;
    ReadListingFile(localPath("mlsd.lst"), c);
    ASSERT_EQ(c.count(), 1u);
    EXPECT_EQ(c.names[0], "a b.txt");
    EXPECT_EQ(c.sizes[0], "12");
}

// A server whose names are Latin-1: with the site's character set they are read from a
// listing into UTF-8, written back in Latin-1, and a name Latin-1 cannot hold is never
// sent (as "?" it would name another file).
TEST_F(FtpFeaturesTest, ASiteCharacterSetConvertsNamesBothWays) {
    server.replies["FEAT"] = kModernFeat; // UTF8 offered, and not switched on
    server.replies["OPTS"] = "200 OK\r\n";
    server.replies["SIZE"] = "213 5\r\n";
    // With a site character set, UTF-8 is not switched on even though FEAT offers it.
    client.SetCharset(QStringLiteral("ISO-8859-1"));
    // The listing carries single Latin-1 bytes, expected below as é and à once read into UTF-8.
    server.downloadData = "type=file;size=5;modify=20240101120000; caf\xe9 \xe0 la carte.txt\r\n";
    client.SetLocalFileName(localPath("latin1.lst"));
    client.DirectoryAsync();
    ASSERT_EQ(rec.waitDone(), 0) << client.LastReply().toStdString();
    EXPECT_FALSE(server.transcript.contains(QStringLiteral("OPTS UTF8 ON")));
    ListingColumns c;
    ReadListingFile(localPath("latin1.lst"), c);
    ASSERT_EQ(c.count(), 1u);
    const QString name = QString::fromUtf8(c.names[0]);
    EXPECT_EQ(name, QStringLiteral("caf\u00e9 \u00e0 la carte.txt"));

    rec.done.clear();
    // DirectoryAsync ended with QUIT, so a new login is needed before SIZE.
    login();
    rec.done.clear();
    client.SetHostFileName(name);
    client.SizeAsync();
    ASSERT_EQ(rec.waitDone(), 0) << client.LastReply().toStdString();
    // rawLines keeps the bytes as received, so this sees the Latin-1 encoding and not UTF-8.
    EXPECT_EQ(server.rawLines.last(), QByteArray("SIZE caf\xe9 \xe0 la carte.txt"));

    // Outside Latin-1: the request fails with the reason, and nothing goes out.
    rec.done.clear();
    // The line count before the refused request; after the spin, no new line may have arrived.
    const qsizetype sent = server.rawLines.size();
    client.SetHostFileName(QStringLiteral("\u65e5\u672c.txt"));
    client.SizeAsync();
    EXPECT_EQ(rec.waitDone(), 501);
    EXPECT_TRUE(client.LastReply().contains("cannot be written in the site's character set "
                                            "ISO-8859-1"))
        << client.LastReply().toStdString();
    spinFor(50);
    EXPECT_EQ(server.rawLines.size(), sent);

    EXPECT_TRUE(RemoteSite::CharsetKnown(QStringLiteral("windows-1251")));
    EXPECT_FALSE(RemoteSite::CharsetKnown(QStringLiteral("no-such-set")));
}

TEST_F(FtpFeaturesTest, WithoutFeaturesTheSessionSpeaksTheOriginalCommands) {
    // The fake server answers FEAT with 500.
    client.SetLocalFileName(localPath("list.lst"));
    server.downloadData = "-rw-r--r-- 1 a b 1 Jan 1 2000 x\r\n";
    client.DirectoryAsync();
    ASSERT_EQ(rec.waitDone(), 0) << client.LastReply().toStdString();
    // With FEAT refused, there is no EPSV or MLSD; passive mode uses PASV and the listing uses
    // LIST.
    EXPECT_EQ(server.transcript,
              (QStringList{"USER tester", "PASS s3cret-pass", "FEAT", "PASV", "LIST -L", "QUIT"}));
    EXPECT_TRUE(client.Features().isEmpty());
    // The login reports the login's reply, not FEAT's.
    EXPECT_EQ(rec.done.first().second, 0);
}

TEST_F(FtpFeaturesTest, ADeleteWalkListsWithListWhereLinksShowAsLinks) {
    server.replies["FEAT"] = kModernFeat;
    // With machine listings off, LIST is used although MLST is offered.
    client.SetMachineListing(false);
    server.downloadData = "lrwxrwxrwx 1 a b 4 Jan 1 2000 link -> /srv\r\n";
    client.SetLocalFileName(localPath("walk.lst"));
    client.DirectoryAsync();
    ASSERT_EQ(rec.waitDone(), 0) << client.LastReply().toStdString();
    EXPECT_TRUE(server.commands().contains("LIST -L")) << server.commands().join('|').toStdString();
    EXPECT_FALSE(server.commands().contains("MLSD"));
}

TEST_F(FtpFeaturesTest, AServerThatListsMlstButRefusesMlsdIsListedWithList) {
    // MLST is offered, but MLSD is answered with 500 by the intercept.
    server.replies["FEAT"] = "211-Features:\r\n MLST type*;size*;\r\n211 End\r\n";
    server.intercept = [](FakeFtpServer& s, const QString& line) {
        if (line != "MLSD") return false;
        s.send("500 MLSD not understood\r\n");
        return true;
    };
    server.downloadData = "-rw-r--r-- 1 a b 1 Jan 1 2000 x\r\n";
    client.SetLocalFileName(localPath("fallback.lst"));
    client.DirectoryAsync();
    ASSERT_EQ(rec.waitDone(), 0) << client.LastReply().toStdString();
    // The refused MLSD is followed by a fresh PASV and LIST, and the session stops using MLSD.
    EXPECT_EQ(server.transcript, (QStringList{"USER tester", "PASS s3cret-pass", "FEAT", "PASV",
                                              "MLSD", "PASV", "LIST -L", "QUIT"}));
    EXPECT_FALSE(client.UsesMlsd());
}

TEST(FtpReplyPorts, ExtendedAndClassicPassiveReplies) {
    struct Case {
        const char* reply;
        int port; // -1: refused
    };
    // A 229 reply takes three equal delimiters around a port in 1..65535, and any delimiter
    // character works. A 227 reply takes six numbers, each at most 255, with the port as
    // p1*256+p2, for example 4*256+1 = 1025.
    for (const Case& c :
         {Case{"229 Entering Extended Passive Mode (|||6446|)", 6446},
          Case{"229 Extended (!!!21!)", 21}, Case{"229 (|||0|)", -1}, Case{"229 (|||65536|)", -1},
          Case{"229 (||6446|)", -1}, Case{"229 (|||x|)", -1}, Case{"229 no parentheses", -1},
          Case{"227 Entering Passive Mode (127,0,0,1,4,1)", 1025},
          Case{"227 (127,0,0,1,256,1)", -1}}) {
        int port = -1;
        const bool ok = FtpReply::passivePort(QString::fromLatin1(c.reply), port);
        // The port is compared only when passivePort reports success; otherwise -1 stands for
        // refused.
        EXPECT_EQ(ok ? port : -1, c.port) << c.reply;
    }
}

} // namespace
