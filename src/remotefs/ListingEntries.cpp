#include "ListingEntries.h"

#include "Mlsd.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>

#include <limits>

namespace {

int Digits(const QString& s, qsizetype at, qsizetype n) {
    int v = 0;
    for (qsizetype i = at; i < at + n; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9') return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

// The listing rules' "MM/dd/yyyy" and "HH:mm"; invalid for anything else.
QDate ListedDay(const QString& s) {
    if (s.size() != 10 || s[2] != u'/' || s[5] != u'/') return {};
    return QDate(Digits(s, 6, 4), Digits(s, 0, 2), Digits(s, 3, 2));
}

QTime ListedClock(const QString& s) {
    if (s.size() != 5 || s[2] != u':') return {};
    return QTime(Digits(s, 0, 2), Digits(s, 3, 2));
}

// Times on this machine's clock as UTC. A day whose offset from UTC does not change is
// converted by its offset, asked once a day: a long listing asks the time zone rules once
// per day it names, not once per entry.
class LocalToUtc {
public:
    QDateTime operator()(const QDate& day, const QTime& time) {
        auto it = m_offsets.constFind(day.toJulianDay());
        if (it == m_offsets.constEnd()) {
            const int start = QDateTime(day, QTime(0, 0)).offsetFromUtc();
            const int end = QDateTime(day, QTime(23, 59, 59)).offsetFromUtc();
            it = m_offsets.insert(day.toJulianDay(), start == end ? start : kChanges);
        }
        if (*it == kChanges) return QDateTime(day, time).toUTC();
        return QDateTime(day, time, QTimeZone::utc()).addSecs(-*it);
    }

private:
    static constexpr int kChanges = std::numeric_limits<int>::min();
    QHash<qint64, int> m_offsets;
};

// The entry came from a text listing line that gave a date or a time.
bool FromLine(const RemoteEntry& e) {
    return !e.listedDate.isEmpty() || !e.listedTime.isEmpty();
}

} // namespace

namespace ListingEntries {

QString shownDate(const RemoteEntry& e) {
    if (FromLine(e)) return e.listedDate;
    return e.modified.isValid() ? e.modified.toLocalTime().toString(QStringLiteral("MM/dd/yyyy"))
                                : QString();
}

QString shownTime(const RemoteEntry& e) {
    if (FromLine(e)) return e.listedTime;
    return e.modified.isValid() ? e.modified.toLocalTime().toString(QStringLiteral("HH:mm"))
                                : QString();
}

QString shownAttributes(const RemoteEntry& e) {
    if (!e.attributes.isEmpty() || e.mode < 0) return e.attributes;
    const char kind = e.kind == RemoteEntry::Folder ? 'd' : e.kind == RemoteEntry::Link ? 'l' : '-';
    return QString::fromStdString(Mlsd::ModeText(QString::number(e.mode, 8).toStdString(), kind));
}

ListingColumns columnsOf(const QList<RemoteEntry>& entries) {
    ListingColumns c;
    for (const RemoteEntry& e : entries) {
        const bool file = e.kind != RemoteEntry::Folder && e.kind != RemoteEntry::Link;
        c.names.push_back(e.name.toStdString());
        c.sizes.push_back(e.size >= 0 && file ? std::to_string(e.size) : std::string());
        c.types.push_back(e.kind == RemoteEntry::Folder ? "<DIR>" : "");
        c.dates.push_back(shownDate(e).toStdString());
        c.times.push_back(shownTime(e).toStdString());
        c.linkTargets.push_back(e.linkTarget.toStdString());
        c.attributes.push_back(shownAttributes(e).toStdString());
        c.owners.push_back(e.owner.toStdString());
        c.groups.push_back(e.group.toStdString());
        c.modified.push_back(
            e.modified.isValid() && e.precision == RemoteEntry::Second
                ? e.modified.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString()
                : std::string());
    }
    return c;
}

int modeOf(const QString& attributes) {
    if (attributes.size() != 10) return -1;
    int mode = 0;
    // Each triple: read, write, and execute with the special bit it may carry.
    static const int kSpecial[3] = {04000, 02000, 01000};
    for (int who = 0; who < 3; ++who) {
        const QChar r = attributes[1 + who * 3], w = attributes[2 + who * 3],
                    x = attributes[3 + who * 3];
        const int shift = (2 - who) * 3;
        if (r == u'r')
            mode |= 4 << shift;
        else if (r != u'-')
            return -1;
        if (w == u'w')
            mode |= 2 << shift;
        else if (w != u'-')
            return -1;
        const QString special = who == 2 ? QStringLiteral("tT") : QStringLiteral("sS");
        if (x == u'x') {
            mode |= 1 << shift;
        } else if (x == special[0]) {
            mode |= (1 << shift) | kSpecial[who];
        } else if (x == special[1]) {
            mode |= kSpecial[who];
        } else if (x != u'-') {
            return -1;
        }
    }
    return mode;
}

QList<RemoteEntry> entriesOf(const ListingColumns& columns) {
    // A list the parser left shorter than the names (LIST fills no machine times) reads
    // as empty texts.
    const auto at = [](const ListingTexts& texts, size_t i) {
        return i < texts.size() ? QString::fromStdString(texts[i]) : QString();
    };
    QList<RemoteEntry> entries;
    entries.reserve(qsizetype(columns.count()));
    LocalToUtc toUtc;
    for (size_t i = 0; i < columns.count(); ++i) {
        RemoteEntry e;
        e.name = at(columns.names, i);
        if (e.name.isEmpty() || e.name == QLatin1String(".") || e.name == QLatin1String(".."))
            continue;
        const QString attributes = at(columns.attributes, i);
        const QChar first = attributes.isEmpty() ? QChar(u'-') : attributes[0];
        e.linkTarget = at(columns.linkTargets, i);
        if (first == u'l' || !e.linkTarget.isEmpty())
            e.kind = RemoteEntry::Link;
        else if (at(columns.types, i) == QLatin1String("<DIR>") || first == u'd')
            e.kind = RemoteEntry::Folder;
        else if (first != u'-')
            e.kind = RemoteEntry::Other;
        bool number = false;
        const qint64 size = at(columns.sizes, i).toLongLong(&number);
        if (number && size >= 0 && e.kind != RemoteEntry::Folder) e.size = size;
        const QString machineTime = at(columns.modified, i);
        // A machine listing's facts are exact, and so is a Unix line's byte count of a file
        // or a folder (a link's is the link's own).
        const bool unixLine = attributes.size() == 10;
        e.sizeExact = !machineTime.isEmpty() || (unixLine && (first == u'-' || first == u'd'));
        e.listedDate = at(columns.dates, i);
        e.listedTime = at(columns.times, i);
        e.attributes = attributes;
        if (!machineTime.isEmpty()) {
            e.modified = Mlsd::TimeVal(machineTime.toStdString());
            e.precision = RemoteEntry::Second;
        } else {
            const QTime time = ListedClock(e.listedTime);
            const QDate date = ListedDay(e.listedDate);
            if (date.isValid() && time.isValid()) e.modified = toUtc(date, time);
            // A Unix line shows a time of day for recent files and a year (read as
            // midnight) for older ones.
            e.precision =
                unixLine && !e.listedTime.isEmpty() && e.listedTime != QLatin1String("00:00")
                    ? RemoteEntry::Minute
                    : RemoteEntry::Day;
        }
        e.mode = modeOf(attributes);
        e.owner = at(columns.owners, i);
        e.group = at(columns.groups, i);
        entries.append(e);
    }
    return entries;
}

} // namespace ListingEntries
