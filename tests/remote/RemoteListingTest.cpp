/*
 * Checks the pure helpers behind the remote pane, without a window or a server. Raw listing lines
 * go into the names column of a ListingColumns, ParseListing fills the other columns,
 * ListingEntries::entriesOf turns the columns into RemoteEntry values, and RemoteListing::rows
 * turns columns or entries into the rows the pane shows. The other tests cover building blocks
 * that work on plain strings: cache file names, path joining and containment, plans for cut, paste
 * and drag moves, chmod boxes and digits, temporary copies for viewing, and the wording of
 * failures.
 */
#include "RemoteListing.h"
#include "ChmodMode.h"
#include "FileEditingViewing.h"
#include "FtpReply.h"
#include "ListingCache.h"
#include "ListingEntries.h"
#include "RemotePath.h"
#include "RemoteTreeDelete.h"

#include <QFileInfo>

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Sizes are divided by 1024 and rounded to two places: 1536 gives 1.50, 100 gives 0.0977 and so
// 0.10, and 2 gives 0.00195 and so 0.00. Text that is not a number gives an empty string. The last
// case, 5368709120 / 1024 = 5242880, does not fit in 32 bits, so the conversion has to hold wider
// integers.
TEST(RemoteListing, KilobytesWithTwoDecimals) {
    const std::pair<const char*, const char*> cases[] = {{"1536", "1.50"},
                                                         {"100", "0.10"},
                                                         {"1048576", "1024.00"},
                                                         {"0", "0.00"},
                                                         {"2", "0.00"},
                                                         {"", ""},
                                                         {"N/A", ""},
                                                         {"5368709120", "5242880.00"}};
    for (const auto& [size, kb] : cases)
        EXPECT_EQ(RemoteListing::kilobytes(QLatin1String(size)), QLatin1String(kb)) << size;
}

// A cache file is the data folder, then Listings, then a user@host_port folder, then the remote
// directory with its slashes turned into underscores.
TEST(RemoteListing, CacheFileNames) {
    const QString dir = QStringLiteral("/data/");
    auto file = [&](const QString& directory) {
        return ListingCache::file(dir, QStringLiteral("h"), QStringLiteral("21"),
                                  QStringLiteral("u"), directory);
    };
    EXPECT_EQ(file(QStringLiteral("/")), QStringLiteral("/data/Listings/u@h_21/_"));
    EXPECT_EQ(file(QStringLiteral("/pub/linux")),
              QStringLiteral("/data/Listings/u@h_21/_pub_linux"));
    // The trailing slash survives as a trailing underscore, so "/pub/linux" and "/pub/linux/" get
    // separate files.
    EXPECT_EQ(file(QStringLiteral("/pub/linux/")),
              QStringLiteral("/data/Listings/u@h_21/_pub_linux_"));
    // Two servers on one host, or two users of one server, have folders of their own.
    EXPECT_NE(ListingCache::file(dir, "h", "2121", "u", "/"),
              ListingCache::file(dir, "h", "2122", "u", "/"));
    EXPECT_NE(ListingCache::file(dir, "h", "21", "alice", "/"),
              ListingCache::file(dir, "h", "21", "bob", "/"));

    // Nothing a server, a site or a user name says may lead outside the cache folder.
    struct Case {
        QString host, user, directory, file;
    };
    // In every expected name, each slash, and each NUL character, in the host, user or directory
    // becomes an underscore. The file part always starts with an underscore, and the folder part
    // always carries "@" and "_21", so neither part can be "." or ".." alone.
    const Case hostile[] = {
        {"..", "..", "..", "/data/Listings/..@.._21/_.."},
        {".", "", ".", "/data/Listings/@._21/_."},
        {"", "", "", "/data/Listings/@_21/_"},
        {"../../etc", "../x", "/x", "/data/Listings/.._x@.._.._etc_21/_x"},
        {QStringLiteral("h") + QChar(0) + "x", "u", QStringLiteral("/a") + QChar(0),
         "/data/Listings/u@h_x_21/_a_"},
    };
    for (const Case& c : hostile) {
        EXPECT_EQ(ListingCache::file(dir, c.host, QStringLiteral("21"), c.user, c.directory),
                  c.file)
            << c.host.toStdString();
    }
}

