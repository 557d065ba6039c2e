#include "RemoteListing.h"

#include "FileTypes.h"
#include "Mlsd.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QRegularExpression>

namespace RemoteListing {

QString cacheFile(const QString& programDir, const QString& host, const QString& port,
                  const QString& user, const QString& directory) {
    QString mangled = directory.left(499);
    mangled.replace(u'/', u'_');
    // A host or path must not lead the file out of the cache folder, nor name the
    // folder itself.
    // One folder per account; with its "@" and "_" it can never be "." or "..".
    QString account = (user + u'@' + host + u'_' + port).left(255);
    account.replace(u'/', u'_');
    account.replace(QChar(0), u'_');
    mangled.replace(QChar(0), u'_');
    if (mangled.isEmpty() || mangled == QLatin1String("..") || mangled == QLatin1String("."))
        mangled = QStringLiteral("_") + mangled;
    return programDir + QStringLiteral("Listings/") + account + u'/' + mangled;
}

bool writeCache(const QString& file, const QByteArray& listing) {
    QDir().mkpath(QFileInfo(file).path());
    QFile part(file + QStringLiteral(".part"));
    const bool written = part.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         part.write(listing) == listing.size() && part.flush();
    part.close();
    QFile::remove(file);
    if (written && part.rename(file)) return true;
    part.remove();
    return false;
}

QString kilobytes(const QString& sizeText) {
    if (sizeText.isEmpty()) return {};
    bool ok = false;
    const float bytes = sizeText.trimmed().toFloat(&ok);
    if (!ok) return {};
    const float kb = bytes * (1.0f / 1024.0f);
    return QString::number(double(kb), 'f', 2);
}

namespace {

// A link is taken for a file when its target ends in a short extension.
bool linkLooksLikeFile(const QString& target) {
    const int dot = target.lastIndexOf(u'.');
    return dot >= 0 && target.size() - dot - 1 < 5;
}

QString text(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

QList<RemoteRow> rows(const ListingColumns& c) {
    QList<RemoteRow> rows;
    rows.reserve(qsizetype(c.count()));
    for (size_t i = 0; i < c.count(); ++i) {
        const QString name = text(c.names[i]);
        if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
        RemoteRow row;
        row.name = name;
        const QString link = text(c.linkTargets[i]);
        row.link = !link.isEmpty();
        row.folder = !c.types[i].empty() || (row.link && !linkLooksLikeFile(link));
        if (!row.folder) {
            const QString listed = text(c.sizes[i]);
            row.size = kilobytes(listed);
            bool exact = false;
            listed.toULongLong(&exact);
            if (exact) row.bytes = listed;
        }
        row.type = row.folder ? kFolderType : FileTypeOf(name).name;
        row.modified = text(c.dates[i]) + u' ' + text(c.times[i]);
        row.attributes = text(c.attributes[i]);
        row.owner = text(c.owners[i]);
        row.group = text(c.groups[i]);
        rows.append(row);
    }
    return rows;
}

QString parent(const QString& directory) {
    const int slash = directory.lastIndexOf(u'/');
    if (slash < 0) return {};
    if (slash == 0) return QStringLiteral("/");
    return directory.left(slash);
}

QString userReason(const QString& reason) {
    static const QRegularExpression local(
        QStringLiteral("^500 (.*?)(?: connecting to (.*?))? \\((?:Winsock )?error #\\d+\\)$"));
    const QRegularExpressionMatch m = local.match(reason);
    if (!m.hasMatch()) return reason;
    return m.captured(2).isEmpty() ? m.captured(1)
                                   : m.captured(1) + QStringLiteral(": ") + m.captured(2);
}

SelectionCommands forSelection(int selectedRows, int selectedFolders) {
    SelectionCommands c;
    c.single = selectedRows == 1;
    c.nonEmpty = selectedRows >= 1;
    c.files = selectedRows >= 1 && selectedFolders == 0;
    return c;
}

QString join(const QString& folder, const QString& name) {
    return folder == QLatin1String("/") ? folder + name : folder + u'/' + name;
}

ListingColumns columnsOf(const QList<RemoteEntry>& entries) {
    ListingColumns c;
    for (const RemoteEntry& e : entries) {
        const char kind = e.kind == RemoteEntry::Folder ? 'd'
                          : e.kind == RemoteEntry::Link ? 'l'
                                                        : '-';
        c.names.push_back(e.name.toStdString());
        c.sizes.push_back(e.size >= 0 && kind == '-' ? std::to_string(e.size) : std::string());
        c.types.push_back(kind == 'd' ? "<DIR>" : "");
        const QDateTime local = e.modified.toLocalTime();
        const bool dated = e.modified.isValid();
        c.dates.push_back(dated ? local.toString(QStringLiteral("MM/dd/yyyy")).toStdString() : "");
        c.times.push_back(dated ? local.toString(QStringLiteral("HH:mm")).toStdString() : "");
        c.linkTargets.push_back(e.linkTarget.toStdString());
        c.attributes.push_back(e.mode >= 0
                                   ? Mlsd::ModeText(QString::number(e.mode, 8).toStdString(), kind)
                                   : std::string());
        c.owners.push_back(e.owner.toStdString());
        c.groups.push_back(e.group.toStdString());
        c.modified.push_back(
            dated ? e.modified.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString()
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
        if (!machineTime.isEmpty()) {
            e.modified = Mlsd::TimeVal(machineTime.toStdString());
        } else {
            const QTime time = QTime::fromString(at(columns.times, i), QStringLiteral("HH:mm"));
            const QDate date =
                QDate::fromString(at(columns.dates, i), QStringLiteral("MM/dd/yyyy"));
            if (date.isValid() && time.isValid()) e.modified = QDateTime(date, time).toUTC();
        }
        e.mode = modeOf(attributes);
        e.owner = at(columns.owners, i);
        e.group = at(columns.groups, i);
        entries.append(e);
    }
    return entries;
}

} // namespace RemoteListing

QString RemoteListing::cut255(const QString& path) {
    return path.left(255);
}

RemoteListing::CutState RemoteListing::cut(const QString& displayed, const QStringList& captions) {
    CutState state;
    state.active = true;
    state.folder = displayed;
    state.count = int(captions.size());
    if (captions.size() > 1) state.names = captions;
    if (!captions.isEmpty()) state.path = join(displayed, captions.last());
    return state;
}

RemoteListing::PastePlan RemoteListing::paste(const CutState& cut, const QString& displayed,
                                              const QString* selectedRow) {
    static const QString same =
        QStringLiteral("Source and Destination are same, Please Choose different destination");
    PastePlan plan;
    if (!cut.active || cut.count == 0) return plan;
    QList<RemoteMove> moves;
    const QStringList names =
        cut.count == 1 ? QStringList{cut.path.mid(cut.path.lastIndexOf(u'/') + 1)} : cut.names;
    for (const QString& name : names) {
        const QString from = cut.count == 1 ? cut.path : join(cut.folder, name);
        QString to;
        if (selectedRow) {
            if (displayed == cut.folder && *selectedRow == name) {
                plan.message = same;
                return plan; // nothing moves
            }
            to = join(join(displayed, *selectedRow), name);
        } else {
            to = join(displayed, name);
        }
        // Pasted where it already is: nothing to move.
        if (from != to) moves.append({cut255(from), cut255(to)});
    }
    plan.moves = moves;
    return plan;
}

QList<RemoteListing::RemoteMove> RemoteListing::dragMoves(const QString& displayed,
                                                          const QString& target,
                                                          const QStringList& names) {
    QList<RemoteMove> moves;
    for (const QString& name : names) {
        if (name == target) continue;
        moves.append({cut255(join(displayed, name)), cut255(join(join(displayed, target), name))});
    }
    return moves;
}
