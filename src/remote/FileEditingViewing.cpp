#include "FileEditingViewing.h"

#include "AppPaths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>

namespace {
// Editors often save in several writes, or write a new file and rename it over the old:
// a change is looked at once the copy has been quiet this long.
constexpr int kSettleMs = 300;
} // namespace

File_Editing_Viewing::File_Editing_Viewing(ViewerHost& host, QObject* parent)
    : QObject(parent), m_host(host) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &File_Editing_Viewing::SettledChanges);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &File_Editing_Viewing::CopyChanged);
}

File_Editing_Viewing::~File_Editing_Viewing() {
    if (!m_session) return;
    m_session->disconnect(this);
    m_session->Close();
}

void File_Editing_Viewing::UseConnection(const SessionCopy& copy) {
    m_site = copy.site;
    m_newSession = copy.make;
}

void File_Editing_Viewing::AddFileJob(const QString& name, const QString& directory, int mode) {
    m_jobs.append({directory.left(254), name.left(256), mode, false});
}

QString File_Editing_Viewing::RemotePath(const FileJob& job) {
    return job.directory == QLatin1String("/") ? job.directory + job.name
                                               : job.directory + u'/' + job.name;
}

QString File_Editing_Viewing::SafeName(const QString& name) {
    QString safe = name;
    safe.replace(u'/', u'_');
    safe.replace(QChar(0), u'_');
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        safe.prepend(u'_');
    return safe;
}

QString File_Editing_Viewing::TemporaryFolder() {
    static QString folder;
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty() || !QFileInfo(base).isWritable()) base = QDir::tempPath();
    folder = AppPaths::makeUniqueOwnerOnlyFolder(base + QStringLiteral("/1Quillon-XXXXXX"));
    return folder;
}

QString File_Editing_Viewing::TemporaryCopy(const FileJob& job) const {
    const QString root = TemporaryFolder();
    if (root.isEmpty()) return {};
    // Files of one name from two folders or servers never share a copy: a watched copy
    // is only ever sent back where it came from.
    const QByteArray where = (m_site.host + u'\n' + QString::number(m_site.port) + u'\n' +
                              m_site.user + u'\n' + job.directory)
                                 .toUtf8();
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(where, QCryptographicHash::Sha1).toHex().left(16));
    const QString folder = root + u'/' + key;
    if (!QFileInfo(folder).isDir() && !AppPaths::makeOwnerOnlyFolder(folder)) return {};
    const QString copy = folder + u'/' + SafeName(job.name);
    if (QFileInfo(copy).absolutePath() != QFileInfo(folder).absoluteFilePath()) return {};
    return copy;
}

void File_Editing_Viewing::StartNextFileJob() {
    if (m_running || m_jobs.isEmpty() || m_step == Step::LoggingOut) return;
    m_running = true;
    if (m_session) return NextFile();
    if (!m_newSession) {
        m_jobs.clear();
        m_running = false;
        m_host.ShowMessage(QStringLiteral("No server to fetch the files from"));
        return Finished();
    }
    m_session = m_newSession();
    connect(m_session.get(), &RemoteFileSystem::done, this, &File_Editing_Viewing::SessionDone);
    // The file the connection is for names a failure to connect.
    m_current = m_jobs.takeLast();
    m_step = Step::Connecting;
    m_session->Connect(m_site);
}

