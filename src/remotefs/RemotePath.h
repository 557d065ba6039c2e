// Paths on a server, as every protocol names them: "/" between folders, "/" alone the root.
#pragma once

#include <QString>

namespace RemotePath {

// The folder above: "/pub" gives "/", "/" stays "/", "a/b" gives "a".
QString parent(const QString& directory);
// folder + name when the folder is "/", else folder + "/" + name.
QString join(const QString& folder, const QString& name);

} // namespace RemotePath
