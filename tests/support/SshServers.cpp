/*
 * Starts OpenSSH's sshd as root for tests. StartSshd makes a temporary folder, a system user whose
 * home is that folder's root, host and user keys and a config file, then starts sshd through
 * startSshd. ChangeHostKey and OnlyKeyboardInteractive stop the process of an SshServer that
 * StartSshd set up and start it again from its configFile. Every command-line tool goes through
 * run, which counts a run as good only on a normal exit with code 0.
 */
#include "SshServers.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Input goes to the program's stdin, and the channel is then closed so the program reads to end of
// file; chpasswd gets its "user:password" line this way. Standard output is handed back even when
// the run failed.
bool run(const QString& program, const QStringList& args, const QByteArray& input = {},
         QByteArray* output = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    const bool ok =
        p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output) *output = p.readAllStandardOutput();
    return ok;
}

// Old files are removed first so ssh-keygen writes a fresh pair at the same path rather than
// meeting an existing one; ChangeHostKey needs the key to change.
bool makeKey(const QString& file) {
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".pub"));
    return run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", file});
}

bool startSshd(SshServer& s) {
    // -D keeps sshd in the foreground as the ServerProcess's child, so dropping the process stops
    // it; -e sends its log to stderr, which becomes the failure text.
    s.process = std::make_unique<ServerProcess>(QStringLiteral("/usr/sbin/sshd"),
                                                QStringList{"-D", "-e", "-f", s.configFile});
    if (!s.process->started() || !waitForPort(s.port, 10000)) {
        s.failure = QStringLiteral("sshd did not start: ") + s.process->output();
        return false;
    }
    return true;
}

} // namespace

SshServer StartSshd() {
    SshServer s;
    s.name = QStringLiteral("sshd");
    if (geteuid() != 0) {
        s.failure = QStringLiteral("sshd needs root");
        return s;
    }
    s.dir = std::make_unique<QTemporaryDir>();
    const QString dir = s.dir->path();
    s.root = dir + QStringLiteral("/root");
    s.remoteRoot = s.root;
    // The temporary folder is opened to 0755 and root to 0777 so sessions running as the test user
    // can reach the served folder and write in it.
    QDir().mkpath(s.root);
    ::chmod(dir.toLocal8Bit().constData(), 0755);
    ::chmod(s.root.toLocal8Bit().constData(), 0777);
    s.user = QStringLiteral("quillonssh");
    s.password = QStringLiteral("quillon-ssh-pw-1");
    // The user is created only when id does not know it, so a user left from an earlier server is
    // reused and only its home is moved by usermod below.
    if (!run(QStringLiteral("id"), {s.user}))
        run(QStringLiteral("useradd"), {"-M", "-s", "/bin/bash", "-d", s.root, s.user});
    // usermod refuses a user with processes: sessions of an earlier server go first.
    run(QStringLiteral("pkill"), {"-KILL", "-u", s.user});
    // Up to 50 tries 20 ms apart, about one second in all, while the killed sessions end.
    for (int i = 0; i < 50 && !run(QStringLiteral("usermod"), {"-d", s.root, s.user}); ++i)
        ::usleep(20000);
    run(QStringLiteral("chpasswd"), {}, (s.user + u':' + s.password + u'\n').toUtf8());
    QDir().mkpath(QStringLiteral("/run/sshd")); // its privilege separation folder
    s.hostKey = dir + QStringLiteral("/host_key");
    s.userKey = dir + QStringLiteral("/user_key");
    s.authorizedKeys = dir + QStringLiteral("/authorized_keys");
    s.knownHosts = dir + QStringLiteral("/client/known_hosts");
    QDir().mkpath(dir + QStringLiteral("/client"));
    if (!makeKey(s.hostKey) || !makeKey(s.userKey)) {
        s.failure = QStringLiteral("ssh-keygen failed");
        return s;
    }
    // The user key's public half is the only key in the accepted keys file.
    QFile::copy(s.userKey + QStringLiteral(".pub"), s.authorizedKeys);
    ::chmod(QFile::encodeName(s.authorizedKeys).constData(), 0644);
    s.port = freePort();
    s.configFile = dir + QStringLiteral("/sshd_config");
    QFile conf(s.configFile);
    conf.open(QIODevice::WriteOnly);
    // StrictModes no keeps sshd from refusing the key files over their owner or modes.
    // OnlyKeyboardInteractive finds the four login lines by their exact text, so they must stay
    // together and in this order.
    conf.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3/sshd.pid\n"
                              "UsePAM no\nPasswordAuthentication yes\n"
                              "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
                              "AuthorizedKeysFile %4\nStrictModes no\nAllowUsers %5\n"
                              "Subsystem sftp internal-sftp\nMaxStartups 50\nMaxSessions 50\n"
                              "LogLevel ERROR\n")
                   .arg(s.port)
                   .arg(s.hostKey, dir, s.authorizedKeys, s.user)
                   .toUtf8());
    conf.close();
    // The outcome of startSshd is carried in s.failure, not returned.
    startSshd(s);
    return s;
}

bool ChangeHostKey(SshServer& s) {
    // Resetting the process stops the old sshd before the new one takes the same port; clearing
    // failure lets ok() reflect the restart alone.
    s.process.reset();
    s.failure.clear();
    return makeKey(s.hostKey) && startSshd(s);
}

bool OnlyKeyboardInteractive(SshServer& s) {
    QFile conf(s.configFile);
    if (!conf.open(QIODevice::ReadOnly)) return false;
    QByteArray text = conf.readAll();
    conf.close();
    // If the block is not found, replace changes nothing and the server restarts with its old
    // login settings.
    text.replace("UsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                 "PubkeyAuthentication yes\n",
                 "UsePAM yes\nPasswordAuthentication no\nKbdInteractiveAuthentication yes\n"
                 "PubkeyAuthentication no\n");
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate) || conf.write(text) != text.size())
        return false;
    conf.close();
    s.process.reset();
    s.failure.clear();
    return startSshd(s);
}

QString KeyFingerprint(const QString& publicKeyFile) {
    QByteArray out;
    if (!run(QStringLiteral("ssh-keygen"), {"-l", "-E", "sha256", "-f", publicKeyFile}, {}, &out))
        return QString();
    // ssh-keygen -l prints a line such as "256 SHA256:abc comment (ED25519)"; field 1 split on
    // spaces gives "SHA256:abc". Empty when ssh-keygen fails.
    return QString::fromLatin1(out).section(u' ', 1, 1);
}
