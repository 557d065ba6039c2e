/*
 * Runs one SFTP queue item at a time for Global_Task: file downloads and uploads, and the
 * expansion of folders into child queue items. Each step issues one request on an SftpFileSystem
 * through Call, which stores a continuation in m_then. The session's done signal takes that
 * continuation and runs it, so at most one continuation is held at a time. m_job is a counter
 * bumped by StartItem, Stop and LoggedIn; continuations and decision callbacks captured with an
 * older value are dropped. Each path ends in Finish or Fail, which report to the task through
 * FinishItem.
 */
#include "RemoteTransferWorker.h"

#include "FileTime.h"
#include "GlobalTask.h"
#include "Mlsd.h"
#include "SftpFileSystem.h"
#include "SftpRoute.h"
#include "TransferItems.h"
#include "TransferManager.h"
#include "TransferText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <cstring>

#include <cstdio>

using namespace TransferText;

namespace {

constexpr int kRedrawMs = 250;

} // namespace

RemoteTransferWorker::RemoteTransferWorker(Global_Task& task, std::unique_ptr<WorkerPanel> panel)
    : TransferWorker(&task), m_task(task), m_panel(std::move(panel)) {
    // The panel's cancel button only asks the task to cancel this worker's item; nothing is
    // stopped here directly.
    m_panel->cancelClicked = [this] { m_task.CancelWorkerItem(this); };
}

RemoteTransferWorker::~RemoteTransferWorker() {
    // Makes outcomes of requests still in flight stale, so their continuations are ignored.
    ++m_job;
    m_then = nullptr;
}

bool RemoteTransferWorker::Serves(const QueueItem* item) const {
    return TransferItems::UsesSftp(item);
}

void RemoteTransferWorker::Stop() {
    ++m_job;
    m_then = nullptr;
    // Clearing the login site forces the next LoggedIn to build a new session.
    m_loginSite.clear();
    if (!m_fs) return;
    // The session goes with its object, perhaps inside one of its own reports.
    m_fs->Cancel();
    // Disconnecting first keeps a late done or progress signal from the cancelled session from
    // reaching this worker while it serves a new item.
    m_fs->disconnect(this);
    m_fs->deleteLater();
    m_fs = nullptr;
}

void RemoteTransferWorker::Call(const std::function<void()>& request,
                                std::function<void(const RemoteOutcome&)> then) {
    // The continuation runs only if m_job is unchanged and an item is still assigned; otherwise
    // the outcome is dropped. A second Call replaces the first continuation.
    const quint64 job = m_job;
    m_then = [this, job, then = std::move(then)](const RemoteOutcome& outcome) {
        if (job == m_job && Item()) then(outcome);
    };
    // m_then is installed before the request, so a done signal emitted during request still finds
    // it.
    request();
}

void RemoteTransferWorker::LoggedIn(std::function<void()> next) {
    // Reuse needs a live session and the same site, user and password; an empty m_loginSite, after
    // Stop or before the first success, always forces a new connection.
    if (m_fs && !m_loginSite.isEmpty() && m_loginSite == m_site && m_loginUser == m_user &&
        m_loginPass == m_pass)
        return next();
    Stop();
    ++m_job;
    auto* fs = new SftpFileSystem(this);
    m_fs = fs;
    fs->OnHostKey = [this](const HostKeyQuestion& q, bool* remember) {
        // With no hook set, the host key is refused; the passphrase hook below behaves the same
        // way.
        return m_task.hooks.trustHostKey ? m_task.hooks.trustHostKey(q, remember) : false;
    };
    fs->OnPassphrase = [this](const QString& keyFile, QString* passphrase) {
        return m_task.hooks.askPassphrase ? m_task.hooks.askPassphrase(keyFile, passphrase) : false;
    };
    connect(fs, &RemoteFileSystem::done, this, [this](const RemoteOutcome& outcome) {
        // Exchanged before the call, so a continuation that issues a new Call keeps its own m_then
        // instead of having it cleared afterwards.
        auto then = std::exchange(m_then, nullptr);
        if (then) then(outcome);
    });
    connect(fs, &RemoteFileSystem::progress, this, &RemoteTransferWorker::Progress);
    connect(fs, &RemoteFileSystem::logLine, this, [this](const QString& line) {
        if (m_task.hooks.trace) m_task.hooks.trace(line);
    });
    const SiteAddress address = ParseSite(m_site);
    RemoteAccount account;
    account.host = address.host;
    account.port = address.port.toInt();
    account.user = m_user;
    account.password = m_pass;
    account.keyFile = QString::fromUtf8(queue_manager::GetField(Item(), QStringLiteral("keyfile")));
    // A non-empty result is an error message, and the attempt fails before any connection is made.
    const QString route = SftpRoute::Apply(account, m_task.Settings());
    if (!route.isEmpty()) return Fail(route);
    m_panel->SetStatus(QStringLiteral("Connecting ") + address.host + QStringLiteral("..."));
    Call([fs, account] { fs->Connect(account); },
         [this, next = std::move(next)](const RemoteOutcome& outcome) {
             if (!outcome.ok) return Fail(outcome.message);
             // Login fields are recorded only after success, so a failed connect makes the next
             // item reconnect.
             m_loginSite = m_site;
             m_loginUser = m_user;
             m_loginPass = m_pass;
             next();
         });
}

