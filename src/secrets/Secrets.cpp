/*
 * Keeps a run's secrets in two maps in front of a SecretStore: m_run, what this run uses, and
 * m_keyring, what the store is known to hold. Every store request is wrapped by track, which
 * counts it in m_pending and emits idle when the count returns to zero; WaitIdle and FetchAndWait
 * run a local event loop on top of this. The keyring state starts as Unknown and becomes Present
 * when the keyring answers, and the first NoKeyring makes it Absent. Once it is Absent, Probe,
 * Fetch, Keep and Forget no longer reach the store, and answers given without the store are queued
 * through later.
 */
#include "Secrets.h"

#include "KeyringStore.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace {
// Found and NotFound both prove that the keyring answers, so the key needs no stored value.
const QString kProbeKey = QStringLiteral("keyring check");

// Answers from the event loop, never inside the caller's own call.
void later(QObject* context, SecretStore::Answer done, SecretReply reply) {
    if (!done) return;
    QMetaObject::invokeMethod(
        context, [done = std::move(done), reply] { done(reply); }, Qt::QueuedConnection);
}
} // namespace

// A null store means the desktop keyring.
Secrets::Secrets(std::unique_ptr<SecretStore> store, QObject* parent)
    : QObject(parent), m_store(store ? std::move(store) : std::make_unique<KeyringStore>()) {}

SecretStore::Answer Secrets::track(SecretStore::Answer done) {
    ++m_pending;
    // The QPointer drops an answer that arrives after this object is gone, so neither done nor the
    // counter is touched.
    return [self = QPointer<Secrets>(this), done = std::move(done)](const SecretReply& reply) {
        if (!self) return;
        if (done) done(reply);
        if (--self->m_pending == 0) emit self->idle();
    };
}

void Secrets::noKeyring(const QString& why) {
    m_state = Keyring::Absent;
    // Every failure sets Absent, but keyringMissing is emitted only the first time in a run.
    if (std::exchange(m_told, true)) return;
    emit keyringMissing(why);
}

void Secrets::Probe(std::function<void(bool)> done) {
    // Once the state is known, the answer is queued without asking the store.
    if (m_state != Keyring::Unknown) {
        const bool present = m_state == Keyring::Present;
        QMetaObject::invokeMethod(
            this, [done, present] { done(present); }, Qt::QueuedConnection);
        return;
    }
    m_store->Read(kProbeKey, track([this, done](const SecretReply& reply) {
                      if (reply.keyringAnswered()) {
                          // A state that is already Absent, for example from a Fetch that failed
                          // meanwhile, stays Absent even though this read answered.
                          if (m_state == Keyring::Unknown) m_state = Keyring::Present;
                      } else {
                          noKeyring(reply.error);
                      }
                      if (done) done(m_state == Keyring::Present);
                  }));
}

bool Secrets::ProbeAndWait(int timeoutMs) {
    Probe([](bool) {});
    // WaitIdle waits for every pending request, not only the probe. If the wait times out while
    // the state is still Unknown, the result is false.
    WaitIdle(timeoutMs);
    return KeyringPresent();
}

void Secrets::Fetch(const QString& key, SecretStore::Answer done) {
    // A secret from this run wins over the keyring and answers without a request.
    if (m_run.contains(key))
        return later(this, std::move(done), {SecretReply::Found, m_run[key], {}});
    if (m_state == Keyring::Absent)
        return later(this, std::move(done),
                     {SecretReply::NoKeyring, {}, QStringLiteral("no keyring")});
    m_store->Read(key, track([this, key, done](const SecretReply& reply) {
                      if (reply.status == SecretReply::Found) {
                          m_state = Keyring::Present;
                          m_keyring.insert(key, reply.secret);
                          // What the user typed meanwhile wins over what was stored.
                          if (!m_run.contains(key)) m_run.insert(key, reply.secret);
                      } else if (reply.status == SecretReply::NotFound) {
                          if (m_state == Keyring::Unknown) m_state = Keyring::Present;
                      } else {
                          noKeyring(reply.error);
                      }
                      if (done) {
                          SecretReply answer = reply;
                          // The answer prefers m_run. If Keep("k", "new") runs while a read of "k"
                          // is returning "old", the caller gets "new".
                          if (m_run.contains(key)) answer = {SecretReply::Found, m_run[key], {}};
                          done(answer);
                      }
                  }));
}

SecretReply Secrets::FetchAndWait(const QString& key, int timeoutMs) {
    // If the wait runs out, the answer stays as this timeout reply.
    SecretReply answer{
        SecretReply::NoKeyring, {}, QStringLiteral("the keyring did not answer in time")};
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // Answers always come from the event loop: the loop below is running to hear this one.
    Fetch(key, [&answer, waiting = QPointer<QEventLoop>(&loop)](const SecretReply& reply) {
        // Once the wait has returned, the loop is destroyed, so a late answer stops here before it
        // touches answer.
        if (!waiting) return; // too late: the wait has given up
        answer = reply;
        waiting->quit();
    });
    loop.exec();
    return answer;
}

void Secrets::Keep(const QString& key, const QString& secret, SecretStore::Answer done) {
    // The run holds the secret whatever the keyring does afterwards.
    m_run.insert(key, secret);
    if (m_state == Keyring::Absent)
        return later(this, std::move(done),
                     {SecretReply::NoKeyring, {}, QStringLiteral("no keyring")});
    const auto held = m_keyring.constFind(key);
    // The keyring is known to hold this exact secret already, so no write is made and Done is
    // answered.
    if (held != m_keyring.constEnd() && *held == secret)
        return later(this, std::move(done), {SecretReply::Done, {}, {}});
    m_store->Write(key, secret, track([this, key, secret, done](const SecretReply& reply) {
                       if (reply.status == SecretReply::Done) {
                           m_state = Keyring::Present;
                           m_keyring.insert(key, secret);
                       } else {
                           // Any write that is not Done marks the keyring Absent.
                           noKeyring(reply.error);
                       }
                       if (done) done(reply);
                   }));
}

void Secrets::Forget(const QString& key) {
    // Both maps are cleared even without a keyring. The store's removal answers no one but is
    // still counted, so WaitIdle waits for it.
    m_run.remove(key);
    m_keyring.remove(key);
    if (m_state == Keyring::Absent) return;
    m_store->Remove(key, track({}));
}

bool Secrets::WaitIdle(int timeoutMs) {
    // Nothing is pending, so no loop is run.
    if (m_pending == 0) return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &Secrets::idle, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    return m_pending == 0;
}
