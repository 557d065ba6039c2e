// Find on the server, as a window beside the main one: where to look and what for, the
// hits with their folders as they come, and what can be done with them (download, delete,
// show the folder). The walk runs on a connection of its own and never blocks the window.
#pragma once

#include "RemoteSearch.h"

#include <QDialog>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class SearchWindow : public QDialog {
    Q_OBJECT
public:
    SearchWindow(SessionCopy connection, const QString& folder, QWidget* parent = nullptr);

    RemoteSearch& Search() { return m_search; }
    // The criteria as the fields give them; empty message when they can be searched.
    SearchCriteria Criteria(QString* message) const;
    void StartSearch();
    QList<SearchHit> SelectedHits() const;

signals:
    void downloadRequested(const QList<SearchHit>& hits);
    void folderRequested(const QString& folder);

private:
    void AddHit(const SearchHit& hit);
    void Ended(bool complete, const QString& message);
    void DeleteSelected();
    void UpdateButtons();

    RemoteSearch m_search;
    QLineEdit *m_folder, *m_patterns, *m_minSize, *m_maxSize;
    QCheckBox *m_useAfter, *m_useBefore;
    QDateTimeEdit *m_after, *m_before;
    QPushButton *m_start, *m_stop, *m_download, *m_delete, *m_open;
    QTreeWidget* m_results;
    QLabel* m_status;
};
