/*
 * Implements the scripted server. The control listener takes a connection, splits its bytes into
 * CRLF lines and records each one. Each line then passes through onCommand (hold timing, then the
 * optional intercept) to answer, which picks a reply by verb. Transfers go through withData: in
 * passive mode it uses the socket accepted on the PASV/EPSV listener, or parks the callback until
 * one arrives; in active mode it connects out to the port the last PORT command named.
 * startDownload and startUpload shape each transfer from the public switches. Every reply goes
 * through send, which buffers it while a hold is on.
 */
#include "FakeFtpServer.h"

#include <QTimer>

#include <sys/socket.h>

FakeFtpServer::FakeFtpServer() {
    m_control.listen(QHostAddress::LocalHost, 0);
    connect(&m_control, &QTcpServer::newConnection, this, [this] {
        // m_connections is bumped so a hold timer started for an earlier connection can tell it is
        // stale and do nothing.
        m_conn = m_control.nextPendingConnection();
        // What was held back for the last connection is not this one's.
        ++m_connections;
        m_holding = false;
        m_held.clear();
        if (!banner.isEmpty()) m_conn->write(banner);
        connect(m_conn, &QTcpSocket::readyRead, this, [this] {
            m_pending += m_conn->readAll();
            // Only complete lines are handled; a trailing partial line stays in m_pending. For
            // "USER a\r\nPA", "USER a" is answered and "PA" waits for more bytes.
            for (qsizetype end; (end = m_pending.indexOf("\r\n")) >= 0;) {
                const QString line = QString::fromUtf8(m_pending.left(end));
                rawLines << m_pending.left(end);
                m_pending.remove(0, end + 2);
                transcript << line;
                onCommand(line);
                if (!m_conn) return;
            }
        });
    });
    connect(&m_pasv, &QTcpServer::newConnection, this, [this] {
        m_data = m_pasv.nextPendingConnection();
        ++dataConnections;
        // std::exchange empties m_waitingForData before the call, so the callback runs once and
        // may park a new one.
        if (m_waitingForData) std::exchange(m_waitingForData, nullptr)(m_data);
    });
}

QStringList FakeFtpServer::commands() const {
    QStringList c;
    for (const QString& line : transcript) {
        // Active or passive, whichever the client chose.
        if (!line.startsWith(QLatin1String("PORT")) && line != QLatin1String("PASV") &&
            line != QLatin1String("EPSV"))
            c << line;
    }
    return c;
}

void FakeFtpServer::send(const QByteArray& raw) {
    // Held bytes pile up in order and are released together when the hold timer fires.
    if (m_holding)
        m_held += raw;
    else if (m_conn)
        m_conn->write(raw);
}

// Writes straight to the socket even during a hold, so these bytes reach the client ahead of the
// held replies.
void FakeFtpServer::sendFirst(const QByteArray& raw) {
    if (m_conn) m_conn->write(raw);
}

void FakeFtpServer::closeControl() {
    // disconnectFromHost closes only after pending writes, so a reply queued just before, such as
    // 221, still goes out.
    if (!m_conn) return;
    m_conn->flush();
    m_conn->disconnectFromHost();
}

void FakeFtpServer::dropData() {
    // A new passive command ends what is left of the last data connection.
    if (m_data && m_data->state() != QAbstractSocket::UnconnectedState) m_data->abort();
    m_data = nullptr;
}

void FakeFtpServer::withData(const std::function<void(QTcpSocket*)>& then) {
    // Active mode makes a fresh outgoing socket, parented to the server, for every transfer. It
    // counts as a data connection before it has connected.
    if (!m_passive) {
        auto* s = new QTcpSocket(this);
        m_data = s;
        ++dataConnections;
        connect(s, &QTcpSocket::connected, this, [s, then] { then(s); });
        s->connectToHost(QHostAddress::LocalHost, m_portTarget);
        return;
    }
    if (m_data && m_data->state() == QAbstractSocket::ConnectedState) return then(m_data);
    // Only one callback can be parked; a second call before a connection arrives replaces the
    // first.
    m_waitingForData = then;
}

