/*
 * Builds the queue tree from `TreeRecord` trees and back, so `load` and `save` keep each record's
 * text, columns, state block and hint. Each change (`append`, `remove`, `moveTopLevel`,
 * `setColumn`, `setState`, `clear`) is wrapped in Qt's change notifications and keeps
 * `rowInParent` and the `scanFrom` hints in step. A change that can leave an item waiting lowers
 * `scanFrom` on every ancestor, so a scan that starts there still reaches it. `data()` turns the
 * columns into display text, state roles, icon names and a tooltip built by `hint()`.
 */
#include "QueueModel.h"

#include <algorithm>
#include <functional>

namespace {

// Ten headers; the working queue shows nine columns, so its "Error" header is never asked for.
const char* const kHeaders[] = {"Remote",   "Action",   "Local",    "Size(Bytes)", "Status",
                                "Attempts", "Ftp Site", "UserName", "PassWord",    "Error"};

// Rebuilds a subtree depth first, giving each child its vector position as `rowInParent`.
// `scanFrom` keeps its default of 0, so a freshly built tree is scanned from its first row.
std::unique_ptr<QueueItem> itemOf(const TreeRecord& record, QueueItem* parent) {
    auto item = std::make_unique<QueueItem>();
    item->text = record.text;
    item->columns = record.columns;
    item->block = record.state;
    item->hint = record.hint;
    item->parent = parent;
    for (const TreeRecord& child : record.children) {
        item->children.push_back(itemOf(child, item.get()));
        item->children.back()->rowInParent = int(item->children.size()) - 1;
    }
    return item;
}

// The reverse of `itemOf`; the fields that are not stored (`rowInParent`, `scanFrom`, `retryAt`,
// `remoteAbsent`, `note`, `lastError`) are not carried over.
TreeRecord recordOf(const QueueItem& item) {
    TreeRecord r;
    r.text = item.text;
    r.columns = item.columns;
    r.state = item.block;
    r.hint = item.hint;
    for (const auto& child : item.children)
        r.children.push_back(recordOf(*child));
    return r;
}

} // namespace

// Number n reads `columns[n-1]`, e.g. `column(5)` is `columns[4]`, the "Attempts" column. A number
// past the stored columns gives an empty array.
QByteArray QueueItem::column(int number) const {
    if (number == 0) return text;
    return number - 1 < columns.size() ? columns[number - 1] : QByteArray();
}

namespace {

// The item may now be waiting: no scan may pass over it.
void lowerScanHints(QueueItem* item) {
    // Climbs to the root, lowering each ancestor's `scanFrom` to the row of the child on the path.
    // Example: an item at row 4 of a folder at root row 2 gives the folder `min(scanFrom, 4)` and
    // the root `min(scanFrom, 2)`.
    for (QueueItem* c = item; c->parent; c = c->parent)
        c->parent->scanFrom = std::min(c->parent->scanFrom, c->rowInParent);
}

bool waiting(int state) {
    return state == FolderWaiting || state == FileWaiting;
}

} // namespace

// States 5 and 6, and any unknown number, get the question icon.
QString QueueStateIconName(int state) {
    switch (state) {
    case FolderWaiting:
        return QStringLiteral("folder");
    case FolderActive:
    case FolderExpanded:
        return QStringLiteral("folder-open");
    case DownloadFolderDone:
    case UploadFolderDone:
    case DownloadDone:
    case UploadDone:
        return QStringLiteral("emblem-default");
    case FolderCancelled:
    case FileCancelled:
        return QStringLiteral("process-stop");
    case FileWaiting:
        return QStringLiteral("appointment-soon");
    case FileActive:
        return QStringLiteral("media-playback-start");
    case Failed:
        return QStringLiteral("dialog-error");
    case Skipped:
        return QStringLiteral("media-skip-forward");
    default:
        return QStringLiteral("dialog-question");
    }
}

bool QueueStateNeedsAttention(int state) {
    return state == Failed || state == Skipped || state == FileCancelled ||
           state == FolderCancelled;
}

