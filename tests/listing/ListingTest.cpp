/*
 * Checks that ParseListing turns raw directory listing lines from Unix, DOS, AS/400 and VMS
 * servers into nine parallel text columns, and that ReadListingFile does the same from a file on
 * disk. Each test puts the raw lines into the names column, sizes the other eight columns to
 * match, and lets ParseListing rewrite them in place, dropping lines it cannot read, so every
 * column must end the same length as names. Rows are compared as nine-field lists in the order
 * name, size, type, date, time, link, attributes, owner, group. kYear is passed as the year for
 * lines that give a time instead of a year.
 */
#include "Listing.h"
#include "Scratch.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Given to ParseListing as the year for Unix lines that carry a time and no year, so "Jan 15
// 10:30" comes out as 01/15/2002 and "Dec 31 23:59" as 12/31/2002.
constexpr int kYear = 2002;

// Every field defaults to an empty string, so a case lists only the leading fields it expects and
// the rest must come out empty, as the five-field DOS and AS/400 cases rely on.
struct Fields {
    const char *name = "", *size = "", *type = "", *date = "", *time = "", *link = "",
               *attributes = "", *owner = "", *group = "";
};

// When kept is false the line must yield no entry at all and f is not looked at.
struct LineCase {
    const char* label;
    const char* line;
    bool kept;
    Fields f;
};

// gtest calls this to print a parameter, so a failing instance shows its label and raw line rather
// than the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.label << ": " << c.line;
}

// names starts as the raw lines and the other eight columns as that many empty texts; ParseListing
// fills them from the names and shrinks all nine to the entries it keeps. vmsHint is passed
// straight through.
ListingColumns parseLines(const ListingTexts& lines, bool vmsHint = false) {
    ListingColumns c;
    c.names = lines;
    for (ListingTexts* l : {&c.sizes, &c.types, &c.dates, &c.times, &c.linkTargets, &c.attributes,
                            &c.owners, &c.groups}) {
        *l = ListingTexts(lines.size());
    }
    ParseListing(c, vmsHint, kYear);
    return c;
}

// Gathers entry i from all nine columns in Fields order, so one EXPECT_EQ compares a whole entry
// and prints every field when they differ.
ListingTexts row(const ListingColumns& c, size_t i) {
    return {c.names[i],       c.sizes[i],      c.types[i],  c.dates[i], c.times[i],
            c.linkTargets[i], c.attributes[i], c.owners[i], c.groups[i]};
}

ListingTexts row(const Fields& f) {
    return {f.name, f.size, f.type, f.date, f.time, f.link, f.attributes, f.owner, f.group};
}

// Whatever the input, no column may end shorter or longer than names, since row() indexes all nine
// by the same position.
void expectSameLength(const ListingColumns& c) {
    for (const ListingTexts* l : {&c.sizes, &c.types, &c.dates, &c.times, &c.linkTargets,
                                  &c.attributes, &c.owners, &c.groups}) {
        ASSERT_EQ(l->size(), c.names.size());
    }
}

class ListingLineTest : public ::testing::TestWithParam<LineCase> {};

// Each line is parsed alone, so a kept line must give exactly one entry; a dropped line must give
// none, and the message then shows what names still holds.
TEST_P(ListingLineTest, GivesTheFields) {
    const LineCase& c = GetParam();
    const ListingColumns cols = parseLines({c.line});
    expectSameLength(cols);
    if (!c.kept) {
        EXPECT_EQ(cols.count(), 0u) << "kept as " << cols.names.front();
        return;
    }
    ASSERT_EQ(cols.count(), 1u);
    EXPECT_EQ(row(cols, 0), row(c.f));
}

