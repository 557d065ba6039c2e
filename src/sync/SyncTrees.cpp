/*
 * Reads both trees of a pair and plans them. The local tree is read at once from the disk and the
 * server's through the tree listing; then the server clock's shift is learned if needed, same-size
 * files are compared by checksum, and the plan is made. After the listing, each step is one
 * request on the shared session through Call, whose answer runs from the event loop. The steps
 * chain as callbacks from Listed through ProbeClock, Checksums and NextChecksum to MakePlan, which
 * emits planned. m_stopping sends each stage straight to MakePlan; m_asking keeps Running true
 * from the listing's end to the plan.
 */
#include "SyncTrees.h"

#include "LocalChecksum.h"
#include "RemotePath.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTimer>

namespace {
// The name of the small file that teaches the server's clock starts so.
constexpr char kProbePrefix[] = ".quillon-clock-";
} // namespace

SyncTrees::SyncTrees(RemoteFileSystem& fs, QObject* parent)
    : QObject(parent), m_fs(fs), m_list(fs) {
    connect(&m_list, &RemoteTreeList::progress, this, &SyncTrees::progress);
    connect(&m_list, &RemoteTreeList::finished, this, &SyncTrees::Listed);
}

// A link is never a folder, even one pointing at a folder. Folders carry size -1, and times are in
// UTC so they can be compared with the server's.
SyncFile SyncTrees::LocalFile(const QFileInfo& info, const QString& path) {
    SyncFile f;
    f.path = path;
    f.link = info.isSymLink();
    f.folder = !f.link && info.isDir();
    f.size = f.folder ? -1 : info.size();
    f.modified = info.lastModified().toUTC();
    return f;
}

// Hidden and system entries are listed too; without FollowSymlinks a linked folder is listed but
// not entered. Paths are relative to the top, as "sub/a.txt".
QList<SyncFile> SyncTrees::LocalFiles(const QString& folder) {
    QList<SyncFile> files;
    const QDir top(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        files.append(LocalFile(info, top.relativeFilePath(info.filePath())));
    }
    return files;
}

void SyncTrees::Plan(const QString& localFolder, const QString& remoteFolder,
                     const SyncOptions& options, const SyncState& state) {
    // Every field of the last plan is reset, so one SyncTrees can plan again; Remote() is empty
    // until the listing ends.
    m_options = options;
    m_state = state;
    m_plan = SyncPlan();
    m_top = remoteFolder;
    m_shiftFrom.clear();
    m_checksumNote.clear();
    m_localTop = localFolder;
    m_stopping = false;
    m_local = LocalFiles(localFolder);
    m_remote.clear();
    m_list.Start(remoteFolder);
}

void SyncTrees::Stop() {
    m_stopping = true;
    m_list.Stop();
}

void SyncTrees::Listed() {
    QList<QPair<QString, RemoteEntry>> listed;
    listed.reserve(m_list.Entries().size());
    for (const RemoteTreeList::Entry& e : m_list.Entries()) {
        // A clock probe another run left behind (it was cut short) is no file of the tree.
        if (e.entry.name.startsWith(QLatin1String(kProbePrefix))) continue;
        listed.append({e.path, e.entry});
    }
    m_remote = SyncPlanner::FromEntries(listed);
    m_unread.clear();
    // Paths are below the top, so an empty path stands for the top itself.
    for (const RemoteTreeList::Unread& u : m_list.UnreadFolders())
        m_unread.append(u.folder);
    // A walk stopped before its end read less than the whole tree.
    if (!m_list.Complete() && m_unread.isEmpty()) m_unread.append(QString());
    // Stopped: the plan is made from what was listed, with neither clock nor checksums.
    if (m_stopping) return MakePlan();
    // Times to the minute on the server's clock: the newest such file's exact time tells
    // how far that clock runs from this machine's reading of it.
    const SyncFile* newest = nullptr;
    for (const SyncFile& f : m_remote)
        if (!f.folder && !f.link && f.precision == RemoteEntry::Minute && f.modified.isValid() &&
            (!newest || f.modified > newest->modified))
            newest = &f;
    // Nothing is asked when no file is to the minute or a shift is already set in the options.
    if (!newest || m_options.serverShiftSeconds != 0) return Checksums();
    m_asking = true;
    const QString path = newest->path;
    const QDateTime listedTime = newest->modified;
    Call([this, path] { m_fs.StatTime(RemotePath::join(m_top, path)); },
         [this, path, listedTime](const RemoteOutcome& outcome) {
             // Only an answer to the second teaches the shift; when the shift still comes out 0, a
             // probe file is tried instead.
             if (outcome.ok && m_fs.Stated().precision == RemoteEntry::Second) {
                 m_options.serverShiftSeconds =
                     SyncPlanner::LearnShift(listedTime, m_fs.Stated().modified);
                 m_shiftFrom = QStringLiteral("the exact time of ") + path;
             }
             if (m_options.serverShiftSeconds != 0) return Checksums();
             ProbeClock();
         });
}

