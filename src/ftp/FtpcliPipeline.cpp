// Pipelined passive transfers: EPSV (or PASV) and RETR/STOR/APPE/LIST/MLSD/NLST go out
// together instead of one round trip apart. The replies still come one per command, in
// order: the passive reply first (it opens the data connection), then the transfer's.
#include "Ftpcli.h"

#include <QSet>

namespace {
// Servers that answered commands sent together out of step, by host and port: every
// engine of this process sends them one command at a time.
QSet<QString>& OutOfStepServers() {
    static QSet<QString> servers;
    return servers;
}
} // namespace

QString TCustomFtpCli::ServerKey() const {
    return m_hostName.toLower() + u' ' + m_port;
}

bool TCustomFtpCli::PipelinesTo(const QString& host, const QString& port) {
    return !OutOfStepServers().contains(host.toLower() + u' ' + port);
}

void TCustomFtpCli::MarkOutOfStep() {
    OutOfStepServers().insert(ServerKey());
}

bool TCustomFtpCli::PipelineAwaitsReply() const {
    return m_pipelined && (m_passiveOwed || m_replyHandler == &TCustomFtpCli::DownloadFirstReply ||
                           m_replyHandler == &TCustomFtpCli::UploadFirstReply);
}

bool TCustomFtpCli::PipelineAllowed() const {
    constexpr TFtpFctSet kTransfers = FctBit(ftpFctGet) | FctBit(ftpFctPut) | FctBit(ftpFctAppend) |
                                      FctBit(ftpFctDir) | FctBit(ftpFctLs);
    // A resumed transfer waits for REST's answer: a server that refused it would send
    // the whole file where the rest was asked for.
    // Only once this connection has had a passive reply it could use: a server that does
    // not take the command, or answers it with a port that cannot be read, is told so
    // before a transfer command follows.
    return m_pipelining && m_passive && m_passiveProven && (m_pendingSteps & kTransfers) &&
           !(m_pendingSteps & FctBit(ftpFctRest)) && !OutOfStepServers().contains(ServerKey());
}

void TCustomFtpCli::PassiveAhead() {
    m_lastStep = ftpFctPort;
    if (!CheckReady()) return;
    if (!m_sessionOpen) return HandleError(QStringLiteral("FTP component not connected"));
    const QString command = PrepareDataPort();
    m_passiveReply.clear();
    m_passiveOwed = true;
    m_pipelined = true;
    SendCommand(command);
    // The sequence's next step is the transfer: its command follows at once.
    DoHighLevelAsync();
}

void TCustomFtpCli::PassiveAheadReply() {
    DisplayLastResponse();
    if (!m_lineFinal) return;
    m_passiveOwed = false;
    m_replyCode = m_lineCode;
    // The transfer command's reply is still to come.
    m_replyPending = true;
    QString failure;
    if (m_replyCode == 227 || m_replyCode == 229) {
        m_passiveReply = m_lastReply;
        const bool upload = m_lastStep == ftpFctPut || m_lastStep == ftpFctAppend;
        try {
            if (ConnectPassive(
                    [this, upload](int e) { upload ? UploadConnected(e) : DownloadConnected(e); },
                    &failure))
                return;
        } catch (const ESocketException& e) {
            failure = QStringLiteral("550 ESocketException: ") + e.message();
        }
    }
    // The server took this connection's passive command before, and now the reply is
    // not one, or cannot be used: the transfer command sent with it may have the server
    // waiting for a data connection, or its reply came first. Which reply answers what
    // can no longer be told; the connection goes.
    MarkOutOfStep();
    ControlOutOfStep(
        failure.isEmpty()
            ? QStringLiteral("421 The server answered commands sent together out of step "
                             "(\"%1\"): they go one at a time from now on")
                  .arg(m_lastReply)
            : QStringLiteral("421 %1: commands go one at a time from now on").arg(failure));
}

bool TCustomFtpCli::PipelineOutOfStep() {
    if (!m_pipelined || !m_inSequence || (m_replyCode != 425 && m_replyCode != 503)) return false;
    // Answered in order, but as if the passive command had not been taken yet (a server
    // that reads the next command before it listens): the connection is in step, and
    // the transfer is asked again the usual way.
    MarkOutOfStep();
    TriggerDisplay(QStringLiteral("! The server refused a transfer command sent together with "
                                  "its passive command: commands go one at a time from now on"));
    m_pipelined = false;
    if (m_dataSocket->State() != wsClosed) m_dataSocket->Abort();
    m_replyPending = false;
    m_replyHandler = nullptr;
    m_pendingSteps |= FctBit(ftpFctPort) | FctBit(m_lastStep);
    SetState(ftpInternalReady);
    DoHighLevelAsync();
    return true;
}