void RemoteTransferWorker::StartItem() {
    QueueItem* item = Item();
    if (!item) return;
    // Older continuations and decision callbacks become stale for the new item.
    ++m_job;
    m_then = nullptr;
    m_site = QString::fromUtf8(queue_manager::GetField(item, QStringLiteral("host")));
    m_user = QString::fromUtf8(queue_manager::GetField(item, QStringLiteral("user")));
    m_pass = QString::fromUtf8(queue_manager::GetField(item, QStringLiteral("pass")));
    m_remote = QString::fromUtf8(queue_manager::GetField(item, QStringLiteral("remote_path")));
    m_target = QString::fromUtf8(queue_manager::GetField(item, QStringLiteral("local_path")));
    // "-->" in the op field means download; any other value is treated as an upload.
    m_downloading = queue_manager::GetField(item, QStringLiteral("op")) == "-->";
    m_panel->Attach();
    m_panel->SetGauge(0);
    m_panel->SetProgress(QString());
    m_panel->SetTransferType(QString());
    m_panel->SetProtection(QString());
    // Folder items are expanded into children, file items are transferred, and items in any other
    // state are left alone.
    if (item->state() == FolderActive) return m_downloading ? FolderDownload() : FolderUpload();
    if (item->state() == FileActive) StartFile();
}

void RemoteTransferWorker::Fail(const QString& why) {
    Finish(QueueEvent::AttemptFailed, why);
}

void RemoteTransferWorker::Finish(QueueEvent event, const QString& text) {
    QueueItem* item = Item();
    if (!item) return;
    m_then = nullptr;
    // On success, column 3 gets the downloaded file's size on disk, the matching view is
    // refreshed, and the status is set to 100.
    if (event == QueueEvent::DownloadFinished || event == QueueEvent::UploadFinished) {
        if (event == QueueEvent::DownloadFinished) {
            const QFileInfo done(m_target);
            m_task.Queue().setColumn(item, 3, QByteArray::number(done.size()));
            if (m_task.hooks.refreshLocal) m_task.hooks.refreshLocal(done.path());
        } else if (m_task.hooks.refreshRemote) {
            m_task.hooks.refreshRemote();
        }
        m_panel->SetGauge(100);
        m_task.Queues().SetCount(m_task.Queue(), item, QStringLiteral("status"), 100);
        // If the worker has no item after SetCount, FinishItem is not called.
        if (!Item()) return;
    }
    m_task.FinishItem(item, event, text);
}

