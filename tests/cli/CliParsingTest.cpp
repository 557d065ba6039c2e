// The command line's texts: addresses, options, listing lines and progress lines.
#include "CliFormat.h"
#include "CliOptions.h"
#include "CliUrl.h"
#include "ListingEntries.h"
#include "TestLoop.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
    const char* text;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* path;
    bool absolute;
};

TEST(CliUrl, AddressesAreReadAsRfc1738ReadsThem) {
    const UrlCase cases[] = {
        {"ftp://example.org", "", "", "example.org", 21, "", false},
        {"ftp://example.org/", "", "", "example.org", 21, "", false},
        {"ftp://bob:s%40cret@example.org:2121/pub/a%20b.txt", "bob", "s@cret", "example.org", 2121,
         "pub/a b.txt", false},
        {"FTP://bob@example.org/%2Fsrv/x", "bob", "", "example.org", 21, "/srv/x", true},
        {"ftp://[::1]:2121/d/", "", "", "::1", 2121, "d/", false},
        {"ftp://h/%C3%BCn%C3%AF.bin", "", "", "h", 21, "\xC3\xBCn\xC3\xAF.bin", false},
        {"ftp://a:b:c@h/x;type=i", "a", "b:c", "h", 21, "x", false},
        {"ftp://user%40corp:pw@h/", "user@corp", "pw", "h", 21, "", false},
        // sftp:// reads its path from the top, as ssh's tools do, unless it starts with ~.
        {"sftp://bob@h/srv/x", "bob", "", "h", 22, "/srv/x", true},
        {"SFTP://bob@h:2222/~/docs", "bob", "", "h", 2222, "docs", false},
        {"sftp://h", "", "", "h", 22, "/", true},
    };
    for (const UrlCase& c : cases) {
        QString error;
        const auto url = ParseFtpUrl(QString::fromUtf8(c.text), &error);
        ASSERT_TRUE(url) << c.text << ": " << error.toStdString();
        EXPECT_EQ(url->user, QString::fromUtf8(c.user)) << c.text;
        EXPECT_EQ(url->password, QString::fromUtf8(c.password)) << c.text;
        EXPECT_EQ(url->host, QString::fromUtf8(c.host)) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->path, QString::fromUtf8(c.path)) << c.text;
        EXPECT_EQ(url->absolute, c.absolute) << c.text;
    }
    EXPECT_EQ(ParseFtpUrl(QStringLiteral("ftp://[::1]:2121/"), nullptr)->host,
              QStringLiteral("::1"));
    EXPECT_EQ(ParseFtpUrl(QStringLiteral("sftp://h/"), nullptr)->port, 22);
    EXPECT_TRUE(ParseFtpUrl(QStringLiteral("sftp://h/"), nullptr)->sftp);
    EXPECT_FALSE(ParseFtpUrl(QStringLiteral("ftp://h/"), nullptr)->sftp);
}

TEST(CliOptions, AFingerprintIsTakenInHexOrAsSshPrintsIt) {
    const QByteArray hash =
        QByteArray::fromHex("6a5ddbf31fcf8c20b8d6c19b1f1b0d3c92cc7d1f2f0aca05f09b95ba8c8ff8b4");
    const QString base64 = QString::fromLatin1(hash.toBase64(QByteArray::OmitTrailingEquals));
    EXPECT_EQ(
        ParseCommandLine({"--fingerprint", QString::fromLatin1(hash.toHex(':')), "ls", "sftp://h/"})
            .options.fingerprint,
        hash);
    EXPECT_EQ(ParseCommandLine({"--fingerprint", "SHA256:" + base64, "ls", "sftp://h/"})
                  .options.fingerprint,
              hash);
    EXPECT_FALSE(ParseCommandLine({"--fingerprint", "SHA256:" + base64.left(20), "ls", "sftp://h/"})
                     .error.isEmpty());
}

