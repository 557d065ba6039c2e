// The folder steps of a worker: a remote folder listed (an FTP listing kept as the
// folder's cached listing) and its entries added as children, and a local folder's
// entries added after the remote folder was made.
#include "FtpExtension.h"
#include "GlobalTask.h"
#include "ListingCache.h"
#include "TransferItems.h"
#include "TransferManager.h"
#include "TransferText.h"

#include <QDir>

using namespace TransferText;

namespace {

QString withSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QByteArray timeText(const QDateTime& utc) {
    return utc.isValid() ? utc.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() : QByteArray();
}

} // namespace

void Transfer_Manager::FolderDownload() {
    if (!QDir().mkpath(m_target))
        return Fail(QStringLiteral("Cannot create the local folder \"%1\"").arg(m_target));
    LoggedIn([this] {
        m_panel->SetStatus(QStringLiteral("Browsing Dir ") + FileName(m_remote));
        RemoteFileSystem* fs = m_fs;
        const QString remote = m_remote;
        // A folder that cannot be listed is tried again like a file, then goes to the
        // failed queue with the server's reply.
        Call([fs, remote] { fs->List(remote); },
             [this](const RemoteOutcome& outcome) {
                 if (!outcome.ok) return Fail(outcome.message);
                 if (m_ftp) {
                     // The listing showed names in another character set than the item's
                     // (a server without UTF-8): the folder, and so its entries, speak it.
                     const QByteArray charset = m_ftp->Charset().toLatin1();
                     if (charset != queue_manager::NamesCharset(Item()))
                         queue_manager::SetNamesCharset(m_task.Queue(), Item(), charset);
                 }
                 if (m_fs->SendsListingText())
                     ListingCache::write(CacheFile(m_remote), m_fs->ListingText());
                 AddListedEntries(m_fs->Entries());
                 Finish(QueueEvent::ExpansionDone);
             });
    });
}

bool Transfer_Manager::Admitted(const QString& name, bool folder, bool tooDeep) {
    QString why;
    if (!IsPlainName(name))
        why = QStringLiteral("Not transferred: the server listed the name %1, which cannot be "
                             "a file name in the local folder")
                  .arg(Printable(name));
    else if (folder && tooDeep)
        why = TransferItems::TooDeep();
    if (why.isEmpty()) return true;
    m_task.Queues().LeaveOut(Item(), name, why);
    return false;
}

void Transfer_Manager::AddListedEntries(const QList<RemoteEntry>& entries) {
    QueueItem* item = Item();
    const QString local = withSlash(m_target);
    const bool tooDeep = TransferItems::Depth(item) >= kMaxFolderDepth;
    for (const RemoteEntry& e : entries) {
        if (!Admitted(e.name, e.kind == RemoteEntry::Folder, tooDeep)) continue;
        // The listed time goes with the entry, for its local copy, where it is a time of
        // day at least (a machine listing's to the second, in UTC; a Unix line's to the
        // minute, on the server's clock). A line that shows only a year leaves it to the
        // server.
        const QByteArray modified =
            e.precision >= RemoteEntry::Minute ? timeText(e.modified) : QByteArray();
        if (e.kind == RemoteEntry::Folder) {
            m_task.Queues().AddChild(m_task.Queue(), item, local + e.name + u'/', e.name, QString(),
                                     true, modified);
        } else if (e.kind == RemoteEntry::Other) {
            m_task.Queues().LeaveOut(item, e.name, QStringLiteral("Not transferred: not a file"));
        } else {
            // A link comes down as the file it leads to.
            QueueItem* child =
                m_task.Queues().AddChild(m_task.Queue(), item, local + e.name, e.name,
                                         e.size >= 0 ? QString::number(e.size) : QString(), false,
                                         e.kind == RemoteEntry::File ? modified : QByteArray());
            if (child && e.kind == RemoteEntry::File && e.size >= 0 && e.sizeExact)
                queue_manager::SetSizeExact(m_task.Queue(), child);
        }
    }
}

void Transfer_Manager::FolderUpload() {
    // The remote folder is made first (an existing one is fine), on the login the worker
    // holds or a new one, then the local folder's entries become children.
    LoggedIn([this] {
        RemoteFileSystem* fs = m_fs;
        const QString remote = m_remote;
        // A folder MKD made holds nothing yet: its files need no look before they go.
        Call([fs, remote] { fs->MakeFolder(remote); },
             [this](const RemoteOutcome& made) {
                 QString failure;
                 if (!TransferItems::AddLocalEntries(m_task.Queues(), Item(), made.ok, &failure))
                     return Fail(failure);
                 Finish(QueueEvent::ExpansionDone);
             });
    });
}
