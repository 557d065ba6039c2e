// The operations on the two queues: adding items, their fields, the state machine of
// transfer events with the folder roll-up, copies to the failed queue, resubmission and
// the delete commands. It holds no items of its own; the settings it follows (the
// attempts allowed, deleting completed items) come from the program's settings source.
#pragma once

#include "QueueModel.h"
#include "QueueRecord.h"
#include "SettingsSource.h"

#include <optional>

enum class QueueEvent {
    UploadFinished,
    DownloadFinished,
    FileCancel,
    SkipFile,
    AttemptFailed,
    FolderStart,
    ExpansionDone,
    FileStart,
    DownloadFolderComplete,
    UploadFolderComplete,
    FolderCancel,
    // Not to be tried again: straight into the failed queue with the reason.
    Refused,
};

class queue_manager {
public:
    queue_manager(QueueModel& queue, QueueModel& failQueue, const SettingsSource& settings);

    QueueModel& Queue() const { return m_queue; }
    QueueModel& FailQueue() const { return m_failQueue; }

    // A new item for the record; a folder gets no size. The site's encryption is kept
    // where it is not "if available", and the SFTP fields only for an SFTP site.
    QueueItem* AddItem(QueueModel& tree, const QueueRecord& record, bool isFolder,
                       QueueItem* parent = nullptr);

    // A child of a folder being expanded: it transfers for the same site as the folder
    // (its host, user, password and encryption are the folder's, also in "Proxy" mode).
    // modified: the remote file's time from the folder's listing (UTC "yyyyMMddHHmmss").
    QueueItem* AddChild(QueueModel& tree, QueueItem* folder, const QString& local,
                        const QString& remote, const QString& size, bool isFolder,
                        const QByteArray& modified = {});

    // "remote_path" (the ancestors' main texts and the item's joined by "/"), "op",
    // "local_path", "size", "status", "attempts", "host", "user", "pass" (unscrambled),
    // "tls" (the encryption choice's word, "" for "if available"), "modified" (the remote
    // file's listed time, UTC "yyyyMMddHHmmss", or ""), "protocol" ("sftp", "" for FTP),
    // "keyfile" (an SFTP site's key file), "verified" (how a transferred file was found
    // whole).
    static QByteArray GetField(const QueueItem* item, const QString& key);
    // The item's fields, whole or one by one (the ones the scheduler reads on every scan
    // cost no more than their column).
    static QueueRecord Record(const QueueItem* item);
    static RemoteSite SiteOf(const QueueItem* item);
    static bool Downloading(const QueueItem* item);
    static QString LocalPath(const QueueItem* item);
    static QString RemotePath(const QueueItem* item);
    // The server as the item names it ("host", "host:port").
    static QString Server(const QueueItem* item);
    // The size in bytes; 0 where the item has none.
    static qint64 SizeBytes(const QueueItem* item);
    // The transferred percentage, and the attempts made (0 where not a number).
    static int Percent(const QueueItem* item);
    static int AttemptsMade(const QueueItem* item);
    // An item of the failed queue: why it failed.
    static QString FailureText(const QueueItem* item);
    // How the transferred file was found whole.
    static QString VerifiedText(const QueueItem* item);
    static void SetVerifiedText(QueueModel& tree, QueueItem* item, const QString& how);
    // The names on the server turned out to be in another character set than the item's.
    static QByteArray NamesCharset(const QueueItem* item);
    static void SetNamesCharset(QueueModel& tree, QueueItem* item, const QByteArray& charset);
    // columns with the site's choices of `from` (encryption, data connections, character
    // set, protocol, key file) put in their places past the shown ones.
    static QByteArrayList WithSiteChoices(const QueueItem* from, QByteArrayList columns);
    static QByteArray GetColumn(const QueueItem* item, int number) { return item->column(number); }
    static void SetColumn(QueueModel& tree, QueueItem* item, int number, const QByteArray& text) {
        tree.setColumn(item, number, text);
    }
    // The transferred percentage, which runs the folder roll-up, and the attempts made.
    void SetPercent(QueueModel& tree, QueueItem* item, int percent);
    static void SetAttempts(QueueModel& tree, QueueItem* item, int attempts);
    void ApplyEvent(QueueModel& tree, QueueItem* item, QueueEvent event, const QString& text = {});

