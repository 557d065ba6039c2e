/*
 * Holds the site tree in memory as owned SiteEntry nodes and reads and writes it as tree-stream
 * records, one record per entry. Entries are addressed by an absolute index, their position in a
 * depth-first, parent-first walk over the top-level list; indexes shift when entries are added,
 * removed or moved, so ids serve as the lasting handle. Changes call save() at once, and each
 * successful save runs the hook set with setOnSaved. connection() turns a site or bookmark into
 * connection settings, a bookmark taking protocol, encryption and similar options from its parent
 * site.
 */
#include "SiteTree.h"

#include "FtpDataMode.h"

#include "AppPaths.h"
#include "FtpEncryption.h"

#include "TreeItemStream.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

// Walks the entries depth first, parent before children; stops when visit returns true.
bool walk(const std::vector<std::unique_ptr<SiteEntry>>& entries,
          const std::function<bool(SiteEntry&)>& visit) {
    for (const auto& e : entries) {
        // When visit returns true, neither that entry's children nor any later entry is visited,
        // and true passes up through every level of the recursion.
        if (visit(*e) || walk(e->children, visit)) return true;
    }
    return false;
}

TreeRecord toRecord(const SiteEntry& e) {
    TreeRecord r;
    r.text = e.label.toUtf8();
    // The kind travels as the record's image index; fromRecord maps it back.
    r.state.imageIndex = int32_t(e.kind);
    r.state.flags = e.displayFlags;
    // The columns after the encryption choice are written only up to the last one set,
    // so a file without them reads the same in an older version.
    qsizetype count = e.columns.size();
    // Trailing empty columns are trimmed but never below ColEncryption + 1 entries; a folder with
    // no columns writes none.
    while (count > ColEncryption + 1 && e.columns[count - 1].isEmpty())
        --count;
    for (qsizetype i = 0; i < count; ++i)
        r.columns << e.columns[i].toUtf8();
    // A password kept in the keyring, or asked for each run, never reaches the file.
    if (!e.columns.value(ColPasswordPlace).isEmpty() && r.columns.size() > ColPassword)
        r.columns[ColPassword].clear();
    r.children.reserve(e.children.size());
    for (const auto& child : e.children)
        r.children.push_back(toRecord(*child));
    return r;
}

std::unique_ptr<SiteEntry> fromRecord(const TreeRecord& r, SiteEntry* parent) {
    auto e = std::make_unique<SiteEntry>();
    e->label = QString::fromUtf8(r.text);
    const int32_t kind = r.state.imageIndex;
    // Any image index other than 1 or 2 reads as a folder. Sites and bookmarks are padded to
    // kSiteColumnCount, so later code can index their columns directly even when the file trimmed
    // them.
    e->kind = (kind == 1 || kind == 2) ? SiteKind(kind) : SiteKind::Folder;
    e->displayFlags = r.state.flags;
    for (const QByteArray& c : r.columns)
        e->columns << QString::fromUtf8(c);
    if (e->kind != SiteKind::Folder) {
        while (e->columns.size() < kSiteColumnCount)
            e->columns << QString();
    }
    // Top-level entries get a null parent, which remove and canDrop treat as undeletable and
    // immovable.
    e->parent = parent;
    for (const TreeRecord& child : r.children)
        e->children.push_back(fromRecord(child, e.get()));
    return e;
}

// An entry counts as within itself, so dropping an entry onto itself is refused too.
bool isWithin(const SiteEntry* entry, const SiteEntry* ancestor) {
    for (const SiteEntry* p = entry; p; p = p->parent) {
        if (p == ancestor) return true;
    }
    return false;
}

} // namespace

SiteTree::SiteTree(QString filePath) : m_path(std::move(filePath)) {}

// A single top-level folder labelled kRootLabel is the tree for a missing, empty or unreadable
// file.
void SiteTree::resetToRoot() {
    m_top.clear();
    auto root = std::make_unique<SiteEntry>();
    root->label = kRootLabel;
    m_top.push_back(std::move(root));
}

SiteTree::LoadResult SiteTree::load() {
    LoadResult result;
    m_top.clear();
    // A missing file is created at once holding the root; created reports it and a failed write
    // lands in error.
    if (!QFileInfo::exists(m_path)) {
        resetToRoot();
        result.created = true;
        if (!save()) result.error = m_lastError;
        return result;
    }
    // An empty file gives the root alone, with nothing written and no error.
    if (QFileInfo(m_path).size() == 0) {
        resetToRoot();
        return result;
    }
    TreeRecord top;
    QString error;
    if (!treestream::LoadFile(top, m_path, &error)) {
        result.error = error;
        // The damaged file is renamed aside before a fresh root is saved, so the save cannot
        // overwrite it; if the rename fails nothing is saved and the damaged file stays as it is.
        result.keptAs = AppPaths::damagedCopyName(m_path);
        if (!QFile::rename(m_path, result.keptAs)) {
            result.keptAs.clear();
            result.error +=
                QStringLiteral(" The damaged file could not be kept; it is left as it is.");
            resetToRoot();
            return result;
        }
        resetToRoot();
        if (!save()) result.error += QLatin1Char(' ') + m_lastError;
        return result;
    }
    for (const TreeRecord& r : top.children)
        m_top.push_back(fromRecord(r, nullptr));
    if (m_top.empty()) resetToRoot();
    return result;
}

