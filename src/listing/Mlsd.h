// Machine listings (RFC 3659 MLSD and MLST): each line is facts, one space, the name.
// The facts are read by name, so nothing is guessed: the name is everything after the
// first space, spaces at either end included; the size is exact; the time is UTC.
#pragma once

#include "Listing.h"

#include <QDateTime>
#include <QString>

#include <string_view>

namespace Mlsd {

struct Entry {
    std::string name;
    std::string type;   // "file", "dir", "cdir", "pdir", "os.unix=slink" …, lower case
    std::string size;   // decimal digits, "" when not given
    QDateTime modified; // UTC; invalid when not given or unreadable
    std::string perm;   // RFC 3659 "perm" letters
    std::string mode;   // "unix.mode", octal digits
    std::string owner, group;
    std::string linkTarget; // "OS.unix=slink:target"
};

// One line (CR LF already gone); false when it is not a fact line or has no name.
bool ParseLine(std::string_view line, Entry& entry);

// Whether the first line that is not empty reads as a fact line that names the type:
// such a listing is read with these rules and not with LIST's.
bool LooksLikeMlsd(std::string_view firstLine);

// Fills the columns from the raw lines held in columns.names (the other lists hold one
// empty text per line), as ParseListing does for LIST: the folder itself and its parent
// are left out; a folder's type is "<DIR>"; the date "MM/DD/YYYY" and time "HH:MM" are
// in local time; attributes are the "rwx" form of unix.mode (with "d" or "l" first),
// empty without it; owner and group are unix.owner and unix.group, else the numbers;
// modified holds the UTC time to the second.
void ParseListing(ListingColumns& columns);

// A time fact, "YYYYMMDDHHMMSS" with an optional ".sss", in UTC; invalid otherwise.
QDateTime TimeVal(std::string_view value);

// "-rw-r--r--" for mode 644 of a file.
std::string ModeText(std::string_view octal, char kind);

} // namespace Mlsd
