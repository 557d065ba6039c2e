#include "RemoteTreeDelete.h"

#include "FtpExtension.h"
#include "RemotePath.h"

namespace {
// New logins in a row before the job gives up.
constexpr int kRetries = 3;
const QString kClosed = QStringLiteral("The delete stopped: the connection closed.");
} // namespace

RemoteTreeDelete::RemoteTreeDelete(RemoteFileSystem& fs, QObject* parent)
    : QObject(parent), m_fs(fs) {
    connect(&m_fs, &RemoteFileSystem::done, this, [this](const RemoteOutcome& outcome) {
        if (!m_then) return; // not a request of the walk
        Then then = std::exchange(m_then, nullptr);
        if (std::exchange(m_stopping, false)) return Finish();
        then(outcome);
    });
}

void RemoteTreeDelete::Call(const std::function<void()>& request, Then then) {
    m_then = std::move(then);
    request();
}

void RemoteTreeDelete::Start(const QList<Item>& items) {
    m_rows = items;
    m_contents.clear();
    m_failures = 0;
    m_retries = 0;
    m_movedServer = false;
    m_running = true;
    StartNextRow();
}

void RemoteTreeDelete::StartNextRow() {
    m_contents.clear();
    m_emptying.clear();
    m_relistEmptying = false;
    if (m_rows.isEmpty()) return Finish();
    m_current = m_rows.takeLast();
    m_top = m_current.path;
    m_tried.clear();
    if (!m_fs.Connected()) return Reconnect();
    EnterOrDelete();
}

void RemoteTreeDelete::EnterOrDelete() {
    const Item item = m_current;
    m_tried.insert(item.path);
    // A folder whose listing may have been a link's is offered Delete first.
    if (item.folder && !m_fs.ListsLinksAsFolders()) return EnterFolder(item.path);
    Call([this, item] { m_fs.Delete(item.path); },
         [this, item](const RemoteOutcome& outcome) {
             if (item.folder && !outcome.ok) {
                 // Not a link: a folder, entered and emptied.
                 if (!m_fs.Connected()) return Reconnect();
                 return EnterFolder(item.path);
             }
             if (!outcome.ok) return EntryFailed(item.path, outcome.message);
             if (!m_fs.Connected()) return Finish(kClosed);
             // A link taken for a folder went: the folder holding it was listed only up
             // to it.
             if (item.folder && !m_emptying.isEmpty()) m_relistEmptying = true;
             NextStep();
         });
}

int RemoteTreeDelete::Depth(const QString& path) const {
    return int(path.mid(m_top.size()).count(u'/'));
}

void RemoteTreeDelete::EnterFolder(const QString& path) {
    m_current = {path, true};
    m_emptying = path;
    if (Depth(path) > kMaxDepth)
        return EntryFailed(path, QStringLiteral("nested deeper than %1 folders").arg(kMaxDepth));
    // Hidden entries too: a folder that still holds one cannot be removed.
    m_fs.listHidden = true;
    m_fs.askListedFolder = checkListedFolder;
    Call([this, path] { m_fs.List(path); },
         [this, path](const RemoteOutcome& outcome) {
             if (outcome.ok) {
                 m_movedServer = true;
                 const QString landed = m_fs.ListedFolder();
                 if (checkListedFolder && !landed.isEmpty() &&
                     RemotePath::trimmed(landed) != RemotePath::trimmed(path))
                     return EntryFailed(path,
                                        QStringLiteral("the server took it to \"%1\"").arg(landed));
                 emit listed(path);
                 return FolderListed(path);
             }
             // A folder that is not there was not entered; anything else may have been.
             const bool entered = !outcome.notFound;
             if (entered) m_movedServer = true;
             // The connection went during the listing: opened again, the folder entered
             // again.
             if (entered && !m_fs.Connected()) return Reconnect();
             EntryFailed(path, outcome.message);
         });
}

