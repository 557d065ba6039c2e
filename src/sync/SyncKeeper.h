// "Keep the server up to date": the local folder watched, and what changes in it uploaded
// into the server's folder through the working queue, on a connection of its own, until
// stopped. What is there when it starts is taken as on the server already.
#pragma once

#include "SyncRuns.h"
#include "SyncWatch.h"

#include <QObject>

#include <functional>
#include <memory>

class SyncKeeper : public QObject {
    Q_OBJECT
public:
    using Maker = std::function<std::unique_ptr<RemoteFileSystem>()>;

    SyncKeeper(queue_manager& queues, QueueScheduler& scheduler, const QString& stateFolder,
               QObject* parent = nullptr);
    ~SyncKeeper() override;

    // Watches localFolder from now on; failed() when the server cannot be reached.
    void Start(const RemoteSite& site, const Maker& make, const QString& localFolder,
               const QString& remoteFolder, const SyncOptions& options);
    void Stop();
    bool Watching() const { return m_watch.Watching(); }
    QString LocalFolder() const { return m_local; }

    void Transferred(const QueueRecord& record) { m_runs.Transferred(record); }

signals:
    // Uploads of these files were queued.
    void queued(const QStringList& paths);
    void failed(const QString& why);
    void logLine(const QString& line);

private:
    void Changed();
    QString StateFile() const;

    QString m_stateFolder, m_local, m_remote;
    RemoteSite m_site;
    SyncOptions m_options;
    std::unique_ptr<RemoteFileSystem> m_fs;
    SyncWatch m_watch;
    SyncRuns m_runs;
    // The local tree as last sent.
    QList<SyncFile> m_sent;
    QMetaObject::Connection m_request;
};