// Eight lines go in. The "." and ".." lines are dropped, which is why six rows are expected.
TEST(RemoteListing, RowsFollowTheFolderAndLinkRules) {
    ListingColumns c;
    // Every column gets one value per call, so all the columns keep the same length.
    auto add = [&](const char* name, const char* size, const char* type, const char* link) {
        c.names.emplace_back(name);
        c.sizes.emplace_back(size);
        c.types.emplace_back(type);
        c.dates.emplace_back("01/15/2002");
        c.times.emplace_back("10:30");
        c.linkTargets.emplace_back(link);
        c.attributes.emplace_back("-rw-r--r--");
        c.owners.emplace_back("o");
        c.groups.emplace_back("g");
    };
    add(".", "0", "<DIR>", "");
    add("..", "0", "<DIR>", "");
    add("pub", "4096", "<DIR>", "");
    add("data.qqq", "1536", "", "");
    add("latest", "11", "", "files/v2.tar.gz");
    add("docs", "11", "", "documents");
    add("page", "11", "", "x.shtml");
    add("up", "11", "", "../x");
    const QList<RemoteRow> rows = RemoteListing::rows(c);
    // After the dot entries are dropped, rows[2] to rows[5] are the link rows "latest", "docs",
    // "page" and "up", in the order they were added. Whether a link counts as a folder follows its
    // target text.
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[0].name, QStringLiteral("pub"));
    EXPECT_EQ(rows[0].type, QStringLiteral("File Folder"));
    EXPECT_EQ(rows[0].size, QString());
    EXPECT_EQ(rows[1].size, QStringLiteral("1.50"));
    // Every type name is the MIME database's: one the database does not know is its
    // "unknown", as in the local pane.
    EXPECT_EQ(rows[1].type, QStringLiteral("Unknown"));
    EXPECT_EQ(rows[1].bytes, QStringLiteral("1536"));
    EXPECT_EQ(rows[1].modified, QStringLiteral("01/15/2002 10:30"));
    EXPECT_FALSE(rows[2].folder); // a target with a short extension is a file
    // The link line's 11 bytes are shown as 11 / 1024 = 0.0107, which rounds to 0.01.
    EXPECT_EQ(rows[2].size, QStringLiteral("0.01"));
    EXPECT_TRUE(rows[3].folder);
    EXPECT_TRUE(rows[4].folder); // five characters after the dot
    EXPECT_FALSE(rows[5].folder);
}

