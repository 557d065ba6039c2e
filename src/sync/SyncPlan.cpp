#include "SyncPlan.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <map>

namespace {

using Kind = SyncAction::Kind;

// How many seconds apart two times of this precision may be and still be the same.
qint64 Tolerance(RemoteEntry::Precision p) {
    return p == RemoteEntry::Second ? 2 : 60;
}

struct Pair {
    const SyncFile* local = nullptr;
    const SyncFile* remote = nullptr;
};

class Planner {
public:
    Planner(const SyncOptions& o, const QStringList& unread, const SyncState& state)
        : m_o(o), m_unread(unread), m_state(state) {
        for (const QString& pattern : o.exclude)
            m_exclude.append(
                QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)));
    }

    // A name left out leaves out everything below it.
    bool Excluded(const QString& path) const {
        for (const QString& part : path.split(u'/')) {
            if (!m_o.hidden && part.startsWith(u'.')) return true;
            for (const QRegularExpression& re : m_exclude)
                if (re.match(part).hasMatch()) return true;
        }
        for (const QRegularExpression& re : m_exclude)
            if (re.match(path).hasMatch()) return true;
        return false;
    }

    // The unread server folder the path lies in; empty when it lies in none.
    QString UnreadAbove(const QString& path) const {
        for (const QString& u : m_unread) {
            if (u.isEmpty() || path == u || path.startsWith(u + u'/'))
                return u.isEmpty() ? QStringLiteral("/") : u;
        }
        return {};
    }

    void Add(Kind kind, const SyncFile& f, const QString& why) {
        SyncAction a;
        if (kind == Kind::Conflict) {
            a.here = m_l != nullptr;
            a.there = m_r != nullptr;
            a.hereSize = m_l && !m_l->folder ? m_l->size : -1;
            a.thereSize = m_r && !m_r->folder ? m_r->size : -1;
            a.clash = m_l && m_r && m_l->folder != m_r->folder;
        }
        a.kind = kind;
        a.path = f.path;
        a.folder = f.folder;
        a.bytes = (kind == Kind::Upload || kind == Kind::Download) && !f.folder && f.size > 0
                      ? f.size
                      : 0;
        a.why = why;
        m_plan.actions.append(a);
    }

    int Newer(const SyncFile& l, const SyncFile& r) const {
        return SyncPlanner::Newer(l, r, m_o.serverShiftSeconds);
    }
    bool Same(const SyncFile& l, const SyncFile& r) const {
        return SyncPlanner::Same(l, r, m_o.serverShiftSeconds);
    }

    bool ChangedSince(const SyncFile& f, const QDateTime& then, qint64 size,
                      RemoteEntry::Precision p) const {
        if (f.size >= 0 && size >= 0 && f.size != size) return true;
        if (!f.modified.isValid() || !then.isValid() || p == RemoteEntry::Day) return false;
        return std::abs(then.secsTo(f.modified)) > Tolerance(p);
    }

    void Both(const SyncFile& l, const SyncFile& r) {
        if (l.folder && r.folder) return;
        if (l.link || r.link) return Add(Kind::Skip, l, QStringLiteral("a link: left as it is"));
        if (l.folder != r.folder)
            return Add(Kind::Conflict, l,
                       l.folder ? QStringLiteral("a folder here, a file on the server")
                                : QStringLiteral("a file here, a folder on the server"));
        const auto content = m_o.sameContent.constFind(l.path);
        if (content != m_o.sameContent.constEnd()) {
            if (*content) return; // the same bytes, whatever the times say
            if (Same(l, r)) {
                const QString other = QStringLiteral("the same size and time, other bytes");
                switch (m_o.direction) {
                case SyncOptions::Up:
                    return Add(Kind::Upload, l, other);
                case SyncOptions::Down:
                    return Add(Kind::Download, r, other);
                case SyncOptions::Both:
                    return Add(Kind::Conflict, l, other);
                }
            }
        }
        if (Same(l, r)) return;
        const auto last = m_state.constFind(l.path);
        if (last != m_state.constEnd()) {
            // The last run tells which side changed since: the copy goes from it, in a
            // direction that copies that way.
            const bool here = ChangedSince(l, last->local, last->size, RemoteEntry::Second);
            const bool there = ChangedSince(r, last->remote, last->size, r.precision);
            // Alike then and neither changed since: in step, though their times differ
            // (a server that cannot take a file's time keeps its upload's).
            if (!here && !there) return;
            if (here && there)
                return Add(Kind::Conflict, l, QStringLiteral("changed on both sides"));
            if (here && m_o.direction != SyncOptions::Down)
                return Add(Kind::Upload, l, QStringLiteral("changed here"));
            if (there && m_o.direction != SyncOptions::Up)
                return Add(Kind::Download, r, QStringLiteral("changed on the server"));
            return Add(Kind::Conflict, l,
                       here ? QStringLiteral("changed here")
                            : QStringLiteral("changed on the server"));
        }
        const int newer = Newer(l, r);
        const QString sizes = QStringLiteral("different size");
        switch (m_o.direction) {
        case SyncOptions::Up:
            if (newer < 0) return Add(Kind::Conflict, l, QStringLiteral("newer on the server"));
            return Add(Kind::Upload, l, newer > 0 ? QStringLiteral("newer here") : sizes);
        case SyncOptions::Down:
            if (newer > 0) return Add(Kind::Conflict, r, QStringLiteral("newer here"));
            return Add(Kind::Download, r,
                       newer < 0 ? QStringLiteral("newer on the server") : sizes);
        case SyncOptions::Both:
            break;
        }
        if (newer > 0) return Add(Kind::Upload, l, QStringLiteral("newer here"));
        if (newer < 0) return Add(Kind::Download, r, QStringLiteral("newer on the server"));
        Add(Kind::Conflict, l, QStringLiteral("the same time, a different size"));
    }

    // A file or folder on one side only: here is true for the local side.
    void OneSide(const SyncFile& f, bool here, bool emptyFolder) {
        if (f.link) return Add(Kind::Skip, f, QStringLiteral("a link: left as it is"));
        const QString unread = UnreadAbove(f.path);
        if (!unread.isEmpty())
            return Add(Kind::Skip, f,
                       QStringLiteral("the server's folder %1 could not be read").arg(unread));
        const bool copy =
            here ? m_o.direction != SyncOptions::Down : m_o.direction != SyncOptions::Up;
        const Kind copyKind = here ? Kind::Upload : Kind::Download;
        const Kind deleteKind = here ? Kind::DeleteLocal : Kind::DeleteRemote;
        const QString only =
            here ? QStringLiteral("only here") : QStringLiteral("only on the server");
        const QString gone =
            here ? QStringLiteral("gone from the server") : QStringLiteral("gone from here");
        if (m_o.direction == SyncOptions::Both) {
            const auto it = m_state.constFind(f.path);
            if (it == m_state.constEnd()) {
                // New since the last run (or no run yet): copied; a folder only when it
                // is empty (its files make it otherwise).
                if (f.folder && !emptyFolder) return;
                return Add(copyKind, f,
                           here ? QStringLiteral("new here") : QStringLiteral("new on the server"));
            }
            // It was on both sides last time: the other side deleted it.
            const bool changed =
                !f.folder && ChangedSince(f, here ? it->local : it->remote, it->size,
                                          here ? RemoteEntry::Second : f.precision);
            if (changed)
                return Add(Kind::Conflict, f,
                           here ? QStringLiteral("changed here, deleted on the server")
                                : QStringLiteral("changed on the server, deleted here"));
            if (!m_o.deleteGone)
                return Add(Kind::Skip, f, gone + QStringLiteral(" (deleting is off)"));
            return Add(deleteKind, f, gone);
        }
        if (copy) {
            if (f.folder && !emptyFolder) return;
            return Add(copyKind, f, only);
        }
        // The side the direction copies to holds it alone (a folder's files say it).
        if (!m_o.deleteGone) return f.folder && !emptyFolder ? void() : Add(Kind::Skip, f, only);
        Add(deleteKind, f, gone);
    }

    SyncPlan Run(const QList<SyncFile>& local, const QList<SyncFile>& remote) {
        std::map<QString, Pair> pairs; // in path order
        QSet<QString> localParents, remoteParents, links;
        for (const SyncFile& f : local) {
            if (Excluded(f.path)) continue;
            pairs[f.path].local = &f;
            localParents.insert(f.path.section(u'/', 0, -2));
            if (f.link) links.insert(f.path);
        }
        for (const SyncFile& f : remote) {
            if (Excluded(f.path)) continue;
            pairs[f.path].remote = &f;
            remoteParents.insert(f.path.section(u'/', 0, -2));
            if (f.link) links.insert(f.path);
        }
        // What lies below a link on either side is never reached through it: a copy
        // there would land wherever the link leads.
        const auto belowLink = [&links](const QString& path) {
            for (QString up = path.section(u'/', 0, -2); !up.isEmpty();
                 up = up.section(u'/', 0, -2))
                if (links.contains(up)) return true;
            return false;
        };
        for (const auto& [path, pair] : pairs) {
            if (!links.isEmpty() && belowLink(path)) continue;
            m_l = pair.local;
            m_r = pair.remote;
            if (pair.local && pair.remote)
                Both(*pair.local, *pair.remote);
            else if (pair.local)
                OneSide(*pair.local, true, !localParents.contains(path));
            else
                OneSide(*pair.remote, false, !remoteParents.contains(path));
        }
        m_plan.unread = m_unread;
        if (!m_unread.isEmpty()) {
            // Listings that were not whole: nothing is deleted on either side.
            const QString why =
                QStringLiteral("not deleted: the server's folder %1 could not "
                               "be read")
                    .arg(m_unread.first().isEmpty() ? QStringLiteral("/") : m_unread.first());
            for (SyncAction& a : m_plan.actions) {
                if (a.kind == Kind::DeleteLocal || a.kind == Kind::DeleteRemote) {
                    a.kind = Kind::Skip;
                    a.why = why;
                }
            }
        }
        // A folder goes after everything in it.
        const auto key = [](const SyncAction& a) {
            const bool deletion = a.kind == Kind::DeleteLocal || a.kind == Kind::DeleteRemote;
            return a.folder && deletion ? a.path + QChar(0xffff) : a.path;
        };
        std::stable_sort(m_plan.actions.begin(), m_plan.actions.end(),
                         [&](const SyncAction& a, const SyncAction& b) { return key(a) < key(b); });
        return m_plan;
    }

