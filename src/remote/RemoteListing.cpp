/*
 * Turns the entries of a remote listing into the rows the remote pane shows, and works out the
 * server moves that Cut and Paste or a drag onto a folder row make, with no window involved. cut
 * records the folder, the names and the last path; paste reads that state with the displayed
 * folder and the selected row and returns either the moves or a message that stops them; dragMoves
 * does the same for a drop. Every move path is cut to 255 characters.
 */
#include "RemoteListing.h"

#include "FileTypes.h"
#include "ListingEntries.h"
#include "RemotePath.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace RemoteListing {

QString kilobytes(const QString& sizeText) {
    if (sizeText.isEmpty()) return {};
    bool ok = false;
    // " 2048 " is trimmed to 2048, which times 1/1024 gives 2, shown as "2.00".
    const float bytes = sizeText.trimmed().toFloat(&ok);
    if (!ok) return {};
    const float kb = bytes * (1.0f / 1024.0f);
    return QString::number(double(kb), 'f', 2);
}

namespace {

// A link is taken for a file when its target ends in a short extension.
bool linkLooksLikeFile(const QString& target) {
    // "lib.so.6" ends in "6", one character: a file; "/srv/data" has no dot and "x.backup" ends in
    // six characters: both are folders.
    const int dot = target.lastIndexOf(u'.');
    return dot >= 0 && target.size() - dot - 1 < 5;
}

} // namespace

QList<RemoteRow> rows(const QList<RemoteEntry>& entries) {
    QList<RemoteRow> rows;
    rows.reserve(entries.size());
    for (const RemoteEntry& e : entries) {
        RemoteRow row;
        row.name = e.name;
        row.link = e.kind == RemoteEntry::Link;
        row.folder =
            e.kind == RemoteEntry::Folder || (row.link && !linkLooksLikeFile(e.linkTarget));
        // A negative size leaves both size texts empty, as for folders.
        if (!row.folder && e.size >= 0) {
            row.bytes = QString::number(e.size);
            row.size = kilobytes(row.bytes);
        }
        row.type = row.folder ? kFolderType : FileTypeOf(e.name).name;
        row.modified = ListingEntries::shownDate(e) + u' ' + ListingEntries::shownTime(e);
        row.attributes = ListingEntries::shownAttributes(e);
        row.owner = e.owner;
        row.group = e.group;
        rows.append(row);
    }
    return rows;
}

QList<RemoteRow> rows(const ListingColumns& columns) {
    return rows(ListingEntries::entriesOf(columns));
}

SelectionCommands forSelection(int selectedRows, int selectedFolders) {
    SelectionCommands c;
    c.single = selectedRows == 1;
    c.nonEmpty = selectedRows >= 1;
    c.files = selectedRows >= 1 && selectedFolders == 0;
    return c;
}

} // namespace RemoteListing

QString RemoteListing::cut255(const QString& path) {
    return path.left(255);
}

RemoteListing::CutState RemoteListing::cut(const QString& displayed, const QStringList& captions) {
    CutState state;
    state.active = true;
    state.folder = displayed;
    state.count = int(captions.size());
    // One cut row keeps only its path: names stays empty and paste reads the name back from the
    // path.
    if (captions.size() > 1) state.names = captions;
    if (!captions.isEmpty()) state.path = RemotePath::join(displayed, captions.last());
    return state;
}

RemoteListing::PastePlan RemoteListing::paste(const CutState& cut, const QString& displayed,
                                              const QString* selectedRow) {
    static const QString same =
        QStringLiteral("Source and Destination are same, Please Choose different destination");
    PastePlan plan;
    if (!cut.active || cut.count == 0) return plan;
    QList<RemoteMove> moves;
    const QStringList names =
        cut.count == 1 ? QStringList{cut.path.mid(cut.path.lastIndexOf(u'/') + 1)} : cut.names;
    for (const QString& name : names) {
        const QString from = cut.count == 1 ? cut.path : RemotePath::join(cut.folder, name);
        QString to;
        if (selectedRow) {
            // Cut "docs" in /a, then Paste in /a with the row "docs" selected: the message, and no
            // name moves at all; with the row "x" selected, docs goes to /a/x/docs.
            if (displayed == cut.folder && *selectedRow == name) {
                plan.message = same;
                return plan; // nothing moves
            }
            to = RemotePath::join(RemotePath::join(displayed, *selectedRow), name);
        } else {
            to = RemotePath::join(displayed, name);
        }
        // Pasted where it already is: nothing to move.
        if (from != to) moves.append({cut255(from), cut255(to)});
    }
    plan.moves = moves;
    return plan;
}

QList<RemoteListing::RemoteMove> RemoteListing::dragMoves(const QString& displayed,
                                                          const QString& target,
                                                          const QStringList& names) {
    QList<RemoteMove> moves;
    for (const QString& name : names) {
        // Shown /a, target "b", names b and c: only /a/c moves, to /a/b/c.
        if (name == target) continue;
        moves.append({cut255(RemotePath::join(displayed, name)),
                      cut255(RemotePath::join(RemotePath::join(displayed, target), name))});
    }
    return moves;
}
