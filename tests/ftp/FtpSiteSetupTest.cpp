// How a site and the connection settings become an FTP connection's set-up: the route read
// from the settings, then the engine set up for the site through it.
#include "FtpSiteSetup.h"
#include "Ftpcli.h"
#include "SiteRoute.h"

#include <gtest/gtest.h>

namespace {

// Every site the tests build has user alice and password pw; only host and port vary, and route
// and the other fields stay at their defaults until a test sets them.
RemoteSite siteOf(const QString& host, int port) {
    RemoteSite site;
    site.host = host;
    site.port = port;
    site.user = QStringLiteral("alice");
    site.password = QStringLiteral("pw");
    return site;
}

// SiteRoute::Apply reads the connection settings into site.route and returns an empty text when
// the route can be used, or a message saying why not.
TEST(SiteRoute, TheSettingsGiveTheRouteOrSayWhyItCannotBeUsed) {
    struct Case {
        const char *type, *proxy, *socks;
        RemoteSite::Protocol protocol;
        RemoteRoute::Kind kind; // when usable
        const char* why;        // a part of the message when not
    };
    // A Proxy Server of only a space counts as not set, an FTP proxy route is refused for an SFTP
    // site, while SOCKS4A may carry SFTP.
    const Case cases[] = {
        {"Direct", "", "", RemoteSite::Ftp, RemoteRoute::Direct, nullptr},
        {"Proxy", "proxy.local", "", RemoteSite::Ftp, RemoteRoute::FtpProxy, nullptr},
        {"Proxy", " ", "", RemoteSite::Ftp, RemoteRoute::Direct, "no Proxy Server is set"},
        {"Proxy", "proxy.local", "", RemoteSite::Sftp, RemoteRoute::Direct, "cannot carry SFTP"},
        {"Socks4A", "", "socks.local", RemoteSite::Sftp, RemoteRoute::Socks4A, nullptr},
        {"Socks5", "", "", RemoteSite::Ftp, RemoteRoute::Direct, "no Socks Server is set"},
    };
    for (const Case& c : cases) {
        SettingsSource settings;
        settings.setText(Setting::ConnectionType, QLatin1String(c.type));
        settings.setText(Setting::ProxyServer, QLatin1String(c.proxy));
        // The proxy port is given as text and must come out as the number 8021 in the FtpProxy
        // case.
        settings.setText(Setting::ProxyPort, QStringLiteral("8021"));
        settings.setText(Setting::SocksServer, QLatin1String(c.socks));
        // The SOCKS port is no number, so the SOCKS case shows which port such text becomes.
        settings.setText(Setting::SocksPort, QStringLiteral("not a port"));
        settings.setText(Setting::SocksUser, QStringLiteral("su"));
        RemoteSite site = siteOf(QStringLiteral("ftp.example.org"), 21);
        site.protocol = c.protocol;
        // Apply fills site.route in place, which is why each case builds fresh settings and a
        // fresh site.
        const QString why = SiteRoute::Apply(site, settings);
        if (c.why) {
            EXPECT_TRUE(why.contains(QLatin1String(c.why))) << c.type << ": " << why.toStdString();
            // When refused, only the message is checked and the route is left alone.
            continue;
        }
        EXPECT_TRUE(why.isEmpty()) << c.type << ": " << why.toStdString();
        EXPECT_EQ(site.route.kind, c.kind) << c.type;
        if (c.kind == RemoteRoute::FtpProxy) {
            EXPECT_EQ(site.route.host, QStringLiteral("proxy.local"));
            EXPECT_EQ(site.route.port, 8021);
        }
        // Only the Socks4A case reaches here; its user comes from the SocksUser setting.
        if (site.route.Socks()) {
            EXPECT_EQ(site.route.host, QStringLiteral("socks.local"));
            EXPECT_EQ(site.route.port, 1080) << "a port that is no number is SOCKS's own";
            EXPECT_EQ(site.route.user, QStringLiteral("su"));
        }
    }
}

// FtpSiteSetup::Apply copies the site and its route into the engine: direct and SOCKS routes
// connect the engine to the site itself, while an FTP proxy connects it to the proxy and puts the
// real server into the user name as user@host.
TEST(FtpSiteSetup, TheRouteDecidesWhereTheEngineConnectsAndAsWhom) {
    struct Case {
        const char* name;
        const char* host;
        int port;
        RemoteRoute::Kind kind;
        const char *engineHost, *enginePort, *user;
        TFtpConnectionType type;
    };
    const Case cases[] = {
        {"direct", "ftp.example.org", 2121, RemoteRoute::Direct, "ftp.example.org", "2121", "alice",
         ftpDirect},
        {"proxy", "ftp.example.org", 21, RemoteRoute::FtpProxy, "proxy.local", "8021",
         "alice@ftp.example.org", ftpDirect},
        // Off port 21 the proxy must hear the port too, or it reaches the wrong server.
        {"proxy, other port", "ftp.example.org", 2121, RemoteRoute::FtpProxy, "proxy.local", "8021",
         "alice@ftp.example.org:2121", ftpDirect},
        {"proxy, IPv6", "2001:db8::7", 2121, RemoteRoute::FtpProxy, "proxy.local", "8021",
         "alice@[2001:db8::7]:2121", ftpDirect},
        {"socks", "ftp.example.org", 0, RemoteRoute::Socks4, "ftp.example.org", "21", "alice",
         ftpSocks4},
    };
    for (const Case& c : cases) {
        // The SOCKS case gives port 0, which the engine must receive as 21.
        RemoteSite site = siteOf(QLatin1String(c.host), c.port);
        site.route.kind = c.kind;
        site.route.host = c.kind == RemoteRoute::FtpProxy ? QStringLiteral("proxy.local")
                                                          : QStringLiteral("socks.local");
        // Only the proxy and SOCKS cases may use this route host and port; the direct case sets
        // them too and must still connect to the site.
        site.route.port = c.kind == RemoteRoute::FtpProxy ? 8021 : 1080;
        // The direct case then stays active, Passive false, while the proxy and SOCKS cases must
        // switch to passive.
        site.dataMode = 2; // active, which neither a proxy nor SOCKS can carry
        TFtpClient engine;
        // Default rules, so only the site and its route decide the outcome.
        FtpSiteSetup::Apply(engine, site, {});
        EXPECT_EQ(engine.HostName(), QLatin1String(c.engineHost)) << c.name;
        EXPECT_EQ(engine.Port(), QLatin1String(c.enginePort)) << c.name;
        EXPECT_EQ(engine.UserName(), QLatin1String(c.user)) << c.name;
        EXPECT_EQ(engine.ConnectionType(), c.type) << c.name;
        EXPECT_EQ(engine.Passive(), c.kind != RemoteRoute::Direct) << c.name;
        // Only a SOCKS4 route hands its server to the engine; direct and proxy routes leave
        // SocksServer empty.
        EXPECT_EQ(engine.SocksServer(),
                  c.kind == RemoteRoute::Socks4 ? QStringLiteral("socks.local") : QString())
            << c.name;
    }
}

// dataMode 0 follows the settings' passive choice, 1 forces passive and 2 forces active whatever
// the settings say; implicit TLS and the character set reach the engine as given.
TEST(FtpSiteSetup, TheSiteChoosesEncryptionDataConnectionsAndCharacterSet) {
    const struct {
        int dataMode;
        bool settingsPassive, passive;
    } modes[] = {{0, true, true}, {0, false, false}, {1, false, true}, {2, true, false}};
    for (const auto& m : modes) {
        RemoteSite site = siteOf(QStringLiteral("h"), 990);
        site.dataMode = m.dataMode;
        site.encryption = RemoteSite::TlsImplicit;
        site.charset = QStringLiteral("windows-1251");
        FtpConnectionRules rules;
        rules.settingsPassive = m.settingsPassive;
        TFtpClient engine;
        FtpSiteSetup::Apply(engine, site, rules);
        EXPECT_EQ(engine.Passive(), m.passive) << m.dataMode << m.settingsPassive;
        EXPECT_EQ(engine.TlsMode(), ftpTlsImplicit);
        EXPECT_EQ(engine.Charset(), QStringLiteral("windows-1251"));
    }
}

} // namespace
