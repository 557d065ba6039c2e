// The commands of quillon-cli, from a parsed command line to an exit status: where the
// account and the paths come from (an address, or a saved site), the login, and each
// command on the engine, the queue and the scheduler.
#pragma once

#include "CliOptions.h"

#include <QString>
#include <QTextStream>

#include <functional>

struct CliStreams {
    std::function<void(const QByteArray&)> out; // results
    std::function<void(const QString&)> err;    // messages, one line each
    bool terminal = false;                      // stderr is a terminal
    int width = 80;
};

class CliTransfers;

// Runs the command; the user's settings, the site file and QUILLON_PASSWORD are read,
// nothing of the window's is written but the state of the folder pairs sync keeps (which
// the window shares). interruptHook receives what Ctrl+C must call while transfers run.
int RunCommand(const CliOptions& options, const CliStreams& io,
               const std::function<void(CliTransfers*)>& transfersRunning);
