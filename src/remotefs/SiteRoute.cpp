/*
 * Turns the Firewall/Socks settings into one connection's route. Apply resets the site's route,
 * reads the connection type, checks that the type can carry the protocol and that its server is
 * set, and then fills in host, port and, for SOCKS only, the user and password. It returns "" when
 * the connection can go that way, or a message naming the setting to change.
 */
#include "SiteRoute.h"

namespace SiteRoute {

namespace {

// Takes the trimmed text as a port only when it is a number from 1 to 65535; otherwise it gives
// the default. For example, "" becomes 21 for a proxy, and "70000" becomes 1080 for SOCKS.
int PortOf(const QString& text, int otherwise) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok && port > 0 && port < 65536 ? port : otherwise;
}

} // namespace

QString Apply(RemoteSite& site, const SettingsSource& settings) {
    // The route is reset first, so a direct connection or a refusal leaves nothing behind from an
    // earlier Apply.
    site.route = RemoteRoute();
    const QString type = settings.text(Setting::ConnectionType);
    const RemoteRoute::Kind kind = RemoteRoute::FromWord(type);
    if (kind == RemoteRoute::Direct) return {};
    if (kind == RemoteRoute::FtpProxy && site.protocol == RemoteSite::Sftp)
        return QStringLiteral("The connection type is an FTP proxy, which cannot carry SFTP: "
                              "choose a direct connection or a SOCKS server in the settings.");
    // A connection through a proxy or SOCKS server that is not set would silently go
    // straight to the server.
    const bool proxy = kind == RemoteRoute::FtpProxy;
    const QString server =
        settings.text(proxy ? Setting::ProxyServer : Setting::SocksServer).trimmed();
    if (server.isEmpty())
        return QStringLiteral("The connection type is %1, but no %2 is set (Settings, page "
                              "\"Firewall/Socks\").")
            .arg(type, proxy ? QStringLiteral("Proxy Server") : QStringLiteral("Socks Server"));
    // The route is filled only after both checks pass, so a refused route stays as it was reset
    // above.
    site.route.kind = kind;
    site.route.host = server;
    if (proxy) {
        site.route.port = PortOf(settings.text(Setting::ProxyPort), 21);
    } else {
        site.route.port = PortOf(settings.text(Setting::SocksPort), 1080);
        // Only a SOCKS route carries credentials; an FTP proxy route has only a host and a port.
        site.route.user = settings.text(Setting::SocksUser);
        site.route.password = settings.text(Setting::SocksPass);
    }
    return {};
}

} // namespace SiteRoute
