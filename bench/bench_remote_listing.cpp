// Lists a folder of 100,000 entries on loopback the way the remote pane does and prints
// the time from the listing command to the rows being shown, split into transfer (the
// listing into the cache file), parse and display: pyftpdlib over LIST, proftpd over
// MLSD and vsftpd over LIST (proftpd and vsftpd need root).
#include "AppPaths.h"
#include "Ftpcli.h"
#include "Listing.h"
#include "ListingCache.h"
#include "ListingEntries.h"
#include "RealServers.h"
#include "RemoteListing.h"
#include "RemotePaneWidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

namespace {

constexpr int kEntries = 100000;

// Lists the folder of kEntries files on the server as the pane does, and prints the parts
// of the time under the label. False when something failed.
bool measure(const char* label, RealFtpServer& server, bool machineListing) {
    if (!server.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.failure));
        return false;
    }
    const QString big = server.root + QStringLiteral("/big");
    QDir().mkpath(big);
    for (int i = 0; i < kEntries; ++i) {
        QFile f(big + QStringLiteral("/file_%1.dat").arg(i, 6, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
    }
    const QString remoteBig = server.remoteRoot + QStringLiteral("/big");

    RemotePaneWidget pane;
    pane.resize(1200, 800);
    pane.show();
    auto* list = pane.findChild<QTreeWidget*>(QStringLiteral("remoteListView"));

    TFtpClient client;
    client.SetHostName(QStringLiteral("127.0.0.1"));
    client.SetPort(QString::number(server.port));
    client.SetUserName(server.user);
    client.SetPassWord(server.password);
    client.SetTlsMode(ftpTlsNone);
    client.SetTimeout(120);
    client.SetAskFeatures(true);
    client.SetMachineListing(machineListing);
    client.SetHostDirName(remoteBig);
    if (!client.Connect() || !client.Cwd() || !client.TypeAscii()) return false;
    const QString file = ListingCache::file(AppPaths::programDir(), QStringLiteral("127.0.0.1"),
                                            QString::number(server.port), server.user, remoteBig);
    QDir().mkpath(QFileInfo(file).path());
    client.SetLocalFileName(file);

    QElapsedTimer timer;
    timer.start();
    if (!client.Dir()) return false;
    const double transfer = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    ListingColumns columns;
    ReadListingFile(file, columns);
    const QList<RemoteEntry> entries = ListingEntries::entriesOf(columns);
    const double parse = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    pane.ShowRows(RemoteListing::rows(entries));
    QApplication::processEvents();
    const double display = double(timer.nsecsElapsed()) / 1e9;
    if (list->topLevelItemCount() != kEntries) {
        std::fprintf(stderr, "%s: %d rows shown\n", label, list->topLevelItemCount());
        return false;
    }
    client.Quit();
    std::printf("%s_entries: %d entries\n", label, kEntries);
    std::printf("%s_transfer_time: %.3f s\n", label, transfer);
    std::printf("%s_parse_time: %.3f s\n", label, parse);
    std::printf("%s_display_time: %.3f s\n", label, display);
    std::printf("%s_total_time: %.3f s\n", label, transfer + parse + display);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.path()));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("1Quillon"));

    bool ok = true;
    {
        RealFtpServer pyftpdlib = StartPyftpdlib();
        ok = measure("remote_listing", pyftpdlib, false) && ok;
    }
    {
        RealFtpServer proftpd = StartProftpd();
        ok = measure("remote_listing_proftpd_mlsd", proftpd, true) && ok;
    }
    {
        RealFtpServer vsftpd = StartVsftpd();
        ok = measure("remote_listing_vsftpd_list", vsftpd, false) && ok;
    }
    return ok ? 0 : 1;
}
