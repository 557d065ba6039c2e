/*
 * Lists what the local browser shows: the mounted volumes and the entries of one folder.
 * ListDrives narrows QStorageInfo's volumes down to real file systems, records their roots for
 * IsDriveRoot, and returns them with "/" first. ListFolder reads a folder with readdir and stats
 * only links and entries of unknown type, leaving the rest for Complete to fill when size, time or
 * type is needed. The static helpers keep to the rule that folder paths end in "/".
 */
#include "LocalBrowse.h"

#include "FileTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// File systems that hold no user files: kernel interfaces, containers' plumbing.
bool isPseudoFileSystem(const QByteArray& type) {
    // Types are compared by exact name, so a FUSE mount is left out only when its full type, such
    // as "fuse.portal", is in this list.
    static const QList<QByteArray> pseudo = {
        "proc",       "sysfs",     "devtmpfs", "devpts",  "cgroup",      "cgroup2",
        "securityfs", "pstore",    "debugfs",  "tracefs", "configfs",    "fusectl",
        "mqueue",     "hugetlbfs", "bpf",      "autofs",  "binfmt_misc", "rpc_pipefs",
        "nsfs",       "efivarfs",  "squashfs", "ramfs",   "fuse.portal", "fuse.gvfsd-fuse"};
    return pseudo.contains(type);
}

bool isSystemFolder(const QString& root) {
    // The match stops at a path component: "/dev" and "/dev/pts" count, but "/devices" does not.
    for (const char* prefix : {"/proc", "/sys", "/dev", "/run", "/snap", "/boot/efi"}) {
        const QString p = QLatin1String(prefix);
        if (root == p || root.startsWith(p + u'/')) {
            // Removable media mounted by the desktop live under /run/media.
            return !root.startsWith(QStringLiteral("/run/media/"));
        }
    }
    return false;
}

} // namespace

QList<LocalEntry> Local_Browse::ListDrives() {
    m_current.clear();
    QList<LocalEntry> drives;
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        // A root mounted more than once is listed once, from its first valid, ready volume.
        if (!volume.isValid() || !volume.isReady() || roots.contains(root)) continue;
        // "/" passes whatever its file system type, and any other root that is not a folder is
        // dropped.
        if (root != QLatin1String("/") && (isPseudoFileSystem(volume.fileSystemType()) ||
                                           isSystemFolder(root) || !QFileInfo(root).isDir()))
            continue;
        roots.append(root);
    }
    // "/" is always present, even when QStorageInfo reports it as invalid or not ready.
    if (!roots.contains(QStringLiteral("/"))) roots.append(QStringLiteral("/"));
    // The comparator puts "/" before everything else and sorts the rest by plain, case-sensitive
    // QString order, so "/mnt/B" comes before "/mnt/a".
    std::sort(roots.begin(), roots.end(), [](const QString& a, const QString& b) {
        if (a == QLatin1String("/") || b == QLatin1String("/"))
            return a == QLatin1String("/") && b != a;
        return a < b;
    });
    // The roots are stored without a trailing "/", the form that IsDriveRoot compares against.
    m_volumeRoots = roots;
    for (const QString& root : roots) {
        const QStorageInfo volume(root);
        LocalEntry e;
        e.kind = LocalEntry::Volume;
        e.path = WithTrailingSlash(root);
        // The root "/" is always named "/"; other volumes take their display name, or their root
        // path when that name is empty.
        e.name = root == QLatin1String("/") ? QStringLiteral("/") : volume.displayName();
        if (e.name.isEmpty()) e.name = root;
        const QString fs = QString::fromLatin1(volume.fileSystemType());
        e.type =
            fs.isEmpty() ? QStringLiteral("Local Disk") : QStringLiteral("Local Disk (%1)").arg(fs);
        e.iconName = QStringLiteral("drive-harddisk");
        drives.append(e);
    }
    return drives;
}

