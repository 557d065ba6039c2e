// Sites brought over from other clients' site files: FileZilla's "sitemanager.xml", the
// sessions of WinSCP's "WinSCP.ini" and lftp's bookmarks. Reading gives the sites found,
// with their folders, and what was left out and why; adding puts them into the site tree
// under a folder of their own, their passwords into the keyring.
#pragma once

#include "RemoteSite.h"
#include "SiteTree.h"

#include <QList>
#include <QString>
#include <QStringList>

class Secrets;

struct ImportedSite {
    QStringList folders; // the folders it was in, outermost first
    QString label;
    RemoteSite site; // protocol, host, port, user, password, key file, encryption, choices
    QString localDir, remoteDir;
    struct Bookmark {
        QString label, localDir, remoteDir;
    };
    QList<Bookmark> bookmarks;
};

struct SiteImportResult {
    QString source; // "FileZilla", "WinSCP", "lftp"
    QList<ImportedSite> sites;
    QStringList leftOut; // one line each: what and why
    QString error;       // the file could not be read at all
};

namespace SiteImport {

// Reads a file of any of the three kinds, told apart by what it holds.
SiteImportResult Read(const QString& path);
SiteImportResult FileZilla(const QByteArray& xml);
SiteImportResult WinScp(const QByteArray& ini);
SiteImportResult Lftp(const QByteArray& bookmarks);

// WinSCP's stored password (hexadecimal, its simple obfuscation keyed by user and host);
// none when the text is not such a password.
std::optional<QString> WinScpPassword(const QString& stored, const QString& user,
                                      const QString& host);
// FileZilla's remote folder ("1 0 4 home 5 alice" is "/home/alice").
QString FileZillaPath(const QString& stored);

struct Added {
    int sites = 0, bookmarks = 0, passwords = 0;
    int folder = -1;   // the folder they went into
    QStringList notes; // what the user should know
};
// Adds the sites under a new folder "Imported from <source>" below the root. With a keyring
// (secrets present), passwords go there; without one, sites are added without them and are
// asked for each run. The tree is saved.
Added Apply(const SiteImportResult& read, SiteTree& tree, Secrets* secrets);
// The summary the user reads.
QString Summary(const SiteImportResult& read, const Added& added);

} // namespace SiteImport
