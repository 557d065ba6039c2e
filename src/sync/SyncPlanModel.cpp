/*
 * Keeps a copy of a plan's actions with a parallel list of ticks, one per row, so the two lists
 * must always have the same length and be indexed alike. setPlan fills both, and the table's check
 * box (setData) and Resolve change ticks afterwards. Each tick change emits choiceChanged, so a
 * listener can recompute Summary and ServerDeletions. Chosen hands the ticked actions back in the
 * plan's order for running.
 */
#include "SyncPlanModel.h"

#include <QLocale>

SyncPlanModel::SyncPlanModel(QObject* parent) : QAbstractTableModel(parent) {}

QString SyncPlanModel::ActionText(SyncAction::Kind kind) {
    switch (kind) {
    case SyncAction::Upload:
        return QStringLiteral("Upload");
    case SyncAction::Download:
        return QStringLiteral("Download");
    case SyncAction::DeleteLocal:
        return QStringLiteral("Delete here");
    case SyncAction::DeleteRemote:
        return QStringLiteral("Delete on the server");
    case SyncAction::Conflict:
        return QStringLiteral("Conflict");
    case SyncAction::Skip:
        break;
    }
    return QStringLiteral("Skip");
}

void SyncPlanModel::setPlan(const SyncPlan& plan) {
    beginResetModel();
    m_actions = plan.actions;
    m_ticked.clear();
    // Only actions that change something start ticked; conflicts and skips start unticked and
    // never get a check box.
    for (const SyncAction& a : m_actions)
        m_ticked.append(a.Acts());
    endResetModel();
    // Emitted after the reset, so listeners read the new ticks.
    emit choiceChanged();
}

QList<SyncAction> SyncPlanModel::Chosen() const {
    QList<SyncAction> chosen;
    for (qsizetype i = 0; i < m_actions.size(); ++i)
        if (m_ticked[i]) chosen.append(m_actions[i]);
    return chosen;
}

int SyncPlanModel::ServerDeletions() const {
    int n = 0;
    // Counts over Chosen, so a server deletion the user unticked is not counted.
    for (const SyncAction& a : Chosen())
        n += a.kind == SyncAction::DeleteRemote;
    return n;
}

QString SyncPlanModel::Summary() const {
    const QLocale locale;
    int up = 0, down = 0, delHere = 0, delThere = 0, conflicts = 0;
    qint64 upBytes = 0, downBytes = 0;
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        const SyncAction& a = m_actions[i];
        // Conflicts are counted before the tick check because they carry no tick and are reported
        // whether chosen or not.
        if (a.kind == SyncAction::Conflict) ++conflicts;
        if (!m_ticked[i]) continue;
        switch (a.kind) {
        case SyncAction::Upload:
            ++up;
            upBytes += a.bytes;
            break;
        case SyncAction::Download:
            ++down;
            downBytes += a.bytes;
            break;
        case SyncAction::DeleteLocal:
            ++delHere;
            break;
        case SyncAction::DeleteRemote:
            ++delThere;
            break;
        default:
            break;
        }
    }
    // Skips are never counted, so a plan of only skips, or one with every tick taken off and no
    // conflicts, gives this text.
    if (!up && !down && !delHere && !delThere && !conflicts)
        return QStringLiteral("Nothing to do: the folders are in step");
    QStringList parts;
    // All five parts appear even when zero: one ticked upload alone still lists "0 download(s)"
    // and the deletion and conflict counts.
    parts
        << QStringLiteral("%1 upload(s) (%2)").arg(up).arg(locale.formattedDataSize(upBytes))
        << QStringLiteral("%1 download(s) (%2)").arg(down).arg(locale.formattedDataSize(downBytes))
        << QStringLiteral("%1 deletion(s) here").arg(delHere)
        << QStringLiteral("%1 deletion(s) on the server").arg(delThere)
        << QStringLiteral("%1 conflict(s) left as they are").arg(conflicts);
    return parts.join(QStringLiteral(", "));
}

bool SyncPlanModel::Resolvable(const QList<int>& rows) const {
    // Rows out of range are ignored; the first conflict that is not a clash is enough for true.
    for (int r : rows)
        if (r >= 0 && r < m_actions.size() && m_actions[r].kind == SyncAction::Conflict &&
            !m_actions[r].clash)
            return true;
    return false;
}

bool SyncPlanModel::Resolve(const QList<int>& rows, bool keepLocal) {
    bool any = false;
    for (int r : rows) {
        // Checks each row on its own, reusing the range and clash tests.
        if (!Resolvable({r})) continue;
        // Resolved makes an upload, download or deletion, which Acts, so the row gains a check box
        // through flags and is ticked at once.
        m_actions[r] = Resolved(m_actions[r], keepLocal);
        m_ticked[r] = true;
        any = true;
        // The whole row changes: the action, the size and the why.
        emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
    }
    if (any) emit choiceChanged();
    return any;
}

int SyncPlanModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_actions.size());
}

int SyncPlanModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SyncPlanModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_actions.size()) return {};
    const SyncAction& a = m_actions[index.row()];
    // Rows that do not act return no check state, so views draw no box for them.
    if (role == Qt::CheckStateRole && index.column() == Action && a.Acts())
        return m_ticked[index.row()] ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::ToolTipRole) return a.why;
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case Action:
        return ActionText(a.kind);
    case Path:
        return a.folder ? a.path + u'/' : a.path;
    case Size:
        // Deletions, conflicts, skips and folders carry no bytes and show an empty size.
        return a.bytes > 0 ? QLocale().formattedDataSize(a.bytes) : QString();
    case Why:
        return a.why;
    default:
        return {};
    }
}

bool SyncPlanModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Passing the flags check means a valid index on the Action column of an acting row, which
    // keeps the row inside m_ticked.
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable)) return false;
    m_ticked[index.row()] = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit choiceChanged();
    return true;
}

Qt::ItemFlags SyncPlanModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == Action && m_actions[index.row()].Acts())
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant SyncPlanModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The order must follow the Column enum.
    static const char* const names[] = {"Action", "Path", "Size", "Why"};
    return section >= 0 && section < ColumnCount ? QLatin1String(names[section]) : QVariant();
}
