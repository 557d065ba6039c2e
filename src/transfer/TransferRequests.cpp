/*
 * Turns pane selections into queue items: each local path that still exists, and each remote row
 * whose name is plain, becomes one record in the current queue, carrying its local path, remote
 * path, size text and the browsing session's site. Sizes are byte counts as text, and folders
 * carry none. Paths and rows that cannot be queued are collected and returned without stopping the
 * rest, and the scheduler is asked to scan once, after the loop.
 */
#include "TransferRequests.h"

#include "QueueManager.h"
#include "QueueScheduler.h"
#include "RemotePath.h"
#include "TransferText.h"

#include <QFileInfo>

#include <cmath>

namespace {

// Trailing slashes are stripped first, so "/a/b/" gives "b". A lone "/" gives "", and a path with
// no slash gives itself.
QString nameOf(const QString& path) {
    QString bare = path;
    while (bare.size() > 1 && bare.endsWith(u'/'))
        bare.chop(1);
    return bare.mid(bare.lastIndexOf(u'/') + 1);
}

} // namespace

QString TransferRequests::SizeEstimate(const QString& kilobytes) {
    bool ok = false;
    const double kb = kilobytes.trimmed().toDouble(&ok);
    // Text that does not parse, and zero or negative sizes, give "0".
    if (!ok || kb <= 0) return QStringLiteral("0");
    // 0.01 × 1024 = 10.24 → 11; the texts carry two decimals, so a product that is whole
    // up to rounding noise stays whole.
    const double bytes = kb * 1024.0;
    const double whole = std::round(bytes);
    // "1.50" gives 1536.0, which is whole, so 1536. A product off a whole number by more than
    // rounding noise is rounded up instead.
    const qint64 value = std::abs(bytes - whole) < 1e-6 ? qint64(whole) : qint64(std::ceil(bytes));
    return QString::number(value);
}

QStringList TransferRequests::Upload(const QStringList& localPaths, const QString& target,
                                     const RemoteSite& site) {
    QStringList missing;
    for (const QString& path : localPaths) {
        const QFileInfo info(path);
        // Existence is checked now, when the item is queued. A path that is gone is reported back
        // to the caller and not queued.
        if (!info.exists()) {
            missing.append(path);
            continue;
        }
        const bool folder = info.isDir();
        QString local = path;
        // A folder's local path gets a trailing "/", and the item is added as a folder.
        if (folder && !local.endsWith(u'/')) local += u'/';
        QueueRecord record;
        record.download = false;
        record.localPath = local;
        record.remotePath = RemotePath::join(target, nameOf(path));
        // A folder has no size. A file's size is its current local size in bytes.
        record.size = folder ? QString() : QString::number(info.size());
        record.site = site;
        m_queues.AddItem(m_queues.Queue(), record, folder);
    }
    // One scan, after every item is in the queue.
    m_scheduler.ScanQueue();
    return missing;
}

QStringList TransferRequests::Download(const QList<RemoteSource>& rows, const QString& displayed,
                                       const QString& target, const RemoteSite& site) {
    QStringList refused;
    QString folder = target;
    // The trailing "/" lets each row's name be appended directly.
    if (!folder.endsWith(u'/')) folder += u'/';
    for (const RemoteSource& row : rows) {
        // A listed name such as "../x" would place the file outside the folder.
        if (!TransferText::IsPlainName(row.name)) {
            refused.append(TransferText::Printable(row.name));
            continue;
        }
        const QString local = folder + row.name + (row.folder ? QStringLiteral("/") : QString());
        QueueRecord record;
        record.localPath = local;
        record.remotePath =
            row.remotePath.isEmpty() ? RemotePath::join(displayed, row.name) : row.remotePath;
        // An exact byte count from the listing is preferred. Otherwise the KB text is turned into
        // an estimate.
        record.size = row.folder            ? QString()
                      : row.bytes.isEmpty() ? SizeEstimate(row.size)
                                            : row.bytes;
        record.site = site;
        QueueItem* item = m_queues.AddItem(m_queues.Queue(), record, row.folder);
        // Only a size taken from the listing's exact bytes is marked exact, so an estimate stays
        // marked as one. When AddItem gives back no item, nothing is marked.
        if (item && !row.folder && !row.bytes.isEmpty())
            queue_manager::SetSizeExact(m_queues.Queue(), item);
    }
    m_scheduler.ScanQueue();
    return refused;
}
