// Runs the real quillon-cli as a script would, without a display, and keeps what it
// said and how it ended.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <string>

struct CliResult {
    int exit = -1;
    QString out, err;
};

inline QProcessEnvironment cliEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display of any kind: the program needs none.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("QUILLON_PASSWORD"));
    return env;
}

// The site file where the window keeps it (which the program reads with --site), gone
// so that a test writes it afresh.
inline QString freshSiteFile() {
    const QString dataDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/1Quillon";
    QDir().mkpath(dataDir);
    QFile::remove(dataDir + "/sites.usm");
    return dataDir + "/sites.usm";
}

inline CliResult runCli(const QStringList& args, const QProcessEnvironment& env = cliEnvironment(),
                        int timeoutMs = 180000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QUILLON_CLI), args);
    CliResult r;
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("did not finish: ") + QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline std::string shown(const CliResult& r) {
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
        .arg(r.exit)
        .arg(r.out, r.err)
        .toStdString();
}
