/*
 * Runs the SecretStore requests as QtKeychain jobs. Each request builds a job for its key, and
 * when the job's finished signal fires, the job's error is mapped to a SecretReply status and the
 * caller's Answer is called. A job deletes itself after it finishes, so nothing keeps the pointer
 * once start() has been called.
 */
#include "KeyringStore.h"

#include <qt6keychain/keychain.h>

namespace {

// No error gives the request's own success status (Found for a read, Done for a write or a
// removal). A missing entry gives NotFound. Any other error gives NoKeyring, carrying the
// library's message.
SecretReply replyOf(const QKeychain::Job& job, SecretReply::Status success) {
    SecretReply reply;
    switch (job.error()) {
    case QKeychain::NoError:
        reply.status = success;
        break;
    case QKeychain::EntryNotFound:
        reply.status = SecretReply::NotFound;
        break;
    default:
        reply.status = SecretReply::NoKeyring;
        reply.error = job.errorString();
        break;
    }
    return reply;
}

// fill runs only on success, so a read copies the secret only when the status is Found.
template <typename Job>
Job* startJob(const QString& key, SecretStore::Answer done, SecretReply::Status success,
              std::function<void(Job&, SecretReply&)> fill = {}) {
    auto* job = new Job(KeyringStore::kService);
    job->setAutoDelete(true);
    // Never a file of its own in place of the keyring.
    job->setInsecureFallback(false);
    job->setKey(key);
    // The job itself is the context, so the connection goes when the job deletes itself.
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [job, done = std::move(done), success, fill](QKeychain::Job*) {
                         SecretReply reply = replyOf(*job, success);
                         if (fill && reply.status == success) fill(*job, reply);
                         if (done) done(reply);
                     });
    return job;
}

} // namespace

void KeyringStore::Read(const QString& key, Answer done) {
    auto* job = startJob<QKeychain::ReadPasswordJob>(
        key, std::move(done), SecretReply::Found,
        [](QKeychain::ReadPasswordJob& j, SecretReply& r) { r.secret = j.textData(); });
    // The job starts only after its finished handler is connected, so the answer cannot come
    // before anyone is listening.
    job->start();
}

void KeyringStore::Write(const QString& key, const QString& secret, Answer done) {
    auto* job = startJob<QKeychain::WritePasswordJob>(key, std::move(done), SecretReply::Done);
    job->setTextData(secret);
    job->start();
}

void KeyringStore::Remove(const QString& key, Answer done) {
    auto* job = startJob<QKeychain::DeletePasswordJob>(key, std::move(done), SecretReply::Done);
    job->start();
}
