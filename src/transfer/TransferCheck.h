// Whether a downloaded file is the server's file: its size against every size the
// program knows for it, and the record a part file keeps of the file it is a part of, so
// that a resume only ever continues the same remote file.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace TransferCheck {

// A size of the remote file and who said it ("the listing", "SIZE", "the 150 reply" …).
struct KnownSize {
    qint64 bytes = -1;
    QString source;
};

struct Received {
    qint64 localSize = 0; // the file written, the resumed part included
    qint64 offset = 0;    // where this attempt started
    // The bytes the connection brought, as sent (before line ends were converted);
    // -1 when not known.
    qint64 wireBytes = -1;
    // TYPE A: the server's line ends became the local ones on the way.
    bool ascii = false;
    QList<KnownSize> sizes;
};

struct Verdict {
    bool ok = true;
    bool checked = false; // a size was there to compare with
    bool longer = false;  // more came than the file holds: the part cannot be resumed
    QString message;      // why it failed, with both figures
};

// Binary: the file must have every known size exactly. ASCII: the local file (CR LF
// made LF) can only be shorter than or as long as the server's, and the wire, which
// carries every byte of the server's file (CR LF or not), at least as long.
Verdict CheckSize(const Received& received);

// What a part file is a part of: the remote file's path, size and time when its first
// byte was written.
struct PartOrigin {
    QString remote;
    qint64 size = -1;
    QDateTime modified; // UTC; invalid when not known
    bool valid() const { return !remote.isEmpty(); }
};
// The record beside a part file (hidden, "…-part.origin").
QString OriginFile(const QString& partFile);
bool WriteOrigin(const QString& partFile, const PartOrigin& origin);
// An empty origin when the part has none (or its record cannot be read).
PartOrigin ReadOrigin(const QString& partFile);
// The part and its record go.
void RemovePart(const QString& partFile);
// True when the remote file as it is now is the one the part began with: the same
// path and size, and the same time where both times are known. A part without a
// record is nobody's: false.
bool SameFile(const PartOrigin& origin, const QString& remote, qint64 size,
              const QDateTime& modified);

} // namespace TransferCheck
