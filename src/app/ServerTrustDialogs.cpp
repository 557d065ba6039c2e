/*
 * Both questions build a QMessageBox on the heap with their own title, icon and text, then hand it
 * to ask. ask adds the "always" check box and the accept and Cancel buttons, opens the box and
 * returns at once. The answer arrives later through done, from the box's finished signal, and the
 * box then deletes itself.
 */
#include "ServerTrustDialogs.h"

#include "PlainMessage.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Asks with a box of its own that goes when it is closed; done hears once.
void ask(QMessageBox* box, const char* always, const QString& alwaysText, const char* yes,
         const QString& yesText, const char* no, ServerTrust::Done done) {
    PlainMessage::plain(*box);
    auto* check = new QCheckBox(alwaysText, box);
    check->setObjectName(QLatin1String(always));
    box->setCheckBox(check);
    QPushButton* accept = box->addButton(yesText, QMessageBox::AcceptRole);
    accept->setObjectName(QLatin1String(yes));
    QPushButton* refuse = box->addButton(QMessageBox::Cancel);
    refuse->setObjectName(QLatin1String(no));
    // Cancel is both the default and the escape button, so Enter and Escape refuse. Only a click
    // on the accept button counts as yes.
    box->setDefaultButton(refuse);
    box->setEscapeButton(refuse);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // accept and check are children of box, so they still exist when finished fires. If not
    // accepted, the answer is Refuse whatever the box says. Accepted and checked gives Always;
    // accepted and unchecked gives ThisRun.
    QObject::connect(box, &QMessageBox::finished, box, [box, accept, check, done] {
        const bool yes = box->clickedButton() == accept;
        done(!yes                 ? TrustAnswer::Refuse
             : check->isChecked() ? TrustAnswer::Always
                                  : TrustAnswer::ThisRun);
    });
    // open shows the box window-modal and returns immediately, unlike exec.
    box->open();
}

} // namespace

namespace ServerTrustDialogs {

void askCertificate(QWidget* parent, const CertificateQuestion& q, ServerTrust::Done done) {
    // A non-empty trustedBefore means a certificate was trusted for this server before. The
    // question then becomes the "changed" one, with a critical icon.
    const bool changed = !q.trustedBefore.isEmpty();
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("certificate_question"));
    box->setWindowTitle(changed ? QStringLiteral("Certificate Changed")
                                : QStringLiteral("Unverified Certificate"));
    box->setIcon(changed ? QMessageBox::Critical : QMessageBox::Warning);
    box->setText(ServerTrust::QuestionText(q));
    box->setInformativeText(ServerTrust::CertificateDetails(q));
    ask(box, "always_trust", QStringLiteral("Always trust this certificate for this server"),
        "trust_connect", QStringLiteral("Connect"), "trust_cancel", std::move(done));
}

void askPlain(QWidget* parent, const QString& host, int port, ServerTrust::Done done) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("plain_ftp_question"));
    box->setWindowTitle(QStringLiteral("Plain FTP"));
    box->setIcon(QMessageBox::Warning);
    box->setText(ServerTrust::PlainText(host, port));
    ask(box, "always_plain", QStringLiteral("Always allow plain FTP for this server"),
        "plain_connect", QStringLiteral("Connect without encryption"), "plain_cancel",
        std::move(done));
}

} // namespace ServerTrustDialogs
