/*
 * Builds the queue panel: a bar with start, pause and close buttons over a tab widget whose two
 * pages each hold a tree view on one of the queue manager's models, the working queue and the
 * failed queue. Each page's tool buttons and right-click menu come from one list of commands,
 * whose lambdas call the queue manager's helpers or the scheduler and often end with ScanQueue so
 * new work is picked up. The pause button's checked state is the shared stop flag that
 * processing() reports, and holdSelected and prioritiseSelected scan only while it is clear. Views
 * reapply column widths and folder expansion after each model reset and write expand and collapse
 * back into the items.
 */
#include "QueuePages.h"

#include "PlainMessage.h"
#include "QueueManager.h"
#include "QueueModel.h"
#include "QueueRowDelegate.h"
#include "QueueScheduler.h"
#include "QueueStatusDelegate.h"
#include "ThemeIcon.h"
#include "ToolButton.h"

#include <QAction>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// Widths of the columns Remote to Error; Ftp Site, UserName and PassWord are hidden.
void layColumns(QTreeView* view, const QueueModel& model) {
    // The failed queue takes the second table, which adds a tenth width of 500 for its last
    // column.
    const bool failed = model.failedQueue();
    const int working[] = {215, 55, 220, 85, 100, 76, 70, 77, 89};
    const int failing[] = {215, 50, 220, 85, 50, 70, 70, 77, 83, 500};
    for (int c = 0; c < model.columnCount(); ++c)
        view->setColumnWidth(c, failed ? failing[c] : working[c]);
    // Hidden only in this view; the model still holds those columns for code that reads the items.
    for (int c : {6, 7, 8})
        view->setColumnHidden(c, true);
}

// Makes a read-only tree view on one queue model with multi-row selection, and keeps its column
// layout and folder state in step with the model through connections that end with the view.
QTreeView* queueView(QueueModel& model, const char* name, QWidget* parent) {
    auto* view = new QTreeView(parent);
    view->setObjectName(QLatin1String(name));
    view->setModel(&model);
    // The delegate is parented to the view and is destroyed with it; it draws each row's state
    // icon and colour.
    view->setItemDelegate(new QueueRowDelegate(view));
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cells are never edited in place; every change goes through the commands.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setUniformRowHeights(true);
    // Sorting stays off because the row order is the order the queue runs in, which Move Up and
    // Move Down change.
    view->setSortingEnabled(false);
    view->setAllColumnsShowFocus(true);
    layColumns(view, model);
    // A reset of the model (a load, a replace) would show the hidden columns again.
    QObject::connect(&model, &QAbstractItemModel::modelReset, view,
                     [view, &model] { layColumns(view, model); });
    // New rows come into sight as they are queued.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, view,
                     [view, &model](const QModelIndex& parent, int, int last) {
                         // Only top-level inserts scroll the view; rows added inside a folder
                         // leave it where it is.
                         if (!parent.isValid()) view->scrollTo(model.index(last, 0));
                     });
    // Folders open as the queue file had them, and remember what the user does.
    auto restore = [view, &model] {
        // Only expands: a reset leaves every folder closed, so items without the Expanded flag
        // need nothing.
        for (QueueItem* item : model.items()) {
            if (item->block.flags & TreeItemState::Expanded) view->expand(model.indexOf(item));
        }
    };
    // Connected after the layout handler, so on a reset the columns are laid out before folders
    // are opened.
    QObject::connect(&model, &QAbstractItemModel::modelReset, view, restore);
    // The expand() calls made by restore arrive here too, and set a flag the item already has.
    QObject::connect(view, &QTreeView::expanded, &model,
                     [&model](const QModelIndex& i) { model.setExpanded(model.itemAt(i), true); });
    QObject::connect(view, &QTreeView::collapsed, &model,
                     [&model](const QModelIndex& i) { model.setExpanded(model.itemAt(i), false); });
    // The reset handlers cover later loads; this call covers what the model holds now.
    restore();
    QHeaderView* header = view->header();
    // With the last section not stretched, every column keeps the width set above.
    header->setStretchLastSection(false);
    // Columns 1 and 5, and column 4 in the failed queue, cannot be resized by the user.
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(5, QHeaderView::Fixed);
    if (model.failedQueue()) header->setSectionResizeMode(4, QHeaderView::Fixed);
    return view;
}

