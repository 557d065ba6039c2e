// The program's secrets for one run: what the keyring holds, fetched when first asked for,
// and what the user typed, kept in memory for the run. Writes go to the keyring and nowhere
// else; where there is no keyring, a secret lives only as long as the run.
#pragma once

#include "SecretStore.h"

#include <QHash>
#include <QObject>

#include <memory>

class Secrets : public QObject {
    Q_OBJECT
public:
    // The desktop's keyring by default.
    explicit Secrets(std::unique_ptr<SecretStore> store = nullptr, QObject* parent = nullptr);

    enum class Keyring { Unknown, Present, Absent };
    Keyring State() const { return m_state; }
    bool KeyringPresent() const { return m_state == Keyring::Present; }
    // Asks the keyring whether it answers at all; done(present) from the event loop.
    void Probe(std::function<void(bool present)> done);
    // The same, waiting (the event loop runs meanwhile) at most timeoutMs.
    bool ProbeAndWait(int timeoutMs = 10000);

    // The secret under key: from this run's memory, else from the keyring.
    void Fetch(const QString& key, SecretStore::Answer done);
    SecretReply FetchAndWait(const QString& key, int timeoutMs = 10000);
    // Known in this run without asking the keyring.
    bool Known(const QString& key) const { return m_run.contains(key); }
    QString KnownSecret(const QString& key) const { return m_run.value(key); }

    // Keeps the secret for the run and, with a keyring, in it (written only when the
    // keyring does not hold it already). done says whether the keyring took it.
    void Keep(const QString& key, const QString& secret, SecretStore::Answer done = {});
    // Keeps it for this run only, whatever the keyring.
    void KeepForRun(const QString& key, const QString& secret) { m_run.insert(key, secret); }
    // Forgets it, here and in the keyring.
    void Forget(const QString& key);

    // Lets every request end (the event loop runs meanwhile); false when some did not
    // within timeoutMs.
    bool WaitIdle(int timeoutMs = 10000);

signals:
    // Once a run: the keyring could not be reached or refused a secret.
    void keyringMissing(const QString& why);
    void idle();

private:
    SecretStore::Answer track(SecretStore::Answer done);
    void noKeyring(const QString& why);

    std::unique_ptr<SecretStore> m_store;
    Keyring m_state = Keyring::Unknown;
    bool m_told = false;
    int m_pending = 0;
    QHash<QString, QString> m_run;     // this run's secrets
    QHash<QString, QString> m_keyring; // what the keyring is known to hold
};
