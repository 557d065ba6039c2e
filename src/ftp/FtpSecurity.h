// What a connection asks of FTP over TLS, and how it judges the server's certificate:
// the choice of TLS, a certificate pinned by its SHA-256 fingerprint, or (insecure) any
// certificate. Applied to every client a session, a viewer or a worker opens.
#pragma once

#include "TlsContext.h"

#include <QByteArray>
#include <QString>

#include <functional>

class TCustomFtpCli;

struct FtpSecurity {
    int mode = 0; // TFtpTlsMode (none)
    // The trust store and versions (the system's store, TLS 1.2 and up, by default).
    TlsOptions tls;
    // A certificate whose fingerprint this is is taken, verified or not; any other is
    // refused. Empty: a certificate must verify.
    QByteArray fingerprint;
    bool insecure = false; // any certificate is taken (said through warn)
    // Told when the connection is less safe than asked: plain text after "if available",
    // a certificate taken without verification.
    std::function<void(const QString& warning)> warn;
    // When set, these decide instead of the rules above (the window asks its user).
    std::function<bool(TCustomFtpCli* client, const TlsPeerInfo& info)> takeCertificate;
    std::function<bool(TCustomFtpCli* client)> allowPlain;
};

void ApplySecurity(TCustomFtpCli& client, const FtpSecurity& security);
