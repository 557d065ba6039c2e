// A queue item's fields as the program reads and writes them. The models and the queue
// file keep them as the item's columns, in the same bytes as ever; only the queue library
// knows which column holds what.
#pragma once

#include "RemoteSite.h"

#include <QByteArray>
#include <QString>

struct QueueRecord {
    bool download = true;
    QString remotePath; // whole, from the server's root
    QString localPath;  // a folder's ends with "/"
    QString size;       // bytes; "" for a folder
    // The server, the account and the site's choices; the port as the item names the
    // server ("host:port" off port 21).
    RemoteSite site;
    // The remote file's time as its folder's listing gave it, UTC "yyyyMMddHHmmss"; "" when
    // not known.
    QByteArray modified;
};

// How an item names its server: "host", or "host:port" off port 21 (an IPv6 address in
// brackets), and back (port 21 where it names none or no valid one).
namespace QueueServer {
QString Text(const QString& host, int port);
void Read(const QString& text, QString* host, int* port);
} // namespace QueueServer
