#include "TransferManager.h"

#include "FileTime.h"
#include "FtpExtension.h"
#include "GlobalTask.h"
#include "ListingCache.h"
#include "Mlsd.h"
#include "SiteRoute.h"
#include "TransferText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace TransferText;

Q_LOGGING_CATEGORY(lcTransfer, "quillon.transfer", QtWarningMsg)

namespace {

constexpr int kRedrawMs = 250;

} // namespace

Transfer_Manager::Transfer_Manager(Global_Task& task, std::unique_ptr<WorkerPanel> panel)
    : TransferWorker(&task), m_task(task), m_panel(std::move(panel)) {
    m_panel->cancelClicked = [this] { m_task.CancelWorkerItem(this); };
}

Transfer_Manager::~Transfer_Manager() {
    ++m_job;
    m_then = nullptr;
}

void Transfer_Manager::Stop() {
    ++m_job;
    m_then = nullptr;
    EndRanges();
    m_localChecksum.Stop();
    m_loginOf.reset();
    if (!m_fs) return;
    // The session goes with its object, perhaps inside one of its own reports.
    m_fs->Cancel();
    m_fs->disconnect(this);
    m_fs->deleteLater();
    m_fs = nullptr;
    m_ftp = nullptr;
}

void Transfer_Manager::Interrupt() {
    if (m_ftp) m_ftp->SendAbort();
}

void Transfer_Manager::Call(const std::function<void()>& request,
                            std::function<void(const RemoteOutcome&)> then) {
    const quint64 job = m_job;
    m_then = [this, job, then = std::move(then)](const RemoteOutcome& outcome) {
        if (Current(job)) then(outcome);
    };
    request();
}

RemoteFileSystem* Transfer_Manager::MakeSession() {
    RemoteFileSystem* fs = m_task.Sessions().Make(m_site).release();
    if (!fs) return nullptr;
    fs->SetRateLimits(m_task.DownloadLimits(), m_task.UploadLimits());
    // Every path of an item is whole: no PWD, at login or after a listing's CWD.
    fs->askHome = false;
    fs->askListedFolder = false;
    // Each worker's dialogue, for QT_LOGGING_RULES="quillon.transfer.debug=true".
    connect(fs, &RemoteFileSystem::logLine, this, [this](const QString& line) {
        qCDebug(lcTransfer, "%p %s", static_cast<void*>(this), qPrintable(line));
        if (m_task.hooks.trace) m_task.hooks.trace(line);
    });
    return fs;
}

RemoteFileSystem* Transfer_Manager::NewSession() {
    RemoteFileSystem* fs = MakeSession();
    fs->setParent(this);
    m_ftp = fs->Ftp();
    connect(fs, &RemoteFileSystem::stepping, this, &Transfer_Manager::ShowStep);
    connect(fs, &RemoteFileSystem::done, this, [this](const RemoteOutcome& outcome) {
        if (m_ranges) return; // the ranges' own report ends the download
        auto then = std::exchange(m_then, nullptr);
        if (then) then(outcome);
    });
    connect(fs, &RemoteFileSystem::progress, this, [this](qint64 count) {
        if (!m_ranges) Progress(count);
    });
    return fs;
}

void Transfer_Manager::LoggedIn(std::function<void()> next) {
    // The login is reused for an item of the same site, unless it cannot serve another
    // transfer (FTP over TLS without a session left for a data connection).
    if (m_fs && m_loginOf && *m_loginOf == m_site && m_fs->LoginReusable()) return next();
    Stop();
    // The route is the connection's, not the item's: the next item is compared without it.
    RemoteSite site = m_site;
    const QString route = SiteRoute::Apply(site, m_task.Settings());
    if (!route.isEmpty()) return Fail(route);
    RemoteFileSystem* fs = m_fs = NewSession();
    m_panel->SetStatus(QStringLiteral("Connecting ") + m_site.host + QStringLiteral("..."));
    Call([fs, site] { fs->Connect(site); },
         [this, next = std::move(next)](const RemoteOutcome& outcome) {
             if (!outcome.ok) return Failed(outcome);
             m_loginOf = m_site;
             next();
         });
}

void Transfer_Manager::ShowStep(RemoteFileSystem::Step step, const QString& detail) {
    using Step = RemoteFileSystem::Step;
    switch (step) {
    case Step::User:
        m_panel->SetStatus(QStringLiteral("Sending UserName ") + detail + QStringLiteral("..."));
        break;
    case Step::Password:
        m_panel->SetStatus(QStringLiteral("Sending PassWord ******..."));
        break;
    case Step::Folder:
        m_panel->SetStatus(QStringLiteral("Changing Dir to ") + FileName(detail));
        break;
    case Step::Listing:
        m_panel->SetStatus(QStringLiteral("Browsing Dir ") + FileName(m_remote));
        break;
    case Step::TransferType:
        m_panel->SetStatus(QStringLiteral("Checking Transfer Mode..."));
        break;
    case Step::Transfer:
        m_panel->SetProtection(m_fs ? m_fs->DataProtection() : QString());
        m_panel->SetStatus(
            (m_downloading ? QStringLiteral("Downloading ") : QStringLiteral("Uploading ")) +
            FileName(m_remote));
        break;
    }
}

