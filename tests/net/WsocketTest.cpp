/*
 * Exercises TWSocket against loopback peers by running the Qt event loop through waitFor and
 * spinFor until a condition holds or time runs out. Trace hooks every event callback of one socket
 * and records each as a string, so tests can compare the exact order and count of events. Peer is
 * a QTcpServer on an OS-chosen port that keeps the connection it accepted, giving tests a plain Qt
 * socket at the other end. The tests cover connecting, sending, receiving, property rules, DNS,
 * listening, IPv6, address fallback, send queuing, closing, line mode, UDP and pausing.
 */
#include "Wsocket.h"
#include "TestLoop.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

namespace {

// Records the events of a socket as a readable trace.
struct Trace {
    // Each entry is "state:<name>", "<event>:<error code>" or "data", so a whole list can be
    // compared with an expected list.
    QStringList events;
    // Every byte read in OnDataAvailable, appended in arrival order.
    QByteArray received;
    // At most this many bytes are read per data event; the default is 65536, and a smaller value
    // forces many events for one burst.
    int readChunk = 1 << 16;

    // Replaces any handlers already set on s, and each lambda keeps a pointer to this Trace, so it
    // must stay alive while s can fire events.
    void attach(TCustomWSocket& s) {
        // Only the new state is recorded; the previous state is ignored.
        s.OnChangeState = [this](TCustomWSocket*, TSocketState, TSocketState n) {
            events << QStringLiteral("state:") + QLatin1String(SocketStateName(n));
        };
        s.OnSessionConnected = [this](TCustomWSocket*, uint16_t e) {
            events << QStringLiteral("connected:%1").arg(e);
        };
        s.OnSessionClosed = [this](TCustomWSocket*, uint16_t e) {
            events << QStringLiteral("closed:%1").arg(e);
        };
        s.OnDataSent = [this](TCustomWSocket*, uint16_t e) {
            events << QStringLiteral("sent:%1").arg(e);
        };
        s.OnDnsLookupDone = [this](TCustomWSocket*, uint16_t e) {
            events << QStringLiteral("dns:%1").arg(e);
        };
        // One Receive per event; a result of zero or less records nothing.
        s.OnDataAvailable = [this](TCustomWSocket* sock, uint16_t) {
            QByteArray buf(readChunk, Qt::Uninitialized);
            const int n = sock->Receive(buf.data(), readChunk);
            if (n > 0) {
                received.append(buf.constData(), n);
                // A read following another read adds no entry, so a burst shows as one "data" and
                // a later "closed:0" can be checked to come after the last read.
                if (events.isEmpty() || events.last() != QLatin1String("data"))
                    events << QStringLiteral("data");
            }
        };
    }
    // Matches whole entries only, so "sent:0" does not match "sent:10".
    bool has(const QString& e) const { return events.contains(e); }
};

// A loopback peer that accepts one connection.
struct Peer {
    QTcpServer server;
    // Null until the first connection is accepted, which tests poll for; Qt parents the accepted
    // socket to the server, so it is freed with the Peer.
    QTcpSocket* conn = nullptr;
    Peer() {
        // Port 0 lets the OS pick a free port, which port() reads back.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection,
                         [this] { conn = server.nextPendingConnection(); });
    }
    QString port() const { return QString::number(server.serverPort()); }
};

// Connect returns before the connection is made, so callers must wait for events afterwards.
void connectTo(TWSocket& s, const QString& port) {
    s.SetAddr(QStringLiteral("127.0.0.1"));
    s.SetPort(port);
    s.Connect();
}

