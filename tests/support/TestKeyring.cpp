#include "TestKeyring.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

namespace {
// The attributes QtKeychain gives its entries in the Secret Service.
QStringList attributes(const QString& key) {
    return {QStringLiteral("server"), QStringLiteral("1Quillon"), QStringLiteral("user"), key};
}
} // namespace

const TestKeyring& StartKeyring() {
    static TestKeyring keyring = [] {
        TestKeyring k;
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            k.failure = QStringLiteral("no session bus: run the test under dbus-run-session");
            return k;
        }
        k.dir = std::make_unique<QTemporaryDir>();
        // In the foreground, a child of this program for as long as it runs: nothing may
        // ask the bus for the secrets service before it holds the name, or the bus would
        // start a daemon of its own, with no keyring to unlock.
        static QProcess daemon;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The keyring's files stay out of the program's folders.
        env.insert(QStringLiteral("XDG_DATA_HOME"), k.dir->path());
        daemon.setProcessEnvironment(env);
        daemon.start(QStringLiteral("gnome-keyring-daemon"),
                     {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                      QStringLiteral("--components=secrets")});
        if (!daemon.waitForStarted(10000)) {
            k.failure =
                QStringLiteral("gnome-keyring-daemon did not start: ") + daemon.errorString();
            return k;
        }
        daemon.write("test-keyring-password");
        daemon.waitForBytesWritten(5000); // no event loop runs here to write it later
        daemon.closeWriteChannel();
        const auto named = [] {
            QProcess ask;
            ask.start(QStringLiteral("dbus-send"),
                      {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                       QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                       QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                       QStringLiteral("string:org.freedesktop.secrets")});
            return ask.waitForFinished(10000) &&
                   ask.readAllStandardOutput().contains("boolean true");
        };
        QElapsedTimer clock;
        clock.start();
        while (!named()) {
            if (daemon.state() != QProcess::Running || clock.elapsed() > 20000) {
                k.failure = QStringLiteral("gnome-keyring-daemon did not come on the bus: ") +
                            QString::fromLocal8Bit(daemon.readAllStandardError());
                return k;
            }
            QThread::msleep(50);
        }
        // Answering on the bus: an entry can be written and read back.
        if (!KeyringStore(QStringLiteral("fixture check"), QStringLiteral("ok")) ||
            KeyringLookup(QStringLiteral("fixture check")) != QStringLiteral("ok"))
            k.failure = QStringLiteral("the keyring does not keep secrets");
        return k;
    }();
    return keyring;
}

std::optional<QString> KeyringLookup(const QString& key) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               QStringList{QStringLiteral("lookup")} << attributes(key));
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

bool KeyringStore(const QString& key, const QString& secret) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               QStringList{QStringLiteral("store"), QStringLiteral("--label=1Quillon")}
                   << attributes(key)
                   << QStringList{QStringLiteral("type"), QStringLiteral("plaintext"),
                                  QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")});
    if (!tool.waitForStarted(10000)) return false;
    tool.write(secret.toUtf8());
    tool.closeWriteChannel();
    return tool.waitForFinished(20000) && tool.exitCode() == 0;
}
