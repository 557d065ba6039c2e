#pragma once

#include <QHostAddress>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>

// Readable QString and QStringList values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}

// The message of the exception of type E that call() throws; "" when it throws none.
template <typename E> QString ThrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const E& e) {
        return e.message();
    }
    return {};
}

// Runs the event loop until done() holds or the time is up; returns done().
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs the event loop for a while (to let stray events show up).
void spinFor(int ms);

// A loopback TCP port that nothing listens on at the moment.
quint16 freePort();

// True once something accepts connections on 127.0.0.1:port.
bool waitForPort(quint16 port, int timeoutMs = 10000,
                 const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));

// A server program started by a test, stopped (by its own process id) when the
// object goes.
class ServerProcess {
public:
    ServerProcess(const QString& program, const QStringList& args);
    ~ServerProcess();
    bool started() const { return m_started; }
    // What the server wrote (stdout and stderr) since the last call.
    QString output();
    // The port a server that took one the system gave says it listens on, in a line
    // "port N"; 0 when none came in time (or the server ended).
    quint16 announcedPort(int timeoutMs = 10000);

private:
    std::unique_ptr<QProcess> m_process;
    bool m_started = false;
    QByteArray m_seen; // read while waiting for the port line, not yet given out
};
