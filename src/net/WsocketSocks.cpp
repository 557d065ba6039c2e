// SOCKS 4, 4A and 5 (with RFC 1929 username/password) negotiation between the TCP
// connect to the SOCKS server and the owner's OnSessionConnected.
#include "Wsocket.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

// The codes reach OnSocksError and the session-connected error. SOCKS 5 reply codes 1 to 8 become
// 20004 to 20011 (20003 plus the code), so 20011 is also reply 8 and 20008 is reply 5, "connection
// refused", which SOCKS 4 status 92 reuses.
enum : int {
    kSocksLogicError = 20001,
    kSocksVersionError = 20002,
    kSocksMethodError = 20003,
    kSocksAddressType = 20011,
    kSocksUnassigned = 20012,
    kSocksInternalError = 20013,
    // Not a reply of the server: a request that does not fit the negotiation buffer.
    kSocksRequestTooLong = 20014,
    kSocksAuthFailed = 20015,
    kSocksRejected = 20016,
    kSocksResolveFailed = 20017,
};

const QString kRequestTooLong = QStringLiteral("socks request too long");

} // namespace

// These setters work only while closed. A blank value clears the assigned flag, which makes
// Connect and Listen go direct.
void TCustomSocksWSocket::SetSocksServer(const QString& value) {
    if (m_state != wsClosed)
        return RaiseException(QStringLiteral("Can't change socks server if not closed"));
    m_socksServer = value.trimmed();
    m_socksServerAssigned = !m_socksServer.isEmpty();
}

void TCustomSocksWSocket::SetSocksPort(const QString& value) {
    if (m_state != wsClosed)
        return RaiseException(QStringLiteral("Can't change socks port if not closed"));
    m_socksPort = value.trimmed();
    m_socksPortAssigned = !m_socksPort.isEmpty();
}

void TCustomSocksWSocket::SetSocksLevel(const QString& value) {
    if (m_state != wsClosed)
        return RaiseException(QStringLiteral("Can't change socks level if not closed"));
    // Only these exact strings are accepted, untrimmed, so " 5" is refused. The level is stored
    // upper-case, so later tests against "4A" also match "4a".
    if (value != QLatin1String("4") && value != QLatin1String("4A") &&
        value != QLatin1String("4a") && value != QLatin1String("5")) {
        return RaiseException(QStringLiteral("Invalid socks level. Must be 4, 4A or 5."));
    }
    m_socksLevel = value.toUpper();
}

void TCustomSocksWSocket::AssignDefaultValue() {
    TCustomWSocket::AssignDefaultValue();
    m_socksServer.clear();
    m_socksPort.clear();
    m_socksServerAssigned = m_socksPortAssigned = false;
    m_socksLevel = QStringLiteral("5");
    // The socksData state lets every event and read pass straight through to the base socket until
    // Connect starts a negotiation.
    m_socksState = socksData;
    m_negotiationBytes = 0;
    m_rcvdCnt = m_rcvdPtr = 0;
}

void TCustomSocksWSocket::Listen() {
    if (m_socksServerAssigned)
        return RaiseException(QStringLiteral("Listening is not supported thru socks server"));
    TCustomWSocket::Listen();
}

// With a SOCKS server, the TCP connection goes to that server: m_candidates and m_portNum come
// from m_socksServer and m_socksPort. m_portStr becomes m_destPort for the request, and m_addrStr
// stays as the destination text.
void TCustomSocksWSocket::Connect() {
    if (!m_socksServerAssigned) return TCustomWSocket::Connect();
    if (m_protoStr.toLower() != QLatin1String("tcp")) {
        return RaiseException(
            QStringLiteral("tcp is the only protocol supported thru socks server"));
    }
    if (m_portAssigned && m_addrAssigned) {
        try {
            m_destPort = WSocketResolvePort(m_portStr, QStringLiteral("tcp"));
            if (!m_addrResolved) {
                m_candidates = resolveCandidates(m_socksServer);
                m_candidatesNameAddr = false;
                m_addrResolved = true;
            }
            if (!m_portResolved) {
                m_portNum = WSocketResolvePort(m_socksPort, QStringLiteral("tcp"));
                m_portResolved = true;
            }
        } catch (const ESocketException& e) {
            return RaiseException(QStringLiteral("connect: ") + e.message());
        }
    }
    // The state is set before the base Connect so that TriggerSessionConnected, whenever it runs,
    // starts the negotiation.
    m_socksState = socksNegociateMethods;
    m_negotiationBytes = 0;
    m_rcvdCnt = m_rcvdPtr = 0;
    try {
        TCustomWSocket::Connect();
    } catch (...) {
        // On an exception, or when the base Connect leaves the socket closed, the state goes back
        // to socksData so later use is plain pass-through.
        m_socksState = socksData;
        throw;
    }
    if (m_state == wsClosed) m_socksState = socksData;
}

