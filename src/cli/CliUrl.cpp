#include "CliUrl.h"

#include <QStringDecoder>
#include <QStringList>

namespace {

// Percent-decoding that refuses what would confuse a command line: a NUL, CR or LF in a
// user name, a password or a path would end the FTP command early.
// Bytes that are not UTF-8 are read as ISO-8859-1 (*latin1 says so), each the character
// of its own value, so that they can go back as they came.
std::optional<QString> decode(const QString& text, bool* latin1 = nullptr) {
    // The check runs on the decoded bytes, so an encoded "%0A" is refused just as a literal line
    // end is.
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    if (bytes.contains('\0') || bytes.contains('\r') || bytes.contains('\n')) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(bytes);
    // Text that is valid UTF-8 is returned as is; only otherwise is the ISO-8859-1 reading used
    // and the flag set.
    if (!utf8.hasError()) return decoded;
    if (latin1) *latin1 = true;
    return QString::fromLatin1(bytes);
}

} // namespace

std::optional<FtpUrl> ParseFtpUrl(const QString& text, QString* error) {
    auto fail = [error](const QString& why) -> std::optional<FtpUrl> {
        if (error) *error = why;
        return std::nullopt;
    };
    static const QString plain = QStringLiteral("ftp://"), secure = QStringLiteral("ftps://"),
                         ssh = QStringLiteral("sftp://");
    const bool implicitTls = text.startsWith(secure, Qt::CaseInsensitive);
    const bool sftp = text.startsWith(ssh, Qt::CaseInsensitive);
    if (!implicitTls && !sftp && !text.startsWith(plain, Qt::CaseInsensitive))
        return fail(
            QStringLiteral("\"%1\" is not an ftp://, ftps:// or sftp:// address").arg(text));
    const QString rest = text.mid(implicitTls ? secure.size() : sftp ? ssh.size() : plain.size());
    const qsizetype slash = rest.indexOf(u'/');
    const QString authority = slash < 0 ? rest : rest.left(slash);
    QString path = slash < 0 ? QString() : rest.mid(slash + 1);
    FtpUrl url;
    url.implicitTls = implicitTls;
    url.sftp = sftp;
    url.port = implicitTls ? 990 : sftp ? 22 : 21;

    QString hostPort = authority;
    // The last "@" splits, so an unencoded "@" stays in the user info: "a@b@host" gives user "a@b"
    // and host "host".
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        hostPort = authority.mid(at + 1);
        // The first colon splits, so the password may itself hold colons.
        const qsizetype colon = userInfo.indexOf(u':');
        const auto user = decode(colon < 0 ? userInfo : userInfo.left(colon));
        if (!user) return fail(QStringLiteral("The user name holds a control character"));
        url.user = *user;
        url.hasUser = !url.user.isEmpty();
        if (colon >= 0) {
            const auto password = decode(userInfo.mid(colon + 1));
            if (!password) return fail(QStringLiteral("The password holds a control character"));
            url.password = *password;
            url.hasPassword = true;
        }
    }

    QString portText;
    // "[::1]:2121" gives host "::1" and port text "2121".
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0)
            return fail(QStringLiteral("\"%1\": the IPv6 address has no \"]\"").arg(text));
        url.host = hostPort.mid(1, close - 1);
        const QString after = hostPort.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                return fail(QStringLiteral("\"%1\": unexpected text after the address").arg(text));
            portText = after.mid(1);
        }
        if (url.host.isEmpty() || !url.host.contains(u':'))
            return fail(QStringLiteral("\"%1\": not an IPv6 address in brackets").arg(text));
    } else {
        // Without brackets the first colon ends the host, so "h:21:x" leaves "21:x", which
        // ParsePort refuses.
        const qsizetype colon = hostPort.indexOf(u':');
        url.host = colon < 0 ? hostPort : hostPort.left(colon);
        if (colon >= 0) portText = hostPort.mid(colon + 1);
    }
    if (url.host.isEmpty()) return fail(QStringLiteral("\"%1\" names no host").arg(text));
    for (QChar c : url.host) {
        if (c.isSpace() || c == u'%' || c == u'/' || c == u'@')
            return fail(QStringLiteral("\"%1\" is not a host name").arg(url.host));
    }
    // A bare trailing colon, as in "h:", still goes to ParsePort, which refuses the empty text.
    if (!portText.isEmpty() || (hostPort.endsWith(u':') && !hostPort.startsWith(u'['))) {
        const std::optional<int> port = ParsePort(portText, error);
        // ParsePort has already written *error.
        if (!port) return std::nullopt;
        url.port = *port;
    }

    // ";type=i" and the like (RFC 1738) ask for nothing the queue does not decide itself.
    const qsizetype type = path.lastIndexOf(QLatin1String(";type="), -1, Qt::CaseInsensitive);
    // "a.txt;type=i" becomes "a.txt".
    if (type >= 0) path.truncate(type);
    // The encoded slash is looked for before decoding, so only "%2F" makes the path absolute:
    // "%2Fetc/x" becomes "/etc/x".
    if (path.startsWith(QLatin1String("%2F"), Qt::CaseInsensitive)) {
        url.absolute = true;
        path = path.mid(3);
    } else if (sftp) {
        // As ssh's tools read it: from the top, unless it starts with "~".
        if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) {
            // "~/docs" becomes "docs", relative to the login folder; a bare "~" becomes "", the
            // login folder itself.
            path = path.mid(2);
        } else {
            // Here "pub/x" becomes "/pub/x".
            url.absolute = true;
        }
    }
    const auto decoded = decode(path, &url.latin1Path);
    if (!decoded) return fail(QStringLiteral("The path holds a control character"));
    url.path = *decoded;
    if (url.absolute && !url.path.startsWith(u'/')) url.path.prepend(u'/');
    if (url.absolute && url.path.isEmpty()) url.path = QStringLiteral("/");
    return url;
}

