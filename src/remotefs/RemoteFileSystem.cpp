// The interface's own meta-object: moc puts its signals here.
#include "RemoteFileSystem.h"

// Queued, so the empty outcome (ok) reaches done() from the event loop after Logout has returned,
// as any request's report does.
void RemoteFileSystem::Logout() {
    Close();
    QMetaObject::invokeMethod(
        this, [this] { emit done({}); }, Qt::QueuedConnection);
}

void RemoteFileSystem::SetModifiedTime(const QString& path, const QDateTime& utc) {
    (void)path;
    (void)utc;
    // The base class fails this request whatever path and time it is given; the failure is queued
    // so that it still arrives after the call returns.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit done(RemoteOutcome::Failed(QStringLiteral("The server cannot set file times")));
        },
        Qt::QueuedConnection);
}

void RemoteFileSystem::Checksum(const QString& path, qint64 length) {
    (void)path;
    (void)length;
    // The base class fails every checksum request, whole file or part alike, and reports it
    // asynchronously.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit done(RemoteOutcome::Failed(QStringLiteral("The server offers no checksums")));
        },
        Qt::QueuedConnection);
}
