// What quillon-cli asks of a server besides transfers, whatever protocol it speaks: the
// login, listings, what a path names, and the single operations. CliRemoteSession answers
// it for FTP and SFTP alike, over the remote file system interface.
#pragma once

#include "RemoteFileSystem.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class CliRemote {
public:
    virtual ~CliRemote() = default;

    // Every line of the dialogue (passwords masked).
    std::function<void(const QString& line)> trace;

    // False with the reason in words.
    virtual bool Login() = 0;
    virtual QString LoginFolder() const = 0;
    // The reason the last step failed: the server's reply, or what went wrong in words.
    virtual QString Error() const = 0;

    // Whether path is a folder.
    virtual bool IsFolder(const QString& path) = 0;
    // The file's size; false when the server does not give one.
    virtual bool Size(const QString& path, qint64* size) = 0;
    // The listing of a folder: raw as sent (or as a Unix listing shows it, where the
    // protocol sends none), and its entries.
    virtual bool List(const QString& folder, QByteArray* raw, QList<RemoteEntry>* entries) = 0;
    virtual bool MakeFolder(const QString& path) = 0;
    virtual bool Rename(const QString& from, const QString& to) = 0;
    // mode: octal digits ("644").
    virtual bool Chmod(const QString& mode, const QString& path) = 0;
    virtual bool DeleteFile(const QString& path) = 0;
    // A folder with everything in it, by the remote file system's tree walk: files and
    // links are deleted (links are never entered), folders emptied from the bottom up.
    // The entry that could not go is reported to failed (what holds it stays); false when
    // anything is left.
    virtual bool
    DeleteTree(const QString& path,
               const std::function<void(const QString& path, const QString& why)>& failed) = 0;
    // The folder raw commands run in from now on; false when it is not a folder.
    virtual bool EnterFolder(const QString& path) = 0;
    // A raw command; replies receives every line of the server's answer. False when the
    // answer is not a success or the protocol has no raw commands.
    virtual bool Quote(const QString& command, QStringList* replies) = 0;
    virtual void Quit() = 0;
    // The session itself, for what runs a chain of its requests on the event loop (a
    // synchronisation's listing and steps).
    virtual RemoteFileSystem& FileSystem() = 0;
};