void Transfer_Manager::StartItem() {
    QueueItem* item = Item();
    if (!item) return;
    ++m_job;
    m_then = nullptr;
    m_localChecksum.Stop();
    // Another site, account, encryption, data connection, character set or protocol
    // needs a login of its own.
    const QueueRecord record = queue_manager::Record(item);
    m_site = record.site;
    m_remote = record.remotePath;
    m_target = record.localPath;
    m_downloading = record.download;
    qCDebug(lcTransfer, "%p starts %s (state %d)", static_cast<void*>(this), qPrintable(m_remote),
            item->state());
    // A folder upload only makes the remote folder: it shows no panel.
    if (item->state() == FolderActive && !m_downloading) return FolderUpload();
    m_panel->Attach();
    m_panel->SetGauge(0);
    m_panel->SetStatus(QString());
    m_panel->SetPath(QString(), QString(), QString());
    m_panel->SetProgress(QString());
    m_panel->SetTransferType(QString());
    m_panel->SetProtection(QString());
    m_queuedPercent = 0;
    if (item->state() == FolderActive) return FolderDownload();
    if (item->state() == FileActive) StartFile();
}

void Transfer_Manager::Fail(const QString& why) {
    Finish(QueueEvent::AttemptFailed, why);
}

void Transfer_Manager::Failed(const RemoteOutcome& outcome) {
    if (outcome.serverFull && Item()) return m_task.ServerFull(Item(), outcome.message);
    if (outcome.restartWhole) queue_manager::SetRestartFromZero(m_task.Queue(), Item());
    Fail(outcome.message);
}

void Transfer_Manager::Finish(QueueEvent event, const QString& text) {
    QueueItem* item = Item();
    if (!item) return;
    m_then = nullptr;
    if (event == QueueEvent::DownloadFinished || event == QueueEvent::UploadFinished) {
        if (event == QueueEvent::DownloadFinished) {
            // The row shows the size the file has now, not the estimate it was queued with.
            const QFileInfo done(m_target);
            m_task.Queue().setColumn(item, 3, QByteArray::number(done.size()));
            if (m_task.hooks.refreshLocal) m_task.hooks.refreshLocal(done.path());
        } else if (m_task.hooks.refreshRemote) {
            m_task.hooks.refreshRemote();
        }
        m_panel->SetGauge(100);
        m_task.Queues().SetPercent(m_task.Queue(), item, 100);
        // Completing the last child may have removed the whole folder, and stopped
        // this worker with it.
        if (!Item()) return;
    }
    // The scheduler may give this worker its next item, or release it: nothing of the
    // finished item is touched afterwards.
    m_task.FinishItem(item, event, text);
}

void Transfer_Manager::Progress(qint64 count) {
    QueueItem* item = Item();
    if (!item || !m_then) return;
    // 100 is for a finished file: a folder must not complete before its last file.
    const int shown = std::min(int(std::min(Percent(count, m_expected), 100.0)), 99);
    if (shown > m_queuedPercent) {
        m_queuedPercent = shown;
        m_task.Queues().SetPercent(m_task.Queue(), item, shown);
        if (!Item()) return;
    }
    if (m_downloading && count > m_offset && !queue_manager::PartialDownload(item))
        queue_manager::SetPartialDownload(m_task.Queue(), item, true);
    // The bar and the line are drawn together from the same count, a few times a second
    // whatever the rate, so the text never lags the bar.
    if (!m_redraw.isValid() || m_redraw.elapsed() >= kRedrawMs || count >= m_expected) {
        m_redraw.start();
        if (shown > m_panel->gauge()) m_panel->SetGauge(shown);
        m_panel->SetProgress(ProgressLine(count, m_expected, m_offset, m_started.elapsed() / 1000));
    }
}

QString Transfer_Manager::PartFile(const QString& local) {
    const QFileInfo info(local);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".1quillon-part");
}

bool Transfer_Manager::StaysInside(const QString& path, const QString& root) {
    const QString base = QFileInfo(root).canonicalFilePath();
    if (base.isEmpty()) return true; // the folder is still to be made: nothing links in it
    auto inside = [&base](const QString& canonical) {
        return canonical == base ||
               canonical.startsWith(base == QLatin1String("/") ? base : base + u'/');
    };
    const QFileInfo target(path);
    if (target.isSymLink()) {
        // Written through, a link would put the bytes wherever it points.
        const QString pointed = target.canonicalFilePath();
        return !pointed.isEmpty() && inside(pointed);
    }
    // The nearest folder that exists, with every link on the way resolved.
    QString folder = target.path();
    while (!QFileInfo::exists(folder) && folder != QFileInfo(folder).path())
        folder = QFileInfo(folder).path();
    return inside(QFileInfo(folder).canonicalFilePath());
}

// ---------------------------------------------------------------------------------
// Files

