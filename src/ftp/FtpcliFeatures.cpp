// What the server offers (RFC 2389 FEAT), asked once a connection right after the login;
// UTF-8 names switched on (OPTS UTF8 ON) where it offers them, and the listing's facts
// chosen (OPTS MLST, RFC 3659) where some are not sent unasked. The login request ends
// only then, with the login's own reply.
#include "Ftpcli.h"

#include "RemoteSite.h"

#include <QStringDecoder>

void TCustomFtpCli::AfterUser() {
    // Logged in without a password.
    if (m_requestError == 0 && m_replyCode == 230) return AfterLogin();
    EndRequest(m_requestError);
}

void TCustomFtpCli::AfterLogin() {
    if (m_requestError != 0 || !m_askFeatures || m_featuresAsked) return EndRequest(m_requestError);
    m_featuresAsked = true;
    m_features.clear();
    m_loginReply = m_lastReply;
    SetState(ftpWaitingResponse);
    m_replyHandler = &TCustomFtpCli::FeatReply;
    m_continuation = &TCustomFtpCli::FeatLine;
    m_replyPending = true;
    SendCommand(QStringLiteral("FEAT"));
}

void TCustomFtpCli::FeatLine() {
    // " MLST type*;size*;modify*;" – a feature line starts with a space.
    if (!m_lastReply.startsWith(u' ')) return;
    const QString line = m_lastReply.trimmed();
    if (line.isEmpty()) return;
    const qsizetype space = line.indexOf(u' ');
    m_features.insert(line.left(space).toUpper(), space < 0 ? QString() : line.mid(space + 1));
}

void TCustomFtpCli::FeatReply() {
    DisplayLastResponse();
    m_continuation = nullptr;
    m_replyPending = false;
    m_replyHandler = nullptr;
    // A server without FEAT (500, 502) offers nothing beyond the basics.
    if (m_lineCode != 211) m_features.clear();
    TriggerDisplay(m_features.isEmpty()
                       ? QStringLiteral("! The server lists no features")
                       : QStringLiteral("! Features: ") + m_features.keys().join(u' '));
    // A site whose names are in a character set of their own keeps it.
    if (HasFeature(QStringLiteral("UTF8")) && m_charset.isEmpty())
        return SendOption(QStringLiteral("OPTS UTF8 ON"));
    ChooseFacts();
}

void TCustomFtpCli::SetCharset(const QString& name) {
    const QString n = name.trimmed();
    const bool utf8 = n.isEmpty() || n.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0 ||
                      n.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0;
    m_charset = utf8 || !RemoteSite::CharsetKnown(n) ? QByteArray() : n.toLatin1();
    m_reader.setCharset(m_charset);
}

void TCustomFtpCli::SendOption(const QString& command) {
    SetState(ftpWaitingResponse);
    m_replyHandler = &TCustomFtpCli::OptionReply;
    m_replyPending = true;
    SendCommand(command);
}

void TCustomFtpCli::OptionReply() {
    // Whatever the answer: names go as UTF-8 to a server that lists UTF8 (it uses them
    // already), and a listing brings the facts it brings.
    DisplayLastResponse();
    m_replyPending = false;
    m_replyHandler = nullptr;
    ChooseFacts();
}

void TCustomFtpCli::ChooseFacts() {
    // "MLST type*;size*;modify*;perm*;unix.mode;" – the facts with a star are sent; the
    // others are asked for when the listing needs them and the server offers them.
    if (m_factsChosen || !HasFeature(QStringLiteral("MLST"))) return EndLogin();
    m_factsChosen = true;
    static const QStringList wanted{"type",       "size",       "modify",   "perm",    "unix.mode",
                                    "unix.owner", "unix.group", "unix.uid", "unix.gid"};
    QStringList chosen;
    bool missing = false;
    for (const QString& fact : m_features.value(QStringLiteral("MLST")).split(u';')) {
        const bool on = fact.endsWith(u'*');
        const QString name = on ? fact.chopped(1) : fact;
        if (!wanted.contains(name, Qt::CaseInsensitive)) continue;
        chosen << name;
        missing = missing || !on;
    }
    if (!missing) return EndLogin();
    SendOption(QStringLiteral("OPTS MLST ") + chosen.join(u';') + u';');
}

void TCustomFtpCli::EndLogin() {
    EndRequest(0, 230, m_loginReply);
}
