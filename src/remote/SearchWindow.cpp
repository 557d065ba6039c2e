/*
 * Builds a search dialog that turns its fields into SearchCriteria, runs the search through the
 * RemoteSearch it owns, and adds each hit as a row while results arrive. Each row stores, under
 * kHitRole, the index of its hit in m_search.Hits(), so SelectedHits maps rows back to hits
 * whatever order the rows are in. Download and Open Folder are sent out as signals. Delete runs
 * through m_search, and its deleted signal removes matching rows. UpdateButtons is called after
 * every change of running, deleting or selection state to keep the buttons consistent.
 */
#include "SearchWindow.h"

#include "PlainMessage.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The hit index is kept in column 0 under this role and read back only by SelectedHits.
constexpr int kHitRole = Qt::UserRole + 1;

QLineEdit* field(QWidget* parent, const char* name, const QString& text = {}) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // With auto-default off, Enter in a field triggers only the dialog's default button (Find),
    // never whichever button last had focus.
    b->setAutoDefault(false);
    return b;
}

} // namespace

SearchWindow::SearchWindow(SessionCopy connection, const QString& folder, QWidget* parent)
    : QDialog(parent), m_search(std::move(connection)) {
    setObjectName(QStringLiteral("find_window"));
    setWindowTitle(QStringLiteral("Find on the Server"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_folder = field(this, "find_folder", folder);
    m_patterns = field(this, "find_patterns", QStringLiteral("*"));
    m_patterns->setToolTip(QStringLiteral("Names to find, with * and ?, separated by ;"));
    m_minSize = field(this, "find_min_size");
    m_maxSize = field(this, "find_max_size");
    m_minSize->setPlaceholderText(QStringLiteral("bytes, optional"));
    m_maxSize->setPlaceholderText(QStringLiteral("bytes, optional"));
    auto* sizes = new QHBoxLayout;
    sizes->addWidget(m_minSize);
    sizes->addWidget(new QLabel(QStringLiteral("to"), this));
    sizes->addWidget(m_maxSize);
    m_useAfter = new QCheckBox(QStringLiteral("Changed after"), this);
    m_useAfter->setObjectName(QStringLiteral("find_use_after"));
    // The "after" date starts one week back and the "before" date starts now. Neither counts until
    // its checkbox is ticked.
    m_after = new QDateTimeEdit(QDateTime::currentDateTime().addDays(-7), this);
    m_after->setObjectName(QStringLiteral("find_after"));
    m_useBefore = new QCheckBox(QStringLiteral("Changed before"), this);
    m_useBefore->setObjectName(QStringLiteral("find_use_before"));
    m_before = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    m_before->setObjectName(QStringLiteral("find_before"));
    for (QDateTimeEdit* e : {m_after, m_before})
        e->setCalendarPopup(true);
    auto* dates = new QHBoxLayout;
    dates->addWidget(m_useAfter);
    dates->addWidget(m_after);
    dates->addWidget(m_useBefore);
    dates->addWidget(m_before);
    form->addRow(QStringLiteral("Look in"), m_folder);
    form->addRow(QStringLiteral("Names"), m_patterns);
    form->addRow(QStringLiteral("Size"), sizes);
    form->addRow(QStringLiteral("Time"), dates);
    layout->addLayout(form);

    auto* run = new QHBoxLayout;
    m_start = button(this, "find_start", QStringLiteral("Find"));
    m_start->setDefault(true);
    m_stop = button(this, "find_stop", QStringLiteral("Stop"));
    run->addWidget(m_start);
    run->addWidget(m_stop);
    run->addStretch();
    layout->addLayout(run);

    m_results = new QTreeWidget(this);
    m_results->setObjectName(QStringLiteral("find_results"));
    m_results->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Folder"),
                                QStringLiteral("Size"), QStringLiteral("Modified")});
    m_results->setRootIsDecorated(false);
    m_results->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Column 1 (Folder) takes the spare width.
    m_results->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    layout->addWidget(m_results, 1);

    auto* actions = new QHBoxLayout;
    m_download = button(this, "find_download", QStringLiteral("Download"));
    m_delete = button(this, "find_delete", QStringLiteral("Delete"));
    m_open = button(this, "find_open_folder", QStringLiteral("Open Folder"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("find_status"));
    m_status->setTextFormat(Qt::PlainText);
    actions->addWidget(m_download);
    actions->addWidget(m_delete);
    actions->addWidget(m_open);
    actions->addWidget(m_status, 1);
    layout->addLayout(actions);
    resize(720, 480);

    connect(m_start, &QPushButton::clicked, this, &SearchWindow::StartSearch);
    // Stop goes straight to the search, and the button is enabled only while m_search.Running().
    connect(m_stop, &QPushButton::clicked, &m_search, &RemoteSearch::Stop);
    connect(&m_search, &RemoteSearch::found, this, &SearchWindow::AddHit);
    connect(&m_search, &RemoteSearch::searching, this, [this](const QString& folder) {
        // The count is the number of rows shown at the moment the folder signal arrives.
        m_status->setText(QStringLiteral("Searching %1 (%2 found)")
                              .arg(folder)
                              .arg(m_results->topLevelItemCount()));
    });
    connect(&m_search, &RemoteSearch::finished, this, &SearchWindow::Ended);
    connect(m_results, &QTreeWidget::itemSelectionChanged, this, &SearchWindow::UpdateButtons);
    connect(m_download, &QPushButton::clicked, this,
            [this] { emit downloadRequested(SelectedHits()); });
    connect(m_open, &QPushButton::clicked, this, [this] {
        const QList<SearchHit> hits = SelectedHits();
        // Only the first selected hit's folder is requested.
        if (!hits.isEmpty()) emit folderRequested(hits.first().folder);
    });
    connect(m_delete, &QPushButton::clicked, this, &SearchWindow::DeleteSelected);
    // The row goes with its file.
    connect(&m_search, &RemoteSearch::deleted, this, [this](const SearchHit& hit) {
        // A row matches by exact name in column 0 and by folder in column 1, so a file of the same
        // name in another folder keeps its row. Other rows keep their stored indices, since those
        // do not depend on row position.
        for (QTreeWidgetItem* row : m_results->findItems(hit.entry.name, Qt::MatchExactly)) {
            if (row->text(1) == hit.folder) delete row;
        }
    });
    connect(&m_search, &RemoteSearch::deletesFinished, this, [this](const QStringList& failures) {
        // Each failure string is joined with "; " after the prefix.
        m_status->setText(failures.isEmpty()
                              ? QStringLiteral("Deleted")
                              : QStringLiteral("Not deleted: ") + failures.join(QStringLiteral("; ")));
        UpdateButtons();
    });
    UpdateButtons();
}

SearchCriteria SearchWindow::Criteria(QString* message) const {
    SearchCriteria c;
    // Splits on ';' and trims each piece, dropping blank ones; for example "*.txt; ;a?" gives
    // ["*.txt", "a?"].
    for (const QString& p : m_patterns->text().split(u';', Qt::SkipEmptyParts)) {
        if (!p.trimmed().isEmpty()) c.patterns << p.trimmed();
    }
    // A blank field leaves the criteria's default. A non-number or a negative value writes a
    // message and also leaves the default, and message must not be null. When both size fields are
    // bad, the second call's message replaces the first.
    const auto bytes = [message](QLineEdit* e, qint64* into) {
        if (e->text().trimmed().isEmpty()) return;
        bool ok = false;
        const qint64 v = e->text().trimmed().toLongLong(&ok);
        if (!ok || v < 0) {
            *message = QStringLiteral("A size is a number of bytes: \"%1\"").arg(e->text());
            return;
        }
        *into = v;
    };
    bytes(m_minSize, &c.minSize);
    bytes(m_maxSize, &c.maxSize);
    // Dates are compared in UTC, converted from the editors' local time.
    if (m_useAfter->isChecked()) c.after = m_after->dateTime().toUTC();
    if (m_useBefore->isChecked()) c.before = m_before->dateTime().toUTC();
    return c;
}

void SearchWindow::StartSearch() {
    QString message;
    const SearchCriteria criteria = Criteria(&message);
    // Invalid criteria show their message and leave the earlier results in place.
    if (!message.isEmpty()) {
        m_status->setText(message);
        return;
    }
    // Rows are cleared before Start so that the indices of new rows line up with the new search's
    // hits.
    m_results->clear();
    m_search.Start(m_folder->text().trimmed(), criteria);
    UpdateButtons();
}

void SearchWindow::AddHit(const SearchHit& hit) {
    const QLocale locale;
    auto* row = new QTreeWidgetItem(m_results);
    row->setText(0, hit.entry.name);
    row->setText(1, hit.folder);
    // Folders show the word "Folder", a negative size (unknown) shows blank, and any other size is
    // a locale-formatted byte count.
    row->setText(2, hit.entry.kind == RemoteEntry::Folder ? QStringLiteral("Folder")
                    : hit.entry.size >= 0                 ? locale.toString(hit.entry.size)
                                                          : QString());
    row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    row->setText(3, hit.entry.modified.isValid()
                        ? locale.toString(hit.entry.modified.toLocalTime(), QLocale::ShortFormat)
                        : QString());
    // Relies on the hit behind this signal already being the last element of Hits(), so its index
    // is size() - 1.
    row->setData(0, kHitRole, m_search.Hits().size() - 1);
}

void SearchWindow::Ended(bool complete, const QString& message) {
    // A complete search reports hits and folders searched. An interrupted one reports hits and the
    // search's message, and unreadable folders are counted and listed in the tooltip, one per
    // line.
    QString text = complete ? QStringLiteral("%1 found in %2 folders")
                                  .arg(m_search.Hits().size())
                                  .arg(m_search.FoldersSearched())
                            : QStringLiteral("%1 found; the search ended: %2")
                                  .arg(m_search.Hits().size())
                                  .arg(message);
    if (!m_search.Unread().isEmpty())
        text += QStringLiteral("; %1 folders could not be read").arg(m_search.Unread().size());
    m_status->setText(text);
    m_status->setToolTip(m_search.Unread().join(u'\n'));
    UpdateButtons();
}

QList<SearchHit> SearchWindow::SelectedHits() const {
    QList<SearchHit> hits;
    for (QTreeWidgetItem* row : m_results->selectedItems()) {
        const int at = row->data(0, kHitRole).toInt();
        // Indices outside Hits() are skipped, so a stale row yields nothing instead of a wrong
        // hit.
        if (at >= 0 && at < m_search.Hits().size()) hits << m_search.Hits()[at];
    }
    return hits;
}

void SearchWindow::DeleteSelected() {
    QList<SearchHit> files;
    for (const SearchHit& hit : SelectedHits()) {
        // Only non-folder hits are deleted.
        if (hit.entry.kind != RemoteEntry::Folder) files << hit;
    }
    // Nothing happens without a file or while a search or a delete is running.
    if (files.isEmpty() || m_search.Running() || m_search.Deleting()) return;
    // The question waits in a loop of its own, in which this window may be closed.
    const QPointer<SearchWindow> self(this);
    // The window deletes itself on close, so if it was closed during the question, self is null
    // and no member is touched.
    if (PlainMessage::question(this, QStringLiteral("1Quillon"),
                               QStringLiteral("Delete %1 file(s) on the server?")
                                   .arg(files.size())) != QMessageBox::Yes ||
        !self)
        return;
    m_search.DeleteFiles(files);
    UpdateButtons();
}

void SearchWindow::UpdateButtons() {
    // Find is blocked while searching or deleting, while Stop works only for a search. Delete
    // needs a selection and an idle search; Download and Open Folder need only a selection.
    const bool running = m_search.Running() || m_search.Deleting();
    const bool chosen = !m_results->selectedItems().isEmpty();
    m_start->setEnabled(!running);
    m_stop->setEnabled(m_search.Running());
    m_download->setEnabled(chosen);
    m_delete->setEnabled(chosen && !running);
    m_open->setEnabled(chosen);
}
