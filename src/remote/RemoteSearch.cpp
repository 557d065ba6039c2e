#include "RemoteSearch.h"

QString SearchHit::path() const {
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
            if (m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == entry.name.size()) {
                named = true;
                break;
            }
        }
        if (!named) return false;
    }
    const bool sized = criteria.minSize >= 0 || criteria.maxSize >= 0;
    if (sized && (entry.kind == RemoteEntry::Folder || entry.size < 0)) return false;
    if (criteria.minSize >= 0 && entry.size < criteria.minSize) return false;
    if (criteria.maxSize >= 0 && entry.size > criteria.maxSize) return false;
    const bool dated = criteria.after.isValid() || criteria.before.isValid();
    if (dated && !entry.modified.isValid()) return false;
    if (criteria.after.isValid() && entry.modified < criteria.after) return false;
    if (criteria.before.isValid() && entry.modified > criteria.before) return false;
    return true;
}

void RemoteSearch::Start(const QString& folder, const SearchCriteria& criteria) {
    Stop();
    m_criteria = criteria;
    m_hits.clear();
    m_unread.clear();
    m_searched = 0;
    m_folders = {folder.isEmpty() ? QStringLiteral("/") : folder};
    m_running = true;
    if (!m_fs) {
        if (!m_connection.make) return End(false, QStringLiteral("Not connected to a server"));
        m_fs = m_connection.make();
        connect(m_fs.get(), &RemoteFileSystem::done, this, &RemoteSearch::Done);
        m_connecting = true;
        m_fs->Connect(m_connection.account);
        return;
    }
    Next();
}

void RemoteSearch::Stop() {
    if (!m_running) return;
    m_folders.clear();
    if (m_fs && m_fs->Busy()) m_fs->Cancel();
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
    if (!m_running) return;
    if (std::exchange(m_connecting, false)) {
        if (!outcome.ok) {
            m_fs.reset();
            return End(false, outcome.message);
        }
        return Next();
    }
    if (!outcome.ok) {
        if (outcome.cancelled) return;
        // The connection is gone for good: what is left cannot be searched.
        if (outcome.noLogin) {
            m_fs.reset();
            return End(false, outcome.message);
        }
        // A folder that cannot be read (refused, gone meanwhile) is noted; the rest is
        // still searched.
        m_unread << QStringLiteral("%1: %2").arg(m_listing, outcome.message);
        return Next();
    }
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