void File_Editing_Viewing::SessionDone(const RemoteOutcome& outcome) {
    const Step step = std::exchange(m_step, Step::Idle);
    switch (step) {
    case Step::Connecting:
        if (!outcome.ok) return Failed(outcome);
        return Transfer();
    case Step::Fetching:
        if (!outcome.ok) return Failed(outcome);
        // The server's file as fetched, for an edit's check before it is sent back.
        if (m_current.mode != Edit) return Downloaded(TemporaryCopy(m_current));
        m_step = Step::NotingFetched;
        return m_session->Stat(RemotePath(m_current));
    case Step::NotingFetched:
        NoteServerFile(outcome);
        return Downloaded(TemporaryCopy(m_current));
    case Step::CheckingServer: {
        const QString changed = ChangedOnServer(outcome);
        if (changed.isEmpty()) return Send();
        const QPointer<File_Editing_Viewing> self(this);
        m_host.AskServerChanged(RemotePath(m_current), changed,
                                [this, self](ViewerHost::ChangedAnswer answer) {
                                    if (!self) return;
                                    if (answer == ViewerHost::ChangedAnswer::Cancel)
                                        return NextFile();
                                    if (answer == ViewerHost::ChangedAnswer::SaveBeside)
                                        m_current.sendAs = BesideName(m_current.name);
                                    Send();
                                });
        return;
    }
    case Step::Sending:
        if (!outcome.ok) return Failed(outcome);
        emit saved(m_current.directory,
                   m_current.sendAs.isEmpty() ? m_current.name : m_current.sendAs);
        if (!m_current.sendAs.isEmpty()) return NextFile();
        // What the server holds now is the edit: the next save is checked against it.
        m_step = Step::NotingSent;
        return m_session->Stat(RemotePath(m_current));
    case Step::NotingSent:
        NoteServerFile(outcome);
        return NextFile();
    case Step::LoggingOut:
        DropSession();
        // An upload asked for while the session ended goes on a new one.
        if (!m_jobs.isEmpty()) return StartNextFileJob();
        return Finished();
    case Step::Idle:
        return;
    }
}

void File_Editing_Viewing::Failed(const RemoteOutcome& outcome) {
    m_host.ShowMessage(outcome.message + QStringLiteral(" occured while retreiving ") +
                       RemotePath(m_current));
    // No file can come from a server that cannot be reached: said once. The other files
    // are still fetched otherwise.
    if (outcome.noLogin || outcome.cancelled) {
        m_jobs.clear();
        DropSession();
    }
    NextFile();
}

void File_Editing_Viewing::Transfer() {
    const QString remote = RemotePath(m_current);
    const QString local = TemporaryCopy(m_current);
    if (local.isEmpty()) {
        m_host.ShowMessage(
            QStringLiteral("No folder for temporary copies could be made in %1; %2 was not "
                           "fetched.")
                .arg(QDir::tempPath(), remote));
        return NextFile();
    }
    if (m_current.upload) {
        // Not over a file someone changed on the server meanwhile, unasked.
        if (m_current.serverSize >= 0) {
            m_step = Step::CheckingServer;
            return m_session->Stat(remote);
        }
        return Send();
    }
    QFile::remove(local);
    m_step = Step::Fetching;
    m_session->Download(remote, local, 0);
}

void File_Editing_Viewing::Send() {
    FileJob target = m_current;
    if (!m_current.sendAs.isEmpty()) target.name = m_current.sendAs;
    m_step = Step::Sending;
    m_session->Upload(TemporaryCopy(m_current), RemotePath(target), 0);
}

QString File_Editing_Viewing::ChangedOnServer(const RemoteOutcome& outcome) const {
    if (!outcome.ok)
        return QStringLiteral("The file is no longer on the server (%1).").arg(outcome.message);
    const RemoteEntry& now = m_session->Stated();
    const QLocale locale;
    QStringList how;
    if (now.size >= 0 && now.size != m_current.serverSize)
        how << QStringLiteral("its size was %1 bytes and is %2 bytes")
                   .arg(m_current.serverSize)
                   .arg(now.size);
    if (now.modified.isValid() && m_current.serverTime.isValid() &&
        now.modified != m_current.serverTime)
        how << QStringLiteral("it was last changed at %1")
                   .arg(locale.toString(now.modified.toLocalTime(), QLocale::ShortFormat));
    if (how.isEmpty()) return QString();
    return QStringLiteral("The file on the server has changed since it was fetched: %1.")
        .arg(how.join(QStringLiteral("; ")));
}

