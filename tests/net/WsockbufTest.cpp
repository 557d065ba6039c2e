/*
 * Checks the byte buffer TBuffer and the free helper functions around the socket: address parsing
 * and formatting, error texts and numbers, and name resolution. The TBuffer tests follow one
 * buffer through writes, peeks, reads and removals, reading back its fill and take marks after
 * each step. The helper tests are tables of inputs with their expected results.
 */
#include "Wsockbuf.h"
#include "TestLoop.h"
#include "Wsocket.h"

#include <gtest/gtest.h>

// A 10-byte buffer takes only 10 of 12 bytes and then nothing more, and Write returns the count it
// took. Remove(4) and Read(3) leave Taken at 7.
TEST(TBuffer, WritesReadsAndRewindsWhenEmptied) {
    TBuffer b(10);
    EXPECT_EQ(b.Write("abcdefghijkl", 12), 10);
    EXPECT_EQ(b.Write("x", 1), 0);
    int len = 0;
    const char* p = b.Peek(len);
    ASSERT_EQ(len, 10);
    EXPECT_EQ(std::string(p, 3), "abc");
    EXPECT_EQ(b.Remove(4), 4);
    char out[16] = {};
    EXPECT_EQ(b.Read(out, 3), 3);
    EXPECT_EQ(std::string(out, 3), "efg");
    EXPECT_EQ(b.Taken(), 7);
    // Removing more than is left takes only what remains: 10 − 7 = 3.
    EXPECT_EQ(b.Remove(99), 3);
    // Everything taken: both marks back at the start, the block is reused.
    EXPECT_EQ(b.Filled(), 0);
    EXPECT_EQ(b.Taken(), 0);
    // Peek on an empty buffer gives nullptr and a length of 0.
    EXPECT_EQ(b.Peek(len), nullptr);
    EXPECT_EQ(len, 0);
    // The write fits only because the marks were reset; before the reset, Filled stood at 10, the
    // whole size.
    EXPECT_EQ(b.Write("zz", 2), 2);
}

TEST(TBuffer, SetBufSizeKeepsWrittenBytes) {
    // A size of 0 falls back to a default of 1514 bytes.
    TBuffer b(0);
    EXPECT_EQ(b.BufSize(), 1514);
    TBuffer c(4);
    c.Write("abcd", 4);
    // Growing the block keeps the four bytes already written, so the next four fit behind them.
    c.SetBufSize(8);
    EXPECT_EQ(c.Write("efgh", 4), 4);
    char out[8];
    EXPECT_EQ(c.Read(out, 8), 8);
    EXPECT_EQ(std::string(out, 8), "abcdefgh");
}

// Spaces around the text are accepted. A leading or trailing dot, an empty part, a part above 255,
// a non-digit, or a count of parts other than four is refused.
TEST(WsocketHelpers, DottedIpRules) {
    const std::pair<const char*, bool> cases[] = {
        {"10.0.0.1", true}, {"  10.0.0.1 ", true}, {"255.255.255.255", true}, {".10.0.0.1", false},
        {"10.0.0", false},  {"10.0.0.256", false}, {"10.0.0.1.5", false},     {"a.b.c.d", false},
        {"", false},        {"1..2.3", false},     {"1.2.3.4.", false}};
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(WSocketIsDottedIP(QString::fromLatin1(text)), ok) << text;
}

