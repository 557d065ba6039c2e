#include "GuardedApplication.h"

#include "PlainMessage.h"

#include <QDebug>

#include <exception>

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        show(QString::fromUtf8(e.what()));
    } catch (...) {
        show(QStringLiteral("An unknown error occurred."));
    }
    return false;
}

void GuardedApplication::show(const QString& text) {
    ++m_shown;
    qWarning().noquote() << "Exception in an event handler:" << text;
    // An exception while the box for another is open is only logged: boxes do not pile up.
    if (m_showing) return;
    m_showing = true;
    if (showException) {
        showException(text);
    } else {
        PlainMessage::critical(activeWindow(), applicationName(), text);
    }
    m_showing = false;
}
