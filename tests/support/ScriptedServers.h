// Scripted servers that misbehave on demand (tests/support/faulty_ftpd.py and
// faulty_sftpd.py), each started on a free loopback port it names itself; and the rule
// for a test whose server cannot start (ServerRequired.h).
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include "ServerRequired.h"

#include <memory>

struct ScriptedServer {
    quint16 port = 0;
    QString failure; // why it could not start
    std::unique_ptr<QProcess> process;
    bool ok() const { return failure.isEmpty(); }
    ScriptedServer() = default;
    ScriptedServer(ScriptedServer&&) = default;
    ScriptedServer& operator=(ScriptedServer&&) = default;
    ~ScriptedServer();
};

// Serves root read-only over FTP with the faults named (see faulty_ftpd.py); with a
// certificate and its key it offers AUTH TLS.
ScriptedServer StartFaultyFtp(const QString& root, const QStringList& faults,
                              const QString& certFile = {}, const QString& keyFile = {});
// Serves root read-only over SFTP (paramiko) with the faults named; hostKey is made when
// missing.
ScriptedServer StartFaultySftp(const QString& root, const QStringList& faults,
                               const QString& hostKey);
