/*
 * Turns site tree entries into the sixteen-slot value list the site dialog reads, turns those
 * values into Fields with their defaults, checks Fields before saving, and turns them back into
 * column texts and a SiteConnection. Data runs forSite or forBookmark, then fill, then validate,
 * then siteColumns or bookmarkColumns and connectionFor. The slot positions in the value list tie
 * these together, so a slot moved in one builder must move in fill too. menuFor and newSiteParent
 * tell the tree pane which commands fit an entry and where a new site goes.
 */
#include "SiteInfo.h"

#include "FtpDataMode.h"
#include "FtpEncryption.h"
#include "RemoteSite.h"

namespace SiteInfo {

Values forNewSite() {
    // A new site starts as kValueCount empty strings, which fill turns into an anonymous login
    // with kAnonymousPassword on port 21.
    return Values(kValueCount);
}

Values forSite(const SiteEntry& site) {
    Values v{site.label};
    for (int c = 0; c < kShownSiteColumns; ++c)
        v << site.columns.value(c);
    // After the label and the shown columns come three empty strings for the bookmark slots, then
    // the site's stored choices in the order fill reads them from slot 10 on, with the password
    // place last in slot 15.
    return v << QString() << QString() << QString() << site.columns.value(ColEncryption)
             << site.columns.value(ColDataMode) << site.columns.value(ColCharset)
             << site.columns.value(ColProtocol) << site.columns.value(ColKeyFile)
             << site.columns.value(ColPasswordPlace);
}

Values forNewBookmark(const SiteEntry& site) {
    // A new bookmark opens with its site's values, so the dialog shows the site's host, login and
    // choices while the bookmark slots 7 to 9 stay empty for the user.
    return forSite(site);
}

Values forBookmark(const SiteEntry& bookmark) {
    // Slot 0 takes the owning site's label, or empty for an entry with no parent. The two empty
    // strings leave the site directory slots blank, the bookmark's own label and folders fill
    // slots 7 to 9, and the connection choices come from the parent because bookmarkColumns stores
    // those columns empty.
    Values v{bookmark.parent ? bookmark.parent->label : QString()};
    for (int c = ColHost; c <= ColPort; ++c)
        v << bookmark.columns.value(c);
    return v << QString() << QString() << bookmark.label << bookmark.columns.value(ColLocalDir)
             << bookmark.columns.value(ColRemoteDir)
             << (bookmark.parent ? bookmark.parent->columns.value(ColEncryption) : QString())
             << (bookmark.parent ? bookmark.parent->columns.value(ColDataMode) : QString())
             << (bookmark.parent ? bookmark.parent->columns.value(ColCharset) : QString())
             << (bookmark.parent ? bookmark.parent->columns.value(ColProtocol) : QString())
             << (bookmark.parent ? bookmark.parent->columns.value(ColKeyFile) : QString())
             << bookmark.columns.value(ColPasswordPlace);
}

Fields fill(const Values& values) {
    Fields f;
    f.label = values.value(0);
    f.host = values.value(1);
    const QString user = values.value(2);
    // An empty user and the literal kAnonymous both count as anonymous, and either way the user
    // shown is kAnonymous.
    f.anonymous = user.isEmpty() || user == kAnonymous;
    f.user = f.anonymous ? kAnonymous : user;
    f.passwordPlace = values.value(15);
    // A password kept elsewhere that is not at hand stays empty: never the anonymous one.
    f.password = values.value(3).isEmpty() && f.passwordPlace.isEmpty() ? kAnonymousPassword
                                                                        : values.value(3);
    // An empty port becomes 21 here and 22 below for SFTP; a port that was typed is kept for both
    // protocols.
    f.port = values.value(4).isEmpty() ? QStringLiteral("21") : values.value(4);
    f.localDir = values.value(5);
    f.remoteDir = values.value(6);
    f.bookmarkLabel = values.value(7);
    f.bookmarkLocal = values.value(8);
    f.bookmarkRemote = values.value(9);
    f.tlsMode = FtpEncryption::FromKey(values.value(10).toLatin1());
    f.dataMode = FtpDataMode::FromKey(values.value(11).toLatin1());
    f.charset = values.value(12).trimmed();
    f.sftp = values.value(13) == QLatin1String("sftp");
    f.keyFile = values.value(14).trimmed();
    if (f.sftp && values.value(4).isEmpty()) f.port = QStringLiteral("22");
    return f;
}

QString validate(const Fields& f, Mode mode) {
    if (mode == Mode::Bookmark) {
        // Bookmark mode checks only its own three fields and never reaches the host, charset and
        // port checks.
        if (f.bookmarkLabel.isEmpty() || f.bookmarkLocal.isEmpty() || f.bookmarkRemote.isEmpty()) {
            return QStringLiteral("Please Enter the Values of\n\t'Book Mark Label'\n\t'Local "
                                  "Directory'\n\t'Remote Directory'");
        }
        return {};
    }
    // An SSH key may stand in for the password.
    if (f.label.isEmpty() || f.host.isEmpty() || f.user.isEmpty() ||
        (f.password.isEmpty() && !f.sftp) || f.port.isEmpty()) {
        return QStringLiteral("Please Enter the Values of\n\t'Site "
                              "Label'\n\t'Host/IP'\n\t'Username'\n\t'Password'\n\t'Port'");
    }
    if (!RemoteSite::CharsetKnown(f.charset))
        return QStringLiteral("The character set \"%1\" is not known. Leave it empty for UTF-8, "
                              "or name one such as ISO-8859-1 or windows-1251.")
            .arg(f.charset);
    // The syntax of host and port is checked only after the required fields and the charset pass,
    // so one message is shown at a time, most basic first.
    return connectionProblem(f.host, f.port);
}

QString connectionProblem(const QString& host, const QString& port) {
    if (host.isEmpty()) return QStringLiteral("The host name is empty.");
    for (const QChar c : host) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return QStringLiteral("The host name must not hold spaces or control characters.");
    }
    bool number = false;
    const int n = port.toInt(&number);
    // toInt fails for text such as "21a", while "0" and "70000" parse but fall outside 1 to 65535;
    // all three give the same message.
    if (!number || n < 1 || n > 65535)
        return QStringLiteral("The port must be a number from 1 to 65535.");
    return {};
}