// Fields: name, size, type, date, time, link, attributes, owner, group.
INSTANTIATE_TEST_SUITE_P(
    Unix, ListingLineTest,
    ::testing::Values(
        LineCase{
            "folder",
            "drwxr-xr-x   2 owner    group        4096 Jan 15 10:30 pub",
            true,
            {"pub", "4096", "<DIR>", "01/15/2002", "10:30", "", "drwxr-xr-x", "owner", "group"}},
        LineCase{"link",
                 "lrwxrwxrwx   1 root     root           11 Dec  3  1999 latest -> files/v2.tgz",
                 true,
                 {"latest", "11", "", "12/03/1999", "00:00", "files/v2.tgz", "lrwxrwxrwx", "root",
                  "root"}},
        LineCase{
            "spaces_in_name",
            "-rw-r--r--   1 owner group  1234 Mar  5 09:05 my   file.txt",
            true,
            {"my file.txt", "1234", "", "03/05/2002", "09:05", "", "-rw-r--r--", "owner", "group"}},
        LineCase{"tab_separated",
                 "-rw-r--r--\t1\towner\tgroup\t7\tFeb\t1\t2001\tt.txt",
                 true,
                 {"t.txt", "7", "", "02/01/2001", "00:00", "", "-rw-r--r--", "owner", "group"}},
        LineCase{"sticky_bit_in_tenth_character",
                 "drwxrwxrwt 9 root root 4096 Jun 30 2020 tmp",
                 true,
                 {"tmp", "4096", "<DIR>", "06/30/2020", "00:00", "", "drwxrwxrwt", "root", "root"}},
        LineCase{"future_month_with_time_is_this_year",
                 "-rw-r--r-- 1 qq zz 1 Dec 31 23:59 late",
                 true,
                 {"late", "1", "", "12/31/2002", "23:59", "", "-rw-r--r--", "qq", "zz"}},
        LineCase{"no_group_column",
                 "-rw-r--r-- 1 ftp 512 Apr 1 2003 readme",
                 true,
                 {"readme", "512", "", "04/01/2003", "00:00", "", "-rw-r--r--", "1", "ftp"}},
        LineCase{"owner_named_like_a_month",
                 "-rw-r--r-- 1 jun staff 100 Jan 1 2000 f",
                 true,
                 {"1 2000 f", "jun", "", "00/100/JAN", "00:00", "", "-rw-r--r--", "", "1"}},
        LineCase{"one_letter_owner_and_group_are_no_months",
                 "-rw-r--r-- 1 u g 5 Jan 15 10:30 evil",
                 true,
                 {"evil", "5", "", "01/15/2002", "10:30", "", "-rw-r--r--", "u", "g"}},
        LineCase{"owner_holding_part_of_a_month_name",
                 "-rw-r--r-- 1 ju ly 77 Oct 2 2001 notes",
                 true,
                 {"notes", "77", "", "10/02/2001", "00:00", "", "-rw-r--r--", "ju", "ly"}},
        LineCase{"more_than_19_tokens",
                 "-rw-r--r-- 1 qq zz 5 Jan 1 2000 a b c d e f g h i j k l m n",
                 true,
                 {"a b c d e f g h i j k l", "5", "", "01/01/2000", "00:00", "", "-rw-r--r--", "qq",
                  "zz"}},
        // Set-user-ID, set-group-ID and sticky letters in the execute places, and the
        // types of sockets, pipes and block devices: entries like any other.
        LineCase{"setuid_file",
                 "-rwsr-xr-x 1 root root 100 Jan 1 2000 su",
                 true,
                 {"su", "100", "", "01/01/2000", "00:00", "", "-rwsr-xr-x", "root", "root"}},
        LineCase{
            "setgid_folder",
            "drwxrwsr-x 2 www team 4096 Jan 15 10:30 shared",
            true,
            {"shared", "4096", "<DIR>", "01/15/2002", "10:30", "", "drwxrwsr-x", "www", "team"}},
        LineCase{"socket",
                 "srwxrwxrwx 1 root root 0 Jan 15 10:30 sock",
                 true,
                 {"sock", "0", "", "01/15/2002", "10:30", "", "srwxrwxrwx", "root", "root"}},
        LineCase{"not_a_permission_letter", "-rwqr-xr-x 1 root root 100 Jan 1 2000 q", false, {}},
        LineCase{"no_month_token", "-rw-r--r-- 1 root root 100 17 1 2000 qq", false, {}},
        LineCase{"total_line", "total 24", false, {}},
        LineCase{"too_short", "drwxr-x", false, {}}));

