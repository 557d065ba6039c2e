// The rules that decide whether a download is whole, and whose part file may be resumed,
// as tables; and the local checksums against known values.
#include "TransferCheck.h"
#include "LocalChecksum.h"
#include "TestLoop.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TransferCheck;

namespace {

// Each row gives one Received value and the verdict CheckSize must reach. In "resumed, whole", the
// 400 bytes already there plus the 600 that came make the 1000 that SIZE gave; in "short of the
// listing", SIZE's -1 counts as unknown, so the listing's 1048576 is compared with 524288, and the
// check runs and fails.
TEST(TransferCheck, EverySizeKnownMustAgreeWithWhatCame) {
    struct Case {
        const char* what;
        Received received;
        bool ok, checked, longer;
    } cases[] = {
        {"whole", {1000, 0, 1000, false, {{1000, "SIZE"}}}, true, true, false},
        {"no size known", {1000, 0, 1000, false, {{-1, "SIZE"}}}, true, false, false},
        {"short of the listing",
         {524288, 0, 524288, false, {{-1, "SIZE"}, {1048576, "listing"}}},
         false,
         true,
         false},
        {"longer than SIZE", {1500, 0, 1500, false, {{1000, "SIZE"}}}, false, true, true},
        {"resumed, whole", {1000, 400, 600, false, {{1000, "SIZE"}}}, true, true, false},
        // ASCII: CR LF came as LF (the local file shorter), the wire carried it all.
        {"ascii converted", {900, 0, 1000, true, {{1000, "SIZE"}}}, true, true, false},
        // ASCII, a server that sends LF as CR LF: the wire longer than the file.
        {"ascii expanded", {1000, 0, 1100, true, {{1000, "SIZE"}}}, true, true, false},
        {"ascii half", {500, 0, 550, true, {{1000, "SIZE"}}}, false, true, false},
        {"ascii appended to", {1500, 0, 1000, true, {{1000, "SIZE"}}}, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Verdict v = CheckSize(c.received);
        EXPECT_EQ(v.ok, c.ok);
        EXPECT_EQ(v.checked, c.checked);
        EXPECT_EQ(v.longer, c.longer);
        // A failure says both figures.
        if (!v.ok) EXPECT_TRUE(v.message.contains(QString::number(c.received.sizes.last().bytes)));
    }
}

TEST(TransferCheck, OnlyAPartOfTheSameRemoteFileIsResumed) {
    // One fixed origin serves all rows; each row changes only the remote side, apart from the rows
    // that build their own origin.
    const QDateTime noon(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    const PartOrigin origin{"/pub/f.bin", 1000, noon};
    struct Case {
        const char* what;
        PartOrigin origin;
        QString remote;
        qint64 size;
        QDateTime modified;
        bool same;
    } cases[] = {
        {"the same", origin, "/pub/f.bin", 1000, noon, true},
        {"the same, time not asked now", origin, "/pub/f.bin", 1000, {}, true},
        {"grown", origin, "/pub/f.bin", 2000, noon, false},
        {"touched", origin, "/pub/f.bin", 1000, noon.addSecs(60), false},
        {"another file", origin, "/pub/g.bin", 1000, noon, false},
        {"nobody's part", {}, "/pub/f.bin", 1000, noon, false},
        {"no size either side, times agree",
         {"/pub/f.bin", -1, noon},
         "/pub/f.bin",
         -1,
         noon,
         true},
        {"no size, no time", {"/pub/f.bin", -1, {}}, "/pub/f.bin", -1, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An invalid modification time on the remote side still matches, but when neither side has
        // a size nor a time, nothing can be compared and the answer is false.
        EXPECT_EQ(SameFile(c.origin, c.remote, c.size, c.modified), c.same);
    }
    // The record goes to disk and comes back.
    QTemporaryDir dir;
    const QString part = dir.path() + "/.f.bin.1quillon-part";
    // Writes the origin record next to the part and reads it back; each of the three fields must
    // survive the round trip.
    ASSERT_TRUE(WriteOrigin(part, origin));
    const PartOrigin back = ReadOrigin(part);
    EXPECT_EQ(back.remote, origin.remote);
    EXPECT_EQ(back.size, origin.size);
    EXPECT_EQ(back.modified, origin.modified);
    // RemovePart must also take away the origin record, so a later ReadOrigin finds nothing valid.
    RemovePart(part);
    EXPECT_FALSE(QFile::exists(OriginFile(part)));
    EXPECT_FALSE(ReadOrigin(part).valid());
}

TEST(LocalChecksum, KnownValuesSlicedAsWhole) {
    const QByteArray abc = "abc";
    EXPECT_EQ(LocalChecksum::OfData(abc, "SHA-256"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(LocalChecksum::OfData(abc, "SHA-1"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(LocalChecksum::OfData(abc, "MD5"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(LocalChecksum::OfData("123456789", "CRC32"), "cbf43926");
    // A file of several slices comes to the same as its bytes at once.
    QTemporaryDir dir;
    // 9 MiB plus 7 bytes, with the pattern changing through i >> 12, so a reader working in slices
    // ends on an uneven tail, and slices that were reordered or dropped would change the sum.
    QByteArray big(9 * 1024 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 + (i >> 12));
    QFile file(dir.path() + "/big");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(big);
    file.close();
    for (const char* algorithm : {"SHA-256", "CRC32"}) {
        LocalChecksum sum;
        // "-" marks a callback that has not run yet, since success reports an empty error.
        QString hex = "-", error = "-";
        sum.Start(file.fileName(), algorithm, [&](const QString& h, const QString& e) {
            hex = h;
            error = e;
        });
        ASSERT_TRUE(waitFor([&] { return hex != "-"; }, 20000));
        EXPECT_EQ(error, "");
        EXPECT_EQ(hex, LocalChecksum::OfData(big, algorithm)) << algorithm;
    }
    LocalChecksum missing;
    QString error;
    missing.Start(dir.path() + "/none", "SHA-256",
                  [&](const QString&, const QString& e) { error = e; });
    // A missing file must still call back, with a non-empty error, within 5 s.
    ASSERT_TRUE(waitFor([&] { return !error.isEmpty(); }, 5000));
}

} // namespace
