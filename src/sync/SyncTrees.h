// Both trees of a synchronisation read and planned: the local folder from the disk, the
// server folder through a session's tree listing, then the plan. The server's tree is
// listed as a chain of the session's requests; the local one is read at once.
#pragma once

#include "RemoteTreeList.h"
#include "SyncPlan.h"

#include <QObject>

#include <memory>

class SyncTrees : public QObject {
    Q_OBJECT
public:
    // Requests go to fs, which must be logged in.
    explicit SyncTrees(RemoteFileSystem& fs, QObject* parent = nullptr);

    // The local folder's files (links as links, never entered), paths below it.
    static QList<SyncFile> LocalFiles(const QString& folder);

    void Plan(const QString& localFolder, const QString& remoteFolder, const SyncOptions& options,
              const SyncState& state = {});
    bool Running() const { return m_list.Running(); }
    const SyncPlan& Planned() const { return m_plan; }

signals:
    // The server's tree so far, while it is listed.
    void progress(int folders, int entries);
    void planned();

private:
    RemoteTreeList m_list;
    QList<SyncFile> m_local;
    SyncOptions m_options;
    SyncState m_state;
    SyncPlan m_plan;
};
