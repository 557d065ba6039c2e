// What each file of a folder pair was at its last synchronisation, kept in a small file of
// its own under the program's data folder, so that a run both ways can tell a change on
// one side from a change on both, and a deletion from a file that was never there.
#pragma once

#include "RemoteSite.h"
#include "SyncPlan.h"

#include <QString>

namespace SyncStateFile {

// The file of the pair: one per local folder, server (protocol, user, host, port) and
// server folder.
QString FileFor(const QString& programDir, const QString& localFolder, const RemoteSite& site,
                const QString& remoteFolder);
// An absent file is the state of a first run (empty). False, with why, when the file is
// there and cannot be read or is not a state file.
bool Read(const QString& file, SyncState* state, QString* error);
// Written whole or not at all, readable by the user alone.
bool Write(const QString& file, const SyncState& state, QString* error);

} // namespace SyncStateFile
