// How the window's answers about unverified certificates and plain servers are asked
// for, kept and shared between the connections that wait for them.
#include "ServerTrust.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TlsPeerInfo unverified(char seed, const QString& why = QStringLiteral("self-signed certificate")) {
    TlsPeerInfo info;
    info.protocol = QStringLiteral("TLSv1.3");
    info.subject = QStringLiteral("CN=ftp.example.org");
    info.issuer = QStringLiteral("CN=ftp.example.org");
    info.sha256 = QByteArray(32, seed);
    info.verifyError = why;
    return info;
}

// Answers every question at once with the answer given, counting them.
struct Answers {
    TrustAnswer answer = TrustAnswer::ThisRun;
    QList<CertificateQuestion> certificates;
    int plain = 0;
    void bind(ServerTrust& trust) {
        trust.askCertificate = [this](const CertificateQuestion& q, ServerTrust::Done done) {
            certificates.append(q);
            done(answer);
        };
        trust.askPlain = [this](const QString&, int, ServerTrust::Done done) {
            ++plain;
            done(answer);
        };
    }
};

TEST(ServerTrust, AVerifiedCertificateIsTakenWithoutAQuestionAndNoAskerRefusesTheRest) {
    QTemporaryDir dir;
    ServerTrust trust(dir.filePath("trust.txt"));
    TlsPeerInfo good = unverified('a');
    good.verified = true;
    EXPECT_TRUE(trust.TakeCertificate("ftp.example.org", 21, good));
    EXPECT_FALSE(trust.TakeCertificate("ftp.example.org", 21, unverified('a')));
    EXPECT_FALSE(trust.AllowPlain("ftp.example.org", 21));
}

TEST(ServerTrust, EachAnswerHoldsAsLongAsItSays) {
    QTemporaryDir dir;
    const QString file = dir.filePath("trust.txt");
    Answers user;
    {
        ServerTrust trust(file);
        user.bind(trust);
        // Refused: not asked again in this run, until the user connects anew.
        user.answer = TrustAnswer::Refuse;
        EXPECT_FALSE(trust.TakeCertificate("a.example.org", 21, unverified('a')));
        EXPECT_FALSE(trust.TakeCertificate("a.example.org", 21, unverified('a')));
        EXPECT_EQ(user.certificates.size(), 1);
        trust.Forget("a.example.org", 21);
        // For this run: taken from then on, nothing written.
        user.answer = TrustAnswer::ThisRun;
        EXPECT_TRUE(trust.TakeCertificate("a.example.org", 21, unverified('a')));
        EXPECT_TRUE(trust.TakeCertificate("a.example.org", 21, unverified('a')));
        EXPECT_EQ(user.certificates.size(), 2);
        EXPECT_FALSE(QFile::exists(file));
        // Always: kept in the file for the next run, this server and port only.
        user.answer = TrustAnswer::Always;
        EXPECT_TRUE(trust.TakeCertificate("b.example.org", 990, unverified('b')));
        EXPECT_TRUE(trust.AllowPlain("old.example.org", 21));
        EXPECT_EQ(user.plain, 1);
    }
    ServerTrust next(file);
    ASSERT_TRUE(next.Load());
    Answers later;
    later.answer = TrustAnswer::Refuse;
    later.bind(next);
    EXPECT_TRUE(next.TakeCertificate("b.example.org", 990, unverified('b')));
    EXPECT_TRUE(next.AllowPlain("old.example.org", 21));
    EXPECT_TRUE(later.certificates.isEmpty());
    EXPECT_EQ(later.plain, 0);
    // What was taken only for the run before is asked again.
    EXPECT_FALSE(next.TakeCertificate("a.example.org", 21, unverified('a')));
    EXPECT_FALSE(next.TakeCertificate("b.example.org", 21, unverified('b')));
    EXPECT_FALSE(next.AllowPlain("old.example.org", 2121));
    EXPECT_EQ(later.certificates.size(), 2);
    EXPECT_EQ(later.plain, 1);
}

