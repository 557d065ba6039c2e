/*
 * Exercises the site tree: a store of folders, sites and bookmarks kept as one flat list in
 * depth-first order and written back to a single file after every change. Most tests build a small
 * sample tree, make a change, then open the same file with a second SiteTree to check what reached
 * disk. Other tests cover the helpers that turn entries into dialog fields, stored columns and
 * connection settings, and that choose ports, data modes and encryption modes. Entries are
 * addressed by depth-first index, which shifts when others are inserted before them, or by an id,
 * which does not.
 */
#include "SiteTree.h"
#include "FtpDataMode.h"
#include "FtpEncryption.h"
#include "RemoteSite.h"
#include "Scratch.h"
#include "SiteInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class SiteTreeTest : public ::testing::Test {
protected:
    // Each test gets its own directory named after the test, wiped and recreated, so every load()
    // starts with no site file unless the test writes one.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = scratchDir() + QStringLiteral("/sites-") + QLatin1String(info->name());
        QDir(m_dir).removeRecursively();
        QDir().mkpath(m_dir);
        m_path = m_dir + QLatin1Char('/') + SiteTree::kFileName;
    }

    // A missing or unreadable file reads as an empty array, so size checks on it fail instead of
    // throwing.
    QByteArray fileBytes() const {
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // ASSERT_TRUE inside a helper only leaves this helper, so callers carry on even if the write
    // failed.
    void writeFile(const QByteArray& data) const {
        QFile f(m_path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Root folder 0 with: site "Alpha" (1) holding bookmark "docs" (2), folder "Work" (3)
    // holding site "Beta" (4).
    void buildSample(SiteTree& tree) {
        // addEntry returns the new entry's depth-first index; the last argument is true for a site
        // and false for a bookmark placed under a site.
        ASSERT_EQ(
            tree.addEntry("Alpha", 0, "alpha.example.org", "", "", "", "/home/me", "/pub", true),
            1);
        ASSERT_EQ(tree.addEntry("docs", 1, "alpha.example.org", "", "", "", "/home/me/docs",
                                "/pub/docs", false),
                  2);
        // Work comes after docs because Alpha's whole branch precedes it in depth-first order.
        ASSERT_EQ(tree.addFolder("Work", 0), 3);
        ASSERT_EQ(tree.addEntry("Beta", 3, "beta.example.org", "bob", "pw", "2121", "", "", true),
                  4);
    }

    QString m_dir, m_path;
};

// With no file, load() creates one holding only the root folder, and a second tree then reads that
// root without creating anything.
TEST_F(SiteTreeTest, FirstStartWritesTheRootFolder) {
    SiteTree tree(m_path);
    const SiteTree::LoadResult result = tree.load();
    EXPECT_TRUE(result.created);
    EXPECT_TRUE(result.error.isEmpty());
    // 157 bytes is the size of a file holding only the root folder; later tests reuse it as the
    // starting size.
    EXPECT_EQ(fileBytes().size(), 157);
    ASSERT_EQ(tree.topLevel().size(), 1u);
    const SiteEntry& root = *tree.topLevel()[0];
    EXPECT_EQ(root.label, QStringLiteral("FTP Sites"));
    EXPECT_EQ(root.kind, SiteKind::Folder);
    EXPECT_TRUE(root.columns.isEmpty());

    SiteTree again(m_path);
    EXPECT_FALSE(again.load().created);
    EXPECT_EQ(again.count(), 1);
    EXPECT_EQ(again.entryAt(0)->label, QStringLiteral("FTP Sites"));
}

// A zero-length file counts as a fresh start rather than a damaged file, so no error is reported.
TEST_F(SiteTreeTest, AnEmptyFileGetsTheRootFolder) {
    writeFile({});
    SiteTree tree(m_path);
    const SiteTree::LoadResult result = tree.load();
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(tree.count(), 1);
    EXPECT_EQ(tree.entryAt(0)->label, SiteTree::kRootLabel);
}

TEST_F(SiteTreeTest, EveryChangeIsSavedAndIndexesAreDepthFirst) {
    SiteTree tree(m_path);
    tree.load();
    buildSample(tree);

    SiteTree reread(m_path);
    reread.load();
    // Indexes follow depth-first order: a site's bookmarks come right after it, before the next
    // sibling of the site.
    ASSERT_EQ(reread.count(), 5);
    const char* labels[] = {"FTP Sites", "Alpha", "docs", "Work", "Beta"};
    const SiteKind kinds[] = {SiteKind::Folder, SiteKind::Site, SiteKind::Bookmark,
                              SiteKind::Folder, SiteKind::Site};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(reread.entryAt(i)->label, QLatin1String(labels[i]));
        EXPECT_EQ(reread.entryAt(i)->kind, kinds[i]);
        EXPECT_EQ(reread.indexOf(reread.entryAt(i)), i);
    }
    // Unset columns come back as empty strings and the encryption column holds the default key
    // "try", giving twelve columns in memory.
    EXPECT_EQ(reread.entryAt(4)->columns, (QStringList{"beta.example.org", "bob", "pw", "2121", "",
                                                       "", "try", "", "", "", "", ""}));
    // Indexes past the end or below zero give a null pointer rather than failing.
    EXPECT_EQ(reread.entryAt(5), nullptr);
    EXPECT_EQ(reread.entryAt(-1), nullptr);

    // Each record takes 74 bytes + label + (4 + length) per column text; the columns
    // after the encryption choice are stored only when set (none is here).
    qint64 expected = 74 + 74 + 9;
    for (int i = 1; i < 5; ++i) {
        const SiteEntry* e = reread.entryAt(i);
        expected += 74 + e->label.toUtf8().size();
        // Only the columns up to and including the encryption choice are counted, since the later
        // ones are empty in this sample and are not written.
        for (const QString& c : e->columns.mid(0, ColEncryption + 1))
            expected += 4 + c.toUtf8().size();
    }
    EXPECT_EQ(fileBytes().size(), expected);
    // Site passwords are kept in clear text.
    EXPECT_TRUE(fileBytes().contains(QByteArray("\x02\0\0\0pw", 6)));

    // An entry inserted before Beta moves it one index on.
    EXPECT_EQ(tree.addEntry("more", 1, "alpha.example.org", "", "", "", "", "/pub/more", false), 3);
    // The new bookmark is appended after docs as Alpha's last child, so it takes index 3, Work
    // moves to 4 and Beta to 5.
    EXPECT_EQ(tree.entryAt(5)->label, QStringLiteral("Beta"));
}

TEST_F(SiteTreeTest, RenameAndNonAsciiLabelsAreSaved) {
    SiteTree tree(m_path);
    tree.load();
    buildSample(tree);
    // Index 3 is the Work folder; the label is compared after a reload to show that non-ASCII text
    // survives the file.
    ASSERT_TRUE(tree.rename(3, QStringLiteral("Arbeit \u00fc\u00df")));
    SiteTree reread(m_path);
    reread.load();
    EXPECT_EQ(reread.entryAt(3)->label, QStringLiteral("Arbeit \u00fc\u00df"));
}

TEST_F(SiteTreeTest, DeleteRefusesTheRootAndRemovesWholeBranches) {
    SiteTree tree(m_path);
    tree.load();
    buildSample(tree);
    // Removing the root is refused and an index with no entry gets its own result, so callers can
    // tell the two cases apart.
    EXPECT_EQ(tree.remove(0), SiteTree::DeleteResult::IsRoot);
    EXPECT_EQ(tree.remove(99), SiteTree::DeleteResult::NoEntry);
    // Removing Work also removes Beta under it, leaving the root, Alpha and docs.
    EXPECT_EQ(tree.remove(3), SiteTree::DeleteResult::Deleted);
    EXPECT_EQ(tree.count(), 3);

    SiteTree reread(m_path);
    reread.load();
    EXPECT_EQ(reread.count(), 3);
    EXPECT_EQ(reread.entryAt(2)->label, QStringLiteral("docs"));
}

TEST_F(SiteTreeTest, DropRulesFollowTheKinds) {
    SiteTree tree(m_path);
    tree.load();
    buildSample(tree);
    // New folders are appended as the parent's last child: Sub follows Beta inside Work, and Empty
    // follows Work's whole branch.
    ASSERT_EQ(tree.addFolder("Sub", 3), 5);   // 5 under Work, after Beta(4)
    ASSERT_EQ(tree.addFolder("Empty", 0), 6); // top-level sibling of Work
    struct Case {
        int source, target;
        bool allowed;
        const char* why;
    };
    // Taken together the cases give these rules: a bookmark moves only onto a site other than its
    // own, a site only onto a folder other than its parent, a folder only onto a folder that is
    // neither itself nor below it, the root never moves, and a bad index on either side is
    // refused.
    const Case cases[] = {
        {2, 3, false, "bookmark onto a folder"},
        {2, 4, true, "bookmark onto another site"},
        {2, 1, false, "bookmark onto its own site"},
        {4, 1, false, "site onto a site"},
        {4, 6, true, "site onto another folder"},
        {4, 3, false, "site onto its own parent"},
        {1, 3, true, "site onto a folder"},
        {3, 5, false, "folder into its own descendant"},
        {3, 3, false, "onto itself"},
        {3, 6, true, "folder onto a folder"},
        {0, 6, false, "the root folder"},
        {3, 2, false, "folder onto a bookmark"},
        {-1, 3, false, "nothing selected"},
        {3, 42, false, "no entry under the pointer"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree.canDrop(c.source, c.target), c.allowed) << c.why;
}

TEST_F(SiteTreeTest, MoveAppendsToTheTargetAndSaves) {
    SiteTree tree(m_path);
    tree.load();
    buildSample(tree);
    // Refused for the same reason canDrop refuses a site onto a site, and nothing is saved.
    EXPECT_FALSE(tree.move(4, 1));
    // The moved branch is appended at the end of the target's children, so Alpha and docs follow
    // Beta and every index after the root shifts.
    ASSERT_TRUE(tree.move(1, 3)); // Alpha with its bookmark goes after Beta in Work
    SiteTree reread(m_path);
    reread.load();
    const char* labels[] = {"FTP Sites", "Work", "Beta", "Alpha", "docs"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(reread.entryAt(i)->label, QLatin1String(labels[i]));
    EXPECT_EQ(reread.entryAt(4)->parent, reread.entryAt(3));
}

// connection() turns an entry into settings; blank user, password and port take the anonymous
// defaults shown below.
TEST_F(SiteTreeTest, ConnectionFillsInDefaultsAndTheSiteIndex) {
    SiteTree tree(m_path);
    tree.load();
    buildSample(tree);

    const auto alpha = tree.connection(1);
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->host, QStringLiteral("alpha.example.org"));
    EXPECT_EQ(alpha->user, QStringLiteral("anonymous"));
    EXPECT_EQ(alpha->password, QStringLiteral("rover@"));
    EXPECT_EQ(alpha->port, QStringLiteral("21"));
    EXPECT_EQ(alpha->remoteDir, QStringLiteral("/pub"));
    EXPECT_EQ(alpha->localDir, QStringLiteral("/home/me"));
    EXPECT_EQ(alpha->siteIndex, 1);

    const auto docs = tree.connection(2);
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->remoteDir, QStringLiteral("/pub/docs"));
    // docs keeps its own remote directory but reports Alpha's index, since a bookmark connects
    // through its site.
    EXPECT_EQ(docs->siteIndex, 1); // a bookmark connects as its site

    const auto beta = tree.connection(4);
    ASSERT_TRUE(beta);
    EXPECT_EQ(beta->user, QStringLiteral("bob"));
    EXPECT_EQ(beta->password, QStringLiteral("pw"));
    EXPECT_EQ(beta->port, QStringLiteral("2121"));
    EXPECT_EQ(beta->siteIndex, 4);

    // A folder and a bad index both give an empty result.
    EXPECT_FALSE(tree.connection(0)); // a folder
    EXPECT_FALSE(tree.connection(-1));
}

TEST_F(SiteTreeTest, ADamagedFileIsKeptAndTheTreeStartsAgain) {
    SiteTree tree(m_path);
    tree.load();
    buildSample(tree);
    const QByteArray good = fileBytes();
    // One copy loses its last seven bytes and one is not a site file at all; both must be
    // rejected.
    for (const QByteArray& damaged :
         {good.left(good.size() - 7), QByteArray("not a site file at all")}) {
        writeFile(damaged);
        SiteTree reread(m_path);
        const SiteTree::LoadResult result = reread.load();
        EXPECT_FALSE(result.error.isEmpty());
        // The damaged bytes are set aside under another name before the root-only tree overwrites
        // the original path.
        ASSERT_FALSE(result.keptAs.isEmpty());
        QFile kept(result.keptAs);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damaged);
        EXPECT_EQ(reread.count(), 1);
        EXPECT_EQ(reread.entryAt(0)->label, SiteTree::kRootLabel);
        // The file is rewritten straight away with just the root, so it matches the fresh-start
        // size.
        EXPECT_EQ(fileBytes().size(), 157);
    }
    // Each kept copy gets its own name, so the second damaged load does not overwrite the first
    // copy.
    EXPECT_EQ(QDir(m_dir).entryList(QDir::Files).size(), 3); // the new file and two kept copies
}

