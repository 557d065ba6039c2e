/*
 * Runs the misbehaving Python server scripts as child processes and learns the port each one
 * listens on from its first line of output. Start records any problem in failure, and the
 * destructor kills the process when the ScriptedServer goes away.
 */
#include "ScriptedServers.h"

#include <QDeadlineTimer>

namespace {

ScriptedServer Start(const QString& script, const QStringList& args) {
    ScriptedServer server;
    server.process = std::make_unique<QProcess>();
    server.process->setProcessChannelMode(QProcess::SeparateChannels);
    // Debian's Python, which has the modules the scripts need.
    server.process->start(QStringLiteral("/usr/bin/python3"),
                          QStringList{QStringLiteral(QUILLON_TEST_SUPPORT_DIR "/") + script} + args);
    // Allows 10000 ms for the interpreter to start.
    if (!server.process->waitForStarted(10000)) {
        server.failure = script + QStringLiteral(" did not start: ") +
                         server.process->errorString();
        return server;
    }
    // It names its port on its first line.
    QDeadlineTimer deadline(30000);
    QByteArray line;
    // Stops at the first newline, after 30 s, or when the script exits.
    while (!line.contains('\n') && !deadline.hasExpired() &&
           server.process->state() == QProcess::Running) {
        server.process->waitForReadyRead(200);
        line += server.process->readAllStandardOutput();
    }
    // For "PORT 40123\n", mid(5).trimmed() is "40123", so the port is 40123. Any other line, or
    // text that is not a number, leaves 0.
    if (line.startsWith("PORT ")) server.port = quint16(line.mid(5).trimmed().toUInt());
    if (server.port == 0)
        server.failure = script + QStringLiteral(" named no port: ") + QString::fromUtf8(line) +
                         QString::fromUtf8(server.process->readAllStandardError());
    return server;
}

} // namespace

ScriptedServer::~ScriptedServer() {
    // A moved-from server holds no process.
    if (!process) return;
    process->kill();
    process->waitForFinished(5000);
}

ScriptedServer StartFaultyFtp(const QString& root, const QStringList& faults,
                              const QString& certFile, const QString& keyFile) {
    // An empty list is sent as "none"; {"a","b"} becomes "a,b".
    QStringList args{root, faults.isEmpty() ? QStringLiteral("none") : faults.join(u',')};
    // The key is passed only when a certificate is given.
    if (!certFile.isEmpty()) args << certFile << keyFile;
    return Start(QStringLiteral("faulty_ftpd.py"), args);
}

ScriptedServer StartFaultySftp(const QString& root, const QStringList& faults,
                               const QString& hostKey) {
    return Start(QStringLiteral("faulty_sftpd.py"),
                 {root, faults.isEmpty() ? QStringLiteral("none") : faults.join(u','), hostKey});
}
