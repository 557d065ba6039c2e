// The site tree's passwords and the keyring. A site whose password is kept in the keyring
// has it in memory once fetched, and the file never holds it: every save of the tree hands
// such passwords to the keyring (written only when they changed). A site asked for each run
// keeps what the user typed for the run. Clear-text passwords of older files move to the
// keyring when the user agrees.
#pragma once

#include "SiteTree.h"

#include <functional>

class Secrets;

class SiteSecrets {
public:
    // Hands the tree's passwords to the keyring after each of its saves.
    SiteSecrets(SiteTree& tree, Secrets& secrets);
    ~SiteSecrets();
    SiteSecrets(const SiteSecrets&) = delete;
    SiteSecrets& operator=(const SiteSecrets&) = delete;

    Secrets& secrets() const { return m_secrets; }

    // Fetches every keyring-kept password the tree has not in memory, waiting for the
    // keyring at most timeoutMs (the event loop runs meanwhile).
    void FetchAll(int timeoutMs = 10000);
    // The keyring-kept passwords of the tree, handed to the keyring; those asked each run
    // kept for the run.
    void KeepAll();

    // The connection with its password: as known, else fetched from the keyring. Still
    // PasswordMissing() when neither has it: the caller asks the user.
    void Complete(const SiteConnection& connection, std::function<void(SiteConnection)> done);
    // The password the user typed for a connection whose password was missing: used for
    // the rest of the run by every site of that account.
    void TypedForRun(const SiteConnection& connection, const QString& password);

    // Sites and bookmarks whose password (not an anonymous login's) stands in the file.
    int ClearTextCount() const;
    // Hands each of them to the keyring; those the keyring took are marked and the file is
    // saved without them. done(moved, the keyring's complaint when some stayed).
    void MoveToKeyring(std::function<void(int moved, const QString& problem)> done);

private:
    // The name an entry's password is kept under ("" for a folder).
    QString KeyOf(const SiteEntry& entry) const;
    // Every site and bookmark, by id, with its account name.
    void forEachLogin(const std::function<void(SiteEntry&, const QString& key)>& visit) const;

    SiteTree& m_tree;
    Secrets& m_secrets;
};
