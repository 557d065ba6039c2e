// A parsed text listing and a remote file system's entries, each as the other.
#pragma once

#include "Listing.h"
#include "RemoteFileSystem.h"

#include <QList>

namespace ListingEntries {

// The entries of a remote file system's listing as a parsed listing holds them: sizes in
// bytes, "<DIR>" for folders, local dates and times, "rwx" modes with "d" or "l" first,
// link targets, the UTC time to the second.
ListingColumns columnsOf(const QList<RemoteEntry>& entries);
// The other way: a parsed listing's rows as a remote file system's entries, "." and ".."
// left out. A link stays a link (its target where the line gives one); the mode is read
// from "rwx" attributes; the time is the machine listing's, else the listed date and time
// of day in local time (a Unix line that shows a year instead reads as that day's
// midnight, as the listing columns hold it).
QList<RemoteEntry> entriesOf(const ListingColumns& columns);
// What a listing shows of an entry: the line's own texts where it came from a text
// listing, else made from the entry (the local date and time, "rwx" modes with "d" or
// "l" first).
QString shownDate(const RemoteEntry& entry);
QString shownTime(const RemoteEntry& entry);
QString shownAttributes(const RemoteEntry& entry);
// The permission bits of "rwx" attributes ("drwxr-sr-t" gives 03755); -1 when they are
// not in that form.
int modeOf(const QString& attributes);

} // namespace ListingEntries
