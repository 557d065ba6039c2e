// The command line's session over a remote file system that answers as scripted: a
// request the server never answers ends at the time-out, and its late report never
// reaches the next request.
#include "CliRemoteSession.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Answers every request from the event loop, except a listing of "/silent", which is
// only ended by Close (reported as cancelled, as the real ones do).
class ScriptedFileSystem : public RemoteFileSystem {
public:
    QStringList requests;

    void Connect(const RemoteSite&) override { Answer("connect"); }
    void List(const QString& folder) override {
        requests << QStringLiteral("list ") + folder;
        if (folder == QLatin1String("/silent")) {
            m_silent = true;
            return;
        }
        Answer({});
    }
    const QList<RemoteEntry>& Entries() const override { return m_entries; }
    void Stat(const QString&) override { Answer("stat"); }
    const RemoteEntry& Stated() const override { return m_stated; }
    void MakeFolder(const QString& path) override { Answer(QStringLiteral("mkdir ") + path); }
    void RemoveFolder(const QString&) override { Answer("rmdir"); }
    void Delete(const QString&) override { Answer("delete"); }
    void Rename(const QString&, const QString&) override { Answer("rename"); }
    void SetMode(const QString&, int) override { Answer("chmod"); }
    void Download(const QString&, const QString&, qint64, qint64) override { Answer("get"); }
    void Upload(const QString&, const QString&, qint64) override { Answer("put"); }
    void DownloadRange(const QString&, const QString&, qint64, qint64) override { Answer("get"); }
    void SetRateLimits(const RateLimits&, const RateLimits&) override {}
    void Cancel() override {}
    void Close() override {
        if (!std::exchange(m_silent, false)) return;
        QTimer::singleShot(0, this, [this] {
            RemoteOutcome o = RemoteOutcome::Failed(QStringLiteral("Cancelled"));
            o.cancelled = true;
            emit done(o);
        });
    }
    QString HomeFolder() const override { return QStringLiteral("/"); }
    bool Busy() const override { return m_silent; }
    const RemoteSite& Site() const override { return m_site; }

private:
    void Answer(const QString& request) {
        if (!request.isEmpty()) requests << request;
        QTimer::singleShot(0, this, [this] { emit done({}); });
    }
    QList<RemoteEntry> m_entries;
    RemoteEntry m_stated;
    RemoteSite m_site;
    bool m_silent = false;
};

TEST(CliRemoteSession, ARequestWithoutAnAnswerEndsAtTheTimeOutAndItsLateReportIsNotTheNextOnes) {
    auto fs = std::make_unique<ScriptedFileSystem>();
    ScriptedFileSystem* scripted = fs.get();
    auto session = CliRemoteSession::Over(std::move(fs), RemoteSite{}, 1);
    ASSERT_TRUE(session->Login());

    EXPECT_FALSE(session->List(QStringLiteral("/silent"), nullptr, nullptr));
    EXPECT_TRUE(session->Error().contains(QLatin1String("No answer")))
        << session->Error().toStdString();
    // The next request hears its own answer, not the dropped one's.
    EXPECT_TRUE(session->MakeFolder(QStringLiteral("/made"))) << session->Error().toStdString();
    EXPECT_TRUE(session->List(QStringLiteral("/made"), nullptr, nullptr));
    EXPECT_EQ(scripted->requests,
              (QStringList{"connect", "list /silent", "mkdir /made", "list /made"}));
}

} // namespace
