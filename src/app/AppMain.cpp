/*
 * Starts the desktop program: one copy per user runtime folder, where a later launch ends at once
 * and brings the running window forward, then builds the main window and runs its event loop.
 */
#include "GuardedApplication.h"
#include "Main.h"
#include "SingleInstance.h"

#include <QDir>
#include <QStandardPaths>

int main(int argc, char* argv[]) {
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("1Quillon"));
    // Closing the window hides it to the tray where there is one, so closing the last window must
    // not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a runtime location, the temporary folder holds the single-instance marker.
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    SingleInstance instance(runtime);
    if (!instance.claim()) return 0;

    TMainform window;
    instance.onLaterCopy = [&window] { window.BringToFront(); };
    window.FormCreate();
    window.CreateDialogs();
    return app.exec();
}
