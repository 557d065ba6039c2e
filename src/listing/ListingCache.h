// The listing cache: the last complete listing of each folder of each account, as the
// server sent it, in a file of its own under the program's folder.
#pragma once

#include <QByteArray>
#include <QString>

namespace ListingCache {

// programDir + "Listings/" + one folder per account (user@host_port) + "/" + the
// directory with every "/" replaced by "_". Two servers on one host, or two users of
// one server, never share a cached listing.
QString file(const QString& programDir, const QString& host, const QString& port,
             const QString& user, const QString& directory);
// A complete listing becomes the cache file: written beside it first, so that the file is
// whole or not there. False when it cannot be written.
bool write(const QString& file, const QByteArray& listing);

} // namespace ListingCache
