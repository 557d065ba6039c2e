// The program's application object: an exception that escapes an event handler is shown
// in an error box and the event loop goes on, instead of ending the program.
#pragma once

#include <QApplication>

#include <functional>

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // How an escaped exception is shown; by default an error box over the active window.
    // Tests replace it to see what was shown.
    std::function<void(const QString& text)> showException;
    // How many escaped exceptions were shown in this run.
    int exceptionsShown() const { return m_shown; }

private:
    void show(const QString& text);

    int m_shown = 0;
    bool m_showing = false;
};
