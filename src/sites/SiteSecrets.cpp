/*
 * Keeps the site tree's passwords in step with the keyring through the Secrets object. The
 * constructor hooks KeepAll onto the tree's successful saves and the destructor unhooks it, so the
 * tree must still exist when this object is destroyed. forEachLogin visits every site and bookmark
 * in depth-first order with its secret key, and each public method filters those visits by the
 * password and password-place columns. Keyring replies find their entry again by id, not by
 * pointer or index, because the tree may change before the reply comes.
 */
#include "SiteSecrets.h"

#include "Secrets.h"

#include <QPointer>

namespace {
// Anonymous logins are left out of the clear-text count and the move to the keyring.
bool anonymous(const SiteEntry& e) {
    return SitePassword::AnonymousUser(e.columns.value(ColUser));
}
} // namespace

SiteSecrets::SiteSecrets(SiteTree& tree, Secrets& secrets) : m_tree(tree), m_secrets(secrets) {
    m_tree.setOnSaved([this] { KeepAll(); });
}

SiteSecrets::~SiteSecrets() {
    m_tree.setOnSaved({});
}

// The key comes from the connection built for the entry, so it reflects that connection's
// defaults, such as the user "anonymous"; a folder has no connection and gets an empty key.
QString SiteSecrets::KeyOf(const SiteEntry& entry) const {
    const auto c = m_tree.connection(m_tree.indexOf(&entry));
    return c ? c->site().SecretKey() : QString();
}

void SiteSecrets::forEachLogin(
    const std::function<void(SiteEntry&, const QString& key)>& visit) const {
    // Indexes follow SiteTree's depth-first order, so visit must not add or remove entries or
    // later indexes would shift.
    for (int i = 0, n = m_tree.count(); i < n; ++i) {
        SiteEntry* e = m_tree.entryAt(i);
        if (!e || e->kind == SiteKind::Folder) continue;
        visit(*e, KeyOf(*e));
    }
}

void SiteSecrets::FetchAll(int timeoutMs) {
    QList<std::pair<uint64_t, QString>> wanted;
    forEachLogin([&](SiteEntry& e, const QString& key) {
        const QString place = e.columns.value(ColPasswordPlace);
        // Skips passwords already in memory and those kept in the file (empty place); an entry
        // asked for each run is filled only from what Secrets already knows, never fetched.
        if (!e.columns.value(ColPassword).isEmpty() || place.isEmpty()) return;
        if (m_secrets.Known(key)) {
            e.columns[ColPassword] = m_secrets.KnownSecret(key);
            return;
        }
        if (place == SitePassword::kInKeyring) wanted.append({e.id, key});
    });
    if (wanted.isEmpty()) return;
    for (const auto& [id, key] : wanted) {
        // Found again by id: the tree may change while the keyring answers.
        m_secrets.Fetch(key, [this, id = id](const SecretReply& reply) {
            if (reply.status != SecretReply::Found) return;
            // A password set in the meantime, for instance typed by the user, is not overwritten
            // by the keyring's.
            if (SiteEntry* e = m_tree.entryAt(m_tree.indexOfId(id)))
                if (e->columns.value(ColPassword).isEmpty()) e->columns[ColPassword] = reply.secret;
        });
    }
    // Waiting here lets a caller use the fetched passwords right after FetchAll returns, within
    // the timeout.
    m_secrets.WaitIdle(timeoutMs);
}

void SiteSecrets::KeepAll() {
    forEachLogin([&](SiteEntry& e, const QString& key) {
        const QString password = e.columns.value(ColPassword);
        const QString place = e.columns.value(ColPasswordPlace);
        // Entries with nothing in memory or no key are skipped; passwords kept in the file need no
        // handing over.
        if (password.isEmpty() || key.isEmpty()) return;
        if (place == SitePassword::kInKeyring)
            m_secrets.Keep(key, password);
        else if (place == SitePassword::kAskEachRun)
            m_secrets.KeepForRun(key, password);
    });
}

void SiteSecrets::Complete(const SiteConnection& connection,
                           std::function<void(SiteConnection)> done) {
    // A known password calls done at once, before Complete returns.
    if (!connection.PasswordMissing()) return done(connection);
    const QString key = connection.site().SecretKey();
    m_secrets.Fetch(key, [connection, done](const SecretReply& reply) {
        SiteConnection c = connection;
        // On any other status the copy keeps its missing password, so done can tell the user must
        // be asked.
        if (reply.status == SecretReply::Found) c.password = reply.secret;
        done(c);
    });
}

void SiteSecrets::TypedForRun(const SiteConnection& connection, const QString& password) {
    if (password.isEmpty()) return;
    const QString key = connection.site().SecretKey();
    m_secrets.KeepForRun(key, password);
    // The tree's entries of that account know it too (an edit shows it).
    forEachLogin([&](SiteEntry& e, const QString& entryKey) {
        // Only entries that keep their password outside the file and have none in memory take it;
        // clear-text entries keep their own.
        if (entryKey == key && e.columns.value(ColPassword).isEmpty() &&
            !e.columns.value(ColPasswordPlace).isEmpty())
            e.columns[ColPassword] = password;
    });
}

int SiteSecrets::ClearTextCount() const {
    int n = 0;
    forEachLogin([&](SiteEntry& e, const QString&) {
        if (e.columns.value(ColPasswordPlace).isEmpty() &&
            !e.columns.value(ColPassword).isEmpty() && !anonymous(e))
            ++n;
    });
    return n;
}

void SiteSecrets::MoveToKeyring(std::function<void(int, const QString&)> done) {
    // Shared by every reply callback: waiting counts the replies still due, taken holds the ids
    // the keyring accepted, and problem keeps the first error only.
    struct Move {
        int waiting = 0, moved = 0;
        QString problem;
        QList<uint64_t> taken;
    };
    auto move = std::make_shared<Move>();
    QList<std::pair<uint64_t, std::pair<QString, QString>>> entries;
    forEachLogin([&](SiteEntry& e, const QString& key) {
        if (e.columns.value(ColPasswordPlace).isEmpty() &&
            !e.columns.value(ColPassword).isEmpty() && !anonymous(e))
            entries.append({e.id, {key, e.columns.value(ColPassword)}});
    });
    move->waiting = int(entries.size());
    const auto finish = [this, move, done] {
        for (uint64_t id : move->taken) {
            if (SiteEntry* e = m_tree.entryAt(m_tree.indexOfId(id)))
                e->columns[ColPasswordPlace] = SitePassword::kInKeyring;
        }
        // Marking before saving matters: toRecord blanks passwords with a place set, so the file
        // drops exactly the taken ones. The save also runs KeepAll through the save hook.
        if (!move->taken.isEmpty()) m_tree.save();
        done(move->moved, move->problem);
    };
    // With nothing to move, finish runs at once, saves nothing and reports zero moved.
    if (entries.isEmpty()) return finish();
    for (const auto& [id, login] : entries) {
        m_secrets.Keep(login.first, login.second,
                       [move, id = id, finish](const SecretReply& reply) {
                           if (reply.status == SecretReply::Done) {
                               ++move->moved;
                               move->taken.append(id);
                           } else if (move->problem.isEmpty()) {
                               move->problem = reply.error;
                           }
                           // finish runs once, after the last reply; with three entries and one
                           // refusal it reports 2 moved and the refusal's error.
                           if (--move->waiting == 0) finish();
                       });
    }
}
