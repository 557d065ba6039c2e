/*
 * Drives the SOCKS client in TWSocket against a scripted local server and, where one can be
 * started, against real SOCKS server processes. Each test builds a FakeSocks from a list of
 * request and reply steps and attaches a SocksTrace that records the socket's callbacks as text
 * events. It then starts the connection with startThrough and spins the event loop with waitFor
 * until the trace or the socket state reaches the expected point. Assertions compare the exact
 * bytes the server received, the order of events, and the bound address and SOCKS state. A
 * parameterised suite runs every failing reply through one shared check of the reported code and
 * the close.
 */
#include "ServerRequired.h"
#include "SocksServers.h"
#include "TestLoop.h"
#include "Wsocket.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces used below to group
// fields are ignored: "05000001 7f000001 0015" gives ten bytes.
QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}

// A scripted SOCKS server: for each step it waits for as many bytes as the step
// expects, records what came, and answers with the step's reply.
struct FakeSocks {
    // Only the size of expect decides how many bytes a step waits for; the bytes themselves are
    // not compared here, the tests compare got afterwards.
    struct Step {
        QByteArray expect;
        QByteArray reply;
        // Drops the connection right after writing the reply, so a test can act out a server that
        // goes away in the middle of the handshake.
        bool closeAfter = false;
    };
    QTcpServer server;
    QList<Step> steps;
    // Holds the bytes received, one entry per step served, in step order; its size is also the
    // index of the next step to serve.
    QList<QByteArray> got;
    // Keeps the bytes no step has claimed yet. Once every step is served, everything the client
    // sends stays here, so tests can watch data after the handshake or check that nothing was
    // sent.
    QByteArray pending;
    // Refers to the latest accepted connection only; a second connection would replace it.
    QTcpSocket* conn = nullptr;

    explicit FakeSocks(QList<Step> script) : steps(std::move(script)) {
        // Port 0 lets the system pick a free port, which port() reads back.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            conn = server.nextPendingConnection();
            QObject::connect(conn, &QTcpSocket::readyRead, [this] { onData(); });
        });
    }
    // Serves as many steps as the buffered bytes allow, so a client that sends two steps in one
    // write, or one step in pieces, is handled the same way. Example: steps expecting 3 and 22
    // bytes with 5 bytes buffered; step one takes 3 bytes and replies, then the loop stops with 2
    // bytes left until more arrive.
    void onData() {
        pending += conn->readAll();
        // Stops once every step has been served; later bytes pile up in pending.
        while (got.size() < steps.size() && pending.size() >= steps[got.size()].expect.size()) {
            const Step& step = steps[got.size()];
            got << pending.left(step.expect.size());
            pending.remove(0, step.expect.size());
            conn->write(step.reply);
            if (step.closeAfter) {
                conn->flush();
                conn->disconnectFromHost();
            }
        }
    }
    QString port() const { return QString::number(server.serverPort()); }
};

// Records each callback of a socket as one text event in arrival order, so a test can compare the
// whole sequence; bytes received after the handshake are appended to data.
struct SocksTrace {
    QStringList events;
    QByteArray data;
    void attach(TCustomSocksWSocket& s) {
        s.OnSocksConnected = [this](TCustomWSocket*, uint16_t e) {
            events << QStringLiteral("socks-connected:%1").arg(e);
        };
        s.OnSocksError = [this](TCustomWSocket*, int e, const QString& m) {
            events << QStringLiteral("socks-error:%1 %2").arg(e).arg(m);
        };
        s.OnSocksAuthState = [this](TCustomWSocket*, TSocksAuthState a) {
            events << QStringLiteral("auth:%1").arg(int(a));
        };
        s.OnSessionConnected = [this](TCustomWSocket*, uint16_t e) {
            events << QStringLiteral("connected:%1").arg(e);
        };
        s.OnSessionClosed = [this](TCustomWSocket*, uint16_t e) {
            events << QStringLiteral("closed:%1").arg(e);
        };
        // Reads at most one 4096-byte chunk per notification, and logs an event only when bytes
        // actually came.
        s.OnDataAvailable = [this](TCustomWSocket* sock, uint16_t) {
            char buf[4096];
            const int n = sock->Receive(buf, sizeof buf);
            if (n > 0) {
                data.append(buf, n);
                events << QStringLiteral("data");
            }
        };
    }
};