void FakeFtpServer::startDownload() {
    // The offset is used once and reset, so a REST affects only the next download. With 1000 bytes
    // and REST 400, 600 bytes are sent, or all 1000 when ignoreRest is set.
    const QByteArray payload = ignoreRest ? downloadData : downloadData.mid(restOffset);
    restOffset = 0;
    if (!refuseAfterDataReset.isEmpty()) {
        const QByteArray refusal = refuseAfterDataReset;
        return withData([this, refusal](QTcpSocket* d) {
            // A zero linger turns the abort into a reset, and the refusal replaces the 150.
            const linger l{1, 0};
            ::setsockopt(int(d->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
            d->abort();
            send(refusal);
        });
    }
    // The chunk is written again whenever less than one chunk is left unsent. The connection never
    // closes and no final reply is sent.
    if (endlessChunk > 0) {
        send(preliminaryReply);
        return withData([this](QTcpSocket* d) {
            const QByteArray chunk(endlessChunk, 'x');
            d->write(chunk);
            connect(d, &QTcpSocket::bytesWritten, d, [d, chunk] {
                if (d->bytesToWrite() < chunk.size()) d->write(chunk);
            });
        });
    }
    // Normally 150 comes before the data, and the final reply comes when the data connection has
    // closed.
    if (!dataBeforePreliminary) send(preliminaryReply);
    withData([this, payload](QTcpSocket* d) {
        d->write(payload);
        connect(d, &QTcpSocket::disconnected, this, [this] {
            if (dataBeforePreliminary) {
                // The client has seen the data close long before it hears about it.
                QTimer::singleShot(100, this,
                                   [this] { send("150 Opening data connection\r\n226 Done\r\n"); });
            } else {
                send(finalDownloadReply);
            }
        });
        // With keepDataOpen the final reply waits until the client closes the data connection.
        if (!keepDataOpen) d->disconnectFromHost();
    });
}

void FakeFtpServer::startUpload() {
    // The 150 goes out before the data connection exists.
    send("150 Ok to send data\r\n");
    withData([this](QTcpSocket* d) {
        if (resetUpload) {
            // A zero linger turns the close into a reset.
            const linger l{1, 0};
            ::setsockopt(int(d->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
            d->abort();
            send("226 Transfer complete\r\n");
            return;
        }
        // uploaded accumulates across uploads. take runs once more on disconnect, so bytes that
        // arrived with the close are kept before the 226.
        auto take = [this, d] { uploaded += d->readAll(); };
        connect(d, &QTcpSocket::readyRead, this, take);
        connect(d, &QTcpSocket::disconnected, this, [this, take] {
            take();
            send("226 Transfer complete\r\n");
        });
    });
}

void FakeFtpServer::onCommand(const QString& line) {
    // The test happens before the line is answered, so the reply to the matching verb is itself
    // held. The timer carries the connection count, so a newer connection cancels its release.
    if (!holdAfter.isEmpty() && !m_holding && line.section(u' ', 0, 0).toUpper() == holdAfter) {
        m_holding = true;
        QTimer::singleShot(holdMs, this, [this, connection = m_connections] {
            if (connection != m_connections) return;
            m_holding = false;
            transcriptAtRelease = transcript;
            send(std::exchange(m_held, QByteArray()));
        });
    }
    // An intercept that returns true skips the built-in answer entirely.
    if (intercept && intercept(*this, line)) return;
    answer(line);
}

void FakeFtpServer::answer(const QString& line) {
    const QString verb = line.section(u' ', 0, 0).toUpper();
    const QString arg = line.section(u' ', 1);
    // Overrides take precedence over every built-in reply, including QUIT and the data commands.
    if (replies.contains(verb)) return send(replies.value(verb));
    if (verb == QLatin1String("USER")) return send("331 Password required\r\n");
    if (verb == QLatin1String("PASS")) return send("230 Logged in\r\n");
    if (verb == QLatin1String("PWD"))
        return send("257 \"" + (followCwd ? cwd : QStringLiteral("/home/test")).toUtf8() +
                    "\" is the current directory\r\n");
    if (verb == QLatin1String("CWD")) {
        // Only an absolute path is recorded; a relative CWD gets 250 and leaves cwd as it was.
        if (arg.startsWith(u'/')) cwd = arg;
        return send("250 Directory changed\r\n");
    }
    if (verb == QLatin1String("CDUP")) {
        // From "/a/b" this gives "/a"; from "/a" the last slash is at 0, so it gives "/".
        if (followCwd && cwd != QLatin1String("/"))
            cwd =
                cwd.lastIndexOf(u'/') == 0 ? QStringLiteral("/") : cwd.left(cwd.lastIndexOf(u'/'));
        return send("250 Directory changed\r\n");
    }
    if (verb == QLatin1String("DELE") && folders.contains(arg))
        return send("550 Is a directory\r\n");
    if (verb == QLatin1String("DELE") || verb == QLatin1String("RMD")) {
        // For "/a/f.txt" the parent is "/a" and the name "f.txt". A path with no slash uses "/"
        // and its whole text as the name. operator[] creates an empty listing for a parent not yet
        // known.
        const qsizetype slash = arg.lastIndexOf(u'/');
        const QString parent = slash <= 0 ? QStringLiteral("/") : arg.left(slash);
        QStringList& lines = folders[parent];
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Lines whose last space-separated field is the name are removed; i-- rechecks the
            // index a removal shifted.
            if (lines[i].section(u' ', -1) == arg.mid(slash + 1)) lines.removeAt(i--);
        }
        if (verb == QLatin1String("RMD")) folders.remove(arg);
        return send(verb == QLatin1String("DELE") ? "250 Deleted\r\n" : "250 Removed\r\n");
    }
    // Answers 257 with the name and changes no listing.
    if (verb == QLatin1String("MKD")) return send("257 \"" + arg.toUtf8() + "\" created\r\n");
    if (verb == QLatin1String("TYPE")) return send("200 Type set\r\n");
    if (verb == QLatin1String("NOOP")) return send("200 NOOP ok\r\n");
    if (verb == QLatin1String("SIZE"))
        return send("213 " + QByteArray::number(downloadData.size()) + "\r\n");
    if (verb == QLatin1String("REST")) {
        // A non-numeric argument gives an offset of 0.
        restOffset = arg.toLongLong();
        return send("350 Restarting at " + arg.toUtf8() + "\r\n");
    }
    if (verb == QLatin1String("PASV")) {
        m_passive = true;
        // A new passive command drops any earlier data connection. The listener is opened once and
        // keeps its port.
        dropData();
        if (!m_pasv.isListening()) m_pasv.listen(QHostAddress::LocalHost, 0);
        const quint16 p = m_pasv.serverPort();
        // The port goes out as two bytes: 50000 is 195,80, since 195 * 256 + 80 = 50000.
        return send(QStringLiteral("227 Entering Passive Mode (%1,%2,%3)\r\n")
                        .arg(pasvHost)
                        .arg(p >> 8)
                        .arg(p & 0xff)
                        .toUtf8());
    }
    if (verb == QLatin1String("EPSV")) {
        m_passive = true;
        dropData();
        if (!m_pasv.isListening()) m_pasv.listen(QHostAddress::LocalHost, 0);
        return send(QStringLiteral("229 Entering Extended Passive Mode (|||%1|)\r\n")
                        .arg(m_pasv.serverPort())
                        .toUtf8());
    }
    if (verb == QLatin1String("PORT")) {
        m_passive = false;
        const QStringList n = arg.split(u',');
        // Only the last two numbers are used and the host numbers are ignored; missing fields
        // count as 0.
        m_portTarget = quint16(n.value(4).toInt() * 256 + n.value(5).toInt());
        return send("200 PORT command successful\r\n");
    }
    if (verb == QLatin1String("LIST") && followCwd && folders.contains(cwd)) {
        const QStringList& lines = folders[cwd];
        // An empty folder sends an empty listing.
        downloadData = lines.isEmpty() ? QByteArray() : (lines.join("\r\n") + "\r\n").toUtf8();
        return startDownload();
    }
    // Only an exact path match picks a file's bytes.
    if (verb == QLatin1String("RETR") && files.contains(arg)) {
        downloadData = files[arg];
        return startDownload();
    }
    if (verb == QLatin1String("RETR") || verb == QLatin1String("LIST") ||
        verb == QLatin1String("NLST") || verb == QLatin1String("MLSD")) {
        // Sends whatever downloadData holds now, which may be left over from an earlier RETR or
        // LIST.
        return startDownload();
    }
    if (verb == QLatin1String("STOR") || verb == QLatin1String("APPE")) return startUpload();
    if (verb == QLatin1String("QUIT")) {
        send("221 Goodbye\r\n");
        return closeControl();
    }
    send("500 Unknown command\r\n");
}