// The parent of "/" is "/" itself, and a relative path has no parent, so the result is empty.
TEST(RemoteListing, Paths) {
    EXPECT_EQ(RemotePath::parent(QStringLiteral("/pub")), QStringLiteral("/"));
    EXPECT_EQ(RemotePath::parent(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(RemotePath::parent(QStringLiteral("/pub/linux")), QStringLiteral("/pub"));
    EXPECT_EQ(RemotePath::parent(QStringLiteral("pub")), QString());
    EXPECT_EQ(RemotePath::join(QStringLiteral("/"), QStringLiteral("pub")), QStringLiteral("/pub"));
    EXPECT_EQ(RemotePath::join(QStringLiteral("/pub"), QStringLiteral("x")),
              QStringLiteral("/pub/x"));
}

// cut keeps the number of rows and the full path of the last name. paste takes the folder being
// shown and, if a row is selected, that row's name. With nothing selected, the rows go into the
// shown folder.
TEST(RemoteListing, CutAndPasteMoveEveryCutRowIntoTheTarget) {
    using RemoteListing::RemoteMove;
    // One row cut in /pub, pasted with nothing selected in /other.
    RemoteListing::CutState one = RemoteListing::cut("/pub", {"a.txt"});
    EXPECT_EQ(one.count, 1);
    EXPECT_EQ(one.path, QStringLiteral("/pub/a.txt"));
    // With a single cut row, the names list stays empty and the path alone carries the row.
    EXPECT_TRUE(one.names.isEmpty());
    RemoteListing::PastePlan plan = RemoteListing::paste(one, "/other", nullptr);
    EXPECT_EQ(plan.moves, (QList<RemoteMove>{{"/pub/a.txt", "/other/a.txt"}}));
    // The same row still selected where it was cut.
    const QString same = "a.txt";
    plan = RemoteListing::paste(one, "/pub", &same);
    EXPECT_EQ(
        plan.message,
        QStringLiteral("Source and Destination are same, Please Choose different destination"));
    EXPECT_TRUE(plan.moves.isEmpty());

    // Three rows at "/", pasted onto the folder row "dest": every one moves.
    RemoteListing::CutState three = RemoteListing::cut("/", {"x", "y", "z"});
    // With several rows, path holds only the last one, "/z", and all three names come back in the
    // plan.
    EXPECT_EQ(three.path, QStringLiteral("/z"));
    const QString dest = "dest";
    plan = RemoteListing::paste(three, "/", &dest);
    EXPECT_EQ(plan.moves,
              (QList<RemoteMove>{{"/x", "/dest/x"}, {"/y", "/dest/y"}, {"/z", "/dest/z"}}));
    // Pasted back where they are: nothing to move.
    EXPECT_TRUE(RemoteListing::paste(three, "/", nullptr).moves.isEmpty());
    // A cut row selected as the target: refused before anything moves.
    const QString y = "y";
    // Selecting a row that was itself cut gives a message and no moves at all, not a partial plan.
    plan = RemoteListing::paste(three, "/", &y);
    EXPECT_FALSE(plan.message.isEmpty());
    EXPECT_TRUE(plan.moves.isEmpty());
}

// dragMoves skips the dropped-on row "in" when it is among the dragged names, so a folder is never
// moved into itself.
TEST(RemoteListing, DraggedRowsMoveIntoTheFolderRowTheyAreDroppedOn) {
    using RemoteListing::RemoteMove;
    EXPECT_EQ(RemoteListing::dragMoves("/pub", "in", {"a", "in", "b"}),
              (QList<RemoteMove>{{"/pub/a", "/pub/in/a"}, {"/pub/b", "/pub/in/b"}}));
    EXPECT_EQ(RemoteListing::dragMoves("/", "in", {"a"}), (QList<RemoteMove>{{"/a", "/in/a"}}));
    // A 300-character name makes "/" plus 300 characters, 301 in all, and both the source and the
    // target path are cut to 255 characters.
    const QString longName(300, u'n');
    const QList<RemoteMove> cut = RemoteListing::dragMoves("/", "in", {longName});
    EXPECT_EQ(cut.first().from.size(), 255);
    EXPECT_EQ(cut.first().to.size(), 255);
}

// Containment compares whole path components: "/a/bc" is not inside "/a/b", a path is inside
// itself, and everything is inside "/".
TEST(RemoteDelete, InsideComparesWholePathComponents) {
    struct Case {
        const char *path, *top;
        bool inside;
    };
    for (const Case& c :
         {Case{"/a/b", "/a/b", true}, Case{"/a/b/c", "/a/b", true}, Case{"/a/b/c/d", "/a/b", true},
          Case{"/a/bc", "/a/b", false}, Case{"/x/a/b/y", "/a/b", false}, Case{"/a", "/a/b", false},
          Case{"", "/a/b", false}, Case{"/anything", "/", true}}) {
        EXPECT_EQ(RemotePath::inside(QLatin1String(c.path), QLatin1String(c.top)), c.inside)
            << c.path << " in " << c.top;
    }
}

// The raw lines go into the names column, as a server would send them.
TEST(RemoteDelete, AFolderListingGivesItsEntriesUpToTheFirstFolderWithoutDotsOrSlashes) {
    ListingColumns c;
    for (const char* line :
         {"drwxr-xr-x 2 u g 0 Jan 1 2000 .", "drwxr-xr-x 2 u g 0 Jan 1 2000 ..",
          "-rw-r--r-- 1 u g 5 Jan 1 2000 f1", "-rw-r--r-- 1 u g 5 Jan 1 2000 ../../etc/passwd",
          "lrwxrwxrwx 1 u g 5 Jan 1 2000 home -> /home", "drwxr-xr-x 2 u g 0 Jan 1 2000 s",
          "-rw-r--r-- 1 u g 5 Jan 1 2000 f2"})
        c.names.emplace_back(line);
    // The chained assignment gives each of the other columns as many empty texts as there are
    // names.
    c.sizes = c.types = c.dates = c.times = c.linkTargets = c.attributes = c.owners = c.groups =
        ListingTexts(c.names.size());
    // The year argument is 2026.
    ParseListing(c, false, 2026);
    // "." and "..", the name containing slashes and f2 are all missing from the expected list. f2
    // comes after the folder "s", so the list ends at the first folder.
    const QList<RemoteTreeDelete::Item> entries =
        RemoteTreeDelete::FolderContents(ListingEntries::entriesOf(c), "/a/b");
    QStringList paths;
    for (const RemoteTreeDelete::Item& e : entries)
        paths << e.path + (e.folder ? "/" : "");
    // A link is an entry of its own, removed, never entered.
    EXPECT_EQ(paths, (QStringList{"/a/b/f1", "/a/b/home", "/a/b/s/"}));
}

// Each triple of the mode field gives one octal digit: rwx is 7, r-x is 5 and r-- is 4.
// checked[i][2] is the execute box of triple i.
TEST(ChmodMode, AModeFieldGivesBoxesAndDigits) {
    const ChmodMode::Boxes b = ChmodMode::read("-rwxr-xr--");
    EXPECT_EQ(b.digit[0], 7);
    EXPECT_EQ(b.digit[1], 5);
    EXPECT_EQ(b.digit[2], 4);
    EXPECT_TRUE(b.checked[1][2]);
    EXPECT_FALSE(b.checked[2][2]);
    // s and t are not x: the box stays unchecked and adds nothing.
    const ChmodMode::Boxes setuid = ChmodMode::read("-rwsr-xr-t");
    EXPECT_FALSE(setuid.checked[0][2]);
    EXPECT_EQ(setuid.digit[0], 6);
    EXPECT_EQ(setuid.digit[2], 4);
    // Letters out of place and short texts count for nothing.
    EXPECT_EQ(ChmodMode::read("-xwr").digit[0], 2);
    EXPECT_EQ(ChmodMode::read("").digit[0], 0);
}

// One differing row, even one that differs only in its type letter (d against -), gives kNoMode. A
// single empty mode gives kNoMode, not an empty common mode.
TEST(ChmodMode, SeveralRowsShowTheirCommonModeOrNone) {
    EXPECT_EQ(ChmodMode::forRows({"-rw-r--r--", "-rwxr-xr-x"}), ChmodMode::kNoMode);
    EXPECT_EQ(ChmodMode::forRows({"-rw-r--r--", "-rw-r--r--", "-rw-r--r--"}), "-rw-r--r--");
    EXPECT_EQ(ChmodMode::forRows({"-rw-r--r--", "-rw-r--r--", "drwxr-xr-x"}), ChmodMode::kNoMode);
    EXPECT_EQ(ChmodMode::forRows({""}), ChmodMode::kNoMode);
    EXPECT_EQ(ChmodMode::forRows({"-r--------"}), "-r--------");
}

// afterClick adds the box's value to the digit or takes it away: 5 with 2 checked gives 7, and 7
// with 4 cleared gives 3. The result is never clamped, so 7 plus 4 gives "11".
TEST(ChmodMode, ClicksChangeTheDigitAndOnlyValidDigitsMakeAMode) {
    EXPECT_EQ(ChmodMode::afterClick("5", true, 2), "7");
    EXPECT_EQ(ChmodMode::afterClick("7", false, 4), "3");
    EXPECT_EQ(ChmodMode::afterClick("", false, 4), ""); // an empty edit stays empty
    EXPECT_EQ(ChmodMode::afterClick("", true, 1), "");
    EXPECT_EQ(ChmodMode::afterClick("7", true, 4), "11"); // not a mode: cannot be applied
    // modeOut joins the three digits only when each one is exactly one digit from 0 to 7.
    // Otherwise it returns an empty string, which means there is no mode to apply.
    EXPECT_EQ(ChmodMode::modeOut("7", "5", "5"), "755");
    for (const char* bad : {"", "8", "11", "x", "-1", " 5"})
        EXPECT_TRUE(ChmodMode::modeOut("7", QLatin1String(bad), "5").isEmpty()) << bad;
}

TEST(FileEditingViewing, RemotePathsAndTemporaryCopiesStayInTheirFolder) {
    using Job = File_Editing_Viewing::FileJob;
    // The folder and the name are joined with exactly one slash, even when the folder is "/".
    EXPECT_EQ(File_Editing_Viewing::RemotePath(Job{"/", "a.txt"}), "/a.txt");
    EXPECT_EQ(File_Editing_Viewing::RemotePath(Job{"/www", "a.txt"}), "/www/a.txt");
    const QString root = File_Editing_Viewing::TemporaryFolder();
    ASSERT_FALSE(root.isEmpty());
    // In Qt's permission flags, 0x0077 covers every group and other bit, so only the owner may
    // have any access to the folder.
    EXPECT_EQ(QFileInfo(root).permissions() & 0x0077, 0) << "others may read the copies";
    // A host that does nothing, so that only the path logic of File_Editing_Viewing runs.
    struct NullHost : ViewerHost {
        QString OpenInEditor(const QString&) override { return {}; }
        QString OpenWithDefault(const QString&) override { return {}; }
        void AskSaveFile(const QString&, std::function<void(bool)>) override {}
        void ShowMessage(const QString&) override {}
    } host;
    File_Editing_Viewing viewer(host);
    // Each of these names, including traversal names and the empty name, still has to give a copy
    // that sits in a subfolder placed directly in the temporary folder.
    for (const char* name : {"../../x", "..", ".", "", "a/b", "plain.txt"}) {
        const QString copy = viewer.TemporaryCopy(Job{"/www", QLatin1String(name)});
        ASSERT_FALSE(copy.isEmpty()) << name;
        const QString folder = QFileInfo(copy).absolutePath();
        EXPECT_EQ(QFileInfo(folder).absolutePath(), root) << name;
        EXPECT_NE(QFileInfo(copy).fileName(), QStringLiteral("..")) << name;
        EXPECT_NE(QFileInfo(copy).fileName(), QStringLiteral(".")) << name;
    }
    // Two folders' files of one name never share a copy.
    EXPECT_NE(viewer.TemporaryCopy(Job{"/www", "index.html"}),
              viewer.TemporaryCopy(Job{"/old", "index.html"}));
    EXPECT_EQ(viewer.TemporaryCopy(Job{"/www", "index.html"}),
              viewer.TemporaryCopy(Job{"/www", "index.html"}));
}

} // namespace

// An engine failure with a 500 code and a parenthetical socket error is reworded: the code and the
// parenthetical are dropped, and "connecting to" becomes a colon. Any other line, including a
// SOCKS failure that also has code 500, is passed on word for word.
TEST(RemoteListing, TheUserReadsAFailureInWordsAndTheServersRepliesAsTheyAre) {
    const std::pair<const char*, const char*> cases[] = {
        {"500 Connection refused by 127.0.0.1:2121 (Winsock error #10061)",
         "Connection refused by 127.0.0.1:2121"},
        {"500 Host not found connecting to no-such-host.invalid:21 (Winsock error #11001)",
         "Host not found: no-such-host.invalid:21"},
        {"500 Connection timed out (Winsock error #10060)", "Connection timed out"},
        {"500 SOCKS5 server 127.0.0.1:1080 rejected the user name or password (the FTP server "
         "h:21, error #20013)",
         "500 SOCKS5 server 127.0.0.1:1080 rejected the user name or password (the FTP server "
         "h:21, error #20013)"},
        {"530 Login incorrect.", "530 Login incorrect."},
        {"550 Rename failed.", "550 Rename failed."}};
    for (const auto& [engine, shown] : cases)
        EXPECT_EQ(FtpUserReason(engine), QString::fromUtf8(shown)) << engine;
}

// Seven lines give five entries. The folder's "sr-t" adds setgid 02000 and sticky 01000 to 0755,
// which gives 03755.
TEST(RemoteListing, ParsedLinesBecomeEntriesWithKindsModesAndTimes) {
    ListingColumns c;
    c.names = {"drwxr-sr-t 2 u g 4096 Jan  5 10:30 dir",
               "-rw-r----- 1 u g 7777 Jan  5 10:30 file.txt",
               "lrwxrwxrwx 1 u g 7 Jan  5 10:30 link -> file.txt",
               "crw-rw-rw- 1 u g 0 Jan  5 10:30 dev",
               "-rw-r--r-- 1 u g 12 Jan  5  2019 old.txt",
               "drwxr-xr-x 2 u g 4096 Jan  5 10:30 .",
               "drwxr-xr-x 2 u g 4096 Jan  5 10:30 .."};
    // For each name, one empty text is added to every other column, so all the columns keep the
    // same length.
    for (size_t i = 0; i < c.names.size(); ++i) {
        for (ListingTexts* t : {&c.sizes, &c.types, &c.dates, &c.times, &c.linkTargets,
                                &c.attributes, &c.owners, &c.groups})
            t->push_back("");
    }
    // The year argument is what dates "Jan 5 10:30", a line with no year, to 2026.
    ParseListing(c, false, 2026);
    const QList<RemoteEntry> entries = ListingEntries::entriesOf(c);
    ASSERT_EQ(entries.size(), 5) << "\".\" and \"..\" are left out";

    struct Expected {
        const char* name;
        RemoteEntry::Kind kind;
        qint64 size;
        int mode;
        bool timed;
        bool sizeExact;
        RemoteEntry::Precision precision;
    };
    // A folder's size is -1. A link's or a device's size is kept but is not exact.
    const Expected expected[] = {
        {"dir", RemoteEntry::Folder, -1, 03755, true, true, RemoteEntry::Minute},
        {"file.txt", RemoteEntry::File, 7777, 0640, true, true, RemoteEntry::Minute},
        // A link line's size is the link's, not the file's it leads to.
        {"link", RemoteEntry::Link, 7, 0777, true, false, RemoteEntry::Minute},
        {"dev", RemoteEntry::Other, 0, 0666, true, false, RemoteEntry::Minute},
        // A year instead of a time of day: that day, as the listing reads it, and no more.
        {"old.txt", RemoteEntry::File, 12, 0644, true, true, RemoteEntry::Day},
    };
    for (int i = 0; i < 5; ++i) {
        const RemoteEntry& e = entries[i];
        EXPECT_EQ(e.name, QLatin1String(expected[i].name));
        EXPECT_EQ(e.kind, expected[i].kind) << expected[i].name;
        EXPECT_EQ(e.size, expected[i].size) << expected[i].name;
        EXPECT_EQ(e.mode, expected[i].mode) << expected[i].name;
        EXPECT_EQ(e.modified.isValid(), expected[i].timed) << expected[i].name;
        EXPECT_EQ(e.sizeExact, expected[i].sizeExact) << expected[i].name;
        EXPECT_EQ(e.precision, expected[i].precision) << expected[i].name;
        EXPECT_EQ(e.owner, QStringLiteral("u"));
    }
    EXPECT_EQ(entries[2].linkTarget, QStringLiteral("file.txt"));
    // The listed local time, as UTC.
    EXPECT_EQ(entries[1].modified, QDateTime(QDate(2026, 1, 5), QTime(10, 30)).toUTC());
    // A line with only a year is read as local midnight of that day, with Day precision.
    EXPECT_EQ(entries[4].modified, QDateTime(QDate(2019, 1, 5), QTime(0, 0)).toUTC());

    // And back: the columns a listing of these entries gives read as the same entries.
    const QList<RemoteEntry> again = ListingEntries::entriesOf(ListingEntries::columnsOf(entries));
    ASSERT_EQ(again.size(), entries.size());
    for (int i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].name, entries[i].name);
        // A device, a pipe or a socket reads back as a file: the columns have no word
        // for them.
        if (entries[i].kind != RemoteEntry::Other)
            EXPECT_EQ(again[i].kind, entries[i].kind) << entries[i].name.toStdString();
        EXPECT_EQ(again[i].mode, entries[i].mode) << entries[i].name.toStdString();
        EXPECT_EQ(again[i].modified, entries[i].modified) << entries[i].name.toStdString();
    }
}

