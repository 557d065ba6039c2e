// Single command steps and the fixed-order sequences built from them.
#include "Ftpcli.h"

#include <QFileInfo>

// Looks the name up by the request's enum value, so the entries must stay in the enum's order from
// ftpNone to ftpMfmtAsync; any value outside that range gives "?" instead of reading past the
// array.
const char* FtpRequestName(TFtpRequest request) {
    static const char* names[] = {
        "ftpNone",         "ftpOpenAsync",       "ftpUserAsync",    "ftpPassAsync",
        "ftpCwdAsync",     "ftpConnectAsync",    "ftpReceiveAsync", "ftpDirAsync",
        "ftpLsAsync",      "ftpPortAsync",       "ftpGetAsync",     "ftpDirectoryAsync",
        "ftpListAsync",    "ftpSystemAsync",     "ftpSystAsync",    "ftpQuitAsync",
        "ftpSizeAsync",    "ftpPutAsync",        "ftpAppendAsync",  "ftpFileSizeAsync",
        "ftpRqAbort",      "ftpMkdAsync",        "ftpRmdAsync",     "ftpRenameAsync",
        "ftpDeleAsync",    "ftpRenAsync",        "ftpRenToAsync",   "ftpRenFromAsync",
        "ftpDeleteAsync",  "ftpMkdirAsync",      "ftpRmdirAsync",   "ftpPwdAsync",
        "ftpQuoteAsync",   "ftpCDupAsync",       "ftpDoQuoteAsync", "ftpTransmitAsync",
        "ftpTypeSetAsync", "ftpRestAsync",       "ftpRestGetAsync", "ftpRestartGetAsync",
        "ftpRestPutAsync", "ftpRestartPutAsync", "ftpMdtmAsync",    "ftpMfmtAsync"};
    return (request >= ftpNone && request <= ftpMfmtAsync) ? names[request] : "?";
}

// Same lookup for step values: the entries follow the TFtpFct order from ftpFctNone to ftpFctMfmt,
// and anything outside it gives "?".
const char* FtpFctName(TFtpFct fct) {
    static const char* names[] = {
        "ftpFctNone",    "ftpFctOpen", "ftpFctUser",    "ftpFctPass",  "ftpFctCwd",    "ftpFctSize",
        "ftpFctMkd",     "ftpFctRmd",  "ftpFctRenFrom", "ftpFctRenTo", "ftpFctGet",    "ftpFctDir",
        "ftpFctQuit",    "ftpFctSyst", "ftpFctDele",    "ftpFctPwd",   "ftpFctQuote",  "ftpFctPut",
        "ftpFctTypeSet", "ftpFctRest", "ftpFctCDup",    "ftpFctLs",    "ftpFctAppend", "ftpFctPort",
        "ftpFctMdtm",    "ftpFctMfmt"};
    return (fct >= ftpFctNone && fct <= ftpFctMfmt) ? names[fct] : "?";
}

// ---------------------------------------------------------------------------------
// Single steps

void TCustomFtpCli::UserAsync() {
    // The step is recorded before any check, so DoHighLevelAsync sees USER as the previous step
    // when it decides whether PASS follows.
    m_lastStep = ftpFctUser;
    if (m_userName.isEmpty()) return HandleError(QStringLiteral("UserName emtpy"));
    // 331 asks for a password; 230 means logged in without one, and AfterUser then goes straight
    // on to AfterLogin's FEAT query.
    ExecAsync(ftpUserAsync, QStringLiteral("USER ") + m_userName, {331, 230},
              &TCustomFtpCli::AfterUser);
}

void TCustomFtpCli::PassAsync() {
    m_lastStep = ftpFctPass;
    if (m_passWord.isEmpty()) return HandleError(QStringLiteral("Password emtpy"));
    // Only 230 counts as success; AfterLogin then asks FEAT, at most once per connection.
    ExecAsync(ftpPassAsync, QStringLiteral("PASS ") + m_passWord, {230},
              &TCustomFtpCli::AfterLogin);
}

void TCustomFtpCli::CwdAsync() {
    m_lastStep = ftpFctCwd;
    // Inside a sequence an empty directory name never gets here, because DoHighLevelAsync drops
    // the CWD step first; only a direct call hits this error.
    if (m_hostDirName.isEmpty()) return HandleError(QStringLiteral("HostDirName emtpy"));
    ExecAsync(ftpCwdAsync, QStringLiteral("CWD ") + m_hostDirName, {200, 250, 257});
}

