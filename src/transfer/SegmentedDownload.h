// A big download split into ranges fetched at once over several sessions: the worker's own
// session takes the first range into the part file, sessions of their own (logged in for
// it) the others, each into a file of its own beside the part, joined onto it in order
// once all are in. The part file is thus always whole from its start, whatever happens:
// a resume goes on from its end. A session that fails hands its range back to the ones
// left; the download fails only when its own session fails or no session is left.
#pragma once

#include "RemoteFileSystem.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class SegmentedDownload : public QObject {
    Q_OBJECT
public:
    using SessionMaker = std::function<RemoteFileSystem*()>;

    // main: the worker's session, connected; make: a new session for the same site, not
    // yet connected (owned by this object from then on).
    SegmentedDownload(RemoteFileSystem* main, SessionMaker make, const RemoteSite& site,
                      QObject* parent = nullptr);
    ~SegmentedDownload() override;

    void Start(const QString& remote, const QString& partFile, qint64 size, int segments);
    // Ends every session's transfer and removes the ranges' own files; done() does not
    // follow.
    void Cancel();

    // Bytes that came, every range together.
    qint64 Received() const;
    // The file range i goes into (the part file for the first).
    static QString RangeFile(const QString& partFile, int i);
    // Removes what a run that was killed left of a part's ranges.
    static void RemoveLeftovers(const QString& partFile);
    // The ranges the file was split into.
    int Segments() const { return int(m_ranges.size()); }

signals:
    void progress(qint64 received);
    void done(const RemoteOutcome& outcome);

private:
    struct Range {
        qint64 start = 0, length = 0;
        qint64 received = 0;
        bool whole = false;
        RemoteFileSystem* takenBy = nullptr;
    };
    void Connected(RemoteFileSystem* fs, const RemoteOutcome& outcome);
    // Gives fs the next range nobody holds; false when none is left.
    bool TakeNext(RemoteFileSystem* fs);
    void RangeDone(RemoteFileSystem* fs, const RemoteOutcome& outcome);
    void Drop(RemoteFileSystem* fs);
    void Finish(const RemoteOutcome& outcome);
    bool AllWhole() const;
    bool Busy() const;
    // Appends the ranges' files to the part, in order; an error's text, or empty.
    QString Join();
    void RemoveRangeFiles();

    RemoteFileSystem* m_main;
    SessionMaker m_make;
    RemoteSite m_site;
    QString m_remote, m_part;
    std::vector<Range> m_ranges;
    std::vector<RemoteFileSystem*> m_helpers;
    std::vector<RemoteFileSystem*> m_loggedIn; // helpers whose login has reported
    bool m_over = false;
    RemoteOutcome m_firstFailure;
};
