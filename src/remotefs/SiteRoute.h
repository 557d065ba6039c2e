// The route of the connection settings (Settings, page "Firewall/Socks"), read once for
// each connection a site opens.
#pragma once

#include "RemoteSite.h"
#include "SettingsSource.h"

namespace SiteRoute {

// Sets the site's route from the settings; "" when the connection can go that way, else
// why not (a proxy or SOCKS server that is not set; an FTP proxy for SFTP).
QString Apply(RemoteSite& site, const SettingsSource& settings);

} // namespace SiteRoute