TEST_F(SiteTreeTest, EntriesKeepTheirIdWhenOthersComeAndGo) {
    SiteTree tree(m_path);
    tree.load();
    buildSample(tree);
    const uint64_t beta = tree.entryAt(4)->id;
    // Appended after Work's branch under the root, so no index before it changes.
    tree.addFolder("Before", 0); // appended under the root: Beta keeps index 4
    // Gamma lands after docs under Alpha at index 3, which pushes Work to 4 and Beta to 5.
    ASSERT_EQ(tree.addEntry("Gamma", 1, "g", "", "", "", "", "", false), 3);
    EXPECT_EQ(tree.indexOfId(beta), 5); // inserted before it: its index moved, its id did not
    EXPECT_EQ(tree.connection(5)->siteId, beta);
    // A bookmark's siteId is the id of its parent site, matching how it connects.
    EXPECT_EQ(tree.connection(2)->siteId, tree.entryAt(1)->id); // a bookmark names its site
    tree.remove(5);
    // Once the entry is gone its id no longer maps to any index.
    EXPECT_EQ(tree.indexOfId(beta), -1);
}

// read() fills the tree the same way as load() but never creates, rewrites or sets aside the file.
TEST_F(SiteTreeTest, ReadingChangesNothingOnDisk) {
    SiteTree missing(m_path);
    EXPECT_TRUE(missing.read());
    EXPECT_FALSE(QFileInfo::exists(m_path)); // load() would have written it
    // With no file, read() still gives an in-memory root folder.
    EXPECT_EQ(missing.entryAt(0)->label, SiteTree::kRootLabel);
    writeFile("damaged");
    SiteTree damaged(m_path);
    QString error;
    EXPECT_FALSE(damaged.read(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(fileBytes(), QByteArray("damaged")); // not set aside
}

// fill() takes a list of values in the order label, host, user, password, port, local and remote
// directory, then bookmark label, local and remote directory.
TEST(SiteInfo, TheDialogFieldsFillInTheAnonymousDefaults) {
    SiteInfo::Fields f = SiteInfo::fill(SiteInfo::forNewSite());
    EXPECT_EQ(f.user, "anonymous");
    EXPECT_TRUE(f.anonymous);
    EXPECT_EQ(f.password, "rover@");
    EXPECT_EQ(f.port, "21");
    // The user "anonymous" alone marks the fields as anonymous, and an empty password then takes
    // the default.
    f = SiteInfo::fill({"L", "h", "anonymous", "", "2121", "/l", "/r", "", "", ""});
    EXPECT_TRUE(f.anonymous);
    EXPECT_EQ(f.password, "rover@"); // an empty stored password
    EXPECT_EQ(f.port, "2121");
    f = SiteInfo::fill({"L", "h", "bob", "pw", "", "", "", "bm", "/bl", "/br"});
    EXPECT_FALSE(f.anonymous);
    EXPECT_EQ(f.user, "bob");
    EXPECT_EQ(f.bookmarkLocal, "/bl");
    // siteColumns() puts "21" in a blank port and the default encryption key "try";
    // bookmarkColumns() instead carries the bookmark directories and leaves the encryption column
    // empty.
    EXPECT_EQ(SiteInfo::siteColumns(f),
              (QStringList{"h", "bob", "pw", "21", "", "", "try", "", "", "", "", ""}));
    EXPECT_EQ(SiteInfo::bookmarkColumns(f),
              (QStringList{"h", "bob", "pw", "21", "/bl", "/br", "", "", "", "", "", ""}));
}

TEST_F(SiteTreeTest, TheEncryptionChoiceIsKeptWithTheSiteAndAnOlderFileReadsAsIfAvailable) {
    {
        SiteTree tree(m_path);
        tree.load();
        ASSERT_EQ(tree.addEntry("Plain", 0, "a", "", "", "", "", "", true, RemoteSite::NoTls), 1);
        ASSERT_EQ(
            tree.addEntry("Implicit", 0, "b", "", "", "990", "", "", true, RemoteSite::TlsImplicit),
            2);
        ASSERT_EQ(tree.addEntry("docs", 2, "b", "", "", "990", "", "/docs", false), 3);
        ASSERT_EQ(
            tree.addEntry("Explicit", 0, "c", "", "", "", "", "", true, RemoteSite::TlsRequired),
            4);
        // A site as a file written before the choice existed holds it: six columns.
        ASSERT_EQ(tree.addEntry("Older", 0, "d", "", "", "", "", "", true, RemoteSite::NoTls), 5);
        // Cutting the columns to the six shown ones makes the entry look as if it came from a file
        // that had no encryption column.
        tree.entryAt(5)->columns.resize(kShownSiteColumns);
        // addEntry has already saved, but the trimmed columns exist only in memory until this
        // save.
        ASSERT_TRUE(tree.save());
    }
    SiteTree again(m_path);
    ASSERT_TRUE(again.load().error.isEmpty());
    // The bookmark reports its site's mode, and the trimmed site reads back as TlsIfOffered, the
    // mode an unknown or missing key gives.
    const std::pair<int, int> expected[] = {{1, RemoteSite::NoTls},
                                            {2, RemoteSite::TlsImplicit},
                                            {3, RemoteSite::TlsImplicit}, // the bookmark's site's
                                            {4, RemoteSite::TlsRequired},
                                            {5, RemoteSite::TlsIfOffered}};
    for (const auto& [index, mode] : expected)
        EXPECT_EQ(again.connection(index)->tlsMode, mode) << index;
    // The Site Info dialog gets it, and gives it back.
    SiteInfo::Fields f = SiteInfo::fill(SiteInfo::forSite(*again.entryAt(2)));
    EXPECT_EQ(f.tlsMode, RemoteSite::TlsImplicit);
    EXPECT_EQ(SiteInfo::fill(SiteInfo::forBookmark(*again.entryAt(3))).tlsMode,
              RemoteSite::TlsImplicit);
    f.tlsMode = RemoteSite::TlsRequired;
    // Changing the site also changes what its bookmark connects with, because the bookmark takes
    // the mode from its site at connect time.
    ASSERT_TRUE(again.updateEntry(2, f.label, SiteInfo::siteColumns(f)));
    EXPECT_EQ(again.connection(3)->tlsMode, RemoteSite::TlsRequired);
}

TEST_F(SiteTreeTest, DataConnectionsAndCharacterSetAreKeptWithTheSiteAndLeftOutWhileUnset) {
    {
        SiteTree tree(m_path);
        tree.load();
        buildSample(tree);
    }
    // Without the choices the file is as an older version wrote it: seven columns.
    const QByteArray before = fileBytes();
    {
        SiteTree tree(m_path);
        ASSERT_TRUE(tree.load().error.isEmpty());
        // A loaded site holds only the stored columns, not the full twelve seen after addEntry.
        EXPECT_EQ(tree.entryAt(1)->columns.size(), kSiteColumnCount);
        ASSERT_TRUE(tree.save());
        EXPECT_EQ(fileBytes(), before);
        // Alpha is set to active mode and Latin-1 names through the dialog's fields.
        SiteInfo::Fields f = SiteInfo::fill(SiteInfo::forSite(*tree.entryAt(1)));
        EXPECT_EQ(f.dataMode, FtpDataMode::AsSettings);
        EXPECT_TRUE(f.charset.isEmpty());
        f.dataMode = FtpDataMode::Active;
        f.charset = QStringLiteral("ISO-8859-1");
        EXPECT_TRUE(SiteInfo::validate(f, SiteInfo::Mode::Site).isEmpty());
        ASSERT_TRUE(tree.updateEntry(1, f.label, SiteInfo::siteColumns(f)));
    }
    SiteTree again(m_path);
    ASSERT_TRUE(again.load().error.isEmpty());
    // The bookmark gets the data mode and character set from its site, as it does the encryption
    // mode.
    for (int index : {1, 2}) { // the site and its bookmark
        const auto c = again.connection(index);
        EXPECT_EQ(c->dataMode, FtpDataMode::Active) << index;
        EXPECT_EQ(c->charset, QStringLiteral("ISO-8859-1")) << index;
    }
    // Beta was never changed, so it keeps the choice that defers to the settings and no character
    // set.
    EXPECT_EQ(again.connection(4)->dataMode, FtpDataMode::AsSettings);
    EXPECT_TRUE(again.connection(4)->charset.isEmpty());
    const SiteInfo::Fields bookmark = SiteInfo::fill(SiteInfo::forBookmark(*again.entryAt(2)));
    EXPECT_EQ(bookmark.charset, QStringLiteral("ISO-8859-1"));

    // A character set the system does not know keeps the dialog open.
    SiteInfo::Fields f = SiteInfo::fill(SiteInfo::forSite(*again.entryAt(1)));
    f.charset = QStringLiteral("klingon-8");
    // The message quotes the rejected name, so it can be shown to the user as it stands.
    EXPECT_TRUE(SiteInfo::validate(f, SiteInfo::Mode::Site).contains("\"klingon-8\" is not known"));
}

TEST(FtpDataMode, StoredWordsAndTheSettingsChoice) {
    for (int mode : {FtpDataMode::AsSettings, FtpDataMode::Passive, FtpDataMode::Active})
        EXPECT_EQ(FtpDataMode::FromKey(FtpDataMode::Key(mode)), mode);
    // An unknown word falls back to deferring to the settings rather than forcing a mode.
    EXPECT_EQ(FtpDataMode::FromKey("nonsense"), FtpDataMode::AsSettings);
    // With AsSettings the second argument decides; the other two modes ignore it.
    EXPECT_TRUE(FtpDataMode::IsPassive(FtpDataMode::AsSettings, true));
    EXPECT_FALSE(FtpDataMode::IsPassive(FtpDataMode::AsSettings, false));
    EXPECT_TRUE(FtpDataMode::IsPassive(FtpDataMode::Passive, false));
    EXPECT_FALSE(FtpDataMode::IsPassive(FtpDataMode::Active, true));
}

TEST(FtpEncryption, StoredWordsCaptionsAndPorts) {
    for (int mode : {RemoteSite::NoTls, RemoteSite::TlsIfOffered, RemoteSite::TlsRequired,
                     RemoteSite::TlsImplicit}) {
        EXPECT_EQ(FtpEncryption::FromKey(FtpEncryption::Key(mode)), mode);
        EXPECT_EQ(FtpEncryption::ModeAt(FtpEncryption::IndexOf(mode)), mode);
    }
    // Matching is exact: an empty word, other letter case or a trailing space all give
    // TlsIfOffered.
    for (const char* unknown : {"", "TRY", "tls", "plain "})
        EXPECT_EQ(FtpEncryption::FromKey(unknown), RemoteSite::TlsIfOffered) << unknown;
    EXPECT_EQ(FtpEncryption::Caption(RemoteSite::TlsIfOffered),
              "Use explicit FTP over TLS if available");
    EXPECT_EQ(FtpEncryption::Caption(RemoteSite::NoTls), "Only use plain FTP (insecure)");
    // The caption list starts with the TlsIfOffered choice, so the first entry of a choice list is
    // that mode.
    EXPECT_EQ(FtpEncryption::Captions().first(), FtpEncryption::Caption(RemoteSite::TlsIfOffered));
    struct Case {
        const char* port;
        int from, to;
        const char* result;
    };
    // Only the usual port of the old mode is swapped: 21 becomes 990 when moving to implicit TLS,
    // 990 becomes 21 when leaving it, a blank port counts as 21, and any other port such as 2121
    // is kept.
    for (const Case& c : {Case{"21", RemoteSite::TlsIfOffered, RemoteSite::TlsImplicit, "990"},
                          Case{"990", RemoteSite::TlsImplicit, RemoteSite::NoTls, "21"},
                          Case{"", RemoteSite::TlsIfOffered, RemoteSite::TlsImplicit, "990"},
                          Case{"2121", RemoteSite::TlsIfOffered, RemoteSite::TlsImplicit, "2121"},
                          Case{"990", RemoteSite::TlsIfOffered, RemoteSite::TlsRequired, "990"},
                          Case{"21", RemoteSite::TlsIfOffered, RemoteSite::TlsRequired, "21"}})
        EXPECT_EQ(SiteInfo::portForEncryption(c.port, c.from, c.to), c.result) << c.port;
    // SFTP's usual port is SSH's.
    EXPECT_EQ(SiteInfo::portForEncryption("21", RemoteSite::TlsIfOffered, RemoteSite::TlsIfOffered,
                                          false, true),
              "22");
    // With the fourth flag set, the SSH port 22 is treated as the usual port and becomes 990 for
    // implicit TLS, while an unusual 2222 stays.
    EXPECT_EQ(SiteInfo::portForEncryption("22", RemoteSite::TlsIfOffered, RemoteSite::TlsImplicit,
                                          true, false),
              "990");
    EXPECT_EQ(SiteInfo::portForEncryption("2222", RemoteSite::TlsIfOffered,
                                          RemoteSite::TlsIfOffered, true, false),
              "2222");
}

TEST(SiteInfo, AnSftpSiteKeepsItsProtocolAndMayGoWithoutAPassword) {
    // Values is indexed as the list passed to fill(), with the protocol word at position 13.
    SiteInfo::Values v = SiteInfo::forNewSite();
    v[0] = "Shell";
    v[1] = "ssh.example.org";
    v[2] = "bob";
    v[13] = "sftp";
    SiteInfo::Fields f = SiteInfo::fill(v);
    EXPECT_TRUE(f.sftp);
    // Choosing SFTP gives the SSH port 22 by default instead of 21.
    EXPECT_EQ(f.port, "22");
    f.password.clear(); // a key logs in
    f.keyFile = "/home/bob/.ssh/deploy_key";
    // With SFTP a key file may stand in for the password, so an empty password does not fail
    // validation.
    EXPECT_EQ(SiteInfo::validate(f, SiteInfo::Mode::Site), QString());
    const QStringList columns = SiteInfo::siteColumns(f);
    EXPECT_EQ(columns.value(ColProtocol), "sftp");
    EXPECT_EQ(columns.value(ColKeyFile), "/home/bob/.ssh/deploy_key");
    const SiteConnection c = SiteInfo::connectionFor(f, SiteInfo::Mode::Site, 1, 0);
    EXPECT_TRUE(c.sftp);
    EXPECT_EQ(c.keyFile, "/home/bob/.ssh/deploy_key");
    SiteEntry site;
    site.kind = SiteKind::Site;
    site.label = "Shell";
    site.columns = columns;
    // The protocol and key file survive the trip from fields to columns and back into fields.
    EXPECT_TRUE(SiteInfo::fill(SiteInfo::forSite(site)).sftp);
    EXPECT_EQ(SiteInfo::fill(SiteInfo::forSite(site)).keyFile, "/home/bob/.ssh/deploy_key");
    // An FTP site's file is as before: no protocol column.
    f.sftp = false;
    // With SFTP off the protocol column is left empty, so FTP sites are written as before.
    EXPECT_EQ(SiteInfo::siteColumns(f).value(ColProtocol), "");
}

TEST(SiteInfo, ValidationMessagesByModeAndTheHostAndPortRules) {
    // Each mode lists only its own required fields, one per tab-indented line.
    const QString site = "Please Enter the Values of\n\t'Site Label'\n\t'Host/IP'\n\t'Username'\n\t"
                         "'Password'\n\t'Port'";
    const QString bookmark = "Please Enter the Values of\n\t'Book Mark Label'\n\t'Local "
                             "Directory'\n\t'Remote Directory'";
    SiteInfo::Fields f = SiteInfo::fill({"L", "ftp.example.org", "u", "p", "21"});
    EXPECT_EQ(SiteInfo::validate(f, SiteInfo::Mode::Site), QString());
    // Fields complete for a site still fail as a bookmark, since no bookmark label or directories
    // were given.
    EXPECT_EQ(SiteInfo::validate(f, SiteInfo::Mode::Bookmark), bookmark);
    f.label.clear();
    EXPECT_EQ(SiteInfo::validate(f, SiteInfo::Mode::Site), site);
    struct Case {
        const char *host, *port;
        bool fine;
    };
    // The cases show that the port must be digits in 1 to 65535, and the host must be non-empty
    // with no spaces or control characters.
    for (const Case& c :
         {Case{"ftp.example.org", "21", true}, Case{"10.0.0.1", "65535", true},
          Case{"ftp.example.org", "0", false}, Case{"ftp.example.org", "65536", false},
          Case{"ftp.example.org", "2x", false}, Case{"ftp example.org", "21", false},
          Case{"ftp\x01.org", "21", false}, Case{"", "21", false}}) {
        EXPECT_EQ(
            SiteInfo::connectionProblem(QLatin1String(c.host), QLatin1String(c.port)).isEmpty(),
            c.fine)
            << c.host << ":" << c.port;
    }
}

TEST_F(SiteTreeTest, MenuEnablingByKindAndWhereANewSiteGoes) {
    SiteTree tree(m_path);
    tree.load();
    buildSample(tree);
    const auto states = [&](int index) {
        const SiteInfo::MenuStates m = SiteInfo::menuFor(tree.entryAt(index));
        // Each flag prints as 0 or 1 in the order given below, so one string shows all seven menu
        // states.
        return QString("%1%2%3%4%5%6%7")
            .arg(m.connect)
            .arg(m.rename)
            .arg(m.del)
            .arg(m.edit)
            .arg(m.newFolder)
            .arg(m.newSite)
            .arg(m.newBookmark);
    };
    // connect, rename, delete, edit, new folder, new site, new bookmark
    EXPECT_EQ(states(0), "0110110");  // a folder
    EXPECT_EQ(states(1), "1111001");  // a site
    EXPECT_EQ(states(2), "1111000");  // a bookmark
    // A null entry, as from empty space, turns every menu item off.
    EXPECT_EQ(states(-1), "0000000"); // empty space
    // With nothing selected a new site goes under the root folder.
    EXPECT_EQ(SiteInfo::newSiteParent(tree, nullptr), 0);
    EXPECT_EQ(SiteInfo::newSiteParent(tree, tree.entryAt(4)), 3); // beside a site
    // A bookmark places the new site beside its own site, which here is under the root.
    EXPECT_EQ(SiteInfo::newSiteParent(tree, tree.entryAt(2)), 0); // beside a bookmark's site
    EXPECT_EQ(SiteInfo::newSiteParent(tree, tree.entryAt(3)), 3); // into a folder
}

} // namespace
