/*
 * Reads the connection settings and sets an SFTP account's SOCKS fields, or says why the settings
 * cannot carry SFTP.
 */
#include "SftpRoute.h"

namespace SftpRoute {

QString Apply(RemoteAccount& account, const SettingsSource& settings) {
    // Cleared first, so a direct connection never keeps a SOCKS server left from an earlier call.
    account.socksHost.clear();
    const QString type = settings.text(Setting::ConnectionType);
    if (type == QLatin1String("Proxy"))
        return QStringLiteral("The connection type is an FTP proxy, which cannot carry SFTP: "
                              "choose a direct connection or a SOCKS server in the settings.");
    // Any type not starting with "Socks" (other than "Proxy") is a direct connection.
    if (!type.startsWith(QLatin1String("Socks"))) return {};
    account.socksHost = settings.text(Setting::SocksServer).trimmed();
    if (account.socksHost.isEmpty())
        return QStringLiteral("The connection type is %1, but no Socks Server is set (Settings, "
                              "page \"Firewall/Socks\").")
            .arg(type);
    bool ok = false;
    const int port = settings.text(Setting::SocksPort).trimmed().toInt(&ok);
    // A port that is missing, not a number or outside 1 to 65535 falls back to 1080; for example
    // "70000" gives 1080.
    account.socksPort = ok && port > 0 && port < 65536 ? port : 1080;
    // "Socks4" gives "4", "Socks4A" gives "4A", and every other Socks type gives "5".
    account.socksLevel = type == QLatin1String("Socks4")    ? QStringLiteral("4")
                         : type == QLatin1String("Socks4A") ? QStringLiteral("4A")
                                                            : QStringLiteral("5");
    account.socksUser = settings.text(Setting::SocksUser);
    account.socksPassword = settings.text(Setting::SocksPass);
    return {};
}

} // namespace SftpRoute