void TCustomSocksWSocket::TriggerSocksConnected(int error) {
    if (OnSocksConnected) OnSocksConnected(this, uint16_t(error));
}

void TCustomSocksWSocket::TriggerSocksError(int error, const QString& msg) {
    if (OnSocksError) OnSocksError(this, error, msg);
}

void TCustomSocksWSocket::TriggerSocksAuthState(TSocksAuthState state) {
    if (OnSocksAuthState) OnSocksAuthState(this, state);
}

void TCustomSocksWSocket::TriggerTunnelConnected(int error) {
    TCustomWSocket::TriggerSessionConnected(error);
}

void TCustomSocksWSocket::TriggerSessionConnected(int error) {
    // Outside method negotiation this is an ordinary connect event. Otherwise OnSocksConnected
    // fires first, and the QPointer notices a handler that deleted the socket.
    if (m_socksState != socksNegociateMethods) return TriggerTunnelConnected(error);
    QPointer<TCustomSocksWSocket> self(this);
    TriggerSocksConnected(error);
    if (!self) return;
    if (error != 0) {
        m_socksState = socksData;
        return TriggerTunnelConnected(error);
    }
    // SOCKS 4 has no method stage. SOCKS 5 offers one method: with usercode authentication the
    // greeting is 05 01 02, otherwise 05 01 00.
    if (m_socksLevel.startsWith(QLatin1Char('4'))) return sendConnectRequest();
    m_offeredMethod = m_socksAuthentication == socksAuthenticateUsercode ? 2 : 0;
    const char greeting[3] = {'\x05', '\x01', char(m_offeredMethod)};
    sendNegotiation(QByteArray(greeting, 3));
}

void TCustomSocksWSocket::TriggerSessionClosed(int error) {
    // A close during the username/password exchange is reported as an authentication failure
    // before the normal closed event.
    if (m_socksState == socksAuthenticate) {
        QPointer<TCustomSocksWSocket> self(this);
        TriggerSocksAuthState(socksAuthFailure);
        if (!self) return;
    }
    TCustomWSocket::TriggerSessionClosed(error);
}

void TCustomSocksWSocket::sendNegotiation(const QByteArray& message) {
    try {
        // Send errors are dropped here; the reply or the close that follows reports the outcome.
        Send(message.constData(), int(message.size()));
    } catch (...) {
        // The reply, or the close, tells how it went.
    }
}

