// A whole tree on a remote file system, listed folder by folder (breadth first), as a
// chain of the session's requests: every entry below the top with its path relative to
// it. Links are listed as links and never entered; a folder whose listing lands
// somewhere else (an FTP server that follows a link its machine listing called a folder)
// counts as a link too. What could not be read is named, never taken for empty: a
// folder whose listing failed, was refused or was cut by the listing cap, or lies deeper
// than the cap. A lost connection is opened again (three times in a row at most) and the
// folder it was at listed again.
#pragma once

#include "RemoteFileSystem.h"

#include <QList>
#include <QObject>
#include <QString>

class RemoteTreeList : public QObject {
    Q_OBJECT
public:
    // A folder nested deeper than this below the top is not listed.
    static constexpr int kMaxDepth = 32;

    struct Entry {
        QString path; // relative to the top: "a/b.txt"
        RemoteEntry entry;
    };
    struct Unread {
        QString folder; // relative to the top; "" for the top itself
        QString why;
    };

    // Requests go to fs, one at a time; its done() reports are taken while the walk waits
    // for one of its own.
    explicit RemoteTreeList(RemoteFileSystem& fs, QObject* parent = nullptr);

    // Lists the tree under top (a whole path); finished() once every folder was tried.
    void Start(const QString& top);
    bool Running() const { return m_running; }
    // Ends after the request it is at; the tree is then incomplete.
    void Stop() { m_stopping = m_running; }

    const QList<Entry>& Entries() const { return m_entries; }
    const QList<Unread>& UnreadFolders() const { return m_unread; }
    // Every folder of the tree was read: what is not listed is not there.
    bool Complete() const { return m_unread.isEmpty() && !m_stopped; }

signals:
    // Folders listed so far, entries found so far.
    void progress(int folders, int entries);
    void finished();

private:
    using Then = std::function<void(const RemoteOutcome&)>;
    void Call(const std::function<void()>& request, Then then);
    void Next();
    void Listed(const QString& folder, const RemoteOutcome& outcome);
    void Reconnect();
    void Finish();

    RemoteFileSystem& m_fs;
    Then m_then;
    QString m_top;
    bool m_running = false;
    bool m_stopping = false;
    bool m_stopped = false;
    int m_retries = 0;
    int m_folders = 0;
    QList<QString> m_pending; // relative folders still to list, first in, first out
    QList<Entry> m_entries;
    QList<Unread> m_unread;
};
