// What a synchronisation of a local folder and a server folder would do, worked out from
// both trees' listings before anything is changed: each file to upload, download or
// delete, each conflict for the user, each file left as it is and why. The plan is
// cautious by rule: it deletes nothing unless asked to and both trees were read whole,
// never replaces a newer file by an older one without asking, and compares times in UTC
// with the tolerance the listing's precision needs.
#pragma once

#include "RemoteFileSystem.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A file or folder of either tree, its path relative to the tree's top ("a/b.txt").
struct SyncFile {
    QString path;
    bool folder = false;
    bool link = false; // a link: left as it is, on either side
    qint64 size = -1;
    QDateTime modified; // UTC; invalid when not known
    // How far the time can be trusted (a local file's is exact).
    RemoteEntry::Precision precision = RemoteEntry::Second;
};

// What each file was at the last synchronisation of the pair, for both ways.
struct SyncRecord {
    qint64 size = -1;
    QDateTime local, remote; // UTC
};
using SyncState = QHash<QString, SyncRecord>;

struct SyncOptions {
    enum Direction { Up, Down, Both };
    Direction direction = Up;
    // Files gone on the other side are deleted (both ways: gone since the last run).
    bool deleteGone = false;
    // Names left out of the comparison altogether ("*.tmp", ".git"): matched against
    // each name, and against the path below the top.
    QStringList exclude;
    bool hidden = false; // names starting with "." are compared too
    // Added to the server's times that are not to the second (LIST times on a server
    // clock in another time zone); learned by the caller.
    qint64 serverShiftSeconds = 0;
    // Files of the same size on both sides are compared by their bytes' checksums (the
    // server's own, where it offers one) rather than by time alone.
    bool checksum = false;
    // What the checksums told, by path (true: the same bytes); filled by the caller.
    QHash<QString, bool> sameContent;
};

struct SyncAction {
    enum Kind { Upload, Download, DeleteLocal, DeleteRemote, Conflict, Skip };
    Kind kind = Skip;
    // Whether it changes anything (a transfer or a deletion), as a conflict or a skip does not.
    bool Acts() const { return kind != Conflict && kind != Skip; }
    QString path;
    bool folder = false;
    qint64 bytes = 0; // what it moves (uploads, downloads)
    QString why;      // in words, for the preview
    // A conflict: which sides hold the path and the file's size on each, for the user to
    // choose one (Resolved); a clash is a folder on one side and a file on the other,
    // which no choice settles.
    bool here = false, there = false, clash = false;
    qint64 hereSize = -1, thereSize = -1;
};

// The conflict settled the user's way: the local copy kept (uploaded, or deleted on the
// server when it is gone here), or the server's (downloaded, or deleted here). A clash,
// and anything that is not a conflict, comes back as it is.
SyncAction Resolved(const SyncAction& conflict, bool keepLocal);

struct SyncPlan {
    QList<SyncAction> actions; // in path order, a folder's deletion after its contents
    // Server folders that could not be read: nothing is deleted, and nothing under them
    // is compared.
    QStringList unread;
    int count(SyncAction::Kind kind) const;
    qint64 bytes(SyncAction::Kind kind) const;
};

namespace SyncPlanner {

// The plan for the two trees. remoteUnread: server folders the listing could not read
// ("" for the top); state: the pair's last synchronisation (both ways), empty for a first.
SyncPlan Plan(const QList<SyncFile>& local, const QList<SyncFile>& remote,
              const QStringList& remoteUnread, const SyncOptions& options,
              const SyncState& state = {});

// How a file here and the server's copy of it compare in time: +1 the local one is newer,
// -1 the server's, 0 the same time or not known; times to the minute within a minute, an
// hour apart to the minute (a daylight-saving change) alike, a day-only time never newer.
// serverShiftSeconds goes onto the server's times that are not to the second.
int Newer(const SyncFile& local, const SyncFile& remote, qint64 serverShiftSeconds);
// The same size (where both are known) and no newer either way.
bool Same(const SyncFile& local, const SyncFile& remote, qint64 serverShiftSeconds);

// How far a server's listing times run from what this machine reads them as (a server
// whose LIST shows its own time zone's clock), learned from one file: its listed time (to
// the minute) and its exact time (MDTM's, UTC). A whole number of quarter hours, as time
// zones are; 0 when the two do not tell (unknown, or apart by more than a minute from any
// quarter hour: the file changed in between). Goes into SyncOptions::serverShiftSeconds.
qint64 LearnShift(const QDateTime& listed, const QDateTime& exact);

// The state to keep for the pair once the plan has been made: each file both trees hold
// alike that the plan leaves alone, as it is now; for each path the plan acts on, the last
// run's record, which the action replaces once it has succeeded.
SyncState InStep(const QList<SyncFile>& local, const QList<SyncFile>& remote, const SyncPlan& plan,
                 const SyncState& last);

// The files of a listed tree, as the planner reads them.
QList<SyncFile> FromEntries(const QList<QPair<QString, RemoteEntry>>& entries);

} // namespace SyncPlanner
