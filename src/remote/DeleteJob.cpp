/*
 * Builds the records of a recursive remote delete without needing a connection. Each record
 * carries its own copy of the account, with every text cut to 255 characters. A folder's listing
 * is turned into records for its walkable names, in listing order. failureMessage words the number
 * of entries that could not be deleted.
 */
#include "DeleteJob.h"

#include "RemoteListing.h"
#include "RemotePath.h"

namespace RemoteDelete {

DeleteEntry entry(const QString& path, const QString& host, const QString& user,
                  const QString& password, const QString& port, bool folder) {
    return {path.left(255),     host.left(255), user.left(255),
            password.left(255), port.left(255), folder};
}

QList<DeleteEntry> folderContents(const ListingColumns& columns, const QString& folder,
                                  const DeleteEntry& account) {
    QList<DeleteEntry> entries;
    for (size_t i = 0; i < columns.count(); ++i) {
        const std::string& raw = columns.names[i];
        const QString name = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
        if (!RemotePath::walkable(name)) continue;
        // A non-empty type column marks the entry as a folder.
        const bool isFolder = !columns.types[i].empty();
        entries.append(entry(RemotePath::join(folder, name), account.host, account.user,
                             account.password, account.port, isFolder));
        // The walk stops at the first folder. For a listing of a, b (a folder) and c, only a and b
        // are returned.
        if (isFolder) break;
    }
    return entries;
}

QString failureMessage(int count) {
    return count == 1
               ? QStringLiteral("1 entry could not be deleted; the log names it.")
               : QStringLiteral("%1 entries could not be deleted; the log names them.").arg(count);
}

} // namespace RemoteDelete
