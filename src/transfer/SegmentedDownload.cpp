/*
 * Splits a remote file into ranges that are fetched at once. The worker's session and helper
 * sessions each take a range nobody holds and download it into a file of its own, and the part
 * file itself for range 0. Each range records who holds it and whether it is whole. A helper whose
 * login or range fails is dropped and its range goes back to the others, while a failure of the
 * main session ends everything. Once every range is whole, the others are appended to the part
 * file in order and removed. done fires at most once, guarded by m_over. Start must come before
 * any report, and after Cancel or Finish every session is disconnected, so no report follows.
 */
#include "SegmentedDownload.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <vector>

SegmentedDownload::SegmentedDownload(RemoteFileSystem* main, SessionMaker make,
                                     const RemoteSite& site, QObject* parent)
    : QObject(parent), m_main(main), m_make(std::move(make)), m_site(site) {}

SegmentedDownload::~SegmentedDownload() {
    // Set first so that any report delivered during teardown is ignored.
    m_over = true;
    if (m_main) m_main->disconnect(this);
    // The helpers are children: they go with this object.
    for (RemoteFileSystem* fs : m_helpers) {
        fs->disconnect(this);
        fs->Close();
    }
}

// Range 0 writes into the part file itself, so a resume after a failure continues from its end.
// For example, part "x.part" with i = 2 gives "x.part.range2".
QString SegmentedDownload::RangeFile(const QString& partFile, int i) {
    return i == 0 ? partFile : partFile + QStringLiteral(".range%1").arg(i);
}

void SegmentedDownload::RemoveLeftovers(const QString& partFile) {
    // More ranges than a download ever takes.
    for (int i = 1; i < 16; ++i)
        QFile::remove(RangeFile(partFile, i));
}

void SegmentedDownload::Start(const QString& remote, const QString& partFile, qint64 size,
                              int segments) {
    m_remote = remote;
    m_part = partFile;
    // A segments value of 0 or less becomes 1: one range, held by the main session alone.
    segments = std::max(1, segments);
    for (int i = 0; i < segments; ++i) {
        Range r;
        // The ranges cover the file exactly, with no gap or overlap. Size 10 in 3 segments gives
        // starts 0, 3, 6 and lengths 3, 3, 4; the last range takes the remainder.
        r.start = size * i / segments;
        r.length = size * (i + 1) / segments - r.start;
        m_ranges.push_back(r);
    }
    RemoveLeftovers(m_part);
    connect(m_main, &RemoteFileSystem::done, this,
            [this](const RemoteOutcome& outcome) { RangeDone(m_main, outcome); });
    // A range's received count is the reported byte count minus its start, clamped to 0..length.
    // With start 3, length 3 and bytes 5 it is 2.
    connect(m_main, &RemoteFileSystem::progress, this, [this](qint64 bytes) {
        for (Range& r : m_ranges)
            if (r.takenBy == m_main) r.received = std::clamp(bytes - r.start, qint64(0), r.length);
        emit progress(Received());
    });
    // The main session is already logged in, so it takes a range now. Helpers take theirs only
    // once their login has reported.
    TakeNext(m_main);
    for (int i = 1; i < segments; ++i) {
        // With no maker, or a session that cannot be made, no further helpers are added. The
        // ranges meant for them wait for the sessions that run.
        RemoteFileSystem* fs = m_make ? m_make() : nullptr;
        if (!fs) break;
        fs->setParent(this);
        m_helpers.push_back(fs);
        connect(fs, &RemoteFileSystem::done, this, [this, fs](const RemoteOutcome& outcome) {
            // The first report is the login's; the later ones are ranges'.
            if (std::find(m_loggedIn.begin(), m_loggedIn.end(), fs) != m_loggedIn.end())
                RangeDone(fs, outcome);
            else
                Connected(fs, outcome);
        });
        connect(fs, &RemoteFileSystem::progress, this, [this, fs](qint64 bytes) {
            for (Range& r : m_ranges)
                if (r.takenBy == fs) r.received = std::clamp(bytes - r.start, qint64(0), r.length);
            emit progress(Received());
        });
        fs->askHome = false;
        fs->Connect(m_site);
    }
}

// A failed login drops the helper. Recording it in m_loggedIn routes its later done reports to
// RangeDone. A helper that logs in after every range is taken is dropped at once.
void SegmentedDownload::Connected(RemoteFileSystem* fs, const RemoteOutcome& outcome) {
    if (m_over) return;
    if (!outcome.ok) return Drop(fs); // its range stays with the others
    m_loggedIn.push_back(fs);
    if (!TakeNext(fs)) Drop(fs);
}

// Picks the lowest-indexed range that is neither whole nor held and resets its count, so a range
// handed back by a failed session starts again from zero bytes.
bool SegmentedDownload::TakeNext(RemoteFileSystem* fs) {
    for (size_t i = 0; i < m_ranges.size(); ++i) {
        Range& r = m_ranges[i];
        if (r.whole || r.takenBy) continue;
        r.takenBy = fs;
        r.received = 0;
        fs->DownloadRange(m_remote, RangeFile(m_part, int(i)), r.start, r.length);
        return true;
    }
    return false;
}

