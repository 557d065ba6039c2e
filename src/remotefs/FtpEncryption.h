// The encryption choice of a site, a quick connection or a queue item, as the user sees
// it and as the site and queue files store it. A file written before the choice existed
// stores nothing, which reads as "if available".
#pragma once

#include "RemoteSite.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace FtpEncryption {
// The four choices in the order the lists offer them, by mode (RemoteSite::Encryption).
const QStringList& Captions();
QString Caption(int mode);
// The mode at a place of Captions(), and the place of a mode.
int ModeAt(int index);
int IndexOf(int mode);
// The stored word of a mode ("explicit", "try", "implicit", "plain").
QByteArray Key(int mode);
// The mode of a stored word; anything else (empty included) is "if available".
int FromKey(const QByteArray& key);
inline constexpr int kDefault = RemoteSite::TlsIfOffered;
inline constexpr int kImplicitPort = 990;
} // namespace FtpEncryption
