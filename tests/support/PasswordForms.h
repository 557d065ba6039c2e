// Every form in which the program has ever written a password: as typed, base64 (as other
// clients' site files hold it) and scrambled (the queue files' and the settings' older form).
// A file free of a password holds none of them.
#pragma once

#include "Scramble.h"

#include <QByteArrayList>
#include <QString>

inline QByteArrayList passwordForms(const QString& password) {
    const QByteArray clear = password.toUtf8();
    return {clear, clear.toBase64(), Scramble(clear)};
}