QString ResolveRemotePath(const QString& loginFolder, const QString& path, bool absolute) {
    // With login folder "/home/u" and path "../x", the joined "/home/u/../x" folds to "/home/x";
    // an unknown login folder counts as "/".
    const QString joined =
        absolute || path.startsWith(u'/')
            ? path
            : (loginFolder.isEmpty() ? QStringLiteral("/") : loginFolder) + u'/' + path;
    QStringList kept;
    for (const QString& part : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            // A ".." at the top is dropped, so "/../a" gives "/a".
            if (!kept.isEmpty()) kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    // The result always starts with "/" and never ends with one; nothing kept gives "/".
    return u'/' + kept.join(u'/');
}

QString RemoteBaseName(const QString& path) {
    QString p = path;
    // Trailing slashes go, but a lone "/" stays: "/a/b/" gives "b".
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    if (p == QLatin1String("/")) return QString();
    return p.mid(p.lastIndexOf(u'/') + 1);
}

QString RemoteParent(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    // "/a" (slash at 0) and "a" (no slash) both give "/"; "/a/b" gives "/a".
    return slash <= 0 ? QStringLiteral("/") : p.left(slash);
}

std::optional<int> ParsePort(const QString& text, QString* error) {
    int port = 0;
    // At most five digits, so the running value cannot overflow; "65536" passes this length check
    // but fails the range check, and "0" is refused.
    bool digits = !text.isEmpty() && text.size() <= 5;
    for (QChar c : text) {
        // After the first non-digit, digits stays false and the number stops growing.
        digits = digits && c >= u'0' && c <= u'9';
        if (digits) port = port * 10 + (c.unicode() - u'0');
    }
    if (digits && port >= 1 && port <= 65535) return port;
    if (error)
        *error = QStringLiteral("The port must be a number from 1 to 65535, not \"%1\"").arg(text);
    return std::nullopt;
}
