// The TLS layer of the sockets: OpenSSL on two memory buffers between the records on
// the socket and the plain text the owner reads and sends.
#include "Wsocket.h"

#include <QPointer>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>

namespace {

constexpr int kRecordChunk = 16 * 1024 + 512;

int socketIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

QString bioText(const std::function<void(BIO*)>& write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QString text = QString::fromUtf8(data, int(n));
    BIO_free(bio);
    return text;
}

QString nameText(const X509_NAME* name) {
    return bioText([name](BIO* b) {
        X509_NAME_print_ex(b, name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    });
}

QString timeText(const ASN1_TIME* t) {
    return bioText([t](BIO* b) { ASN1_TIME_print(b, t); });
}

bool isAddress(const QString& name) {
    in6_addr a6{};
    in_addr a4{};
    const QByteArray n = name.toLatin1();
    return inet_pton(AF_INET, n.constData(), &a4) == 1 ||
           inet_pton(AF_INET6, n.constData(), &a6) == 1;
}

} // namespace

int TlsNewSessionCallback(ssl_st* ssl, ssl_session_st* session) {
    return TCustomTlsWSocket::NewSessionArrived(ssl, session);
}

TCustomTlsWSocket::TCustomTlsWSocket(QObject* parent) : TCustomSocksWSocket(parent) {}

TCustomTlsWSocket::~TCustomTlsWSocket() {
    freeTls();
}

void TCustomTlsWSocket::freeTls() {
    if (m_ssl) SSL_free(m_ssl); // frees both memory buffers with it
    m_ssl = nullptr;
    m_in = m_out = nullptr;
    m_plain.clear();
    m_heldPlain.clear();
}

void TCustomTlsWSocket::AssignDefaultValue() {
    TCustomSocksWSocket::AssignDefaultValue();
    freeTls();
    m_tlsState = tlsOff;
    m_peerEnded = false;
    m_discarding = false;
    m_newest.reset();
    m_fresh.clear();
    m_tlsError.clear(); // a closed connection's failure is not the next one's
}

int TCustomTlsWSocket::NewSessionArrived(ssl_st* ssl, ssl_session_st* session) {
    auto* socket = static_cast<TCustomTlsWSocket*>(SSL_get_ex_data(ssl, socketIndex()));
    if (!socket || socket->m_ssl != ssl) return 0;
    socket->m_newest = std::make_shared<TlsSession>(session);
    socket->m_fresh.push_back(socket->m_newest);
    return 1; // the reference is the socket's now
}

void TCustomTlsWSocket::StartTls() {
    freeTls();
    m_tlsError.clear();
    m_peer = TlsPeerInfo();
    m_peerEnded = false;
    m_discarding = false;
    m_tlsRan = true;
    m_closeNotifySeen = false;
    m_closedByUs = false;
    SSL_CTX* ctx = Tls::ClientContext(m_tlsOptions);
    m_ssl = ctx ? SSL_new(ctx) : nullptr;
    if (!m_ssl)
        return handshakeEnded(WSAECONNABORTED,
                              QStringLiteral("TLS could not start: ") + Tls::LastErrorText());
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_ex_data(m_ssl, socketIndex(), this);
    SSL_set_connect_state(m_ssl);
    const QString name = m_peerName.isEmpty() ? Addr() : m_peerName;
    if (!name.isEmpty()) {
        const QByteArray n = name.toUtf8();
        if (isAddress(name)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), n.constData());
        } else {
            SSL_set_tlsext_host_name(m_ssl, n.constData());
            SSL_set1_host(m_ssl, n.constData());
        }
    }
    if (m_offered) SSL_set_session(m_ssl, m_offered->get());
    m_tlsState = tlsHandshake;
    // Records are framed already, and a handshake or a close_notify is a few small
    // writes in a row: none of them waits for the previous one's acknowledgement.
    if (m_handle != INVALID_SOCKET) {
        const int on = 1;
        ::setsockopt(m_handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    continueHandshake();
}

void TCustomTlsWSocket::continueHandshake() {
    if (m_tlsState != tlsHandshake) return;
    pullRecords();
    ERR_clear_error();
    const int r = SSL_do_handshake(m_ssl);
    pushRecords();
    if (m_tlsState != tlsHandshake) return; // the send failed and closed the socket
    if (r == 1) {
        readPeerInfo();
        m_tlsState = tlsUp;
        if (!m_heldPlain.isEmpty()) {
            const QByteArray held = std::exchange(m_heldPlain, QByteArray());
            Send(held.constData(), int(held.size()));
        }
        return handshakeEnded(0, QString());
    }
    const int e = SSL_get_error(m_ssl, r);
    if (e == SSL_ERROR_WANT_READ && !m_peerEnded) return;
    QString why = Tls::LastErrorText();
    if (why.isEmpty())
        why = m_peerEnded ? QStringLiteral("the server closed the connection")
                          : QStringLiteral("error %1").arg(e);
    handshakeEnded(WSAECONNABORTED, QStringLiteral("TLS handshake failed: ") + why);
}

void TCustomTlsWSocket::handshakeEnded(int error, const QString& why) {
    m_tlsError = why;
    if (error != 0) m_tlsState = tlsFailed;
    // Reported from the loop, never inside the call that drove the handshake.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, error] {
            if (generation != m_generation) return;
            guarded([this, error] {
                QPointer<TCustomTlsWSocket> self(this);
                if (m_tlsOnConnect) {
                    // Implicit TLS: the owner hears of the connection now.
                    TCustomSocksWSocket::TriggerTunnelConnected(error);
                    if (self && error != 0 && State() != wsClosed) Close();
                    if (!self) return;
                }
                if (OnTlsDone) OnTlsDone(this, uint16_t(error));
                if (self && error == 0 && !m_plain.isEmpty()) deliverPendingLater();
            });
        },
        Qt::QueuedConnection);
}