private:
    const SyncOptions& m_o;
    const QStringList& m_unread;
    const SyncState& m_state;
    QList<QRegularExpression> m_exclude;
    SyncPlan m_plan;
    // The pair being planned.
    const SyncFile* m_l = nullptr;
    const SyncFile* m_r = nullptr;
};

} // namespace

SyncAction Resolved(const SyncAction& conflict, bool keepLocal) {
    if (conflict.kind != SyncAction::Conflict || conflict.clash) return conflict;
    SyncAction a = conflict;
    a.why = keepLocal ? QStringLiteral("your choice: the local copy")
                      : QStringLiteral("your choice: the server's copy");
    if (keepLocal) {
        a.kind = a.here ? SyncAction::Upload : SyncAction::DeleteRemote;
        a.bytes = a.here ? std::max<qint64>(a.hereSize, 0) : 0;
    } else {
        a.kind = a.there ? SyncAction::Download : SyncAction::DeleteLocal;
        a.bytes = a.there ? std::max<qint64>(a.thereSize, 0) : 0;
    }
    return a;
}

int SyncPlan::count(SyncAction::Kind kind) const {
    return int(std::count_if(actions.begin(), actions.end(),
                             [kind](const SyncAction& a) { return a.kind == kind; }));
}

qint64 SyncPlan::bytes(SyncAction::Kind kind) const {
    qint64 total = 0;
    for (const SyncAction& a : actions)
        if (a.kind == kind) total += a.bytes;
    return total;
}