// Unlike load, this never creates, renames or saves; it returns false only when an existing
// non-empty file fails to parse, with error filled by LoadFile.
bool SiteTree::read(QString* error) {
    m_top.clear();
    TreeRecord top;
    if (QFileInfo::exists(m_path) && QFileInfo(m_path).size() > 0 &&
        !treestream::LoadFile(top, m_path, error)) {
        resetToRoot();
        return false;
    }
    for (const TreeRecord& r : top.children)
        m_top.push_back(fromRecord(r, nullptr));
    if (m_top.empty()) resetToRoot();
    return true;
}

bool SiteTree::save() {
    TreeRecord top;
    for (const auto& e : m_top)
        top.children.push_back(toRecord(*e));
    QString error;
    if (!treestream::SaveFile(top, m_path, &error)) {
        m_lastError = error;
        return false;
    }
    m_lastError.clear();
    // The hook runs only after a successful write; a failure leaves the message in m_lastError.
    if (m_onSaved) m_onSaved();
    return true;
}

int SiteTree::count() const {
    int n = 0;
    walk(m_top, [&](SiteEntry&) {
        ++n;
        return false;
    });
    return n;
}

// Example: a top list [Root{A, B{C}}] numbers Root 0, A 1, B 2, C 3; entryAt(4) and any negative
// index give null.
SiteEntry* SiteTree::entryAt(int absoluteIndex) const {
    if (absoluteIndex < 0) return nullptr;
    SiteEntry* found = nullptr;
    int i = 0;
    walk(m_top, [&](SiteEntry& e) {
        if (i++ != absoluteIndex) return false;
        found = &e;
        return true;
    });
    return found;
}

int SiteTree::indexOf(const SiteEntry* entry) const {
    int i = 0, found = -1;
    walk(m_top, [&](SiteEntry& e) {
        if (&e == entry) {
            found = i;
            return true;
        }
        ++i;
        return false;
    });
    return found;
}

// Gives the first entry with that id in walk order, or -1, which entryAt turns into null.
int SiteTree::indexOfId(uint64_t id) const {
    int i = 0, found = -1;
    walk(m_top, [&](SiteEntry& e) {
        if (e.id == id) {
            found = i;
            return true;
        }
        ++i;
        return false;
    });
    return found;
}

int SiteTree::addEntry(const QString& label, int parentIndex, const QString& host,
                       const QString& user, const QString& password, const QString& port,
                       const QString& localDir, const QString& remoteDir, bool isSite,
                       int tlsMode) {
    // The parent's kind is not checked here; any existing entry can receive the new site or
    // bookmark.
    SiteEntry* parent = entryAt(parentIndex);
    if (!parent) return -1;
    auto e = std::make_unique<SiteEntry>();
    e->label = label;
    e->kind = isSite ? SiteKind::Site : SiteKind::Bookmark;
    // This positional list has to match the order of the column constants.
    e->columns = {host, user, password, port, localDir, remoteDir};
    while (e->columns.size() < kSiteColumnCount)
        e->columns << QString();
    if (isSite) e->columns[ColEncryption] = QString::fromLatin1(FtpEncryption::Key(tlsMode));
    // An anonymous user's password stays in the file; any other takes the place chosen for new
    // passwords, and toRecord then keeps it out of the file unless that place is empty.
    if (!password.isEmpty() && !SitePassword::AnonymousUser(user))
        e->columns[ColPasswordPlace] = m_newPasswordPlace;
    e->parent = parent;
    const SiteEntry* added = e.get();
    parent->children.push_back(std::move(e));
    // The save's result is not checked; the new index comes back even when the write failed.
    save();
    return indexOf(added);
}

int SiteTree::addFolder(const QString& label, int parentIndex) {
    // A negative parentIndex adds a top-level folder; a non-negative one must name an existing
    // entry.
    SiteEntry* parent = parentIndex < 0 ? nullptr : entryAt(parentIndex);
    if (parentIndex >= 0 && !parent) return -1;
    auto e = std::make_unique<SiteEntry>();
    e->label = label;
    e->parent = parent;
    const SiteEntry* added = e.get();
    (parent ? parent->children : m_top).push_back(std::move(e));
    save();
    return indexOf(added);
}