void TCustomTlsWSocket::readPeerInfo() {
    m_peer.protocol = QString::fromLatin1(SSL_get_version(m_ssl));
    m_peer.cipher = QString::fromLatin1(SSL_get_cipher_name(m_ssl));
    m_peer.resumed = SSL_session_reused(m_ssl) == 1;
    X509* cert = SSL_get1_peer_certificate(m_ssl);
    if (!cert) {
        m_peer.verified = false;
        m_peer.verifyError = QStringLiteral("the server sent no certificate");
        return;
    }
    m_peer.subject = nameText(X509_get_subject_name(cert));
    m_peer.issuer = nameText(X509_get_issuer_name(cert));
    m_peer.notBefore = timeText(X509_get0_notBefore(cert));
    m_peer.notAfter = timeText(X509_get0_notAfter(cert));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &length) == 1)
        m_peer.sha256 = QByteArray(reinterpret_cast<const char*>(digest), int(length));
    const bool expired = X509_cmp_current_time(X509_get0_notAfter(cert)) < 0;
    const bool early = X509_cmp_current_time(X509_get0_notBefore(cert)) > 0;
    X509_free(cert);
    const long result = SSL_get_verify_result(m_ssl);
    m_peer.verified = result == X509_V_OK;
    m_peer.verifyError =
        m_peer.verified ? QString() : QString::fromLatin1(X509_verify_cert_error_string(result));
    // OpenSSL names only the first fault it finds: an unknown issuer hides an expiry.
    if (!m_peer.verified && expired && result != X509_V_ERR_CERT_HAS_EXPIRED)
        m_peer.verifyError +=
            QStringLiteral("; the certificate has expired (valid until %1)").arg(m_peer.notAfter);
    if (!m_peer.verified && early && result != X509_V_ERR_CERT_NOT_YET_VALID)
        m_peer.verifyError += QStringLiteral("; the certificate is not valid yet (valid from %1)")
                                  .arg(m_peer.notBefore);
}

