// The interface's own meta-object: moc puts its signals here.
#include "RemoteFileSystem.h"

void RemoteFileSystem::Logout() {
    Close();
    QMetaObject::invokeMethod(
        this, [this] { emit done({}); }, Qt::QueuedConnection);
}
