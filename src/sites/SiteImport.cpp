/*
 * Turns the site files of three other clients into ImportedSite records and then adds them to a
 * SiteTree. Read picks a parser by the file's content: XML goes to FileZilla, a "[Sessions\"
 * section goes to WinScp, and anything else goes to Lftp. Each parser fills SiteImportResult.sites
 * and adds a leftOut line, built with describe, for every site it skips or changes. Apply then
 * creates one "Imported from" folder, recreates the nested folders under it, adds the sites and
 * bookmarks, and puts passwords in the keyring or drops them when there is none.
 */
#include "SiteImport.h"

#include "FtpDataMode.h"
#include "FtpEncryption.h"
#include "Secrets.h"

#include <QFile>
#include <QHash>
#include <QUrl>
#include <QXmlStreamReader>

namespace SiteImport {

namespace {

QString describe(const ImportedSite& s) {
    // The folders become a slash path before the label: label "web" in folders ["work","eu"] reads
    // "work/eu/web" in quotes, and a top-level site shows just its label.
    const QString where = s.folders.isEmpty() ? QString() : s.folders.join(u'/') + u'/';
    return QStringLiteral("\"%1%2\"").arg(where, s.label);
}

// ---- FileZilla ----------------------------------------------------------------------

struct FileZillaReader {
    // One pull parser shared by the recursive content, server and bookmark steps; each step
    // consumes exactly the element it was started on, so its caller's position stays valid.
    QXmlStreamReader xml;
    SiteImportResult result;

    // The text of the element just started, its children skipped.
    QString text() { return xml.readElementText(QXmlStreamReader::SkipChildElements); }

    // Called on a Bookmark start element; readNextStartElement returns false at its end tag, so
    // the loop stops there.
    ImportedSite::Bookmark bookmark() {
        ImportedSite::Bookmark b;
        while (xml.readNextStartElement()) {
            const auto name = xml.name();
            if (name == u"Name")
                b.label = text();
            else if (name == u"LocalDir")
                b.localDir = text();
            else if (name == u"RemoteDir")
                b.remoteDir = FileZillaPath(text());
            else
                xml.skipCurrentElement();
        }
        return b;
    }

