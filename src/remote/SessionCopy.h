// A connection of its own to the browsing session's site: the site and a maker of remote
// file systems set up as the session's connection is (route, data connections, FTP over
// TLS and its certificate rules, the names' character set; for SFTP the host key and
// passphrase questions). The viewer and the search each open one, so the session stays
// free.
#pragma once

#include "RemoteFileSystem.h"

#include <functional>
#include <memory>

struct SessionCopy {
    RemoteSite site;
    std::function<std::unique_ptr<RemoteFileSystem>()> make;
};