TEST(CliUrl, BadAddressesAreRefusedWithTheReason) {
    const char* const bad[] = {
        "http://example.org/", "ftp:///path", "ftp://h:0/",    "ftp://h:65536/",
        "ftp://h:port/",       "ftp://[::1/", "ftp://[::1]x/", "ftp://h/a%0D%0ADELE%20x",
        "ftp://u%0A:p@h/",     "ftp://h:/",   "ftp://[host]/", "example.org",
    };
    for (const char* text : bad) {
        QString error;
        EXPECT_FALSE(ParseFtpUrl(QString::fromUtf8(text), &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

TEST(CliUrl, PathsAreJoinedToTheLoginFolderUnlessAbsolute) {
    EXPECT_EQ(ResolveRemotePath("/home/bob", "pub/x", false), "/home/bob/pub/x");
    EXPECT_EQ(ResolveRemotePath("/home/bob", "", false), "/home/bob");
    EXPECT_EQ(ResolveRemotePath("/home/bob", "/srv/x", true), "/srv/x");
    EXPECT_EQ(ResolveRemotePath("/home/bob", "/srv//./x/", false), "/srv/x");
    EXPECT_EQ(ResolveRemotePath("/", "a/../b", false), "/b");
    EXPECT_EQ(ResolveRemotePath("/", "../../etc", false), "/etc");
    EXPECT_EQ(RemoteBaseName("/a/b/"), "b");
    EXPECT_EQ(RemoteBaseName("/"), "");
    EXPECT_EQ(RemoteParent("/a/b"), "/a");
    EXPECT_EQ(RemoteParent("/a"), "/");
}

TEST(CliOptions, OptionsAndOperandsAreTakenWhereverTheyStand) {
    const ParsedCommandLine p = ParseCommandLine({"-j4",
                                                  "get",
                                                  "--on-exists=resume",
                                                  "ftp://h/x",
                                                  "--socks5",
                                                  "127.0.0.1:1080",
                                                  "--socks-user",
                                                  "u",
                                                  "--socks-password",
                                                  "p",
                                                  "dir",
                                                  "--retries",
                                                  "5",
                                                  "--timeout",
                                                  "7",
                                                  "--active",
                                                  "-q",
                                                  "--json",
                                                  "--charset",
                                                  "ISO-8859-1"});
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    const CliOptions& o = p.options;
    EXPECT_EQ(o.command, "get");
    EXPECT_EQ(o.operands, QStringList({"ftp://h/x", "dir"}));
    EXPECT_EQ(o.jobs, 4);
    EXPECT_EQ(o.onExists, OnExists::Resume);
    EXPECT_EQ(o.socksType, "Socks5");
    EXPECT_EQ(o.socksHost, "127.0.0.1");
    EXPECT_EQ(o.socksPort, "1080");
    EXPECT_EQ(o.socksUser, "u");
    EXPECT_EQ(o.retries, 5);
    EXPECT_EQ(o.timeout, 7);
    EXPECT_FALSE(o.passive);
    EXPECT_TRUE(o.passiveGiven);
    EXPECT_EQ(o.charset, "ISO-8859-1");
    EXPECT_TRUE(o.quiet && o.json);
    EXPECT_FALSE(ParseCommandLine({"ls", "ftp://h/"}).options.passiveGiven);

    // quote's commands are taken as they stand, dashes and all.
    const ParsedCommandLine q =
        ParseCommandLine({"quote", "ftp://h/", "SITE HELP", "-v", "--json"});
    ASSERT_TRUE(q.error.isEmpty()) << q.error.toStdString();
    EXPECT_EQ(q.options.operands, QStringList({"ftp://h/", "SITE HELP", "-v", "--json"}));
    EXPECT_FALSE(q.options.verbose);

    // With a saved site a path stands where the address would, and may be left out.
    EXPECT_TRUE(ParseCommandLine({"--site", "Web", "ls"}).error.isEmpty());
    EXPECT_TRUE(ParseCommandLine({"--site", "Web", "put", "a", "b", "/sub"}).error.isEmpty());
    EXPECT_TRUE(ParseCommandLine({"--site", "Web", "quote", "SYST"}).error.isEmpty());
}

TEST(CliOptions, WhatCannotBeCarriedOutIsAUsageError) {
    const QList<QStringList> bad = {
        {},
        {"fetch", "ftp://h/"},
        {"ls"},
        {"ls", "ftp://h/", "ftp://h/2"},
        {"get"},
        {"put", "ftp://h/"},
        {"mv", "ftp://h/a"},
        {"chmod", "rwx", "ftp://h/a"},
        {"chmod", "98", "ftp://h/a"},
        {"-j", "0", "ls", "ftp://h/"},
        {"-j", "x", "ls", "ftp://h/"},
        {"--jobs"},
        {"--on-exists", "maybe", "get", "ftp://h/x"},
        {"--socks5", "nohostport", "ls", "ftp://h/"},
        {"--socks4", "h:1", "--ftp-proxy", "p:21", "ls", "ftp://h/"},
        {"--socks4", "h:1", "--socks-user", "u", "ls", "ftp://h/"},
        {"-r", "ls", "ftp://h/"},
        {"--raw", "get", "ftp://h/x"},
        {"-q", "-v", "ls", "ftp://h/"},
        {"--json=yes", "ls", "ftp://h/"},
        {"--bogus", "ls", "ftp://h/"},
        {"--charset", "klingon-8", "ls", "ftp://h/"},
        {"--charset=", "ls", "ftp://h/"},
        {"--ranges", "0", "get", "ftp://h/x"},
        {"--ranges", "11", "get", "ftp://h/x"},
    };
    for (const QStringList& args : bad) {
        const ParsedCommandLine p = ParseCommandLine(args);
        EXPECT_FALSE(p.error.isEmpty()) << args.join(' ').toStdString();
        EXPECT_FALSE(p.help) << args.join(' ').toStdString();
    }
    EXPECT_TRUE(ParseCommandLine({"chmod", "0755", "ftp://h/a"}).error.isEmpty());
    const ParsedCommandLine help = ParseCommandLine({"get", "--help"});
    ASSERT_TRUE(help.help);
    EXPECT_TRUE(help.help->contains("get URL [LOCAL]"));
    EXPECT_TRUE(ParseCommandLine({"-h"}).help->contains("quote URL COMMAND..."));
}

TEST(CliOptions, RatesAreReadAsCurlWritesThem) {
    struct Case {
        const char* text;
        qint64 rate; // 0: refused
    } cases[] = {
        {"1024", 1024},
        {"100K", 100 * 1024},
        {"100k", 100 * 1024},
        {"2.5M", 5 * 1024 * 1024 / 2},
        {"1G", 1024LL * 1024 * 1024},
        {"1000", 0},
        {"0", 0},
        {"-5M", 0},
        {"5MB", 0},
        {"", 0},
        {"M", 0},
        {"1.5.2K", 0},
    };
    for (const Case& c : cases) {
        qint64 rate = 0;
        const bool ok = RateFromText(QString::fromLatin1(c.text), &rate);
        EXPECT_EQ(ok, c.rate != 0) << c.text;
        if (ok) EXPECT_EQ(rate, c.rate) << c.text;
        const ParsedCommandLine p =
            ParseCommandLine({"--limit-rate", QString::fromLatin1(c.text), "ls", "ftp://h/"});
        EXPECT_EQ(p.error.isEmpty(), c.rate != 0) << c.text;
    }
}

QList<RemoteEntry> parsed(const QStringList& lines) {
    ListingColumns c;
    for (const QString& l : lines) {
        c.names.push_back(l.toStdString());
        for (ListingTexts* t : {&c.sizes, &c.types, &c.dates, &c.times, &c.linkTargets,
                                &c.attributes, &c.owners, &c.groups})
            t->push_back({});
    }
    ParseListing(c, false, 2026);
    return ListingEntries::entriesOf(c);
}

TEST(CliFormat, ListingLinesGiveTypeExactSizeIsoDateAndName) {
    const QList<RemoteEntry> c = parsed({
        "drwxr-xr-x 2 u g 4096 Mar 05 12:34 my folder",
        "-rw-r--r-- 1 u g 150000 Jan 02 2021 data 1.bin",
        "lrwxrwxrwx 1 u g 7 Dec 24 23:59 here -> /elsewhere",
        "drwxr-xr-x 2 u g 4096 Mar 05 12:34 .",
        "03-05-21  10:15AM       <DIR>          dos dir",
        "03-05-21  01:15PM                    6 dos.txt",
    });
    QStringList lines;
    for (const ListedEntry& e : ListedEntries(c))
        lines.append(ListingLine(e));
    EXPECT_EQ(lines,
              QStringList({"d - 2026-03-05T12:34 my folder", "- 150000 2021-01-02T00:00 data 1.bin",
                           "l 7 2026-12-24T23:59 here -> /elsewhere",
                           "d - 2021-03-05T10:15 dos dir", "- 6 2021-03-05T13:15 dos.txt"}));
    ListedEntry odd;
    odd.name = QStringLiteral("a\nb\x1b");
    EXPECT_EQ(ListingLine(odd), "- - ----------T--:-- a\\x0ab\\x1b");
}

// Whatever a server puts in a name or a reply reaches the terminal as text.
TEST(CliFormat, MessagesEscapeEveryControlCharacterButLineEnds) {
    const struct {
        QString in, out;
    } cases[] = {
        {"plain café", "plain café"},
        {"two\nlines\tand a tab", "two\nlines\tand a tab"},
        {QStringLiteral("\x1b[2Jcleared"), "\\x1b[2Jcleared"},
        {QString("nul") + QChar(0) + "byte", "nul\\x00byte"},
        {"back\rover", "back\\x0dover"},
        {QString("c1") + QChar(0x9b) + "31m", "c1\\x9b31m"},
        {QString("del") + QChar(0x7f), "del\\x7f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalText(c.in), c.out) << c.in.toStdString();
}

TEST(CliUrl, PortsAreDigitsFromOneTo65535) {
    for (const char* good : {"1", "21", "65535", "00021"})
        EXPECT_TRUE(ParsePort(QLatin1String(good), nullptr)) << good;
    for (const char* bad : {"", "0", "65536", "21x", "+21", " 21", "-1", "999999"}) {
        QString error;
        EXPECT_FALSE(ParsePort(QLatin1String(bad), &error)) << bad;
        EXPECT_TRUE(error.contains("1 to 65535")) << bad;
    }
}

TEST(CliFormat, ProgressLinesFitTheWidthAndHoldNoControlCharacters) {
    TransferTotals totals;
    totals.filesDone = 3;
    totals.filesKnown = 10;
    totals.bytesDone = 1 << 20;
    totals.bytesKnown = 4 << 20;
    totals.elapsedMs = 2000;
    const QStringList lines = ProgressLines(
        {{QStringLiteral("/a/very/long/path/").repeated(10) + "file.bin", 45, "1.2 MB of 3 MB"},
         {"short", 100, ""}},
        totals, 60);
    ASSERT_EQ(lines.size(), 3);
    for (const QString& l : lines) {
        EXPECT_LE(l.size(), 60) << l.toStdString();
        for (QChar ch : l)
            EXPECT_GE(ch.unicode(), 0x20) << l.toStdString();
    }
    EXPECT_TRUE(lines[0].contains(" 45%")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("file.bin")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("[##########")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("3/10 files  1.0 MiB of 4.0 MiB  512.0 KiB/s  0:06 left"))
        << lines[2].toStdString();
}

} // namespace
