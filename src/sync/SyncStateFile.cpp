/*
 * Keeps a pair's state as compact JSON: a version and, under "files", one object per path with its
 * size and its local and remote times as UTC ISO text. The file is named by a hash of the pair, in
 * the sync folder of the given program folder. Read takes an absent file as an empty state; Write
 * replaces the file whole through QSaveFile.
 */
#include "SyncStateFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {
// Read refuses any other version, so a file of another version is compared as a first run.
constexpr int kVersion = 1;

// An invalid time is written as "", which TimeOf reads back as invalid.
QString TimeText(const QDateTime& t) {
    return t.isValid() ? t.toUTC().toString(Qt::ISODate) : QString();
}

QDateTime TimeOf(const QJsonValue& v) {
    QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODate);
    return t.isValid() ? t.toUTC() : QDateTime();
}
} // namespace

namespace SyncStateFile {

QString FileFor(const QString& programDir, const QString& localFolder, const RemoteSite& site,
                const QString& remoteFolder) {
    // The local path is made absolute and cleaned, so "a/b/" and "a/b" share a file; the remote
    // folder is taken as given.
    const QString pair =
        QStringLiteral("%1\n%2://%3@%4:%5\n%6")
            .arg(QDir::cleanPath(QFileInfo(localFolder).absoluteFilePath()),
                 site.protocol == RemoteSite::Sftp ? QStringLiteral("sftp") : QStringLiteral("ftp"),
                 site.user, site.host)
            .arg(site.PortOrDefault())
            .arg(remoteFolder);
    const QByteArray hash = QCryptographicHash::hash(pair.toUtf8(), QCryptographicHash::Sha256);
    return QDir(programDir)
        .filePath(QStringLiteral("sync/") + QString::fromLatin1(hash.toHex().left(32)) +
                  QStringLiteral(".json"));
}

bool Read(const QString& file, SyncState* state, QString* error) {
    // Cleared first, so the absent case and every failure leave the state empty.
    state->clear();
    QFile f(file);
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read \"%1\": %2").arg(file, f.errorString());
        return false;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    // Text that is not JSON, or whose top is no object, reads as version 0 and fails.
    const QJsonObject top = doc.object();
    if (parse.error != QJsonParseError::NoError ||
        top.value(QLatin1String("version")).toInt() != kVersion) {
        *error = QStringLiteral("\"%1\" is not a synchronisation state file this program writes")
                     .arg(file);
        return false;
    }
    const QJsonObject files = top.value(QLatin1String("files")).toObject();
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        SyncRecord r;
        // A missing size reads as -1; sizes pass through a double, which is exact up to 2^53
        // bytes.
        r.size = qint64(o.value(QLatin1String("size")).toDouble(-1));
        r.local = TimeOf(o.value(QLatin1String("local")));
        r.remote = TimeOf(o.value(QLatin1String("remote")));
        state->insert(it.key(), r);
    }
    return true;
}

bool Write(const QString& file, const SyncState& state, QString* error) {
    QJsonObject files;
    for (auto it = state.begin(); it != state.end(); ++it) {
        QJsonObject o;
        o.insert(QLatin1String("size"), double(it->size));
        o.insert(QLatin1String("local"), TimeText(it->local));
        o.insert(QLatin1String("remote"), TimeText(it->remote));
        files.insert(it.key(), o);
    }
    QJsonObject top;
    top.insert(QLatin1String("version"), kVersion);
    top.insert(QLatin1String("files"), files);
    QDir().mkpath(QFileInfo(file).path());
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        out.write(QJsonDocument(top).toJson(QJsonDocument::Compact));
        // Commit replaces the old file only once all was written; otherwise the old file stays as
        // it was.
        if (out.commit()) return true;
    }
    *error = QStringLiteral("Cannot write \"%1\": %2").arg(file, out.errorString());
    return false;
}

} // namespace SyncStateFile