void RemoteTransferWorker::Progress(qint64 count) {
    QueueItem* item = Item();
    if (!item || !m_then) return;
    // Capped at 99 so that only Finish shows 100; 990 of 1000 bytes shows 99, and so does 1000 of
    // 1000.
    const int shown = std::min(int(std::min(Percent(count, m_expected), 100.0)), 99);
    // The queue column only grows, so it is written once per new percent, not on every report.
    if (shown > m_queuedPercent) {
        m_queuedPercent = shown;
        m_task.Queues().SetCount(m_task.Queue(), item, QStringLiteral("status"), shown);
        if (!Item()) return;
    }
    // The first byte past the resume offset marks the item as holding a partial download, so a
    // later attempt can resume it.
    if (m_downloading && count > m_offset && !queue_manager::PartialDownload(item))
        queue_manager::SetPartialDownload(m_task.Queue(), item, true);
    // Redraws at most every 250 ms, but always on the first report after a transfer starts, since
    // m_redraw is invalidated, and when count reaches the expected size.
    if (!m_redraw.isValid() || m_redraw.elapsed() >= kRedrawMs || count >= m_expected) {
        m_redraw.start();
        if (shown > m_panel->gauge()) m_panel->SetGauge(shown);
        m_panel->SetProgress(ProgressLine(count, m_expected, m_offset, m_started.elapsed() / 1000));
    }
}

// ---------------------------------------------------------------------------------
// Files

void RemoteTransferWorker::StartFile() {
    QueueItem* item = Item();
    bool ok = false;
    // An unparsable size field gives an expected size of 0.
    m_expected = queue_manager::GetField(item, QStringLiteral("size")).trimmed().toLongLong(&ok);
    if (!ok) m_expected = 0;
    m_offset = 0;
    m_queuedPercent = 0;
    m_partFile.clear();
    m_panel->SetTransferType(QStringLiteral("Binary"));
    m_panel->SetProtection(QStringLiteral("SSH"));
    if (m_downloading) {
        const QString root = TransferItems::LocalRoot(item);
        // Refused before any connection when the local target leads outside the item's local root.
        if (!Transfer_Manager::StaysInside(m_target, root))
            return Finish(QueueEvent::Refused,
                          QStringLiteral("Not transferred: \"%1\" leads out of \"%2\" through a "
                                         "symbolic link")
                              .arg(m_target, root));
        return LoggedIn([this] { FileDownload(); });
    }
    LoggedIn([this] { FileUpload(); });
}

void RemoteTransferWorker::FileDownload() {
    // The folder's listing gave the exact size and nothing is in the way here: no need
    // to ask the server about the file first.
    QueueItem* item = Item();
    // Fast path: the size is exact and there is no local file, link, part file, partial flag or
    // restart flag, so the file is written straight to the target without a Stat.
    if (item->sizeExact && !QFileInfo::exists(m_target) && !QFileInfo(m_target).isSymLink() &&
        !QFileInfo::exists(Transfer_Manager::PartFile(m_target)) &&
        !queue_manager::PartialDownload(item) && !queue_manager::RestartFromZero(item)) {
        QDir().mkpath(QFileInfo(m_target).path());
        return Download(false, false, m_expected);
    }
    RemoteFileSystem* fs = m_fs;
    const QString remote = m_remote;
    Call([fs, remote] { fs->Stat(remote); },
         [this](const RemoteOutcome& outcome) {
             if (!outcome.ok) return Fail(outcome.message);
             // Stated() holds the entry from the Stat that just finished.
             DownloadKnown(m_fs->Stated());
         });
}

