// One login on a server, whatever protocol it speaks: the server, the credentials, the
// choices a site makes for its connection (encryption, data connections, the names'
// character set) and the way the connection reaches the server. The site tree, the
// queue, the command-line program and the sessions all describe a login this way.
#pragma once

#include <QString>

// How a connection reaches its server: straight, through a SOCKS server, or through an
// FTP proxy (an FTP server that takes the real host in the user name; FTP only).
struct RemoteRoute {
    enum Kind { Direct, Socks4, Socks4A, Socks5, FtpProxy };
    Kind kind = Direct;
    QString host; // the SOCKS server or the proxy
    int port = 0;
    QString user, password; // SOCKS
    bool operator==(const RemoteRoute&) const = default;

    bool Socks() const { return kind == Socks4 || kind == Socks4A || kind == Socks5; }
    // "4", "4A" or "5".
    QString SocksLevel() const;
    // The connection settings' word for the kind ("Direct", "Proxy", "Socks4", "Socks4A",
    // "Socks5"), and the kind of a word (anything unknown is a direct connection).
    static QString Word(Kind kind);
    static Kind FromWord(const QString& word);
    // The name the SOCKS password is kept under in the keyring.
    QString SecretKey() const;
};

struct RemoteSite {
    enum Protocol { Ftp, Sftp };
    // FTP over TLS, numbered as the FTP engine numbers its modes.
    enum Encryption { NoTls = 0, TlsIfOffered = 1, TlsRequired = 2, TlsImplicit = 3 };
    Protocol protocol = Ftp;
    QString host; // a name or an address literal (IPv6 without brackets)
    int port = 0; // 0: the protocol's own
    QString user, password;
    QString keyFile;        // SFTP: a private key named by the site; "" for the usual ones
    QString knownHosts;     // SFTP: the known hosts file; "" for ~/.ssh/known_hosts
    int encryption = NoTls; // Encryption

    // FTP's data connections: 0 as the settings say, 1 passive, 2 active.
    int dataMode = 0;
    QString charset; // of the names on the server; "" for UTF-8
    RemoteRoute route;
    bool operator==(const RemoteSite&) const = default;

    // Another site logs in as this one does (the same server, credentials, encryption and
    // route): a connection of one serves the other.
    bool SameLogin(const RemoteSite& other) const;
    // The port to connect to: the site's, else the protocol's own.
    int PortOrDefault() const;
    // The name its password is kept under in the keyring (the account: protocol, host,
    // port, user).
    QString SecretKey() const;
    // A character set the program can read names in ("" is UTF-8, always known).
    static bool CharsetKnown(const QString& name);
};