QString portForEncryption(const QString& port, int fromMode, int toMode, bool fromSftp,
                          bool toSftp) {
    const auto usual = [](int mode, bool sftp) {
        return QString::number(sftp                              ? 22
                               : mode == RemoteSite::TlsImplicit ? FtpEncryption::kImplicitPort
                                                                 : 21);
    };
    // Example: going from a non-implicit FTP choice to implicit TLS with port "21" gives the
    // implicit port, "2121" stays, and an empty port takes the new choice's usual port. From
    // implicit with its usual port to SFTP gives "22".
    return port.trimmed() == usual(fromMode, fromSftp) || port.trimmed().isEmpty()
               ? usual(toMode, toSftp)
               : port;
}

namespace {
QString placeOf(const Fields& f) {
    // An anonymous user or an empty password is recorded as kept in the file, whatever place the
    // dialog chose.
    return SitePassword::AnonymousUser(f.user) || f.password.isEmpty() ? SitePassword::kInFile
                                                                       : f.passwordPlace;
}
} // namespace

QStringList siteColumns(const Fields& f) {
    // Twelve texts in the site column order; the protocol column holds "sftp" or empty, and the
    // key file is stored only for SFTP.
    return {f.host,
            f.user,
            f.password,
            f.port,
            f.localDir,
            f.remoteDir,
            QString::fromLatin1(FtpEncryption::Key(f.tlsMode)),
            QString::fromLatin1(FtpDataMode::Key(f.dataMode)),
            f.charset,
            f.sftp ? QStringLiteral("sftp") : QString(),
            f.sftp ? f.keyFile : QString(),
            placeOf(f)};
}

QStringList bookmarkColumns(const Fields& f) {
    // The encryption, data connections and character set are the site's.
    return {f.host,    f.user,    f.password, f.port,    f.bookmarkLocal, f.bookmarkRemote,
            QString(), QString(), QString(),  QString(), QString(),       placeOf(f)};
}

SiteConnection connectionFor(const Fields& f, Mode mode, int siteIndex, uint64_t siteId) {
    const bool site = mode == Mode::Site;
    // SiteConnection takes the remote folder before the local one; the mode picks which pair, and
    // a key file reaches it only for SFTP.
    SiteConnection c{f.host,
                     f.user,
                     f.password,
                     f.port,
                     site ? f.remoteDir : f.bookmarkRemote,
                     site ? f.localDir : f.bookmarkLocal,
                     siteIndex};
    c.siteId = siteId;
    c.passwordPlace = placeOf(f);
    c.tlsMode = f.tlsMode;
    c.dataMode = f.dataMode;
    c.charset = f.charset;
    c.sftp = f.sftp;
    c.keyFile = f.sftp ? f.keyFile : QString();
    return c;
}

MenuStates menuFor(const SiteEntry* under) {
    MenuStates m;
    // Empty space enables nothing; a folder allows rename, delete, new folder and new site; a site
    // or bookmark allows rename, delete, connect and edit, and only a site allows a new bookmark.
    if (!under) return m;
    m.rename = m.del = true;
    if (under->kind == SiteKind::Folder) {
        m.newFolder = m.newSite = true;
        return m;
    }
    m.connect = m.edit = true;
    m.newBookmark = under->kind == SiteKind::Site;
    return m;
}

int newSiteParent(const SiteTree& tree, const SiteEntry* selected) {
    // Returns a tree index: 0 with nothing selected, a site's parent, a bookmark's grandparent, a
    // selected folder itself, or 0 when the parent chain of a site or bookmark is missing.
    if (!selected) return 0;
    if (selected->kind == SiteKind::Site && selected->parent) return tree.indexOf(selected->parent);
    if (selected->kind == SiteKind::Bookmark && selected->parent && selected->parent->parent)
        return tree.indexOf(selected->parent->parent);
    // A site never goes under a site or a bookmark.
    if (selected->kind != SiteKind::Folder) return 0;
    return tree.indexOf(selected);
}

} // namespace SiteInfo
