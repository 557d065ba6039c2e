// How an SFTP session reaches its server under the connection settings: directly, or
// through the SOCKS server they name. An FTP proxy carries FTP only.
#pragma once

#include "RemoteFileSystem.h"
#include "SettingsSource.h"

namespace SftpRoute {

// Sets the account's SOCKS server from the settings; "" when it can go, else why not.
QString Apply(RemoteAccount& account, const SettingsSource& settings);

} // namespace SftpRoute
