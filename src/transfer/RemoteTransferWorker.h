// A transfer worker on the remote file system interface: its own connection (for SFTP an
// SSH session) and progress panel. It runs one queue item at a time (log in or reuse the
// login, read the remote entry, the existing-file decision, the file from its start or
// from an offset into a part file), expands folders both ways and reports the outcome to
// the scheduler's FinishItem, with the same rules as the FTP worker.
#pragma once

#include "QueueManager.h"
#include "RemoteFileSystem.h"
#include "TransferWorker.h"
#include "WorkerPanel.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

class Global_Task;

class RemoteTransferWorker : public TransferWorker {
    Q_OBJECT
public:
    RemoteTransferWorker(Global_Task& task, std::unique_ptr<WorkerPanel> panel);
    ~RemoteTransferWorker() override;

    bool Serves(const QueueItem* item) const override;
    void StartItem() override;
    void Stop() override;
    void HidePanel() override { m_panel->Hide(); }

private:
    // Runs request on the connection; then(outcome) follows unless the worker stopped or
    // moved on meanwhile.
    void Call(const std::function<void()>& request, std::function<void(const RemoteOutcome&)> then);
    // Logs in for the item unless the connection is already logged in as it, then next.
    void LoggedIn(std::function<void()> next);
    void StartFile();
    void FileDownload();
    void DownloadKnown(const RemoteEntry& remote);
    void DownloadDecided(const QString& decision, qint64 remoteSize, bool localLonger);
    void Download(bool resume, bool replacing, qint64 remoteSize);
    void FileUpload();
    void UploadDecided(const QString& decision, qint64 remoteSize);
    void Upload(qint64 offset);
    void FolderDownload();
    void FolderUpload();
    void Progress(qint64 count);
    void Fail(const QString& why);
    void Finish(QueueEvent event, const QString& text = {});

    Global_Task& m_task;
    std::unique_ptr<WorkerPanel> m_panel;
    RemoteFileSystem* m_fs = nullptr;
    std::function<void(const RemoteOutcome&)> m_then;
    quint64 m_job = 0;
    QString m_site, m_user, m_pass, m_loginSite, m_loginUser, m_loginPass;
    QString m_remote, m_target, m_partFile;
    qint64 m_expected = 0, m_offset = 0;
    bool m_downloading = false;
    int m_queuedPercent = 0;
    QElapsedTimer m_redraw;
    QElapsedTimer m_started;
};