void TCustomFtpCli::PwdAsync() {
    m_lastStep = ftpFctPwd;
    ExecAsync(ftpPwdAsync, QStringLiteral("PWD"), {250, 257});
}

void TCustomFtpCli::CDupAsync() {
    m_lastStep = ftpFctCDup;
    ExecAsync(ftpCDupAsync, QStringLiteral("CDUP"), {250});
}

void TCustomFtpCli::TypeSetAsync() {
    m_lastStep = ftpFctTypeSet;
    // The shortcut applies only to a standalone call on an open session whose recorded type
    // already matches; within a sequence TYPE is always sent.
    if (m_typeInForce == m_transferType && m_sessionOpen && !m_inSequence) {
        if (!CheckReady()) return;
        // The server transfers in this type already: nothing to send, one round trip
        // less a file.
        m_currentRequest = ftpTypeSetAsync;
        // Resets the request state as ExecAsync would for a real command, so that EndRequest
        // reports this request.
        m_requestDoneSent = false;
        m_errorMessage.clear();
        m_requestError = 0;
        // Reports a made-up 200 reply carrying m_transferType, as if the server had answered.
        return EndRequest(0, 200, QStringLiteral("200 Type is ") + m_transferType);
    }
    ExecAsync(ftpTypeSetAsync, QStringLiteral("TYPE ") + m_transferType, {200},
              &TCustomFtpCli::TypeTaken);
}

void TCustomFtpCli::TypeTaken() {
    // Records the type only on success; on failure it clears it, so the next TypeSetAsync sends
    // TYPE again instead of skipping.
    m_typeInForce = m_requestError == 0 ? m_transferType : QString();
    EndRequest(m_requestError);
}

void TCustomFtpCli::TypeBinaryAsync() {
    // Sets the wanted type, then takes the same path as TypeSetAsync, including its no-op
    // shortcut.
    SetBinary(true);
    TypeSetAsync();
}

void TCustomFtpCli::TypeAsciiAsync() {
    SetBinary(false);
    TypeSetAsync();
}

void TCustomFtpCli::SystAsync() {
    m_lastStep = ftpFctSyst;
    ExecAsync(ftpSystAsync, QStringLiteral("SYST"), {215});
}

void TCustomFtpCli::SizeAsync() {
    m_lastStep = ftpFctSize;
    // Cleared before sending, so a failed SIZE leaves 0 and no file name, not the previous file's
    // values.
    m_remoteSize = 0;
    m_sizedFile.clear();
    ExecAsync(ftpSizeAsync, QStringLiteral("SIZE ") + m_hostFileName, {213});
}

void TCustomFtpCli::MdtmAsync() {
    m_lastStep = ftpFctMdtm;
    // An invalid QDateTime marks that no time has been read yet for this file.
    m_remoteModified = QDateTime();
    ExecAsync(ftpMdtmAsync, QStringLiteral("MDTM ") + m_hostFileName, {213});
}

