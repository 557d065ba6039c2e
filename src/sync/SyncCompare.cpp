#include "SyncCompare.h"

#include "SyncTrees.h"

#include <QDir>
#include <QFileInfo>

namespace SyncCompare {

QHash<QString, Mark> Marks(const QList<SyncFile>& local, const QList<SyncFile>& remote,
                           qint64 serverShiftSeconds) {
    QHash<QString, const SyncFile*> there;
    for (const SyncFile& r : remote)
        there.insert(r.path, &r);
    QHash<QString, Mark> marks;
    SyncOptions up;
    up.hidden = true;
    up.serverShiftSeconds = serverShiftSeconds;
    for (const SyncFile& l : local) {
        const SyncFile* r = there.take(l.path);
        if (!r) {
            marks.insert(l.path, OnlyHere);
            continue;
        }
        if (l.folder || r->folder || l.link || r->link) {
            marks.insert(l.path, l.folder == r->folder ? Identical : OtherSize);
            continue;
        }
        // The planner's own judgement of the pair, one way and the other.
        const SyncPlan toServer = SyncPlanner::Plan({l}, {*r}, {}, up);
        if (toServer.actions.isEmpty()) {
            marks.insert(l.path, Identical);
            continue;
        }
        const QString why = toServer.actions.first().why;
        const bool sizes = l.size >= 0 && r->size >= 0 && l.size != r->size;
        if (why == QLatin1String("newer here"))
            marks.insert(l.path, NewerHere);
        else if (why == QLatin1String("newer on the server"))
            marks.insert(l.path, NewerThere);
        else
            marks.insert(l.path, sizes ? OtherSize : OtherTime);
    }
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
    return {};
}

QString Legend() {
    QStringList lines;
    for (Mark m : {OnlyHere, OnlyThere, NewerHere, NewerThere, OtherTime, OtherSize, Identical})
        lines.append(Words(m));
    return lines.join(u'\n');
}

QList<SyncFile> LocalFolder(const QString& folder) {
    QList<SyncFile> files;
    const QFileInfoList infos = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : infos)
        files.append(SyncTrees::LocalFile(info, info.fileName()));
    return files;
}

} // namespace SyncCompare