void Transfer_Manager::StartFile() {
    QueueItem* item = Item();
    const QueueRecord record = queue_manager::Record(item);
    bool ok = false;
    m_expected = record.size.trimmed().toLongLong(&ok);
    if (!ok) m_expected = 0;
    m_listedSize = ok && queue_manager::SizeExact(item) ? m_expected : -1;
    m_statedSize = -1;
    const QByteArray listed = record.modified;
    m_remoteTime = Mlsd::TimeVal(std::string_view(listed.constData(), size_t(listed.size())));
    m_partIsOurs = false;
    m_decideWhenWhole = false;
    m_offset = 0;
    m_partFile.clear();
    const bool sftp = m_site.protocol == RemoteSite::Sftp;
    // SFTP moves bytes as they are; FTP converts line ends of the ASCII extensions.
    m_ascii = !sftp && IsAscii(m_remote, m_task.Settings().record().asciiExtensions());
    m_panel->SetTransferType(m_ascii ? QStringLiteral("ASCII") : QStringLiteral("Binary"));
    if (sftp) m_panel->SetProtection(QStringLiteral("SSH"));
    if (m_downloading) {
        const QString root = TransferItems::LocalRoot(item);
        if (!StaysInside(m_target, root))
            return Finish(QueueEvent::Refused,
                          QStringLiteral("Not transferred: \"%1\" leads out of \"%2\" through a "
                                         "symbolic link")
                              .arg(m_target, root));
        return LoggedIn([this] { ServeAscii([this] { FileDownload(); }); });
    }
    LoggedIn([this] { ServeAscii([this] { FileUpload(); }); });
}

QString Transfer_Manager::CacheFile(const QString& folder) const {
    return ListingCache::file(m_task.ProgramDir(), m_site.host,
                              QString::number(m_site.PortOrDefault()), m_site.user, folder);
}

QString Transfer_Manager::ServerName() const {
    return queue_manager::Server(Item());
}

void Transfer_Manager::ServeAscii(const std::function<void()>& next) {
    if (!m_ascii || !m_ftp) return next();
    // A server whose text files end their lines as ours do (a Unix system) gets them as
    // they are: ASCII mode there would only add or drop carriage returns.
    FtpExtension* ftp = m_ftp;
    Call([ftp] { ftp->AskSystem(); },
         [this, next](const RemoteOutcome&) {
             if (m_ftp && m_ftp->SameLineEnds()) {
                 m_ascii = false;
                 m_panel->SetTransferType(QStringLiteral("Binary"));
                 const QString line =
                     QStringLiteral("%1 is a Unix system (%2): its text files end their lines "
                                    "as this system's, so the files of the ASCII list go in "
                                    "binary there")
                         .arg(ServerName(), m_ftp->SystemType());
                 Trace(line);
                 m_task.NoteOnce(ServerName() + QStringLiteral(" ascii"), line);
             }
             next();
         });
}

void Transfer_Manager::FileDownload() {
    if (m_fs) m_fs->SetTextMode(m_ascii);
    // The folder's listing gave the exact size and nothing is in the way here: the
    // server is not asked about the file first (two commands a file: the data
    // connection's and the transfer's). The size is checked when the file has come.
    QueueItem* item = Item();
    if (m_listedSize >= 0 && !QFileInfo::exists(m_target) && !QFileInfo(m_target).isSymLink() &&
        !QFileInfo::exists(PartFile(m_target)) && !queue_manager::PartialDownload(item) &&
        !queue_manager::RestartFromZero(item)) {
        QDir().mkpath(QFileInfo(m_target).path());
        return Download(false, m_expected);
    }
    RemoteFileSystem* fs = m_fs;
    const QString remote = m_remote;
    Call([fs, remote] { fs->StatSize(remote); },
         [this](const RemoteOutcome& outcome) {
             if (outcome.ok) return DownloadKnown(m_fs->Stated(), m_fs->Stated().size >= 0);
             // An FTP server may refuse SIZE with 550 for a file it has ("not in ASCII
             // mode", "not allowed"): RETR says whether it is there. A local file in the
             // way is asked about once the file has come (into its part file): nothing
             // is asked about a file the server does not have.
             if (outcome.notFound && m_ftp) {
                 if (!QFileInfo::exists(m_target) && !QFileInfo(m_target).isSymLink())
                     return DownloadKnown(RemoteEntry(), false);
                 m_decideWhenWhole = true;
                 QDir().mkpath(QFileInfo(m_target).path());
                 return Download(false, m_listedSize);
             }
             // Nothing of that name: there is nothing to put in the local file's place,
             // and nothing to ask about.
             Failed(outcome);
         });
}