void TCustomSocksWSocket::sendConnectRequest() {
    m_socksState = socksConnect;
    QByteArray request;
    const QByteArray user = m_socksUsercode.toUtf8();
    const QByteArray host = m_addrStr.toUtf8();
    // The SOCKS 4 request is 04 01, the port high byte then low byte, four address bytes, the user
    // id and a zero byte; 4A adds the host name and a zero byte. For example, 4A to "a.b" port 80
    // with no user gives 04 01 00 50 00 00 00 01 00 61 2E 62 00, 13 bytes.
    if (m_socksLevel.startsWith(QLatin1Char('4'))) {
        const bool v4a = m_socksLevel == QLatin1String("4A");
        in_addr_t destination = htonl(1); // 0.0.0.1: the server resolves the name (4A)
        if (!v4a) {
            try {
                if (WSocketIsIPv6(m_addrStr)) {
                    throw ESocketException(
                        QStringLiteral("SOCKS 4 cannot reach the IPv6 address %1").arg(m_addrStr));
                }
                // Plain SOCKS 4 needs an IPv4 address, so the name is resolved here with a
                // blocking lookup. Failure is reported as a SOCKS error and the socket closes.
                destination = WSocketResolveHost(m_addrStr);
            } catch (const ESocketException& e) {
                QPointer<TCustomSocksWSocket> self(this);
                TriggerSocksError(kSocksResolveFailed,
                                  QStringLiteral("ESocketException ") + e.message());
                if (!self) return;
                m_socksState = socksData;
                return InternalClose(true, kSocksResolveFailed);
            }
        }
        request += '\x04';
        request += '\x01';
        request += char(m_destPort >> 8);
        request += char(m_destPort & 0xff);
        // destination is already in network order, so its bytes are copied as they lie.
        request.append(reinterpret_cast<const char*>(&destination), 4);
        request += user;
        request += '\0';
        if (v4a) {
            request += host;
            request += '\0';
        }
    } else {
        // A SOCKS 5 name carries a one-byte length, so it cannot exceed 255 bytes.
        if (host.size() > 255) return DataAvailableError(kSocksRequestTooLong, kRequestTooLong);
        // The SOCKS 5 request is 05 01 00, then address type 4 with 16 raw bytes for IPv6, or type
        // 3 with a length-prefixed name for anything else, IPv4 literals included. For example,
        // "a.b" port 443 gives 05 01 00 03 03 61 2E 62 01 BB.
        if (const auto v6 = SocketAddress::fromLiteral(m_addrStr); v6 && v6->isIPv6()) {
            // An IPv6 address goes as one, not as a name for the server to look up.
            request += QByteArray("\x05\x01\x00\x04", 4);
            request.append(reinterpret_cast<const char*>(
                               &reinterpret_cast<const sockaddr_in6*>(v6->data())->sin6_addr),
                           16);
        } else {
            request += QByteArray("\x05\x01\x00\x03", 4);
            request += char(host.size());
            request += host;
        }
        request += char(m_destPort >> 8);
        request += char(m_destPort & 0xff);
    }
    // The whole request must also fit the negotiation buffer.
    if (request.size() > kNegotiationBufferSize)
        return DataAvailableError(kSocksRequestTooLong, kRequestTooLong);
    sendNegotiation(request);
}

void TCustomSocksWSocket::sendAuthentication() {
    const QByteArray user = m_socksUsercode.toUtf8();
    const QByteArray password = m_socksPassword.toUtf8();
    // The RFC 1929 message is 01, user length, user, password length, password, so its size is 3
    // plus both lengths.
    if (user.size() > 255 || password.size() > 255 ||
        3 + user.size() + password.size() > kNegotiationBufferSize) {
        return DataAvailableError(kSocksRequestTooLong, kRequestTooLong);
    }
    // The state is set before the start event so that a close inside the handler is treated as an
    // authentication failure.
    m_socksState = socksAuthenticate;
    QPointer<TCustomSocksWSocket> self(this);
    TriggerSocksAuthState(socksAuthStart);
    if (!self) return;
    QByteArray message;
    message += '\x01';
    message += char(user.size());
    message += user;
    message += char(password.size());
    message += password;
    sendNegotiation(message);
}

bool TCustomSocksWSocket::readNegotiation(int limit) {
    // Reads up to limit more bytes after those already collected, using the base DoRecv so
    // leftover replay is bypassed. A limit of zero or less reads nothing and returns true, letting
    // the caller check what it has. False means no bytes arrived.
    if (limit <= 0) return true;
    const int n = TCustomWSocket::DoRecv(m_rcvBuf + m_negotiationBytes, limit, 0);
    if (n <= 0) return false; // nothing yet, or the close that follows tells
    m_negotiationBytes += n;
    return true;
}

void TCustomSocksWSocket::TriggerDataAvailable(int error) {
    // In socksData, data goes to the owner. During negotiation, each stage's reply handler
    // consumes it.
    if (m_socksState == socksData) return TCustomWSocket::TriggerDataAvailable(error);
    if (error != 0) return DataAvailableError(error, QStringLiteral("data receive error"));
    switch (m_socksState) {
    case socksNegociateMethods:
        return methodReply();
    case socksAuthenticate:
        return authenticationReply();
    case socksConnect:
        return m_socksLevel.startsWith(QLatin1Char('4')) ? socks4Reply() : socks5Reply();
    default:
        return DataAvailableError(kSocksInternalError, QStringLiteral("internal error"));
    }
}

