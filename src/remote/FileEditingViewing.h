// "View", "Open" and "Edit" of remote files: a viewer with a session of its own (FTP or
// SFTP, on the remote file system interface), so the browsing session is not disturbed,
// fetches each file into a temporary copy and hands it to the editor or the desktop's
// default program without waiting. After Edit it asks "Save File?" and sends the copy back
// on Yes; it keeps watching the copy and asks again each time the editor saves it. The
// session is ended (FTP's QUIT) once the files are done; a later upload opens another.
#pragma once

#include "RemoteFileSystem.h"
#include "SessionCopy.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

// What the viewer asks of the windows.
class ViewerHost {
public:
    virtual ~ViewerHost() = default;
    // Each starts a program on the file without waiting; the error text for the user, or
    // "" once it runs.
    virtual QString OpenInEditor(const QString& path) = 0;
    virtual QString OpenWithDefault(const QString& path) = 0;
    // "Save File?" about remotePath, answered whenever the user likes: answer(true) on Yes.
    virtual void AskSaveFile(const QString& remotePath, std::function<void(bool)> answer) = 0;
    // The server's file changed after the copy was fetched (details say how): replace it
    // with the edit, send the edit beside it under another name, or send nothing.
    enum class ChangedAnswer { Overwrite, SaveBeside, Cancel };
    virtual void AskServerChanged(const QString& remotePath, const QString& details,
                                  std::function<void(ChangedAnswer)> answer) {
        (void)remotePath;
        (void)details;
        answer(ChangedAnswer::Cancel);
    }
    virtual void ShowMessage(const QString& text) = 0;
};

class File_Editing_Viewing : public QObject {
    Q_OBJECT
public:
    enum Mode { View = 1, Open = 2, Edit = 3 };
    struct FileJob {
        QString directory; // at most 254 characters
        QString name;      // at most 256 characters
        int mode = View;
        bool upload = false; // sends the temporary copy back
        // The server's file as the copy was fetched (or last sent): an upload first checks
        // that it is still so. -1 and invalid when not known.
        qint64 serverSize = -1;
        QDateTime serverTime;
        // Where the edit is sent when not over the server's file: another name beside it.
        QString sendAs;
    };
    File_Editing_Viewing(ViewerHost& host, QObject* parent = nullptr);

    // The connection each job opens: a copy of the browsing session's.
    void UseConnection(const SessionCopy& copy);
    ~File_Editing_Viewing() override;
    void AddFileJob(const QString& name, const QString& directory, int mode);
    void StartNextFileJob();

    // "/" + name in the root, directory + "/" + name elsewhere.
    static QString RemotePath(const FileJob& job);
    // The job's temporary copy: a folder per server and remote folder inside the per-run
    // folder, holding the file under its own name made safe; "" when no folder can be
    // made.
    QString TemporaryCopy(const FileJob& job) const;
    // This run's folder for temporary copies, under the user's runtime folder (the temp
    // folder when there is none), owner-only, made on first use; "" when it cannot be.
    static QString TemporaryFolder();
    // The file name a copy is stored under: never a path, never "." or "..".
    static QString SafeName(const QString& name);
    // The name an edit is sent under beside a server file that changed meanwhile.
    static QString BesideName(const QString& name);

    bool Watching() const { return !m_watched.isEmpty(); }

signals:
    // The viewer has no more files and watches none; it deletes itself next.
    void finished();
    // An edited copy was sent back into the remote folder `directory`.
    void saved(const QString& directory, const QString& name);

private:
    // What the session is doing for the viewer.
    enum class Step {
        Idle,
        Connecting,
        Fetching,
        NotingFetched,  // the fetched file's size and time
        CheckingServer, // before a send: has the server's file changed since?
        Sending,
        NotingSent,
        LoggingOut
    };
    // Whether the server's file is still the one the job's copy came from.
    QString ChangedOnServer(const RemoteOutcome& outcome) const;
    void Send();
    // The watched copy's record of the server's file, after it was fetched or sent.
    void NoteServerFile(const RemoteOutcome& outcome);
    void SessionDone(const RemoteOutcome& outcome);
    void Failed(const RemoteOutcome& outcome);
    void Transfer();
    void NextFile();
    void Done();
    void Finished();
    // Lets the session go once the loop is back: it may be inside one of its reports.
    void DropSession();
    void Ask(const QString& copy);
    void Upload(const FileJob& job);
    void CopyChanged(const QString& copy);
    void Downloaded(const QString& copy);
    void SettledChanges();
    static QByteArray Fingerprint(const QString& path);

    ViewerHost& m_host;
    QList<FileJob> m_jobs; // last in, first out
    // The session's account, and how a session of the viewer's own is made for it.
    RemoteSite m_site;
    std::function<std::unique_ptr<RemoteFileSystem>()> m_newSession;
    std::unique_ptr<RemoteFileSystem> m_session;
    Step m_step = Step::Idle;

    FileJob m_current;
    bool m_running = false; // a job holds the session

    // Edited copies, with the job they came from and their content when last sent or
    // answered, and whether "Save File?" is open for them.
    struct Watched {
        FileJob job;
        QByteArray fingerprint;
        bool asking = false;
    };
    QHash<QString, Watched> m_watched;
    QFileSystemWatcher m_watcher;
    QSet<QString> m_changed;
    QTimer m_settle;
};