TEST(Wsocket, ConnectsSendsAndReceives) {
    Peer peer;
    TWSocket s;
    Trace t;
    t.attach(s);
    connectTo(s, peer.port());
    // The state right after Connect shows that the connect runs in the background.
    EXPECT_EQ(s.State(), wsConnecting);
    // The client's connected event and the server's accept happen independently, so the test waits
    // for both.
    ASSERT_TRUE(waitFor([&] { return t.has(QStringLiteral("connected:0")) && peer.conn; }));
    EXPECT_EQ(s.State(), wsConnected);
    EXPECT_EQ(s.PeerAddr(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.PeerPort(), peer.port());

    // Cleared so the check below sees only events caused by SendStr.
    t.events.clear();
    // SendStr returns the byte count it took, 5 for "hello".
    EXPECT_EQ(s.SendStr("hello"), 5);
    // OnDataSent comes from the loop, never from inside Send.
    EXPECT_FALSE(t.has(QStringLiteral("sent:0")));
    ASSERT_TRUE(waitFor([&] { return t.has(QStringLiteral("sent:0")); }));
    // Waiting for all 5 bytes keeps readAll from returning a partial string.
    ASSERT_TRUE(waitFor([&] { return peer.conn->bytesAvailable() >= 5; }));
    EXPECT_EQ(peer.conn->readAll(), "hello");

    peer.conn->write("world");
    ASSERT_TRUE(waitFor([&] { return t.received == "world"; }));
    // ReadCount reflects the 5 bytes of "world" received.
    EXPECT_EQ(s.ReadCount(), 5);
    s.Close();
    EXPECT_EQ(s.State(), wsClosed);
    // Close reports the session end exactly once.
    EXPECT_EQ(t.events.filter(QStringLiteral("closed:")).size(), 1);
}

TEST(Wsocket, RefusedConnectReportsThenCloses) {
    TWSocket s;
    Trace t;
    t.attach(s);
    // freePort() supplies a port with nothing listening, so the connect is refused.
    connectTo(s, QString::number(freePort()));
    ASSERT_TRUE(waitFor([&] { return s.State() == wsClosed; }));
    // Running the loop a little longer catches any late duplicate events before the full list is
    // compared.
    spinFor(50);
    // A refused connect still passes through wsConnected and reports the connect with a nonzero
    // code before closing with closed:0.
    EXPECT_EQ(t.events, (QStringList{"state:wsOpened", "state:wsConnecting", "state:wsConnected",
                                     "connected:10061", "state:wsClosed", "closed:0"}));
}

TEST(Wsocket, ConnectAfterCloseNeedsAddrAndPortAgain) {
    Peer peer;
    TWSocket s;
    connectTo(s, peer.port());
    ASSERT_TRUE(waitFor([&] { return s.State() == wsConnected; }));

    // The same value is always accepted; another one only while closed.
    EXPECT_NO_THROW(s.SetPort(peer.port()));
    // The message text is part of what is checked, so this catches the exception by hand instead
    // of using EXPECT_THROW.
    try {
        s.SetPort(QStringLiteral("22"));
        FAIL() << "no exception";
    } catch (const ESocketException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot change Port if not closed"));
    }
    EXPECT_THROW(s.SetAddr(QStringLiteral("10.0.0.1")), ESocketException);
    EXPECT_THROW(s.SetLocalPort(QStringLiteral("1")), ESocketException);
    try {
        s.Connect();
        FAIL() << "no exception";
    } catch (const ESocketException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Connect: Socket already in use"));
    }

    s.Close();
    // Close clears the address, and the message below shows the port is cleared too.
    EXPECT_TRUE(s.Addr().isEmpty());
    try {
        s.Connect();
        FAIL() << "no exception";
    } catch (const ESocketException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Connect: No Port Specified"));
    }
}

TEST(Wsocket, OnErrorReplacesTheException) {
    TWSocket s;
    int errors = 0;
    // With OnError set, failures call it instead of throwing, and the code stays readable through
    // LastError.
    s.OnError = [&](TCustomWSocket*) { ++errors; };
    // Connect with no address or port set is such a failure.
    EXPECT_NO_THROW(s.Connect());
    EXPECT_EQ(errors, 1);
    // Send on a socket that never connected returns -1 and calls OnError once more.
    EXPECT_EQ(s.Send("x", 1), -1);
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(s.LastError(), 10057);
}

TEST(Wsocket, DnsLookup) {
    TWSocket s;
    Trace t;
    t.attach(s);
    // A numeric address is answered inside the call, while a name such as localhost is answered
    // later from the loop.
    s.DnsLookup(QStringLiteral("10.1.2.3"));
    EXPECT_EQ(t.events, QStringList{"dns:0"}); // inside the call
    EXPECT_EQ(s.DnsResult(), QStringLiteral("10.1.2.3"));

    t.events.clear();
    s.DnsLookup(QStringLiteral("localhost"));
    EXPECT_TRUE(t.events.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !t.events.isEmpty(); }));
    EXPECT_EQ(t.events, QStringList{"dns:0"});
    EXPECT_EQ(s.DnsResult(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(s.DnsResultList().contains(QStringLiteral("127.0.0.1")));

    t.events.clear();
    // A name under the .invalid domain never resolves, so the lookup ends with a nonzero code.
    s.DnsLookup(QStringLiteral("no-such-host.invalid"));
    ASSERT_TRUE(waitFor([&] { return !t.events.isEmpty(); }));
    EXPECT_EQ(t.events, QStringList{"dns:11001"});

    t.events.clear();
    s.DnsLookup(QStringLiteral("localhost"));
    // Cancelling reports at once with its own code, and spinFor then shows the pending answer is
    // never reported.
    s.CancelDnsLookup();
    EXPECT_EQ(t.events, QStringList{"dns:10004"});
    spinFor(100);
    EXPECT_EQ(t.events, QStringList{"dns:10004"}); // the cancelled answer is not reported

    EXPECT_THROW(s.DnsLookup(QString()), ESocketException);
}

// Listens on a free port of address for one connection, which served takes over.
void listenOnce(TWSocket& listener, TWSocket& served, const QString& address) {
    // Port 0 lets the OS assign a port, which GetXPort reports once listening.
    listener.SetAddr(address);
    listener.SetPort(QStringLiteral("0"));
    // The handler accepts one handle, closes the listener so no further connections arrive, and
    // hands the handle to served; served is captured by reference and must outlive the listener.
    listener.OnSessionAvailable = [&served](TCustomWSocket* l, uint16_t) {
        const TSocket h = l->Accept();
        l->Close();
        served.Dup(h);
    };
    listener.Listen();
}

TEST(Wsocket, ListenAcceptAndDup) {
    TWSocket listener, served, client;
    listenOnce(listener, served, QStringLiteral("127.0.0.1"));
    ASSERT_EQ(listener.State(), wsListening);
    const QString port = listener.GetXPort();
    EXPECT_NE(port, QStringLiteral("0"));
    Trace t;
    t.attach(served);
    connectTo(client, port);
    ASSERT_TRUE(
        waitFor([&] { return served.State() == wsConnected && client.State() == wsConnected; }));
    // The handler's Close left the listener closed after its single accept.
    EXPECT_EQ(listener.State(), wsClosed);
    client.SendStr("ping");
    ASSERT_TRUE(waitFor([&] { return t.received == "ping"; }));

    TWSocket other;
    // Accept on a socket that is not listening and Dup of an invalid handle both throw.
    EXPECT_THROW(other.Accept(), ESocketException);
    EXPECT_THROW(other.Dup(INVALID_SOCKET), ESocketException);
}

TEST(Wsocket, IPv6ListensConnectsAndNamesBothEnds) {
    TWSocket listener, served, client;
    listenOnce(listener, served, QStringLiteral("::1"));
    ASSERT_EQ(listener.State(), wsListening);
    EXPECT_EQ(listener.GetXAddr(), QStringLiteral("::1"));
    // The bracketed form is accepted, while PeerAddr and GetXAddr report the address without
    // brackets.
    client.SetAddr(QStringLiteral("[::1]")); // as a URL writes it
    client.SetPort(listener.GetXPort());
    client.Connect();
    ASSERT_TRUE(
        waitFor([&] { return served.State() == wsConnected && client.State() == wsConnected; }));
    EXPECT_EQ(client.PeerAddr(), QStringLiteral("::1"));
    EXPECT_EQ(client.GetXAddr(), QStringLiteral("::1"));
    Trace t;
    t.attach(served);
    client.SendStr("over six");
    ASSERT_TRUE(waitFor([&] { return t.received == "over six"; }));
}

TEST(Wsocket, TriesEachAddressInTurnUntilOneAnswers) {
    // The peer listens on 127.0.0.1 only: ::1 and 127.0.0.2 refuse, and are passed over
    // without a word to the owner.
    Peer peer;
    TWSocket s;
    Trace t;
    t.attach(s);
    s.SetAddr(QStringLiteral("::1"));
    // Alternates are tried in this order after the primary address.
    s.SetAlternateAddrs({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")});
    s.SetPort(peer.port());
    s.Connect();
    ASSERT_TRUE(waitFor([&] { return t.has(QStringLiteral("connected:0")) && peer.conn; }))
        << t.events.join(u' ').toStdString();
    EXPECT_EQ(t.events.filter(QStringLiteral("connected:")), QStringList{"connected:0"});
    // Addr switches to the address that answered.
    EXPECT_EQ(s.Addr(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.PeerAddr(), QStringLiteral("127.0.0.1"));

    // When none answers, the last refusal is what is reported, once.
    TWSocket none;
    Trace n;
    n.attach(none);
    none.SetAddr(QStringLiteral("::1"));
    none.SetAlternateAddrs({QStringLiteral("127.0.0.1")});
    none.SetPort(QString::number(freePort()));
    none.Connect();
    ASSERT_TRUE(waitFor([&] { return none.State() == wsClosed; }));
    spinFor(50);
    EXPECT_EQ(n.events.filter(QStringLiteral("connected:")), QStringList{"connected:10061"});
}

// Fills the kernel's send buffer of a connected socket whose peer does not read.
qint64 fillSendBuffer(TSocket h) {
    // The kernel may round this size up, so the loop below measures what actually fits.
    const int small = 4096;
    ::setsockopt(h, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    QByteArray chunk(4096, 'f');
    qint64 total = 0;
    for (;;) {
        // The loop ends only when send returns 0 or -1, which on a full buffer needs a
        // non-blocking descriptor; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        const ssize_t n = ::send(h, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
        if (n <= 0) break;
        total += n;
    }
    return total;
}

TEST(Wsocket, SendQueuesBlocksAndDrainsOnWriteReadiness) {
    Peer peer;
    TWSocket s;
    Trace t;
    t.attach(s);
    connectTo(s, peer.port());
    ASSERT_TRUE(waitFor([&] { return s.State() == wsConnected && peer.conn; }));
    spinFor(20);
    t.events.clear();
    // prefill counts the bytes the peer will read before the payload.
    const qint64 prefill = fillSendBuffer(s.HSocket());

    QByteArray payload(5000, Qt::Uninitialized);
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7);
    // Send accepts all 5000 bytes even though the kernel buffer is full, because they wait in the
    // socket's own queue.
    EXPECT_EQ(s.Send(payload.constData(), int(payload.size())), 5000);
    // The queue splits 5000 bytes into blocks of 1460: 3 × 1460 = 4380, leaving 620 for the last
    // block.
    EXPECT_EQ(s.SendQueueBlocks(), (QList<int>{1460, 1460, 1460, 620}));
    EXPECT_FALSE(s.AllSent());

    QByteArray got;
    ASSERT_TRUE(waitFor([&] {
        // Reading on every poll empties the sender's kernel buffer, which lets the queue drain on
        // write readiness.
        got += peer.conn->readAll();
        return got.size() == prefill + 5000 && t.has(QStringLiteral("sent:0"));
    }));
    // The last 5000 bytes are the payload, after the prefill.
    EXPECT_EQ(got.right(5000), payload);
    EXPECT_TRUE(s.AllSent());
}

TEST(Wsocket, PeerClosingWithUnreadDataDeliversEveryByteFirst) {
    Peer peer;
    TWSocket s;
    Trace t;
    // 200000 bytes in reads of 1000 need at least 200 data events before the close may be
    // reported.
    t.readChunk = 1000;
    t.attach(s);
    connectTo(s, peer.port());
    ASSERT_TRUE(waitFor([&] { return peer.conn; }));
    QByteArray data(200000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i % 251);
    peer.conn->write(data);
    // Qt sends pending data before closing, so the close follows every byte on the wire.
    peer.conn->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return t.has(QStringLiteral("closed:0")); }));
    EXPECT_EQ(t.received, data);
    // The close must come after the last read, not while bytes are still unread.
    EXPECT_GT(t.events.indexOf(QStringLiteral("closed:0")),
              t.events.lastIndexOf(QStringLiteral("data")));
    EXPECT_EQ(t.events.filter(QStringLiteral("closed:")).size(), 1);
    EXPECT_EQ(s.State(), wsClosed);
}

TEST(Wsocket, PeerResetEndsTheSession) {
    Peer peer;
    TWSocket s;
    Trace t;
    t.attach(s);
    connectTo(s, peer.port());
    ASSERT_TRUE(waitFor([&] { return peer.conn && s.State() == wsConnected; }));
    // SO_LINGER on with a zero timeout makes the close reset the connection instead of ending it
    // normally.
    const linger hard{1, 0};
    ::setsockopt(int(peer.conn->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    peer.conn->abort();
    ASSERT_TRUE(waitFor([&] { return s.State() == wsClosed; }));
    // The reset is reported as a close with a nonzero code.
    EXPECT_TRUE(t.has(QStringLiteral("closed:10054"))) << t.events.join(' ').toStdString();
    EXPECT_EQ(t.events.filter(QStringLiteral("closed:")).size(), 1);
}

TEST(Wsocket, CloseDelayedClosesFromTheLoop) {
    Peer peer;
    TWSocket s;
    connectTo(s, peer.port());
    ASSERT_TRUE(waitFor([&] { return s.State() == wsConnected; }));
    s.CloseDelayed();
    // CloseDelayed returns with the state unchanged, and the close happens later from the loop.
    EXPECT_EQ(s.State(), wsConnected);
    ASSERT_TRUE(waitFor([&] { return s.State() == wsClosed; }));
}

TEST(Wsocket, AnExceptionInAHandlerAbortsTheSocket) {
    Peer peer;
    TWSocket s;
    QString seen;
    s.OnDataAvailable = [](TCustomWSocket*, uint16_t) {
        throw std::runtime_error("handler failed");
    };
    // Setting canClose lets the socket close after the handler's exception is reported here.
    s.OnBgException = [&](TCustomWSocket*, const std::exception& e, bool& canClose) {
        seen = QString::fromUtf8(e.what());
        canClose = true;
    };
    connectTo(s, peer.port());
    ASSERT_TRUE(waitFor([&] { return peer.conn; }));
    peer.conn->write("x");
    ASSERT_TRUE(waitFor([&] { return s.State() == wsClosed; }));
    EXPECT_EQ(seen, QStringLiteral("handler failed"));
}

TEST(Wsocket, AFloodFromThePeerIsReadWithoutGrowingOrHanging) {
    Peer peer;
    TWSocket s;
    qint64 received = 0;
    s.OnDataAvailable = [&](TCustomWSocket* sock, uint16_t) {
        // A 64 KiB stack buffer per event; ten 1 MiB blocks total 10 << 20 = 10485760 bytes, with
        // a 20-second limit.
        char buf[65536];
        const int n = sock->Receive(buf, sizeof buf);
        if (n > 0) received += n;
    };
    connectTo(s, peer.port());
    ASSERT_TRUE(waitFor([&] { return peer.conn; }));
    const QByteArray block(1 << 20, 'z');
    for (int i = 0; i < 10; ++i)
        peer.conn->write(block);
    ASSERT_TRUE(waitFor([&] { return received == 10 << 20; }, 20000));

    // Nobody reading: the socket drops the data instead of spinning on it.
    TWSocket deaf;
    Peer peer2;
    connectTo(deaf, peer2.port());
    ASSERT_TRUE(waitFor([&] { return peer2.conn; }));
    for (int i = 0; i < 10; ++i)
        peer2.conn->write(block);
    // The peer's buffer can empty only while the deaf socket keeps taking data from its kernel
    // buffer, which shows the data is consumed without a reader.
    ASSERT_TRUE(waitFor([&] { return peer2.conn->bytesToWrite() == 0; }, 20000));
    spinFor(100);
    // Dropping unread data leaves the session open.
    EXPECT_EQ(deaf.State(), wsConnected);
}

TEST(Wsocket, LineModeDeliversOneLinePerEvent) {
    Peer peer;
    TWSocket s;
    // In line mode each data event delivers one complete line, CRLF included.
    s.SetLineMode(true);
    QList<QByteArray> lines;
    s.OnDataAvailable = [&](TCustomWSocket* sock, uint16_t) { lines << sock->ReceiveStr(); };
    bool closed = false;
    s.OnSessionClosed = [&](TCustomWSocket*, uint16_t) { closed = true; };
    connectTo(s, peer.port());
    ASSERT_TRUE(waitFor([&] { return peer.conn; }));
    peer.conn->write("220-first\r\n220 second\r\nlast without end");
    ASSERT_TRUE(waitFor([&] { return lines.size() == 2; }));
    EXPECT_EQ(lines, (QList<QByteArray>{"220-first\r\n", "220 second\r\n"}));
    peer.conn->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return closed; }));
    // The unterminated tail is delivered when the peer closes; value(2) returns an empty array if
    // it never arrives.
    EXPECT_EQ(lines.value(2), QByteArray("last without end"));
}

