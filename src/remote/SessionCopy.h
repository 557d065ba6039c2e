// A connection of its own to the browsing session's server: the account and a maker of
// remote file systems set up as the session is (route, data connections, FTP over TLS and
// its certificate rules, the names' character set; for SFTP the host key and passphrase
// questions). The viewer and the search each open one, so the session stays free.
#pragma once

#include "RemoteFileSystem.h"

#include <functional>
#include <memory>

class TFtpClient;

struct SessionCopy {
    RemoteAccount account;
    std::function<std::unique_ptr<RemoteFileSystem>()> make;

    static SessionCopy OfFtp(const TFtpClient& session);
    static SessionCopy OfSftp(const RemoteAccount& account,
                              std::function<bool(const HostKeyQuestion&, bool*)> trustHostKey,
                              std::function<bool(const QString&, QString*)> askPassphrase);
};