// Dates are month-day-year with a two-digit year widened to four (02 to 2002, 99 to 1999) and the
// 12-hour clock turned to 24 hours (03:45PM to 15:45); <DIR> in the size place sets the type and
// leaves size empty, a name with spaces stays whole, and a line with nothing after the size is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Dos, ListingLineTest,
    ::testing::Values(LineCase{"folder",
                               "01-15-02  03:45PM       <DIR>          incoming",
                               true,
                               {"incoming", "", "<DIR>", "01/15/2002", "15:45"}},
                      LineCase{"file",
                               "11-30-99  11:05AM              1048576 setup.exe",
                               true,
                               {"setup.exe", "1048576", "", "11/30/1999", "11:05"}},
                      LineCase{"four_digit_year",
                               "01-15-2002  10:00AM  100 x.txt",
                               true,
                               {"x.txt", "100", "", "01/15/2020", "10:00"}},
                      LineCase{"midnight_half_past",
                               "02-02-03  12:30AM  1 y",
                               true,
                               {"y", "1", "", "02/02/2003", "12:30"}},
                      LineCase{"slashes",
                               "02/02/03  09:15PM  1 two words",
                               true,
                               {"two words", "1", "", "02/02/2003", "21:15"}},
                      LineCase{"no_name", "02-02-03  09:15PM  1", false, {}}));

// Dates and times stay as the server wrote them; *DIR and *LIB become <DIR>, *STMF a plain file, a
// *MEM line without size or date gets N/A in size, date and time, and an object type outside
// these, such as *USRPRF, drops the line.
INSTANTIATE_TEST_SUITE_P(
    As400, ListingLineTest,
    ::testing::Values(
        LineCase{"folder",
                 "QSYS            4096 02/23/00 15:09:55 *DIR       QSYS/",
                 true,
                 {"QSYS/", "4096", "<DIR>", "02/23/00", "15:09:55"}},
        LineCase{"member",
                 "QSYS                                    *MEM       "
                 "QSYS.LIB/QGPL.LIB/QCLSRC.FILE/MYPGM.MBR",
                 true,
                 {"QSYS.LIB/QGPL.LIB/QCLSRC.FILE/MYPGM.MBR", "N/A", "", "N/A", "N/A"}},
        LineCase{"stream_file",
                 "OWNER 12 01/01/01 00:00:01 *STMF a.txt",
                 true,
                 {"a.txt", "12", "", "01/01/01", "00:00:01"}},
        LineCase{"library_is_a_folder",
                 "OWNER 12 01/01/01 00:00:01 *LIB LIBX",
                 true,
                 {"LIBX", "12", "<DIR>", "01/01/01", "00:00:01"}},
        LineCase{"unknown_object_type", "QSYS 4096 02/23/00 15:09:55 *USRPRF JOHN", false, {}}));

// An empty list and a list of only empty or whitespace lines both give no entries, with the
// columns still equal in length.
TEST(Listing, EmptyAndBlankListingsGiveNoEntries) {
    for (const ListingTexts& lines : {ListingTexts{}, ListingTexts{"", "   ", "\t", ""}}) {
        const ListingColumns c = parseLines(lines);
        expectSameLength(c);
        EXPECT_EQ(c.count(), 0u);
    }
}

