// The names secrets are kept under in the desktop's keyring. A login's password is named by
// its account (protocol, host, port, user), so that the window, the queue's workers and the
// command-line program all find the one entry, whichever site or queue item asks.
#pragma once

#include <QString>

namespace SecretKeys {

// "ftp://user@host:21", "sftp://user@[::1]:22": protocol "ftp" (FTP and FTP over TLS alike)
// or "sftp", the port the connection uses.
QString Account(const QString& protocol, const QString& host, int port, const QString& user);
// The SOCKS server's password: "socks://user@host:1080".
QString Socks(const QString& host, int port, const QString& user);
// An SSH private key's passphrase: "ssh-key:/home/me/.ssh/id_ed25519".
QString KeyPassphrase(const QString& keyFile);

} // namespace SecretKeys
