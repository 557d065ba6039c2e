#include "SocksServers.h"

#include <QFile>

#include <unistd.h>

DanteServer StartDante() {
    DanteServer s;
    // Without root, no folder or process is made and only the failure is set.
    if (geteuid() != 0) {
        s.failure = QStringLiteral("dante needs root to start");
        return s;
    }
    s.dir = std::make_unique<QTemporaryDir>();
    s.port = freePort();
    const QString conf = s.dir->filePath(QStringLiteral("danted.conf"));
    QFile f(conf);
    f.open(QIODevice::WriteOnly);
    // %1 is the temporary folder for the log, and %2 is the port it listens on.
    f.write(QStringLiteral("logoutput: %1/danted.log\ninternal: 127.0.0.1 port = %2\n"
                           "external: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                           "user.privileged: root\nuser.unprivileged: nobody\n"
                           "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                           "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n")
                .arg(s.dir->path())
                .arg(s.port)
                .toUtf8());
    f.close();
    s.process = std::make_unique<ServerProcess>(
        QStringLiteral("/usr/sbin/danted"),
        QStringList{QStringLiteral("-f"), conf, QStringLiteral("-p"),
                    s.dir->filePath(QStringLiteral("danted.pid"))});
    // The port must accept connections before the server counts as started; its output is kept
    // with the failure.
    if (!s.process->started() || !waitForPort(s.port))
        s.failure = QStringLiteral("dante did not start: ") + s.process->output();
    return s;
}
