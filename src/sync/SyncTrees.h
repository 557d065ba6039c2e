// Both trees of a synchronisation read and planned: the local folder from the disk, the
// server folder through a session's tree listing, then the plan. The server's tree is
// listed as a chain of the session's requests; the local one is read at once. Where the
// server's listing gives times to the minute on its own clock (a text listing), one file's
// exact time is asked too, which tells how far that clock runs from UTC.
#pragma once

#include "RemoteTreeList.h"
#include "SyncPlan.h"

#include <QMetaObject>

class LocalChecksum;
class QFileInfo;
#include <QObject>

class SyncTrees : public QObject {
    Q_OBJECT
public:
    // Requests go to fs, which must be logged in.
    explicit SyncTrees(RemoteFileSystem& fs, QObject* parent = nullptr);

    // The local folder's files (links as links, never entered), paths below it.
    static QList<SyncFile> LocalFiles(const QString& folder);
    // A local file or folder as the planner reads it, under the path given.
    static SyncFile LocalFile(const QFileInfo& info, const QString& path);

    void Plan(const QString& localFolder, const QString& remoteFolder, const SyncOptions& options,
              const SyncState& state = {});
    bool Running() const { return m_list.Running() || m_asking; }
    // Ends after the request it is at; nothing is then planned.
    void Stop();

    const SyncPlan& Planned() const { return m_plan; }
    // What the plan was made from.
    const QList<SyncFile>& Local() const { return m_local; }
    const QList<SyncFile>& Remote() const { return m_remote; }
    const SyncOptions& Options() const { return m_options; }
    // Why each unread server folder could not be read.
    const QList<RemoteTreeList::Unread>& Unread() const { return m_list.UnreadFolders(); }
    // How the server's clock was learned ("the exact time of a.txt", "a file written to
    // learn it"), the shift in Options().serverShiftSeconds; "" when none was needed.
    QString ShiftLearnedFrom() const { return m_shiftFrom; }
    // Under checksum: how the files were compared ("12 file(s) compared by SHA-256", or why
    // they could not be).
    QString ChecksumNote() const { return m_checksumNote; }

signals:
    // The server's tree so far, while it is listed.
    void progress(int folders, int entries);
    void planned();
    void logLine(const QString& line);

private:
    void Listed();
    void Call(const std::function<void()>& request, std::function<void(const RemoteOutcome&)> then);
    void ProbeClock();
    void Checksums();
    void NextChecksum();
    void MakePlan();

    RemoteFileSystem& m_fs;
    RemoteTreeList m_list;
    QList<SyncFile> m_local, m_remote;
    QStringList m_unread;
    SyncOptions m_options;
    SyncState m_state;
    SyncPlan m_plan;
    QString m_top, m_shiftFrom, m_checksumNote, m_localTop;
    // Under checksum: the pairs of the same size still to compare, and the hasher.
    QStringList m_toHash;
    LocalChecksum* m_hasher = nullptr;
    int m_hashed = 0;
    bool m_asking = false;
    bool m_stopping = false;
    QMetaObject::Connection m_request;
};
