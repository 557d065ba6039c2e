/*
 * Starts real FTP servers for the tests and fills a RealFtpServer with what a test needs to log
 * in: address, port, user, password and the folder behind the login. Each Start function sets
 * these fields, writes a configuration file or command line, starts a ServerProcess and waits up
 * to 10 s for the port to accept connections. Any problem goes into failure as text rather than
 * stopping the run, so callers check ok(). The vsftpd, pure-ftpd and proftpd starts share
 * prepareRootServer, which creates or reuses a local account and sets its password. g_ipv6 is read
 * only at start time, so UseIPv6Servers must come before the start it should affect.
 */
#include "RealServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Servers already running keep the address they were started with; only later starts read this.
bool g_ipv6 = false;

QString listenAddress() {
    return g_ipv6 ? QStringLiteral("::1") : QStringLiteral("127.0.0.1");
}

// Waits on the same loopback family the servers listen on, for at most 10000 ms.
bool waitForServer(quint16 port) {
    return waitForPort(port, 10000,
                       g_ipv6 ? QHostAddress(QHostAddress::LocalHostIPv6)
                              : QHostAddress(QHostAddress::LocalHost));
}

// True only when the command finishes within 10 s, exits normally and returns 0. When input is
// given, it is written to stdin and the channel is closed, so a command that reads until end of
// input, like chpasswd, can finish; with no input, stdin stays open.
bool run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

void UseIPv6Servers(bool on) {
    g_ipv6 = on;
}

// Only an IPv6 literal contains ':', so only "::1" gets the brackets a URL needs around it.
QString UrlHost(const RealFtpServer& server) {
    return server.host.contains(u':') ? u'[' + server.host + u']' : server.host;
}

namespace {

// The first start takes a port the system gives (s.port 0) and learns it from the server;
// a restart asks for the same one. Data connections take ports the system gives.
void runPyftpdlib(RealFtpServer& s, qint64 bytesPerSecond, const QStringList& tlsFiles = {}) {
    // Read before the port can change: 0 means a first start, and any other value means a restart
    // asking for that port again.
    const bool first = s.port == 0;
    s.process = std::make_unique<ServerProcess>(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(QUILLON_TEST_SUPPORT_DIR "/pyftpd_server.py"),
                    QStringLiteral("--host=") + s.host, QString::number(s.port), s.root, s.user,
                    s.password, QStringLiteral("0"), QStringLiteral("0"),
                    QString::number(bytesPerSecond)} +
            tlsFiles);
    // Only a first start takes the port the server prints; a restart keeps the one it asked for.
    if (s.process->started() && first) s.port = s.process->announcedPort();
    // A port still at 0 means the server never named one; the server's output is kept with the
    // failure.
    if (!s.process->started() || s.port == 0 || !waitForServer(s.port))
        s.failure = QStringLiteral("pyftpdlib did not start: ") + s.process->output();
}

} // namespace

RealFtpServer StartPyftpdlib(qint64 bytesPerSecond, const QString& certFile,
                             const QString& keyFile) {
    RealFtpServer s;
    s.name = QStringLiteral("pyftpdlib");
    s.host = listenAddress();
    s.dir = std::make_unique<QTemporaryDir>();
    s.root = s.dir->path() + QStringLiteral("/root");
    QDir().mkpath(s.root);
    s.user = QStringLiteral("tester");
    s.password = QStringLiteral("tester-pw");
    s.port = 0;
    // Only the certificate is checked for emptiness; the key goes along as given. Keeping both in
    // tlsFiles lets RestartPyftpdlib require TLS again.
    if (!certFile.isEmpty()) s.tlsFiles = {certFile, keyFile};
    runPyftpdlib(s, bytesPerSecond, s.tlsFiles);
    return s;
}

void RestartPyftpdlib(RealFtpServer& s, qint64 bytesPerSecond) {
    // The old process is released before the new one is made for the same port and folder.
    s.process.reset();
    // Cleared so that ok() speaks only of the new start.
    s.failure.clear();
    runPyftpdlib(s, bytesPerSecond, s.tlsFiles);
}

