// "Synchronise": the folder pair, its choices (direction, deletions, names left out,
// hidden files), the plan's preview with a tick on every action the user may take off, and
// the run. Deleting on the server is asked once more before anything is done.
#pragma once

#include "SyncSession.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class SyncPlanModel;

class SyncDialog : public QDialog {
    Q_OBJECT
public:
    // The plan and the run go through session, for the site that make() connects to.
    SyncDialog(SyncSession& session, const RemoteSite& site, SyncSession::Maker make,
               const QString& localFolder, const QString& remoteFolder, QWidget* parent = nullptr);

    SyncOptions Options() const;

private:
    void Plan();
    void Planned();
    void Run();
    QList<int> SelectedRows() const;
    void SetChoosing(bool on);

    SyncSession& m_session;
    RemoteSite m_site;
    SyncSession::Maker m_make;
    QString m_local, m_remote;
    SyncPlanModel* m_model;
    QButtonGroup* m_direction;
    QCheckBox *m_delete, *m_hidden, *m_checksum;
    QLineEdit* m_exclude;
    QPushButton *m_plan, *m_run, *m_keepLocal, *m_keepServer;
    QTreeView* m_preview;
    QLabel* m_summary;
};
