// What the TLS layer of the sockets shares: the client context (OpenSSL 3, TLS 1.2 and
// up, the system's trust store or a file of its own), the sessions a connection offers
// for resumption, and what a finished handshake tells about the server's certificate.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct ssl_ctx_st;
struct ssl_session_st;
struct ssl_st;

// The context's new-session callback (the socket layer keeps each connection's newest).
int TlsNewSessionCallback(ssl_st* ssl, ssl_session_st* session);

// A TLS session that another connection may resume (an FTP data connection resumes its
// control connection's). Shared: the control connection replaces it as new tickets
// arrive while data connections still hold the one they offered.
class TlsSession {
public:
    explicit TlsSession(ssl_session_st* session); // takes the reference
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;
    ssl_session_st* get() const { return m_session; }

private:
    ssl_session_st* m_session;
};

// The server's certificate and the connection, after the handshake.
struct TlsPeerInfo {
    QString protocol; // "TLSv1.3"
    QString cipher;
    QString subject, issuer;
    QString notBefore, notAfter;
    QByteArray sha256; // of the certificate's DER form, 32 bytes; empty without one
    // Verified against the trust store with the host name (or address) checked; when
    // not, verifyError says why in words.
    bool verified = false;
    QString verifyError;
    bool resumed = false; // the handshake resumed an offered session
};

// How a connection's TLS is made: caFile, when not empty, replaces the system's trust
// store; maxVersion12 keeps the connection at TLS 1.2 (for servers that need it).
struct TlsOptions {
    QString caFile;
    bool maxVersion12 = false;
};

namespace Tls {

enum class MinimumVersion { Tls12, Tls13 };

// The context client connections with these options are made from: one per set of
// options, made when first asked for and kept for the run.
ssl_ctx_st* ClientContext(const TlsOptions& options = {});
// The fingerprint as 64 hex digits in pairs, "AB:CD:...".
QString FingerprintText(const QByteArray& sha256);
// Reads "ab:cd..." or "ABCD..." (64 hex digits, colons allowed, case ignored); empty
// when the text is not a SHA-256 fingerprint.
QByteArray ParseFingerprint(const QString& text);
// The last OpenSSL error in words, and the queue emptied.
QString LastErrorText();

} // namespace Tls