TEST(Wsocket, LineLimitDropsAnEndlessLine) {
    Peer peer;
    TWSocket s;
    s.SetLineMode(true);
    s.SetLineLimit(1000);
    int exceeded = 0;
    s.OnLineLimitExceeded = [&](TCustomWSocket*, int, bool& clear) {
        ++exceeded;
        // Clearing drops the 5000 buffered bytes, so the later "ok\r\n" arrives as a line of its
        // own.
        clear = true;
    };
    QList<QByteArray> lines;
    s.OnDataAvailable = [&](TCustomWSocket* sock, uint16_t) { lines << sock->ReceiveStr(); };
    connectTo(s, peer.port());
    ASSERT_TRUE(waitFor([&] { return peer.conn; }));
    peer.conn->write(QByteArray(5000, 'a'));
    ASSERT_TRUE(waitFor([&] { return exceeded > 0; }));
    peer.conn->write("ok\r\n");
    ASSERT_TRUE(waitFor([&] { return !lines.isEmpty(); }));
    EXPECT_EQ(lines.last(), QByteArray("ok\r\n"));
}

TEST(Wsocket, ReadLineWaitsForALine) {
    Peer peer;
    TWSocket s;
    connectTo(s, peer.port());
    ASSERT_TRUE(waitFor([&] { return peer.conn && s.State() == wsConnected; }));
    // The write fires only if ReadLine runs the event loop while it waits.
    QTimer::singleShot(50, [&] { peer.conn->write("hello there\r\nmore"); });
    // The line comes back without its CRLF, and "more" stays unread.
    EXPECT_EQ(s.ReadLine(5), QByteArray("hello there"));
    EXPECT_EQ(s.ReadLine(-200), QByteArray()); // no line end within 200 ms
    TWSocket closed;
    // ReadLine on a socket that never connected throws.
    EXPECT_THROW(closed.ReadLine(1), ESocketException);
}