void Transfer_Manager::DownloadKnown(const RemoteEntry& remote, bool sizeKnown) {
    if (remote.kind == RemoteEntry::Folder)
        return Finish(QueueEvent::Refused,
                      QStringLiteral("Not transferred: \"%1\" is a folder").arg(m_remote));
    const qint64 size = sizeKnown ? remote.size : m_listedSize;
    if (sizeKnown) {
        m_statedSize = size;
        m_expected = size;
        m_task.Queue().setColumn(Item(), 3, QByteArray::number(size));
    }
    // The time the server gave goes with the copy once it is whole.
    if (remote.modified.isValid()) {
        m_remoteTime = remote.modified;
        m_task.Queue().setColumn(
            Item(), 11, remote.modified.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1());
    }
    const QFileInfo info(m_target);
    QDir().mkpath(info.path());
    // A part written of this very file (by this item, or by a run that was killed) is
    // resumed; a part of anything else is no part of it.
    const QString partFile = PartFile(m_target);
    const QFileInfo part(partFile);
    m_partIsOurs = false;
    if (part.exists()) {
        m_partIsOurs = !m_ascii && !queue_manager::RestartFromZero(Item()) &&
                       (size < 0 || part.size() <= size) &&
                       TransferCheck::SameFile(TransferCheck::ReadOrigin(partFile), m_remote, size,
                                               m_remoteTime);
        if (!m_partIsOurs) {
            Trace(QStringLiteral("The part file of %1 is not of the file the server has now: "
                                 "it is fetched anew")
                      .arg(m_remote));
            TransferCheck::RemovePart(partFile);
        }
    }
    const QueueItem* item = Item();
    if (!info.exists() && !info.isSymLink()) {
        if (m_partIsOurs) return Download(true, size);
        if (size == 0) {
            // Nothing to fetch: the file is made here.
            QFile empty(m_target);
            if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return Fail(QStringLiteral("Cannot create the local file \"%1\": %2")
                                .arg(m_target, empty.errorString()));
            empty.close();
            SetVerified(QStringLiteral("size checked"));
            return Finish(QueueEvent::DownloadFinished);
        }
        return Download(false, size);
    }
    // A server that ignored a resume before: the file comes whole, as decided already.
    if (queue_manager::RestartFromZero(item)) return Download(false, size);
    // This item's own part (an attempt that broke off) goes on without a question.
    if (queue_manager::PartialDownload(item) && m_partIsOurs) return Download(true, size);
    const quint64 job = m_job;
    const qint64 localSize = info.size();
    if (ReplaceAgreed(localSize))
        return DownloadDecided(m_partIsOurs ? QStringLiteral("transfer_rest")
                                            : QStringLiteral("overwrite"),
                               size, false);
    m_task.Decisions().Decide(
        {FileName(m_target), QString::number(localSize), QString::number(m_expected),
         TransferItems::LocalDate(m_target), QString()},
        [self = QPointer<Transfer_Manager>(this), job, size, localSize](const QString& answer) {
            // Cancelled, removed or gone while the question was open, or waiting for it.
            if (!self || !self->Current(job)) return;
            self->DownloadDecided(ExistingFileDecisions::Base(answer), size,
                                  size >= 0 && localSize > size);
        });
}

void Transfer_Manager::DownloadDecided(const QString& decision, qint64 remoteSize,
                                       bool localLonger) {
    const quint64 job = m_job;
    const bool resume =
        decision == QLatin1String("transfer_rest") || decision == QLatin1String("resume_checked");
    if (resume && m_partIsOurs) {
        // The part this program wrote of the same file is what goes on, not the old file.
        Download(true, remoteSize);
    } else if (decision == QLatin1String("overwrite") || (resume && localLonger)) {
        // Longer than the server's file: no part of it, so it is fetched whole.
        Download(false, remoteSize);
    } else if (decision == QLatin1String("resume_checked") && !m_ascii) {
        // A local file this program did not write may hold anything: it is resumed only
        // where the server confirms its bytes.
        ResumeIfConfirmed(remoteSize);
    } else if (resume && m_ascii) {
        Download(false, remoteSize);
    } else if (resume) {
        // The user's own choice: the local file is taken as the start of the remote one.
        ResumeLocalFile(remoteSize);
    } else if (decision == QLatin1String("fail")) {
        Finish(QueueEvent::Refused, TransferItems::ExistsText(m_target));
    } else if (decision == QLatin1String("rename")) {
        const std::optional<QString> renamed = m_task.Decisions().RenameLocal(m_target);
        if (!Current(job)) return;
        if (!renamed) return Finish(QueueEvent::SkipFile);
        m_target = *renamed;
        m_task.Queue().setColumn(Item(), 2, renamed->toUtf8());
        Download(false, remoteSize);
    } else {
        Finish(QueueEvent::SkipFile);
    }
}

void Transfer_Manager::ResumeIfConfirmed(qint64 remoteSize) {
    const qint64 have = QFileInfo(m_target).size();
    const auto whole = [this, remoteSize] {
        Trace(QStringLiteral("%1 was not written by 1Quillon as a part of %2, and the server "
                             "cannot confirm its bytes: not resumed, the whole file is fetched "
                             "to replace it")
                  .arg(m_target, m_remote));
        Download(false, remoteSize);
    };
    if (have <= 0 || m_fs->ChecksumAlgorithm().isEmpty() ||
        !m_task.Settings().flag(Setting::VerifyChecksums))
        return whole();
    RemoteFileSystem* fs = m_fs;
    const QString remote = m_remote;
    Call([fs, remote, have] { fs->Checksum(remote, have); },
         [this, have, whole, remoteSize](const RemoteOutcome& outcome) {
             if (!outcome.ok) return whole();
             const FileChecksum server = m_fs->Checksummed();
             const quint64 job = m_job;
             m_localChecksum.Start(
                 m_target, server.algorithm,
                 [this, job, have, server, whole, remoteSize](const QString& hex,
                                                              const QString& error) {
                     if (!Current(job)) return;
                     if (!error.isEmpty() || hex != server.hex) return whole();
                     Trace(QStringLiteral("The server's first %1 bytes of %2 are those of %3 (%4): "
                                          "resumed")
                               .arg(have)
                               .arg(m_remote, m_target, server.algorithm));
                     ResumeLocalFile(remoteSize);
                 });
         });
}

