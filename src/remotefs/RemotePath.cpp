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

} // namespace RemotePath
