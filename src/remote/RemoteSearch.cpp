/*
 * Walks a remote folder tree breadth first on a connection it opens itself, and deletes chosen
 * hits on that same connection. Start and DeleteFiles both go through Connected, which opens the
 * connection on first use. The login report arrives in Done, which resumes whichever job is
 * pending. Every List or Delete reply also arrives in Done, which then sends the next request, so
 * one request at most is outstanding. Failed sends a connection failure to the walk or to the
 * deletions, whichever runs.
 */
#include "RemoteSearch.h"

QString SearchHit::path() const {
    // Adds a slash only when the folder lacks one: folder "/" and name "a" give "/a", and folder
    // "/pub" gives "/pub/a".
    return folder.endsWith(u'/') ? folder + entry.name : folder + u'/' + entry.name;
}

RemoteSearch::RemoteSearch(SessionCopy connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)) {}

RemoteSearch::~RemoteSearch() {
    if (m_fs) m_fs->Close();
}

bool RemoteSearch::Matches(const RemoteEntry& entry, const SearchCriteria& criteria) {
    if (entry.kind == RemoteEntry::Folder && !criteria.foldersToo) return false;
    if (!criteria.patterns.isEmpty()) {
        bool named = false;
        for (const QString& pattern : criteria.patterns) {
            const QRegularExpression re(
                QRegularExpression::wildcardToRegularExpression(
                    pattern, QRegularExpression::UnanchoredWildcardConversion),
                QRegularExpression::CaseInsensitiveOption);
            // Whole names only: "*.log" does not find "a.log.gz".
            const QRegularExpressionMatch m = re.match(entry.name);
            // The unanchored conversion would accept a match anywhere inside the name, so the
            // start and length checks demand that it covers the whole name.
            if (m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == entry.name.size()) {
                named = true;
                break;
            }
        }
        if (!named) return false;
    }
    const bool sized = criteria.minSize >= 0 || criteria.maxSize >= 0;
    // Any size bound excludes folders and entries of unknown (negative) size, so even minSize 0
    // drops them.
    if (sized && (entry.kind == RemoteEntry::Folder || entry.size < 0)) return false;
    if (criteria.minSize >= 0 && entry.size < criteria.minSize) return false;
    if (criteria.maxSize >= 0 && entry.size > criteria.maxSize) return false;
    const bool dated = criteria.after.isValid() || criteria.before.isValid();
    // Likewise, any date bound drops entries without a valid time.
    if (dated && !entry.modified.isValid()) return false;
    if (criteria.after.isValid() && entry.modified < criteria.after) return false;
    if (criteria.before.isValid() && entry.modified > criteria.before) return false;
    return true;
}

void RemoteSearch::Start(const QString& folder, const SearchCriteria& criteria) {
    // A deletion in progress blocks a new walk. A walk already running is stopped first, which
    // emits finished(false, "Stopped") before this one begins.
    if (Deleting()) return;
    Stop();
    m_criteria = criteria;
    m_hits.clear();
    m_unread.clear();
    m_searched = 0;
    m_folders = {folder.isEmpty() ? QStringLiteral("/") : folder};
    m_running = true;
    // While a login is under way, Done calls Next once it succeeds.
    if (!Connected()) return;
    Next();
}

bool RemoteSearch::Connected() {
    if (m_fs && !m_connecting) return true;
    if (m_fs) return false; // its login reports first
    if (!m_connection.make) {
        Failed(QStringLiteral("Not connected to a server"));
        return false;
    }
    m_fs = m_connection.make();
    connect(m_fs.get(), &RemoteFileSystem::done, this, &RemoteSearch::Done);
    m_connecting = true;
    m_fs->Connect(m_connection.site);
    return false;
}

void RemoteSearch::DropConnection() {
    // From the loop: this may run inside the connection's own report.
    m_fs->disconnect(this);
    m_fs->Close();
    m_fs.release()->deleteLater();
    m_connecting = false;
}

void RemoteSearch::Failed(const QString& why) {
    if (m_running) return End(false, why);
    if (!Deleting()) return;
    m_deleteFailures << why;
    m_deleting.clear();
    DeleteNext();
}

void RemoteSearch::Stop() {
    if (!m_running) return;
    m_folders.clear();
    // Only a listing is cancelled, not a login. Its cancelled reply is ignored in Done because
    // m_running is false by then.
    if (m_fs && m_fs->Busy() && !m_connecting) m_fs->Cancel();
    End(false, QStringLiteral("Stopped"));
}

void RemoteSearch::Next() {
    if (!m_running) return;
    if (m_folders.empty()) return End(true, QString());
    m_listing = m_folders.front();
    m_folders.pop_front();
    emit searching(m_listing);
    m_fs->List(m_listing);
}

void RemoteSearch::Done(const RemoteOutcome& outcome) {
    // std::exchange clears the flag and tells whether this reply is the login's.
    if (std::exchange(m_connecting, false)) {
        if (!outcome.ok) {
            DropConnection();
            return Failed(outcome.message);
        }
        if (m_running) return Next();
        if (Deleting()) return DeleteNext();
        return;
    }
    if (Deleting()) return Deleted(outcome);
    if (!m_running) return;
    if (!outcome.ok) {
        if (outcome.cancelled) return;
        // The connection is gone for good: what is left cannot be searched.
        if (outcome.noLogin) {
            DropConnection();
            return End(false, outcome.message);
        }
        // A folder that cannot be read (refused, gone meanwhile) is noted; the rest is
        // still searched.
        m_unread << QStringLiteral("%1: %2").arg(m_listing, outcome.message);
        return Next();
    }
    // Counts only folders whose listing succeeded.
    ++m_searched;
    for (const RemoteEntry& entry : m_fs->Entries()) {
        if (entry.name == QLatin1String(".") || entry.name == QLatin1String("..")) continue;
        const SearchHit hit{m_listing, entry};
        if (Matches(entry, m_criteria)) {
            m_hits.append(hit);
            emit found(hit);
        }
        // Into folders, breadth first; never through links (they may lead in circles).
        if (entry.kind == RemoteEntry::Folder) m_folders.push_back(hit.path());
    }
    Next();
}

void RemoteSearch::End(bool complete, const QString& message) {
    if (!m_running) return;
    m_running = false;
    emit finished(complete, message);
}

void RemoteSearch::DeleteFiles(const QList<SearchHit>& files) {
    // Deleting() is just the queue's emptiness, so an empty list is refused here rather than
    // queued.
    if (m_running || Deleting() || files.isEmpty()) return;
    m_deleting = files;
    m_deleteFailures.clear();
    if (Connected()) DeleteNext();
}

void RemoteSearch::Deleted(const RemoteOutcome& outcome) {
    // The reply belongs to the head of the queue, the path DeleteNext sent. Taking it advances the
    // queue.
    const SearchHit hit = m_deleting.takeFirst();
    if (outcome.ok) {
        emit deleted(hit);
    } else {
        m_deleteFailures << hit.path() + QStringLiteral(" (") + outcome.message + u')';
    }
    DeleteNext();
}

void RemoteSearch::DeleteNext() {
    // With the queue empty, the run ends and every failure collected so far is reported at once.
    if (!m_deleting.isEmpty()) return m_fs->Delete(m_deleting.first().path());
    emit deletesFinished(m_deleteFailures);
}
