#include "FtpSiteSetup.h"

#include "FtpDataMode.h"
#include "Ftpcli.h"
#include "SocketAddress.h"

namespace FtpSiteSetup {

FtpConnectionRules RulesFrom(const SettingsSource& settings, const FtpSecurity& security) {
    FtpConnectionRules rules;
    rules.security = security;
    rules.settingsPassive = settings.flag(Setting::PassiveMode);
    rules.inactivitySeconds = settings.integer(Setting::InactivityTimeout);
    rules.listingLimit = settings.listingLimitBytes();
    return rules;
}

void Apply(TFtpClient& engine, const RemoteSite& site, const FtpConnectionRules& rules) {
    const RemoteRoute& route = site.route;
    engine.SetHostName(site.host);
    engine.SetUserName(site.user);
    engine.SetPassWord(site.password);
    engine.SetPort(QString::number(site.PortOrDefault()));
    engine.SetSocksServer(QString());
    engine.SetSocksPort(QString());
    engine.SetSocksUserCode(QString());
    engine.SetSocksPassword(QString());
    engine.SetConnectionType(ftpDirect);
    engine.SetInactivityTimeout(rules.inactivitySeconds);
    if (rules.listingLimit >= 0) engine.SetListingLimit(rules.listingLimit);
    FtpSecurity security = rules.security;
    security.mode = site.encryption;
    ApplySecurity(engine, security);
    engine.SetAskFeatures(rules.askFeatures);
    engine.SetCharset(site.charset);
    if (route.kind == RemoteRoute::FtpProxy) {
        // The proxy is an ordinary FTP server that takes the real host in the user name,
        // and its port where it is not FTP's own.
        engine.SetHostName(route.host);
        engine.SetPort(QString::number(route.port));
        const int port = site.PortOrDefault();
        engine.SetUserName(site.user + u'@' + WSocketHostForUrl(site.host) +
                           (port != 21 ? u':' + QString::number(port) : QString()));
        engine.SetPassive(true);
    } else if (route.Socks()) {
        engine.SetSocksServer(route.host);
        engine.SetSocksPort(QString::number(route.port));
        engine.SetSocksUserCode(route.user);
        engine.SetSocksPassword(route.password);
        engine.SetConnectionType(route.kind == RemoteRoute::Socks4    ? ftpSocks4
                                 : route.kind == RemoteRoute::Socks4A ? ftpSocks4A
                                                                      : ftpSocks5);
        engine.SetPassive(true);
    } else {
        // Passive unless the site or the settings say otherwise: it passes the firewalls
        // and NAT between most users and servers.
        engine.SetPassive(FtpDataMode::IsPassive(site.dataMode, rules.settingsPassive));
    }
}

} // namespace FtpSiteSetup