void TCustomSocksWSocket::methodReply() {
    // The method reply is two bytes: 05 and the chosen method. The count is reset before the
    // checks, so any bytes past the first two are discarded and the next reply starts at the
    // buffer's start.
    if (!readNegotiation(kNegotiationBufferSize - 1 - m_negotiationBytes)) return;
    if (m_socksLevel.startsWith(QLatin1Char('4'))) {
        // SOCKS 4 skips the method stage, so reaching here means an inconsistent state.
        return DataAvailableError(kSocksLogicError, QStringLiteral("TWSocket logic error"));
    }
    if (m_negotiationBytes < 2) return;
    m_negotiationBytes = 0;
    if (m_rcvBuf[0] != '\x05')
        return DataAvailableError(kSocksVersionError, QStringLiteral("socks version error"));
    // 00 means no authentication. The NotRequired event fires only when usercode authentication
    // was offered. 02 leads to authentication; any other value, such as FF, is refused.
    if (m_rcvBuf[1] == '\x00') {
        if (m_offeredMethod != 0) {
            QPointer<TCustomSocksWSocket> self(this);
            TriggerSocksAuthState(socksAuthNotRequired);
            if (!self) return;
        }
        return sendConnectRequest();
    }
    if (m_rcvBuf[1] == '\x02') return sendAuthentication();
    DataAvailableError(kSocksMethodError, QStringLiteral("authentification method not acceptable"));
}

void TCustomSocksWSocket::authenticationReply() {
    if (!readNegotiation(kNegotiationBufferSize - 1 - m_negotiationBytes)) return;
    // The authentication reply is 01 and a status byte, where 00 means success. More than two
    // bytes is treated as an error, because nothing else should arrive before the connect request.
    if (m_negotiationBytes >= 1 && m_rcvBuf[0] != '\x01') {
        return DataAvailableError(kSocksVersionError, QStringLiteral("socks version error"));
    }
    if (m_negotiationBytes > 2)
        return DataAvailableError(kSocksLogicError, QStringLiteral("too much data availaible"));
    if (m_negotiationBytes < 2) return;
    if (m_rcvBuf[1] != '\x00')
        return DataAvailableError(kSocksAuthFailed, QStringLiteral("socks authentication failed"));
    m_negotiationBytes = 0;
    QPointer<TCustomSocksWSocket> self(this);
    TriggerSocksAuthState(socksAuthSuccess);
    if (!self) return;
    sendConnectRequest();
}

void TCustomSocksWSocket::socks4Reply() {
    // The SOCKS 4 reply is a fixed 8 bytes (00, status, port, address). Only what is missing is
    // read, so nothing after the reply is consumed. Status 90 means granted.
    if (!readNegotiation(8 - m_negotiationBytes)) return;
    if (m_negotiationBytes < 8) return;
    m_negotiationBytes = 0;
    if (m_rcvBuf[0] != '\x00')
        return DataAvailableError(kSocksVersionError, QStringLiteral("socks version error"));
    const int status = static_cast<unsigned char>(m_rcvBuf[1]);
    switch (status) {
    case 90:
        return negotiationSucceeded();
    case 91:
        return DataAvailableError(kSocksRejected, QStringLiteral("request rejected or failed"));
    case 92:
        return DataAvailableError(20008, QStringLiteral("connection refused"));
    case 93:
        return DataAvailableError(kSocksAuthFailed, QStringLiteral("authentification failed"));
    default:
        return DataAvailableError(kSocksUnassigned,
                                  QStringLiteral("unassigned error #%1").arg(status));
    }
}

