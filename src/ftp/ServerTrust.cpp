/*
 * Decides whether a connection may take a certificate that does not verify, or fall back to plain
 * FTP, by answering from the trust store, from this run's earlier answers, or by asking the user.
 * SecurityFor gives the engine two callbacks that call TakeCertificate and AllowPlain. Each of
 * these reloads the store and then loops: a kept answer decides at once; otherwise Wait asks once
 * per key and runs a local event loop until the dialog calls done. The Keep*Answer methods record
 * the answer, and write it to the store for Always, before done wakes the waiters. m_pending is
 * shared by Wait and the destructor.
 */
#include "ServerTrust.h"

#include "Ftpcli.h"

#include <QEventLoop>
#include <QPointer>

// One question in flight: the answer once given, and the local event loops of every connection
// blocked on that question.
struct ServerTrust::Pending {
    std::optional<TrustAnswer> answer;
    QList<QEventLoop*> waiting;
};

ServerTrust::ServerTrust(const QString& storePath, QObject* parent)
    : QObject(parent), m_store(storePath) {}

ServerTrust::~ServerTrust() {
    // Nobody is left to answer: whoever waits is refused.
    for (const auto& pending : std::as_const(m_pending)) {
        pending->answer = TrustAnswer::Refuse;
        // Quitting makes each loop.exec() in Wait return, and Wait then reads the answer through
        // its own shared_ptr to the Pending.
        for (QEventLoop* loop : pending->waiting)
            loop->quit();
    }
}

bool ServerTrust::Load(QString* error) {
    return m_store.Load(error);
}

void ServerTrust::Reload() {
    // The command line (or another run) may have trusted a server since.
    QString error;
    if (!m_store.Load(&error))
        Note(QString(), QStringLiteral("The trusted servers could not be read: ") + error, true);
}

QString ServerTrust::QuestionText(const CertificateQuestion& q) {
    const QString server = TrustStore::Key(q.host, q.port);
    // A non-empty trustedBefore means the store holds another fingerprint for this server, so the
    // wording warns about a changed certificate.
    if (!q.trustedBefore.isEmpty())
        return QStringLiteral("The certificate of %1 has changed since you trusted it, and it "
                              "cannot be verified (%2). Someone may be posing as the server. "
                              "Connect only if you know why it changed.")
            .arg(server, q.info.verifyError);
    return QStringLiteral("The certificate of %1 cannot be verified: %2. Connect only if you "
                          "know this certificate to be the server's.")
        .arg(server, q.info.verifyError);
}

QString ServerTrust::CertificateDetails(const CertificateQuestion& q) {
    QString text = QStringLiteral("Subject: %1\nIssuer: %2\nValid from %3 until %4\nSHA-256: %5")
                       .arg(q.info.subject, q.info.issuer, q.info.notBefore, q.info.notAfter,
                            Tls::FingerprintText(q.info.sha256));
    if (!q.trustedBefore.isEmpty())
        text += QStringLiteral("\nTrusted before: SHA-256 %1")
                    .arg(Tls::FingerprintText(q.trustedBefore));
    return text;
}

QString ServerTrust::PlainText(const QString& host, int port) {
    return QStringLiteral("This server does not support FTP over TLS (%1). If you connect, "
                          "the password and the files cross the network unencrypted, readable "
                          "by anyone on the way.")
        .arg(TrustStore::Key(host, port));
}

FtpSecurity ServerTrust::SecurityFor(int mode) {
    FtpSecurity s;
    s.mode = mode;
    QPointer<ServerTrust> self(this);
    // A "no" is the user's when a question could be asked: given now or earlier in this run.
    // The question waits in a loop of its own, during which the connection may go.
    s.takeCertificate = [self](TCustomFtpCli* client, const TlsPeerInfo& info) {
        if (!self) return false;
        // Wait may run a nested event loop, and the connection can be deleted during it, so client
        // is touched afterwards only through alive.
        const QPointer<TCustomFtpCli> alive(client);
        const bool taken = self->TakeCertificate(client->HostName(), client->Port().toInt(), info);
        // The decline counts as the user's only when a question could be asked: askCertificate is
        // set and there is a fingerprint to ask about. self is checked again because the object
        // may have gone during the wait.
        if (!taken && alive && self && self->askCertificate && !info.sha256.isEmpty())
            alive->NoteDeclinedByUser();
        return taken;
    };
    s.allowPlain = [self](TCustomFtpCli* client) {
        if (!self) return false;
        const QPointer<TCustomFtpCli> alive(client);
        const bool allowed = self->AllowPlain(client->HostName(), client->Port().toInt());
        if (!allowed && alive && self && self->askPlain) alive->NoteDeclinedByUser();
        return allowed;
    };
    return s;
}

void ServerTrust::Note(const QString& key, const QString& line, bool error) {
    // A decision is logged once per run: key plus text, for example "host:21" followed by the
    // message, is remembered in m_noted.
    if (m_noted.contains(key + line)) return;
    m_noted.insert(key + line);
    if (note) note(line, error);
}

