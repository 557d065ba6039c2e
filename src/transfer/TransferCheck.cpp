/*
 * Checks a finished download's size against each size known for the file. Keeps a small key=value
 * record beside a part file naming the remote file it belongs to, so that a resume only continues
 * the same file. CheckSize returns at the first size that disagrees. WriteOrigin writes the record
 * in the format that ReadOrigin parses and SameFile compares.
 */
#include "TransferCheck.h"

#include <QFile>
#include <QSaveFile>

namespace TransferCheck {

// Known sizes below 0 are skipped, and checked is set if any was compared. Binary needs exact
// equality. In ASCII, a server size of 100, a local size of 96 (CR LF made LF) and 100 wire bytes
// from offset 0 pass; 90 wire bytes fail as incomplete with 90 reported.
Verdict CheckSize(const Received& r) {
    Verdict v;
    // Short or long: "came" bytes against the size the source gives.
    const auto wrong = [&v](bool longer, qint64 came, const KnownSize& known) {
        v.ok = false;
        v.longer = longer;
        v.message = QStringLiteral("%1 download: %2 bytes came, %3 gives the file %4 bytes")
                        .arg(longer ? QStringLiteral("Too long a") : QStringLiteral("Incomplete"))
                        .arg(came)
                        .arg(known.source)
                        .arg(known.bytes);
        return v;
    };
    for (const KnownSize& known : r.sizes) {
        if (known.bytes < 0) continue;
        v.checked = true;
        if (!r.ascii) {
            if (r.localSize != known.bytes)
                return wrong(r.localSize > known.bytes, r.localSize, known);
            continue;
        }
        if (r.localSize > known.bytes) return wrong(true, r.localSize, known);
        // wireBytes of -1 means not known, so only the local-longer test applies then.
        if (r.wireBytes >= 0 && r.offset + r.wireBytes < known.bytes)
            return wrong(false, r.offset + r.wireBytes, known);
    }
    return v;
}

QString OriginFile(const QString& partFile) {
    return partFile + QStringLiteral(".origin");
}

bool WriteOrigin(const QString& partFile, const PartOrigin& origin) {
    // QSaveFile writes to a temporary file and commits by renaming it, so the record is either
    // whole or absent. The time is written only when valid, in UTC, to the second.
    QSaveFile file(OriginFile(partFile));
    if (!file.open(QIODevice::WriteOnly)) return false;
    QByteArray text = "remote=" + origin.remote.toUtf8() + '\n';
    text += "size=" + QByteArray::number(origin.size) + '\n';
    if (origin.modified.isValid())
        text += "modified=" +
                origin.modified.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() +
                '\n';
    file.write(text);
    return file.commit();
}

PartOrigin ReadOrigin(const QString& partFile) {
    QFile file(OriginFile(partFile));
    PartOrigin origin;
    // A record that cannot be opened, or is over 64 KiB, gives an empty origin, which valid()
    // rejects. Lines without '=' and unknown keys are skipped, and a repeated key keeps its last
    // value.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 65536) return origin;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) continue;
        const QByteArray key = line.left(eq), value = line.mid(eq + 1);
        if (key == "remote") {
            origin.remote = QString::fromUtf8(value);
        } else if (key == "size") {
            bool ok = false;
            origin.size = value.toLongLong(&ok);
            if (!ok) origin.size = -1;
        } else if (key == "modified") {
            origin.modified =
                QDateTime::fromString(QString::fromLatin1(value), QStringLiteral("yyyyMMddHHmmss"));
            // Read as UTC, as WriteOrigin wrote it.
            origin.modified.setTimeSpec(Qt::UTC);
        }
    }
    return origin;
}

void RemovePart(const QString& partFile) {
    QFile::remove(partFile);
    QFile::remove(OriginFile(partFile));
}

bool SameFile(const PartOrigin& origin, const QString& remote, qint64 size,
              const QDateTime& modified) {
    // A record size of 500 against 600 gives false. If either size is -1, both times must be
    // valid, and times are compared to the second.
    if (!origin.valid() || origin.remote != remote) return false;
    if (origin.size >= 0 && size >= 0 && origin.size != size) return false;
    if (origin.size < 0 || size < 0) {
        // Without sizes only the times can say: both must be there.
        if (!origin.modified.isValid() || !modified.isValid()) return false;
    }
    if (origin.modified.isValid() && modified.isValid() &&
        origin.modified.toSecsSinceEpoch() != modified.toSecsSinceEpoch())
        return false;
    return true;
}

} // namespace TransferCheck
