/*
 * Puts the question about an SSH host key to the user in a message box that blocks until answered.
 * A changed key only gets a Close button and the call returns false. An unknown key offers
 * trusting it and remembering it, trusting it once, or Cancel, which is the default button. The
 * return value is whether to go on, and *remember is set only by the first of those buttons.
 */
#include "HostKeyDialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace HostKeyDialog {

bool ask(QWidget* parent, const HostKeyQuestion& q, bool* remember) {
    *remember = false;
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("host_key_question"));
    box.setTextFormat(Qt::PlainText);
    const QString server =
        q.port == 22 ? q.host : QStringLiteral("%1 port %2").arg(q.host).arg(q.port);
    if (q.kind == HostKeyQuestion::Changed) {
        box.setWindowTitle(QStringLiteral("Host Key Changed"));
        box.setIcon(QMessageBox::Critical);
        box.setText(
            QStringLiteral("The host key of %1 has changed.\n\nKnown key: %2\nKey sent now: "
                           "%3 %4\n\nSomeone may be listening in on the connection, which "
                           "is refused. If the server's key was changed on purpose, "
                           "remove the old key from ~/.ssh/known_hosts.")
                .arg(server,
                     q.oldFingerprint.isEmpty() ? QStringLiteral("another key") : q.oldFingerprint,
                     q.keyType, q.fingerprint));
        box.addButton(QMessageBox::Close)->setObjectName(QStringLiteral("host_key_refuse"));
        box.exec();
        // Whatever closes the box, a changed key is refused.
        return false;
    }
    box.setWindowTitle(QStringLiteral("Unknown Host Key"));
    box.setIcon(QMessageBox::Question);
    box.setText(QStringLiteral("The host key of %1 is not known yet.\n\nType: %2\nSHA-256 "
                               "fingerprint: %3\n\nCompare it with the one the server's "
                               "administrator gives before you trust it.")
                    .arg(server, q.keyType, q.fingerprint));
    QPushButton* always = box.addButton(QStringLiteral("Trust this host key and remember it"),
                                        QMessageBox::AcceptRole);
    always->setObjectName(QStringLiteral("host_key_remember"));
    QPushButton* once =
        box.addButton(QStringLiteral("Trust it this time"), QMessageBox::AcceptRole);
    once->setObjectName(QStringLiteral("host_key_once"));
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("host_key_refuse"));
    // Cancel as the default means Enter refuses the key.
    box.setDefaultButton(cancel);
    box.exec();
    if (box.clickedButton() == always) *remember = true;
    // Cancel, Escape or closing the box leaves clickedButton on neither trusting button, so the
    // result is false.
    return box.clickedButton() == always || box.clickedButton() == once;
}

} // namespace HostKeyDialog
