/*
 * Builds the names that secrets are kept under. Account and SOCKS names are URLs with a lowercased
 * host, so the same server written in any case finds one entry. A key's passphrase is named by the
 * key file's absolute path.
 */
#include "SecretKeys.h"

#include <QFileInfo>
#include <QUrl>

namespace SecretKeys {

namespace {
QString named(const QString& scheme, const QString& host, int port, const QString& user) {
    QUrl url;
    url.setScheme(scheme);
    url.setUserName(user);
    url.setHost(host.toLower());
    url.setPort(port);
    // FullyEncoded percent-encodes characters that are reserved in a URL's user name, and QUrl
    // puts an IPv6 host in brackets.
    return url.toString(QUrl::FullyEncoded);
}
} // namespace

QString Account(const QString& protocol, const QString& host, int port, const QString& user) {
    return named(protocol.toLower(), host, port, user);
}

QString Socks(const QString& host, int port, const QString& user) {
    return named(QStringLiteral("socks"), host, port, user);
}

QString KeyPassphrase(const QString& keyFile) {
    // The path is made absolute, so a relative path and an absolute path to the same key share one
    // name.
    return QStringLiteral("ssh-key:") + QFileInfo(keyFile).absoluteFilePath();
}

} // namespace SecretKeys
