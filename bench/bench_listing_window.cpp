// A folder of 100,000 entries opened the way a double-click opens it: the browsing session
// (Navigation_Manager) on a real server, bound to the remote pane. Prints the time from the
// listing having arrived (the server's 226 in the session log) to the last row shown, the
// whole time from the double-click, and the longest the event loop went without turning
// meanwhile (the window's responsiveness). pyftpdlib over MLSD.
#include "AppPaths.h"
#include "NavigationManager.h"
#include "RealServers.h"
#include "RemoteListing.h"
#include "RemotePaneWidget.h"
#include "SessionLog.h"
#include "SettingsSource.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {

constexpr int kEntries = 100000;

struct Controls : SessionControls {
    void SetSessionControls(bool) override {}
    void SetIdleControls(bool) override {}
    void ShowStatus(const QString&) override {}
};

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, QFile::encodeName(home.path() + u'/' + QLatin1String(name)));
    QApplication app(argc, argv);
    RealFtpServer server = StartPyftpdlib();
    if (!server.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.failure));
        return 1;
    }
    QDir().mkpath(server.root + QStringLiteral("/big"));
    for (int i = 0; i < kEntries; ++i) {
        QFile f(server.root + QStringLiteral("/big/file_%1.dat").arg(i, 6, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
    }
    SessionLog log;
    SettingsSource settings;
    Controls controls;
    RemotePaneWidget pane;
    pane.resize(1200, 800);
    pane.show();
    Navigation_Manager session(pane, controls, log, settings, AppPaths::programDir());
    pane.bind(session);
    auto* list = pane.findChild<QTreeWidget*>(QStringLiteral("remoteListView"));
    const auto waitUntil = [&](const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        return done();
    };
    session.QuickConnect(QStringLiteral("127.0.0.1"), server.user, server.password,
                         QString::number(server.port), RemoteSite::NoTls);
    if (!waitUntil([&] { return session.IsIdle() && list->topLevelItemCount() == 1; }, 20000)) {
        std::fprintf(stderr, "no first listing\n");
        return 1;
    }
    // The loop's longest pause from the double-click on.
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.elapsed());
        sinceTick.restart();
    });
    QElapsedTimer clock;
    qint64 arrived = -1;
    // The moment the listing has come: its 226, as the session logs it.
    log.onAppended = [&](const SessionLog::Line& line) {
        if (arrived < 0 && clock.isValid() && line.text.startsWith(QStringLiteral("< 226")))
            arrived = clock.elapsed();
    };
    RemoteRow big;
    big.name = QStringLiteral("big");
    big.type = RemoteListing::kFolderType;
    clock.start();
    sinceTick.start();
    tick.start();
    session.OpenRow(big);
    const bool shown = waitUntil([&] { return list->topLevelItemCount() == kEntries; }, 120000);
    const qint64 total = clock.elapsed();
    tick.stop();
    if (!shown || arrived < 0) {
        std::fprintf(stderr, "%d rows shown\n", list->topLevelItemCount());
        return 1;
    }
    std::printf("window_listing_100k_after_arrival: %.3f s\n", double(total - arrived) / 1000);
    std::printf("window_listing_100k_from_double_click: %.3f s\n", double(total) / 1000);
    std::printf("window_listing_100k_longest_loop_pause: %lld ms\n",
                static_cast<long long>(longest));
    session.CloseSession();
    return 0;
}
