// Paths on a server, as every protocol names them: "/" between folders, "/" alone the root.
#pragma once

#include <QString>

namespace RemotePath {

// The folder above: "/pub" gives "/", "/" stays "/", "a/b" gives "a".
QString parent(const QString& directory);
// folder + name when the folder is "/", else folder + "/" + name.
QString join(const QString& folder, const QString& name);

// path is top itself or lies below it, by whole path components: with top /a/b,
// /a/b/c is inside, /a/bc and /x/a/b/y are not.
bool inside(const QString& path, const QString& top);
// The path without a trailing "/" ("/" stays "/"): two names of one folder compare equal.
QString trimmed(const QString& path);
// A name the walk may delete or go into: not empty, not "." or "..", without "/".
bool walkable(const QString& name);

} // namespace RemotePath
