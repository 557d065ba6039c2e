// The queue's passwords and the keyring: with a keyring, a queue file names the keyring
// entry of each item's account instead of carrying its password, and loading it fetches
// them again. Older files, with their scrambled passwords, load as before.
#pragma once

class QueueModel;
class Secrets;

namespace QueueSecrets {

// From now on the model's files leave out the passwords the keyring takes.
void KeepInKeyring(QueueModel& model, Secrets& secrets);
// Fetches the passwords the model's file left in the keyring, waiting for the keyring at
// most timeoutMs (the event loop runs meanwhile). Returns how many items still lack theirs.
int FetchAll(QueueModel& model, Secrets& secrets, int timeoutMs = 10000);

} // namespace QueueSecrets