// The icon of a page's button, by what it does.
struct ButtonIcon {
    // The theme icon's name, and the style pixmap passed along with it as the fallback.
    const char* themeName;
    QStyle::StandardPixmap fallback;
};
// Chooses by the end of the button's object name, so both pages share the rules;
// "Failed_Queue_Export_Button" gets the save icon, and "Failed_Queue_Submit_Button", matching
// none, gets the forward arrow.
ButtonIcon buttonIcon(const QByteArray& button) {
    if (button.endsWith("SaveToFile_Button") || button.endsWith("Export_Button"))
        return {"document-save", QStyle::SP_DialogSaveButton};
    if (button.endsWith("LoadFromFile_Button") || button.endsWith("Import_Button"))
        return {"document-open", QStyle::SP_DialogOpenButton};
    if (button.endsWith("Clear_Button")) return {"edit-clear-all", QStyle::SP_DialogResetButton};
    return {"go-next", QStyle::SP_ArrowForward};
}

// A glyph drawn here in the sizes a tool button takes, so that it never looks disabled.
QIcon drawnIcon(const std::function<void(QPainter& p, qreal size)>& draw) {
    // Renders the callback at 16, 24 and 32 pixels onto transparent pixmaps, so a tool button
    // finds an image drawn at its own size.
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // No pen: the glyphs are filled shapes with no outline.
        p.setPen(Qt::NoPen);
        draw(p, size);
        // The painter is ended before the pixmap is added, so the icon holds the finished drawing.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The start glyph in the text colour.
QIcon playIcon(const QPalette& palette) {
    // A triangle with corners at 30%/20%, 80%/50% and 30%/80% of the side; at 16 pixels that is
    // (4.8, 3.2), (12.8, 8) and (4.8, 12.8).
    return withClearDisabledLook(drawnIcon([&](QPainter& p, qreal size) {
        p.setBrush(palette.color(QPalette::Active, QPalette::ButtonText));
        const QPointF points[] = {{size * 0.3, size * 0.2}, {size * 0.8, size * 0.5},
                                  {size * 0.3, size * 0.8}};
        p.drawPolygon(points, 3);
    }));
}

// The pause glyph in the text colour; while processing is stopped it stands on an amber
// disc.
QIcon pauseIcon(bool stopped, const QPalette& palette) {
    return drawnIcon([&](QPainter& p, qreal size) {
        QColor bars = palette.color(QPalette::Active, QPalette::ButtonText);
        if (stopped) {
            p.setBrush(QColor(0xf0, 0xa0, 0x20));
            p.drawEllipse(QRectF(0, 0, size, size));
            // Black bars on the amber disc, whatever the palette's text colour.
            bars = Qt::black;
        }
        p.setBrush(bars);
        // Each bar is 18% of the side wide and half of it tall, starting a quarter down, with left
        // edges at 30% and 52%; at 16 pixels the bars are 2.88 by 8 at x 4.8 and 8.32, with
        // corners rounded by 0.96.
        const qreal w = size * 0.18, h = size * 0.5, top = size * 0.25;
        p.drawRoundedRect(QRectF(size * 0.3, top, w, h), w / 3, w / 3);
        p.drawRoundedRect(QRectF(size * 0.52, top, w, h), w / 3, w / 3);
    });
}

} // namespace

