// Help: the program's own documentation (its README, as installed beside the program or
// in the source tree it was built from), shown in a window of its own, so that help never
// depends on a web browser. Links out of it go to the browser; where none can open them,
// the window says so.
#pragma once

#include <QDialog>

class QLabel;
class QTextBrowser;

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // The README to show: installed (<prefix>/share/doc/1Quillon/README.md beside
    // <prefix>/bin), else the source tree's; empty when neither is there.
    static QString DocumentPath();
    // Shows the documentation at the heading whose text contains `section` (all of it
    // when empty); false, with the reason shown, when there is none to show.
    bool ShowSection(const QString& section);

private:
    void OpenLink(const QUrl& url);

    QTextBrowser* m_text;
    QLabel* m_note;
    QString m_loaded;
};
