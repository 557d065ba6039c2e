// The user's trusted certificates and plain-FTP servers, as kept between runs.
#include "TrustStore.h"
#include "TestFiles.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Thirty-two equal bytes, the length of a SHA-256 digest; Trust refuses any other length, as the
// "short" value shows.
QByteArray fingerprint(char seed) {
    return QByteArray(32, seed);
}

TEST(TrustStore, ATrustedCertificateIsKnownAgainAndAChangedOneIsNeverTaken) {
    QTemporaryDir dir;
    const QString file = dir.filePath(TrustStore::kFileName);
    {
        TrustStore store(file);
        // Load succeeds when the file does not exist yet and leaves the store empty, so the first
        // check is Unknown.
        ASSERT_TRUE(store.Load()); // no file yet: empty
        EXPECT_EQ(store.Check("ftp.example.org", 21, fingerprint('a')),
                  TrustStore::Verdict::Unknown);
        // Hosts match without regard to case: stored as FTP.Example.org, found again as
        // ftp.example.org, and OLD.example.org finds the plain entry.
        ASSERT_TRUE(store.Trust("FTP.Example.org", 21, fingerprint('a')));
        ASSERT_TRUE(store.Trust("::1", 990, fingerprint('b')));
        ASSERT_TRUE(store.AllowPlain("old.example.org", 2121));
    }
    // Owner-only: it says which servers the user trusts.
    EXPECT_EQ(QFileInfo(file).permissions() & 0x0077, 0);

    TrustStore again(file);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.Check("ftp.example.org", 21, fingerprint('a')), TrustStore::Verdict::Trusted);
    // A known server and port showing another fingerprint is Changed, not Unknown.
    EXPECT_EQ(again.Check("ftp.example.org", 21, fingerprint('c')), TrustStore::Verdict::Changed);
    // Another port is another server.
    EXPECT_EQ(again.Check("ftp.example.org", 990, fingerprint('a')), TrustStore::Verdict::Unknown);
    EXPECT_EQ(again.Check("::1", 990, fingerprint('b')), TrustStore::Verdict::Trusted);
    EXPECT_TRUE(again.PlainAllowed("OLD.example.org", 2121));
    EXPECT_FALSE(again.PlainAllowed("old.example.org", 21));
    // Trusting the new certificate replaces the old one.
    ASSERT_TRUE(again.Trust("ftp.example.org", 21, fingerprint('c')));
    EXPECT_EQ(again.Check("ftp.example.org", 21, fingerprint('a')), TrustStore::Verdict::Changed);
    EXPECT_FALSE(again.Trust("ftp.example.org", 21, QByteArray("short")));
}

TEST(TrustStore, LinesThatCannotBeReadAreLeftOut) {
    QTemporaryDir dir;
    const QString file = dir.filePath(TrustStore::kFileName);
    // Besides a good cert line and a plain line, it holds a cert with four hex digits, one with no
    // port and 63 hex digits, and a line of no known kind; Load skips the bad lines and still
    // succeeds.
    writeFile(file, "cert good.example:21 " + fingerprint('d').toHex() +
                        "\n"
                        "cert short.example:21 abcd\n"
                        "cert noport " +
                        fingerprint('e').toHex().left(63) +
                        "\n"
                        "garbage line here\n"
                        "plain p.example:21\n");
    TrustStore store(file);
    ASSERT_TRUE(store.Load());
    EXPECT_EQ(store.Check("good.example", 21, fingerprint('d')), TrustStore::Verdict::Trusted);
    EXPECT_EQ(store.Trusted("short.example", 21), QByteArray());
    EXPECT_TRUE(store.PlainAllowed("p.example", 21));
    // AllowPlain writes the file again from what was loaded, so the unreadable lines are gone
    // while the good certificate stays.
    ASSERT_TRUE(store.AllowPlain("q.example", 21));
    EXPECT_FALSE(readFile(file).contains("garbage"));
    EXPECT_TRUE(readFile(file).contains("cert good.example:21 "));
}

} // namespace