void Transfer_Manager::ResumeLocalFile(qint64 remoteSize) {
    // It goes on in a copy, the part, and stays as it is until the copy is whole.
    const QString partFile = PartFile(m_target);
    TransferCheck::RemovePart(partFile);
    if (!QFile::copy(m_target, partFile))
        return Fail(QStringLiteral("Cannot copy \"%1\" to resume it").arg(m_target));
    Download(true, remoteSize);
}

void Transfer_Manager::Download(bool resume, qint64 remoteSize) {
    // Every download goes into a part file beside its local file, which takes the
    // local name only once whole and checked: a failed attempt leaves what was there (or
    // nothing), and the next one resumes the part. ASCII is never resumed: its local
    // bytes do not count the server's.
    const QString file = PartFile(m_target);
    m_partFile = file;
    // Ranges of an earlier attempt that was killed are no part of anything.
    SegmentedDownload::RemoveLeftovers(file);
    if (!resume || m_ascii) {
        TransferCheck::RemovePart(file);
        resume = false;
    }
    m_offset = resume ? QFileInfo(file).size() : 0;
    if (remoteSize >= 0 && m_offset > remoteSize) m_offset = 0;
    // What the part is a part of, for whoever resumes it.
    if (m_offset == 0 || !TransferCheck::ReadOrigin(file).valid())
        TransferCheck::WriteOrigin(file, {m_remote, remoteSize, m_remoteTime});
    m_panel->SetStatus(QStringLiteral("Downloading ") + FileName(m_remote));
    m_panel->SetPath(QStringLiteral("to '"), m_target, QStringLiteral("'"));
    if (m_offset > 0) Trace(QStringLiteral("Resuming %1 from byte %2").arg(m_remote).arg(m_offset));
    m_started.start();
    m_redraw.invalidate();
    if (DownloadInRanges(remoteSize)) return;
    RemoteFileSystem* fs = m_fs;
    const QString remote = m_remote;
    const qint64 offset = m_offset;
    Call([fs, remote, file, offset, remoteSize] { fs->Download(remote, file, offset, remoteSize); },
         [this](const RemoteOutcome& outcome) {
             if (!outcome.ok) {
                 // What came of a file sent from its start is no part of it; a part that
                 // holds nothing is none.
                 const QFileInfo part(m_partFile);
                 if (outcome.restartWhole || !part.exists() || part.size() == 0)
                     TransferCheck::RemovePart(m_partFile);
                 return Failed(outcome);
             }
             Downloaded(m_fs->LastTransfer());
         });
}

bool Transfer_Manager::DownloadInRanges(qint64 remoteSize) {
    constexpr qint64 kLeastRange = 8 << 20;
    // Off unless asked for: a connection that is not capped gains nothing from more, and
    // each costs a login and the join.
    const int most = m_task.Settings().integer(Setting::DownloadRanges);
    // A fresh binary download of a big file, from a server that can send from a point
    // within it (FTP's REST; SFTP reads anywhere).
    if (most < 2 || m_offset != 0 || m_ascii || remoteSize < m_task.SegmentFrom() || !m_fs ||
        (m_ftp && !m_ftp->HasFeature(QStringLiteral("REST"))))
        return false;
    const int wanted = int(std::min<qint64>(most, remoteSize / kLeastRange)) - 1;
    const QString server = queue_manager::Server(Item());
    m_lent = wanted > 0 ? m_task.LendConnections(server, wanted) : 0;
    if (m_lent == 0) return false;
    m_lentServer = server;
    RemoteSite site = m_site;
    SiteRoute::Apply(site, m_task.Settings());
    m_ranges = std::make_unique<SegmentedDownload>(
        m_fs, [this] { return MakeSession(); }, site);
    const int ranges = m_lent + 1;
    Trace(QStringLiteral("%1 comes in %2 ranges at once, on %3 more connections")
              .arg(m_remote)
              .arg(ranges)
              .arg(m_lent));
    connect(m_ranges.get(), &SegmentedDownload::progress, this,
            [this](qint64 received) { Progress(received); });
    const QString file = m_partFile;
    Call([this, file, remoteSize, ranges] { m_ranges->Start(m_remote, file, remoteSize, ranges); },
         [this, remoteSize](const RemoteOutcome& outcome) {
             EndRanges();
             if (!outcome.ok) {
                 // The part holds the first range as far as it came: a resume goes on
                 // from there.
                 const QFileInfo part(m_partFile);
                 if (!part.exists() || part.size() == 0) TransferCheck::RemovePart(m_partFile);
                 return Failed(outcome);
             }
             TransferFacts facts;
             facts.wireBytes = remoteSize;
             Downloaded(facts);
         });
    connect(m_ranges.get(), &SegmentedDownload::done, this, [this](const RemoteOutcome& outcome) {
        auto then = std::exchange(m_then, nullptr);
        if (then) then(outcome);
    });
    return true;
}

