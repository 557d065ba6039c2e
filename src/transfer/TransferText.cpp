/*
 * Formats transfer progress and handles the text of paths and names. Byte amounts scale to MB, KB
 * or bytes with two locale decimals. Rate and time left come from the bytes moved since the
 * restart offset. Path helpers split on the last "/" and on the last "." of the file name. Name
 * checks refuse names that could leave a folder or carry control characters, and Printable escapes
 * those characters for messages.
 */
#include "TransferText.h"

#include <QLocale>

namespace TransferText {

namespace {

constexpr double kMiB = 1048576.0;

// Two decimals with the locale's thousands separators, at most digits significant
// digits (larger numbers keep their integer digits).
QString decimal(double value, int digits) {
    QString text = QLocale().toString(value, 'f', 2);
    int significant = 0;
    for (QChar c : text) {
        if (c.isDigit()) ++significant;
    }
    if (significant > digits && value >= 1) {
        // Drop decimals beyond the significant digits, as the platform's format does.
        const int integerDigits = QString::number(qint64(value)).size();
        const int decimals = std::max(0, digits - integerDigits);
        text = QLocale().toString(value, 'f', decimals);
    }
    return text;
}

QString amount(qint64 bytes) {
    // Exactly 1048576 bytes shows as "1.00MB", and 1023 bytes as "1,023.00Byte(s)" in a locale
    // with comma separators.
    if (bytes >= 1048576) return decimal(double(bytes) / kMiB, 9) + QStringLiteral("MB");
    if (bytes >= 1024) return decimal(double(bytes) / 1024.0, 9) + QStringLiteral("KB");
    return decimal(double(bytes), 9) + QStringLiteral("Byte(s)");
}

} // namespace

double Percent(qint64 count, qint64 expected) {
    // No clamp is applied, so a count above expected gives more than 100.
    return expected == 0 ? 100.0 : double(count) / double(expected) * 100.0;
}

QString ProgressLine(qint64 count, qint64 expected, qint64 restartOffset, qint64 seconds) {
    // Only the bytes moved in this session count toward the rate. When no whole second has passed,
    // the rate is 0 and the time left shows 0.
    const double rate = seconds > 0 ? double(count - restartOffset) / double(seconds) : 0.0;
    // Example: count 524288 of 2097152, offset 0, after 8 s gives a rate of 65536, shown as
    // "64.00KB/Sec". The time left is 1572864 / 65536 = 24 s, shown as "0:0:24".
    const qint64 left = rate > 0 ? qint64(double(expected - count) / rate) : 0;
    QString rateText;
    if (rate >= kMiB) {
        // Five digits at most: a rate of 1000 bytes per second shows as "1,000.0 Byte(s)/Sec".
        rateText = decimal(rate / kMiB, 5) + QStringLiteral("MB/Sec");
    } else if (rate >= 1024) {
        rateText = decimal(rate / 1024.0, 5) + QStringLiteral("KB/Sec");
    } else {
        rateText = decimal(rate, 5) + QStringLiteral(" Byte(s)/Sec");
    }
    // A count past the expected size would give a negative time left, so it shows 0 instead.
    const qint64 shown = std::max<qint64>(left, 0);
    const QString time =
        QStringLiteral("%1:%2:%3").arg(shown / 3600).arg((shown % 3600) / 60).arg(shown % 60);
    return amount(count) + QStringLiteral(" of ") + amount(expected) + QStringLiteral(" Done at ") +
           rateText + QStringLiteral(" TimeLeft=") + time;
}

bool IsAscii(const QString& path, const QStringList& asciiExtensions) {
    // The extension keeps its dot, so the list entry ".txt" matches "a.TXT" but the entry "txt"
    // would not.
    const QString ext = Extension(path);
    for (const QString& e : asciiExtensions) {
        if (e.compare(ext, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QString FileName(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString Folder(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) return QString();
    // "file" gives "", "/a" gives "/", and "a/b" gives "a".
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString Extension(const QString& path) {
    // Only a dot of the file name counts: "a.d/file" has no extension.
    const QString name = FileName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // "x.tar.gz" gives ".gz", and a name like ".profile" is treated entirely as its extension.
    return dot < 0 ? QString() : name.mid(dot);
}

QString NumberedName(const QString& path, int n) {
    const QString ext = Extension(path);
    // "/d/a.txt" with n = 2 gives "/d/a2.txt". Without an extension, n is appended at the end.
    return path.left(path.size() - ext.size()) + QString::number(n) + ext;
}

bool IsPlainName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (QChar c : name) {
        // Both separator kinds are refused, so a listed name cannot reach a subfolder or the
        // parent on either system.
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    }
    return true;
}

QString Printable(const QString& name) {
    QString out;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            // Each control character becomes "\x" and two hex digits, so a tab reads "\x09".
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return u'"' + out + u'"';
}

} // namespace TransferText