// What the listing said is what the pane and quillon-cli show, and what a worker may trust:
// a DOS line's size and time are shown, never taken as exact.
TEST(RemoteListing, EntriesKeepTheLinesTextsAndSayHowFarTheyCanBeTrusted) {
    ListingColumns c;
    // A DOS line: a two-digit year, a 12-hour time, and a size with no mode or owner.
    c.names = {"03-05-21  01:15PM                 1536 dos.txt"};
    for (ListingTexts* t : {&c.sizes, &c.types, &c.dates, &c.times, &c.linkTargets, &c.attributes,
                            &c.owners, &c.groups})
        t->push_back("");
    ParseListing(c, false, 2026);
    const QList<RemoteEntry> entries = ListingEntries::entriesOf(c);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].size, 1536);
    // The size and the time are shown, but sizeExact is false and precision stays at Day, even
    // though the line gives a time of day.
    EXPECT_FALSE(entries[0].sizeExact);
    EXPECT_EQ(entries[0].precision, RemoteEntry::Day);
    // rows also takes entries, not just columns.
    const QList<RemoteRow> rows = RemoteListing::rows(entries);
    ASSERT_EQ(rows.size(), 1);
    // 01:15PM becomes 13:15, and the year 21 becomes 2021.
    EXPECT_EQ(rows[0].modified, QStringLiteral("03/05/2021 13:15"));
    EXPECT_EQ(rows[0].bytes, QStringLiteral("1536"));

    // An entry of a protocol that sends attributes shows its local time and its mode.
    RemoteEntry sftp;
    sftp.name = QStringLiteral("s.bin");
    sftp.size = 10;
    sftp.mode = 0640;
    sftp.modified = QDateTime(QDate(2024, 2, 3), QTime(4, 5), QTimeZone::utc());
    const RemoteRow row = RemoteListing::rows({sftp}).first();
    // The time is shown in the machine's local zone, and mode 0640 is written out as a
    // ten-character field.
    EXPECT_EQ(row.modified, sftp.modified.toLocalTime().toString("MM/dd/yyyy HH:mm"));
    EXPECT_EQ(row.attributes, QStringLiteral("-rw-r-----"));
}

// Upper-case S and T set the setuid or sticky bit with no execute bit: "-rwSr--r--" is 04644 and
// "-rw-r--r-T" is 01644. Any length other than ten, or any letter out of place, gives -1.
TEST(RemoteListing, ModesAreReadOnlyFromTenCharacterPermissionFields) {
    const std::pair<const char*, int> cases[] = {
        {"-rwxr-xr-x", 0755},  {"-rwsr-xr-x", 04755}, {"-rwSr--r--", 04644},  {"drwxrwsr-x", 02775},
        {"drwxrwxrwt", 01777}, {"-rw-r--r-T", 01644}, {"----------", 0},      {"", -1},
        {"-rwxr-xr-x+", -1},   {"-rwxr-xq-x", -1},    {"(RWED,RWE,RE,)", -1},
    };
    for (const auto& [text, mode] : cases)
        EXPECT_EQ(ListingEntries::modeOf(QLatin1String(text)), mode) << text;
}
