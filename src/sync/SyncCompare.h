// Two folders side by side, entry by entry by name: what the compare marks of the panes
// show. The same rules as the synchronisation's plan decide what "newer" and "identical"
// mean: times in UTC, to the precision the listing gives, a server clock's shift applied.
#pragma once

#include "SyncPlan.h"

#include <QHash>
#include <QString>

namespace SyncCompare {

enum Mark {
    None,
    OnlyHere,   // in the local folder only
    OnlyThere,  // in the server's folder only
    NewerHere,  // a different size, the local copy newer
    NewerThere, // a different size, the server's copy newer
    OtherTime,  // the same size, a different time
    OtherSize,  // a different size, the same time (or times that tell nothing)
    Identical,  // the same size and time
};

// By name: local and remote are one folder's entries each (paths are names).
QHash<QString, Mark> Marks(const QList<SyncFile>& local, const QList<SyncFile>& remote,
                           qint64 serverShiftSeconds = 0);
// The mark in words, for the row's tooltip and the legend.
QString Words(Mark mark);
// Every mark in words, one a line.
QString Legend();

// Synchronised browsing: the folder that stands on the other side where a folder stands
// below its side's top (localTop and remoteTop, the pair browsing started from); "" when
// it is not below its top.
QString ServerFolderFor(const QString& localTop, const QString& remoteTop,
                        const QString& localFolder);
QString LocalFolderFor(const QString& localTop, const QString& remoteTop,
                       const QString& remoteFolder);

// The entries of one local folder, not below it.
QList<SyncFile> LocalFolder(const QString& folder);

} // namespace SyncCompare