// Sets up SOCKS on the socket and starts the connect, always to port 21 of host; the SOCKS
// settings have to be in place before Connect. The user code is passed even with authenticate
// false, because SOCKS 4 requests carry it as the user id (see request4 below).
void startThrough(TWSocket& s, const QString& socksPort, const QString& level, const QString& host,
                  const QString& user = {}, const QString& password = {},
                  bool authenticate = false) {
    s.SetSocksServer(QStringLiteral("127.0.0.1"));
    s.SetSocksPort(socksPort);
    s.SetSocksLevel(level);
    s.SetSocksUsercode(user);
    s.SetSocksPassword(password);
    s.SetSocksAuthentication(authenticate ? socksAuthenticateUsercode : socksNoAuthentication);
    s.SetAddr(host);
    s.SetPort(QStringLiteral("21"));
    s.Connect();
}

// The SOCKS 5 request the client must send for ftp.example.org: the name follows its length byte
// 0f (15 characters), and 0015 is port 21 as set by startThrough.
const QByteArray kRequest5 = hex("050100030f") + "ftp.example.org" + hex("0015");
const QByteArray kReply5 = hex("05000001 7f000001 0015");

// The server's banner comes in the same write as the connect reply, so the client must hand the
// bytes after the reply to the owner as data rather than drop them.
TEST(Socks, Version5DeliversTheBannerBehindTheReply) {
    FakeSocks fake({{hex("050100"), hex("0500")}, {kRequest5, kReply5 + "220 ready\r\n"}});
    TWSocket s;
    SocksTrace t;
    t.attach(s);
    startThrough(s, fake.port(), QStringLiteral("5"), QStringLiteral("ftp.example.org"));
    ASSERT_TRUE(waitFor([&] { return t.data == "220 ready\r\n"; }))
        << t.events.join(' ').toStdString();
    EXPECT_EQ(fake.got, (QList<QByteArray>{hex("050100"), kRequest5}));
    // socks-connected precedes connected, and no auth event appears when no authentication was
    // asked for.
    EXPECT_EQ(t.events, (QStringList{"socks-connected:0", "connected:0", "data"}));
    EXPECT_EQ(s.BoundAddr(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.BoundPort(), QStringLiteral("21"));
    EXPECT_EQ(s.SocksState(), socksData);

    // The connection is the owner's now, in both directions.
    s.SendStr("USER x\r\n");
    // The fake has no steps left, so what the client sends now collects in pending.
    ASSERT_TRUE(waitFor([&] { return fake.pending == "USER x\r\n"; }));

    // Changing the level while connected throws.
    EXPECT_THROW(s.SetSocksLevel(QStringLiteral("4")), ESocketException);
    s.Close();
    EXPECT_TRUE(s.SocksServer().isEmpty()); // SOCKS is off again until set anew
    // The level, unlike the server, survives Close.
    EXPECT_EQ(s.SocksLevel(), QStringLiteral("5"));
}

// With authentication on, the greeting offers username and password, the server chooses it, and
// the client sends user and password, each after its length byte 04.
TEST(Socks, Version5WithUsernameAndPassword) {
    FakeSocks fake({{hex("050102"), hex("0502")},
                    {hex("0104") + "user" + hex("04") + "pass", hex("0100")},
                    {kRequest5, kReply5}});
    TWSocket s;
    SocksTrace t;
    t.attach(s);
    startThrough(s, fake.port(), QStringLiteral("5"), QStringLiteral("ftp.example.org"),
                 QStringLiteral("user"), QStringLiteral("pass"), true);
    ASSERT_TRUE(waitFor([&] { return t.events.contains(QStringLiteral("connected:0")); }));
    EXPECT_EQ(fake.got.size(), 3);
    // Auth events fall between socks-connected and connected: start when the server picks the
    // method, success when it accepts the credentials.
    EXPECT_EQ(t.events,
              (QStringList{"socks-connected:0", QStringLiteral("auth:%1").arg(socksAuthStart),
                           QStringLiteral("auth:%1").arg(socksAuthSuccess), "connected:0"}));
}

// Credentials are offered but the server answers with no authentication; the client must still
// connect and report that none was required.
TEST(Socks, Version5ServerThatNeedsNoAuthentication) {
    FakeSocks fake({{hex("050102"), hex("0500")}, {kRequest5, kReply5}});
    TWSocket s;
    SocksTrace t;
    t.attach(s);
    startThrough(s, fake.port(), QStringLiteral("5"), QStringLiteral("ftp.example.org"),
                 QStringLiteral("u"), QStringLiteral("p"), true);
    ASSERT_TRUE(waitFor([&] { return t.events.contains(QStringLiteral("connected:0")); }));
    EXPECT_TRUE(t.events.contains(QStringLiteral("auth:%1").arg(socksAuthNotRequired)));
}

// SOCKS 4 carries the port and a four-byte IPv4 address, so the host has to be an address already.
// 4A sends 00000001 in the address field and appends the host name after the user id.
TEST(Socks, Version4And4ARequestBytes) {
    const QByteArray request4 = hex("04010015 7f000001") + "bob" + hex("00");
    const QByteArray request4a =
        hex("04010015 00000001") + "bob" + hex("00") + "ftp.example.org" + hex("00");
    // A granted reply of eight bytes; anything written after it must reach the owner as data.
    const QByteArray granted = hex("005a000000000000");
    {
        FakeSocks fake({{request4, granted + "220 v4\r\n"}});
        TWSocket s;
        SocksTrace t;
        t.attach(s);
        startThrough(s, fake.port(), QStringLiteral("4"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("bob"));
        ASSERT_TRUE(waitFor([&] { return t.data == "220 v4\r\n"; }))
            << t.events.join(' ').toStdString();
        EXPECT_EQ(fake.got, QList<QByteArray>{request4});
    }
    {
        FakeSocks fake({{request4a, granted}});
        TWSocket s;
        SocksTrace t;
        t.attach(s);
        startThrough(s, fake.port(), QStringLiteral("4a"), QStringLiteral("ftp.example.org"),
                     QStringLiteral("bob"));
        ASSERT_TRUE(waitFor([&] { return t.events.contains(QStringLiteral("connected:0")); }));
        EXPECT_EQ(fake.got, QList<QByteArray>{request4a});
        // The level reads back in upper case even though "4a" was set.
        EXPECT_EQ(s.SocksLevel(), QStringLiteral("4A"));
    }
}

TEST(Socks, Version5ReachesAnIPv6AddressAndReadsAnIPv6Reply) {
    // The address goes as sixteen bytes (type 4), never as a name to look up, and the
    // server's bound IPv6 address is read back.
    const QByteArray request = hex("05010004 20010db8000000000000000000000007 0015");
    // The last two reply bytes 0401 give the bound port 1025 (4 × 256 + 1).
    const QByteArray reply = hex("05000004 20010db8000000000000000000000001 0401");
    FakeSocks fake({{hex("050100"), hex("0500")}, {request, reply + "220 six\r\n"}});
    TWSocket s;
    SocksTrace t;
    t.attach(s);
    startThrough(s, fake.port(), QStringLiteral("5"), QStringLiteral("2001:db8::7"));
    ASSERT_TRUE(waitFor([&] { return t.data == "220 six\r\n"; }))
        << t.events.join(' ').toStdString();
    EXPECT_EQ(fake.got, (QList<QByteArray>{hex("050100"), request}));
    EXPECT_EQ(s.BoundAddr(), QStringLiteral("2001:db8::1"));
    EXPECT_EQ(s.BoundPort(), QStringLiteral("1025"));
}

// SOCKS 4 has no room for an IPv6 address, so the client must fail on its own side; the fake has
// no steps, and an empty pending shows that no bytes were sent.
TEST(Socks, Version4RefusesAnIPv6AddressBeforeSendingIt) {
    FakeSocks fake({});
    TWSocket s;
    SocksTrace t;
    t.attach(s);
    startThrough(s, fake.port(), QStringLiteral("4"), QStringLiteral("2001:db8::7"));
    ASSERT_TRUE(waitFor([&] { return s.State() == wsClosed; }));
    ASSERT_FALSE(t.events.filter(QStringLiteral("socks-error:")).isEmpty());
    EXPECT_TRUE(t.events.filter(QStringLiteral("socks-error:"))
                    .first()
                    .contains(QStringLiteral("SOCKS 4 cannot reach the IPv6 address 2001:db8::7")))
        << t.events.join(' ').toStdString();
    EXPECT_TRUE(fake.pending.isEmpty());
}

// Describes one failing handshake: the level and auth setting, the scripted server, and the error
// code and text the socket must report.
struct Failure {
    // Names the case in test output through PrintTo.
    const char* label;
    const char* level;
    bool authenticate;
    QList<FakeSocks::Step> script;
    int code;
    const char* text;
};

// gtest calls this to print a parameter; without it a failing case would be shown as raw object
// bytes.
void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.label;
}

class SocksFailureTest : public ::testing::TestWithParam<Failure> {};

// Every failure must take the same path: the error is reported, the session is still announced as
// connected but with the failure code, and the last event is a close with that code. SocksState
// ends at socksData even after a failure.
TEST_P(SocksFailureTest, EndsWithTheCodeAndCloses) {
    const Failure& f = GetParam();
    FakeSocks fake(f.script);
    TWSocket s;
    SocksTrace t;
    t.attach(s);
    startThrough(s, fake.port(), QLatin1String(f.level), QStringLiteral("ftp.example.org"),
                 QStringLiteral("user"), QStringLiteral("pass"), f.authenticate);
    ASSERT_TRUE(waitFor([&] { return s.State() == wsClosed; })) << t.events.join(' ').toStdString();
    const QString code = QString::number(f.code);
    EXPECT_TRUE(
        t.events.contains(QStringLiteral("socks-error:%1 %2").arg(code, QLatin1String(f.text))))
        << t.events.join(" | ").toStdString();
    EXPECT_TRUE(t.events.contains(QStringLiteral("connected:") + code));
    EXPECT_EQ(t.events.last(), QStringLiteral("closed:") + code);
    EXPECT_EQ(s.SocksState(), socksData);
}

// The greeting sent when no authentication is asked for; every SOCKS 5 case without auth starts
// with it.
const QByteArray kGreeting = hex("050100");
// Builds the script for SOCKS 5 cases that fail at the connect reply: the greeting is accepted,
// then kRequest5 is answered with the given hex bytes.
QList<FakeSocks::Step> connectReply(const char* replyHex) {
    return {{kGreeting, hex("0500")}, {kRequest5, hex(replyHex)}};
}
// Like the 4A request above, but with the user code "user" that the failure test always passes.
const QByteArray kRequest4a =
    hex("04010015 00000001") + "user" + hex("00") + "ftp.example.org" + hex("00");

// The second reply byte picks the error. For SOCKS 5, 01 to 08 map to codes 20004 to 20011, and 09
// gives unassigned error #9. For SOCKS 4, 5b, 5c and 5d map to 20016, 20008 and 20015, and 5f
// gives unassigned #95 (0x5f = 95). domain_past_buffer claims a 200-byte name (c8) with only three
// bytes behind it, and must end as an address type error.
INSTANTIATE_TEST_SUITE_P(
    Socks, SocksFailureTest,
    ::testing::Values(
        Failure{"method_refused",
                "5",
                false,
                {{kGreeting, hex("05ff")}},
                20003,
                "authentification method not acceptable"},
        Failure{"method_reply_version",
                "5",
                false,
                {{kGreeting, hex("0400")}},
                20002,
                "socks version error"},
        Failure{"general_failure", "5", false, connectReply("0501"), 20004,
                "general SOCKS server failure"},
        Failure{"ruleset", "5", false, connectReply("0502"), 20005,
                "connection not allowed by ruleset"},
        Failure{"network_unreachable", "5", false, connectReply("0503"), 20006,
                "network unreachable"},
        Failure{"host_unreachable", "5", false, connectReply("0504"), 20007, "host unreachable"},
        Failure{"refused", "5", false, connectReply("0505"), 20008, "connection refused"},
        Failure{"ttl", "5", false, connectReply("0506"), 20009, "time to live expired"},
        Failure{"command", "5", false, connectReply("0507"), 20010, "command not supported"},
        Failure{"address_type_code", "5", false, connectReply("0508"), 20011,
                "address type not supported"},
        Failure{"unassigned", "5", false, connectReply("0509"), 20012, "unassigned error #9"},
        Failure{"reply_version", "5", false, connectReply("0400"), 20002, "socks version error"},
        Failure{"domain_past_buffer", "5", false, connectReply("05000003c8616263"), 20011,
                "address type not supported"},
        Failure{"auth_failed",
                "5",
                true,
                {{hex("050102"), hex("0502")},
                 {hex("0104") + "user" + hex("04") + "pass", hex("0101")}},
                20015,
                "socks authentication failed"},
        Failure{"auth_too_much",
                "5",
                true,
                {{hex("050102"), hex("0502")},
                 {hex("0104") + "user" + hex("04") + "pass", hex("010000")}},
                20001,
                "too much data availaible"},
        Failure{"auth_version",
                "5",
                true,
                {{hex("050102"), hex("0502")},
                 {hex("0104") + "user" + hex("04") + "pass", hex("0500")}},
                20002,
                "socks version error"},
        Failure{"v4_rejected",
                "4A",
                false,
                {{kRequest4a, hex("005b000000000000")}},
                20016,
                "request rejected or failed"},
        Failure{"v4_refused",
                "4A",
                false,
                {{kRequest4a, hex("005c000000000000")}},
                20008,
                "connection refused"},
        Failure{"v4_auth",
                "4A",
                false,
                {{kRequest4a, hex("005d000000000000")}},
                20015,
                "authentification failed"},
        Failure{"v4_unassigned",
                "4A",
                false,
                {{kRequest4a, hex("005f000000000000")}},
                20012,
                "unassigned error #95"},
        Failure{"v4_version",
                "4A",
                false,
                {{kRequest4a, hex("045a000000000000")}},
                20002,
                "socks version error"}));

// Level 4 needs an address before it sends, so an unresolvable host fails locally with 20017.
// spinFor gives any stray bytes time to reach the fake before pending is checked.
TEST(Socks, Version4WithAnUnknownHostFailsBeforeSending) {
    FakeSocks fake({});
    TWSocket s;
    SocksTrace t;
    t.attach(s);
    startThrough(s, fake.port(), QStringLiteral("4"), QStringLiteral("no-such-host.invalid"));
    ASSERT_TRUE(waitFor([&] { return s.State() == wsClosed; }));
    spinFor(50);
    EXPECT_TRUE(fake.pending.isEmpty());
    ASSERT_FALSE(t.events.filter(QStringLiteral("socks-error:20017")).isEmpty())
        << t.events.join('|').toStdString();
    EXPECT_EQ(t.events.last(), QStringLiteral("closed:20017"));
}

// A 150-character user code makes the 4A request too long, so the client refuses it with 20014 and
// sends nothing.
TEST(Socks, ARequestTooLongForTheBufferIsRefused) {
    FakeSocks fake({});
    TWSocket s;
    SocksTrace t;
    t.attach(s);
    startThrough(s, fake.port(), QStringLiteral("4A"), QStringLiteral("ftp.example.org"),
                 QString(150, QLatin1Char('u')));
    ASSERT_TRUE(waitFor([&] { return s.State() == wsClosed; }));
    EXPECT_TRUE(t.events.contains(QStringLiteral("socks-error:20014 socks request too long")));
    EXPECT_TRUE(fake.pending.isEmpty());
}

// However the handshake breaks, the socket must close exactly once and never report the session as
// connected.
TEST(Socks, HostileServersEndTheConnectionCleanly) {
    const QList<QList<FakeSocks::Step>> scripts = {
        {{kGreeting, hex("05"), true}},                             // short reply, then gone
        {{kGreeting, QByteArray(300, '\x05')}},                     // far too long
        {{kGreeting, hex("0500")}, {kRequest5, hex("0500"), true}}, // cut inside the reply
    };
    // Each pass builds its own server and socket, so one script's connection cannot carry over
    // into the next.
    for (const auto& script : scripts) {
        FakeSocks fake(script);
        TWSocket s;
        SocksTrace t;
        t.attach(s);
        startThrough(s, fake.port(), QStringLiteral("5"), QStringLiteral("ftp.example.org"));
        ASSERT_TRUE(waitFor([&] { return s.State() == wsClosed; }))
            << t.events.join('|').toStdString();
        EXPECT_EQ(t.events.filter(QStringLiteral("closed:")).size(), 1)
            << t.events.join('|').toStdString();
        EXPECT_FALSE(t.events.contains(QStringLiteral("connected:0")));
    }
}

// Checks the guards that throw before any connection is made: an invalid level, listening through
// SOCKS, and a protocol other than tcp. Along the way it shows that the server name is trimmed of
// spaces.
TEST(Socks, ConfigurationRules) {
    TWSocket s;
    const auto message = ThrownText<ESocketException>;
    EXPECT_EQ(message([&] { s.SetSocksLevel(QStringLiteral("6")); }),
              QStringLiteral("Invalid socks level. Must be 4, 4A or 5."));
    s.SetSocksServer(QStringLiteral(" 127.0.0.1 "));
    EXPECT_EQ(s.SocksServer(), QStringLiteral("127.0.0.1"));
    s.SetAddr(QStringLiteral("127.0.0.1"));
    s.SetPort(QStringLiteral("0"));
    EXPECT_EQ(message([&] { s.Listen(); }),
              QStringLiteral("Listening is not supported thru socks server"));
    s.SetProto(QStringLiteral("udp"));
    EXPECT_EQ(message([&] { s.Connect(); }),
              QStringLiteral("tcp is the only protocol supported thru socks server"));
}

// ---------------------------------------------------------------------------------
// Real SOCKS servers

// The destination: greets, then echoes.
struct EchoServer {
    QTcpServer server;
    // Every accepted connection gets the greeting at once, then has each read written straight
    // back.
    EchoServer() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* c = server.nextPendingConnection();
            c->write("220 echo here\r\n");
            QObject::connect(c, &QTcpSocket::readyRead, [c] { c->write(c->readAll()); });
        });
    }
    QString port() const { return QString::number(server.serverPort()); }
};

