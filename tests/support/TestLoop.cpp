/*
 * Event-loop waits, port helpers and ServerProcess for tests. ServerProcess merges the server's
 * stdout and stderr into one channel; announcedPort keeps what it reads in m_seen, and output
 * hands that back ahead of newer bytes, so nothing is lost between the two calls.
 */
#include "TestLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // done is checked before the deadline, so a condition met late still returns true.
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void spinFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

quint16 freePort() {
    QTcpServer probe;
    // Port 0 lets the system pick a free port; probe stops listening when it is destroyed on
    // return.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool waitForPort(quint16 port, int timeoutMs, const QHostAddress& address) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // A new socket per attempt, each waiting up to 200 ms to connect, then a 50 ms pause.
        QTcpSocket s;
        s.connectToHost(address, port);
        if (s.waitForConnected(200)) return true;
        QThread::msleep(50);
    }
    return false;
}

ServerProcess::ServerProcess(const QString& program, const QStringList& args)
    : m_process(std::make_unique<QProcess>()) {
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(program, args);
    m_started = m_process->waitForStarted(5000);
}

ServerProcess::~ServerProcess() {
    if (m_process->state() != QProcess::NotRunning) {
        // Asks the server to end first and kills it only if it has not ended within 3 seconds.
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
}

QString ServerProcess::output() {
    return QString::fromLocal8Bit(std::exchange(m_seen, {}) + m_process->readAll());
}

quint16 ServerProcess::announcedPort(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // Scanning starts after what m_seen already held, so only lines read during this call count.
    qsizetype from = m_seen.size();
    while (timer.elapsed() < timeoutMs) {
        m_seen += m_process->readAll();
        // A line still lacking its newline waits for the next read; "port 2121" gives 2121, while
        // "port 0" or "port x" are skipped.
        for (qsizetype end; (end = m_seen.indexOf('\n', from)) >= 0; from = end + 1) {
            const QByteArray line = m_seen.mid(from, end - from).trimmed();
            if (!line.startsWith("port ")) continue;
            bool ok = false;
            const uint port = line.mid(5).toUInt(&ok);
            if (ok && port > 0 && port < 65536) return quint16(port);
        }
        if (m_process->state() == QProcess::NotRunning) return 0;
        m_process->waitForReadyRead(100);
    }
    return 0;
}
