// The window's answers for servers FTP over TLS cannot vouch for. A certificate that
// does not verify is taken only when the user trusts it: for good (kept in the trust
// store with its fingerprint), for this run, or not at all; one that differs from the
// certificate trusted before is asked about again, saying so. A server without TLS under
// "if available" is used in plain text only when the user allows it.
//
// The engine asks synchronously; the questions are answered later, from the loop, by a
// dialog. A connection that needs an answer waits for it in a loop of its own, and all
// connections of a server waiting for the same question share its one answer.
#pragma once

#include "FtpSecurity.h"
#include "TrustStore.h"

#include <QMap>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

class QEventLoop;

struct CertificateQuestion {
    QString host;
    int port = 0;
    TlsPeerInfo info;
    // The fingerprint trusted before when this certificate is another one; else empty.
    QByteArray trustedBefore;
};

enum class TrustAnswer { Refuse, ThisRun, Always };

class ServerTrust : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(TrustAnswer)>;

    explicit ServerTrust(const QString& storePath, QObject* parent = nullptr);
    ~ServerTrust() override;

    // Reads the trust store; false with the reason when it exists and cannot be read.
    bool Load(QString* error = nullptr);

    // The questions; each calls done once with the user's answer. Without one, a
    // certificate that does not verify and a plain server are refused.
    std::function<void(const CertificateQuestion&, Done done)> askCertificate;
    std::function<void(const QString& host, int port, Done done)> askPlain;
    // Lines for the log: what was decided without verification, and a trust store that
    // could not be written.
    std::function<void(const QString& line, bool error)> note;

    // The questions' words: what is wrong, and the certificate itself (subject, issuer,
    // validity, SHA-256 fingerprint, and the one trusted before when it changed).
    static QString QuestionText(const CertificateQuestion& question);
    static QString CertificateDetails(const CertificateQuestion& question);
    static QString PlainText(const QString& host, int port);

    // The rules for a connection with the encryption choice.
    FtpSecurity SecurityFor(int mode);

    bool TakeCertificate(const QString& host, int port, const TlsPeerInfo& info);
    bool AllowPlain(const QString& host, int port);
    // The user connects to the server again: what was refused for it in this run is
    // asked again.
    void Forget(const QString& host, int port);

private:
    struct Pending;
    TrustAnswer Wait(const QString& key, const std::function<void(Done)>& ask);
    void KeepCertificateAnswer(const CertificateQuestion& question, TrustAnswer answer);
    void KeepPlainAnswer(const QString& host, int port, TrustAnswer answer);
    void Reload();
    void Note(const QString& key, const QString& line, bool error = false);

    TrustStore m_store;
    // This run's answers: certificates by fingerprint, and plain servers.
    QMap<QString, QByteArray> m_takenThisRun, m_refused;
    QSet<QString> m_plainThisRun, m_plainRefused;
    QSet<QString> m_noted; // each decision is logged once a run
    QMap<QString, std::shared_ptr<Pending>> m_pending;
};
