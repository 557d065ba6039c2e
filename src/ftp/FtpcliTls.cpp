// FTP over TLS (RFC 4217): the control connection secured before the login, and the
// data connections protected, each resuming the control connection's TLS session
// (servers that demand it refuse a data connection that does not).
#include "Ftpcli.h"

bool TCustomFtpCli::ControlProtected() const {
    return m_controlSocket->TlsActive();
}

const TlsPeerInfo& TCustomFtpCli::TlsPeer() const {
    return m_controlSocket->PeerInfo();
}

void TCustomFtpCli::FailSecurity(const QString& reply) {
    // Nothing more goes to this server: the user name above all.
    EndRequest(534, 534, reply, QStringLiteral("! ") + reply);
    m_sessionOpen = false;
    if (m_controlSocket->State() != wsClosed) m_controlSocket->Close();
}

void TCustomFtpCli::SecureControl() {
    SetState(ftpWaitingResponse);
    m_replyHandler = &TCustomFtpCli::AuthTlsReply;
    m_replyPending = true;
    SendCommand(QStringLiteral("AUTH TLS"));
}

void TCustomFtpCli::AuthTlsReply() {
    DisplayLastResponse();
    m_replyCode = m_lineCode;
    if (m_replyCode == 234) {
        m_replyPending = false;
        m_replyHandler = nullptr;
        m_controlSocket->SetTlsPeerName(m_hostName);
        m_controlSocket->SetTlsOptions(m_tlsOptions);
        m_securing = true; // a connection lost now is a failure, not a login
        m_controlSocket->OnTlsDone = [this](TCustomWSocket*, uint16_t e) { ControlTlsDone(e); };
        m_controlSocket->StartTls();
        NoteActivity();
        return;
    }
    if (m_tlsMode == ftpTlsRequire)
        return FailSecurity(
            QStringLiteral("534 The server refused FTP over TLS (%1): not logged in")
                .arg(m_lastReply));
    QPointer<TCustomFtpCli> self(this);
    const quint64 connection = BeginQuestion();
    const bool plain = !OnTlsUnavailable || OnTlsUnavailable(this);
    if (!self || !AnswerStillWanted(connection)) return;
    if (!plain)
        return FailSecurity(QStringLiteral("534 The server does not offer FTP over TLS, and plain "
                                           "FTP was not allowed: not logged in"));
    const QString text =
        QStringLiteral("The server does not offer FTP over TLS: the session is not encrypted");
    TriggerDisplay(QStringLiteral("! ") + text);
    if (OnTlsState) OnTlsState(this, text, false);
    if (!self) return;
    EndRequest(0);
}

quint64 TCustomFtpCli::BeginQuestion() {
    m_securing = true; // a connection lost while the user decides is a failure
    return m_openSerial;
}

bool TCustomFtpCli::AnswerStillWanted(quint64 connection) {
    // The user may have opened another connection meanwhile (its own questions are its
    // own), or this one may have been lost and said so.
    if (connection != m_openSerial) return false;
    m_securing = false;
    return !m_requestDoneSent;
}

bool TCustomFtpCli::CertificateTaken(QString* why) {
    const TlsPeerInfo info = m_controlSocket->PeerInfo();
    // The handler may wait for the user: nothing of the server is read meanwhile (an
    // implicit TLS greeting waits until the certificate is taken).
    m_controlSocket->Pause();
    QPointer<TCustomFtpCli> self(this);
    const bool taken = OnTlsCertificate ? OnTlsCertificate(this, info) : info.verified;
    if (!self) return false;
    m_controlSocket->Resume();
    if (!taken) {
        *why = QStringLiteral("534 The server's certificate was not accepted: %1 (SHA-256 %2)")
                   .arg(info.verified ? QStringLiteral("refused") : info.verifyError,
                        Tls::FingerprintText(info.sha256));
    }
    return taken;
}

void TCustomFtpCli::ControlTlsDone(int error) {
    m_controlSocket->OnTlsDone = nullptr;
    m_securing = false;
    if (error != 0) return FailSecurity(QStringLiteral("534 ") + m_controlSocket->TlsError());
    JudgeCertificate();
}

void TCustomFtpCli::JudgeCertificate() {
    // Before anything more is sent (with implicit TLS the greeting may already be here).
    QString why;
    QPointer<TCustomFtpCli> self(this);
    const quint64 connection = BeginQuestion();
    const bool taken = CertificateTaken(&why);
    if (!self || !AnswerStillWanted(connection)) return;
    if (!taken) return FailSecurity(why);
    if (ShowTlsState()) ProtectData();
}