TrustAnswer ServerTrust::Wait(const QString& key, const std::function<void(Done)>& ask) {
    // The first caller for a key creates the Pending and asks; later callers for the same key join
    // it and share its one answer.
    std::shared_ptr<Pending> pending = m_pending.value(key);
    if (!pending) {
        pending = std::make_shared<Pending>();
        m_pending.insert(key, pending);
        QPointer<ServerTrust> self(this);
        ask([self, key, pending](TrustAnswer answer) {
            // A second call of done is ignored, so the first answer stands.
            if (pending->answer) return;
            pending->answer = answer;
            // The entry is removed only while the map still holds this Pending, so a newer
            // question for the same key is not dropped.
            if (self && self->m_pending.value(key) == pending) self->m_pending.remove(key);
            for (QEventLoop* loop : pending->waiting)
                loop->quit();
        });
    }
    // ask may have answered at once, and then no loop is run.
    if (!pending->answer) {
        QEventLoop loop;
        pending->waiting.append(&loop);
        loop.exec();
        pending->waiting.removeOne(&loop);
    }
    // A Pending without an answer counts as Refuse.
    return pending->answer.value_or(TrustAnswer::Refuse);
}

bool ServerTrust::TakeCertificate(const QString& host, int port, const TlsPeerInfo& info) {
    // A certificate that verifies needs no store and no question.
    if (info.verified) return true;
    const QString key = TrustStore::Key(host, port);
    Reload();
    for (;;) {
        const TrustStore::Verdict verdict = m_store.Check(host, port, info.sha256);
        // A certificate taken this run matches only by its fingerprint, so a different certificate
        // from the same server is checked again.
        if (verdict == TrustStore::Verdict::Trusted || m_takenThisRun.value(key) == info.sha256) {
            const QString fingerprint = Tls::FingerprintText(info.sha256);
            // The key includes the fingerprint, so each distinct certificate is logged once.
            Note(key + fingerprint,
                 QStringLiteral("The certificate of %1 is not verified (%2); it is trusted by "
                                "the user (SHA-256 %3)")
                     .arg(key, info.verifyError, fingerprint));
            return true;
        }
        // A fingerprint refused this run is refused again without asking; an empty fingerprint can
        // be neither asked about nor stored.
        if (m_refused.value(key) == info.sha256 || !askCertificate || info.sha256.isEmpty())
            return false;
        CertificateQuestion question{host, port, info, {}};
        if (verdict == TrustStore::Verdict::Changed)
            question.trustedBefore = m_store.Trusted(host, port);
        // The answer is kept before anyone waiting goes on: each of them finds it on the
        // next turn of this loop.
        QPointer<ServerTrust> self(this);
        // The reference capture holds because Wait calls ask before it returns; the inner callback
        // copies question because the dialog answers later.
        const TrustAnswer answer = Wait(QStringLiteral("cert ") + key, [&](Done done) {
            askCertificate(question, [self, question, key, done](TrustAnswer a) {
                if (self) self->KeepCertificateAnswer(question, a);
                done(a);
            });
        });
        // ThisRun or Always loops back, and the next Check or the m_takenThisRun lookup then
        // accepts the certificate.
        if (answer == TrustAnswer::Refuse) return false;
    }
}

void ServerTrust::KeepCertificateAnswer(const CertificateQuestion& question, TrustAnswer answer) {
    const QString key = TrustStore::Key(question.host, question.port);
    if (answer == TrustAnswer::Refuse) {
        m_refused.insert(key, question.info.sha256);
        return;
    }
    m_refused.remove(key);
    m_takenThisRun.insert(key, question.info.sha256);
    QString error;
    // When the store cannot be written, the certificate is still taken for this run and only the
    // failure is logged.
    if (answer == TrustAnswer::Always &&
        !m_store.Trust(question.host, question.port, question.info.sha256, &error))
        Note(key, QStringLiteral("The trusted certificate could not be kept: ") + error, true);
}

// Follows the same loop as TakeCertificate, but a refusal is kept per server, not per fingerprint.
bool ServerTrust::AllowPlain(const QString& host, int port) {
    const QString key = TrustStore::Key(host, port);
    Reload();
    for (;;) {
        if (m_store.PlainAllowed(host, port) || m_plainThisRun.contains(key)) {
            Note(key, QStringLiteral("%1 does not offer FTP over TLS: the user allowed plain FTP, "
                                     "the password and the files cross the network unencrypted")
                          .arg(key));
            return true;
        }
        if (m_plainRefused.contains(key) || !askPlain) return false;
        QPointer<ServerTrust> self(this);
        const TrustAnswer answer = Wait(QStringLiteral("plain ") + key, [&](Done done) {
            askPlain(host, port, [self, host, port, done](TrustAnswer a) {
                if (self) self->KeepPlainAnswer(host, port, a);
                done(a);
            });
        });
        if (answer == TrustAnswer::Refuse) return false;
    }
}

void ServerTrust::KeepPlainAnswer(const QString& host, int port, TrustAnswer answer) {
    const QString key = TrustStore::Key(host, port);
    if (answer == TrustAnswer::Refuse) {
        m_plainRefused.insert(key);
        return;
    }
    m_plainThisRun.insert(key);
    QString error;
    if (answer == TrustAnswer::Always && !m_store.AllowPlain(host, port, &error))
        Note(key, QStringLiteral("The choice could not be kept: ") + error, true);
}

// Only refusals are cleared; answers taken this run and the store stay as they are.
void ServerTrust::Forget(const QString& host, int port) {
    const QString key = TrustStore::Key(host, port);
    m_refused.remove(key);
    m_plainRefused.remove(key);
}