// One request at a time: the done signal is bound for one answer and dropped at its first, and the
// answer is handed on at the next turn of the loop.
void SyncTrees::Call(const std::function<void()>& request,
                     std::function<void(const RemoteOutcome&)> then) {
    m_request = connect(&m_fs, &RemoteFileSystem::done, this,
                        [this, then = std::move(then)](const RemoteOutcome& outcome) {
                            disconnect(m_request);
                            // From the loop: the session has ended its request.
                            QTimer::singleShot(0, this, [then, outcome] { then(outcome); });
                        });
    request();
}

void SyncTrees::ProbeClock() {
    // Some servers give the exact time on their own clock as well (vsftpd keeping local
    // time): a file written now and listed tells how that clock reads this moment. It
    // goes again at once; a server that takes no file leaves the times as they are.
    auto empty = std::make_shared<QTemporaryFile>();
    // An empty local file is what is sent; the shared pointer keeps it alive until the upload's
    // answer has run.
    if (m_stopping || !empty->open()) return Checksums();
    empty->close();
    // The time in the name sets each probe apart, and Listed skips every name with the prefix.
    const QString name =
        QLatin1String(kProbePrefix) + QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString remote = RemotePath::join(m_top, name);
    // Taken before the upload, as the moment the server's clock is compared with.
    const QDateTime written = QDateTime::currentDateTimeUtc();
    Call([this, empty, remote] { m_fs.Upload(empty->fileName(), remote, 0); },
         [this, empty, name, remote, written](const RemoteOutcome& sent) {
             if (!sent.ok) return Checksums();
             Call([this] { m_fs.List(m_top); },
                  [this, name, remote, written](const RemoteOutcome& listed) {
                      if (listed.ok) {
                          for (const RemoteEntry& e : m_fs.Entries()) {
                              // Only the probe's own entry, listed to the minute, teaches the
                              // shift.
                              if (e.name != name || e.precision != RemoteEntry::Minute) continue;
                              m_options.serverShiftSeconds =
                                  SyncPlanner::LearnShift(e.modified, written);
                              if (m_options.serverShiftSeconds != 0)
                                  m_shiftFrom = QStringLiteral("a file written to learn it");
                          }
                      }
                      // The probe goes whether or not the shift was learned; a failed deletion is
                      // only logged.
                      Call([this, remote] { m_fs.Delete(remote); },
                           [this, remote](const RemoteOutcome& deleted) {
                               if (!deleted.ok)
                                   emit logLine(QStringLiteral("%1 could not be deleted: %2")
                                                    .arg(remote, deleted.message));
                               Checksums();
                           });
                  });
         });
}

void SyncTrees::Checksums() {
    // Reset so that no comparison from an earlier plan carries over.
    m_options.sameContent.clear();
    m_toHash.clear();
    m_hashed = 0;
    if (!m_options.checksum || m_stopping) return MakePlan();
    const QString algorithm = m_fs.ChecksumAlgorithm();
    if (algorithm.isEmpty() || !LocalChecksum::Knows(algorithm)) {
        m_checksumNote = QStringLiteral("The server offers no checksums: files are compared by "
                                        "time and size");
        return MakePlan();
    }
    // Only files of the same size on both sides are hashed. A local file the server lacks gets -1,
    // which no file size equals; links, folders and unknown server sizes are left out.
    QHash<QString, qint64> sizes;
    for (const SyncFile& r : m_remote)
        if (!r.folder && !r.link && r.size >= 0) sizes.insert(r.path, r.size);
    for (const SyncFile& l : m_local)
        if (!l.folder && !l.link && sizes.value(l.path, -1) == l.size) m_toHash.append(l.path);
    if (!m_hasher) m_hasher = new LocalChecksum(this);
    NextChecksum();
}

// One file at a time: the server's checksum is asked, then the local file is hashed by the
// algorithm the server named.
void SyncTrees::NextChecksum() {
    if (m_toHash.isEmpty() || m_stopping) {
        // The count takes only files hashed on both sides, so a stop partway counts those done.
        if (m_options.checksum && m_checksumNote.isEmpty())
            m_checksumNote = QStringLiteral("%1 file(s) of the same size compared by %2")
                                 .arg(m_hashed)
                                 .arg(m_fs.ChecksumAlgorithm());
        return MakePlan();
    }
    const QString path = m_toHash.takeFirst();
    Call([this, path] { m_fs.Checksum(RemotePath::join(m_top, path)); },
         [this, path](const RemoteOutcome& o) {
             // A file the server would not hash is compared by its time and size.
             if (!o.ok) return NextChecksum();
             const FileChecksum theirs = m_fs.Checksummed();
             m_hasher->Start(QDir(m_localTop).filePath(path), theirs.algorithm,
                             [this, path, theirs](const QString& hex, const QString& error) {
                                 if (error.isEmpty()) {
                                     // A local file that could not be hashed stays out of
                                     // sameContent and is compared by time and size.
                                     m_options.sameContent.insert(path, hex == theirs.hex);
                                     ++m_hashed;
                                 }
                                 NextChecksum();
                             });
         });
}

void SyncTrees::MakePlan() {
    m_asking = false;
    // The options carry the learned shift and the checksum results to the planner.
    m_plan = SyncPlanner::Plan(m_local, m_remote, m_unread, m_options, m_state);
    emit planned();
}