bool TCustomFtpCli::ShowTlsState() {
    const TlsPeerInfo& info = m_controlSocket->PeerInfo();
    const QString text =
        QStringLiteral("%1, %2, certificate %3")
            .arg(info.protocol, info.cipher,
                 info.verified
                     ? QStringLiteral("verified")
                     : QStringLiteral("not verified (%1) but accepted").arg(info.verifyError));
    TriggerDisplay(QStringLiteral("! ") + text);
    QPointer<TCustomFtpCli> self(this);
    if (OnTlsState) OnTlsState(this, text, true);
    return bool(self);
}

void TCustomFtpCli::ProtectData() {
    SetState(ftpWaitingResponse);
    m_replyHandler = &TCustomFtpCli::PbszReply;
    m_replyPending = true;
    SendCommand(QStringLiteral("PBSZ 0"));
}

void TCustomFtpCli::PbszReply() {
    DisplayLastResponse();
    m_replyCode = m_lineCode;
    if (m_replyCode < 200 || m_replyCode >= 300)
        return FailSecurity(QStringLiteral("534 PBSZ refused: ") + m_lastReply);
    m_replyHandler = &TCustomFtpCli::ProtReply;
    m_replyPending = true;
    SendCommand(QStringLiteral("PROT P"));
}

void TCustomFtpCli::ProtReply() {
    DisplayLastResponse();
    m_replyCode = m_lineCode;
    if (m_replyCode < 200 || m_replyCode >= 300)
        return FailSecurity(QStringLiteral("534 PROT P refused: ") + m_lastReply);
    m_dataProtected = true;
    EndRequest(0);
}

void TCustomFtpCli::CollectSessions(TWSocket& socket) {
    for (auto& session : socket.TakeNewSessions())
        m_unusedSessions.push_back(std::move(session));
    // A few are enough; the oldest go first.
    constexpr size_t kKept = 8;
    if (m_unusedSessions.size() > kKept)
        m_unusedSessions.erase(m_unusedSessions.begin(), m_unusedSessions.end() - qsizetype(kKept));
}

bool TCustomFtpCli::DataSessionReady() const {
    if (!m_dataProtected || m_reuseOptional) return true;
    if (m_controlSocket->PeerInfo().protocol != QLatin1String("TLSv1.3")) return true;
    return !m_lastOffered || !m_unusedSessions.empty() || m_controlSocket->HasNewSessions();
}

bool TCustomFtpCli::DataLinkReady() const {
    return !m_dataProtected || m_dataSocket->GetTlsState() == TCustomTlsWSocket::tlsUp;
}

void TCustomFtpCli::SecureDataLink(const std::function<void()>& then) {
    if (!m_dataProtected) return then();
    m_dataSocket->SetTlsPeerName(m_hostName);
    m_dataSocket->SetTlsOptions(m_tlsOptions);
    // A fresh session each time (TLS 1.3 servers may take each only once): the control
    // connection's, then those each data connection brought; the last one offered again
    // when none is left (a TLS 1.2 session serves many times).
    CollectSessions(*m_controlSocket);
    if (!m_unusedSessions.empty()) {
        m_lastOffered = m_unusedSessions.back();
        m_unusedSessions.pop_back();
    } else if (!m_lastOffered) {
        m_lastOffered = m_controlSocket->TlsSessionForResume();
    }
    m_dataSocket->SetTlsResumeFrom(m_lastOffered);
    m_dataSocket->OnTlsDone = [this, then](TCustomWSocket*, uint16_t error) {
        // This handler goes with the next line: what it needs is kept first.
        const std::function<void()> proceed = then;
        TCustomFtpCli* const client = this;
        client->m_dataSocket->OnTlsDone = nullptr;
        client->DataTlsDone(error, proceed);
    };
    m_dataSocket->StartTls();
}

void TCustomFtpCli::DataTlsDone(int error, const std::function<void()>& then) {
    if (error != 0) {
        return EndRequest(425, 425,
                          QStringLiteral("425 TLS on the data connection failed: ") +
                              m_dataSocket->TlsError());
    }
    const TlsPeerInfo& data = m_dataSocket->PeerInfo();
    if (data.sha256 != m_controlSocket->PeerInfo().sha256) {
        return EndRequest(425, 425,
                          QStringLiteral("425 The data connection's certificate is not the "
                                         "control connection's"));
    }
    ++m_dataTlsCount;
    ++s_allDataTls;
    if (data.resumed) {
        ++m_dataTlsResumed;
        ++s_allDataTlsResumed;
    } else {
        m_reuseOptional = true; // the server did not insist
    }
    then();
}