void TCustomTlsWSocket::TriggerTunnelConnected(int error) {
    if (!m_tlsOnConnect || error != 0) return TCustomSocksWSocket::TriggerTunnelConnected(error);
    // Implicit TLS: OnSessionConnected waits for the handshake.
    StartTls();
}

bool TCustomTlsWSocket::pullRecords() {
    if (m_peerEnded || !m_in) return !m_peerEnded;
    char chunk[kRecordChunk];
    for (;;) {
        const int n = TCustomSocksWSocket::DoRecv(chunk, sizeof chunk, 0);
        if (n > 0) {
            BIO_write(m_in, chunk, n);
            continue;
        }
        if (n == 0) m_peerEnded = true;
        // A broken connection ends the stream as a close does.
        if (n < 0 && m_lastError != WSAEWOULDBLOCK && m_lastError != 0) m_peerEnded = true;
        break;
    }
    return !m_peerEnded;
}

void TCustomTlsWSocket::pushRecords() {
    if (!m_out) return;
    const size_t pending = BIO_ctrl_pending(m_out);
    if (pending == 0) return;
    QByteArray records(int(pending), Qt::Uninitialized);
    const int n = BIO_read(m_out, records.data(), int(records.size()));
    if (n <= 0 || State() != wsConnected) return;
    // One send for everything, so the owner hears one "sent" for it.
    TCustomSocksWSocket::Send(records.constData(), n);
}

void TCustomTlsWSocket::decryptAll() {
    if (!m_ssl || (m_tlsState != tlsUp && m_tlsState != tlsClosing)) return;
    pullRecords();
    char chunk[kRecordChunk];
    for (;;) {
        ERR_clear_error();
        const int n = SSL_read(m_ssl, chunk, sizeof chunk);
        if (n > 0) {
            m_plain.append(chunk, n);
            continue;
        }
        const int e = SSL_get_error(m_ssl, n);
        if (e == SSL_ERROR_ZERO_RETURN) {
            // close_notify: answered with ours, which some servers wait for before they
            // close the connection and report the transfer.
            m_peerEnded = true;
            m_closeNotifySeen = true;
            if (m_tlsState == tlsUp) {
                m_tlsState = tlsClosing;
                SSL_shutdown(m_ssl);
            }
        } else if (e != SSL_ERROR_WANT_READ) {
            m_tlsError = QStringLiteral("TLS error: ") + Tls::LastErrorText();
            m_peerEnded = true;
        }
        break;
    }
    pushRecords(); // answers such as a key update
    // What was decrypted here may have left the socket with nothing to read: the owner
    // hears of it from the loop, whoever asked (a count taken after a read, say).
    if (!m_plain.isEmpty()) deliverPendingLater();
}

int TCustomTlsWSocket::GetRcvdCount() {
    switch (m_tlsState) {
    case tlsOff:
        return TCustomSocksWSocket::GetRcvdCount();
    case tlsHandshake:
        continueHandshake();
        return 0;
    case tlsUp:
    case tlsClosing:
        decryptAll();
        return int(m_plain.size());
    case tlsFailed:
        break;
    }
    return 0;
}

int TCustomTlsWSocket::DoRecv(char* buffer, int len, int flags) {
    if (m_tlsState == tlsOff) return TCustomSocksWSocket::DoRecv(buffer, len, flags);
    if (m_tlsState == tlsHandshake) continueHandshake();
    if (m_plain.isEmpty()) decryptAll();
    if (m_plain.isEmpty()) {
        if (m_peerEnded || m_tlsState == tlsFailed) return 0;
        m_lastError = WSAEWOULDBLOCK;
        return -1;
    }
    const int n = std::min(std::max(len, 0), int(m_plain.size()));
    std::memcpy(buffer, m_plain.constData(), size_t(n));
    if (!(flags & MSG_PEEK)) m_plain.remove(0, n);
    return n;
}

