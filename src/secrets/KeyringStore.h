// The desktop's secret store (the freedesktop Secret Service: GNOME Keyring, KWallet,
// KeePassXC) through QtKeychain, every entry under the service "1Quillon". Nothing is
// ever written anywhere else: without a keyring, requests answer NoKeyring.
#pragma once

#include "SecretStore.h"

class KeyringStore : public SecretStore {
public:
    static inline const QString kService = QStringLiteral("1Quillon");

    void Read(const QString& key, Answer done) override;
    void Write(const QString& key, const QString& secret, Answer done) override;
    void Remove(const QString& key, Answer done) override;
};
