/*
 * Holds the trust decisions in memory, a map from server key to fingerprint and a set of
 * plain-allowed keys, mirrored in a text file. Load replaces both from the file; Check, Trusted
 * and PlainAllowed read them; Trust and AllowPlain change one entry and rewrite the whole file
 * through Save. Every lookup and every line in the file goes through Key, so both use the same
 * form.
 */
#include "TrustStore.h"

#include <QFile>
#include <QSaveFile>

QString TrustStore::Key(const QString& host, int port) {
    // Host names are compared without case; an IPv6 address is written in brackets.
    const QString h = host.trimmed().toLower();
    // Host " Example.COM " with port 21 gives "example.com:21"; host "::1" with port 990 contains
    // a colon and gives "[::1]:990".
    return (h.contains(u':') ? u'[' + h + u']' : h) + u':' + QString::number(port);
}

bool TrustStore::Load(QString* error) {
    // The store is cleared first, so a missing or unreadable file leaves an empty store rather
    // than stale entries.
    m_certificates.clear();
    m_plain.clear();
    QFile f(m_path);
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QList<QByteArray> parts = raw.trimmed().split(' ');
        if (parts.size() == 3 && parts[0] == "cert") {
            const QByteArray sha256 = QByteArray::fromHex(parts[2]);
            // Requiring both 64 characters and 32 decoded bytes rejects any text that is not a
            // whole hex fingerprint.
            if (sha256.size() == 32 && parts[2].size() == 64)
                m_certificates.insert(QString::fromUtf8(parts[1]), sha256);
        } else if (parts.size() == 2 && parts[0] == "plain") {
            m_plain.insert(QString::fromUtf8(parts[1]));
        }
    }
    return true;
}

TrustStore::Verdict TrustStore::Check(const QString& host, int port,
                                      const QByteArray& sha256) const {
    const QByteArray trusted = Trusted(host, port);
    if (trusted.isEmpty()) return Verdict::Unknown;
    return trusted == sha256 ? Verdict::Trusted : Verdict::Changed;
}

QByteArray TrustStore::Trusted(const QString& host, int port) const {
    return m_certificates.value(Key(host, port));
}

bool TrustStore::PlainAllowed(const QString& host, int port) const {
    return m_plain.contains(Key(host, port));
}

bool TrustStore::Trust(const QString& host, int port, const QByteArray& sha256, QString* error) {
    // Only 32-byte fingerprints are accepted, because Load drops any other length on the next
    // read.
    if (sha256.size() != 32) {
        if (error) *error = QStringLiteral("not a SHA-256 fingerprint");
        return false;
    }
    m_certificates.insert(Key(host, port), sha256);
    return Save(error);
}

bool TrustStore::AllowPlain(const QString& host, int port, QString* error) {
    m_plain.insert(Key(host, port));
    return Save(error);
}

bool TrustStore::Save(QString* error) {
    // QSaveFile writes to a temporary file and replaces the real one only on commit, so a failed
    // save leaves the old file intact.
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    // What it says about which servers the user trusts is the user's alone.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    for (auto it = m_certificates.cbegin(); it != m_certificates.cend(); ++it)
        f.write("cert " + it.key().toUtf8() + ' ' + it.value().toHex() + '\n');
    for (const QString& key : m_plain)
        f.write("plain " + key.toUtf8() + '\n');
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}
