// The folder steps of a worker: a remote folder listed into the cache and its entries
// added as children, and a local folder's entries added after the remote folder was
// made.
#include "GlobalTask.h"
#include "RemoteListing.h"
#include "TransferItems.h"
#include "TransferManager.h"
#include "TransferText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace TransferText;

namespace {

QString withSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

void Transfer_Manager::StartFolderDownload() {
    Bind(&Transfer_Manager::FolderListingEvent);
    m_client.OnProgress = nullptr;
    AttachPanel();
    QueueItem* item = Item();
    const QString remote =
        QString::fromUtf8(queue_manager::GetField(item, QStringLiteral("remote_path")));
    const QString local =
        QString::fromUtf8(queue_manager::GetField(item, QStringLiteral("local_path")));
    m_client.SetHostDirName(remote);
    if (!QDir().mkpath(local)) {
        Fail(QStringLiteral("Cannot create the local folder \"%1\"").arg(local));
        return;
    }
    if (LoggedInAsItem()) {
        FolderListingEvent(ftpPassAsync, 0);
        return;
    }
    if (m_client.Connected() || m_client.State() != ftpReady) m_client.AbortAsync();
    Open();
}

void Transfer_Manager::FolderListingEvent(TFtpRequest request, int error) {
    if (!m_client.Connected() || (error != 0 && request != ftpSizeAsync)) {
        // A folder that cannot be listed is tried again like a file, then goes to the
        // failed queue with the server's reply.
        Fail(FailureText());
        return;
    }
    if (LoginStep(request)) return;
    switch (request) {
    case ftpPassAsync:
        if (Run(&TCustomFtpCli::CwdAsync)) ShowStep(ftpCwdAsync);
        break;
    case ftpCwdAsync:
        if (!Ready()) return Reopen();
        m_client.SetBinary(false);
        Run(&TCustomFtpCli::TypeSetAsync);
        break;
    case ftpTypeSetAsync: {
        if (!Ready()) return Reopen();
        m_client.SetHostFileName(QString());
        const QString cache = RemoteListing::cacheFile(m_task.ProgramDir(), m_host, m_port, m_user,
                                                       m_client.HostDirName());
        QDir().mkpath(QFileInfo(cache).path());
        // Into a part file first: only a complete listing becomes the cache.
        m_listingPart = cache + QStringLiteral(".part");
        m_client.SetLocalFileName(m_listingPart);
        m_client.SetListHidden(true); // a folder comes down whole, hidden entries too
        m_client.SetMachineListing(true);
        if (Run(&TCustomFtpCli::DirAsync)) ShowStep(ftpDirAsync);
        break;
    }
    case ftpDirAsync:
    case ftpLsAsync:
    case ftpDirectoryAsync:
    case ftpListAsync:
        ListingArrived();
        break;
    default:
        break;
    }
}

void Transfer_Manager::ListingArrived() {
    const QString cache = RemoteListing::cacheFile(m_task.ProgramDir(), m_host, m_port, m_user,
                                                   m_client.HostDirName());
    QFile::remove(cache);
    QFile::rename(m_listingPart, cache);
    m_listingPart.clear();
    ReadListingFile(cache, m_columns);
    QueueItem* item = Item();
    const QString local =
        withSlash(QString::fromUtf8(queue_manager::GetField(item, QStringLiteral("local_path"))));
    const bool tooDeep = TransferItems::Depth(item) >= kMaxFolderDepth;
    QueueModel& queue = m_task.Queue();
    for (size_t i = 0; i < m_columns.count(); ++i) {
        const QString name = QString::fromUtf8(m_columns.names[i]);
        if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
        const bool folder = !m_columns.types[i].empty();
        if (!IsPlainName(name)) {
            TransferItems::LeaveOut(
                m_task.Queues(), item, name,
                QStringLiteral("Not transferred: the server listed the name %1, which "
                               "cannot be a file name in the local folder")
                    .arg(Printable(name)));
            continue;
        }
        if (folder && tooDeep) {
            TransferItems::LeaveOut(m_task.Queues(), item, name, TransferItems::TooDeep());
            continue;
        }
        // A machine listing's size fact, or a Unix LIST line's byte count, is exact.
        const std::string& mode =
            i < m_columns.attributes.size() ? m_columns.attributes[i] : std::string();
        const bool unixLine = mode.size() == 10 && (mode.front() == '-' || mode.front() == 'd');
        const bool machine = i < m_columns.modified.size() && !m_columns.modified[i].empty();
        // The listed time goes with the entry, for its local copy: a machine listing's
        // (UTC, to the second), or a Unix line's date and time of day (the server's clock,
        // to the minute). A file whose line shows only a year leaves it to MDTM.
        QByteArray modified;
        if (machine) {
            modified = QByteArray::fromStdString(m_columns.modified[i]);
        } else if (unixLine && i < m_columns.times.size() && m_columns.times[i] != "00:00") {
            const QDateTime listed(QDate::fromString(QString::fromStdString(m_columns.dates[i]),
                                                     QStringLiteral("MM/dd/yyyy")),
                                   QTime::fromString(QString::fromStdString(m_columns.times[i]),
                                                     QStringLiteral("HH:mm")));
            if (listed.isValid())
                modified = listed.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
        }
        if (folder) {
            m_task.Queues().AddChild(queue, item, local + name + u'/', name, QString(), true,
                                     modified);
        } else {
            QueueItem* child = m_task.Queues().AddChild(queue, item, local + name, name,
                                                        QString::fromStdString(m_columns.sizes[i]),
                                                        false, modified);
            if (child) child->sizeExact = machine || (unixLine && mode.front() == '-');
        }
    }
    m_columns.clear();
    Finish(QueueEvent::ExpansionDone);
}

void Transfer_Manager::FolderUpload() {
    // The remote folder is made first (an existing one is fine), on the login the
    // worker holds or a new one, then the local folder's entries become children.
    Bind(&Transfer_Manager::FolderUploadEvent);
    m_client.OnProgress = nullptr;
    if (LoggedInAsItem()) {
        FolderUploadEvent(ftpPassAsync, 0);
        return;
    }
    if (m_client.Connected() || m_client.State() != ftpReady) m_client.AbortAsync();
    Open();
}

void Transfer_Manager::FolderUploadEvent(TFtpRequest request, int error) {
    // A folder MKD made holds nothing yet: its files need no SIZE before they go.
    if (request == ftpMkdAsync) return AddLocalEntries(error == 0);
    if (!Guard(request, error) || LoginStep(request)) return;
    switch (request) {
    case ftpPassAsync:
        m_client.SetHostFileName(
            QString::fromUtf8(queue_manager::GetField(Item(), QStringLiteral("remote_path"))));
        m_client.SetHostDirName(QString());
        Run(&TCustomFtpCli::MkdAsync);
        break;
    default:
        break;
    }
}

void Transfer_Manager::AddLocalEntries(bool remoteFolderNew) {
    QString failure;
    if (!TransferItems::AddLocalEntries(m_task.Queues(), Item(), remoteFolderNew, &failure))
        return Fail(failure);
    Finish(QueueEvent::ExpansionDone);
}