    void CopyToFailedQueue(const QueueItem* item, const QString& errorText);
    // The entry of folder is not transferred: the failed queue says which and why, with
    // the folder's site, so that it is tried on the same site again.
    void LeaveOut(const QueueItem* folder, const QString& name, const QString& why);
    // Items in selection order; with move, each is deleted from the working queue after
    // it was copied (a child deleted with its folder before is passed over).
    void CopySelectedToFailed(const QList<QueueItem*>& selected, bool move);
    static void DeleteSelected(QueueModel& tree, const QList<QueueItem*>& selected);
    static void DeleteCompleted(QueueModel& tree);
    // New waiting top-level items in target for the selected ones, with zero attempts.
    static void CopyItemsForRetry(const QList<QueueItem*>& selected, QueueModel& target);
    // target becomes a copy of source with zero attempts everywhere; source is emptied.
    static void ReplaceFromTree(QueueModel& target, QueueModel& source);

    // "Start Transfer": completed items go, and every other item, children included,
    // becomes a waiting top-level item with zero attempts; an expanded folder is left
    // out for its entries, so nothing is queued twice. False when nothing is left.
    bool RestartFlat();
    // A queue read back from a file may hold items that were running when it was saved
    // (a crash or a kill): they wait again, or no scan would ever start them.
    static void ResumeInterrupted(QueueModel& tree);
    // Items of a queue read from a file whose local path is not a plain absolute path
    // (relative, or with "." or ".." in it) are not transferred: each goes to the
    // failed queue with the reason (from the failed queue itself, its path is cleared
    // and the reason given). Returns how many were refused.
    int RefuseUnsafeLocalPaths(QueueModel& tree);
    // A download that has written part of its local file: a later attempt, also after
    // a restart of the program, resumes it instead of asking.
    static bool PartialDownload(const QueueItem* item);
    static void SetPartialDownload(QueueModel& tree, QueueItem* item, bool partial);
    // The size column is the file's exact size in bytes (from its folder's listing, or a
    // pane's row that had it): a download that brings another count failed. Items
    // written before this mark, and sizes from kilobytes, have none.
    // An item the user holds back: the scheduler passes it by until it is released.
    static bool Held(const QueueItem* item);
    static void SetHeld(QueueModel& tree, QueueItem* item, bool held);
    // An item the scheduler starts before the others that wait.
    static bool HighPriority(const QueueItem* item);
    static void SetHighPriority(QueueModel& tree, QueueItem* item, bool high);
    // The file at the item's destination that the user agreed to replace (a
    // synchronisation's preview): its size then, and a local file's time (UTC seconds; 0
    // for a server's file). While the destination is still that file the worker replaces it
    // without asking; one that changed since is asked about as ever.
    struct Replacing {
        qint64 size = -1;
        qint64 utcSeconds = 0;
    };
    static std::optional<Replacing> Replaces(const QueueItem* item);
    static void SetReplaces(QueueModel& tree, QueueItem* item, const Replacing& what);
    static bool SizeExact(const QueueItem* item);
    static void SetSizeExact(QueueModel& tree, QueueItem* item);
    // Both queues, not shown but in the row's tooltip: how the transferred file was
    // found whole ("SHA-256 verified", "size checked", "size not checked").
    static constexpr int kVerifiedColumn = 16;
    // The server did not resume as it said: the next attempt transfers the whole file
    // without asking again. Cleared with the partial mark.
    static bool RestartFromZero(const QueueItem* item);
    static void SetRestartFromZero(QueueModel& tree, QueueItem* item);

    // 3, 4, 10, 11.
    static bool Completed(int state);
    // The waiting state an item gets when it is copied: folders start over as
    // FolderWaiting, everything else as FileWaiting.
    static int WaitingState(int state);

private:
    void RollUp(QueueModel& tree, QueueItem* item);
    // A downloaded folder takes the time its parent's listing gave it.
    void KeepFolderTime(const QueueItem* folder) const;

    QueueModel& m_queue;
    QueueModel& m_failQueue;
    const SettingsSource& m_settings;
};
