/*
 * Turns listing entries and transfer state into the text quillon-cli prints, keeping nothing
 * between calls. ListedEntries reduces each RemoteEntry to a type letter, a size and a sortable
 * date string. ListingLine and ListingJson then render one such entry, both passing names through
 * PrintableName. ProgressLines builds the terminal progress block from the running transfers and
 * the totals, using ByteText and DurationText for sizes, rates and times. TerminalText escapes
 * control characters in free-form messages.
 */
#include "CliFormat.h"

#include "ListingEntries.h"
#include "TransferText.h"

namespace {

// Reorders the listing's date parts: year from mid(6,4), month from the first two characters, day
// from mid(3,2). A time not in HH:MM form becomes 00:00 while the date is kept. A date not in
// MM/DD/YYYY form yields an empty string, which ListingLine prints as dashes and ListingJson as
// null.
QString isoDate(const QString& d, const QString& t) {
    // The listing's MM/DD/YYYY and HH:MM; anything else (AS/400's own forms) is not turned
    // into a date.
    if (d.size() != 10 || d[2] != u'/' || d[5] != u'/') return QString();
    const QString hm = t.size() == 5 && t[2] == u':' ? t : QStringLiteral("00:00");
    return QStringLiteral("%1-%2-%3T%4").arg(d.mid(6, 4), d.left(2), d.mid(3, 2), hm);
}

} // namespace

QList<ListedEntry> ListedEntries(const QList<RemoteEntry>& listed) {
    QList<ListedEntry> entries;
    for (const RemoteEntry& r : listed) {
        ListedEntry e;
        e.name = r.name;
        e.linkTarget = r.linkTarget;
        // A link is tested before a folder, so an entry of kind Link always prints as 'l'.
        e.type = r.kind == RemoteEntry::Link ? 'l' : r.kind == RemoteEntry::Folder ? 'd' : '-';
        // Folders get -1, so their size prints as "-" in text and as null in JSON.
        e.size = e.type != 'd' ? r.size : -1;
        e.modified = isoDate(ListingEntries::shownDate(r), ListingEntries::shownTime(r));
        entries.append(e);
    }
    return entries;
}

QString PrintableName(const QString& name) {
    const QString quoted = TransferText::Printable(name);
    // Printable's result has one quote character at each end; dropping the first and last
    // characters leaves the escaped name alone.
    return quoted.mid(1, quoted.size() - 2); // without the quotes
}

QString TerminalText(const QString& message) {
    QString out;
    out.reserve(message.size());
    for (QChar c : message) {
        const char16_t u = c.unicode();
        // Escapes C0 controls other than newline and tab, plus DEL and the C1 range 0x7f to 0x9f,
        // as two-digit hex. ESC (0x1b) becomes the four characters \x1b; everything from 0xa0 up
        // passes through unchanged.
        if ((u < 0x20 && u != u'\n' && u != u'\t') || (u >= 0x7f && u < 0xa0))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString ListingLine(const ListedEntry& e) {
    QString line = QStringLiteral("%1 %2 %3 %4")
                       .arg(QChar::fromLatin1(e.type))
                       .arg(e.size < 0 ? QStringLiteral("-") : QString::number(e.size))
                       .arg(e.modified.isEmpty() ? QStringLiteral("----------T--:--") : e.modified)
                       .arg(PrintableName(e.name));
    // A link's target is appended only when the listing supplied one.
    if (e.type == 'l' && !e.linkTarget.isEmpty())
        line += QStringLiteral(" -> ") + PrintableName(e.linkTarget);
    return line;
}

QJsonObject ListingJson(const ListedEntry& e) {
    QJsonObject o;
    o[QStringLiteral("type")] = e.type == 'd'   ? QStringLiteral("dir")
                                : e.type == 'l' ? QStringLiteral("link")
                                                : QStringLiteral("file");
    o[QStringLiteral("name")] = e.name;
    // JSON numbers are doubles, so the size is converted; an unknown size (-1) becomes null rather
    // than -1.
    o[QStringLiteral("size")] = e.size < 0 ? QJsonValue() : QJsonValue(double(e.size));
    o[QStringLiteral("modified")] = e.modified.isEmpty() ? QJsonValue() : QJsonValue(e.modified);
    if (e.type == 'l') o[QStringLiteral("target")] = e.linkTarget;
    return o;
}

QString ByteText(qint64 bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = double(bytes);
    int unit = 0;
    // Divides by 1024 until the value is below 1024 or the unit is TiB. For example, 1572864 bytes
    // becomes 1536 and then 1.5, giving "1.5 MiB". Below 1024 the exact integer is printed
    // instead, such as "830 B".
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    return unit == 0
               ? QStringLiteral("%1 B").arg(bytes)
               : QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString DurationText(qint64 seconds) {
    // 3725 seconds gives h=1, m=2, s=5 and so "1:02:05". 65 seconds has no hours and gives "1:05",
    // with minutes unpadded and seconds padded to two digits.
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    return h > 0 ? QStringLiteral("%1:%2:%3")
                       .arg(h)
                       .arg(m, 2, 10, QLatin1Char('0'))
                       .arg(s, 2, 10, QLatin1Char('0'))
                 : QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QStringList ProgressLines(const QList<TransferLine>& running, const TransferTotals& t, int width) {
    // Width is forced to at least 40. The bar takes a quarter of it, clamped to 10..30 characters,
    // so width 80 gives a 20-character bar.
    width = std::max(width, 40);
    QStringList lines;
    const int barWidth = std::clamp(width / 4, 10, 30);
    for (const TransferLine& r : running) {
        const int percent = std::clamp(r.percent, 0, 100);
        // Integer division rounds down: 45% of a 20-character bar fills 9 cells.
        const int filled = barWidth * percent / 100;
        const QString bar = u'[' + QString(filled, u'#') + QString(barWidth - filled, u'-') + u']';
        const QString tail = QStringLiteral("  %1  %2%  %3").arg(bar).arg(percent, 3).arg(r.detail);
        QString name = PrintableName(r.name);
        // The name gets whatever the tail leaves, but never less than 8 characters. A longer name
        // keeps its end behind a leading ellipsis, so it is exactly room characters long. The
        // whole line is then cut to width, which can clip the tail when room was raised to 8.
        const int room = std::max(8, width - int(tail.size()));
        if (name.size() > room) name = QStringLiteral("…") + name.right(room - 1);
        lines.append((name.leftJustified(room) + tail).left(width));
    }
    QString total = QStringLiteral("%1/%2 files").arg(t.filesDone).arg(t.filesKnown);
    if (t.failed > 0) total += QStringLiteral(", %1 failed").arg(t.failed);
    total += QStringLiteral("  %1 of %2").arg(ByteText(t.bytesDone), ByteText(t.bytesKnown));
    // A rate is shown only after a full second with some bytes done. For example, 2 MiB done in
    // 2500 ms gives 2097152*1000/2500 = 838860 bytes a second. The time left is the remaining
    // bytes divided by that rate, in whole seconds, and is computed only for a positive rate,
    // which rules out division by zero.
    if (t.elapsedMs >= 1000 && t.bytesDone > 0) {
        const qint64 rate = t.bytesDone * 1000 / t.elapsedMs;
        total += QStringLiteral("  %1/s").arg(ByteText(rate));
        if (rate > 0 && t.bytesKnown > t.bytesDone)
            total +=
                QStringLiteral("  %1 left").arg(DurationText((t.bytesKnown - t.bytesDone) / rate));
    }
    lines.append(total.left(width));
    return lines;
}