    void server(const QStringList& folders) {
        ImportedSite s;
        s.folders = folders;
        // These defaults hold when an element is missing: protocol 0 and logon type 1.
        int protocol = 0, logon = 1;
        QString pass, passEncoding, account;
        bool hasPass = false;
        QString encodingType, customEncoding, pasv;
        while (xml.readNextStartElement()) {
            const auto name = xml.name();
            if (name == u"Host")
                s.site.host = text().trimmed();
            else if (name == u"Port")
                s.site.port = text().toInt();
            else if (name == u"Protocol")
                protocol = text().toInt();
            else if (name == u"User")
                s.site.user = text();
            else if (name == u"Pass") {
                // The attribute must be read before text(), which moves the reader past the
                // element.
                passEncoding = xml.attributes().value(QLatin1String("encoding")).toString();
                pass = text();
                hasPass = true;
            } else if (name == u"Account")
                account = text();
            else if (name == u"Logontype")
                logon = text().toInt();
            else if (name == u"Keyfile")
                s.site.keyFile = text().trimmed();
            else if (name == u"Name")
                s.label = text().trimmed();
            else if (name == u"LocalDir")
                s.localDir = text();
            else if (name == u"RemoteDir")
                s.remoteDir = FileZillaPath(text());
            else if (name == u"PasvMode")
                pasv = text();
            else if (name == u"EncodingType")
                encodingType = text();
            else if (name == u"CustomEncoding")
                customEncoding = text().trimmed();
            else if (name == u"Bookmark")
                s.bookmarks.append(bookmark());
            else
                xml.skipCurrentElement();
        }
        // The label falls back to the host, so describe always has something to print once a host
        // is set.
        if (s.label.isEmpty()) s.label = s.site.host;
        // Only the listed protocol numbers are kept; any other drops the site with a leftOut line,
        // before the host is checked.
        switch (protocol) {
        case 0: // FTP, over TLS where the server offers it
            s.site.encryption = RemoteSite::TlsIfOffered;
            break;
        case 1:
            s.site.protocol = RemoteSite::Sftp;
            break;
        case 3:
            s.site.encryption = RemoteSite::TlsImplicit;
            break;
        case 4:
            s.site.encryption = RemoteSite::TlsRequired;
            break;
        case 6:
            s.site.encryption = RemoteSite::NoTls;
            break;
        default:
            result.leftOut << QStringLiteral("%1: its protocol (FileZilla's number %2) is not FTP, "
                                             "FTP over TLS or SFTP")
                                  .arg(describe(s))
                                  .arg(protocol);
            return;
        }
        // Checked after the protocol, so a site that fails both is reported once, for its
        // protocol.
        if (s.site.host.isEmpty()) {
            result.leftOut << QStringLiteral("%1: it has no host").arg(describe(s));
            return;
        }
        // Any other PasvMode text keeps RemoteSite's default data mode.
        if (pasv == QLatin1String("MODE_ACTIVE"))
            s.site.dataMode = FtpDataMode::Active;
        else if (pasv == QLatin1String("MODE_PASSIVE"))
            s.site.dataMode = FtpDataMode::Passive;
        // A custom charset is taken only when RemoteSite::CharsetKnown accepts it; otherwise the
        // default stays, with no note.
        if (encodingType == QLatin1String("Custom") && RemoteSite::CharsetKnown(customEncoding))
            s.site.charset = customEncoding;
        // Logon 0 forces the anonymous user and ignores any stored password; only logon types 1
        // and 4 bring a password over.
        if (logon == 0) {
            s.site.user = QStringLiteral("anonymous");
        } else if (hasPass && (logon == 1 || logon == 4)) {
            // base64 text is decoded as UTF-8, and no encoding attribute means plain text; any
            // other encoding leaves the password empty and adds a note.
            if (passEncoding == QLatin1String("base64"))
                s.site.password = QString::fromUtf8(QByteArray::fromBase64(pass.toLatin1()));
            else if (passEncoding.isEmpty())
                s.site.password = pass;
            else
                result.leftOut << QStringLiteral("%1: its password is protected by FileZilla's "
                                                 "master password and was not brought over")
                                      .arg(describe(s));
        }
        // The site is still added; only the account is dropped.
        if (logon == 4 && !account.isEmpty())
            result.leftOut << QStringLiteral("%1: its account (ACCT) is not used").arg(describe(s));
        result.sites.append(s);
    }

    // Reads the children of the element just started, up to its end. A folder's name is
    // the text before its first child.
    void content(const QStringList& folders, bool folder) {
        QString name;
        // named starts false for a folder, so the text before its first child element is gathered
        // as its name; for the top-level Servers it starts true, and no folder level is added.
        bool named = !folder;
        QStringList inner = folders;
        // Returns at the matching end element: nested content calls, server and skipCurrentElement
        // each consume their own end tags, so every EndElement seen here belongs to this element.
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType t = xml.readNext();
            if (t == QXmlStreamReader::Characters && !named) {
                name += xml.text();
                continue;
            }
            if (t == QXmlStreamReader::EndElement) return;
            if (t != QXmlStreamReader::StartElement) continue;
            if (!named) {
                named = true;
                // A folder is added to the path only when it has a child element; folders is left
                // unchanged for the caller.
                inner << name.trimmed();
            }
            if (xml.name() == u"Server")
                server(inner);
            else if (xml.name() == u"Folder")
                content(inner, true);
            else
                xml.skipCurrentElement();
        }
    }
};

// ---- WinSCP -------------------------------------------------------------------------

QString unescape(const QString& value) {
    // The values WinScp reads are percent-encoded; toLatin1 keeps the bytes, and
    // fromPercentEncoding decodes them as UTF-8.
    return QUrl::fromPercentEncoding(value.toLatin1());
}

} // namespace

