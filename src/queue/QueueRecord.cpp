/*
 * Converts between a server's host and port and the text a queue item names it by, leaving port 21
 * unwritten.
 */
#include "QueueRecord.h"

namespace QueueServer {

QString Text(const QString& host, int port) {
    // Port 21, 0 or below gives the bare host; an IPv6 host gains brackets, so "::1" on 990
    // becomes "[::1]:990".
    if (port <= 0 || port == 21) return host;
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

void Read(const QString& text, QString* host, int* port) {
    *host = text;
    QString portText;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close > 0) {
            *host = text.mid(1, close - 1);
            if (text.mid(close + 1).startsWith(u':')) portText = text.mid(close + 2);
        }
    } else if (text.count(u':') == 1) {
        const qsizetype colon = text.indexOf(u':');
        *host = text.left(colon);
        portText = text.mid(colon + 1);
    }
    bool ok = false;
    const int number = portText.toInt(&ok);
    *port = ok && number >= 1 && number <= 65535 ? number : 21;
}

} // namespace QueueServer
