/*
 * Moves queue passwords between the queue model and the keyring: KeepInKeyring installs a keeper
 * the model calls for each item as it saves, handing each account's password to the keyring once,
 * and FetchAll asks the keyring for every site whose items expect a keyring password but hold
 * none, fills them in as replies come and waits a bounded time.
 */
#include "QueueSecrets.h"

#include "QueueManager.h"
#include "QueueModel.h"
#include "Scramble.h"
#include "Secrets.h"

#include <QPointer>
#include <QSet>

#include <memory>

namespace QueueSecrets {

void KeepInKeyring(QueueModel& model, Secrets& secrets) {
    // Every save walks the whole queue: an account already handed over is known by its
    // columns, without reading the item's site again.
    auto handed = std::make_shared<QSet<QByteArray>>();
    model.setPasswordKeeper([&secrets, handed](const QueueItem& item) {
        if (!secrets.KeyringPresent()) return false;
        QByteArray account;
        // Columns 6, 7, the password column and 14, joined with newlines, make the account's key
        // in the set.
        for (int column : {6, 7, QueueModel::kPasswordColumn, 14})
            account += item.column(column) + '\n';
        if (handed->contains(account)) return true;
        const RemoteSite site = queue_manager::SiteOf(&item);
        // No keyring, or no password on the site, returns false.
        if (site.password.isEmpty()) return false;
        secrets.Keep(site.SecretKey(), site.password);
        handed->insert(account);
        return true;
    });
}

namespace {
bool waitsForKeyring(const QueueItem* item) {
    return item->column(QueueModel::kPasswordPlaceColumn) == QueueModel::kPasswordInKeyring &&
           item->column(QueueModel::kPasswordColumn).isEmpty();
}
} // namespace

int FetchAll(QueueModel& model, Secrets& secrets, int timeoutMs) {
    QSet<QString> keys;
    for (const QueueItem* item : model.items()) {
        // Keys are a set, so each site is fetched once however many items share it.
        if (waitsForKeyring(item)) keys.insert(queue_manager::SiteOf(item).SecretKey());
    }
    // The guard becomes null if the model is destroyed before a reply arrives, and the reply is
    // then dropped.
    const QPointer<QueueModel> alive(&model);
    for (const QString& key : keys) {
        secrets.Fetch(key, [alive, key](const SecretReply& reply) {
            if (!alive || reply.status != SecretReply::Found) return;
            const QByteArray scrambled = Scramble(reply.secret.toUtf8());
            for (QueueItem* item : alive->items()) {
                if (waitsForKeyring(item) && queue_manager::SiteOf(item).SecretKey() == key)
                    alive->setColumn(item, QueueModel::kPasswordColumn, scrambled);
            }
        });
    }
    // Waits at most timeoutMs, and only when a fetch was sent; the count returned is of items
    // still without a password.
    if (!keys.isEmpty()) secrets.WaitIdle(timeoutMs);
    int missing = 0;
    for (const QueueItem* item : model.items())
        missing += waitsForKeyring(item) ? 1 : 0;
    return missing;
}

} // namespace QueueSecrets
