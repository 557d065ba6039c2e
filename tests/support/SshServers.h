// OpenSSH's sshd started by the tests on a free loopback port, as root: a throwaway host
// key, a user of its own whose home is the server's folder, password and key logins, SFTP
// served by internal-sftp.
#pragma once

#include "RealServers.h"

struct SshServer : RealFtpServer {
    QString hostKey;        // the host key's private file ("<file>.pub" beside it)
    QString userKey;        // a key pair whose public half the server accepts
    QString authorizedKeys; // the file of keys the server accepts
    QString knownHosts;     // an empty known hosts file for the client under test
    QString configFile;
};

SshServer StartSshd();
// A new host key for the same server, which is started again with it.
bool ChangeHostKey(SshServer& server);
// The same server started again taking keyboard-interactive logins alone, answered
// through PAM (its password prompt).
bool OnlyKeyboardInteractive(SshServer& server);
// "SHA256:..." of a public key file, as ssh-keygen -l prints it.
QString KeyFingerprint(const QString& publicKeyFile);
