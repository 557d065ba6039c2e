// A plan as the preview table shows it: one row an action, with a tick the user may take
// off before it runs (conflicts and files left alone have none), and the counts and bytes
// of what is ticked.
#pragma once

#include "SyncPlan.h"

#include <QAbstractTableModel>

class SyncPlanModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Action, Path, Size, Why, ColumnCount };

    explicit SyncPlanModel(QObject* parent = nullptr);

    void setPlan(const SyncPlan& plan);
    // The ticked actions, in the plan's order.
    QList<SyncAction> Chosen() const;
    // "3 uploads (1.2 MB), 1 download (10 KB), 2 deletions on the server, 1 conflict": what
    // is ticked, and the conflicts.
    QString Summary() const;
    // How many ticked actions delete on the server.
    int ServerDeletions() const;
    // The conflicts among rows settled the user's way, ticked; false when none could be.
    bool Resolve(const QList<int>& rows, bool keepLocal);
    // Whether any of rows is a conflict a choice settles.
    bool Resolvable(const QList<int>& rows) const;

    static QString ActionText(SyncAction::Kind kind);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    void choiceChanged();

private:
    QList<SyncAction> m_actions;
    QList<bool> m_ticked;
};
