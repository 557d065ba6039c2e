// Find on the server: a walk through a folder tree on a connection of its own, listing one
// folder at a time from the event loop, reporting every entry whose name matches one of
// the patterns (wildcards, case-insensitive) and, where asked, whose size and time fall in
// the bounds. Links are reported when they match but never followed. It can be stopped at
// any time; a folder that cannot be read is noted and the walk goes on.
#pragma once

#include "SessionCopy.h"

#include <QDateTime>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>

#include <deque>
#include <memory>

struct SearchCriteria {
    QStringList patterns; // "*.log", "report?.pdf"; empty matches every name
    qint64 minSize = -1;  // bytes; -1: no bound
    qint64 maxSize = -1;
    QDateTime after, before; // modified within; invalid: no bound
    bool foldersToo = true;  // folders whose names match are found as well
};

struct SearchHit {
    QString folder; // where it is, whole
    RemoteEntry entry;
    QString path() const;
};

class RemoteSearch : public QObject {
    Q_OBJECT
public:
    RemoteSearch(SessionCopy connection, QObject* parent = nullptr);
    ~RemoteSearch() override;

    void Start(const QString& folder, const SearchCriteria& criteria);
    void Stop();
    bool Running() const { return m_running; }
    const QList<SearchHit>& Hits() const { return m_hits; }
    int FoldersSearched() const { return m_searched; }
    // The folders that could not be read, each with its reason.
    const QStringList& Unread() const { return m_unread; }

    // Deletes the files on the search's connection, one after another, once no walk
    // runs; each one gone is reported.
    void DeleteFiles(const QList<SearchHit>& files);
    bool Deleting() const { return !m_deleting.isEmpty(); }

    // Whether an entry meets the criteria (its name, size and time).
    static bool Matches(const RemoteEntry& entry, const SearchCriteria& criteria);

signals:
    void found(const SearchHit& hit);
    void searching(const QString& folder);
    // The walk ended: the whole tree (complete), stopped by the user, or the connection
    // failed (message says why).
    void finished(bool complete, const QString& message);
    void deleted(const SearchHit& hit);
    // The deletions ended; each failure with its path and reason.
    void deletesFinished(const QStringList& failures);

private:
    void Done(const RemoteOutcome& outcome);
    void Next();
    void End(bool complete, const QString& message);
    // True once a connection is logged in; else a login is under way (or failed), and
    // Done goes on from its report.
    bool Connected();
    void DropConnection();
    // The connection failed: the walk or the deletions end with the reason.
    void Failed(const QString& why);
    void Deleted(const RemoteOutcome& outcome);
    void DeleteNext();

    SessionCopy m_connection;
    std::unique_ptr<RemoteFileSystem> m_fs;
    SearchCriteria m_criteria;
    std::deque<QString> m_folders;
    QString m_listing; // the folder being listed
    QList<SearchHit> m_hits;
    QStringList m_unread;
    QList<SearchHit> m_deleting;
    QStringList m_deleteFailures;
    int m_searched = 0;
    bool m_running = false;
    bool m_connecting = false;
};
