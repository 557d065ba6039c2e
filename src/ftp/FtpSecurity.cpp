/*
 * Sets a client's TLS mode and options, then installs two handlers that hold their own copy of the
 * rules. The certificate handler decides in order: the caller's handler, then the pinned SHA-256
 * fingerprint, then verification, then insecure mode with a warning. The no-TLS handler asks
 * allowPlain, or else warns and goes on in plain text.
 */
#include "FtpSecurity.h"

#include "Ftpcli.h"

#include "RemoteSite.h"

// A site's encryption value is passed on as the engine's TLS mode unchanged, so the two enums must
// line up.
static_assert(RemoteSite::NoTls == ftpTlsNone && RemoteSite::TlsIfOffered == ftpTlsTry &&
              RemoteSite::TlsRequired == ftpTlsRequire &&
              RemoteSite::TlsImplicit == ftpTlsImplicit);

void ApplySecurity(TCustomFtpCli& client, const FtpSecurity& security) {
    client.SetTlsMode(security.mode);
    client.SetTlsOptions(security.tls);
    // Copied by value so the handlers still hold the rules after the caller's object is gone.
    const FtpSecurity s = security;
    client.OnTlsCertificate = [s](TCustomFtpCli* c, const TlsPeerInfo& info) {
        if (s.takeCertificate) return s.takeCertificate(c, info);
        // A pinned certificate decides alone: a match is taken even unverified, and a mismatch is
        // refused even when verified.
        if (!s.fingerprint.isEmpty()) return info.sha256 == s.fingerprint;
        if (info.verified) return true;
        if (!s.insecure) return false;
        if (s.warn)
            s.warn(QStringLiteral("the certificate of %1 is taken without verification (%2; "
                                  "SHA-256 %3)")
                       .arg(c->HostName(), info.verifyError, Tls::FingerprintText(info.sha256)));
        return true;
    };
    client.OnTlsUnavailable = [s](TCustomFtpCli* c) {
        if (s.allowPlain) return s.allowPlain(c);
        if (s.warn)
            s.warn(QStringLiteral("%1 does not offer FTP over TLS: the password and the files "
                                  "cross the network unencrypted")
                       .arg(c->HostName()));
        return true;
    };
}