// Reads numbers and length-prefixed pieces in turn: "1 0 4 home 5 alice" gives 1, prefix length 0,
// then "home" and "alice", so "/home/alice". Text that does not start with two numbers gives an
// empty path.
QString FileZillaPath(const QString& stored) {
    // "<server type> <prefix length> [<prefix>] then <length> <segment>..."
    const QString s = stored.trimmed();
    if (s.isEmpty()) return {};
    qsizetype at = 0;
    // Reads a run of digits at position at, plus one space after it; when there is no digit it
    // fails and leaves at where it was.
    const auto number = [&](int* value) {
        const qsizetype start = at;
        while (at < s.size() && s[at].isDigit())
            ++at;
        if (at == start) return false;
        *value = s.mid(start, at - start).toInt();
        if (at < s.size() && s[at] == u' ') ++at;
        return true;
    };
    int type = 0, prefixLength = 0;
    if (!number(&type) || !number(&prefixLength)) return {};
    QString prefix;
    // A prefix is taken whole before the slash: prefix "C:" with the segment "x" gives "C:/x".
    if (prefixLength > 0) {
        prefix = s.mid(at, prefixLength);
        at += prefixLength;
        if (at < s.size() && s[at] == u' ') ++at;
    }
    QStringList segments;
    int length = 0;
    // Parsing stops at the first place with no number; a length past the end takes only what is
    // left, through mid.
    while (at < s.size() && number(&length)) {
        segments << s.mid(at, length);
        at += length;
        if (at < s.size() && s[at] == u' ') ++at;
    }
    // With no segments this still gives the prefix followed by "/".
    return prefix + u'/' + segments.join(u'/');
}

// Checks for an even-length run of hex digits, turns it into bytes, and decodes each byte with
// next: XOR with kMagic, then bitwise NOT, keeping the low 8 bits. The first decoded byte is the
// length, or kFlag, then a skipped byte, then the length. The byte after that says how many bytes
// to skip before the characters.
std::optional<QString> WinScpPassword(const QString& stored, const QString& user,
                                      const QString& host) {
    constexpr int kMagic = 0xA3, kFlag = 0xFF;
    const QByteArray hex = stored.trimmed().toLatin1();
    // Empty or odd-length text, or any character that is not a hex digit, gives nullopt rather
    // than a wrong password.
    if (hex.isEmpty() || hex.size() % 2 != 0) return std::nullopt;
    for (const char c : hex)
        if (!std::isxdigit(uchar(c))) return std::nullopt;
    const QByteArray bytes = QByteArray::fromHex(hex);
    qsizetype at = 0;
    bool ok = true;
    // Running past the data clears ok and returns 0, so short input ends the loop below and gives
    // nullopt.
    const auto next = [&]() -> int {
        if (at >= bytes.size()) {
            ok = false;
            return 0;
        }
        return ~(uchar(bytes[at++]) ^ kMagic) & 0xFF;
    };
    int length = next();
    if (length == kFlag) {
        next(); // reserved
        length = next();
    }
    const int shift = next();
    // If shift jumps past the end, the first character read fails and gives nullopt; with length 0
    // the result is an empty password instead.
    at += shift;
    QByteArray plain;
    for (int i = 0; i < length && ok; ++i)
        plain.append(char(next()));
    if (!ok) return std::nullopt;
    QString text = QString::fromLocal8Bit(plain);
    const QString key = user + host;
    // When the decoded text starts with user then host, that part is cut off; otherwise the text
    // is returned whole.
    if (text.startsWith(key)) text = text.mid(key.size());
    return text;
}

// The top level is walked with readNextStartElement: the FileZilla3 root is entered rather than
// skipped, so its Servers child is reached; any other element is skipped with its children.
SiteImportResult FileZilla(const QByteArray& data) {
    FileZillaReader r;
    r.result.source = QStringLiteral("FileZilla");
    r.xml.addData(data);
    while (r.xml.readNextStartElement()) {
        if (r.xml.name() == u"FileZilla3") continue; // into the root
        if (r.xml.name() == u"Servers")
            r.content({}, false);
        else
            r.xml.skipCurrentElement();
    }
    // A parse error is fatal only when no site was read; a file that breaks after some sites
    // returns those sites with no error.
    if (r.xml.hasError() && r.result.sites.isEmpty())
        r.result.error = QStringLiteral("not a FileZilla site file: %1 (line %2)")
                             .arg(r.xml.errorString())
                             .arg(r.xml.lineNumber());
    return r.result;
}