bool SiteTree::updateEntry(int index, const QString& label, const QStringList& columns) {
    SiteEntry* e = entryAt(index);
    // Requiring the full column count keeps the padding that fromRecord and addEntry set up;
    // folders are refused.
    if (!e || e->kind == SiteKind::Folder || columns.size() != kSiteColumnCount) return false;
    e->label = label;
    e->columns = columns;
    return save();
}

bool SiteTree::rename(int index, const QString& label) {
    SiteEntry* e = entryAt(index);
    if (!e) return false;
    e->label = label;
    return save();
}

SiteTree::DeleteResult SiteTree::remove(int index) {
    SiteEntry* e = entryAt(index);
    if (!e) return DeleteResult::NoEntry;
    // Top-level entries, the root among them, cannot be deleted; erasing any other entry frees its
    // whole subtree with it.
    if (!e->parent) return DeleteResult::IsRoot;
    auto& siblings = e->parent->children;
    std::erase_if(siblings, [e](const auto& c) { return c.get() == e; });
    save();
    return DeleteResult::Deleted;
}

bool SiteTree::canDrop(int source, int target) const {
    const SiteEntry* s = entryAt(source);
    const SiteEntry* t = entryAt(target);
    if (!s || !t || !s->parent) return false;
    // Refuses a drop on the current parent, which would change nothing, and a drop into the
    // source's own subtree, which would detach it from the tree.
    if (t == s->parent || isWithin(t, s)) return false;
    // Bookmarks go only under sites; sites and folders go only under folders.
    if (s->kind == SiteKind::Bookmark) return t->kind == SiteKind::Site;
    return t->kind == SiteKind::Folder;
}

bool SiteTree::move(int source, int target) {
    if (!canDrop(source, target)) return false;
    SiteEntry* s = entryAt(source);
    SiteEntry* t = entryAt(target);
    auto& siblings = s->parent->children;
    auto it =
        std::find_if(siblings.begin(), siblings.end(), [s](const auto& c) { return c.get() == s; });
    // The owning pointer is taken out before the erase so the subtree survives, then appended as
    // the target's last child.
    std::unique_ptr<SiteEntry> moving = std::move(*it);
    siblings.erase(it);
    moving->parent = t;
    t->children.push_back(std::move(moving));
    return save();
}

RemoteSite SiteConnection::site() const {
    RemoteSite s;
    s.protocol = sftp ? RemoteSite::Sftp : RemoteSite::Ftp;
    s.host = host;
    // Port text that is not a number becomes 0.
    s.port = port.toInt();
    s.user = user;
    s.password = password;
    s.keyFile = keyFile;
    s.encryption = tlsMode;
    s.dataMode = dataMode;
    s.charset = charset;
    return s;
}

std::optional<SiteConnection> SiteTree::connection(int index) const {
    const SiteEntry* e = entryAt(index);
    if (!e || e->kind == SiteKind::Folder) return std::nullopt;
    SiteConnection c;
    c.host = e->columns.value(ColHost);
    c.user = e->columns.value(ColUser);
    // An empty user becomes "anonymous".
    if (c.user.isEmpty() || c.user == QLatin1String("anonymous"))
        c.user = QStringLiteral("anonymous");
    c.password = e->columns.value(ColPassword);
    c.passwordPlace = e->columns.value(ColPasswordPlace);
    // Only with no password and no place is a fixed password used; keyring and per-run entries
    // keep an empty password here.
    if (c.password.isEmpty() && c.passwordPlace.isEmpty()) c.password = QStringLiteral("rover@");
    c.port = e->columns.value(ColPort);
    // An empty port defaults to "21".
    if (c.port.isEmpty()) c.port = QStringLiteral("21");
    c.remoteDir = e->columns.value(ColRemoteDir);
    c.localDir = e->columns.value(ColLocalDir);
    // A bookmark reports its parent site's index and id; a bookmark with no parent gets siteId 0
    // and the default options.
    c.siteIndex = e->kind == SiteKind::Site ? index : indexOf(e->parent);
    const SiteEntry* site = e->kind == SiteKind::Site ? e : e->parent;
    c.siteId = site ? site->id : 0;
    if (site) {
        c.tlsMode = FtpEncryption::FromKey(site->columns.value(ColEncryption).toLatin1());
        c.dataMode = FtpDataMode::FromKey(site->columns.value(ColDataMode).toLatin1());
        c.charset = site->columns.value(ColCharset);
        c.sftp = site->columns.value(ColProtocol) == QLatin1String("sftp");
        c.keyFile = site->columns.value(ColKeyFile);
    }
    return c;
}
