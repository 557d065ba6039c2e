// The synchronisation planner on small trees: what each direction does with files on one
// side, on both, changed and unchanged, and the rules that keep files safe.
#include "SyncPlan.h"
#include "SyncCompare.h"
#include "SyncLines.h"
#include "SyncStateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

const QDateTime kBase(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());

SyncFile file(const QString& path, qint64 size, qint64 minutes = 0,
              RemoteEntry::Precision precision = RemoteEntry::Second) {
    SyncFile f;
    f.path = path;
    f.size = size;
    f.modified = kBase.addSecs(minutes * 60);
    f.precision = precision;
    return f;
}

SyncFile folder(const QString& path) {
    SyncFile f;
    f.path = path;
    f.folder = true;
    return f;
}

SyncOptions direction(SyncOptions::Direction d, bool deleteGone = false) {
    SyncOptions o;
    o.direction = d;
    o.deleteGone = deleteGone;
    return o;
}

TEST(SyncPlan, EachDirectionCopiesWhatIsNewerOrOnlyOnOneSideAndNeverAnOlderFileOverANewer) {
    const QList<SyncFile> local = {file("both.txt", 5), file("newer-here.txt", 5, 10),
                                   file("newer-there.txt", 5), file("only-here.txt", 7),
                                   file("sized.txt", 9)};
    const QList<SyncFile> remote = {file("both.txt", 5), file("newer-here.txt", 5),
                                    file("newer-there.txt", 5, 10), file("only-there.txt", 3),
                                    file("sized.txt", 8)};
    struct Case {
        SyncOptions::Direction direction;
        QStringList expected;
    };
    const Case cases[] = {
        {SyncOptions::Up,
         {"up newer-here.txt", "conflict newer-there.txt", "up only-here.txt",
          "skip only-there.txt", "up sized.txt"}},
        {SyncOptions::Down,
         {"conflict newer-here.txt", "down newer-there.txt", "skip only-here.txt",
          "down only-there.txt", "down sized.txt"}},
        // A first run both ways: the newer side wins, a size that differs at the same
        // time is for the user.
        {SyncOptions::Both,
         {"up newer-here.txt", "down newer-there.txt", "up only-here.txt", "down only-there.txt",
          "conflict sized.txt"}},
    };
    for (const Case& c : cases) {
        const SyncPlan plan = SyncPlanner::Plan(local, remote, {}, direction(c.direction));
        EXPECT_EQ(lines(plan), c.expected) << int(c.direction);
    }
    const SyncPlan up = SyncPlanner::Plan(local, remote, {}, direction(SyncOptions::Up));
    EXPECT_EQ(up.count(SyncAction::Upload), 3);
    EXPECT_EQ(up.bytes(SyncAction::Upload), 5 + 7 + 9);
}

// A second run over trees that did not change plans nothing, whatever the listing gave:
// MLSD or SFTP times to the second, LIST times to the minute, a server whose LIST times
// are on another time zone's clock, a year instead of a time.
TEST(SyncPlan, UnchangedTreesPlanNothingAtAnyListingPrecision) {
    const QList<SyncFile> local = {file("a.txt", 10, 0), folder("d"), file("d/b.txt", 20, 0)};
    struct Case {
        const char* name;
        QList<SyncFile> remote;
        qint64 shift;
    };
    QDateTime seconds = kBase.addSecs(1); // rounded by the server
    SyncFile secondA = file("a.txt", 10);
    secondA.modified = seconds;
    QList<SyncFile> shifted = {file("a.txt", 10, -120, RemoteEntry::Minute), folder("d"),
                               file("d/b.txt", 20, -120, RemoteEntry::Minute)};
    const Case cases[] = {
        {"to the second", {secondA, folder("d"), file("d/b.txt", 20)}, 0},
        {"to the minute",
         {file("a.txt", 10, 0, RemoteEntry::Minute), folder("d"),
          file("d/b.txt", 20, 0, RemoteEntry::Minute)},
         0},
        {"another time zone's clock", shifted, 120 * 60},
        // The shift was learned from a file on the other side of a clock change.
        {"across a daylight-saving change",
         {file("a.txt", 10, -60, RemoteEntry::Minute), folder("d"),
          file("d/b.txt", 20, 0, RemoteEntry::Minute)},
         0},
        {"a year only",
         {file("a.txt", 10, -60 * 24 * 200, RemoteEntry::Day), folder("d"),
          file("d/b.txt", 20, 0, RemoteEntry::Day)},
         0},
    };
    for (const Case& c : cases) {
        for (auto d : {SyncOptions::Up, SyncOptions::Down, SyncOptions::Both}) {
            SyncOptions o = direction(d, true);
            o.serverShiftSeconds = c.shift;
            EXPECT_TRUE(SyncPlanner::Plan(local, c.remote, {}, o).actions.isEmpty())
                << c.name << " " << int(d) << " "
                << lines(SyncPlanner::Plan(local, c.remote, {}, o)).join('|').toStdString();
        }
    }
    // Two hours apart to the minute is a change, as is an hour and a half.
    for (qint64 minutes : {-120, -90})
        EXPECT_EQ(lines(SyncPlanner::Plan(local, {file("a.txt", 10, minutes, RemoteEntry::Minute)},
                                          {}, direction(SyncOptions::Up)))
                      .filter("a.txt"),
                  QStringList{"up a.txt"})
            << minutes;
}