void Transfer_Manager::EndRanges() {
    if (m_ranges) {
        m_ranges->Cancel();
        // Perhaps inside its own report: it goes from the loop.
        m_ranges.release()->deleteLater();
    }
    if (m_lent > 0) m_task.ReturnConnections(m_lentServer, std::exchange(m_lent, 0));
}

void Transfer_Manager::Downloaded(const TransferFacts& facts) {
    // Every size known for the file, against what came.
    TransferCheck::Received received;
    received.localSize = QFileInfo(m_partFile).size();
    received.offset = m_offset;
    received.wireBytes = facts.wireBytes;
    received.ascii = m_ascii;
    received.sizes.append(
        {m_statedSize, m_ftp ? QStringLiteral("the server's SIZE") : QStringLiteral("the server")});
    if (m_statedSize < 0) received.sizes.append({m_listedSize, QStringLiteral("the listing")});
    if (m_offset == 0 && !m_ascii)
        received.sizes.append({facts.announced, QStringLiteral("the server's announcement")});
    const TransferCheck::Verdict verdict = TransferCheck::CheckSize(received);
    if (!verdict.ok) {
        if (verdict.longer) {
            // More than the file: nothing of it can be trusted for a resume.
            TransferCheck::RemovePart(m_partFile);
            queue_manager::SetPartialDownload(m_task.Queue(), Item(), false);
        }
        return Fail(verdict.message);
    }
    SetVerified(verdict.checked ? QStringLiteral("size checked")
                                : QStringLiteral("size not checked"));
    CompareChecksum(m_partFile, [this] {
        if (std::exchange(m_decideWhenWhole, false)) return DecideWhole();
        Replace();
    });
}

void Transfer_Manager::CompareChecksum(const QString& localFile, std::function<void()> whole) {
    // An ASCII copy is another file: its bytes are not the server's.
    const QString algorithm = m_fs->ChecksumAlgorithm();
    if (m_ascii || algorithm.isEmpty() || !LocalChecksum::Knows(algorithm) ||
        !m_task.Settings().flag(Setting::VerifyChecksums))
        return whole();
    m_panel->SetStatus(QStringLiteral("Comparing checksums of ") + FileName(m_remote));
    m_serverSum.reset();
    m_whenWhole = std::move(whole);
    m_sumFile = localFile;
    // The local file is hashed while the server hashes its own.
    HashLocal(algorithm);
    RemoteFileSystem* fs = m_fs;
    const QString remote = m_remote;
    Call([fs, remote] { fs->Checksum(remote); },
         [this](const RemoteOutcome& outcome) {
             if (!outcome.ok) {
                 // A checksum the server would not give leaves the size's word.
                 m_localChecksum.Stop();
                 Trace(QStringLiteral("No checksum of %1: %2").arg(m_remote, outcome.message));
                 return std::exchange(m_whenWhole, nullptr)();
             }
             m_serverSum = m_fs->Checksummed();
             ChecksumsReady();
         });
}

void Transfer_Manager::HashLocal(const QString& algorithm) {
    m_localAlgorithm = algorithm;
    m_localSumDone = false;
    const quint64 job = m_job;
    m_localChecksum.Start(m_sumFile, algorithm,
                          [this, job](const QString& hex, const QString& error) {
                              if (!Current(job)) return;
                              m_localSum = hex;
                              m_localSumError = error;
                              m_localSumDone = true;
                              ChecksumsReady();
                          });
}

void Transfer_Manager::ChecksumsReady() {
    if (!m_localSumDone || !m_serverSum) return;
    if (!m_localSumError.isEmpty()) return Fail(m_localSumError);
    // The server chose another of the algorithms offered to it: hashed again by that one.
    if (m_serverSum->algorithm != m_localAlgorithm) return HashLocal(m_serverSum->algorithm);
    if (m_localSum != m_serverSum->hex) return ChecksumDiffers(*m_serverSum, m_localSum);
    SetVerified(m_serverSum->algorithm + QStringLiteral(" verified"));
    std::exchange(m_whenWhole, nullptr)();
}

void Transfer_Manager::ChecksumDiffers(const FileChecksum& server, const QString& local) {
    const QString why =
        QStringLiteral("The %1 checksum differs: the server's file has %2, the "
                       "%3 file %4")
            .arg(server.algorithm, server.hex,
                 m_downloading ? QStringLiteral("downloaded") : QStringLiteral("local"), local);
    if (m_downloading) {
        // Nothing of these bytes can be trusted for a resume.
        TransferCheck::RemovePart(m_partFile);
        queue_manager::SetPartialDownload(m_task.Queue(), Item(), false);
    } else {
        // The server's copy is sent again from its start.
        queue_manager::SetRestartFromZero(m_task.Queue(), Item());
    }
    Fail(why);
}

