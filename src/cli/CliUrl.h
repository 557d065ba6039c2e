// Addresses on the command line: ftp://[user[:password]@]host[:port]/path (ftps:// for
// implicit TLS, port 990 by default), read as
// RFC 1738 reads them (and as curl and lftp do): the path is relative to the folder the
// login lands in, unless it starts with an encoded "/" (%2F), which makes it absolute.
// sftp:// (port 22 by default) reads its path as ssh's tools do: from the top, unless it
// starts with "~/", which is the login folder.
#pragma once

#include <QString>

#include <optional>

struct FtpUrl {
    QString user, password; // decoded; empty when not given
    bool hasUser = false, hasPassword = false;
    QString host; // an IPv6 literal without its brackets
    int port = 21;
    // Decoded, without the "/" that separates it from the host; "" names the login folder.
    QString path;
    bool absolute = false;    // the path started with %2F
    bool implicitTls = false; // ftps://
    bool sftp = false;        // sftp://
    // The path's percent-encoded bytes are not UTF-8: they were read as ISO-8859-1, and
    // go to the server as those bytes.
    bool latin1Path = false;
};

// Nothing (and the reason in words) when text is not an ftp://, ftps:// or sftp:// address.
std::optional<FtpUrl> ParseFtpUrl(const QString& text, QString* error);
// A port as an address or a saved site gives it: digits only, 1 to 65535; else nothing,
// and *error says so.
std::optional<int> ParsePort(const QString& text, QString* error);

// The server's path of url's path once the login folder is known: an absolute path is
// itself, a relative one is joined to loginFolder. "." and empty segments go; ".." is
// kept as the server would read it only inside the path (never above "/").
QString ResolveRemotePath(const QString& loginFolder, const QString& path, bool absolute);

// The last name of a remote path ("" for "/").
QString RemoteBaseName(const QString& path);
// The folder a remote path is in ("/" for a name at the top).
QString RemoteParent(const QString& path);
