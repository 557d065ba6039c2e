// Asks an SSH key's passphrase, with "Remember" when a keyring can keep it.
#pragma once

#include <QString>

#include <optional>

class QWidget;

struct PassphraseAnswer {
    QString passphrase;
    bool remember = false;
};

// None on Cancel. The dialog is "key_passphrase", its box "remember_passphrase".
std::optional<PassphraseAnswer> AskPassphrase(QWidget* parent, const QString& keyFile,
                                              bool keyringPresent);