void Transfer_Manager::DecideWhole() {
    const quint64 job = m_job;
    const qint64 localSize = QFileInfo(m_target).size();
    const qint64 size = QFileInfo(m_partFile).size();
    m_task.Queue().setColumn(Item(), 3, QByteArray::number(size));
    if (ReplaceAgreed(localSize)) return Replace();
    m_task.Decisions().Decide(
        {FileName(m_target), QString::number(localSize), QString::number(size),
         TransferItems::LocalDate(m_target), QString()},
        [self = QPointer<Transfer_Manager>(this), job](const QString& answer) {
            if (!self || !self->Current(job)) return;
            const QString decision = ExistingFileDecisions::Base(answer);
            // The whole file is here already: any resume is a replacement.
            if (decision == QLatin1String("overwrite") ||
                decision == QLatin1String("transfer_rest") ||
                decision == QLatin1String("resume_checked"))
                return self->Replace();
            if (decision == QLatin1String("rename")) {
                const std::optional<QString> renamed =
                    self->m_task.Decisions().RenameLocal(self->m_target);
                if (!self->Current(job)) return;
                if (renamed) {
                    self->m_target = *renamed;
                    self->m_task.Queue().setColumn(self->Item(), 2, renamed->toUtf8());
                    return self->Replace();
                }
            }
            TransferCheck::RemovePart(self->m_partFile);
            queue_manager::SetPartialDownload(self->m_task.Queue(), self->Item(), false);
            if (decision == QLatin1String("fail"))
                return self->Finish(QueueEvent::Refused, TransferItems::ExistsText(self->m_target));
            self->Finish(QueueEvent::SkipFile);
        });
}

bool Transfer_Manager::ReplaceAgreed(qint64 destinationSize) const {
    const std::optional<queue_manager::Replacing> agreed = queue_manager::Replaces(Item());
    if (!agreed || agreed->size != destinationSize) return false;
    return !m_downloading || agreed->utcSeconds == 0 ||
           QFileInfo(m_target).lastModified().toUTC().toSecsSinceEpoch() == agreed->utcSeconds;
}

void Transfer_Manager::Replace() {
    // The new copy is whole: only now does it take the local name.
    if (::rename(QFile::encodeName(m_partFile).constData(),
                 QFile::encodeName(m_target).constData()) != 0)
        return Fail(QStringLiteral("Cannot replace \"%1\": %2")
                        .arg(m_target, QString::fromLocal8Bit(strerror(errno))));
    QFile::remove(TransferCheck::OriginFile(m_partFile));
    m_partFile.clear();
    queue_manager::SetPartialDownload(m_task.Queue(), Item(), false);
    KeepRemoteTime();
}

void Transfer_Manager::SetVerified(const QString& how) {
    queue_manager::SetVerifiedText(m_task.Queue(), Item(), how);
    Trace(QStringLiteral("%1: %2").arg(m_remote, how));
}

void Transfer_Manager::Trace(const QString& line) {
    // A note of the worker's own among the dialogue's lines.
    if (m_task.hooks.trace) m_task.hooks.trace(QStringLiteral("! ") + line);
}

void Transfer_Manager::KeepRemoteTime() {
    if (!m_task.Settings().flag(Setting::KeepTimes)) return Finish(QueueEvent::DownloadFinished);
    // The time the folder's listing gave the file, to the second, in UTC (read as UTC:
    // a local reading would lose the hour a clock change skips).
    const QByteArray listed = queue_manager::Record(Item()).modified;
    const QDateTime utc =
        Mlsd::TimeVal(std::string_view(listed.constData(), size_t(listed.size())));
    const auto setTime = [this](const QDateTime& time) {
        if (time.isValid() && !SetModifiedTime(m_target, time))
            qCWarning(lcTransfer, "cannot set the time of %s", qPrintable(m_target));
    };
    if (utc.isValid()) {
        setTime(utc);
        return Finish(QueueEvent::DownloadFinished);
    }
    // No listed time: the server is asked, where it can answer. The file is whole either
    // way: a time the server cannot give is no failure.
    RemoteFileSystem* fs = m_fs;
    const QString remote = m_remote;
    Call([fs, remote] { fs->StatTime(remote); },
         [this, setTime](const RemoteOutcome& outcome) {
             if (outcome.ok) setTime(m_fs->Stated().modified);
             Finish(QueueEvent::DownloadFinished);
         });
}

void Transfer_Manager::FileUpload() {
    if (m_fs) m_fs->SetTextMode(m_ascii);
    const quint64 job = m_job;
    if (m_task.hooks.ensureBrowsingSession) m_task.hooks.ensureBrowsingSession();
    if (!Current(job)) return;
    // Into a folder just made nothing is in the way: no need to look.
    if (std::exchange(Item()->remoteAbsent, false)) return Upload(0);
    RemoteFileSystem* fs = m_fs;
    const QString remote = m_remote;
    Call([fs, remote] { fs->StatSize(remote); },
         [this](const RemoteOutcome& outcome) {
             if (!outcome.ok) return outcome.notFound ? Upload(0) : Failed(outcome);
             const RemoteEntry& there = m_fs->Stated();
             if (there.kind == RemoteEntry::Folder)
                 return Finish(QueueEvent::Refused,
                               QStringLiteral("Not transferred: \"%1\" is a folder").arg(m_remote));
             // A server that cannot tell sizes is not asked about the file.
             if (there.size < 0 || queue_manager::RestartFromZero(Item())) return Upload(0);
             const qint64 remoteSize = there.size;
             if (ReplaceAgreed(remoteSize))
                 return UploadDecided(QStringLiteral("overwrite"), remoteSize);
             const quint64 job = m_job;
             m_task.Decisions().Decide(
                 {FileName(m_target), QString::number(remoteSize), QString::number(m_expected),
                  QString(), TransferItems::LocalDate(m_target)},
                 [self = QPointer<Transfer_Manager>(this), job, remoteSize](const QString& a) {
                     if (!self || !self->Current(job)) return;
                     self->UploadDecided(ExistingFileDecisions::Base(a), remoteSize);
                 });
         });
}