TEST(Wsocket, DatagramsGoBothWays) {
    TWSocket server, client;
    // "udp" here and "17", the IP protocol number for UDP, below both select datagrams.
    server.SetProto(QStringLiteral("udp"));
    server.SetAddr(QStringLiteral("127.0.0.1"));
    server.SetPort(QStringLiteral("0"));
    int serverConnected = -1;
    server.OnSessionConnected = [&](TCustomWSocket*, uint16_t e) { serverConnected = e; };
    QByteArray got;
    sockaddr_in from{};
    server.OnDataAvailable = [&](TCustomWSocket* s, uint16_t) {
        char buf[256];
        const int n = s->ReceiveFrom(buf, sizeof buf, from);
        if (n > 0) got.append(buf, n);
    };
    // For UDP, Listen goes straight to wsConnected and reports the session connected inside the
    // call.
    server.Listen();
    EXPECT_EQ(server.State(), wsConnected);
    EXPECT_EQ(serverConnected, 0);

    client.SetProto(QStringLiteral("17"));
    client.SetAddr(QStringLiteral("127.0.0.1"));
    client.SetPort(server.GetXPort());
    client.Connect();
    // A UDP connect completes within the call.
    EXPECT_EQ(client.State(), wsConnected);
    client.SendStr("datagram");
    ASSERT_TRUE(waitFor([&] { return got == "datagram"; }));
    // sin_port is in network byte order; matching the client's local port shows ReceiveFrom filled
    // in the sender's address.
    EXPECT_EQ(ntohs(from.sin_port), client.GetXPort().toUShort());
}

