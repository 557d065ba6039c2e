/*
 * Protocol-independent helpers the workers share for queue items: depth below the top-level item,
 * the local root, the reason text for entries left out, and a local folder's entries turned into
 * child items. Depth and LocalRoot treat an item whose parent has no parent as top-level.
 */
#include "TransferItems.h"

#include "QueueManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace TransferItems {

namespace {

QString withSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

int Depth(const QueueItem* item) {
    int depth = 0;
    // Counts steps up while the parent itself has a parent. A top-level item gives 0 and its child
    // 1.
    for (const QueueItem* p = item; p && p->parent && p->parent->parent; p = p->parent)
        ++depth;
    return depth;
}

QString LocalRoot(const QueueItem* item) {
    const QueueItem* top = item;
    while (top->parent && top->parent->parent)
        top = top->parent;
    QString local = queue_manager::LocalPath(top);
    // A top-level item in a state ordered after FolderCancelled gives the folder holding its path.
    // Otherwise its own path is used, with trailing slashes dropped but a lone "/" kept.
    if (top->state() > FolderCancelled) return QFileInfo(local).path();
    while (local.size() > 1 && local.endsWith(u'/'))
        local.chop(1);
    return local;
}

QString TooDeep() {
    return QStringLiteral("Not transferred: folders nested more than %1 levels deep are not "
                          "followed (a link to a folder above?)")
        .arg(kMaxFolderDepth);
}

// Entries are listed unsorted, hidden and system ones included. At the depth limit subfolders are
// left out with the TooDeep reason while files are still added. Each file is queued with its local
// size, and a null child from AddChild is skipped.
bool AddLocalEntries(queue_manager& queues, QueueItem* folder, bool remoteFolderNew,
                     QString* failure) {
    const QString local = withSlash(queue_manager::LocalPath(folder));
    if (!QFileInfo(local).isDir()) {
        *failure = QStringLiteral("The local folder \"%1\" cannot be read").arg(local);
        return false;
    }
    const bool tooDeep = Depth(folder) >= kMaxFolderDepth;
    QueueModel& queue = queues.Queue();
    const QFileInfoList entries = QDir(local).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir()) {
            if (tooDeep) {
                queues.LeaveOut(folder, name, TooDeep());
                continue;
            }
            queues.AddChild(queue, folder, local + name + u'/', name, QString(), true);
        } else {
            QueueItem* child = queues.AddChild(queue, folder, local + name, name,
                                               QString::number(entry.size()), false);
            if (child) child->remoteAbsent = remoteFolderNew;
        }
    }
    return true;
}

// The file is opened only to test that it is readable. The time is shown as date and time in the
// current locale's long format.
QString LocalDate(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("-1");
    const QDateTime modified = QFileInfo(path).lastModified();
    const QLocale locale;
    return locale.toString(modified.date(), QLocale::LongFormat) + u' ' +
           locale.toString(modified.time(), QLocale::LongFormat);
}

QString ExistsText(const QString& target) {
    return QStringLiteral("Not transferred: \"%1\" exists").arg(target);
}

} // namespace TransferItems