QueueModel::QueueModel(bool failedQueue, QObject* parent)
    : QAbstractItemModel(parent), m_failed(failedQueue), m_root(std::make_unique<QueueItem>()) {}

QueueModel::~QueueModel() = default;

QueueItem* QueueModel::itemAt(const QModelIndex& index) const {
    // An invalid index stands for the invisible root, as Qt's parent of the top-level rows.
    return index.isValid() ? static_cast<QueueItem*>(index.internalPointer()) : m_root.get();
}

QModelIndex QueueModel::indexOf(const QueueItem* item, int column) const {
    // Null or the root gives the invalid index, so top-level rows report no parent.
    if (!item || item == m_root.get()) return {};
    return createIndex(item->row(), column, const_cast<QueueItem*>(item));
}

bool QueueModel::contains(const QueueItem* item) const {
    // True only when the parent chain reaches this model's root. It reads the parent pointers, so
    // a freed item must not be passed.
    for (const QueueItem* i = item; i; i = i->parent) {
        if (i == m_root.get()) return true;
    }
    return false;
}

QueueItem* QueueModel::append(QueueItem* parent, std::unique_ptr<QueueItem> item) {
    if (!parent) parent = m_root.get();
    const int row = int(parent->children.size());
    // `parent` and `rowInParent` are set before `lowerScanHints`, which reads both; the hint is
    // lowered because the new item may be waiting.
    beginInsertRows(indexOf(parent), row, row);
    item->parent = parent;
    item->rowInParent = row;
    QueueItem* added = item.get();
    parent->children.push_back(std::move(item));
    lowerScanHints(added);
    endInsertRows();
    return added;
}

bool QueueModel::moveTopLevel(QueueItem* item, int by) {
    if (!item || item->parent != m_root.get()) return false;
    auto& rows = m_root->children;
    const int from = item->row();
    // `by` is clamped to the list: from row 1 with `by` -5 the item goes to row 0; a move that
    // ends where it began does nothing.
    const int to = std::clamp(from + by, 0, int(rows.size()) - 1);
    if (to == from) return false;
    // Qt's destination row is the row the item goes before, counted before the move.
    if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to))
        return false;
    // Trace `[A,B,C,D,E]` with B moving by 2: `to` is 3 (Qt was given 4), the erase leaves
    // `[A,C,D,E]`, and the insert gives `[A,C,D,B,E]`. Every row between the two places shifts, so
    // all rows are renumbered.
    std::unique_ptr<QueueItem> moving = std::move(rows[size_t(from)]);
    rows.erase(rows.begin() + from);
    rows.insert(rows.begin() + to, std::move(moving));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->rowInParent = int(i);
    // The scan looks at every row again: the order of what waits has changed.
    m_root->scanFrom = 0;
    endMoveRows();
    return true;
}

void QueueModel::remove(QueueItem* item) {
    if (!item || item == m_root.get() || !contains(item)) return;
    QueueItem* parent = item->parent;
    const int row = item->row();
    beginRemoveRows(indexOf(parent), row, row);
    // Erasing the `unique_ptr` frees the whole subtree; later siblings move up one row and are
    // renumbered.
    parent->children.erase(parent->children.begin() + row);
    for (size_t i = size_t(row); i < parent->children.size(); ++i)
        parent->children[i]->rowInParent = int(i);
    // Keeps `scanFrom` on the same child when a row before it goes. If the removed row was the
    // hint itself, the hint now names the next child.
    if (row < parent->scanFrom) --parent->scanFrom;
    endRemoveRows();
}

void QueueModel::clear() {
    beginResetModel();
    m_root->children.clear();
    // With no children left, the scan hint starts over at row 0.
    m_root->scanFrom = 0;
    endResetModel();
}