void TCustomSocksWSocket::socks5Reply() {
    // The reply and nothing after it is read: what the server behind sends at once (an
    // SSH server's greeting) stays in the connection for whoever reads it next, which may
    // be another program's code on a copy of the descriptor.
    const auto* b = reinterpret_cast<const unsigned char*>(m_rcvBuf);
    // First five bytes are collected: version, reply, reserved, address type and the first address
    // byte, which is the name length for type 3.
    if (m_negotiationBytes < 5 && !readNegotiation(5 - m_negotiationBytes)) return;
    if (m_negotiationBytes >= 5) {
        // The full reply length is 10 for IPv4 (4 + 4 + 2), 7 + length for a name (a 9-byte name
        // gives 16), and 22 for IPv6 (4 + 16 + 2). An unknown type gives 0, and nothing more is
        // read.
        const int whole = b[3] == 1 ? 10 : b[3] == 3 ? 7 + b[4] : b[3] == 4 ? 22 : 0;
        if (whole > m_negotiationBytes && whole < kNegotiationBufferSize &&
            !readNegotiation(whole - m_negotiationBytes))
            return;
    }
    // Version and reply code are checked on partial data, so a failure is reported as soon as its
    // byte has arrived.
    if (m_negotiationBytes >= 1 && b[0] != 5) {
        return DataAvailableError(kSocksVersionError, QStringLiteral("socks version error"));
    }
    if (m_negotiationBytes >= 2 && b[1] != 0) {
        static const char* texts[] = {nullptr,
                                      "general SOCKS server failure",
                                      "connection not allowed by ruleset",
                                      "network unreachable",
                                      "host unreachable",
                                      "connection refused",
                                      "time to live expired",
                                      "command not supported",
                                      "address type not supported"};
        const int code = b[1];
        // For example, reply 5 gives 20008, the same code SOCKS 4 uses for "connection refused".
        if (code <= 8) return DataAvailableError(20003 + code, QString::fromLatin1(texts[code]));
        return DataAvailableError(kSocksUnassigned,
                                  QStringLiteral("unassigned error #%1").arg(code));
    }
    // At least five bytes are needed to know the address type and the name length.
    if (m_negotiationBytes <= 4) return;
    int length = 5;
    if (b[3] == 1) {
        length = 10;
    } else if (b[3] == 3) {
        length = 7 + b[4];
    } else if (b[3] == 4) {
        length = 22;
    } else {
        return DataAvailableError(kSocksAddressType, QStringLiteral("address type not supported"));
    }
    // A bound name too long for the reply buffer could never complete the reply.
    if (length > kNegotiationBufferSize - 1) {
        return DataAvailableError(kSocksAddressType, QStringLiteral("address type not supported"));
    }
    // Until the whole reply is in, this waits; the next data event re-enters and reads the rest.
    if (m_negotiationBytes < length) return;
    if (b[3] == 1) {
        m_boundAddr = QStringLiteral("%1.%2.%3.%4").arg(b[4]).arg(b[5]).arg(b[6]).arg(b[7]);
    } else if (b[3] == 4) {
        sockaddr_in6 bound{};
        bound.sin6_family = AF_INET6;
        std::memcpy(&bound.sin6_addr, b + 4, 16);
        m_boundAddr =
            SocketAddress::fromSystem(reinterpret_cast<sockaddr*>(&bound), sizeof bound).text();
    } else {
        // A bound name starts at offset 5 and is b[4] bytes long.
        m_boundAddr = QString::fromLatin1(m_rcvBuf + 5, b[4]);
    }
    // The port is the reply's last two bytes, high byte first; 01 BB gives 443.
    m_boundPort = QString::number((b[length - 2] << 8) | b[length - 1]);
    // Any bytes past the reply are kept for DoRecv and GetRcvdCount to hand out before the socket
    // is read again.
    m_rcvdPtr = length;
    m_rcvdCnt = m_negotiationBytes - length;
    m_negotiationBytes = 0;
    negotiationSucceeded();
}

// The socket switches to data mode before the connect event. The generation snapshot and the
// handle check detect a handler that closed or reconnected, and otherwise a data event delivers
// anything already waiting.
void TCustomSocksWSocket::negotiationSucceeded() {
    QPointer<TCustomSocksWSocket> self(this);
    const quint64 generation = m_generation;
    m_socksState = socksData;
    TriggerTunnelConnected(0);
    if (!self || generation != m_generation || m_handle == INVALID_SOCKET) return;
    TriggerDataAvailable(0);
}

// The order is: SOCKS error event, then a connect event carrying the code, then close. Each step
// first checks that a handler did not delete the socket.
void TCustomSocksWSocket::DataAvailableError(int code, const QString& text) {
    QPointer<TCustomSocksWSocket> self(this);
    TriggerSocksError(code, text);
    if (!self) return;
    m_socksState = socksData;
    TriggerTunnelConnected(code);
    if (!self) return;
    InternalClose(true, code);
}

int TCustomSocksWSocket::GetRcvdCount() {
    // Leftover bytes from the negotiation are counted before the socket's own pending data.
    if (m_rcvdCnt > 0) return m_rcvdCnt;
    return TCustomWSocket::GetRcvdCount();
}

int TCustomSocksWSocket::DoRecv(char* buffer, int len, int flags) {
    if (m_rcvdCnt <= 0) return TCustomWSocket::DoRecv(buffer, len, flags);
    // Leftover bytes are served before the socket; a negative len counts as 0. For example, with 3
    // left over and len 10, the call returns 3. MSG_PEEK copies the bytes without consuming them.
    const int n = std::min(std::max(len, 0), m_rcvdCnt);
    std::memcpy(buffer, m_rcvBuf + m_rcvdPtr, size_t(n));
    if (!(flags & MSG_PEEK)) {
        m_rcvdPtr += n;
        m_rcvdCnt -= n;
    }
    return n;
}