void RemoteTreeDelete::FolderListed(const QString& folder) {
    m_contents = FolderContents(m_fs.Entries(), folder);
    for (const Item& e : std::as_const(m_contents)) {
        // Deleted or entered once and still listed: the server keeps it.
        if (m_tried.contains(e.path))
            return EntryFailed(
                e.path, QStringLiteral("it is still there after it was %1")
                            .arg(e.folder ? QStringLiteral("emptied") : QStringLiteral("deleted")));
    }
    if (!m_fs.Connected()) return Finish(kClosed);
    NextStep();
}

QList<RemoteTreeDelete::Item> RemoteTreeDelete::FolderContents(const QList<RemoteEntry>& entries,
                                                               const QString& folder) {
    QList<Item> contents;
    for (const RemoteEntry& e : entries) {
        if (!RemotePath::walkable(e.name)) continue;
        const bool isFolder = e.kind == RemoteEntry::Folder;
        contents.append({RemotePath::join(folder, e.name), isFolder});
        if (isFolder) break;
    }
    return contents;
}

void RemoteTreeDelete::NextStep() {
    if (!m_contents.isEmpty()) {
        m_current = m_contents.takeLast();
        if (!m_fs.Connected()) return Reconnect();
        return EnterOrDelete();
    }
    if (!m_emptying.isEmpty()) {
        // The rest of the folder is found by listing it again.
        if (std::exchange(m_relistEmptying, false)) return EnterFolder(m_emptying);
        return RemoveEmptied();
    }
    StartNextRow();
}

void RemoteTreeDelete::RemoveEmptied() {
    const QString folder = m_emptying;
    Call([this, folder] { m_fs.RemoveFolder(folder); },
         [this, folder](const RemoteOutcome& removed) {
             m_movedServer = true;
             if (!removed.ok) return EntryFailed(folder, removed.message);
             if (!m_fs.Connected()) return Finish(kClosed);
             FtpExtension* ftp = m_fs.Ftp();
             if (!ftp) return AfterRemoval(RemotePath::parent(folder));
             // Where leaving the folder led: a folder reached through a link goes up
             // elsewhere.
             Call([ftp] { ftp->AskFolder(); },
                  [this, ftp](const RemoteOutcome& asked) {
                      if (!asked.ok) emit note(asked.message);
                      m_movedServer = false;
                      AfterRemoval(ftp->ServerFolder());
                  });
         });
}

void RemoteTreeDelete::AfterRemoval(const QString& where) {
    if (!RemotePath::inside(where, m_top)) return StartNextRow();
    // Still inside the row being deleted: its folder is listed again, as a folder the
    // walk entered before.
    m_current = {where, true};
    if (!m_fs.Connected()) return Reconnect();
    m_tried.insert(where);
    EnterFolder(where);
}

void RemoteTreeDelete::EntryFailed(const QString& path, const QString& why) {
    // What holds an entry that cannot go cannot go either: this row ends here, and the
    // job goes on with the next one.
    ++m_failures;
    emit failed(path, why);
    m_contents.clear();
    m_emptying.clear();
    if (!m_fs.Connected()) return Finish(kClosed);
    StartNextRow();
}

void RemoteTreeDelete::Reconnect() {
    if (++m_retries > kRetries) {
        m_retries = 0;
        return Finish(
            QStringLiteral("The delete stopped: the connection to %1 could not be opened again.")
                .arg(m_fs.Site().host));
    }
    Call([this] { m_fs.Connect(m_fs.Site()); },
         [this](const RemoteOutcome& outcome) {
             if (!outcome.ok) {
                 emit note(outcome.message);
                 if (!m_fs.Connected()) return Reconnect();
             } else {
                 m_retries = 0;
             }
             EnterOrDelete();
         });
}

void RemoteTreeDelete::Finish(const QString& stopped) {
    m_running = false;
    m_stopping = false;
    m_then = nullptr;
    m_contents.clear();
    m_emptying.clear();
    // Rows a stopped job did not reach are not deleted by a later one.
    m_rows.clear();
    emit finished(stopped);
}
