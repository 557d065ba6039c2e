// The user's decisions about servers that FTP over TLS could not vouch for: certificates
// trusted by their SHA-256 fingerprint, and servers allowed to use plain FTP, each for
// one host and port. Kept in an owner-only text file in the data folder, one line each:
// "cert HOST:PORT HEX" or "plain HOST:PORT".
#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>

class TrustStore {
public:
    static inline const QString kFileName = QStringLiteral("trusted_servers.txt");

    explicit TrustStore(QString filePath) : m_path(std::move(filePath)) {}

    // Reads the file; a missing file is an empty store. Lines that cannot be read are
    // left out (and kept out of the next save). False, with the reason, when the file
    // exists and cannot be read.
    bool Load(QString* error = nullptr);

    enum class Verdict {
        Unknown, // nothing trusted for this server: ask
        Trusted, // the certificate the user trusted
        Changed, // another certificate than the one trusted: never taken silently
    };
    Verdict Check(const QString& host, int port, const QByteArray& sha256) const;
    // The fingerprint trusted for the server; empty when none.
    QByteArray Trusted(const QString& host, int port) const;
    bool PlainAllowed(const QString& host, int port) const;

    // Each saves the file at once (owner-only, replaced whole); false with the reason
    // when it cannot be written.
    bool Trust(const QString& host, int port, const QByteArray& sha256, QString* error = nullptr);
    bool AllowPlain(const QString& host, int port, QString* error = nullptr);

    // "host:port" as the file writes it (names without case, IPv6 in brackets).
    static QString Key(const QString& host, int port);

private:
    bool Save(QString* error);

    QString m_path;
    QMap<QString, QByteArray> m_certificates;
    QSet<QString> m_plain;
};
