/*
 * Text helpers for server paths: the folder above, joining a name, containment by whole
 * components, a trailing slash dropped, and names a walk may touch. None of them asks the server
 * anything.
 */
#include "RemotePath.h"

namespace RemotePath {

QString parent(const QString& directory) {
    const int slash = directory.lastIndexOf(u'/');
    if (slash < 0) return {};
    if (slash == 0) return QStringLiteral("/");
    return directory.left(slash);
}

QString join(const QString& folder, const QString& name) {
    return folder == QLatin1String("/") ? folder + name : folder + u'/' + name;
}

bool inside(const QString& path, const QString& top) {
    if (path == top) return true;
    if (top == QLatin1String("/")) return path.startsWith(u'/');
    // The character just past top must be "/": with top /a/b, /a/bc fails here.
    return path.startsWith(top) && path.size() > top.size() && path[top.size()] == u'/';
}

QString trimmed(const QString& path) {
    return path.size() > 1 && path.endsWith(u'/') ? path.chopped(1) : path;
}

bool walkable(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'/');
}

} // namespace RemotePath
