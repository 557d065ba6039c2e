// A real SOCKS 4 and 5 server for the tests: dante on a free loopback port (it needs root
// to start).
#pragma once

#include "TestLoop.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

struct DanteServer {
    quint16 port = 0;
    QString failure; // why it did not start; "needs root" without root
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ServerProcess> process;
    bool ok() const { return failure.isEmpty(); }
};

DanteServer StartDante();
