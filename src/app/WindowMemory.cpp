/*
 * Reads and writes the window's state in the "Window" settings group as one flat list of strings,
 * in the order names() gives. That order is splitter states, the log times flag, the last
 * quick-connect fields, the recent servers and the last encryption key. load and save index by
 * position in that same list, so a name must sit at the same place in both. noteServer keeps last
 * and recent in step.
 */
#include "WindowMemory.h"

#include "FtpEncryption.h"
#include "SettingsStore.h"

namespace {

const QString kGroup = QStringLiteral("Window");

QStringList names() {
    // With n splitters, LogTimes is at n, the quick fields at n+1 to n+3, RecentServers at n+4 and
    // QuickEncryption at n+5.
    return WindowMemory::kSplitters + QStringList{"LogTimes",  "QuickHost",     "QuickPort",
                                                  "QuickUser", "RecentServers", "QuickEncryption"};
}

} // namespace

const QStringList WindowMemory::kSplitters = {"verticle_splitter", "bottom_splitter",
                                              "log_splitter"};

void WindowMemory::load() {
    SettingsStore store;
    const QStringList values = store.readValues(kGroup, names());
    for (qsizetype i = 0; i < kSplitters.size(); ++i) {
        // An empty value leaves that splitter without an entry in splitters.
        if (!values[i].isEmpty())
            splitters[kSplitters[i]] = QByteArray::fromBase64(values[i].toLatin1());
    }
    const qsizetype n = kSplitters.size();
    logTimes = values[n] == QLatin1String("1");
    last = {values[n + 1], values[n + 2], values[n + 3],
            FtpEncryption::FromKey(values[n + 5].toLatin1())};
    recent.clear();
    for (const QString& line : values[n + 4].split(u'\n', Qt::SkipEmptyParts)) {
        // Host, port, user and (since FTP over TLS) the encryption choice.
        const QStringList fields = line.split(u'\t');
        // Three fields is a line without the encryption key, which then gets FromKey of an empty
        // key. Other field counts, or an empty host, are skipped, and only the first
        // kRecentServers lines are kept.
        if (fields.size() < 3 || fields.size() > 4 || fields[0].isEmpty()) continue;
        if (recent.size() < kRecentServers)
            recent.append({fields[0], fields[1], fields[2],
                           FtpEncryption::FromKey(fields.value(3).toLatin1())});
    }
}

bool WindowMemory::save(QString* error) const {
    QStringList values;
    for (const QString& name : kSplitters)
        values << QString::fromLatin1(splitters.value(name).toBase64());
    QStringList lines;
    for (const RecentServer& r : recent)
        lines << r.host + u'\t' + r.port + u'\t' + r.user + u'\t' +
                     QString::fromLatin1(FtpEncryption::Key(r.tlsMode));
    // This order must match names(), after the splitters.
    values << (logTimes ? QStringLiteral("1") : QStringLiteral("0")) << last.host << last.port
           << last.user << lines.join(u'\n')
           << QString::fromLatin1(FtpEncryption::Key(last.tlsMode));
    SettingsStore store;
    return store.saveValues(kGroup, names(), values, error);
}

void WindowMemory::noteServer(const RecentServer& server) {
    // A tab or a line break would break the stored list: such a host is not kept.
    for (const QString& field : {server.host, server.port, server.user}) {
        if (field.contains(u'\t') || field.contains(u'\n')) return;
    }
    last = server;
    // The same server with another encryption choice is the same entry, now with this one.
    recent.removeIf([&](const RecentServer& r) {
        return r.host == server.host && r.port == server.port && r.user == server.user;
    });
    recent.prepend(server);
    // The oldest entries drop off the end past kRecentServers.
    while (recent.size() > kRecentServers)
        recent.removeLast();
}
