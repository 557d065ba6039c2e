// How an FTP connection is set up for a site: the route (direct, SOCKS, FTP proxy), FTP
// over TLS and its certificate rules, the data connections, the names' character set and
// the time-outs. Every FTP connection the program opens is set up here, and only here.
#pragma once

#include "FtpSecurity.h"
#include "RemoteSite.h"
#include "SettingsSource.h"

class TFtpClient;

// What the program's settings add to a site for its FTP connections.
struct FtpConnectionRules {
    // The certificate rules; the TLS mode is the site's.
    FtpSecurity security;
    // The data connection of a site that leaves it to the settings.
    bool settingsPassive = true;
    int inactivitySeconds = 60;
    qint64 listingLimit = -1; // bytes; -1: the engine's own
    bool askFeatures = true;
    // A listing whose passive data connection cannot be opened (a firewall, a server
    // behind NAT that names the wrong address) is asked again once in active mode.
    bool activeFallback = false;
};

namespace FtpSiteSetup {

// The rules the settings give (passive data connections, the inactivity time-out, the
// listing limit), with the certificate rules given.
FtpConnectionRules RulesFrom(const SettingsSource& settings, const FtpSecurity& security);

// Sets the engine up for the site; the connection is not opened. Through an FTP proxy the
// engine connects to the proxy and logs in as "user@host" ("user@host:port" off port 21);
// through a proxy or a SOCKS
// server the data connections are passive (the server cannot reach back through either).
void Apply(TFtpClient& engine, const RemoteSite& site, const FtpConnectionRules& rules);

} // namespace FtpSiteSetup
