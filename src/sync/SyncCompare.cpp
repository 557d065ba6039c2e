/*
 * Maps a folder below one side's top to the folder at the same place on the other side, and marks
 * each name in two one-folder listings by how its local and server copies differ. Marks indexes
 * the server's entries by path and takes each local entry's match out of that index, so whatever
 * is left afterwards is only on the server. Whether a pair is the same and which copy is newer are
 * judged by SyncPlanner, so the marks agree with the synchronisation's plan. LocalFolder builds
 * the local listing that Marks reads, with each entry's path set to its file name.
 */
#include "SyncCompare.h"

#include "RemotePath.h"
#include "SyncTrees.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The path of folder below top ("." for top itself); "" when it is not below it.
QString Relative(const QString& top, const QString& folder) {
    // Both ends get one trailing slash so that a sibling with a longer name is not taken as below:
    // "/a/bc/" does not start with "/a/b/". With top "/srv" and folder "/srv/x/y", the prefix
    // "/srv/" is cut from "/srv/x/y/" and the last slash is chopped, which gives "x/y".
    const QString t = top.endsWith(u'/') ? top : top + u'/';
    const QString f = folder.endsWith(u'/') ? folder : folder + u'/';
    // The top itself gives "." rather than "", because "" is kept to mean "not below".
    if (f == t) return QStringLiteral(".");
    if (!f.startsWith(t)) return {};
    return f.mid(t.size()).chopped(1);
}

} // namespace

namespace SyncCompare {

QString ServerFolderFor(const QString& localTop, const QString& remoteTop,
                        const QString& localFolder) {
    // An empty result means localFolder lies outside localTop, so there is no server folder to
    // show.
    const QString relative = Relative(localTop, localFolder);
    if (relative.isEmpty()) return {};
    return relative == QLatin1String(".") ? remoteTop : RemotePath::join(remoteTop, relative);
}

QString LocalFolderFor(const QString& localTop, const QString& remoteTop,
                       const QString& remoteFolder) {
    const QString relative = Relative(remoteTop, remoteFolder);
    if (relative.isEmpty()) return {};
    return relative == QLatin1String(".") ? localTop : QDir(localTop).filePath(relative);
}

QHash<QString, Mark> Marks(const QList<SyncFile>& local, const QList<SyncFile>& remote,
                           qint64 serverShiftSeconds) {
    // When two server entries share a path, the later one replaces the earlier in the index.
    QHash<QString, const SyncFile*> there;
    for (const SyncFile& r : remote)
        there.insert(r.path, &r);
    QHash<QString, Mark> marks;
    for (const SyncFile& l : local) {
        // take removes the match, so after this loop the index holds only the entries with no
        // local counterpart.
        const SyncFile* r = there.take(l.path);
        if (!r) {
            marks.insert(l.path, OnlyHere);
            continue;
        }
        // Folders and links are not compared by size or time. The same kind on both sides is
        // Identical, and a folder against a file is OtherSize.
        if (l.folder || r->folder || l.link || r->link) {
            marks.insert(l.path, l.folder == r->folder ? Identical : OtherSize);
            continue;
        }
        // The planner's own judgement of the pair.
        if (SyncPlanner::Same(l, *r, serverShiftSeconds)) {
            marks.insert(l.path, Identical);
            continue;
        }
        // The same size under other times is most likely the same file touched; a
        // different size is newer on the side whose time is later, where times tell.
        const int newer = SyncPlanner::Newer(l, *r, serverShiftSeconds);
        // Sizes count as different only when both are known. For example, a size of -1 on either
        // side makes the pair OtherTime, whatever the times say.
        const bool sizes = l.size >= 0 && r->size >= 0 && l.size != r->size;
        marks.insert(l.path, !sizes      ? OtherTime
                             : newer > 0 ? NewerHere
                             : newer < 0 ? NewerThere
                                         : OtherSize);
    }
    // These are the leftovers from the take above.
    for (const SyncFile* r : std::as_const(there))
        marks.insert(r->path, OnlyThere);
    return marks;
}

QString Words(Mark mark) {
    switch (mark) {
    case OnlyHere:
        return QStringLiteral("Only here");
    case OnlyThere:
        return QStringLiteral("Only on the server");
    case NewerHere:
        return QStringLiteral("Newer here");
    case NewerThere:
        return QStringLiteral("Newer on the server");
    case OtherTime:
        return QStringLiteral("Same size, different time");
    case OtherSize:
        return QStringLiteral("Different size");
    case Identical:
        return QStringLiteral("Identical");
    case None:
        break;
    }
    // None, and any value outside the switch, gives an empty text.
    return {};
}

QString Legend() {
    QStringList lines;
    // None is left out, so the legend has seven lines, in the enum's order.
    for (Mark m : {OnlyHere, OnlyThere, NewerHere, NewerThere, OtherTime, OtherSize, Identical})
        lines.append(Words(m));
    return lines.join(u'\n');
}

QList<SyncFile> LocalFolder(const QString& folder) {
    QList<SyncFile> files;
    // Hidden and system entries are listed; "." and ".." are not. Each entry's path is set to its
    // bare name, which matches how Marks pairs entries.
    const QFileInfoList infos = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : infos)
        files.append(SyncTrees::LocalFile(info, info.fileName()));
    return files;
}

} // namespace SyncCompare