// For each literal, fromLiteral decides the family and text() gives the compact lower-case form,
// with an IPv4-mapped address shown as IPv4. WSocketHostForUrl brackets only IPv6 text, keeping it
// as written, and passes everything else through unchanged, including a name in brackets.
TEST(WsocketHelpers, AddressLiteralsOfBothFamilies) {
    struct Case {
        const char* text;
        int family; // 0: not an address
        const char* shown;
        const char* forUrl;
    };
    const Case cases[] = {
        {"192.0.2.7", AF_INET, "192.0.2.7", "192.0.2.7"},
        {"::1", AF_INET6, "::1", "[::1]"},
        {"[::1]", AF_INET6, "::1", "[::1]"},
        {"2001:DB8:0:0::7", AF_INET6, "2001:db8::7", "[2001:DB8:0:0::7]"},
        {"::ffff:192.0.2.7", AF_INET6, "192.0.2.7", "[::ffff:192.0.2.7]"},
        {"ftp.example.org", 0, "", "ftp.example.org"},
        {"1.2.3", 0, "", "1.2.3"},
        {"[ftp.example.org]", 0, "", "[ftp.example.org]"},
        {"2001:db8::7::1", 0, "", "2001:db8::7::1"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        const auto a = SocketAddress::fromLiteral(text, 21);
        ASSERT_EQ(a ? a->family() : 0, c.family) << c.text;
        EXPECT_EQ(WSocketHostForUrl(text), QLatin1String(c.forUrl)) << c.text;
        EXPECT_EQ(WSocketIsIPv6(text), c.family == AF_INET6) << c.text;
        // Non-addresses have no text or port to check.
        if (!a) continue;
        EXPECT_EQ(a->text(), QLatin1String(c.shown)) << c.text;
        EXPECT_EQ(a->port(), 21);
    }
    EXPECT_EQ(WSocketHostFromUrl(QStringLiteral("[::1]")), QStringLiteral("::1"));
    EXPECT_EQ(WSocketHostFromUrl(QStringLiteral(" host ")), QStringLiteral("host"));
    // The same host whatever the port, an IPv4-mapped address as its IPv4 one.
    EXPECT_TRUE(SocketAddress::fromLiteral(QStringLiteral("::ffff:127.0.0.1"), 1)
                    ->sameHost(*SocketAddress::fromLiteral(QStringLiteral("127.0.0.1"), 2)));
    EXPECT_FALSE(SocketAddress::fromLiteral(QStringLiteral("::1"))
                     ->sameHost(*SocketAddress::fromLiteral(QStringLiteral("127.0.0.1"))));
    // error is an out-parameter that is set when resolution fails.
    int error = 0;
    // A bracketed literal resolves to exactly one address, itself.
    EXPECT_EQ(WSocketResolveAll(QStringLiteral("[::1]"), error).size(), 1);
    EXPECT_TRUE(WSocketResolveAll(QStringLiteral("no-such-host.invalid"), error).isEmpty());
    EXPECT_NE(error, 0);
}

// Errors use WinSock-style numbers: errno values map into the 10000 range, SOCKS errors sit at
// 20000 and up, and a number with no entry gives a fixed text.
TEST(WsocketHelpers, ErrorTextsAndNumbers) {
    EXPECT_EQ(WSocketErrorDesc(0), QStringLiteral("No Error"));
    EXPECT_EQ(WSocketErrorDesc(10061), QStringLiteral("Connection refused"));
    EXPECT_EQ(WSocketErrorDesc(11001), QStringLiteral("Host not found"));
    EXPECT_EQ(WSocketErrorDesc(10071), QStringLiteral("Too many levels of remote in path"));
    EXPECT_EQ(WSocketErrorDesc(20015),
              QStringLiteral("The SOCKS server rejected the user name or password"));
    EXPECT_EQ(WSocketErrorDesc(20099), QStringLiteral("Not a WinSock error"));
    EXPECT_EQ(WSocketErrorFromErrno(ECONNREFUSED), 10061);
    EXPECT_EQ(WSocketErrorFromErrno(ECONNRESET), 10054);
    EXPECT_EQ(WSocketErrorFromErrno(EAGAIN), 10035);
    EXPECT_EQ(WSocketErrorFromErrno(EPIPE), 10058);
    EXPECT_EQ(WSocketErrorFromErrno(ETIMEDOUT), 10060);
}

// Ports and protocols take either numbers or names. Failures throw ESocketException with a text
// naming the function and, where given, the input.
TEST(WsocketHelpers, ResolversGiveNumbersOrTheirErrorTexts) {
    EXPECT_EQ(WSocketResolvePort(QStringLiteral("21"), QStringLiteral("tcp")), 21);
    EXPECT_EQ(WSocketResolvePort(QStringLiteral("ftp"), QStringLiteral("tcp")), 21);
    EXPECT_EQ(WSocketResolveProto(QStringLiteral("tcp")), 6);
    EXPECT_EQ(WSocketResolveProto(QStringLiteral("17")), 17);
    // Hosts come back in network byte order, hence htonl on the expected value.
    EXPECT_EQ(WSocketResolveHost(QStringLiteral("127.0.0.1")), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(WSocketResolveHost(QStringLiteral("localhost")), htonl(INADDR_LOOPBACK));

    const auto message = ThrownText<ESocketException>;
    EXPECT_EQ(message([] { WSocketResolvePort(QString(), QStringLiteral("tcp")); }),
              QStringLiteral("WSocketResolvePort: Invalid Port."));
    EXPECT_EQ(
        message([] { WSocketResolvePort(QStringLiteral("nosuchservice"), QStringLiteral("tcp")); }),
        QStringLiteral("WSocketResolvePort: Cannot convert port 'nosuchservice', Error #11004"));
    EXPECT_EQ(message([] { WSocketResolveProto(QString()); }),
              QStringLiteral("WSocketResolveProto: Invalid Protocol."));
    EXPECT_EQ(message([] { WSocketResolveHost(QString()); }),
              QStringLiteral("WSocketResolveHost: '' Invalid Hostname."));
    EXPECT_TRUE(message([] { WSocketResolveHost(QStringLiteral("no-such-host.invalid")); })
                    .startsWith(QStringLiteral("WSocketResolveHost: Cannot convert host address "
                                               "'no-such-host.invalid', Error #")));
    EXPECT_FALSE(LocalHostName().isEmpty());
    EXPECT_TRUE(LocalIPList().contains(QStringLiteral("127.0.0.1")));
}
