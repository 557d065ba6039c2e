// A real Secret Service for tests: gnome-keyring-daemon on the session bus the test runs
// under (ctest starts keyring tests under dbus-run-session), its login keyring created and
// unlocked with a password of the fixture's, its files in a folder of its own.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

struct TestKeyring {
    QString failure; // why it could not start
    std::unique_ptr<QTemporaryDir> dir;
    bool ok() const { return failure.isEmpty(); }
};

// Starts the daemon once per test program; later calls give the same answer.
const TestKeyring& StartKeyring();

// What the keyring holds under the program's service and key, read with secret-tool (not
// through the program); none when it holds nothing.
std::optional<QString> KeyringLookup(const QString& key);
// Stores a secret as the program would, through secret-tool.
bool KeyringStore(const QString& key, const QString& secret);