namespace {

// A server that runs as root and logs in a local user: the folder, the user and the port.
bool prepareRootServer(RealFtpServer& s, const QString& name,
                       const QString& user = QStringLiteral("quillontest")) {
    s.name = name;
    s.host = listenAddress();
    // The text ends in "needs root", which RealServerTest::SetUp looks for to skip the test rather
    // than fail it.
    if (geteuid() != 0) {
        s.failure = name + QStringLiteral(" needs root");
        return false;
    }
    s.dir = std::make_unique<QTemporaryDir>();
    s.root = s.dir->path() + QStringLiteral("/root");
    // These servers let the login see the whole file system, so the server's path to the folder is
    // its disk path.
    s.remoteRoot = s.root;
    QDir().mkpath(s.root);
    s.user = user;
    s.password = QStringLiteral("quillon-pw-1");
    // id fails when the account does not exist, so useradd runs only then and later runs reuse the
    // account. Neither command's result is checked; a failure shows up at login.
    if (!run(QStringLiteral("id"), {s.user})) {
        run(QStringLiteral("useradd"),
            {QStringLiteral("-m"), QStringLiteral("-s"), QStringLiteral("/bin/bash"), s.user});
    }
    // The password is set again on every start, as one line on stdin: "quillontest:quillon-pw-1\n"
    // for the default user.
    run(QStringLiteral("chpasswd"), {}, (s.user + u':' + s.password + u'\n').toUtf8());
    ::chmod(s.dir->path().toLocal8Bit().constData(), 0755);
    ::chmod(s.root.toLocal8Bit().constData(), 0777);
    // The port is chosen here, before any process starts, and written into each server's
    // configuration or arguments.
    s.port = freePort();
    return true;
}

void writeText(const QString& path, const QString& text) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
}

// Where scripts/install-deps unpacks the servers that cannot be installed beside vsftpd.
QString unpacked(const QString& program) {
    // For "proftpd" this gives QUILLON_TEST_SERVERS_DIR followed by "/usr/sbin/proftpd".
    return QStringLiteral(QUILLON_TEST_SERVERS_DIR "/usr/sbin/") + program;
}

} // namespace