TEST(SyncPlan, AServersClockIsLearnedFromOneFilesListedAndExactTimes) {
    const QDateTime exact(QDate(2026, 7, 1), QTime(10, 0, 37), QTimeZone::utc());
    struct Case {
        qint64 listedApart; // the listed time minus the exact one, in seconds
        qint64 shift;
    };
    const Case cases[] = {
        {-37, 0},                                   // the same clock, the seconds cut
        {-2 * 3600 - 37, 7200},                     // two hours behind
        {5 * 3600 + 1800 - 37, -(5 * 3600 + 1800)}, // five and a half hours ahead
        {-20 * 60, 0}, // not a quarter hour: the file changed meanwhile
    };
    for (const Case& c : cases)
        EXPECT_EQ(SyncPlanner::LearnShift(exact.addSecs(c.listedApart), exact), c.shift)
            << c.listedApart;
    EXPECT_EQ(SyncPlanner::LearnShift(QDateTime(), exact), 0);
}

TEST(SyncPlan, DeletionsOnlyWhenAskedAndNeverAfterAListingThatWasNotWhole) {
    const QList<SyncFile> local = {file("keep.txt", 1)};
    const QList<SyncFile> remote = {file("keep.txt", 1), folder("old"), file("old/x.txt", 2),
                                    file("gone.txt", 3)};
    EXPECT_EQ(lines(SyncPlanner::Plan(local, remote, {}, direction(SyncOptions::Up))),
              (QStringList{"skip gone.txt", "skip old/x.txt"}));
    // Asked: the folder goes after what is in it.
    EXPECT_EQ(lines(SyncPlanner::Plan(local, remote, {}, direction(SyncOptions::Up, true))),
              (QStringList{"del-remote gone.txt", "del-remote old/x.txt", "del-remote old"}));
    // A folder of the server could not be read: nothing is deleted anywhere, and nothing
    // inside it is compared; the plan says which folder.
    const SyncPlan unread =
        SyncPlanner::Plan(local, remote, {"elsewhere"}, direction(SyncOptions::Up, true));
    EXPECT_EQ(unread.count(SyncAction::DeleteRemote), 0);
    EXPECT_EQ(unread.unread, QStringList{"elsewhere"});
    EXPECT_TRUE(unread.actions.first().why.contains("elsewhere"));
    // Downloading into a tree whose server side was not read whole: a local file the
    // listing did not see stays.
    const QList<SyncFile> localMore = {file("keep.txt", 1), file("sub/mine.txt", 4)};
    const SyncPlan down = SyncPlanner::Plan(localMore, {file("keep.txt", 1)}, {"sub"},
                                            direction(SyncOptions::Down, true));
    EXPECT_EQ(lines(down), QStringList{"skip sub/mine.txt"});
}