namespace SyncPlanner {

int Newer(const SyncFile& l, const SyncFile& r, qint64 serverShiftSeconds) {
    QDateTime rt = r.modified;
    if (rt.isValid() && r.precision != RemoteEntry::Second) rt = rt.addSecs(serverShiftSeconds);
    if (!l.modified.isValid() || !rt.isValid() || r.precision == RemoteEntry::Day) return 0;
    const qint64 apart = rt.secsTo(l.modified);
    if (std::abs(apart) <= Tolerance(r.precision)) return 0;
    // A listing's time of day on the server's clock is an hour off for the part of the
    // year on the other side of a daylight-saving change from the file that taught the
    // shift: an hour apart to the minute is no change.
    if (r.precision == RemoteEntry::Minute &&
        std::abs(std::abs(apart) - 3600) <= Tolerance(r.precision))
        return 0;
    return apart > 0 ? 1 : -1;
}

bool Same(const SyncFile& l, const SyncFile& r, qint64 serverShiftSeconds) {
    if (l.size >= 0 && r.size >= 0 && l.size != r.size) return false;
    return Newer(l, r, serverShiftSeconds) == 0;
}

SyncPlan Plan(const QList<SyncFile>& local, const QList<SyncFile>& remote,
              const QStringList& remoteUnread, const SyncOptions& options, const SyncState& state) {
    return Planner(options, remoteUnread, state).Run(local, remote);
}

qint64 LearnShift(const QDateTime& listed, const QDateTime& exact) {
    if (!listed.isValid() || !exact.isValid()) return 0;
    constexpr qint64 kQuarter = 15 * 60;
    const qint64 apart = listed.secsTo(exact);
    // A listing shows the minute the file's time falls in: up to 59 s short.
    const qint64 quarters = (apart + (apart >= 0 ? kQuarter / 2 : -kQuarter / 2)) / kQuarter;
    const qint64 shift = quarters * kQuarter;
    return std::abs(apart - shift) <= 60 ? shift : 0;
}

SyncState InStep(const QList<SyncFile>& local, const QList<SyncFile>& remote, const SyncPlan& plan,
                 const SyncState& last) {
    QSet<QString> acted;
    for (const SyncAction& a : plan.actions)
        acted.insert(a.path);
    QHash<QString, const SyncFile*> there;
    for (const SyncFile& r : remote)
        if (!r.folder && !r.link) there.insert(r.path, &r);
    SyncState state;
    for (const SyncFile& l : local) {
        if (l.folder || l.link || acted.contains(l.path)) continue;
        const SyncFile* r = there.value(l.path);
        if (!r || (l.size >= 0 && r->size >= 0 && l.size != r->size)) continue;
        state.insert(l.path, {l.size, l.modified, r->modified});
    }
    // What the plan acts on keeps its last record until its action has succeeded: a
    // conflict left open stays one, an unticked change is still a change next time.
    for (const QString& path : acted) {
        const auto it = last.constFind(path);
        if (it != last.constEnd()) state.insert(path, *it);
    }
    return state;
}

QList<SyncFile> FromEntries(const QList<QPair<QString, RemoteEntry>>& entries) {
    QList<SyncFile> files;
    files.reserve(entries.size());
    for (const auto& [path, e] : entries) {
        if (e.kind == RemoteEntry::Other) continue; // devices, pipes: nothing to copy
        SyncFile f;
        f.path = path;
        f.folder = e.kind == RemoteEntry::Folder;
        f.link = e.kind == RemoteEntry::Link;
        f.size = f.folder ? -1 : e.size;
        f.modified = e.modified;
        f.precision = e.precision;
        files.append(f);
    }
    return files;
}

} // namespace SyncPlanner