// Reads the data as INI: bracketed sections, key=value lines and ';' comments. flush files the
// values gathered so far under the current section, keeping only sections that start with
// "Sessions\" in any case. It must run before each new section and once at the end.
SiteImportResult WinScp(const QByteArray& data) {
    SiteImportResult result;
    result.source = QStringLiteral("WinSCP");
    const QString prefix = QStringLiteral("Sessions\\");
    QString section;
    QHash<QString, QString> values;
    QList<std::pair<QString, QHash<QString, QString>>> sessions;
    const auto flush = [&] {
        if (section.startsWith(prefix, Qt::CaseInsensitive))
            sessions.append({section.mid(prefix.size()), values});
        values.clear();
    };
    for (QByteArray raw : data.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            flush();
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // eq > 0 drops lines with no '=' or with nothing before it; a repeated key replaces the
        // earlier one, and the value is trimmed only as far as the whole line was.
        if (eq > 0) values.insert(line.left(eq).trimmed(), line.mid(eq + 1));
    }
    flush();
    for (const auto& [name, v] : sessions) {
        ImportedSite s;
        // The session name is a percent-encoded slash path: its last part is the label and the
        // rest are its folders; a session named "Default Settings" is skipped.
        QStringList path = unescape(name).split(u'/', Qt::SkipEmptyParts);
        if (path.isEmpty() || path.last() == QLatin1String("Default Settings")) continue;
        s.label = path.takeLast();
        s.folders = path;
        s.site.host = unescape(v.value(QStringLiteral("HostName"))).trimmed();
        s.site.user = unescape(v.value(QStringLiteral("UserName")));
        s.site.port = v.value(QStringLiteral("PortNumber")).toInt();
        // A missing FSProtocol counts as 2, which becomes SFTP. 5 is FTP, with Ftps choosing the
        // TLS mode: 1 implicit, 2 or more required, anything else none. 0 to 2 become SFTP, 0 with
        // a note, and any other number drops the session.
        const int protocol = v.value(QStringLiteral("FSProtocol"), QStringLiteral("2")).toInt();
        if (protocol == 5) {
            const int ftps = v.value(QStringLiteral("Ftps")).toInt();
            s.site.encryption = ftps == 1   ? RemoteSite::TlsImplicit
                                : ftps >= 2 ? RemoteSite::TlsRequired
                                            : RemoteSite::NoTls;
        } else if (protocol >= 0 && protocol <= 2) {
            if (protocol == 0)
                result.leftOut
                    << QStringLiteral("%1: an SCP session, brought over as SFTP").arg(describe(s));
            s.site.protocol = RemoteSite::Sftp;
        } else {
            result.leftOut << QStringLiteral("%1: its protocol (WebDAV, S3 or WinSCP's number "
                                             "%2) is not FTP, FTP over TLS or SFTP")
                                  .arg(describe(s))
                                  .arg(protocol);
            continue;
        }
        if (s.site.host.isEmpty()) {
            result.leftOut << QStringLiteral("%1: it has no host").arg(describe(s));
            continue;
        }
        s.localDir = unescape(v.value(QStringLiteral("LocalDirectory")));
        s.remoteDir = unescape(v.value(QStringLiteral("RemoteDirectory")));
        if (s.site.protocol == RemoteSite::Sftp)
            s.site.keyFile = unescape(v.value(QStringLiteral("PublicKeyFile")));
        // A password that cannot be decoded is dropped with a note, but the site is still added.
        const QString stored = v.value(QStringLiteral("Password"));
        if (!stored.isEmpty()) {
            if (const auto password = WinScpPassword(stored, s.site.user, s.site.host))
                s.site.password = *password;
            else
                result.leftOut << QStringLiteral("%1: its password could not be read (protected "
                                                 "by a master password?)")
                                      .arg(describe(s));
        }
        result.sites.append(s);
    }
    // The error is set only when no session section was found; sessions that were all skipped give
    // no error and an empty sites list.
    if (sessions.isEmpty()) result.error = QStringLiteral("no WinSCP sessions were found");
    return result;
}