void QueueModel::setColumn(QueueItem* item, int number, const QByteArray& text) {
    // Number 0 or below is ignored, so the main text is never set here. Shorter column lists are
    // padded with empty arrays, e.g. setting column 18 on an item with 9 columns first grows it to
    // 18.
    if (number <= 0) return;
    while (item->columns.size() < number)
        item->columns.append(QByteArray());
    if (item->columns[number - 1] == text) return;
    item->columns[number - 1] = text;
    // Columns past the shown ones are still stored and saved, but no view cell changes, so no
    // signal is sent.
    if (number >= columnCount()) return; // kept in the item, not shown
    const QModelIndex at = indexOf(item, number);
    emit dataChanged(at, at);
}

void QueueModel::setState(QueueItem* item, int state) {
    // The state is the block's image index, the number a queue file saves. Setting the same state
    // sends no signal.
    if (item->block.imageIndex == state) return;
    item->block.imageIndex = state;
    if (waiting(state)) lowerScanHints(item);
    // The whole row: a failed or skipped row reads differently in every column.
    emit dataChanged(indexOf(item, 0), indexOf(item, columnCount() - 1));
}

void QueueModel::setExpanded(QueueItem* item, bool expanded) {
    // Only the flag changes: no signal is sent, since no shown cell depends on it.
    if (expanded) {
        item->block.flags |= TreeItemState::Expanded;
    } else {
        item->block.flags &= ~uint16_t(TreeItemState::Expanded);
    }
}

QList<QueueItem*> QueueModel::items() const {
    QList<QueueItem*> all;
    // Pre-order walk that leaves out the invisible root.
    std::function<void(QueueItem*)> walk = [&](QueueItem* item) {
        for (const auto& child : item->children) {
            all.append(child.get());
            walk(child.get());
        }
    };
    walk(m_root.get());
    return all;
}

void QueueModel::resetScanHints() {
    std::function<void(QueueItem*)> walk = [&](QueueItem* item) {
        item->scanFrom = 0;
        for (const auto& child : item->children)
            walk(child.get());
    };
    walk(m_root.get());
}

TreeRecord QueueModel::toRecord() const {
    return recordOf(*m_root);
}

void QueueModel::fromRecord(const TreeRecord& root) {
    beginResetModel();
    // The old root and all its items are freed; pointers to them are no longer valid.
    m_root = itemOf(root, nullptr);
    endResetModel();
}

bool QueueModel::load(const QString& path, QString* error) {
    // `fromRecord` runs even when `LoadFile` reports an error, so whatever was read stays; the
    // return value is `LoadFile`'s.
    clear();
    TreeRecord root;
    const bool ok = treestream::LoadFile(root, path, error);
    fromRecord(root);
    return ok;
}

bool QueueModel::save(const QString& path, QString* error) const {
    TreeRecord root = toRecord();
    // Only the written copy loses passwords; the items in memory keep theirs. `keep` walks items
    // and records side by side, relying on `recordOf` keeping the child order.
    if (m_passwordKeeper) {
        const std::function<void(const QueueItem&, TreeRecord&)> keep = [&](const QueueItem& item,
                                                                            TreeRecord& record) {
            // Column 8 is stored at index 7. An emptied password is marked by padding to column 21
            // (index 20) and writing "keyring" there.
            constexpr int pass = kPasswordColumn - 1;
            if (record.columns.size() > pass && !record.columns[pass].isEmpty() &&
                m_passwordKeeper(item)) {
                record.columns[pass].clear();
                while (record.columns.size() < kPasswordPlaceColumn)
                    record.columns.append(QByteArray());
                record.columns[kPasswordPlaceColumn - 1] = kPasswordInKeyring;
            }
            for (size_t i = 0; i < item.children.size(); ++i)
                keep(*item.children[i], record.children[i]);
        };
        keep(*m_root, root);
    }
    return treestream::SaveFile(root, path, error);
}

QModelIndex QueueModel::index(int row, int column, const QModelIndex& parent) const {
    const QueueItem* p = itemAt(parent);
    // Out-of-range rows or columns give an invalid index, not a crash.
    if (row < 0 || column < 0 || column >= columnCount() || size_t(row) >= p->children.size())
        return {};
    return createIndex(row, column, p->children[size_t(row)].get());
}