TEST(Wsocket, SmallRulesOfProperties) {
    TWSocket s;
    // message(f) gives the text of the ESocketException that f throws.
    const auto message = ThrownText<ESocketException>;
    EXPECT_EQ(message([&] { s.SetLocalAddr(QStringLiteral("not.an.ip")); }),
              QStringLiteral("SetLocalAddr(): Invalid IP address"));
    // An empty local address becomes 0.0.0.0.
    s.SetLocalAddr(QString());
    EXPECT_EQ(s.LocalAddr(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(message([&] { s.SetSendFlags(7); }), QStringLiteral("Invalid SendFlags"));
    s.SetSendFlags(wsSendUrgent);
    EXPECT_EQ(s.SendFlags(), wsSendUrgent);
    // An unconnected socket reports the text "error" for both its peer address and its local port.
    EXPECT_EQ(s.PeerAddr(), QStringLiteral("error"));
    EXPECT_EQ(s.GetXPort(), QStringLiteral("error"));
    EXPECT_EQ(
        message([&] { s.Listen(); }),
        QStringLiteral("Error 10022 in function listen: port not assigned\r\nInvalid argument"));
    EXPECT_EQ(message([&] { s.ReverseDnsLookup(QString()); }),
              QStringLiteral("ReverseDnsLookup: Invalid host name."));
    QStringList seen;
    s.OnDnsLookupDone = [&](TCustomWSocket* sock, uint16_t e) {
        seen << QStringLiteral("%1 %2").arg(e).arg(sock->DnsResult());
    };
    s.ReverseDnsLookup(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
    EXPECT_TRUE(seen.first().startsWith(QStringLiteral("0 "))) << seen.first().toStdString();
    EXPECT_FALSE(s.DnsResult().isEmpty());
}

TEST(Wsocket, PausedSocketsHearNothingUntilResumed) {
    Peer peer;
    TWSocket s;
    Trace t;
    t.attach(s);
    connectTo(s, peer.port());
    ASSERT_TRUE(waitFor([&] { return peer.conn && s.State() == wsConnected; }));
    // While paused no data events fire; the bytes wait and arrive after Resume.
    s.Pause();
    peer.conn->write("while paused");
    spinFor(100);
    EXPECT_TRUE(t.received.isEmpty());
    s.Resume();
    ASSERT_TRUE(waitFor([&] { return t.received == "while paused"; }));
}

TEST(Wsocket, LineEchoAndEdit) {
    Peer peer;
    TWSocket s;
    s.SetLineMode(true);
    s.SetLineEcho(true);
    s.SetLineEdit(true);
    QList<QByteArray> lines;
    s.OnDataAvailable = [&](TCustomWSocket* sock, uint16_t) { lines << sock->ReceiveStr(); };
    connectTo(s, peer.port());
    ASSERT_TRUE(waitFor([&] { return peer.conn; }));
    peer.conn->write("helx\blo\tx\r\n");
    ASSERT_TRUE(waitFor([&] { return !lines.isEmpty(); }));
    // "hello" is five characters, so three spaces pad the tab to column 8 before the x.
    EXPECT_EQ(lines.first(), QByteArray("hello   x\r\n")); // backspace removed x; tab to column 8
    ASSERT_TRUE(waitFor([&] { return peer.conn->bytesAvailable() >= 11; }));
    // The echo is the raw 11 bytes, before editing.
    EXPECT_EQ(peer.conn->readAll(), QByteArray("helx\blo\tx\r\n")); // echoed as received
}

} // namespace
