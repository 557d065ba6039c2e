#include "FtpSecurity.h"

#include "Ftpcli.h"

#include "RemoteSite.h"

static_assert(FtpEncryption::kDefault == ftpTlsTry);
static_assert(RemoteSite::NoTls == ftpTlsNone && RemoteSite::TlsIfOffered == ftpTlsTry &&
              RemoteSite::TlsRequired == ftpTlsRequire &&
              RemoteSite::TlsImplicit == ftpTlsImplicit);

void ApplySecurity(TCustomFtpCli& client, const FtpSecurity& security) {
    client.SetTlsMode(security.mode);
    const FtpSecurity s = security;
    client.OnTlsCertificate = [s](TCustomFtpCli* c, const TlsPeerInfo& info) {
        if (s.takeCertificate) return s.takeCertificate(c, info);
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

namespace FtpEncryption {

namespace {
// By TFtpTlsMode: none, try, require, implicit.
constexpr const char* kKeys[] = {"plain", "try", "explicit", "implicit"};
// The order of the lists: the safe choices first, plain FTP last.
constexpr int kOrder[] = {ftpTlsTry, ftpTlsRequire, ftpTlsImplicit, ftpTlsNone};
} // namespace

const QStringList& Captions() {
    static const QStringList captions{
        QStringLiteral("Use explicit FTP over TLS if available"),
        QStringLiteral("Require explicit FTP over TLS"),
        QStringLiteral("Require implicit FTP over TLS"),
        QStringLiteral("Only use plain FTP (insecure)"),
    };
    return captions;
}

QString Caption(int mode) {
    return Captions()[IndexOf(mode)];
}

int ModeAt(int index) {
    return index >= 0 && index < 4 ? kOrder[index] : kDefault;
}

int IndexOf(int mode) {
    for (int i = 0; i < 4; ++i) {
        if (kOrder[i] == mode) return i;
    }
    return 0;
}

QByteArray Key(int mode) {
    return mode >= ftpTlsNone && mode <= ftpTlsImplicit ? QByteArray(kKeys[mode])
                                                        : QByteArray(kKeys[kDefault]);
}

int FromKey(const QByteArray& key) {
    for (int mode = ftpTlsNone; mode <= ftpTlsImplicit; ++mode) {
        if (key == kKeys[mode]) return mode;
    }
    return kDefault;
}

} // namespace FtpEncryption
