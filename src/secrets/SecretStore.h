// Where secrets are kept: the desktop's keyring, or for tests of the logic above it a
// store of their own. Every request answers once, later, from the event loop.
#pragma once

#include <QString>

#include <functional>

struct SecretReply {
    enum Status {
        Found,     // the secret is in `secret`
        NotFound,  // the keyring holds nothing under the name
        Done,      // written or removed
        NoKeyring, // no keyring could be reached, or it refused: `error` says why
    };
    Status status = NoKeyring;
    QString secret;
    QString error;

    bool keyringAnswered() const { return status != NoKeyring; }
};

class SecretStore {
public:
    using Answer = std::function<void(const SecretReply&)>;
    virtual ~SecretStore() = default;
    virtual void Read(const QString& key, Answer done) = 0;
    virtual void Write(const QString& key, const QString& secret, Answer done) = 0;
    virtual void Remove(const QString& key, Answer done) = 0;
};
