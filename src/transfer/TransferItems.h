// What every worker does with queue items the same way, whatever protocol moves the
// files: how deep an item is, the local folder its files must stay in, entries left out
// into the failed queue, and a local folder's entries added as children.
#pragma once

#include <QString>

struct QueueItem;
class queue_manager;

namespace TransferItems {

// A folder nested deeper than this below its top-level item is not expanded: a link to
// a folder above it would otherwise be followed without end.
inline constexpr int kMaxFolderDepth = 32;

// The item's depth below its top-level item (0 for the top-level one).
int Depth(const QueueItem* item);
// The folder the item's local files must stay in: a top-level folder's own, or the folder
// of a top-level file.
QString LocalRoot(const QueueItem* item);
// The reason a folder too deep is left out.
QString TooDeep();
// The local folder's entries become children of the upload folder item (files first
// marked as absent on the server when remoteFolderNew). False, with the reason, when
// the local folder cannot be read.
bool AddLocalEntries(queue_manager& queues, QueueItem* folder, bool remoteFolderNew,
                     QString* failure);

// A local file's time as the existing-file question shows it; "-1" when it cannot be read.
QString LocalDate(const QString& path);
// The "fail" decision's reason: the target is there and was not to be replaced.
QString ExistsText(const QString& target);

} // namespace TransferItems
