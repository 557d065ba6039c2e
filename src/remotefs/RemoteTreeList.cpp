/*
 * Lists a remote tree breadth first, with one request in flight at a time. Start queues the top as
 * the empty relative folder. Next lists the first folder in m_pending, and Listed records that
 * folder's entries and queues its subfolders before calling Next again. The continuation of each
 * request waits in m_then, and the fs done() handler takes it out and clears it, so a report for a
 * request the walk did not make finds m_then empty and is ignored. A folder that cannot be read
 * goes to m_unread; after a lost connection, Reconnect leaves the folder at the head of m_pending
 * and resumes there.
 */
#include "RemoteTreeList.h"

#include "RemotePath.h"

namespace {
// Reconnects in a row before the walk gives up. Each successful listing sets m_retries back to 0,
// so only a fourth Reconnect with no listing in between ends the walk.
constexpr int kRetries = 3;

// Joins a relative path under folder, where "" is the top itself: Below("", "a") is "a" and
// Below("a", "b") is "a/b".
QString Below(const QString& folder, const QString& name) {
    return folder.isEmpty() ? name : folder + u'/' + name;
}
} // namespace

RemoteTreeList::RemoteTreeList(RemoteFileSystem& fs, QObject* parent) : QObject(parent), m_fs(fs) {
    // The continuation is taken out before it runs, so a request made inside it can set the next
    // one. A pending Stop ends the walk here without running the continuation, and it marks the
    // walk stopped so Finish names what was left.
    connect(&m_fs, &RemoteFileSystem::done, this, [this](const RemoteOutcome& outcome) {
        if (!m_then) return; // not a request of the walk
        Then then = std::exchange(m_then, nullptr);
        if (std::exchange(m_stopping, false)) {
            m_stopped = true;
            return Finish();
        }
        then(outcome);
    });
}

// m_then is set before the request starts, so a done() that fs reports at once still finds its
// continuation.
void RemoteTreeList::Call(const std::function<void()>& request, Then then) {
    m_then = std::move(then);
    request();
}

void RemoteTreeList::Start(const QString& top) {
    m_top = RemotePath::trimmed(top);
    m_entries.clear();
    m_unread.clear();
    m_pending = {QString()};
    m_retries = 0;
    m_folders = 0;
    m_stopped = false;
    m_stopping = false;
    m_running = true;
    Next();
}

void RemoteTreeList::Next() {
    // An empty queue means every folder was tried.
    if (m_pending.isEmpty()) return Finish();
    if (!m_fs.Connected()) return Reconnect();
    const QString folder = m_pending.first();
    const QString path = folder.isEmpty() ? m_top : RemotePath::join(m_top, folder);
    // Hidden entries too; where the listing landed, to tell a link from a folder.
    m_fs.listHidden = true;
    m_fs.askListedFolder = true;
    Call([this, path] { m_fs.List(path); },
         [this, folder](const RemoteOutcome& outcome) { Listed(folder, outcome); });
}

void RemoteTreeList::Listed(const QString& folder, const RemoteOutcome& outcome) {
    // If the connection is still up, the listing itself failed: the folder is named with the
    // server's message and dropped. If the connection was lost, the folder stays first in
    // m_pending and Reconnect resumes with it.
    if (!outcome.ok) {
        // The connection went during the listing: opened again, the folder listed again.
        if (!m_fs.Connected()) return Reconnect();
        m_unread.append({folder, outcome.message});
        m_pending.removeFirst();
        return Next();
    }
    m_retries = 0;
    m_pending.removeFirst();
    const QString path = folder.isEmpty() ? m_top : RemotePath::join(m_top, folder);
    const QString landed = m_fs.ListedFolder();
    // The top is never taken for a link. An empty landed folder means the server did not say, and
    // the folder counts as read. Otherwise the paths are compared after trimming: for top "/x",
    // folder "a/b" requested as "/x/a/b" that lands at "/y" is a link.
    if (!folder.isEmpty() && !landed.isEmpty() &&
        RemotePath::trimmed(landed) != RemotePath::trimmed(path)) {
        // A link the server followed: listed as a link, its target's entries left out.
        for (Entry& e : m_entries) {
            // The folder's own entry was added when its parent was listed; it is found by its
            // relative path and turned into a link, so its target's entries are never recorded.
            if (e.path == folder) e.entry.kind = RemoteEntry::Link;
        }
        return Next();
    }
    ++m_folders;
    // Depth is the number of slashes plus one, with the top at 0: "a" is 1 and "a/b" is 2. A
    // subfolder one level deeper than this is queued only while it stays within kMaxDepth. The
    // child of a folder at depth 32 is recorded as an entry but named unread.
    const int depth = folder.isEmpty() ? 0 : int(folder.count(u'/')) + 1;
    for (const RemoteEntry& e : m_fs.Entries()) {
        // Names that RemotePath::walkable refuses are neither recorded nor entered.
        if (!RemotePath::walkable(e.name)) continue;
        const QString child = Below(folder, e.name);
        m_entries.append({child, e});
        if (e.kind != RemoteEntry::Folder) continue;
        if (depth + 1 > kMaxDepth) {
            m_unread.append(
                {child, QStringLiteral("nested deeper than %1 folders").arg(kMaxDepth)});
            continue;
        }
        m_pending.append(child);
    }
    emit progress(m_folders, int(m_entries.size()));
    Next();
}

void RemoteTreeList::Reconnect() {
    if (++m_retries > kRetries) {
        // What is left cannot be read: every folder still to list is named.
        for (const QString& folder : std::as_const(m_pending))
            m_unread.append({folder, QStringLiteral("the connection to %1 could not be opened "
                                                    "again")
                                         .arg(m_fs.Site().host)});
        m_pending.clear();
        return Finish();
    }
    // Next runs whatever the connect outcome. If the session is still not connected, Next calls
    // Reconnect again, which uses up the next retry.
    Call([this] { m_fs.Connect(m_fs.Site()); }, [this](const RemoteOutcome&) { Next(); });
}

// Clearing m_then makes a late done() a no-op. After a Stop, the folder that was in flight is
// still in m_pending, so it is named "stopped" along with the rest and Complete() turns false.
void RemoteTreeList::Finish() {
    m_running = false;
    m_then = nullptr;
    if (m_stopped) {
        for (const QString& folder : std::as_const(m_pending))
            m_unread.append({folder, QStringLiteral("stopped")});
        m_pending.clear();
    }
    emit finished();
}
