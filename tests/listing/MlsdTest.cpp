// Machine listings (MLSD): facts read by name, names taken whole, folders and links
// told apart, the time of day kept.
#include "Mlsd.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Seeds the names column with the raw lines. ParseListing then rewrites the columns in place and
// keeps only the rows that are entries, so names serves as both input and output.
ListingColumns parse(const std::vector<std::string>& lines) {
    ListingColumns c;
    c.names = lines;
    Mlsd::ParseListing(c);
    return c;
}

TEST(Mlsd, FactsGiveExactSizesTypesTimesAndNamesTakenWhole) {
    const ListingColumns c = parse({
        "type=cdir;modify=20240101000000;perm=flcdmpe; .",
        "type=pdir;modify=20240101000000;perm=flcdmpe; ..",
        "type=file;size=123456789012;modify=20240315143005.123;UNIX.mode=0644;unix.owner=ann;"
        "unix.group=staff; report 2024.pdf",
        "type=dir;sizd=4096;modify=20231231235959;unix.mode=0755; sub",
        "Type=File;Size=0;Modify=20240101120000;unix.mode=0o600; .hidden", // pyftpdlib's
        "type=file;size=5;modify=20240101120000;   spaces at both ends  ",
        "type=OS.unix=slink:/srv/target;modify=20240101120000;unix.mode=0777; link",
        "type=file;size=7;perm=adfrw;unix.uid=1000;unix.gid=100; \xc3\xa9t\xc3\xa9.txt",
    });
    // Eight lines go in and six come out, because the cdir "." and pdir ".." rows are dropped.
    ASSERT_EQ(c.count(), 6u);
    EXPECT_EQ(c.names[0], "report 2024.pdf");
    EXPECT_EQ(c.sizes[0], "123456789012");
    EXPECT_EQ(c.types[0], "");
    EXPECT_EQ(c.attributes[0], "-rw-r--r--");
    EXPECT_EQ(c.owners[0], "ann");
    EXPECT_EQ(c.groups[0], "staff");
    // The modify fact is UTC and its ".123" fraction is dropped. The expected date and time are
    // converted to local time, so the test holds in any time zone.
    const QDateTime local = QDateTime(QDate(2024, 3, 15), QTime(14, 30, 5), Qt::UTC).toLocalTime();
    EXPECT_EQ(c.dates[0], local.toString("MM/dd/yyyy").toStdString());
    EXPECT_EQ(c.times[0], local.toString("HH:mm").toStdString());
    EXPECT_EQ(c.modified[0], "20240315143005"); // UTC, to the second
    // The last row has no modify fact, so its modified text stays empty.
    EXPECT_EQ(c.modified[5], "");
    EXPECT_EQ(c.names[1], "sub");
    EXPECT_EQ(c.types[1], "<DIR>");
    // A folder row gets no size text, even though the line carries a sizd fact.
    EXPECT_EQ(c.sizes[1], "");
    EXPECT_EQ(c.attributes[1], "drwxr-xr-x");
    EXPECT_EQ(c.names[2], ".hidden"); // fact names without case
    EXPECT_EQ(c.sizes[2], "0");
    // Fact names are matched without regard to case, and the mode "0o600" with its prefix is still
    // read as octal 600.
    EXPECT_EQ(c.attributes[2], "-rw-------");
    // Only the one space after the last ";" separates the facts from the name. The other leading
    // and trailing spaces belong to the name.
    EXPECT_EQ(c.names[3], "  spaces at both ends  ");
    EXPECT_EQ(c.names[4], "link");
    // The link target is whatever follows "slink:" in the type fact, and mode 0777 shows with "l"
    // in front.
    EXPECT_EQ(c.linkTargets[4], "/srv/target");
    EXPECT_EQ(c.attributes[4], "lrwxrwxrwx");
    EXPECT_EQ(c.names[5], "\xc3\xa9t\xc3\xa9.txt");
    EXPECT_EQ(c.attributes[5], ""); // the perm letters are no mode
    // With no owner or group name facts, the numeric unix.uid and unix.gid facts fill these
    // columns.
    EXPECT_EQ(c.owners[5], "1000");
    EXPECT_EQ(c.groups[5], "100");
    EXPECT_EQ(c.dates[5], "");
}

TEST(Mlsd, LinesThatAreNoFactLinesOrNameNoEntryAreLeftOut) {
    const ListingColumns c = parse({
        "",
        "-rw-r--r-- 1 u g 5 Jan 01 12:00 unix.txt", // a LIST line
        "type=file;size=1;",                        // no name
        "type=file;size=1;name",                    // no space
        "=file; empty fact name",
        "type=file;size=x1; bad size",
        "type=file;modify=20241345990000; bad time",
        "type=file; a/b",
        "type=dir; ..",
        "type=file;unix.mode=9999; bad mode",
    });
    // Only 3 of the 10 lines stay. A bad size reads as "0", a bad time leaves the date empty, and
    // a bad mode leaves the attributes empty, but none of these drops the row.
    ASSERT_EQ(c.count(), 3u);
    EXPECT_EQ(c.names[0], "bad size");
    EXPECT_EQ(c.sizes[0], "0");
    EXPECT_EQ(c.names[1], "bad time");
    EXPECT_EQ(c.dates[1], "");
    EXPECT_EQ(c.names[2], "bad mode");
    EXPECT_EQ(c.attributes[2], "");
    for (const ListingTexts* l : {&c.sizes, &c.types, &c.dates, &c.times, &c.linkTargets,
                                  &c.attributes, &c.owners, &c.groups})
        EXPECT_EQ(l->size(), c.count());
}

TEST(Mlsd, ModeTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"644", "-rw-r--r--"},  {"755", "-rwxr-xr-x"},  {"4755", "-rwsr-xr-x"},
        {"2750", "-rwxr-s---"}, {"1777", "-rwxrwxrwt"}, {"1776", "-rwxrwxrwT"},
        {"0", "----------"}};
    // In 1776 the others have no execute bit, so the sticky bit shows as "T". In 1777 they have
    // it, so it shows as "t".
    for (const auto& [octal, text] : cases)
        EXPECT_EQ(Mlsd::ModeText(octal, '-'), text) << octal;
}

// The listing cache holds whatever the server sent: a machine listing is read by its
// facts, a LIST listing as before.
TEST(Mlsd, AListingFileIsReadByTheRulesOfItsKind) {
    QTemporaryDir dir;
    const QString file = dir.filePath("listing");
    // WriteOnly truncates the file, and QFile closes when the lambda returns, so each call
    // replaces the whole listing before it is read.
    const auto write = [&](const QByteArray& text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // The file starts with a blank CRLF line, yet it is still read as a machine listing.
    write("\r\ntype=cdir; .\r\ntype=file;size=10; a b\r\ntype=dir; d\r\n");
    ListingColumns c;
    ReadListingFile(file, c);
    ASSERT_EQ(c.count(), 2u);
    EXPECT_EQ(c.names[0], "a b");
    EXPECT_EQ(c.types[1], "<DIR>");
    write("-rw-r--r--   1 u  g   10 Jan  1  2020 a b\r\n");
    // The same columns are read again, and the second read leaves only the new row.
    ReadListingFile(file, c);
    ASSERT_EQ(c.count(), 1u);
    EXPECT_EQ(c.names[0], "a b");
    EXPECT_EQ(c.attributes[0], "-rw-r--r--");
}

} // namespace
