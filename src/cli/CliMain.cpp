// quillon-cli: the engine, the queue, the scheduler, the settings and the sites of
// 1Quillon, from the command line.
#include "CliCommands.h"
#include "CliOptions.h"
#include "CliTransfers.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The self-pipe: onSignal writes to the write end and the event loop watches the read end. Both
// stay -1 when pipe2 fails.
int g_signalPipe[2] = {-1, -1};

// Does nothing but one write(), which may be called from a signal handler. The result is ignored
// because a full non-blocking pipe already holds a pending wake-up.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Repeats write() until every byte is out, since one call may write only part of the buffer. It
// gives up silently on an error or a zero return.
void writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) return;
        done += n;
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // The window's settings and data folders, read only.
    QCoreApplication::setApplicationName(QStringLiteral("1Quillon"));

    QStringList arguments = QCoreApplication::arguments();
    // Drops the program name so that only the options and the command remain.
    arguments.removeFirst();
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (parsed.help) {
        writeAll(STDOUT_FILENO, parsed.help->toUtf8());
        return CliExit::kDone;
    }
    if (!parsed.error.isEmpty()) {
        const QString usage =
            parsed.options.command.isEmpty() ? UsageText() : CommandUsage(parsed.options.command);
        writeAll(STDERR_FILENO, ("quillon-cli: " + parsed.error + "\n\n" + usage).toUtf8());
        return CliExit::kUsage;
    }

    CliStreams io;
    io.out = [](const QByteArray& bytes) { writeAll(STDOUT_FILENO, bytes); };
    io.err = [](const QString& line) { writeAll(STDERR_FILENO, (line + u'\n').toUtf8()); };
    io.terminal = ::isatty(STDERR_FILENO) == 1;
    winsize size{};
    // The terminal's column count is used only when stderr is a terminal and reports a non-zero
    // width; otherwise the default of 80 stays.
    if (io.terminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        io.width = size.ws_col;

    // Ctrl+C reaches the event loop through a pipe: running transfers are given up
    // cleanly; before they run, and at a second Ctrl+C, the program ends at once.
    CliTransfers* running = nullptr;
    bool interrupting = false;
    // When the pipe cannot be made, no handler is installed, so SIGINT and SIGTERM keep their
    // default action of ending the process.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char bytes[16];
        // Drains every pending byte so the notifier does not fire again for signals already
        // handled. The non-blocking read ends the loop once the pipe is empty.
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        // The first signal while transfers run only asks them to stop. A second signal, or any
        // signal before transfers start, ends the process through _exit, which skips destructors
        // and pending output.
        if (running && !interrupting) {
            interrupting = true;
            io.err(QStringLiteral("quillon-cli: interrupted: stopping the transfers"));
            running->Interrupt();
            return;
        }
        io.err(QStringLiteral("quillon-cli: interrupted"));
        ::_exit(CliExit::kInterrupted);
    });

    // RunCommand passes its CliTransfers object through this hook, which is how the signal handler
    // above finds what to interrupt.
    return RunCommand(parsed.options, io, [&running](CliTransfers* t) { running = t; });
}
