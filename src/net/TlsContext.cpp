#include "TlsContext.h"

#include <QFile>
#include <QHash>

#include <openssl/err.h>
#include <openssl/ssl.h>

TlsSession::TlsSession(ssl_session_st* session) : m_session(session) {}

TlsSession::~TlsSession() {
    SSL_SESSION_free(m_session);
}

namespace {

// The contexts made so far, by their options; a connection still open at exit holds
// its own reference.
struct Contexts {
    QHash<QString, SSL_CTX*> made;
    ~Contexts() {
        for (SSL_CTX* ctx : std::as_const(made))
            SSL_CTX_free(ctx);
    }
};

QHash<QString, SSL_CTX*>& contexts() {
    // OpenSSL first: its own clean-up at exit then runs after the contexts are freed.
    static const bool initialised = OPENSSL_init_ssl(0, nullptr) == 1;
    Q_UNUSED(initialised);
    static Contexts c;
    return c.made;
}

SSL_CTX* makeContext(const QString& caFile, bool max12) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (max12) SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    // The chain and the name are checked, but a failure does not end the handshake: the
    // program decides (the user's trust, a fingerprint) before anything is sent.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    if (caFile.isEmpty()) {
        SSL_CTX_set_default_verify_paths(ctx);
    } else {
        SSL_CTX_load_verify_locations(ctx, QFile::encodeName(caFile).constData(), nullptr);
    }
    // Sessions are kept by their connections (an FTP data connection resumes its control
    // connection's), not in a cache of the context.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, TlsNewSessionCallback);
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    return ctx;
}

} // namespace

namespace Tls {

ssl_ctx_st* ClientContext(const TlsOptions& options) {
    const QString key = (options.maxVersion12 ? u'2' : u'3') + options.caFile;
    SSL_CTX*& ctx = contexts()[key];
    if (!ctx) ctx = makeContext(options.caFile, options.maxVersion12);
    return ctx;
}

QString FingerprintText(const QByteArray& sha256) {
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

QByteArray ParseFingerprint(const QString& text) {
    QString hex = text.trimmed();
    hex.remove(u':');
    if (hex.size() != 64) return {};
    for (QChar c : hex) {
        if (!isxdigit(c.toLatin1())) return {};
    }
    return QByteArray::fromHex(hex.toLatin1());
}

QString LastErrorText() {
    QString text;
    while (const unsigned long e = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof buffer);
        if (!text.isEmpty()) text += QStringLiteral("; ");
        text += QString::fromLatin1(buffer);
    }
    return text;
}

} // namespace Tls