QModelIndex QueueModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return indexOf(itemAt(child)->parent);
}

int QueueModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 cells have children, as Qt tree views expect.
    if (parent.isValid() && parent.column() != 0) return 0;
    return int(itemAt(parent)->children.size());
}

int QueueModel::columnCount(const QModelIndex&) const {
    return m_failed ? 10 : 9;
}

QVariant QueueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const QueueItem* item = itemAt(index);
    switch (role) {
    case Qt::DisplayRole:
        // The password column holds scrambled bytes and is never shown.
        if (index.column() == 8) return QString();
        // Held back by the user (the queue's column 18), or waiting for its next attempt.
        if (index.column() == 5 && !m_failed && item->column(18) == "held")
            return QString::fromUtf8(item->column(5)) + QStringLiteral(" (held)");
        // The held check above returns first, so a held item's note shows in its tooltip but not
        // in its Attempts cell.
        if (index.column() == 5 && !item->note.isEmpty())
            return QString::fromUtf8(item->column(5)) + QStringLiteral(" (") + item->note + u')';
        return QString::fromUtf8(item->column(index.column()));
    case kStateRole:
        return item->state();
    case kShownStateRole:
        // The failed queue's top rows failed; what is inside a failed folder keeps its
        // own state.
        return m_failed && !item->parent->parent ? int(Failed) : item->state();
    // Only the first column gets an icon. Both this and the attention role come from the shown
    // state, so a failed queue's top rows show the error icon.
    case kIconNameRole:
        return index.column() == 0 ? QueueStateIconName(data(index, kShownStateRole).toInt())
                                   : QVariant();
    case kAttentionRole:
        return QueueStateNeedsAttention(data(index, kShownStateRole).toInt());
    case Qt::ToolTipRole:
        return hint(item);
    case Qt::TextAlignmentRole:
        switch (index.column()) {
        case 0:
        case 2:
        case 9:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case 3:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return int(Qt::AlignCenter);
        }
    default:
        return {};
    }
}

QString QueueModel::hint(const QueueItem* item) const {
    QString path;
    // Joins the main texts from the top-level ancestor down with "/", e.g. "pub/dir" over "a.txt"
    // gives "pub/dir/a.txt"; the loop stops before the root.
    for (const QueueItem* at = item; at && at->parent; at = at->parent)
        path = path.isEmpty() ? QString::fromUtf8(at->text)
                              : QString::fromUtf8(at->text) + u'/' + path;
    // States 0 to 7 are folder states; every file state is 8 or above.
    const bool folder = item->state() < FileWaiting;
    QString text = path;
    // The transfer-type line needs the ASCII rule to be set, and it is added only for files.
    if (!folder && isAsciiPath)
        text += isAsciiPath(path) ? QStringLiteral("\nTransfer type: ASCII (line ends converted)")
                                  : QStringLiteral("\nTransfer type: binary (bytes as they are)");
    const QByteArray error = item->column(9);
    if (m_failed && !error.isEmpty()) text += QStringLiteral("\n") + QString::fromUtf8(error);
    // A waiting or active item is still being tried, so its last error is shown; a finished one's
    // is not.
    const bool pending = item->state() == FileWaiting || item->state() == FolderWaiting ||
                         item->state() == FileActive || item->state() == FolderActive;
    if (!m_failed && pending && !item->lastError.isEmpty())
        text += QStringLiteral("\nLast attempt failed: ") + item->lastError;
    if (!item->note.isEmpty()) text += QStringLiteral("\n") + item->note;
    // How a transferred file was found whole (the queue's column 16).
    const QByteArray verified = item->column(16);
    if (!folder && !verified.isEmpty())
        text += QStringLiteral("\nVerified: ") + QString::fromUtf8(verified);
    return text;
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Sections past `columnCount()` are refused, which hides the Error header from the working
    // queue.
    if (section < 0 || section >= columnCount()) return {};
    return QLatin1String(kHeaders[section]);
}
