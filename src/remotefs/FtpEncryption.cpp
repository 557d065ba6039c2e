/*
 * Converts the encryption choice between three forms: a mode, its place in the shown list, and its
 * stored word. kKeys is indexed by mode, and kOrder maps list places to modes, with Captions() in
 * kOrder's order. Every lookup that fails falls back to kDefault.
 */
#include "FtpEncryption.h"

namespace FtpEncryption {

namespace {
// By mode: none, try, require, implicit.
constexpr const char* kKeys[] = {"plain", "try", "explicit", "implicit"};
// The order of the lists: the safe choices first, plain FTP last.
constexpr int kOrder[] = {RemoteSite::TlsIfOffered, RemoteSite::TlsRequired,
                          RemoteSite::TlsImplicit, RemoteSite::NoTls};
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

// A place outside 0 to 3 gives kDefault.
int ModeAt(int index) {
    return index >= 0 && index < 4 ? kOrder[index] : kDefault;
}

// An unknown mode gives place 0, which is kDefault's place in kOrder.
int IndexOf(int mode) {
    for (int i = 0; i < 4; ++i) {
        if (kOrder[i] == mode) return i;
    }
    return 0;
}

// The mode itself is the index into kKeys, so only modes from NoTls to TlsImplicit are looked up;
// any other gives kDefault's word.
QByteArray Key(int mode) {
    return mode >= RemoteSite::NoTls && mode <= RemoteSite::TlsImplicit
               ? QByteArray(kKeys[mode])
               : QByteArray(kKeys[kDefault]);
}

// Compares the key with each stored word. An empty or unknown word gives kDefault.
int FromKey(const QByteArray& key) {
    for (int mode = RemoteSite::NoTls; mode <= RemoteSite::TlsImplicit; ++mode) {
        if (key == kKeys[mode]) return mode;
    }
    return kDefault;
}

} // namespace FtpEncryption
