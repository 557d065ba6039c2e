#include "TransferItems.h"

#include "FtpDataMode.h"
#include "FtpEncryption.h"
#include "QueueManager.h"
#include "TransferText.h"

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

bool UsesSftp(const QueueItem* item) {
    return queue_manager::GetField(item, QStringLiteral("protocol")) == "sftp";
}

RemoteSite SiteOf(const QueueItem* item) {
    const auto field = [item](const char* name) {
        return queue_manager::GetField(item, QLatin1String(name));
    };
    const TransferText::SiteAddress address =
        TransferText::ParseSite(QString::fromUtf8(field("host")));
    RemoteSite site;
    site.protocol = UsesSftp(item) ? RemoteSite::Sftp : RemoteSite::Ftp;
    site.host = address.host;
    site.port = address.port.toInt();
    site.user = QString::fromUtf8(field("user"));
    site.password = QString::fromUtf8(field("pass"));
    site.keyFile = QString::fromUtf8(field("keyfile"));
    site.encryption = FtpEncryption::FromKey(field("tls"));
    site.dataMode = FtpDataMode::FromKey(field("mode"));
    site.charset = QString::fromLatin1(field("charset"));
    return site;
}

int Depth(const QueueItem* item) {
    int depth = 0;
    for (const QueueItem* p = item; p && p->parent && p->parent->parent; p = p->parent)
        ++depth;
    return depth;
}

QString LocalRoot(const QueueItem* item) {
    const QueueItem* top = item;
    while (top->parent && top->parent->parent)
        top = top->parent;
    QString local = QString::fromUtf8(queue_manager::GetField(top, QStringLiteral("local_path")));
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

void LeaveOut(queue_manager& queues, const QueueItem* folder, const QString& name,
              const QString& why) {
    auto entry = std::make_unique<QueueItem>();
    const QByteArray path = queue_manager::GetField(folder, QStringLiteral("remote_path"));
    entry->text = path + (path.endsWith('/') ? "" : "/") + name.toUtf8();
    entry->columns = folder->columns.mid(0, 8);
    while (entry->columns.size() < 8)
        entry->columns.append(QByteArray());
    entry->columns[1] = QByteArray(); // nowhere to write it
    entry->columns[2] = QByteArray();
    entry->columns.append(why.toUtf8());
    // The site's choices go with it, so that it is tried on the same site again.
    entry->columns = queue_manager::WithSiteChoices(folder, entry->columns);
    entry->block.imageIndex = FileWaiting;
    queues.FailQueue().append(nullptr, std::move(entry));
}

bool AddLocalEntries(queue_manager& queues, QueueItem* folder, bool remoteFolderNew,
                     QString* failure) {
    const QString local =
        withSlash(QString::fromUtf8(queue_manager::GetField(folder, QStringLiteral("local_path"))));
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
                LeaveOut(queues, folder, name, TooDeep());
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