TEST(SyncPlan, BothWaysTheLastRunTellsAChangeOnOneSideFromAChangeOnBoth) {
    SyncState state;
    state["one.txt"] = {5, kBase, kBase};
    state["two.txt"] = {5, kBase, kBase};
    state["both.txt"] = {5, kBase, kBase};
    state["deleted-there.txt"] = {5, kBase, kBase};
    state["deleted-changed.txt"] = {5, kBase, kBase};
    const QList<SyncFile> local = {file("one.txt", 6, 5),
                                   file("two.txt", 5),
                                   file("both.txt", 7, 5),
                                   file("deleted-there.txt", 5),
                                   file("deleted-changed.txt", 9, 5),
                                   file("new.txt", 1)};
    const QList<SyncFile> remote = {file("one.txt", 5), file("two.txt", 8, 3),
                                    file("both.txt", 8, 4)};
    EXPECT_EQ(
        lines(SyncPlanner::Plan(local, remote, {}, direction(SyncOptions::Both, true), state)),
        (QStringList{"conflict both.txt", "conflict deleted-changed.txt",
                     "del-local deleted-there.txt", "up new.txt", "up one.txt", "down two.txt"}));
    // A conflict is the user's to settle: either copy wins, a deletion included; a folder
    // against a file is not settled by a choice.
    const SyncPlan both =
        SyncPlanner::Plan(local, remote, {}, direction(SyncOptions::Both, true), state);
    const auto conflict = [&](const QString& path) {
        for (const SyncAction& a : both.actions)
            if (a.path == path) return a;
        return SyncAction();
    };
    const SyncAction mine = Resolved(conflict("both.txt"), true);
    EXPECT_EQ(mine.kind, SyncAction::Upload);
    EXPECT_EQ(mine.bytes, 7);
    EXPECT_EQ(Resolved(conflict("both.txt"), false).kind, SyncAction::Download);
    EXPECT_EQ(Resolved(conflict("both.txt"), false).bytes, 8);
    EXPECT_EQ(Resolved(conflict("deleted-changed.txt"), true).kind, SyncAction::Upload);
    EXPECT_EQ(Resolved(conflict("deleted-changed.txt"), false).kind, SyncAction::DeleteLocal);
    const SyncPlan clash =
        SyncPlanner::Plan({folder("x")}, {file("x", 1)}, {}, direction(SyncOptions::Both));
    ASSERT_EQ(clash.actions.size(), 1);
    EXPECT_EQ(Resolved(clash.actions[0], true).kind, SyncAction::Conflict);
    // Without deleting, a deletion on the server is only said.
    EXPECT_EQ(lines(SyncPlanner::Plan(local, remote, {}, direction(SyncOptions::Both), state))
                  .filter("deleted-there"),
              QStringList{"skip deleted-there.txt"});
}

// A server that cannot take a file's time keeps the upload's: the pair is still in step,
// in every direction, as long as neither side changed since the last run; what the plan
// acts on keeps its last record until the action has succeeded.
TEST(SyncPlan, APairAlikeAtTheLastRunIsInStepThoughItsTimesDiffer) {
    const QList<SyncFile> local = {file("up.txt", 5), file("edited.txt", 6, 30)};
    const QList<SyncFile> remote = {file("up.txt", 5, 90), file("edited.txt", 5, 90)};
    SyncState last;
    last["up.txt"] = {5, kBase, QDateTime()}; // uploaded: its server time was not known
    last["edited.txt"] = {5, kBase, kBase.addSecs(90 * 60)};
    for (const auto d : {SyncOptions::Up, SyncOptions::Down, SyncOptions::Both}) {
        const SyncPlan plan = SyncPlanner::Plan(local, remote, {}, direction(d), last);
        EXPECT_EQ(lines(plan).filter("up.txt"), QStringList()) << d;
        EXPECT_EQ(lines(plan).filter("edited"),
                  QStringList{d == SyncOptions::Down ? "conflict edited.txt" : "up edited.txt"})
            << d;
        const SyncState kept = SyncPlanner::InStep(local, remote, plan, last);
        EXPECT_EQ(kept.value("up.txt").remote, remote[0].modified) << d; // now known
        EXPECT_EQ(kept.value("edited.txt").local, kBase) << d;           // still the last run's
    }
}

TEST(SyncPlan, LeftOutNamesHiddenFilesAndLinksAreNeitherCopiedNorDeleted) {
    SyncFile link = file("link", 0);
    link.link = true;
    const QList<SyncFile> local = {file("a.tmp", 1), file(".secret", 1), file("cache/x", 1),
                                   file("real.txt", 1)};
    const QList<SyncFile> remote = {link, file("b.tmp", 1)};
    SyncOptions o = direction(SyncOptions::Up, true);
    o.exclude = {"*.tmp", "cache"};
    EXPECT_EQ(lines(SyncPlanner::Plan(local, remote, {}, o)),
              (QStringList{"skip link", "up real.txt"}));
    o.hidden = true;
    EXPECT_TRUE(lines(SyncPlanner::Plan(local, remote, {}, o)).contains("up .secret"));

    // A link on one side and a folder on the other: nothing below it goes either way,
    // since it would land wherever the link leads.
    SyncFile localLink = file("shared", 0);
    localLink.link = true;
    for (auto d : {SyncOptions::Up, SyncOptions::Down, SyncOptions::Both})
        EXPECT_EQ(lines(SyncPlanner::Plan({localLink, file("mine.txt", 1)},
                                          {folder("shared"), file("shared/theirs.txt", 2)}, {},
                                          direction(d, true))),
                  (QStringList{d == SyncOptions::Down ? "del-local mine.txt" : "up mine.txt",
                               "skip shared"}))
            << d;
    SyncFile remoteLink = localLink;
    EXPECT_EQ(lines(SyncPlanner::Plan({folder("shared"), file("shared/mine.txt", 1)}, {remoteLink},
                                      {}, direction(SyncOptions::Up, true))),
              QStringList{"skip shared"});
}