void TCustomTlsWSocket::TriggerDataAvailable(int error) {
    switch (m_tlsState) {
    case tlsOff:
        return TCustomSocksWSocket::TriggerDataAvailable(error);
    case tlsHandshake:
        continueHandshake();
        return;
    case tlsClosing:
        // After our ShutdownTls nothing more is for the owner; after the peer's
        // close_notify, what came before it still is.
        if (m_discarding) return drainWhileClosing();
        break;
    case tlsFailed:
        // Nothing more is read from a connection whose TLS failed.
        pullRecords();
        return;
    case tlsUp:
        break;
    }
    decryptAll();
    if (m_plain.isEmpty()) return; // a partial record, or only a ticket
    QPointer<TCustomTlsWSocket> self(this);
    TCustomSocksWSocket::TriggerDataAvailable(error);
    if (self && !m_plain.isEmpty()) deliverPendingLater();
}

void TCustomTlsWSocket::deliverPendingLater() {
    if (m_deliveryQueued) return;
    m_deliveryQueued = true;
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            m_deliveryQueued = false;
            if (generation != m_generation || m_plain.isEmpty()) return;
            guarded([this] { TriggerDataAvailable(0); });
        },
        Qt::QueuedConnection);
}

int TCustomTlsWSocket::Send(const void* data, int len) {
    switch (m_tlsState) {
    case tlsOff:
        return TCustomSocksWSocket::Send(data, len);
    case tlsHandshake:
        m_heldPlain.append(static_cast<const char*>(data), len);
        return len;
    case tlsClosing:
    case tlsFailed:
        m_lastError = WSAESHUTDOWN;
        return -1;
    case tlsUp:
        break;
    }
    if (len <= 0) return 0;
    const char* p = static_cast<const char*>(data);
    int left = len;
    while (left > 0) {
        ERR_clear_error();
        const int n = SSL_write(m_ssl, p, left);
        if (n <= 0) {
            m_tlsError = QStringLiteral("TLS error: ") + Tls::LastErrorText();
            m_lastError = WSAECONNABORTED;
            return -1;
        }
        p += n;
        left -= n;
    }
    pushRecords();
    return len;
}

void TCustomTlsWSocket::TriggerSessionClosed(int error) {
    if (m_tlsRan) {
        if (m_closeNotifySeen) {
            // Everything the peer sent came, sealed by its close_notify: a reset that
            // follows (its kernel answering our close_notify on a socket it has closed)
            // takes nothing away.
            error = 0;
        } else if (error == 0 && m_closeNotifyRequired && !m_closedByUs &&
                   (m_tlsState == tlsUp || m_tlsState == tlsClosing)) {
            // The stream ended without the peer saying it had sent all: whoever cut it,
            // what came may be short. (A handshake that failed has said so already.)
            error = WSAECONNABORTED;
            m_tlsError = QStringLiteral("The connection ended without TLS close_notify: "
                                        "what came may be cut short");
        }
    }
    m_tlsRan = m_closeNotifySeen = m_closedByUs = false;
    TCustomSocksWSocket::TriggerSessionClosed(error);
}

void TCustomTlsWSocket::ShutdownTls() {
    if (m_tlsState != tlsUp || State() != wsConnected) return Close();
    m_closedByUs = true;
    m_tlsState = tlsClosing;
    m_discarding = true;
    ERR_clear_error();
    SSL_shutdown(m_ssl);
    pushRecords();
    // What the peer sent before it saw the close_notify is read from the loop.
    drainWhileClosing();
}

void TCustomTlsWSocket::drainWhileClosing() {
    decryptAll();
    m_plain.clear();
    if (m_peerEnded) TCustomSocksWSocket::Close();
}

void TCustomTlsWSocket::Close() {
    // What this side ends is not a cut.
    if (!m_peerEnded) m_closedByUs = true;
    if (m_tlsState == tlsUp && m_ssl && State() == wsConnected && !m_peerEnded) {
        m_tlsState = tlsClosing;
        ERR_clear_error();
        SSL_shutdown(m_ssl);
        pushRecords();
    }
    TCustomSocksWSocket::Close();
}
