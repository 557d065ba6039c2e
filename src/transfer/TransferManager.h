// One transfer worker: its own connection (FTP, or an SSH session for SFTP) and progress
// panel, on the remote file system interface. It runs one queue item at a time as a chain
// of requests (log in or reuse the login, the file's size, the existing-file decision,
// the file from its start or from an offset, its time), expands folders (a remote listing
// into the cache, or the local folder's entries), shows its steps and progress, and
// reports the outcome to the scheduler's FinishItem.
#pragma once

#include "LocalChecksum.h"
#include "QueueManager.h"
#include "RemoteFileSystem.h"
#include "SegmentedDownload.h"
#include "TransferCheck.h"
#include "TransferItems.h"
#include "TransferWorker.h"
#include "WorkerPanel.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <optional>

class FtpExtension;
class Global_Task;

class Transfer_Manager : public TransferWorker {
    Q_OBJECT
public:
    static constexpr int kMaxFolderDepth = TransferItems::kMaxFolderDepth;

    Transfer_Manager(Global_Task& task, std::unique_ptr<WorkerPanel> panel);
    ~Transfer_Manager() override;

    void StartItem() override;
    void Stop() override;
    void HidePanel() override { m_panel->Hide(); }
    // An FTP server is told to stop the transfer it is sending (ABOR), before the worker
    // is stopped and its connection closed.
    void Interrupt();

    // The part file a download that replaces local writes first (hidden, beside it).
    static QString PartFile(const QString& local);
    // True when writing path cannot leave root through a symbolic link: neither the
    // path itself nor any folder on its way leads out.
    static bool StaysInside(const QString& path, const QString& root);
    WorkerPanel& Panel() { return *m_panel; }

private:
    // Runs request on the connection; then(outcome) follows unless the worker stopped or
    // moved on meanwhile.
    void Call(const std::function<void()>& request, std::function<void(const RemoteOutcome&)> then);
    // Logs in for the item unless the connection is already logged in as it, then next.
    void LoggedIn(std::function<void()> next);
    // A new session for the item's protocol, its reports bound to this worker.
    // A session for the item's site with the worker's rules (limits, whole paths, its
    // dialogue traced), not yet connected nor owned.
    RemoteFileSystem* MakeSession();
    RemoteFileSystem* NewSession();
    // The FTP steps as the panel says them.
    void ShowStep(RemoteFileSystem::Step step, const QString& detail);
    // The listing cache file of a folder of the item's site.
    QString CacheFile(const QString& folder) const;
    void StartFile();
    void FileDownload();
    void DownloadKnown(const RemoteEntry& remote, bool sizeKnown);
    void DownloadDecided(const QString& decision, qint64 remoteSize, bool localLonger);
    // The command line's resume of a local file this program did not write: only where
    // the server's checksum of as many first bytes agrees, else the whole file.
    void ResumeIfConfirmed(qint64 remoteSize);
    // A local file taken as the start of the remote one is continued in the part file.
    void ResumeLocalFile(qint64 remoteSize);
    // Into the part file, from its end (resume) or its start.
    void Download(bool resume, qint64 remoteSize);
    // The part is checked against every size known; whole, it takes the local name.
    void Downloaded(const TransferFacts& facts);
    // A big file split into ranges over connections the scheduler lends; false when it
    // goes on the one session.
    bool DownloadInRanges(qint64 remoteSize);
    void EndRanges();
    // A file that came whole while a local file was in its way: the existing-file
    // decision, taken now.
    void DecideWhole();
    // The checked part takes the local name.
    void Replace();
    // The user agreed to replace the file at the destination (a synchronisation's
    // preview), and it is still the file agreed to: its size, and a local one's time.
    bool ReplaceAgreed(qint64 destinationSize) const;
    // Where the server offers a checksum (and the settings ask for it), the local file's
    // against the server's; whole() follows when they agree or none is offered.
    void CompareChecksum(const QString& localFile, std::function<void()> whole);
    void HashLocal(const QString& algorithm);
    void ChecksumsReady();
    void ChecksumDiffers(const FileChecksum& server, const QString& local);
    // How the file was found whole, in the item and the trace.
    void SetVerified(const QString& how);
    void Trace(const QString& line);
    // The item's server as the queue names it ("host:port").
    QString ServerName() const;
    // Before a transfer of a file on the ASCII list over FTP: binary instead where the
    // server's line ends are this system's.
    void ServeAscii(const std::function<void()>& next);
    // The local copy takes the remote file's time: the listed one, else the server's.
    void KeepRemoteTime();
    void FileUpload();
    void UploadDecided(const QString& decision, qint64 remoteSize);
    void Upload(qint64 offset);
    void Uploaded();
    void FolderDownload();
    // The folder's entries, as the session read them, become children.
    void AddListedEntries(const QList<RemoteEntry>& entries);
    // True when the listed name may become a child; else it is left out into the failed
    // queue with the reason (a name no local file can have, a folder too deep).
    bool Admitted(const QString& name, bool folder, bool tooDeep);
    void FolderUpload();
    void Progress(qint64 count);
    void Fail(const QString& why);
    // A failed request's outcome: a resume the server did not honour is not tried again.
    void Failed(const RemoteOutcome& outcome);
    void Finish(QueueEvent event, const QString& text = {});
    bool Current(quint64 job) const { return job == m_job && Item(); }

    Global_Task& m_task;
    std::unique_ptr<WorkerPanel> m_panel;
    RemoteFileSystem* m_fs = nullptr;
    // What only FTP has, when the session speaks it.
    FtpExtension* m_ftp = nullptr;
    std::function<void(const RemoteOutcome&)> m_then;
    quint64 m_job = 0;
    // The item's site, and the site the session logged in to (none while it has not).
    RemoteSite m_site;
    std::optional<RemoteSite> m_loginOf;
    QString m_remote, m_target, m_partFile;
    qint64 m_expected = 0, m_offset = 0;
    // The file's size as its folder's listing gave it exactly, and as the server gave
    // it when asked; -1 when not known.
    qint64 m_listedSize = -1, m_statedSize = -1;
    QDateTime m_remoteTime; // UTC, from the listing or the server; invalid when not known
    // The part file beside the local one was written by this program of this very file.
    bool m_partIsOurs = false;
    // The server would not tell the size, and a local file is in the way: the file is
    // fetched first, and the question asked once it is whole.
    bool m_decideWhenWhole = false;
    // The two checksums of a file, the local one computed while the server computes its
    // own; the step that follows once they agree.
    LocalChecksum m_localChecksum;
    QString m_sumFile, m_localAlgorithm, m_localSum, m_localSumError;
    bool m_localSumDone = false;
    std::optional<FileChecksum> m_serverSum;
    std::function<void()> m_whenWhole;
    bool m_downloading = false;
    bool m_ascii = false;
    int m_queuedPercent = 0;
    QElapsedTimer m_redraw;
    QElapsedTimer m_started;
    // The ranges of the download at hand, and the connections lent for them.
    std::unique_ptr<SegmentedDownload> m_ranges;
    int m_lent = 0;
    QString m_lentServer;
};
