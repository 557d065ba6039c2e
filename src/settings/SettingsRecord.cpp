/*
 * Holds the per-setting table of names, kinds, defaults and limits, indexed by the Setting enum,
 * and the record built from it. The constructor fills each value with its default text;
 * applyStored then replaces values read from storage by each entry's kind, and setAsciiExtensions
 * keeps the list sorted.
 */
#include "SettingsRecord.h"

#include <algorithm>

namespace {

using K = SettingKind;

// settingDef reads entries by position, so each must sit at the index of its Setting enumerator,
// or a value gets another's name, kind and range; minimum and maximum are used only for Integer
// entries.
const std::array<SettingDef, kSettingCount> kDefs = {{
    {"ToolBar", K::Flag, "1", false},
    {"QuickBar", K::Flag, "0", false},
    {"NOOP", K::Flag, "1", false},
    {"LogWindow", K::Flag, "1", false},
    {"QueueWindow", K::Flag, "1", false},
    {"LocalTab", K::Flag, "1", false},
    {"QueueProcessing", K::Flag, "0", false},
    {"ConnectionType", K::ConnectionType, "Direct", false},
    {"ThreadsAllowed", K::Integer, "3", false, 1, 100},
    {"AttemptsAllowed", K::Integer, "3", false, 1, 99},
    {"ProxyServer", K::Text, "", true},
    {"ProxyPort", K::Text, "8021", false},
    {"SocksServer", K::Text, "", true},
    {"SocksPort", K::Text, "1080", false},
    {"SocksUser", K::Text, "", true},
    {"SocksPass", K::Secret, "", true},
    {"FtpCommandColor", K::Colour, "16711680", false},
    {"FtpResponseColor", K::Colour, "32768", false},
    {"InfoMsgColor", K::Colour, "0", false},
    {"ErrorMsgColor", K::Colour, "255", false},
    {"QueueColor", K::Colour, "-2147483643", false},
    {"FtpLogColor", K::Colour, "16777215", false},
    {"LocalListColor", K::Colour, "-2147483643", false},
    {"RemoteListColor", K::Colour, "0", false},
    {"PromptOverwrite", K::Flag, "1", false},
    {"DeleteCompleted", K::Flag, "0", false},
    {"OverwriteOption", K::Integer, "0", false, 0, 3},
    {"FileRenameOption", K::Integer, "0", false, 0, 1},
    {"ZipOptions", K::Integer, "0", false, 0, 1},
    {"TransferCompleteWave", K::Text, "", false},
    {"TransferErrorWave", K::Text, "", false},
    {"InactivityTimeout", K::Integer, "30", false, 0, 3600},
    {"ListingLimit", K::Integer, "256", false, 0, 1048576},
    {"ShowHidden", K::Flag, "0", false},
    {"PassiveMode", K::Flag, "1", false},
    {"KeepTimes", K::Flag, "1", false},
    {"VerifyChecksums", K::Flag, "1", false},
    {"ConfirmMoves", K::Flag, "1", false},
    {"Theme", K::Text, "System", false},
    {"DownloadLimit", K::Integer, "0", false, 0, 1000000000},
    {"UploadLimit", K::Integer, "0", false, 0, 1000000000},
    {"DownloadRanges", K::Integer, "1", false, 1, 10},
}};

// Case-insensitive, so ".TXT" and ".cpp" sort as ".cpp", ".TXT"; std::sort is not stable, so
// entries equal apart from case keep no set order.
void sortExtensions(QStringList& list) {
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

} // namespace

const SettingDef& settingDef(Setting s) {
    return kDefs[size_t(s)];
}

QStringList defaultAsciiExtensions() {
    return {QStringLiteral(".asp"), QStringLiteral(".cfm"),  QStringLiteral(".cpp"),
            QStringLiteral(".htm"), QStringLiteral(".html"), QStringLiteral(".shtml"),
            QStringLiteral(".txt")};
}

SettingsRecord::SettingsRecord() : m_extensions(defaultAsciiExtensions()) {
    for (int i = 0; i < kSettingCount; ++i)
        m_values[size_t(i)] = QString::fromLatin1(kDefs[size_t(i)].defaultValue);
}

bool SettingsRecord::applyStored(Setting s, const QString& stored) {
    const SettingDef& def = settingDef(s);
    // An empty text counts as success and leaves the value alone, unless the entry is alwaysSet;
    // then it goes through the kind's rule below.
    if (stored.isEmpty() && !def.alwaysSet) return true;
    bool ok = true;
    switch (def.kind) {
    case K::Flag: {
        const int value = stored.trimmed().toInt(&ok);
        // Any non-zero number is on; text that is not a number gives the default flag and a false
        // return.
        setFlag(s, ok ? value != 0 : QLatin1String(def.defaultValue) == QLatin1String("1"));
        break;
    }
    case K::Integer: {
        const int value = stored.trimmed().toInt(&ok);
        // Out-of-range numbers are clamped and still return true: ThreadsAllowed stored as 250
        // becomes 100.
        setInteger(s, ok ? std::clamp(value, def.minimum, def.maximum)
                         : QString::fromLatin1(def.defaultValue).toInt());
        break;
    }
    case K::Colour: {
        const int value = stored.trimmed().toInt(&ok);
        // No range check here, so any int, negative ones included, is kept.
        setInteger(s, ok ? value : QString::fromLatin1(def.defaultValue).toInt());
        break;
    }
    case K::ConnectionType:
        // Matched exactly, case-sensitively and untrimmed: "socks5" is rejected and the previous
        // type stays.
        ok = kConnectionTypes.contains(stored);
        if (ok) setText(s, stored);
        break;
    case K::Text:
    case K::Secret:
        setText(s, stored);
        break;
    }
    return ok;
}

// Sorted before storing, so the list read back is sorted whatever order callers pass; duplicates
// are kept.
void SettingsRecord::setAsciiExtensions(QStringList extensions) {
    sortExtensions(extensions);
    m_extensions = std::move(extensions);
}
