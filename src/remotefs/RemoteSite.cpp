/*
 * Derives values from a site and its route: words and SOCKS levels for route kinds, default ports,
 * login equality, character set checks and keyring names. Keyring names use the defaulted port, so
 * port 0 and the protocol's own port give the same name.
 */
#include "RemoteSite.h"

#include "SecretKeys.h"

#include <QStringDecoder>

QString RemoteRoute::SocksLevel() const {
    return kind == Socks4    ? QStringLiteral("4")
           : kind == Socks4A ? QStringLiteral("4A")
                             : QStringLiteral("5");
}

QString RemoteRoute::Word(Kind kind) {
    switch (kind) {
    case Socks4:
        return QStringLiteral("Socks4");
    case Socks4A:
        return QStringLiteral("Socks4A");
    case Socks5:
        return QStringLiteral("Socks5");
    case FtpProxy:
        return QStringLiteral("Proxy");
    case Direct:
        break;
    }
    return QStringLiteral("Direct");
}

RemoteRoute::Kind RemoteRoute::FromWord(const QString& word) {
    // Direct is not tried here. Any word that matches none of these four, "Direct" included, ends
    // at the return below.
    for (Kind kind : {Socks4, Socks4A, Socks5, FtpProxy})
        if (word == Word(kind)) return kind;
    return Direct;
}

bool RemoteSite::SameLogin(const RemoteSite& other) const {
    // Ports are compared after defaulting: a plain FTP site with port 0 and one with 21 share a
    // login.
    return protocol == other.protocol && host == other.host &&
           PortOrDefault() == other.PortOrDefault() && user == other.user &&
           password == other.password && keyFile == other.keyFile &&
           encryption == other.encryption && route == other.route;
}

int RemoteSite::PortOrDefault() const {
    if (port > 0) return port;
    // SFTP gives 22, FTP with implicit TLS gives 990, and any other FTP site gives 21. A port of 0
    // or below falls to these.
    return protocol == Sftp ? 22 : encryption == TlsImplicit ? 990 : 21;
}

bool RemoteSite::CharsetKnown(const QString& name) {
    const QString n = name.trimmed();
    return n.isEmpty() || QStringDecoder(n.toLatin1().constData()).isValid();
}

QString RemoteSite::SecretKey() const {
    return SecretKeys::Account(protocol == Sftp ? QStringLiteral("sftp") : QStringLiteral("ftp"),
                               host, PortOrDefault(), user);
}

QString RemoteRoute::SecretKey() const {
    return SecretKeys::Socks(host, port, user);
}