void Transfer_Manager::UploadDecided(const QString& decision, qint64 remoteSize) {
    const quint64 job = m_job;
    if (decision == QLatin1String("overwrite")) {
        Upload(0);
    } else if (decision == QLatin1String("transfer_rest") ||
               decision == QLatin1String("resume_checked")) {
        // A resumed upload is checked against the local file's size once it has ended.
        Upload(std::max<qint64>(0, remoteSize));
    } else if (decision == QLatin1String("fail")) {
        Finish(QueueEvent::Refused, TransferItems::ExistsText(m_remote));
    } else if (decision == QLatin1String("rename")) {
        const std::optional<QString> renamed = m_task.Decisions().RenameRemote(m_remote);
        if (!Current(job)) return;
        if (!renamed) return Finish(QueueEvent::SkipFile);
        m_remote = *renamed;
        // A child keeps its bare name as its text: the path comes from its folders.
        QueueItem* item = Item();
        const bool top = !item->parent || !item->parent->parent;
        item->text = (top ? *renamed : FileName(*renamed)).toUtf8();
        const QModelIndex at = m_task.Queue().indexOf(item);
        emit m_task.Queue().dataChanged(at, at);
        Upload(0);
    } else {
        Finish(QueueEvent::SkipFile);
    }
}

void Transfer_Manager::Upload(qint64 offset) {
    m_offset = offset;
    m_expected = QFileInfo(m_target).size();
    m_panel->SetStatus(QStringLiteral("Uploading ") + FileName(m_remote));
    m_panel->SetPath(QStringLiteral("from '"), m_target, QStringLiteral("'"));
    m_started.start();
    m_redraw.invalidate();
    RemoteFileSystem* fs = m_fs;
    const QString remote = m_remote, local = m_target;
    Call([fs, local, remote, offset] { fs->Upload(local, remote, offset); },
         [this, fs, remote, offset](const RemoteOutcome& outcome) {
             // The folder's cached listing no longer holds: it is fetched again when shown.
             QFile::remove(CacheFile(Folder(remote)));
             if (!outcome.ok) return Failed(outcome);
             // FTP checks a resumed upload itself (SIZE); here the file is looked at.
             if (offset == 0 || (m_ftp && m_ascii)) {
                 SetVerified(QStringLiteral("not verified"));
                 return CompareChecksum(m_target, [this] { Uploaded(); });
             }
             if (m_ftp) {
                 SetVerified(QStringLiteral("size checked"));
                 return CompareChecksum(m_target, [this] { Uploaded(); });
             }
             Call([fs, remote] { fs->Stat(remote); },
                  [this](const RemoteOutcome& checked) {
                      const qint64 local = QFileInfo(m_target).size();
                      if (checked.ok && m_fs->Stated().size == local) {
                          SetVerified(QStringLiteral("size checked"));
                          return CompareChecksum(m_target, [this] { Uploaded(); });
                      }
                      queue_manager::SetRestartFromZero(m_task.Queue(), Item());
                      Fail(QStringLiteral("The resumed upload did not come out whole: the "
                                          "server's file has %1 bytes, the local file %2")
                               .arg(m_fs->Stated().size)
                               .arg(local));
                  });
         });
}

void Transfer_Manager::Uploaded() {
    const quint64 job = m_job;
    if (m_task.hooks.ensureBrowsingSession) m_task.hooks.ensureBrowsingSession();
    if (!Current(job)) return;
    // The server's copy takes the local file's time, where the server sets times (an
    // ASCII copy is another file).
    const QDateTime modified = QFileInfo(m_target).lastModified();
    if (!m_task.Settings().flag(Setting::KeepTimes) || m_ascii || !modified.isValid())
        return Finish(QueueEvent::UploadFinished);
    RemoteFileSystem* fs = m_fs;
    const QString remote = m_remote;
    const QDateTime utc = modified.toUTC();
    // The file is whole either way: a time the server does not take is no failure.
    Call([fs, remote, utc] { fs->SetModifiedTime(remote, utc); },
         [this](const RemoteOutcome& outcome) {
             if (!outcome.ok && m_ftp && !m_ftp->HasFeature(QStringLiteral("MFMT"))) {
                 const QString line =
                     QStringLiteral("%1 cannot set file times (it offers no MFMT): the files "
                                    "uploaded there take the time of their upload")
                         .arg(ServerName());
                 Trace(line);
                 m_task.NoteOnce(ServerName() + QStringLiteral(" mfmt"), line);
             }
             Finish(QueueEvent::UploadFinished);
         });
}