void RemoteTransferWorker::DownloadKnown(const RemoteEntry& remote) {
    if (remote.kind == RemoteEntry::Folder)
        return Finish(QueueEvent::Refused,
                      QStringLiteral("Not transferred: \"%1\" is a folder").arg(m_remote));
    const qint64 size = remote.size;
    // A negative size means unknown, and the expected size from the queue stays in place.
    if (size >= 0) {
        m_expected = size;
        m_task.Queue().setColumn(Item(), 3, QByteArray::number(size));
    }
    // The listed time goes with the copy when the file is whole.
    if (remote.modified.isValid())
        m_task.Queue().setColumn(
            Item(), 11, remote.modified.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1());
    const QFileInfo info(m_target);
    QDir().mkpath(info.path());
    const QFileInfo part(Transfer_Manager::PartFile(m_target));
    const QueueItem* item = Item();
    // A part fits when it is no longer than the remote file, or when the remote size is unknown: a
    // 600-byte part of a 1000-byte file resumes from 600.
    const bool partFits = part.exists() && (size < 0 || part.size() <= size);
    if (!info.exists() && !info.isSymLink()) {
        // A part this item wrote before is resumed, even when the file it was to replace
        // has gone meanwhile.
        if (queue_manager::PartialDownload(item) && partFits) return Download(true, true, size);
        return Download(false, false, size);
    }
    // The restart flag replaces the file through a fresh part file from byte 0.
    if (queue_manager::RestartFromZero(item)) return Download(false, true, size);
    if (queue_manager::PartialDownload(item)) {
        if (partFits) return Download(true, true, size);
        // With no part file, the target itself is resumed when it is no longer than the remote
        // file.
        if (!part.exists() && (size < 0 || info.size() <= size)) return Download(true, false, size);
    }
    const quint64 job = m_job;
    const qint64 localSize = info.size();
    // Every other case is decided by ExistingFileDecisions; the callback checks that the worker is
    // alive, the job unchanged and an item assigned.
    m_task.Decisions().Decide(
        {FileName(m_target), QString::number(localSize), QString::number(m_expected),
         TransferItems::LocalDate(m_target), QString()},
        [self = QPointer<RemoteTransferWorker>(this), job, size, localSize](const QString& a) {
            if (!self || self->m_job != job || !self->Item()) return;
            self->DownloadDecided(ExistingFileDecisions::Base(a), size,
                                  size >= 0 && localSize > size);
        });
}

void RemoteTransferWorker::DownloadDecided(const QString& decision, qint64 remoteSize,
                                           bool localLonger) {
    const quint64 job = m_job;
    if (decision == QLatin1String("overwrite") ||
        (decision == QLatin1String("transfer_rest") && localLonger)) {
        Download(false, true, remoteSize);
    } else if (decision == QLatin1String("transfer_rest")) {
        Download(true, false, remoteSize);
    } else if (decision == QLatin1String("fail")) {
        Finish(QueueEvent::Refused, TransferItems::ExistsText(m_target));
    } else if (decision == QLatin1String("rename")) {
        const std::optional<QString> renamed = m_task.Decisions().RenameLocal(m_target);
        // The job is checked again after RenameLocal; if it changed, this decision is dropped.
        if (job != m_job) return;
        if (!renamed) return Finish(QueueEvent::SkipFile);
        m_target = *renamed;
        // Column 2 holds the local path and gets the new name.
        m_task.Queue().setColumn(Item(), 2, renamed->toUtf8());
        Download(false, false, remoteSize);
    } else {
        Finish(QueueEvent::SkipFile);
    }
}

void RemoteTransferWorker::Download(bool resume, bool replacing, qint64 remoteSize) {
    // A file that is replaced goes into a part file beside it first, which takes its
    // place only once whole: a failed attempt leaves the old file.
    const QString file = replacing ? Transfer_Manager::PartFile(m_target) : m_target;
    m_partFile = replacing ? file : QString();
    // When resuming, the offset is the current size of the file being written; a 1200-byte part of
    // a 1000-byte remote file starts over at 0.
    m_offset = resume ? QFileInfo(file).size() : 0;
    if (remoteSize >= 0 && m_offset > remoteSize) m_offset = 0;
    m_panel->SetStatus(QStringLiteral("Downloading ") + FileName(m_remote));
    m_panel->SetPath(QStringLiteral("to '"), m_target, QStringLiteral("'"));
    if (m_task.hooks.trace && m_offset > 0)
        m_task.hooks.trace(QStringLiteral("Resuming %1 from byte %2").arg(m_remote).arg(m_offset));
    m_started.start();
    m_redraw.invalidate();
    RemoteFileSystem* fs = m_fs;
    const QString remote = m_remote;
    const qint64 offset = m_offset;
    Call([fs, remote, file, offset, remoteSize] { fs->Download(remote, file, offset, remoteSize); },
         [this](const RemoteOutcome& outcome) {
             if (!outcome.ok) return Fail(outcome.message);
             // Once the part file is complete, it is renamed over the target; if that fails, the
             // attempt fails with errno's text and the old file stays.
             if (!m_partFile.isEmpty() && ::rename(QFile::encodeName(m_partFile).constData(),
                                                   QFile::encodeName(m_target).constData()) != 0)
                 return Fail(QStringLiteral("Cannot replace \"%1\": %2")
                                 .arg(m_target, QString::fromLocal8Bit(strerror(errno))));
             queue_manager::SetPartialDownload(m_task.Queue(), Item(), false);
             // The time comes from the item's "modified" field, which holds the listed time as
             // yyyyMMddHHmmss.
             if (m_task.Settings().flag(Setting::KeepTimes)) {
                 const QByteArray listed =
                     queue_manager::GetField(Item(), QStringLiteral("modified"));
                 SetModifiedTime(m_target, Mlsd::TimeVal(std::string_view(listed.constData(),
                                                                          size_t(listed.size()))));
             }
             Finish(QueueEvent::DownloadFinished);
         });
}

