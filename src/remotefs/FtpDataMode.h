// A site's choice of data connections: as the settings say, or always passive or active.
// The words are what the site and queue files store ("" for the settings' choice).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace FtpDataMode {

enum Mode { AsSettings = 0, Passive = 1, Active = 2 };

inline QStringList Captions() {
    return {QStringLiteral("As in the settings"), QStringLiteral("Passive"),
            QStringLiteral("Active (the server connects back)")};
}

inline const char* Key(int mode) {
    return mode == Passive ? "passive" : mode == Active ? "active" : "";
}

inline int FromKey(const QByteArray& key) {
    return key == "passive" ? Passive : key == "active" ? Active : AsSettings;
}

// Passive data connections for the choice, the settings saying settingsPassive.
inline bool IsPassive(int mode, bool settingsPassive) {
    return mode == AsSettings ? settingsPassive : mode == Passive;
}

} // namespace FtpDataMode