// Frees whatever range fs held and marks it whole when the outcome is ok.
void SegmentedDownload::RangeDone(RemoteFileSystem* fs, const RemoteOutcome& outcome) {
    if (m_over) return;
    for (Range& r : m_ranges) {
        if (r.takenBy != fs) continue;
        r.takenBy = nullptr;
        r.whole = outcome.ok;
        if (outcome.ok) r.received = r.length;
    }
    // Join runs only once every range is whole. Its error text, if any, becomes the failure.
    if (AllWhole()) {
        const QString error = Join();
        return Finish(error.isEmpty() ? RemoteOutcome() : RemoteOutcome::Failed(error));
    }
    if (!outcome.ok) {
        // Only the first failure is kept, so the final report names that cause rather than a later
        // one.
        if (m_firstFailure.ok) m_firstFailure = outcome;
        // The worker's own session failing ends the download; a helper's range goes
        // back to whoever is left.
        if (fs == m_main) return Finish(outcome);
        Drop(fs);
        return;
    }
    // After a success the session takes another range. A helper with nothing left is dropped,
    // while the main session stays to take ranges handed back later.
    if (!TakeNext(fs) && fs != m_main) Drop(fs);
    // Nothing left to take and nothing running: a range nobody could fetch.
    if (!Busy() && !AllWhole())
        Finish(m_firstFailure.ok ? RemoteOutcome::Failed(QStringLiteral("A range of the file "
                                                                        "could not be fetched"))
                                 : m_firstFailure);
}

// The main session is not in m_helpers, so Drop returns at once for it. Only helpers are released
// here.
void SegmentedDownload::Drop(RemoteFileSystem* fs) {
    const auto found = std::find(m_helpers.begin(), m_helpers.end(), fs);
    if (found == m_helpers.end()) return;
    m_helpers.erase(found);
    for (Range& r : m_ranges)
        if (r.takenBy == fs) r.takenBy = nullptr;
    fs->disconnect(this);
    fs->Logout();
    // The helper deletes itself once it reports done after the logout.
    connect(fs, &RemoteFileSystem::done, fs, &QObject::deleteLater);
    // The main session takes what is left once its own range is in; if it is idle
    // already, it takes it now.
    if (!Busy() && !AllWhole() && !TakeNext(m_main))
        Finish(m_firstFailure.ok ? RemoteOutcome::Failed(QStringLiteral("No session is left"))
                                 : m_firstFailure);
}

bool SegmentedDownload::AllWhole() const {
    return std::all_of(m_ranges.begin(), m_ranges.end(), [](const Range& r) { return r.whole; });
}

bool SegmentedDownload::Busy() const {
    return std::any_of(m_ranges.begin(), m_ranges.end(),
                       [](const Range& r) { return r.takenBy != nullptr; });
}

// Helpers are cancelled and disconnected. The main session is only disconnected and stays with its
// owner.
void SegmentedDownload::Finish(const RemoteOutcome& outcome) {
    if (m_over) return;
    m_over = true;
    // The part holds the first range, whole from its start as far as it came.
    if (!outcome.ok) RemoveRangeFiles();
    m_main->disconnect(this);
    for (RemoteFileSystem* fs : m_helpers) {
        fs->disconnect(this);
        fs->Cancel();
    }
    emit done(outcome);
}

void SegmentedDownload::Cancel() {
    // Range files are removed only if the download is still running. Finish has already removed
    // them after a failure, and Join after a success.
    if (!m_over) RemoveRangeFiles();
    m_over = true;
    m_main->disconnect(this);
    for (RemoteFileSystem* fs : m_helpers) {
        fs->disconnect(this);
        fs->Cancel();
    }
}

// Ranges of lengths 3, 3, 4 with 3, 1 and 0 bytes in give 4.
qint64 SegmentedDownload::Received() const {
    qint64 total = 0;
    for (const Range& r : m_ranges)
        total += r.received;
    return total;
}

namespace {
// Copies length bytes of in onto out at *at: in the kernel where it can (sharing blocks
// on file systems that do), else through a buffer.
bool Append(int in, int out, loff_t* at, qint64 length) {
    // The fallback is used only when copy_file_range reports it cannot serve these files; any
    // other error returns false. The input is read from its current offset, and the output is
    // written at *at, which advances.
    while (length > 0) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, at, size_t(length), 0);
        if (n > 0) {
            length -= n;
            continue;
        }
        // A zero return means the range file ended before length bytes came out of it.
        if (n == 0) return false;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        // Once in the buffered path, the rest of the range goes through reads of at most 1 MiB.
        std::vector<char> buffer(1 << 20);
        while (length > 0) {
            const ssize_t got =
                ::read(in, buffer.data(), size_t(std::min<qint64>(length, 1 << 20)));
            if (got <= 0 || ::pwrite(out, buffer.data(), size_t(got), *at) != got) return false;
            *at += got;
            length -= got;
        }
    }
    return true;
}
} // namespace

QString SegmentedDownload::Join() {
    // Opened without O_TRUNC or O_APPEND, so range 0 stays and writes go to explicit offsets.
    const int out = ::open(QFile::encodeName(m_part).constData(), O_WRONLY | O_CLOEXEC);
    const auto why = [] { return QString::fromLocal8Bit(strerror(errno)); };
    if (out < 0) return QStringLiteral("Cannot add to %1: %2").arg(m_part, why());
    // The ranges follow the first, which the part holds.
    loff_t at = m_ranges.empty() ? 0 : m_ranges.front().length;
    QString error;
    for (size_t i = 1; i < m_ranges.size() && error.isEmpty(); ++i) {
        const QString file = RangeFile(m_part, int(i));
        const int in = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (in < 0 || !Append(in, out, &at, m_ranges[i].length))
            error = QStringLiteral("Cannot join %1 onto %2: %3").arg(file, m_part, why());
        if (in >= 0) ::close(in);
    }
    // A close error is reported only when nothing failed earlier.
    if (::close(out) != 0 && error.isEmpty())
        error = QStringLiteral("Cannot write %1: %2").arg(m_part, why());
    RemoveRangeFiles();
    return error;
}

void SegmentedDownload::RemoveRangeFiles() {
    // Starts at 1: range 0's file is the part file itself and is left.
    for (size_t i = 1; i < m_ranges.size(); ++i)
        QFile::remove(RangeFile(m_part, int(i)));
}
