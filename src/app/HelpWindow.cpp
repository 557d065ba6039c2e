/*
 * Shows the README as Markdown in a text browser inside a dialog. DocumentPath picks the file.
 * ShowSection loads it, parsing again only when the path changes, and places the cursor at the
 * first matching heading. OpenLink takes every click: fragment-only links scroll within the text,
 * and the rest resolve against the README's folder and go to the desktop. When nothing opens a
 * link, a note appears under the text until the next ShowSection.
 */
#include "HelpWindow.h"

#include "DialogFit.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("help_window"));
    setWindowTitle(QStringLiteral("1Quillon Help"));
    auto* layout = new QVBoxLayout(this);
    m_text = new QTextBrowser(this);
    m_text->setObjectName(QStringLiteral("help_text"));
    // With its own link handling off, every click reaches OpenLink instead of replacing the shown
    // document.
    m_text->setOpenLinks(false);
    connect(m_text, &QTextBrowser::anchorClicked, this, &HelpWindow::OpenLink);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("help_note"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    // Hidden until a link cannot be opened.
    m_note->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_note);
    layout->addWidget(buttons);
    resize(760, 620);
}

QString HelpWindow::DocumentPath() {
    const QString installed = QCoreApplication::applicationDirPath() +
                              QStringLiteral("/../share/doc/1Quillon/README.md");
    // cleanPath folds the "bin/.." step, so /opt/bin/../share/doc/x/README.md becomes
    // /opt/share/doc/x/README.md.
    if (QFileInfo::exists(installed)) return QDir::cleanPath(installed);
#ifdef QUILLON_SOURCE_DIR
    const QString source = QStringLiteral(QUILLON_SOURCE_DIR "/README.md");
    if (QFileInfo::exists(source)) return source;
#endif
    return QString();
}

bool HelpWindow::ShowSection(const QString& section) {
    const QString path = DocumentPath();
    QFile file(path);
    // An empty path opens nothing, so both cases show the same explanation in the window itself,
    // still brought to the front, with false returned.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        m_text->setPlainText(QStringLiteral(
            "The documentation is not installed: README.md was not found beside the program "
            "(share/doc/1Quillon) nor in the source tree it was built from."));
        show();
        raise();
        return false;
    }
    // m_loaded skips parsing again when the same file is shown once more. The base URL is set
    // before the Markdown so relative links and images resolve against the README's folder.
    if (m_loaded != path) {
        m_text->document()->setBaseUrl(QUrl::fromLocalFile(path));
        m_text->setMarkdown(QString::fromUtf8(file.readAll()));
        m_loaded = path;
    }
    // A note left by an earlier failed link goes away with each showing.
    m_note->hide();
    // The cursor goes to the top first, so an empty section or a section no heading matches shows
    // the document from its start.
    m_text->moveCursor(QTextCursor::Start);
    if (!section.isEmpty()) {
        // Headings are blocks with a heading level; the first that names the section.
        for (QTextBlock b = m_text->document()->begin(); b.isValid(); b = b.next()) {
            // The match is a case-insensitive substring of the heading text, so "install" finds a
            // heading "Installing", and only the first such heading counts.
            if (b.blockFormat().headingLevel() > 0 &&
                b.text().contains(section, Qt::CaseInsensitive)) {
                QTextCursor at(b);
                m_text->setTextCursor(at);
                m_text->ensureCursorVisible();
                break;
            }
        }
    }
    show();
    raise();
    activateWindow();
    return true;
}

void HelpWindow::OpenLink(const QUrl& url) {
    // A link within the document moves to its heading.
    if (url.scheme().isEmpty() && url.path().isEmpty() && !url.fragment().isEmpty()) {
        m_text->scrollToAnchor(url.fragment());
        return;
    }
    const QUrl target = url.isRelative() ? m_text->document()->baseUrl().resolved(url) : url;
    if (QDesktopServices::openUrl(target)) return;
    m_note->setText(QStringLiteral("No program could open %1: copy the address into a browser.")
                        .arg(target.toString()));
    m_note->show();
}