TEST(ServerTrust, ACertificateOtherThanTheTrustedOneIsAskedAboutSayingItChanged) {
    QTemporaryDir dir;
    ServerTrust trust(dir.filePath("trust.txt"));
    Answers user;
    user.answer = TrustAnswer::Always;
    user.bind(trust);
    ASSERT_TRUE(trust.TakeCertificate("ftp.example.org", 21, unverified('a')));
    EXPECT_TRUE(user.certificates.last().trustedBefore.isEmpty());
    user.answer = TrustAnswer::Refuse;
    EXPECT_FALSE(trust.TakeCertificate("ftp.example.org", 21, unverified('z')));
    ASSERT_EQ(user.certificates.size(), 2);
    const CertificateQuestion changed = user.certificates.last();
    EXPECT_EQ(changed.trustedBefore, QByteArray(32, 'a'));
    EXPECT_EQ(changed.info.sha256, QByteArray(32, 'z'));
    EXPECT_TRUE(ServerTrust::QuestionText(changed).contains("has changed"));
    const QString details = ServerTrust::CertificateDetails(changed);
    EXPECT_TRUE(details.contains(Tls::FingerprintText(QByteArray(32, 'z'))))
        << details.toStdString();
    EXPECT_TRUE(
        details.contains("Trusted before: SHA-256 " + Tls::FingerprintText(QByteArray(32, 'a'))))
        << details.toStdString();
    // The one trusted is still taken; the refused one still is not.
    EXPECT_TRUE(trust.TakeCertificate("ftp.example.org", 21, unverified('a')));
    EXPECT_FALSE(trust.TakeCertificate("ftp.example.org", 21, unverified('z')));
    EXPECT_EQ(user.certificates.size(), 2);
}

// Three workers meet the same unknown certificate while the question is open: one
// question, and every one of them goes on with its answer.
TEST(ServerTrust, ConnectionsWaitingForTheSameQuestionShareItsOneAnswer) {
    QTemporaryDir dir;
    ServerTrust trust(dir.filePath("trust.txt"));
    int asked = 0;
    ServerTrust::Done answer;
    trust.askCertificate = [&](const CertificateQuestion&, ServerTrust::Done done) {
        ++asked;
        answer = std::move(done); // the user has not answered yet
    };
    QList<bool> results;
    const auto worker = [&] {
        results.append(trust.TakeCertificate("ftp.example.org", 21, unverified('a')));
    };
    // The other two come while the first waits; the user answers after them.
    QTimer::singleShot(10, worker);
    QTimer::singleShot(20, worker);
    QTimer::singleShot(40, [&] { answer(TrustAnswer::ThisRun); });
    worker();
    for (int i = 0; i < 50 && results.size() < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(results, (QList<bool>{true, true, true}));
}

TEST(ServerTrust, AQuestionLeftOpenWhenTheTrustGoesAwayRefuses) {
    QTemporaryDir dir;
    auto trust = std::make_unique<ServerTrust>(dir.filePath("trust.txt"));
    trust->askPlain = [](const QString&, int, ServerTrust::Done) {}; // never answered
    QTimer::singleShot(10, [&] { trust.reset(); });
    ServerTrust* raw = trust.get();
    EXPECT_FALSE(raw->AllowPlain("ftp.example.org", 21));
}

TEST(ServerTrust, TheQuestionsSayWhatIsWrongAndWhatTheCertificateIs) {
    CertificateQuestion q{"ftp.example.org", 990, unverified('c', "certificate has expired"), {}};
    q.info.notBefore = QStringLiteral("2020-01-01 00:00:00 UTC");
    q.info.notAfter = QStringLiteral("2021-01-01 00:00:00 UTC");
    const QString text = ServerTrust::QuestionText(q);
    EXPECT_TRUE(text.contains("ftp.example.org:990")) << text.toStdString();
    EXPECT_TRUE(text.contains("certificate has expired")) << text.toStdString();
    EXPECT_FALSE(text.contains("changed"));
    const QString details = ServerTrust::CertificateDetails(q);
    for (const char* part : {"Subject: CN=ftp.example.org", "Issuer: CN=ftp.example.org",
                             "2020-01-01 00:00:00 UTC", "2021-01-01 00:00:00 UTC"})
        EXPECT_TRUE(details.contains(part)) << part << "\n" << details.toStdString();
    EXPECT_TRUE(ServerTrust::PlainText("::1", 21).startsWith(
        "This server does not support FTP over TLS ([::1]:21)"));
}

} // namespace
