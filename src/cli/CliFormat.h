// What quillon-cli prints: listing lines, their JSON form, the final report, and the
// progress lines drawn on a terminal. Plain functions of their inputs.
#pragma once

#include "RemoteFileSystem.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

struct ListedEntry {
    char type = '-';  // 'd', '-' or 'l'
    qint64 size = -1; // -1: not known
    QString modified; // "YYYY-MM-DDTHH:MM", or "" when the listing gave no date
    QString name;
    QString linkTarget;
};

// The entries of a listing, as they are printed.
QList<ListedEntry> ListedEntries(const QList<RemoteEntry>& entries);
// "TYPE SIZE YYYY-MM-DDTHH:MM NAME": SIZE "-" when not known, the date
// "----------T--:--" when the listing gave none; a link's target after " -> ".
QString ListingLine(const ListedEntry& entry);
QJsonObject ListingJson(const ListedEntry& entry);
// A name as it may be printed on one line: control characters as \xNN.
QString PrintableName(const QString& name);
// A message as a terminal may show it: control characters (ESC, NUL, CR, C1 controls …)
// become "\x1b" and the like; line ends and tabs stay.
QString TerminalText(const QString& message);

// Sizes and rates in words: "1.5 MiB", "830 KiB/s"; a time as "1:05" or "1:02:03".
QString ByteText(qint64 bytes);
QString DurationText(qint64 seconds);

struct TransferLine {
    QString name;
    int percent = 0;
    QString detail; // the worker's progress text
};
struct TransferTotals {
    int filesDone = 0, filesKnown = 0, failed = 0;
    qint64 bytesDone = 0, bytesKnown = 0;
    qint64 elapsedMs = 0;
};
// One line per running transfer and the total, each at most width characters:
// "name  [#####-----]  45%  detail" and "3/10 files  1.2 MiB of 4.0 MiB  800 KiB/s  0:04 left".
QStringList ProgressLines(const QList<TransferLine>& running, const TransferTotals& totals,
                          int width);
