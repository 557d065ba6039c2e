/*
 * Builds a dialog on the stack with a hidden-text passphrase field and a "remember" box, runs it
 * modally, and returns the typed text with the box's state, or nothing when it is not accepted.
 */
#include "PassphraseDialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

std::optional<PassphraseAnswer> AskPassphrase(QWidget* parent, const QString& keyFile,
                                              bool keyringPresent) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("key_passphrase"));
    dialog.setWindowTitle(QStringLiteral("Key Passphrase"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* prompt = new QLabel(QStringLiteral("The passphrase of the key %1:").arg(keyFile));
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    auto* field = new QLineEdit(&dialog);
    field->setObjectName(QStringLiteral("passphrase"));
    field->setEchoMode(QLineEdit::Password);
    layout->addWidget(field);
    auto* remember = new QCheckBox(QStringLiteral("Remember it in the desktop's keyring"));
    remember->setObjectName(QStringLiteral("remember_passphrase"));
    // With no keyring the box stays disabled and unchecked, so the answer's remember comes back
    // false.
    remember->setEnabled(keyringPresent);
    if (!keyringPresent) remember->setToolTip(QStringLiteral("No keyring could be reached."));
    layout->addWidget(remember);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // exec blocks in its own event loop. Escape or closing the window rejects, just as Cancel
    // does. Every widget belongs to dialog through the layout, so field and remember are still
    // alive when read below.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return PassphraseAnswer{field->text(), remember->isChecked()};
}