// Two folders side by side: each name's mark, by the planner's rules for times.
TEST(SyncCompare, EachNameIsMarkedByHowItsTwoCopiesStand) {
    const QList<SyncFile> local = {file("same.txt", 5),
                                   file("touched.txt", 5, 10),
                                   file("longer-here.txt", 9, 10),
                                   file("longer-there.txt", 5),
                                   file("sizes.txt", 5),
                                   file("minute.txt", 5, 0),
                                   file("only-here.txt", 1),
                                   folder("d")};
    const QList<SyncFile> remote = {
        file("same.txt", 5),        file("touched.txt", 5),
        file("longer-here.txt", 7), file("longer-there.txt", 8, 10),
        file("sizes.txt", 6),       file("minute.txt", 5, -120, RemoteEntry::Minute),
        file("only-there.txt", 1),  folder("d")};
    const QHash<QString, SyncCompare::Mark> marks = SyncCompare::Marks(local, remote, 120 * 60);
    const QHash<QString, SyncCompare::Mark> expected = {
        {"same.txt", SyncCompare::Identical},
        {"touched.txt", SyncCompare::OtherTime},
        {"longer-here.txt", SyncCompare::NewerHere},
        {"longer-there.txt", SyncCompare::NewerThere},
        {"sizes.txt", SyncCompare::OtherSize},
        {"minute.txt", SyncCompare::Identical},
        {"only-here.txt", SyncCompare::OnlyHere},
        {"only-there.txt", SyncCompare::OnlyThere},
        {"d", SyncCompare::Identical}};
    EXPECT_EQ(marks, expected);
}

} // namespace

namespace {

// The state a run leaves is read back by the next: unchanged trees then plan nothing both
// ways, and a file deleted here since is carried over as a deletion.
TEST(SyncStateFile, TheLastRunIsKeptPerFolderPairAndReadBackWhole) {
    QTemporaryDir dir;
    RemoteSite site;
    site.host = QStringLiteral("ftp.example.org");
    site.user = QStringLiteral("alice");
    const QString stateFile = SyncStateFile::FileFor(dir.path(), "/home/a/site", site, "/www");
    EXPECT_NE(stateFile, SyncStateFile::FileFor(dir.path(), "/home/a/site", site, "/www2"));
    site.protocol = RemoteSite::Sftp;
    EXPECT_NE(stateFile, SyncStateFile::FileFor(dir.path(), "/home/a/site", site, "/www"));

    SyncState state;
    QString error;
    ASSERT_TRUE(SyncStateFile::Read(stateFile, &state, &error)) << error.toStdString(); // first run
    EXPECT_TRUE(state.isEmpty());

    SyncFile local = file("a.txt", 5);
    local.modified = local.modified.addMSecs(400); // a local file's time has milliseconds
    const QList<SyncFile> locals = {local, file("b.txt", 6), folder("d")};
    const QList<SyncFile> remotes = {file("a.txt", 5), file("b.txt", 6), folder("d"),
                                     file("only-there.txt", 1)};
    ASSERT_TRUE(SyncStateFile::Write(
        stateFile,
        SyncPlanner::InStep(locals, remotes, SyncPlanner::Plan(locals, remotes, {}, {}), {}),
        &error))
        << error.toStdString();
    // The user's alone: no one else reads what is on the user's disk and server.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_EQ(QFileInfo(stateFile).permissions() & others, QFileDevice::Permissions());
    EXPECT_TRUE(QFileInfo(stateFile).permissions() & QFileDevice::ReadOwner);
    ASSERT_TRUE(SyncStateFile::Read(stateFile, &state, &error)) << error.toStdString();
    EXPECT_EQ(state.size(), 2);

    SyncOptions both;
    both.direction = SyncOptions::Both;
    both.deleteGone = true;
    const QList<SyncFile> withNew = locals + QList<SyncFile>{file("only-there.txt", 1)};
    EXPECT_TRUE(SyncPlanner::Plan(withNew, remotes, {}, both, state).actions.isEmpty());
    EXPECT_EQ(lines(SyncPlanner::Plan({locals[1], locals[2]}, remotes, {}, both, state)),
              (QStringList{"del-remote a.txt", "down only-there.txt"}));

    QFile damaged(stateFile);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{not json");
    damaged.close();
    EXPECT_FALSE(SyncStateFile::Read(stateFile, &state, &error));
    EXPECT_TRUE(error.contains("not a synchronisation state file")) << error.toStdString();
}

} // namespace
