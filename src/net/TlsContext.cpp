#include "TlsContext.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/ssl.h>

TlsSession::TlsSession(ssl_session_st* session) : m_session(session) {}

TlsSession::~TlsSession() {
    SSL_SESSION_free(m_session);
}

namespace {

struct Context {
    SSL_CTX* ctx = nullptr;
    QString caFile;
    bool max12 = false;
};

Context& context() {
    static Context c;
    return c;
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

ssl_ctx_st* ClientContext() {
    Context& c = context();
    if (!c.ctx) c.ctx = makeContext(c.caFile, c.max12);
    return c.ctx;
}

void Configure(const QString& caFile, bool maxVersion12) {
    Context& c = context();
    if (c.ctx && c.caFile == caFile && c.max12 == maxVersion12) return;
    // Connections made before keep the context they hold a reference to.
    if (c.ctx) SSL_CTX_free(c.ctx);
    c.ctx = nullptr;
    c.caFile = caFile;
    c.max12 = maxVersion12;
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