void exchangeThrough(const QString& socksPort, const QString& level, const QString& user = {},
                     const QString& password = {}) {
    EchoServer echo;
    TWSocket s;
    SocksTrace t;
    t.attach(s);
    s.SetSocksServer(QStringLiteral("127.0.0.1"));
    s.SetSocksPort(socksPort);
    s.SetSocksLevel(level);
    s.SetSocksUsercode(user);
    s.SetSocksPassword(password);
    // Authentication is turned on exactly when a user is given.
    s.SetSocksAuthentication(user.isEmpty() ? socksNoAuthentication : socksAuthenticateUsercode);
    s.SetAddr(level == QLatin1String("4") ? QStringLiteral("127.0.0.1")
                                          : QStringLiteral("localhost"));
    s.SetPort(echo.port());
    s.Connect();
    ASSERT_TRUE(waitFor([&] { return t.data == "220 echo here\r\n"; }, 10000))
        << t.events.join('|').toStdString();
    s.SendStr("ping through socks\r\n");
    // endsWith is used because data already holds the greeting.
    ASSERT_TRUE(waitFor([&] { return t.data.endsWith("ping through socks\r\n"); }, 10000));
    s.Close();
}

TEST(SocksServers, Microsocks) {
    const quint16 port = freePort();
    ServerProcess server(QStringLiteral("microsocks"),
                         {"-i", "127.0.0.1", "-p", QString::number(port)});
    ASSERT_TRUE(server.started());
    // Waits for the port to accept connections, so the client does not race the server process as
    // it starts.
    ASSERT_TRUE(waitForPort(port));
    exchangeThrough(QString::number(port), QStringLiteral("5"));
}