// Lays out the button bar, then the two pages, then wires the failed queue's tab title; both
// references are held for the widget's whole life.
QueuePages::QueuePages(queue_manager& queues, QueueScheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_queues(queues), m_scheduler(scheduler) {
    setObjectName(QStringLiteral("Panel1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    m_toggleProcessing =
        makeToolButton(this, "Queue_ToggleProcessing", QStringLiteral("Stop Queue Processing"),
                       QStringLiteral("media-playback-pause"), QStyle::SP_MediaPause);
    // Checked means processing is stopped, as the toggled handler and showProcessingState read it.
    m_toggleProcessing->setCheckable(true);
    connect(m_toggleProcessing, &QToolButton::toggled, this, [this](bool stopped) {
        showProcessingState();
        emit processingChanged(stopped);
        // On release the queue is scanned so items that waited while paused can start.
        if (!stopped) m_scheduler.ScanQueue();
    });
    // Draws the unchecked look before any toggle; it touches only this button, so it can run
    // before the other buttons exist.
    showProcessingState();
    m_startTransfer = makeToolButton(this, "Queue_StartTransfer", QStringLiteral("Start Transfer"),
                                     QStringLiteral("media-playback-start"), QStyle::SP_MediaPlay);
    m_startTransfer->setIcon(playIcon(palette()));
    connect(m_startTransfer, &QToolButton::clicked, this, [this] {
        // The flat restart runs first in every case; if the queue is paused, unchecking the toggle
        // fires its handler, which scans, so the return avoids a second scan; otherwise a scan
        // follows only when RestartFlat returns true.
        const bool restarted = m_queues.RestartFlat();
        // Start means start: a paused queue is released (which scans it).
        if (m_toggleProcessing->isChecked()) return m_toggleProcessing->setChecked(false);
        if (restarted) m_scheduler.ScanQueue();
    });
    m_close = makeToolButton(this, "SpeedButton1", QStringLiteral("Close Queue Panel"),
                             QStyle::SP_TitleBarCloseButton);
    // The panel only asks to close; whatever holds it decides.
    connect(m_close, &QToolButton::clicked, this, &QueuePages::closeRequested);
    bar->addWidget(m_startTransfer);
    bar->addWidget(m_toggleProcessing);
    bar->addStretch();
    bar->addWidget(m_close);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("queue_pages"));
    m_queue = queueView(queues.Queue(), "queue", m_pages);
    // Column 4 of the working queue gets a delegate of its own, which takes that column over from
    // the row delegate.
    m_queue->setItemDelegateForColumn(4, new QueueStatusDelegate(m_queue));
    m_failQueue = queueView(queues.FailQueue(), "fail_queue", m_pages);
    // The command lambdas hold these models by reference, so the queue manager must outlive this
    // panel.
    QueueModel& working = queues.Queue();
    QueueModel& failed = queues.FailQueue();
    m_pages->addTab(
        page(m_queue, "queue_popup",
             {{"Queue_SaveToFile_Button", "Queue_SaveQueueToFile", "Export Queue to File",
               "Save Queue to File", [this, &working] { exportQueue(working); }},
              {"Queue_LoadFromFile_Button", "Queue_LoadQueueFromFile", "Import Queue from File",
               "Load Queue From File", [this, &working] { importQueue(working); }},
              {"Queue_Clear_Button", "Queue_ClearQueue", "Clear Queue", "Clear Queue",
               [&working] { working.clear(); }},
              {nullptr, "Queue_CancelTransfer", "", "Cancel Selected Transfer",
               [this] {
                   // Only the first selected item is cancelled; an empty selection does nothing.
                   const QList<QueueItem*> chosen = selected(m_queue);
                   if (!chosen.isEmpty()) m_scheduler.CancelItem(chosen.first());
               }},
              {nullptr, "Queue_AddtoFailedQueue", "", "Move Selected to Failed Queue",
               [this] { m_queues.CopySelectedToFailed(selected(m_queue), true); }},
              {nullptr, "Queue_CopySelectedtotheFailedQueue", "",
               "Copy Selected to the Failed Queue",
               [this] { m_queues.CopySelectedToFailed(selected(m_queue), false); }},
              {nullptr, "Queue_DeleteSelectedItems", "", "Delete Selected Items",
               [this, &working] {
                   const QList<QueueItem*> chosen = selected(m_queue);
                   if (chosen.isEmpty()) return;
                   // Again only the first selected item is cancelled before the deletion.
                   m_scheduler.CancelItem(chosen.first());
                   // Read again: the cancel may have removed completed items.
                   queue_manager::DeleteSelected(working, selected(m_queue));
               }},
              {nullptr, "Queue_DeleteCompletedItems", "", "Delete Completed Items",
               [&working] { queue_manager::DeleteCompleted(working); }},
              // The order the items run in: the next to start is the highest that waits.
              {nullptr, "Queue_MoveUp", "", "Move Up", [this] { moveSelected(-1); }},
              {nullptr, "Queue_MoveDown", "", "Move Down", [this] { moveSelected(1); }},
              {nullptr, "Queue_HoldItems", "", "Hold Selected", [this] { holdSelected(true); }},
              {nullptr, "Queue_ReleaseItems", "", "Release Selected",
               [this] { holdSelected(false); }},
              {nullptr, "Queue_HighPriority", "", "High Priority",
               [this] { prioritiseSelected(true); }},
              {nullptr, "Queue_NormalPriority", "", "Normal Priority",
               [this] { prioritiseSelected(false); }}}),
        QStringLiteral("Working Queue"));
    m_pages->addTab(
        page(m_failQueue, "fail_queue_popup",
             {{"Failed_Queue_Export_Button", "Failed_Queue_Export", "Export Queue to File",
               "Export Queue", [this, &failed] { exportQueue(failed); }},
              {"Failed_Queue_Import_Button", "Failed_Queue_Import", "Import Queue from File",
               "Import Queue", [this, &failed] { importQueue(failed); }},
              {"Failed_Queue_Clear_Button", "Failed_Queue_Clear", "Clear Queue", "Clear Queue",
               [&failed] { failed.clear(); }},
              {"Failed_Queue_Submit_Button", "Failed_Queue_Submit", "Submit for Transfer",
               "Submit Queue for Transfer",
               [this, &working, &failed] {
                   // When the user declines, both queues stay as they are and nothing is scanned.
                   if (!replaceWorkingQueue(working)) return;
                   queue_manager::ReplaceFromTree(working, failed);
                   m_scheduler.ScanQueue();
               }},
              {nullptr, "Failed_Queue_Submit_Selected", "", "Submit Selected for Transfer",
               [this, &working] {
                   // The copies join the working queue without a scan here.
                   queue_manager::CopyItemsForRetry(selected(m_failQueue), working);
               }},
              {nullptr, "Failed_Queue_Delete_Selected", "", "Delete Selected Items",
               [this, &failed] { queue_manager::DeleteSelected(failed, selected(m_failQueue)); }},
              {nullptr, "Failed_Queue_Delete_Completed", "", "Delete Completed Items",
               [&failed] { queue_manager::DeleteCompleted(failed); }}}),
        QStringLiteral("Failed Queue"));
    // The failed queue's tab counts its items, so a failure is seen from the other page.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&failed, signal, this, &QueuePages::showFailedCount);
    // Loads and clears that reset the model retitle the tab too.
    connect(&failed, &QAbstractItemModel::modelReset, this, &QueuePages::showFailedCount);
    // Sets the title for the failed queue as it stands before any signal arrives.
    showFailedCount();
    layout->addLayout(bar);
    layout->addWidget(m_pages);
}

// Builds one page: each command becomes an item of the view's pop-up menu, in list order, and a
// command that names a button also gets a tool button in the bar above the view, wired to the same
// function; the trailing stretch keeps the buttons at the left.
QWidget* QueuePages::page(QTreeView* view, const char* menuName,
                          std::initializer_list<Command> commands) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout;
    // The menu is a child of the view, so it moves and is destroyed with it.
    auto* menu = new QMenu(view);
    menu->setObjectName(QLatin1String(menuName));
    for (const Command& c : commands) {
        QAction* item = menu->addAction(QLatin1String(c.caption));
        item->setObjectName(QLatin1String(c.menu));
        connect(item, &QAction::triggered, this, c.run);
        // Commands with a null button name live in the menu only.
        if (!c.button) continue;
        const ButtonIcon icon = buttonIcon(c.button);
        QToolButton* button = makeToolButton(page, c.button, QLatin1String(c.hint),
                                             QLatin1String(icon.themeName), icon.fallback);
        connect(button, &QToolButton::clicked, this, c.run);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, menu,
            [view, menu](const QPoint& at) { menu->exec(view->viewport()->mapToGlobal(at)); });
    // The view was created under the tab widget; it is moved into the page here, and addTab later
    // gives the page its parent.
    view->setParent(page);
    layout->addLayout(buttons);
    layout->addWidget(view);
    return page;
}

// Moves the selected top-level rows of the working queue by one row, up for a negative by and down
// for a positive one; items inside folders are ignored.
void QueuePages::moveSelected(int by) {
    QueueModel& working = m_queues.Queue();
    QList<QueueItem*> items;
    for (QueueItem* item : selected(m_queue)) {
        if (item->parent == working.root()) items.append(item);
    }
    if (items.isEmpty()) return;
    // Rows keep their order among themselves: the one nearest the edge moves first.
    std::sort(items.begin(), items.end(), [by](const QueueItem* a, const QueueItem* b) {
        // Sorted so the row nearest the edge it moves toward goes first: rows 2 and 3 moving up go
        // 2 to 1, then 3 to 2, keeping their order, where the reverse order would swap them with
        // each other.
        return by < 0 ? a->row() < b->row() : a->row() > b->row();
    });
    for (QueueItem* item : items) {
        const int limit = by < 0 ? 0 : int(working.root()->children.size()) - 1;
        // Only the first item can be at the edge, since each later one lies beyond the one before
        // it, so a return here leaves every row unmoved.
        if (item->row() == limit) return; // at the edge: the selection stays as it is
        working.moveTopLevel(item, by);
    }
    // The selection is rebuilt from the items at their new rows, each selected as a whole row.
    QItemSelectionModel* selection = m_queue->selectionModel();
    selection->clearSelection();
    for (QueueItem* item : items)
        selection->select(working.indexOf(item, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Holds or releases the selected items that are still in the working queue; only a release resets
// the scan hints and may scan.
void QueuePages::holdSelected(bool hold) {
    QueueModel& working = m_queues.Queue();
    for (QueueItem* item : selected(m_queue)) {
        if (!working.contains(item)) continue;
        const int state = item->state();
        if (hold) {
            // A transfer under way stops; what it wrote stays, to be resumed on release.
            if (state == FileActive || state == FolderActive) m_scheduler.CancelItem(item);
            // The cancel may take the item out of the queue, so membership is checked again before
            // holding.
            if (working.contains(item)) queue_manager::SetHeld(working, item, true);
            continue;
        }
        // A release leaves items that were not held untouched.
        if (!queue_manager::Held(item)) continue;
        queue_manager::SetHeld(working, item, false);
        // A cancelled item is put back into the waiting state WaitingState gives for it.
        if (state == FileCancelled || state == FolderCancelled)
            working.setState(item, queue_manager::WaitingState(state));
    }
    if (hold) return;
    working.resetScanHints();
    // processing() is true while the toggle is checked, that is stopped, so the scan runs only
    // while processing is enabled.
    if (!processing()) m_scheduler.ScanQueue();
}

// Marks the selected top-level rows high or normal priority, skipping rows inside folders, and
// scans unless processing is stopped, whichever way the priority went.
void QueuePages::prioritiseSelected(bool high) {
    QueueModel& working = m_queues.Queue();
    for (QueueItem* item : selected(m_queue)) {
        if (item->parent == working.root()) queue_manager::SetHighPriority(working, item, high);
    }
    if (!processing()) m_scheduler.ScanQueue();
}

QList<QueueItem*> QueuePages::selected(QTreeView* view) const {
    // Both views are made by queueView on a QueueModel, which this cast relies on.
    auto* model = static_cast<QueueModel*>(view->model());
    QList<QueueItem*> items;
    // selectedRows(0) gives one column-0 index per fully selected row, so a row is listed once
    // however many cells it has.
    for (const QModelIndex& index : view->selectionModel()->selectedRows(0))
        items.append(model->itemAt(index));
    return items;
}

// Asks for a file to write; a cancelled dialog or no name does nothing, and a failed save shows
// the model's error text.
void QueuePages::exportQueue(QueueModel& model) {
    QFileDialog dialog(this, QStringLiteral("Export Queue To File..."));
    dialog.setObjectName(QStringLiteral("save_queue"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Queue Files (*.uque)"));
    // A name typed without a suffix gets ".uque" added.
    dialog.setDefaultSuffix(QStringLiteral("uque"));
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    QString error;
    if (!model.save(dialog.selectedFiles().first(), &error))
        PlainMessage::critical(this, QStringLiteral("1Quillon"), error);
}

void QueuePages::importQueue(QueueModel& model) {
    QFileDialog dialog(this, QStringLiteral("Select File To Import"));
    dialog.setObjectName(QStringLiteral("load_queue"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QStringLiteral("Queue Files (*.uque)"));
    dialog.setDefaultSuffix(QStringLiteral("uque"));
    // Only an existing file can be chosen.
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    QString error;
    if (!model.load(dialog.selectedFiles().first(), &error))
        PlainMessage::critical(this, QStringLiteral("1Quillon"), error);
    // A queue exported while it ran: its running items wait again.
    queue_manager::ResumeInterrupted(model);
}

bool QueuePages::replaceWorkingQueue(const QueueModel& working) {
    // rowCount() without a parent counts top-level rows only, so a folder counts as one item.
    const int rows = working.rowCount();
    // An empty working queue is replaced without a question.
    if (rows == 0) return true;
    const QString text =
        QStringLiteral("The working queue holds %1 item(s). Replace them with the failed "
                       "queue's items?")
            .arg(rows);
    // For 3 rows the text reads "The working queue holds 3 item(s)..."; any answer but Yes keeps
    // the queue.
    return PlainMessage::question(this, QStringLiteral("Submit Queue for Transfer"), text) ==
           QMessageBox::Yes;
}

void QueuePages::showFailedCount() {
    // Top-level rows only: 4 gives "Failed Queue (4)" and 0 gives the plain title.
    const int failed = m_queues.FailQueue().rowCount();
    // The failed view's parent is the page that page() put it on, which is the tab to retitle.
    const int page = m_pages->indexOf(m_failQueue->parentWidget());
    m_pages->setTabText(page, failed == 0 ? QStringLiteral("Failed Queue")
                                          : QStringLiteral("Failed Queue (%1)").arg(failed));
}

bool QueuePages::processing() const {
    // True while the toggle is pressed in, that is while processing is stopped.
    return m_toggleProcessing->isChecked();
}

void QueuePages::toggleProcessing() {
    // toggle() emits toggled, so this runs the same handler as a click: redraw, signal and, on
    // release, a scan.
    m_toggleProcessing->toggle();
}

void QueuePages::showProcessingState() {
    const bool stopped = m_toggleProcessing->isChecked();
    // The tooltip names what a click will do next.
    m_toggleProcessing->setToolTip(stopped ? QStringLiteral("Enable Queue Processing")
                                           : QStringLiteral("Stop Queue Processing"));
    // The pause glyph stays (a ▶ here would read as a second "Start Transfer"); pressed
    // in, it says in words that processing is stopped.
    m_toggleProcessing->setIcon(pauseIcon(stopped, palette()));
    m_toggleProcessing->setText(stopped ? QStringLiteral("Paused") : QString());
    // Text shows beside the icon only while stopped; otherwise the button is icon-only.
    m_toggleProcessing->setToolButtonStyle(stopped ? Qt::ToolButtonTextBesideIcon
                                                   : Qt::ToolButtonIconOnly);
}

void QueuePages::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only palette changes matter: the drawn glyphs keep the colours of the palette they were
    // drawn with.
    if (event->type() != QEvent::PaletteChange) return;
    // The base handler has run first, so palette() already returns the new palette.
    m_startTransfer->setIcon(playIcon(palette()));
    showProcessingState();
}

void QueuePages::setQueueBackground(int winColour) {
    // Only the working queue's view takes the colour.
    paintBase(m_queue, winColour);
}
