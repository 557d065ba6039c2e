#include "ListingEntries.h"

#include "Mlsd.h"

#include <QDateTime>

namespace ListingEntries {

QString shownDate(const RemoteEntry& e) {
    if (!e.listedDate.isEmpty() || !e.listedTime.isEmpty()) return e.listedDate;
    return e.modified.isValid() ? e.modified.toLocalTime().toString(QStringLiteral("MM/dd/yyyy"))
                                : QString();
}

QString shownTime(const RemoteEntry& e) {
    if (!e.listedDate.isEmpty() || !e.listedTime.isEmpty()) return e.listedTime;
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
            const QTime time = QTime::fromString(e.listedTime, QStringLiteral("HH:mm"));
            const QDate date = QDate::fromString(e.listedDate, QStringLiteral("MM/dd/yyyy"));
            if (date.isValid() && time.isValid()) e.modified = QDateTime(date, time).toUTC();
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