void TCustomFtpCli::MfmtAsync(const QDateTime& modified) {
    m_lastStep = ftpFctMfmt;
    // Rejected before anything is sent to the server.
    if (!modified.isValid()) return HandleError(QStringLiteral("MFMT: no time to set"));
    // The time goes out in UTC as 14 digits, year down to second, followed by the remote file
    // name.
    ExecAsync(ftpMfmtAsync,
              QStringLiteral("MFMT %1 %2")
                  .arg(modified.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")), m_hostFileName),
              {213});
}

void TCustomFtpCli::MkdAsync() {
    m_lastStep = ftpFctMkd;
    ExecAsync(ftpMkdAsync, QStringLiteral("MKD ") + m_hostFileName, {257});
}

void TCustomFtpCli::RmdAsync() {
    m_lastStep = ftpFctRmd;
    ExecAsync(ftpRmdAsync, QStringLiteral("RMD ") + m_hostFileName, {250, 257});
}

void TCustomFtpCli::DeleAsync() {
    m_lastStep = ftpFctDele;
    ExecAsync(ftpDeleAsync, QStringLiteral("DELE ") + m_hostFileName, {250, 257});
}

void TCustomFtpCli::RenFromAsync() {
    m_lastStep = ftpFctRenFrom;
    ExecAsync(ftpRenFromAsync, QStringLiteral("RNFR ") + m_hostFileName, {350});
}

void TCustomFtpCli::RenToAsync() {
    m_lastStep = ftpFctRenTo;
    // The new name comes from m_localFileName, while RNFR took the old one from m_hostFileName; in
    // a sequence RNFR always runs first.
    ExecAsync(ftpRenToAsync, QStringLiteral("RNTO ") + m_localFileName, {200, 250, 257});
}

void TCustomFtpCli::QuoteAsync() {
    m_lastStep = ftpFctQuote;
    // A command of the user's may change the type behind the engine's back.
    m_typeInForce.clear();
    // The raw command text is carried in m_localFileName, and no reply codes are listed as
    // expected.
    ExecAsync(ftpQuoteAsync, m_localFileName, {});
}

void TCustomFtpCli::RestAsync() {
    m_lastStep = ftpFctRest;
    // Except on put restarts or with ftpNoAutoResumeAt, the offset is the local file's size; for
    // example, a 1000-byte local file gives "REST 1000", and a missing file gives -1.
    if (m_currentRequest != ftpRestPutAsync && m_currentRequest != ftpRestartPutAsync &&
        !(m_options & ftpNoAutoResumeAt)) {
        const QFileInfo local(m_localFileName);
        m_restartOffset = local.exists() ? local.size() : -1;
    }
    // With no positive offset, REST is not sent and the step ends at once with success.
    if (m_restartOffset <= 0) {
        // Inside a sequence, m_currentRequest keeps the sequence's own request.
        if (!m_inSequence) m_currentRequest = ftpRestAsync;
        m_requestDoneSent = false;
        m_replyHandler = &TCustomFtpCli::StandardReplyHandler;
        m_commandDone = nullptr;
        m_requestError = 0;
        EndRequest(0);
        return;
    }
    ExecAsync(ftpRestAsync, QStringLiteral("REST %1").arg(m_restartOffset), {});
}

// ---------------------------------------------------------------------------------
// Sequences

void TCustomFtpCli::HighLevelAsync(TFtpRequest request, TFtpFctSet steps) {
    // The sequence is refused before anything is reset if it would open a session that is already
    // open.
    if (m_sessionOpen && (steps & FctBit(ftpFctOpen))) {
        return HandleError(QStringLiteral("FTP component already connected"));
    }
    if (!CheckReady()) return;
    // Keeps the reply from before the sequence; -1 marks that no code has been saved yet, and the
    // QUIT step overwrites both values.
    m_savedReply = m_lastReply;
    m_savedReplyCode = -1;
    m_currentRequest = request;
    m_requestError = 0;
    // One bit per step; each DoHighLevelAsync call removes and runs one of them.
    m_pendingSteps = steps;
    m_lastStep = ftpFctNone;
    m_sequenceError = 0;
    m_inSequence = true;
    m_lastReply.clear();
    m_errorMessage.clear();
    DoHighLevelAsync();
}

void TCustomFtpCli::DoHighLevelAsync() {
    // After an abort, nothing more runs: the empty step set falls through to EndRequest with 426.
    if (m_state == ftpAbort) {
        m_pendingSteps = 0;
        m_sequenceError = 426;
        m_errorMessage = QStringLiteral("426 Operation aborted.");
    }
    m_sequenceStep = true;
    // Captured before the step runs, because every step overwrites m_lastStep; the PASS and GET
    // checks below depend on it.
    const TFtpFct previous = m_lastStep;
    // Clears the bit even when the step is then skipped. The order of the checks below, not the
    // bit values, fixes the command order, e.g. ReceiveAsync runs OPEN, USER, PASS, CWD, TYPE,
    // PORT, GET, QUIT.
    auto take = [this](TFtpFct f) {
        if (!(m_pendingSteps & FctBit(f))) return false;
        m_pendingSteps &= ~FctBit(f);
        return true;
    };
    // A step that cannot even start (an empty user name, a lost connection) ends the
    // sequence with a report, so the caller is never left waiting.
    try {
        if (take(ftpFctOpen)) return OpenAsync();
        if (take(ftpFctUser)) return UserAsync();
        // PASS is skipped when USER was just sent and the reply was not 331 (e.g. 230); the chain
        // then goes on to the next pending step in the same call.
        if (take(ftpFctPass) && (previous != ftpFctUser || m_replyCode == 331)) return PassAsync();
        // An empty directory name drops CWD silently and goes on.
        if (take(ftpFctCwd) && !m_hostDirName.isEmpty()) return CwdAsync();
        if (take(ftpFctCDup)) return CDupAsync();
        if (take(ftpFctTypeSet)) return TypeSetAsync();
        // Passive and transfer commands go out together only when PipelineAllowed holds; otherwise
        // the data port is set up alone.
        if (take(ftpFctPort)) return PipelineAllowed() ? PassiveAhead() : PortAsync();
        if (take(ftpFctRest)) return RestAsync();
        if (take(ftpFctGet)) {
            // The offset is kept only when REST ran just before, the offset is not negative, and
            // the server answered 350; for example, offset 500 answered with 502 becomes 0, so the
            // whole file is fetched.
            if (!(previous == ftpFctRest && m_restartOffset >= 0 && m_replyCode == 350))
                m_restartOffset = 0;
            return ExecGetAsync();
        }
        if (take(ftpFctPut)) return ExecPutAsync();
        if (take(ftpFctAppend)) return ExecAppendAsync();
        if (take(ftpFctDir)) return ExecDirAsync();
        if (take(ftpFctLs)) return ExecLsAsync();
        if (take(ftpFctSyst)) return SystAsync();
        if (take(ftpFctMkd)) return MkdAsync();
        if (take(ftpFctRmd)) return RmdAsync();
        if (take(ftpFctRenFrom)) return RenFromAsync();
        if (take(ftpFctRenTo)) return RenToAsync();
        if (take(ftpFctSize)) return SizeAsync();
        if (take(ftpFctDele)) return DeleAsync();
        if (take(ftpFctPwd)) return PwdAsync();
        if (take(ftpFctQuote)) return QuoteAsync();
        if (take(ftpFctQuit)) {
            // Keeps the reply of the step before QUIT, which QUIT's own reply would overwrite.
            m_savedReply = m_lastReply;
            m_savedReplyCode = m_replyCode;
            return QuitAsync();
        }
    } catch (const std::exception& e) {
        // FtpException brings its own message; any other exception's what() text is read as UTF-8.
        const QString message = dynamic_cast<const FtpException*>(&e)
                                    ? static_cast<const FtpException&>(e).message()
                                    : QString::fromUtf8(e.what());
        m_savedReplyCode = -1;
        m_requestDoneSent = false; // the step never started: this sequence still owes its report
        // Ends the sequence as failed with code 500 and the exception text.
        return FailOperation(500, QStringLiteral("500 ") + message);
    }
    // No pending step is left: the sequence ends with m_sequenceError, which is 0 unless an abort
    // set it to 426.
    m_pendingSteps = 0;
    m_sequenceStep = false;
    m_requestDoneSent = false;
    EndRequest(m_sequenceError);
}

namespace {
// Open, USER and PASS; the sequences that start a session put these in front of their own steps.
constexpr TFtpFctSet kLogin = FctBit(ftpFctOpen) | FctBit(ftpFctUser) | FctBit(ftpFctPass);
// Combines the listed steps into one bit set at compile time; duplicates merge.
constexpr TFtpFctSet bits(std::initializer_list<TFtpFct> steps) {
    TFtpFctSet set = 0;
    for (TFtpFct f : steps)
        set |= FctBit(f);
    return set;
}
} // namespace

void TCustomFtpCli::ConnectAsync() {
    HighLevelAsync(ftpConnectAsync, kLogin);
}
void TCustomFtpCli::ReceiveAsync() {
    HighLevelAsync(ftpReceiveAsync,
                   kLogin | bits({ftpFctCwd, ftpFctTypeSet, ftpFctPort, ftpFctGet, ftpFctQuit}));
}
void TCustomFtpCli::RestartGetAsync() {
    HighLevelAsync(ftpRestartGetAsync, kLogin | bits({ftpFctCwd, ftpFctTypeSet, ftpFctPort,
                                                      ftpFctRest, ftpFctGet, ftpFctQuit}));
}
void TCustomFtpCli::GetAsync() {
    // Without the login bits this expects an already open and logged-in session; only the data
    // port and RETR are run.
    HighLevelAsync(ftpGetAsync, bits({ftpFctPort, ftpFctGet}));
}
void TCustomFtpCli::RestGetAsync() {
    // REST sits between the data port and the transfer in the set, but DoHighLevelAsync's check
    // order is what puts it before GET.
    HighLevelAsync(ftpRestGetAsync, bits({ftpFctPort, ftpFctRest, ftpFctGet}));
}
void TCustomFtpCli::TransmitAsync() {
    HighLevelAsync(ftpTransmitAsync,
                   kLogin | bits({ftpFctCwd, ftpFctTypeSet, ftpFctPort, ftpFctPut, ftpFctQuit}));
}
void TCustomFtpCli::RestartPutAsync() {
    HighLevelAsync(ftpRestartPutAsync, kLogin | bits({ftpFctCwd, ftpFctTypeSet, ftpFctPort,
                                                      ftpFctRest, ftpFctPut, ftpFctQuit}));
}
void TCustomFtpCli::PutAsync() {
    HighLevelAsync(ftpPutAsync, bits({ftpFctPort, ftpFctPut}));
}
void TCustomFtpCli::RestPutAsync() {
    HighLevelAsync(ftpRestPutAsync, bits({ftpFctPort, ftpFctRest, ftpFctPut}));
}
void TCustomFtpCli::AppendAsync() {
    HighLevelAsync(ftpAppendAsync, bits({ftpFctPort, ftpFctAppend}));
}
void TCustomFtpCli::AppendFileAsync() {
    HighLevelAsync(ftpTransmitAsync,
                   kLogin | bits({ftpFctCwd, ftpFctTypeSet, ftpFctPort, ftpFctAppend, ftpFctQuit}));
}
void TCustomFtpCli::DirAsync() {
    HighLevelAsync(ftpDirAsync, bits({ftpFctPort, ftpFctDir}));
}
void TCustomFtpCli::DirectoryAsync() {
    // Unlike the transfer sequences, no TYPE step is included before the listing.
    HighLevelAsync(ftpDirectoryAsync,
                   kLogin | bits({ftpFctCwd, ftpFctPort, ftpFctDir, ftpFctQuit}));
}
void TCustomFtpCli::LsAsync() {
    HighLevelAsync(ftpLsAsync, bits({ftpFctPort, ftpFctLs}));
}
void TCustomFtpCli::ListAsync() {
    HighLevelAsync(ftpListAsync, kLogin | bits({ftpFctCwd, ftpFctPort, ftpFctLs, ftpFctQuit}));
}
void TCustomFtpCli::SystemAsync() {
    HighLevelAsync(ftpSystemAsync, kLogin | bits({ftpFctSyst, ftpFctQuit}));
}
void TCustomFtpCli::FileSizeAsync() {
    HighLevelAsync(ftpSizeAsync, kLogin | bits({ftpFctCwd, ftpFctSize, ftpFctQuit}));
}
void TCustomFtpCli::MkdirAsync() {
    HighLevelAsync(ftpMkdirAsync, kLogin | bits({ftpFctCwd, ftpFctMkd, ftpFctQuit}));
}
void TCustomFtpCli::RmdirAsync() {
    HighLevelAsync(ftpRmdirAsync, kLogin | bits({ftpFctCwd, ftpFctRmd, ftpFctQuit}));
}
void TCustomFtpCli::DeleteAsync() {
    HighLevelAsync(ftpDeleteAsync, kLogin | bits({ftpFctCwd, ftpFctDele, ftpFctQuit}));
}
void TCustomFtpCli::DoQuoteAsync() {
    HighLevelAsync(ftpDoQuoteAsync, kLogin | bits({ftpFctCwd, ftpFctQuote, ftpFctQuit}));
}
void TCustomFtpCli::RenameAsync() {
    HighLevelAsync(ftpRenameAsync,
                   kLogin | bits({ftpFctCwd, ftpFctRenFrom, ftpFctRenTo, ftpFctQuit}));
}
void TCustomFtpCli::RenAsync() {
    // Works on an open session only; the RNFR and RNTO names come from m_hostFileName and
    // m_localFileName.
    HighLevelAsync(ftpRenAsync, bits({ftpFctRenFrom, ftpFctRenTo}));
}