// Each line holds a label, then a tab or space, then a URL; the scheme picks the protocol, and any
// other scheme or a URL with no host drops the line with a note.
SiteImportResult Lftp(const QByteArray& data) {
    SiteImportResult result;
    result.source = QStringLiteral("lftp");
    for (const QByteArray& raw : data.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        // A tab is looked for first, so a label may hold spaces when a tab separates it; with no
        // gap at all the URL is empty and the line is reported.
        qsizetype gap = line.indexOf(u'\t');
        if (gap < 0) gap = line.indexOf(u' ');
        ImportedSite s;
        s.label = gap < 0 ? line : line.left(gap).trimmed();
        const QUrl url(gap < 0 ? QString() : line.mid(gap + 1).trimmed());
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty()) {
            result.leftOut << QStringLiteral("\"%1\": not an address of a server").arg(s.label);
            continue;
        }
        if (scheme == QLatin1String("sftp"))
            s.site.protocol = RemoteSite::Sftp;
        else if (scheme == QLatin1String("ftps"))
            s.site.encryption = RemoteSite::TlsImplicit;
        else if (scheme == QLatin1String("ftp"))
            s.site.encryption = RemoteSite::TlsIfOffered;
        else {
            result.leftOut << QStringLiteral("\"%1\": its protocol (%2) is not FTP, FTP over TLS "
                                             "or SFTP")
                                  .arg(s.label, scheme);
            continue;
        }
        s.site.host = url.host();
        // port(0) gives 0 when the URL names no port.
        s.site.port = url.port(0);
        s.site.user = url.userName(QUrl::FullyDecoded);
        // Applies only while the protocol is still RemoteSite::Ftp, that is for the schemes that
        // did not set Sftp.
        if (s.site.user.isEmpty() && s.site.protocol == RemoteSite::Ftp)
            s.site.user = QStringLiteral("anonymous");
        s.site.password = url.password(QUrl::FullyDecoded);
        s.remoteDir = url.path(QUrl::FullyDecoded);
        // lftp's "~" paths are the home folder: the server's own starting folder.
        if (s.remoteDir.startsWith(QLatin1String("/~"))) s.remoteDir.clear();
        result.sites.append(s);
    }
    return result;
}

SiteImportResult Read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        SiteImportResult r;
        r.error = QStringLiteral("Cannot read \"%1\": %2").arg(path, f.errorString());
        return r;
    }
    const QByteArray data = f.readAll();
    // The content decides, not the file name: a FileZilla3 tag or any XML declaration goes to
    // FileZilla, a "[Sessions\" section to WinScp, and everything else to Lftp, which reports the
    // lines it cannot use rather than failing.
    if (data.contains("<FileZilla3") || data.trimmed().startsWith("<?xml")) return FileZilla(data);
    if (data.contains("[Sessions\\")) return WinScp(data);
    return Lftp(data);
}

