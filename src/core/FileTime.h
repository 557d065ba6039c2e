// A file's modification time set from a time a server gave.
#pragma once

#include <QDateTime>
#include <QString>

// Sets path's modification time (its access time stays); false when the time is invalid
// or the file cannot take it.
bool SetModifiedTime(const QString& path, const QDateTime& utc);