void RemoteTransferWorker::FileUpload() {
    // Into a folder just made nothing is in the way: no need to look.
    if (std::exchange(Item()->remoteAbsent, false)) return Upload(0);
    RemoteFileSystem* fs = m_fs;
    const QString remote = m_remote;
    Call([fs, remote] { fs->Stat(remote); },
         [this](const RemoteOutcome& outcome) {
             // A not-found Stat means nothing is in the way, so the upload starts from byte 0; any
             // other failure fails the attempt.
             if (!outcome.ok) return outcome.notFound ? Upload(0) : Fail(outcome.message);
             const RemoteEntry& there = m_fs->Stated();
             if (there.kind == RemoteEntry::Folder)
                 return Finish(QueueEvent::Refused,
                               QStringLiteral("Not transferred: \"%1\" is a folder").arg(m_remote));
             if (queue_manager::RestartFromZero(Item())) return Upload(0);
             const quint64 job = m_job;
             const qint64 remoteSize = there.size;
             m_task.Decisions().Decide(
                 {FileName(m_target), QString::number(remoteSize), QString::number(m_expected),
                  QString(), TransferItems::LocalDate(m_target)},
                 [self = QPointer<RemoteTransferWorker>(this), job, remoteSize](const QString& a) {
                     if (!self || self->m_job != job || !self->Item()) return;
                     self->UploadDecided(ExistingFileDecisions::Base(a), remoteSize);
                 });
         });
}

void RemoteTransferWorker::UploadDecided(const QString& decision, qint64 remoteSize) {
    const quint64 job = m_job;
    if (decision == QLatin1String("overwrite")) {
        Upload(0);
    } else if (decision == QLatin1String("transfer_rest")) {
        // Resumes at the remote size; a negative size becomes 0.
        Upload(std::max<qint64>(0, remoteSize));
    } else if (decision == QLatin1String("fail")) {
        Finish(QueueEvent::Refused, TransferItems::ExistsText(m_remote));
    } else if (decision == QLatin1String("rename")) {
        const std::optional<QString> renamed = m_task.Decisions().RenameRemote(m_remote);
        if (job != m_job) return;
        if (!renamed) return Finish(QueueEvent::SkipFile);
        m_remote = *renamed;
        QueueItem* item = Item();
        // A top-level item, one without a grandparent, shows the whole remote path; deeper items
        // show only the name.
        const bool top = !item->parent || !item->parent->parent;
        item->text = (top ? *renamed : FileName(*renamed)).toUtf8();
        const QModelIndex at = m_task.Queue().indexOf(item);
        emit m_task.Queue().dataChanged(at, at);
        Upload(0);
    } else {
        Finish(QueueEvent::SkipFile);
    }
}

void RemoteTransferWorker::Upload(qint64 offset) {
    m_offset = offset;
    // The expected size is the local file's size when the upload starts.
    m_expected = QFileInfo(m_target).size();
    m_panel->SetStatus(QStringLiteral("Uploading ") + FileName(m_remote));
    m_panel->SetPath(QStringLiteral("from '"), m_target, QStringLiteral("'"));
    m_started.start();
    m_redraw.invalidate();
    RemoteFileSystem* fs = m_fs;
    const QString remote = m_remote, local = m_target;
    Call([fs, local, remote, offset] { fs->Upload(local, remote, offset); },
         [this, fs, remote, offset](const RemoteOutcome& outcome) {
             if (!outcome.ok) return Fail(outcome.message);
             // A fresh upload is done here; a resumed one is checked by comparing sizes.
             if (offset == 0) return Finish(QueueEvent::UploadFinished);
             // Whether the server's file came out whole.
             Call([fs, remote] { fs->Stat(remote); },
                  [this](const RemoteOutcome& checked) {
                      const qint64 local = QFileInfo(m_target).size();
                      if (checked.ok && m_fs->Stated().size == local)
                          return Finish(QueueEvent::UploadFinished);
                      // A size mismatch sets the restart flag, so the next attempt overwrites the
                      // remote file instead of appending again.
                      queue_manager::SetRestartFromZero(m_task.Queue(), Item());
                      Fail(QStringLiteral("The resumed upload did not come out whole: the "
                                          "server's file has %1 bytes, the local file %2")
                               .arg(m_fs->Stated().size)
                               .arg(local));
                  });
         });
}

