/*
 * Builds the About dialog in its constructor: a heading with the program name and the version
 * fixed at build time, one plain-text line pointing to the Help menu, and an OK button that
 * accepts and closes it.
 */
#include "AboutBox.h"

#include "DialogFit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About 1Quillon"));
    fitDialog(this);
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(
        QStringLiteral("<h2>1Quillon</h2>Version %1").arg(QStringLiteral(QUILLON_VERSION)), this);
    // The documentation comes with the program (Help): no address to send anyone to.
    auto* links = new QLabel(
        QStringLiteral("A desktop FTP, FTP over TLS and SFTP client.\nThe Help menu opens its "
                       "documentation."),
        this);
    // As plain text, the "\n" stays a line break and nothing in the text is read as markup.
    links->setTextFormat(Qt::PlainText);
    layout->addWidget(name);
    layout->addWidget(links);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