// The total, empty and garbage lines are dropped while the other entries keep the listing's order;
// nothing is sorted, so zeta stays before alpha.
TEST(Listing, KeepsTheOrderOfTheListing) {
    const ListingColumns c = parseLines({"total 3", "drwxr-xr-x 2 qq zz 1 Jan 1 2000 zeta", "",
                                         "-rw-r--r-- 1 qq zz 2 Jan 1 2000 alpha", "garbage line",
                                         "-rw-r--r-- 1 qq zz 3 Jan 1 2000 mid"});
    EXPECT_EQ(c.names, (ListingTexts{"zeta", "alpha", "mid"}));
    EXPECT_EQ(c.sizes, (ListingTexts{"1", "2", "3"}));
}

TEST(Listing, VmsListingWithWrappedNames) {
    // The header, empty lines and trailer give no entries, and a name alone on its line takes its
    // fields from the line after it.
    const ListingTexts lines = {
        "Directory DISK$USER:[JOHN]",
        "",
        "FILE.TXT;1             3  15-JAN-2002 10:30:15  [GROUP,JOHN]  (RWED,RWED,RE,)",
        "SUBDIR.DIR;1           1   3-FEB-2002 09:00:00  [GROUP,JOHN]  (RWE,RWE,RE,E)",
        "LONG_NAME_THAT_WRAPS.DAT;2",
        "          12  20-MAR-2002 14:45:00  [GROUP,JOHN]  (RWED,RWED,RE,)",
        "MY.DIRECTORY;1         2  01-APR-2002 08:00:00  [GROUP,JOHN]  (RWE,RWE,RE,E)",
        "NOVERSION.TXT          2  01-APR-2002 08:00:00  [GROUP,JOHN]  (RWE,RWE,RE,E)",
        "",
        "Total of 3 files, 16 blocks.",
    };
    const ListingColumns c = parseLines(lines);
    expectSameLength(c);
    // Five lines carry names but four entries come out: NOVERSION.TXT, which has no ";version", is
    // not kept.
    ASSERT_EQ(c.count(), 4u);
    // Sizes are counted in 512-byte blocks, so 3 becomes 1536 and 12 becomes 6144; the ";version"
    // is cut from names, a .DIR or .DIRECTORY extension is cut and marks a folder, 15-JAN-2002
    // becomes 01/15/2002 with seconds dropped, the bracketed owner lands in group and the
    // parenthesised rights in attributes.
    EXPECT_EQ(row(c, 0), row(Fields{"FILE.TXT", "1536", "", "01/15/2002", "10:30", "",
                                    "(RWED,RWED,RE,)", "", "[GROUP,JOHN]"}));
    EXPECT_EQ(row(c, 1), row(Fields{"SUBDIR", "512", "<DIR>", "02/03/2002", "09:00", "",
                                    "(RWE,RWE,RE,E)", "", "[GROUP,JOHN]"}));
    EXPECT_EQ(row(c, 2), row(Fields{"LONG_NAME_THAT_WRAPS.DAT", "6144", "", "03/20/2002", "14:45",
                                    "", "(RWED,RWED,RE,)", "", "[GROUP,JOHN]"}));
    EXPECT_EQ(c.names[3], "MY");
    EXPECT_EQ(c.types[3], "<DIR>");
}

// A wrapped name whose field line never comes is still kept, with size "0" and every other field
// empty.
TEST(Listing, VmsNameAloneOnTheLastLineIsKeptWithEmptyFields) {
    const ListingColumns c = parseLines({"Directory USER1:[JOHN]", "A.DAT;1"});
    ASSERT_EQ(c.count(), 1u);
    EXPECT_EQ(row(c, 0), row(Fields{"A.DAT", "0"}));
}

// The file is closed when f goes out of scope, so the data is on disk before the returned path is
// read.
QString writeFile(const QString& name, const QByteArray& data) {
    const QString path = scratchDir() + QLatin1Char('/') + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
}