RealFtpServer StartVsftpd(const QString& extraConfig) {
    RealFtpServer s;
    if (!prepareRootServer(s, QStringLiteral("vsftpd"))) return s;
    const QString empty = s.dir->path() + QStringLiteral("/empty");
    QDir().mkpath(empty);
    const QString conf = s.dir->path() + QStringLiteral("/vsftpd.conf");
    // .arg(s.port) fills %1, then .arg(empty, s.root) fills %2 (secure_chroot_dir) and %3
    // (local_root). extraConfig is appended last, so its lines follow the built-in ones.
    writeText(conf,
              (g_ipv6 ? QStringLiteral("listen=NO\nlisten_ipv6=YES\nlisten_address6=::1\n")
                      : QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n")) +
                  QStringLiteral(
                      "listen_port=%1\n"
                      "local_enable=YES\nwrite_enable=YES\nanonymous_enable=NO\nlocal_umask=022\n"
                      "pasv_enable=YES\nport_enable=YES\n"
                      "connect_from_port_20=NO\nseccomp_sandbox=NO\nbackground=NO\n"
                      "secure_chroot_dir=%2\npam_service_name=vsftpd\nlocal_root=%3\n"
                      "check_shell=NO\nuserlist_enable=NO\nxferlog_enable=NO\nuse_localtime=YES\n"
                      "ascii_upload_enable=YES\nascii_download_enable=YES\n")
                      .arg(s.port)
                      .arg(empty, s.root) +
                  extraConfig);
    // vsftpd takes the path of its configuration file as its only argument.
    s.process =
        std::make_unique<ServerProcess>(QStringLiteral("/usr/sbin/vsftpd"), QStringList{conf});
    if (!s.process->started() || !waitForServer(s.port)) {
        s.failure = QStringLiteral("vsftpd did not start: ") + s.process->output();
    }
    return s;
}

QString UnpackedServersDir() {
    return QStringLiteral(QUILLON_TEST_SERVERS_DIR);
}

RealFtpServer StartPureFtpd(const QStringList& extraArgs) {
    RealFtpServer s;
    // pure-ftpd starts a session in the user's home folder: a user of its own, whose
    // home is this server's folder.
    if (!prepareRootServer(s, QStringLiteral("pure-ftpd"), QStringLiteral("quillonpure"))) return s;
    // Run on every start, so an account left from an earlier run gets this run's folder as its
    // home.
    run(QStringLiteral("usermod"), {QStringLiteral("-d"), s.root, s.user});
    // Unix accounts, no anonymous logins, no name lookups, in the foreground; passive
    // data ports the system gives.
    s.process = std::make_unique<ServerProcess>(
        unpacked(QStringLiteral("pure-ftpd")),
        QStringList{QStringLiteral("-S"), QStringLiteral("%1,%2").arg(s.host).arg(s.port),
                    QStringLiteral("-l"), QStringLiteral("unix"), QStringLiteral("-E"),
                    QStringLiteral("-H")} +
            extraArgs);
    if (!s.process->started() || !waitForServer(s.port))
        s.failure = QStringLiteral("pure-ftpd did not start: ") + s.process->output();
    return s;
}

RealFtpServer StartProftpdWithDigests() {
    // The modules are loaded from the unpacked tree, not from any system installation.
    const QString modules = UnpackedServersDir() + QStringLiteral("/usr/lib/proftpd");
    return StartProftpd(
        QStringLiteral("ModulePath %1\nLoadModule mod_digest.c\n<IfModule mod_digest.c>\n"
                       "DigestEngine on\n</IfModule>\n")
            .arg(modules));
}

RealFtpServer StartProftpd(const QString& extraConfig) {
    RealFtpServer s;
    if (!prepareRootServer(s, QStringLiteral("proftpd"))) return s;
    const QString d = s.dir->path();
    const QString conf = d + QStringLiteral("/proftpd.conf");
    // .arg(s.port) fills %1, .arg(d) fills %2 (every %2 in the text), then .arg(s.host, ...) fills
    // %3 and %4. With IPv6 on, that gives "DefaultAddress ::1" and "UseIPv6 on".
    writeText(conf, QStringLiteral("ServerName \"quillon test\"\nServerType standalone\n"
                                   "DefaultServer on\nPort %1\nDefaultAddress %3\n"
                                   "SocketBindTight on\nUseIPv6 %4\nUser nobody\nGroup nogroup\n"
                                   "Umask 022\nPidFile %2/proftpd.pid\n"
                                   "ScoreboardFile %2/proftpd.scoreboard\nDelayTable none\n"
                                   "WtmpLog off\nTransferLog none\nSystemLog %2/proftpd.log\n"
                                   "RequireValidShell off\n"
                                   "AuthOrder mod_auth_unix.c\nAllowOverwrite on\n"
                                   "AllowStoreRestart on\nUseReverseDNS off\nDefaultChdir %2/root\n"
                                   "<IfModule mod_ident.c>\nIdentLookups off\n</IfModule>\n")
                            .arg(s.port)
                            .arg(d)
                            .arg(s.host, g_ipv6 ? QStringLiteral("on") : QStringLiteral("off")) +
                        extraConfig);
    // -n keeps proftpd in the foreground so ServerProcess holds it, and -c names the configuration
    // file.
    s.process = std::make_unique<ServerProcess>(
        unpacked(QStringLiteral("proftpd")),
        QStringList{QStringLiteral("-n"), QStringLiteral("-c"), conf});
    if (!s.process->started() || !waitForServer(s.port))
        s.failure = QStringLiteral("proftpd did not start: ") + s.process->output();
    return s;
}

// Any name other than the three below, "pyftpdlib" included, starts pyftpdlib.
RealFtpServer StartServer(const QString& name) {
    if (name == QLatin1String("vsftpd")) return StartVsftpd();
    if (name == QLatin1String("pure-ftpd")) return StartPureFtpd();
    if (name == QLatin1String("proftpd")) return StartProftpd();
    return StartPyftpdlib();
}
