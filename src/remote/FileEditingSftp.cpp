// The viewer's files over SFTP: a session of the viewer's own, opened for the first file
// and closed when the files are done, each file fetched into its temporary copy or an
// edited copy sent back, as over FTP.
#include "FileEditingViewing.h"

#include "SftpFileSystem.h"

#include <QDir>
#include <QFile>

File_Editing_Viewing::~File_Editing_Viewing() = default;

// Only stores the account and the two callbacks. SftpStart reads them when it makes the session.
void File_Editing_Viewing::CopySftpConnection(
    const RemoteAccount& account, std::function<bool(const HostKeyQuestion&, bool*)> trustHostKey,
    std::function<bool(const QString&, QString*)> askPassphrase) {
    m_sftpAccount = account;
    m_trustHostKey = std::move(trustHostKey);
    m_askPassphrase = std::move(askPassphrase);
}

void File_Editing_Viewing::SftpStart() {
    // Returns when there is nothing to fetch, or when a job is already running on an open session.
    if (m_jobs.isEmpty() || (m_running && m_sftp)) return;
    m_running = true;
    if (m_sftp) return SftpNextFile();
    m_sftp = std::make_unique<SftpFileSystem>();
    // With no callback stored, the host key is refused and no passphrase is given.
    m_sftp->OnHostKey = [this](const HostKeyQuestion& q, bool* remember) {
        return m_trustHostKey ? m_trustHostKey(q, remember) : false;
    };
    m_sftp->OnPassphrase = [this](const QString& keyFile, QString* passphrase) {
        return m_askPassphrase ? m_askPassphrase(keyFile, passphrase) : false;
    };
    // This first handler receives the outcome of Connect. SftpNextFile later replaces it with a
    // handler for each transfer.
    connect(m_sftp.get(), &RemoteFileSystem::done, this, [this](const RemoteOutcome& outcome) {
        if (!outcome.ok) return SftpFailed(outcome);
        SftpNextFile();
    });
    m_sftp->Connect(m_sftpAccount);
}

void File_Editing_Viewing::SftpFailed(const RemoteOutcome& outcome) {
    m_host.ShowMessage(outcome.message);
    // Once login fails, the job list is emptied, so the condition below falls through to Done().
    if (outcome.noLogin) m_jobs.clear(); // no file can be fetched
    if (m_sftp && !outcome.noLogin && !m_jobs.isEmpty()) return SftpNextFile();
    Done();
}

void File_Editing_Viewing::SftpNextFile() {
    if (m_jobs.isEmpty()) return Done();
    // m_jobs is used as a stack, so the job added last is handled first.
    m_current = m_jobs.takeLast();
    const QString remote = RemotePath(m_current);
    const QString local = TemporaryCopy(m_current);
    if (local.isEmpty()) {
        m_host.ShowMessage(QStringLiteral("No folder for temporary copies could be made in %1; "
                                          "%2 was not fetched.")
                               .arg(QDir::tempPath(), remote));
        // Each call takes one job off the list, so this recursion ends when the list is empty.
        return SftpNextFile();
    }
    // Drops the previous handler first, so each outcome reaches only the handler that holds this
    // file's local path.
    disconnect(m_sftp.get(), &RemoteFileSystem::done, this, nullptr);
    connect(m_sftp.get(), &RemoteFileSystem::done, this,
            [this, local](const RemoteOutcome& outcome) {
                if (!outcome.ok) return SftpFailed(outcome);
                if (m_current.upload) {
                    emit saved(m_current.directory, m_current.name);
                    return SftpNextFile();
                }
                Downloaded(local);
            });
    if (m_current.upload) return m_sftp->Upload(local, remote, 0);
    // Removes any old copy before the download writes it again.
    QFile::remove(local);
    m_sftp->Download(remote, local, 0);
}
