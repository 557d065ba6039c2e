// The recursive delete, one walk for every protocol, as a chain of requests of a remote
// file system: each row is deleted from the last one up; a folder is entered (listed,
// hidden entries too), its entries up to its first folder are deleted from the last
// listed up, that folder is entered the same way, and an emptied folder is removed; the
// folder above it is then listed again for what is left in it, as long as it lies inside
// the row being deleted. Where a protocol's listing may call a link to a folder a folder
// (FTP's machine listings that follow links), each folder is offered Delete first, which
// takes a link and which a real folder refuses: a link goes as a link and what it leads
// to stays. A lost connection is opened again (three times in a row at most) and the
// entry it was at is taken again.
#pragma once

#include "RemoteFileSystem.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class RemoteTreeDelete : public QObject {
    Q_OBJECT
public:
    // A folder nested deeper than this below its row is not entered.
    static constexpr int kMaxDepth = 32;

    struct Item {
        QString path;
        bool folder = false; // a folder to empty; a link is deleted as a link
    };

    // Requests go to fs, one at a time; its done() reports are taken while the walk waits
    // for one of its own.
    explicit RemoteTreeDelete(RemoteFileSystem& fs, QObject* parent = nullptr);

    // Deletes the items, the last one first; finished() when every one has been tried.
    void Start(const QList<Item>& items);
    bool Running() const { return m_running; }
    // The job ends once the request it is at has ended (finished() with no reason).
    void Stop() { m_stopping = m_running; }
    // The entries of a folder's listing the walk takes next: in listing order, up to and
    // including the first folder; names it may not take are left out.
    static QList<Item> FolderContents(const QList<RemoteEntry>& entries, const QString& folder);
    // Entries that could not be deleted in this job (each named by failed()).
    int Failures() const { return m_failures; }
    // Whether the server's current folder may have changed since the job started (FTP's
    // listings and removals move it): a folder it was in is then named again.
    bool MovedServer() const { return m_movedServer; }

    // Each listing asks where it landed: a folder whose listing lands elsewhere (a link
    // the server follows) is not emptied through its name.
    bool checkListedFolder = false;

signals:
    // A folder's listing, for the cache: fs's ListingText() and Entries() hold it.
    void listed(const QString& folder);
    // An entry that could not be deleted; its row ends there, and the next one goes on.
    void failed(const QString& path, const QString& why);
    // A line for the log: a new login that failed.
    void note(const QString& line);
    // The job ended: stopped is empty when every row was tried, else why it stopped.
    void finished(const QString& stopped);

private:
    using Then = std::function<void(const RemoteOutcome&)>;
    void Call(const std::function<void()>& request, Then then);
    void StartNextRow();
    void EnterOrDelete();
    void EnterFolder(const QString& path);
    void FolderListed(const QString& folder);
    void NextStep();
    void RemoveEmptied();
    void AfterRemoval(const QString& where);
    void EntryFailed(const QString& path, const QString& why);
    void Reconnect();
    void Finish(const QString& stopped = {});
    int Depth(const QString& path) const;

    RemoteFileSystem& m_fs;
    Then m_then;
    bool m_running = false;
    bool m_stopping = false;
    // The rows still to delete and the entries of the folder being emptied (both last in,
    // first out), the row being deleted, the folder being emptied.
    QList<Item> m_rows;
    QList<Item> m_contents;
    QString m_top;
    QString m_emptying;
    // The entry deleted or entered next (again, after a lost connection).
    Item m_current;
    bool m_relistEmptying = false; // a link went: the folder being emptied is listed again
    // Paths of the row that were deleted or entered once: one that is listed again could
    // not be deleted, and is not tried a second time.
    QSet<QString> m_tried;
    int m_failures = 0;
    int m_retries = 0;
    bool m_movedServer = false;
};