TEST(SocksServers, MicrosocksWithPassword) {
    const quint16 port = freePort();
    ServerProcess server(
        QStringLiteral("microsocks"),
        {"-i", "127.0.0.1", "-p", QString::number(port), "-u", "alice", "-P", "s3cret"});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(waitForPort(port));
    exchangeThrough(QString::number(port), QStringLiteral("5"), QStringLiteral("alice"),
                    QStringLiteral("s3cret"));

    // A wrong password is refused by the server.
    TWSocket s;
    SocksTrace t;
    t.attach(s);
    startThrough(s, QString::number(port), QStringLiteral("5"), QStringLiteral("localhost"),
                 QStringLiteral("alice"), QStringLiteral("wrong"), true);
    ASSERT_TRUE(waitFor([&] { return s.State() == wsClosed; }, 10000));
    EXPECT_FALSE(t.events.contains(QStringLiteral("connected:0")));
}

TEST(SocksServers, Dante) {
    const DanteServer dante = StartDante();
    // A failure that mentions root goes to SERVER_REQUIRED; any other failure fails the assertion
    // below.
    if (dante.failure.contains(QLatin1String("needs root"))) SERVER_REQUIRED(dante.failure);
    ASSERT_TRUE(dante.ok()) << dante.failure.toStdString();
    const quint16 port = dante.port;
    // Dante 1.4 speaks SOCKS 4 and 5 but not the 4A extension: it takes the 4A host name
    // for request payload and connects to 0.0.0.1. 4A is covered by the scripted server.
    for (const char* level : {"4", "5"}) {
        // Tags any failure with the level being run.
        SCOPED_TRACE(level);
        exchangeThrough(QString::number(port), QLatin1String(level));
    }
}

} // namespace