void File_Editing_Viewing::NoteServerFile(const RemoteOutcome& outcome) {
    m_current.serverSize = outcome.ok ? m_session->Stated().size : -1;
    m_current.serverTime = outcome.ok ? m_session->Stated().modified : QDateTime();
    const auto watched = m_watched.find(TemporaryCopy(m_current));
    if (watched == m_watched.end()) return;
    watched->job.serverSize = m_current.serverSize;
    watched->job.serverTime = m_current.serverTime;
}

QString File_Editing_Viewing::BesideName(const QString& name) {
    // "notes.txt" → "notes (edited 2026-12-14 0412).txt"
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HHmm"));
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) return name + QStringLiteral(" (edited %1)").arg(stamp);
    return name.left(dot) + QStringLiteral(" (edited %1)").arg(stamp) + name.mid(dot);
}

void File_Editing_Viewing::NextFile() {
    if (m_jobs.isEmpty()) return Done();
    if (!m_session) {
        m_running = false;
        return StartNextFileJob();
    }
    m_current = m_jobs.takeLast();
    Transfer();
}

void File_Editing_Viewing::Done() {
    m_running = false;
    if (!m_session) return Finished();
    m_step = Step::LoggingOut;
    m_session->Logout();
}

void File_Editing_Viewing::DropSession() {
    if (!m_session) return;
    m_session->disconnect(this);
    m_session->Close();
    m_session.release()->deleteLater();
    m_step = Step::Idle;
}

void File_Editing_Viewing::Downloaded(const QString& copy) {
    const QString error =
        m_current.mode == Open ? m_host.OpenWithDefault(copy) : m_host.OpenInEditor(copy);
    if (!error.isEmpty()) m_host.ShowMessage(error);
    if (m_current.mode != Edit || !error.isEmpty()) return NextFile();
    // Watched from the bytes fetched on: each save in the editor is a change.
    m_watched.insert(copy, {m_current, Fingerprint(copy), false});
    m_watcher.addPath(copy);
    Ask(copy);
}

void File_Editing_Viewing::Ask(const QString& copy) {
    m_watched[copy].asking = true;
    const bool waiting = m_running; // the job waits for the answer
    const QPointer<File_Editing_Viewing> self(this);
    m_host.AskSaveFile(RemotePath(m_watched[copy].job), [this, self, copy, waiting](bool yes) {
        if (!self) return;
        auto watched = m_watched.find(copy);
        if (watched == m_watched.end()) return;
        watched->asking = false;
        if (!yes) {
            watched->fingerprint = Fingerprint(copy);
            if (waiting) NextFile();
            return;
        }
        // What is sent is what the copy holds now; a later save is a change again.
        watched->fingerprint = Fingerprint(copy);
        FileJob job = watched->job;
        job.upload = true;
        if (waiting) {
            // The job that waited sends it next, on the same session.
            m_jobs.append(job);
            return NextFile();
        }
        Upload(job);
    });
}

void File_Editing_Viewing::Upload(const FileJob& job) {
    m_jobs.append(job);
    // Taken after the job at hand, or once the ending session has gone.
    StartNextFileJob();
}

void File_Editing_Viewing::Finished() {
    if (m_running || !m_jobs.isEmpty()) return;
    if (Watching()) return; // a later save is sent on a new session
    emit finished();
    deleteLater();
}

QByteArray File_Editing_Viewing::Fingerprint(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&f);
    return hash.result();
}

void File_Editing_Viewing::CopyChanged(const QString& copy) {
    // A save that replaced the file ends the watch on the old one: watch the new one.
    if (!m_watcher.files().contains(copy) && QFileInfo::exists(copy)) m_watcher.addPath(copy);
    m_changed.insert(copy);
    m_settle.start();
}

void File_Editing_Viewing::SettledChanges() {
    const QSet<QString> changed = std::exchange(m_changed, {});
    for (const QString& copy : changed) {
        if (!m_watcher.files().contains(copy) && QFileInfo::exists(copy)) m_watcher.addPath(copy);
        const auto watched = m_watched.constFind(copy);
        if (watched == m_watched.constEnd() || watched->asking) continue;
        if (!QFileInfo::exists(copy) || Fingerprint(copy) == watched->fingerprint) continue;
        Ask(copy);
    }
}
