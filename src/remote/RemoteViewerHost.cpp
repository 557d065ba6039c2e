/*
 * Connects the remote viewer to the desktop. It opens a local file in the text editor or in the
 * default program, and it asks or tells the user things through message boxes parented to
 * m_window. Each question box is shown with open(), so the call returns at once. The answer
 * reaches the caller's callback when the box finishes, and the box then deletes itself.
 */
#include "RemoteViewerHost.h"

#include "ElidePath.h"
#include "PlainMessage.h"
#include "TextEditor.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QUrl>

QString RemoteViewerHost::OpenInEditor(const QString& path) {
    return TextEditor::open(path);
}

// Returns an empty string on success, or otherwise a message that names the path for the caller to
// show.
QString RemoteViewerHost::OpenWithDefault(const QString& path) {
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return {};
    return QStringLiteral("No program could be started to open \"%1\".").arg(path);
}

void RemoteViewerHost::AskSaveFile(const QString& remotePath, std::function<void(bool)> answer) {
    auto* box = PlainMessage::make(QMessageBox::Question, QStringLiteral("1Quillon"),
                                   QStringLiteral("Save File?"), QMessageBox::Yes | QMessageBox::No,
                                   m_window);
    box->setObjectName(QStringLiteral("save_file"));
    // A path is shortened from the front, never broken inside a name.
    const QFontMetrics metrics(box->font());
    // The width limit is 480 pixels measured in the box's own font, and the tooltip set next keeps
    // the whole path.
    box->setInformativeText(ElidePath(
        remotePath, [&metrics](const QString& t) { return metrics.horizontalAdvance(t) <= 480; }));
    box->setToolTip(remotePath);
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box is the connection's context, so the lambda goes away with the box. Only a click on
    // Yes answers true; No, Escape or closing the window answers false.
    QObject::connect(box, &QMessageBox::finished, box, [box, answer](int) {
        answer(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    box->open();
}

void RemoteViewerHost::AskServerChanged(const QString& remotePath, const QString& details,
                                        std::function<void(ChangedAnswer)> answer) {
    auto* box = PlainMessage::make(QMessageBox::Warning, QStringLiteral("1Quillon"),
                                   QStringLiteral("%1 has changed on the server").arg(remotePath),
                                   QMessageBox::NoButton, m_window);
    box->setObjectName(QStringLiteral("server_changed"));
    box->setInformativeText(details + QStringLiteral(
                                          "\n\nReplace it with your edit, save your edit beside "
                                          "it under another name, or send nothing?"));
    // The buttons are kept as pointers because the finished handler tells the choice apart by
    // comparing them with clickedButton().
    QPushButton* overwrite = box->addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    overwrite->setObjectName(QStringLiteral("changed_overwrite"));
    QPushButton* beside = box->addButton(QStringLiteral("Save Beside"), QMessageBox::AcceptRole);
    beside->setObjectName(QStringLiteral("changed_save_beside"));
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("changed_cancel"));
    // Save Beside is the default, so pressing Enter keeps both copies instead of replacing the
    // server's file.
    box->setDefaultButton(beside);
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Anything other than Replace or Save Beside (Cancel, Escape, closing the box) falls through
    // to ChangedAnswer::Cancel.
    QObject::connect(box, &QMessageBox::finished, box, [box, overwrite, beside, answer](int) {
        const QAbstractButton* clicked = box->clickedButton();
        answer(clicked == overwrite ? ChangedAnswer::Overwrite
               : clicked == beside  ? ChangedAnswer::SaveBeside
                                    : ChangedAnswer::Cancel);
    });
    box->open();
}

// Nothing waits on this box: it opens and deletes itself when dismissed.
void RemoteViewerHost::ShowMessage(const QString& text) {
    auto* box = PlainMessage::make(QMessageBox::Warning, QStringLiteral("1Quillon"), text,
                                   QMessageBox::Ok, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