QList<LocalEntry> Local_Browse::ListFolder(const QString& path, bool asCurrent) {
    const QString folder = WithTrailingSlash(path);
    // The current folder is set even when the folder cannot be opened below.
    if (asCurrent) m_current = folder;
    QList<LocalEntry> entries;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return entries;
    // Links and entries of unknown type are stat'ed by name relative to this descriptor of the
    // open folder.
    const int fd = ::dirfd(dir);
    while (const dirent* d = ::readdir(dir)) {
        // "." and ".." are left out, and hidden entries unless they are asked for.
        if (d->d_name[0] == '.') {
            const bool dots = d->d_name[1] == '\0' || (d->d_name[1] == '.' && d->d_name[2] == '\0');
            if (dots || !showHidden) continue;
        }
        // A regular file or folder is known from d_type alone, with no stat. File systems that
        // leave d_type as DT_UNKNOWN fall through to the stat below.
        bool isDir = d->d_type == DT_DIR;
        bool isFile = d->d_type == DT_REG;
        struct stat st {};
        bool stated = false;
        if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
            // Links count as what they point to; broken ones are left out.
            if (::fstatat(fd, d->d_name, &st, 0) != 0) continue;
            stated = true;
            isDir = S_ISDIR(st.st_mode);
            isFile = S_ISREG(st.st_mode);
        }
        // Sockets, pipes and devices are no files to show.
        if (!isDir && !isFile) continue;
        LocalEntry e;
        e.name = QFile::decodeName(d->d_name);
        if (isDir) {
            e.kind = LocalEntry::Folder;
            e.path = folder + e.name + u'/';
            e.type = kFolderType;
            e.iconName = QStringLiteral("folder");
        } else {
            e.kind = LocalEntry::File;
            e.path = folder + e.name;
        }
        // Only entries stat'ed here get their size and time now; the rest wait for Complete, which
        // finds stated false.
        if (stated) {
            e.stated = true;
            e.size = isFile ? qint64(st.st_size) : 0;
            // The nanoseconds are cut to whole milliseconds: 999,999,999 ns adds 999 ms.
            e.modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec)
                             .addMSecs(st.st_mtim.tv_nsec / 1000000);
        }
        entries.append(std::move(e));
    }
    ::closedir(dir);
    return entries;
}

void Local_Browse::Complete(LocalEntry& entry) {
    // The type is looked up even for an entry that is already stat'ed, since ListFolder never sets
    // a file's type.
    if (entry.kind == LocalEntry::File && entry.type.isEmpty())
        TypeOf(entry.name, &entry.type, &entry.iconName);
    if (entry.stated) return;
    entry.stated = true;
    // A volume is marked stated but keeps size 0 and no time.
    if (entry.kind == LocalEntry::Volume) return;
    // The path is given without its final "/", so a folder path names the folder itself.
    const QFileInfo info(StripTrailingSlash(entry.path));
    entry.size = entry.kind == LocalEntry::File ? info.size() : 0;
    entry.modified = info.lastModified();
}

bool Local_Browse::IsDriveRoot(const QString& path) const {
    if (path.isEmpty()) return false;
    const QString bare = StripTrailingSlash(path);
    // m_volumeRoots starts as {"/"}, so this works before ListDrives has run.
    return bare == QLatin1String("/") || m_volumeRoots.contains(bare);
}

QString Local_Browse::ParentFolder(const QString& path) {
    const QString bare = StripTrailingSlash(path);
    // "", "/" and "///" (which strips to "/") have no parent.
    if (bare.isEmpty() || bare == QLatin1String("/")) return {};
    const qsizetype slash = bare.lastIndexOf(u'/');
    // A relative name with no "/" has no parent either.
    if (slash < 0) return {};
    // The slash is kept: "/a" gives "/", and "/a/b" gives "/a/".
    return bare.left(slash + 1);
}

QString Local_Browse::StripTrailingSlash(const QString& path) {
    QString p = path;
    // The loop stops at one character, so "///" becomes "/" rather than "".
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

QString Local_Browse::WithTrailingSlash(const QString& path) {
    return path.endsWith(u'/') ? path : path + u'/';
}

bool Local_Browse::InOneFolder(const QStringList& paths) {
    if (paths.isEmpty()) return false;
    const QString folder = ParentFolder(paths.first());
    // Each path is compared by its parent, so "/a/x" and "/a/y/" count as one folder.
    return std::all_of(paths.begin(), paths.end(),
                       [&](const QString& p) { return ParentFolder(p) == folder; });
}

QString Local_Browse::NamePart(const QString& path) {
    const QString bare = StripTrailingSlash(path);
    // With no "/", the whole text is the name; "/" gives "".
    return bare.mid(bare.lastIndexOf(u'/') + 1);
}

bool Local_Browse::Rename(const QString& oldPath, const QString& newPath) {
    const QString from = StripTrailingSlash(oldPath);
    const QString to = StripTrailingSlash(newPath);
    // exists() follows links, so the isSymLink test also lets a link whose target is gone be
    // renamed.
    if (!QFileInfo::exists(from) && !QFileInfo(from).isSymLink()) return false;
    // Never over an existing entry: a rename in place is not a replace.
    if (QFileInfo::exists(to) && from != to) return false;
    return QDir().rename(from, to);
}

QString Local_Browse::DesktopFolder() {
    return WithTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

QString Local_Browse::SizeText(qint64 bytes) {
    // Kilobytes of 1024 bytes with two decimals, always written with "." whatever the locale: 1536
    // gives "1.50".
    return QString::number(double(bytes) / 1024.0, 'f', 2);
}

QString Local_Browse::ModifiedText(const QDateTime& t) {
    // An invalid time shows as an empty cell; otherwise the system locale's short date and long
    // time are joined with one blank.
    if (!t.isValid()) return {};
    const QLocale locale = QLocale::system();
    return locale.toString(t.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(t.time(), QLocale::LongFormat);
}

void Local_Browse::TypeOf(const QString& fileName, QString* type, QString* iconName) {
    const FileType t = FileTypeOf(fileName);
    *type = t.name;
    *iconName = t.icon;
}