// ---------------------------------------------------------------------------------
// Folders

void RemoteTransferWorker::FolderDownload() {
    // The local folder is made before logging in; if that fails, no connection is attempted.
    if (!QDir().mkpath(m_target))
        return Fail(QStringLiteral("Cannot create the local folder \"%1\"").arg(m_target));
    LoggedIn([this] {
        m_panel->SetStatus(QStringLiteral("Browsing Dir ") + FileName(m_remote));
        RemoteFileSystem* fs = m_fs;
        const QString remote = m_remote;
        Call([fs, remote] { fs->List(remote); },
             [this](const RemoteOutcome& outcome) {
                 if (!outcome.ok) return Fail(outcome.message);
                 QueueItem* item = Item();
                 // A trailing slash is ensured so child paths join correctly.
                 const QString local = m_target.endsWith(u'/') ? m_target : m_target + u'/';
                 // At the maximum depth, subfolders are left out but files are still queued.
                 const bool tooDeep = TransferItems::Depth(item) >= TransferItems::kMaxFolderDepth;
                 for (const RemoteEntry& e : m_fs->Entries()) {
                     if (!IsPlainName(e.name)) {
                         TransferItems::LeaveOut(
                             m_task.Queues(), item, e.name,
                             QStringLiteral("Not transferred: the server listed the name %1, "
                                            "which cannot be a file name in the local folder")
                                 .arg(Printable(e.name)));
                         continue;
                     }
                     const QByteArray modified =
                         e.modified.isValid()
                             ? e.modified.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1()
                             : QByteArray();
                     if (e.kind == RemoteEntry::Folder) {
                         if (tooDeep) {
                             TransferItems::LeaveOut(m_task.Queues(), item, e.name,
                                                     TransferItems::TooDeep());
                             continue;
                         }
                         // Folder children get a trailing slash and are added as folders, passing
                         // true.
                         m_task.Queues().AddChild(m_task.Queue(), item, local + e.name + u'/',
                                                  e.name, QString(), true, modified);
                     } else if (e.kind == RemoteEntry::Other) {
                         TransferItems::LeaveOut(m_task.Queues(), item, e.name,
                                                 QStringLiteral("Not transferred: not a file"));
                     } else {
                         // A link comes down as the file it leads to.
                         QueueItem* child = m_task.Queues().AddChild(
                             m_task.Queue(), item, local + e.name, e.name,
                             e.size >= 0 ? QString::number(e.size) : QString(), false,
                             e.kind == RemoteEntry::File ? modified : QByteArray());
                         if (child) child->sizeExact = e.kind == RemoteEntry::File && e.size >= 0;
                     }
                 }
                 // Reported only after every listed entry has been added or left out.
                 Finish(QueueEvent::ExpansionDone);
             });
    });
}

void RemoteTransferWorker::FolderUpload() {
    LoggedIn([this] {
        RemoteFileSystem* fs = m_fs;
        const QString remote = m_remote;
        // A folder that is there already is fine; one just made holds nothing yet.
        Call([fs, remote] { fs->MakeFolder(remote); },
             [this](const RemoteOutcome& made) {
                 QString failure;
                 // A false result fails the attempt with the failure text that AddLocalEntries
                 // filled in.
                 if (!TransferItems::AddLocalEntries(m_task.Queues(), Item(), made.ok, &failure))
                     return Fail(failure);
                 Finish(QueueEvent::ExpansionDone);
             });
    });
}