Added Apply(const SiteImportResult& read, SiteTree& tree, Secrets* secrets) {
    Added added;
    // Without a Secrets object or a keyring, every password that is not anonymous is dropped and
    // counted in withoutKeyring.
    const bool keyring = secrets && secrets->KeyringPresent();
    // A folder of its own: the import never mixes into what the user has.
    QString label = QStringLiteral("Imported from %1").arg(read.source);
    // A negative index means the folder could not be added, and nothing is imported.
    added.folder = tree.addFolder(label, 0);
    if (added.folder < 0) return added;
    const uint64_t topId = tree.entryAt(added.folder)->id;
    QHash<QString, uint64_t> folders; // "a/b" → its entry id
    // Folders are remembered by entry id, not by index, so each index is looked up again through
    // indexOfId when it is needed. Keys are cumulative paths: ["a","b"] creates "/a" and then
    // "/a/b" once, and later sites reuse them.
    const auto folderFor = [&](const QStringList& path) {
        uint64_t id = topId;
        QString key;
        for (const QString& name : path) {
            key += u'/' + name;
            if (!folders.contains(key))
                folders.insert(key, tree.entryAt(tree.addFolder(name, tree.indexOfId(id)))->id);
            id = folders.value(key);
        }
        return tree.indexOfId(id);
    };
    int withoutKeyring = 0;
    for (const ImportedSite& s : read.sites) {
        const int parent = folderFor(s.folders);
        RemoteSite site = s.site;
        const bool anonymous = SitePassword::AnonymousUser(site.user);
        // The password of an anonymous user is not treated as a secret and stays in the file.
        const bool secret = !site.password.isEmpty() && !anonymous;
        if (secret && !keyring) {
            site.password.clear();
            ++withoutKeyring;
        }
        // SFTP sites get FtpEncryption::kDefault instead of their FTP encryption setting.
        const int index = tree.addEntry(
            s.label, parent, site.host, site.user, site.password,
            QString::number(site.PortOrDefault()), s.localDir, s.remoteDir, true,
            site.protocol == RemoteSite::Sftp ? FtpEncryption::kDefault : site.encryption);
        SiteEntry* e = tree.entryAt(index);
        if (!e) continue;
        // The columns made by addEntry are then overwritten with the settings addEntry does not
        // take, and written back through updateEntry.
        QStringList columns = e->columns;
        columns[ColDataMode] = QString::fromLatin1(FtpDataMode::Key(site.dataMode));
        columns[ColCharset] = site.charset;
        columns[ColProtocol] =
            site.protocol == RemoteSite::Sftp ? QStringLiteral("sftp") : QString();
        columns[ColKeyFile] = site.protocol == RemoteSite::Sftp ? site.keyFile : QString();
        // An SFTP site without a password logs in with its key or the agent.
        const bool keyOnly = site.protocol == RemoteSite::Sftp && s.site.password.isEmpty();
        // Where the password lives: for anonymous users and SFTP sites with no password, in the
        // file; for a secret with a keyring, in the keyring; otherwise it is asked for each run,
        // and that includes passwords dropped above.
        columns[ColPasswordPlace] = anonymous || keyOnly ? SitePassword::kInFile
                                    : keyring && secret  ? SitePassword::kInKeyring
                                                         : SitePassword::kAskEachRun;
        tree.updateEntry(index, s.label, columns);
        ++added.sites;
        if (secret && keyring) {
            secrets->Keep(site.SecretKey(), site.password);
            ++added.passwords;
        }
        // Bookmarks go under their site, found again by its id, and take the site's password
        // place.
        for (const ImportedSite::Bookmark& b : s.bookmarks) {
            const int at = tree.addEntry(b.label, tree.indexOfId(e->id), site.host, site.user,
                                         site.password, QString::number(site.PortOrDefault()),
                                         b.localDir, b.remoteDir, false);
            if (SiteEntry* bookmark = tree.entryAt(at)) {
                QStringList c = bookmark->columns;
                c[ColPasswordPlace] = columns[ColPasswordPlace];
                tree.updateEntry(at, b.label, c);
                ++added.bookmarks;
            }
        }
    }
    // A single note covers every dropped password, however many sites had one.
    if (withoutKeyring > 0)
        added.notes << QStringLiteral("%1 password(s) were not brought over: there is no keyring "
                                      "to keep them in. They are asked for when you connect.")
                           .arg(withoutKeyring);
    return added;
}

// The line of counts comes first, then Apply's notes, then each leftOut line, indented under a
// heading that appears only when there is at least one.
QString Summary(const SiteImportResult& read, const Added& added) {
    QStringList lines;
    lines << QStringLiteral("%1 site(s) and %2 bookmark(s) imported from %3 into \"Imported from "
                            "%3\"; %4 password(s) kept in the keyring.")
                 .arg(added.sites)
                 .arg(added.bookmarks)
                 .arg(read.source)
                 .arg(added.passwords);
    lines << added.notes;
    if (!read.leftOut.isEmpty()) {
        lines << QStringLiteral("Left out or changed:");
        for (const QString& why : read.leftOut)
            lines << QStringLiteral("  ") + why;
    }
    return lines.join(u'\n');
}

} // namespace SiteImport