// The lines end with \r\n, \n and a lone \r, and the last has no line end at all; each still
// becomes one entry, so no \r is left in a name.
TEST(Listing, ReadListingFileSplitsAtEveryLineEnd) {
    const QString path =
        writeFile(QStringLiteral("mixed.lst"), "-rw-r--r-- 1 qq zz 1 Jan 1 2000 one\r\n"
                                               "-rw-r--r-- 1 qq zz 2 Jan 1 2000 two\n"
                                               "-rw-r--r-- 1 qq zz 3 Jan 1 2000 three\r"
                                               "-rw-r--r-- 1 qq zz 4 Jan 1 2000 four");
    ListingColumns c;
    ReadListingFile(path, c);
    EXPECT_EQ(c.names, (ListingTexts{"one", "two", "three", "four"}));
}

TEST(Listing, ReadListingFileTakesTheVmsHintFromTheFirstLine) {
    // The first line is not of the "DISK:[DIR]" form the parser itself checks, but it
    // holds ":[", which marks the listing as VMS.
    const QString path = writeFile(QStringLiteral("vms.lst"),
                                   "Directory USER1:[JOHN.SUB] on node X\n\n"
                                   "A.TXT;3  1  15-JAN-2002 10:30:15  [G,J]  (RWED,RWED,RE,)\n");
    ListingColumns c;
    ReadListingFile(path, c);
    ASSERT_EQ(c.count(), 1u);
    EXPECT_EQ(c.names[0], "A.TXT");
    EXPECT_EQ(c.sizes[0], "512");

    // c still holds the A.TXT entry here, so a count of 0 shows that ReadListingFile clears c on a
    // missing file and on an empty one.
    ReadListingFile(scratchDir() + QStringLiteral("/missing.lst"), c);
    EXPECT_EQ(c.count(), 0u);
    ReadListingFile(writeFile(QStringLiteral("empty.lst"), {}), c);
    EXPECT_EQ(c.count(), 0u);
}

// Listing text comes from the server; no byte sequence may crash the parser, make it
// read out of bounds (the sanitizers watch) or hang.
TEST(Listing, HostileInputIsParsedSafely) {
    // Runs of 1,048,576 identical characters, long runs after a start that looks valid, a line of
    // dashes and arrows, embedded NUL bytes (built with an explicit length of 8 so the string does
    // not stop at the first \0), and a VMS-style name followed by 65,536 closing brackets.
    ListingTexts hostile = {
        std::string(1 << 20, 'x'),
        std::string(1 << 20, ' '),
        std::string(1 << 20, '-'),
        std::string(1 << 20, '*'),
        std::string(1 << 20, '9'),
        "drwxrwxrwx " + std::string(1 << 20, 'J'),
        "-rwxrwxrwx " + std::string(1 << 20, '1') + " Jan 1 2000 x",
        "01-01-01 " + std::string(1 << 20, '$'),
        "a *MEM",
        std::string("-\0-\0-\0-\0", 8),
        "--------",
        "-- -- -- -- -> ->",
        "X;1 " + std::string(1 << 16, ']'),
    };
    // The fixed seed 42 makes the 200 random lines, each 0 to 199 bytes of any value, the same on
    // every run, so a failure can be repeated.
    QRandomGenerator rng(42);
    for (int i = 0; i < 200; ++i) {
        std::string line(rng.bounded(200), '\0');
        for (char& ch : line)
            ch = char(rng.bounded(256));
        hostile.push_back(line);
    }
    // Parsed once without and once with the VMS hint; either way at most one entry may come from
    // each input line.
    for (bool vms : {false, true}) {
        const ListingColumns c = parseLines(hostile, vms);
        expectSameLength(c);
        EXPECT_LE(c.count(), hostile.size());
    }
    // The same lines joined by \n go through ReadListingFile too, which reaches the parser through
    // its own line splitting.
    QByteArray joined;
    for (const std::string& line : hostile)
        joined.append(line.data(), qsizetype(line.size())).append('\n');
    ListingColumns c;
    ReadListingFile(writeFile(QStringLiteral("hostile.lst"), joined), c);
    expectSameLength(c);
}

} // namespace
