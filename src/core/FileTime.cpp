/*
 * Sets a file's modification time through utimensat, leaving its access time as it was and
 * returning false on failure.
 */
#include "FileTime.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

bool SetModifiedTime(const QString& path, const QDateTime& utc) {
    if (!utc.isValid()) return false;
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(utc.toSecsSinceEpoch()), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}
