/*
 * Splits the control connection's bytes into decoded reply lines and pulls values out of reply
 * text. FtpReplyReader::next cuts one line from its buffer, strips the line end, decodes it in the
 * set charset or UTF-8, then fills in the code and the final flag through FtpReply::code and
 * FtpReply::isFinal. The reader and the text functions therefore judge a line by the same rule.
 * Between calls the reader keeps the bytes that arrived before the last commandSent and the number
 * of lines since the last final line.
 */
#include "FtpReply.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

FtpReplyReader::Result FtpReplyReader::next(Line& line) {
    const qsizetype end = m_acceptLF ? m_buffer.indexOf('\n') : m_buffer.indexOf("\r\n");
    // append is bounded by room(), so a full buffer with no line end can never finish a line; it
    // reports LineTooLong rather than NeedMore forever.
    if (end < 0) return room() <= 0 ? Result::LineTooLong : Result::NeedMore;
    // With LF accepted, a CR LF line is found at its LF, and the CR is chopped below.
    const qsizetype used = end + (m_acceptLF ? 1 : 2);
    QByteArray raw = m_buffer.left(end);
    while (!raw.isEmpty() && (raw.endsWith('\r') || raw.endsWith('\n')))
        raw.chop(1);
    m_buffer.remove(0, used);
    // A line is early while any bytes counted by commandSent remain: with 10 early bytes, a 6-byte
    // line is early and leaves 4, and the next 8-byte line is early too and leaves 0.
    line.early = m_early > 0;
    m_early = std::max<qsizetype>(0, m_early - used);
    line.text = m_charset.isEmpty() ? QString::fromUtf8(raw)
                                    : QStringDecoder(m_charset.constData()).decode(raw);
    line.code = FtpReply::code(line.text);
    line.final = FtpReply::isFinal(line.text);
    // A final line resets the count, so the limit applies to each reply, not to the whole session.
    m_replyLines = line.final ? 0 : m_replyLines + 1;
    return m_replyLines > kMaxReplyLines ? Result::ReplyTooLong : Result::Line;
}

void FtpReplyReader::clear() {
    m_buffer.clear();
    m_early = 0;
    m_replyLines = 0;
}

namespace FtpReply {

int code(const QString& line, int* end) {
    int i = 0;
    while (i < line.size() &&
           (line[i] == u' ' || line[i] == u'\t' || line[i] == u'\r' || line[i] == u'\n'))
        ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == u'+' || line[i] == u'-')) negative = line[i++] == u'-';
    const int start = i;
    int value = 0;
    // Nine digits at most keep value below 2^31 (999999999).
    while (i < line.size() && line[i].isDigit() && i - start < 9)
        value = value * 10 + line[i++].digitValue();
    if (end) *end = i;
    if (i == start) return -1;
    return negative ? -value : value;
}

bool isFinal(const QString& line) {
    int end = 0;
    if (line.isEmpty() || !line[0].isDigit() || code(line, &end) < 0) return false;
    // end is the index after the digits: for "230-Welcome" it is 3, and line[3] is '-', so the
    // reply goes on.
    return !(end < line.size() && line[end] == u'-');
}

bool passivePort(const QString& reply, int& port) {
    // EPSV (229): "(|||port|)", any delimiter, the address left out.
    if (reply.startsWith(QLatin1String("229"))) {
        const int open = reply.indexOf(u'(');
        const int close = reply.indexOf(u')', open + 1);
        // The inner text needs three delimiters, digits and a closing delimiter: "(|||50000|)"
        // gives "|||50000|", and mid(3, 9 - 4) is "50000".
        if (open < 0 || close < open + 5) return false;
        const QString inner = reply.mid(open + 1, close - open - 1);
        const QChar d = inner[0];
        if (d.unicode() < 33 || d.unicode() > 126 || inner.size() < 5 || inner[1] != d ||
            inner[2] != d || !inner.endsWith(d))
            return false;
        bool ok = false;
        const int value = inner.mid(3, inner.size() - 4).toInt(&ok);
        if (!ok || value < 1 || value > 65535) return false;
        port = value;
        return true;
    }
    const int open = reply.indexOf(u'(');
    const int close = reply.indexOf(u')', open + 1);
    if (open < 0 || close < 0) return false;
    const QStringList numbers = reply.mid(open + 1, close - open - 1).split(u',');
    if (numbers.size() != 6) return false;
    int values[6];
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        values[i] = numbers[i].trimmed().toInt(&ok);
        if (!ok || values[i] < 0 || values[i] > 255) return false;
    }
    // The port is p1 * 256 + p2: 195,80 gives 49920 + 80 = 50000.
    port = (values[4] << 8) | values[5];
    return true;
}

QString quotedPath(const QString& reply) {
    int i = 0;
    code(reply, &i);
    while (i < reply.size() && (reply[i] == u' ' || reply[i] == u'\t'))
        ++i;
    QString path;
    if (i >= reply.size() || reply[i] != u'"') return path;
    for (++i; i < reply.size(); ++i) {
        if (reply[i] == u'"') {
            // "257 "/a""b" created" yields /a"b.
            if (i + 1 < reply.size() && reply[i + 1] == u'"') {
                path += u'"';
                ++i;
                continue;
            }
            break;
        }
        path += reply[i];
    }
    return path;
}

qint64 byteCount(const QString& text) {
    constexpr qint64 kLimit = qint64(1) << 62;
    if (text.isEmpty() || text.size() > 19) return -1;
    qint64 value = 0;
    for (QChar c : text) {
        // Checking against kLimit / 10 before multiplying keeps value * 10 from overflowing
        // qint64.
        if (c < u'0' || c > u'9' || value > kLimit / 10) return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value <= kLimit ? value : -1;
}

qint64 size(const QString& reply) {
    int end = 0;
    code(reply, &end);
    return byteCount(reply.mid(end).trimmed().section(u' ', 0, 0));
}

QDateTime modified(const QString& reply) {
    int end = 0;
    if (code(reply, &end) != 213) return {};
    // The part after a '.' is dropped, so exactly 14 digits must remain.
    const QString word = reply.mid(end).trimmed().section(u' ', 0, 0).section(u'.', 0, 0);
    if (word.size() != 14) return {};
    for (QChar c : word)
        if (!c.isDigit()) return {};
    const QDateTime utc(QDate::fromString(word.left(8), QStringLiteral("yyyyMMdd")),
                        QTime::fromString(word.mid(8), QStringLiteral("HHmmss")), Qt::UTC);
    // A month or an hour out of range makes the date or time invalid, and with it the result.
    return utc.isValid() ? utc : QDateTime();
}

qint64 announcedSize(const QString& reply) {
    static const QRegularExpression bytes(QStringLiteral("\\((\\d+) bytes?\\)"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = bytes.match(reply);
    return m.hasMatch() ? byteCount(m.captured(1)) : -1;
}

} // namespace FtpReply

QString FtpUserReason(const QString& reason) {
    // "500 Host not found connecting to h:p (Winsock error #1)" gives "Host not found: h:p";
    // without " connecting to", only the first group is kept.
    static const QRegularExpression local(
        QStringLiteral("^500 (.*?)(?: connecting to (.*?))? \\((?:Winsock )?error #\\d+\\)$"));
    const QRegularExpressionMatch m = local.match(reason);
    if (!m.hasMatch()) return reason;
    return m.captured(2).isEmpty() ? m.captured(1)
                                   : m.captured(1) + QStringLiteral(": ") + m.captured(2);
}
