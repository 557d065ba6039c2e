#include "ListingCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ListingCache {

QString file(const QString& programDir, const QString& host, const QString& port,
             const QString& user, const QString& directory) {
    QString mangled = directory.left(499);
    mangled.replace(u'/', u'_');
    // A host or path must not lead the file out of the cache folder, nor name the
    // folder itself.
    // One folder per account; with its "@" and "_" it can never be "." or "..".
    QString account = (user + u'@' + host + u'_' + port).left(255);
    account.replace(u'/', u'_');
    account.replace(QChar(0), u'_');
    mangled.replace(QChar(0), u'_');
    if (mangled.isEmpty() || mangled == QLatin1String("..") || mangled == QLatin1String("."))
        mangled = QStringLiteral("_") + mangled;
    return programDir + QStringLiteral("Listings/") + account + u'/' + mangled;
}

bool write(const QString& file, const QByteArray& listing) {
    QDir().mkpath(QFileInfo(file).path());
    QFile part(file + QStringLiteral(".part"));
    const bool written = part.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         part.write(listing) == listing.size() && part.flush();
    part.close();
    QFile::remove(file);
    if (written && part.rename(file)) return true;
    part.remove();
    return false;
}

} // namespace ListingCache
