/*
 * Builds the Synchronise dialog and drives it through a SyncSession. Compare asks the session for
 * a plan. The session's planned signal fills the preview model, and Synchronise hands the actions
 * still ticked back to the session to run. While a plan is being made, SetChoosing disables the
 * choices, and they come back when planned or failed arrives. Changing the direction, a check box
 * or the leave-out text clears the shown plan, so the folders must be compared again. The keep
 * buttons settle conflicts in the selected rows, and the model's choiceChanged signal keeps the
 * summary, the keep buttons and the run button current.
 */
#include "SyncDialog.h"

#include "SyncPlanModel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

SyncDialog::SyncDialog(SyncSession& session, const RemoteSite& site, SyncSession::Maker make,
                       const QString& localFolder, const QString& remoteFolder, QWidget* parent)
    : QDialog(parent), m_session(session), m_site(site), m_make(std::move(make)),
      m_local(localFolder), m_remote(remoteFolder), m_model(new SyncPlanModel(this)) {
    setObjectName(QStringLiteral("sync_dialog"));
    setWindowTitle(QStringLiteral("Synchronise"));
    auto* layout = new QVBoxLayout(this);
    auto* pair = new QLabel(QStringLiteral("Here: %1\nServer: %2@%3 %4")
                                .arg(localFolder, site.user, site.host, remoteFolder));
    pair->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(pair);

    auto* directions = new QHBoxLayout;
    m_direction = new QButtonGroup(this);
    const std::pair<const char*, const char*> choices[] = {{"sync_up", "Local to server"},
                                                           {"sync_down", "Server to local"},
                                                           {"sync_both", "Both ways"}};
    // The order of choices gives each button its id (0, 1, 2), and Options casts that id straight
    // to SyncOptions::Direction. Reordering the choices changes which direction each button asks
    // for.
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(QLatin1String(choices[i].second));
        b->setObjectName(QLatin1String(choices[i].first));
        m_direction->addButton(b, i);
        directions->addWidget(b);
    }
    // A button is checked from the start, so checkedId gives a direction before the user clicks
    // anything.
    m_direction->button(0)->setChecked(true);
    layout->addLayout(directions);
    auto* form = new QFormLayout;
    m_delete = new QCheckBox(QStringLiteral("Delete files that are gone on the other side"));
    m_delete->setObjectName(QStringLiteral("sync_delete"));
    m_hidden = new QCheckBox(QStringLiteral("Hidden files"));
    m_hidden->setObjectName(QStringLiteral("sync_hidden"));
    m_checksum = new QCheckBox(QStringLiteral("Compare by checksum (where the server offers one)"));
    m_checksum->setObjectName(QStringLiteral("sync_checksum"));
    m_exclude = new QLineEdit;
    m_exclude->setObjectName(QStringLiteral("sync_exclude"));
    m_exclude->setPlaceholderText(QStringLiteral("*.tmp .git"));
    form->addRow(m_delete);
    form->addRow(m_hidden);
    form->addRow(m_checksum);
    form->addRow(QStringLiteral("Leave out:"), m_exclude);
    layout->addLayout(form);

    m_plan = new QPushButton(QStringLiteral("Compare"));
    m_plan->setObjectName(QStringLiteral("sync_plan"));
    layout->addWidget(m_plan, 0, Qt::AlignLeft);
    m_preview = new QTreeView;
    m_preview->setObjectName(QStringLiteral("sync_preview"));
    m_preview->setRootIsDecorated(false);
    m_preview->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_preview->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_preview->setModel(m_model);
    m_preview->header()->setStretchLastSection(true);
    layout->addWidget(m_preview, 1);
    // A conflict is the user's to settle: the selected ones one way or the other.
    auto* settle = new QHBoxLayout;
    m_keepLocal = new QPushButton(QStringLiteral("Keep the Local Copy"));
    m_keepLocal->setObjectName(QStringLiteral("sync_keep_local"));
    m_keepServer = new QPushButton(QStringLiteral("Keep the Server's Copy"));
    m_keepServer->setObjectName(QStringLiteral("sync_keep_server"));
    for (QPushButton* b : {m_keepLocal, m_keepServer}) {
        b->setEnabled(false);
        settle->addWidget(b);
    }
    settle->addStretch();
    layout->addLayout(settle);
    m_summary = new QLabel(QStringLiteral("Compare the folders to see what would be done."));
    m_summary->setObjectName(QStringLiteral("sync_summary"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    auto* buttons = new QDialogButtonBox;
    m_run = buttons->addButton(QStringLiteral("Synchronise"), QDialogButtonBox::AcceptRole);
    m_run->setObjectName(QStringLiteral("sync_run"));
    m_run->setEnabled(false);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("sync_close"));
    layout->addWidget(buttons);
    resize(720, 480);

    connect(m_plan, &QPushButton::clicked, this, &SyncDialog::Plan);
    // Resolve takes true for the local copy and false for the server's.
    connect(m_keepLocal, &QPushButton::clicked, this,
            [this] { m_model->Resolve(SelectedRows(), true); });
    connect(m_keepServer, &QPushButton::clicked, this,
            [this] { m_model->Resolve(SelectedRows(), false); });
    // Used both when the selection moves and when the model's choices change, so the keep buttons
    // follow whichever happened last.
    const auto selectionChanged = [this] {
        const bool settles = m_model->Resolvable(SelectedRows());
        m_keepLocal->setEnabled(settles);
        m_keepServer->setEnabled(settles);
    };
    connect(m_preview->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            selectionChanged);
    connect(m_model, &SyncPlanModel::choiceChanged, this, selectionChanged);
    connect(m_run, &QPushButton::clicked, this, &SyncDialog::Run);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_model, &SyncPlanModel::choiceChanged, this, [this] {
        m_summary->setText(m_model->Summary());
        // Synchronise needs at least one chosen action and no plan still being made.
        m_run->setEnabled(!m_model->Chosen().isEmpty() && !m_session.Planning());
    });
    // A choice changed after the plan makes it stale: it must be made again.
    const auto stale = [this] {
        // An empty plan clears the preview.
        m_model->setPlan({});
        m_summary->setText(QStringLiteral("Compare the folders to see what would be done."));
    };
    // idClicked and textEdited fire only on the user's own edits, not on changes made from code.
    connect(m_direction, &QButtonGroup::idClicked, this, stale);
    connect(m_delete, &QCheckBox::toggled, this, stale);
    connect(m_hidden, &QCheckBox::toggled, this, stale);
    connect(m_checksum, &QCheckBox::toggled, this, stale);
    connect(m_exclude, &QLineEdit::textEdited, this, stale);
    // The counts come from the session while it lists the server's tree.
    connect(&m_session, &SyncSession::progress, this, [this](int folders, int entries) {
        m_summary->setText(QStringLiteral("Listing the server's folders: %1 read, %2 entries")
                               .arg(folders)
                               .arg(entries));
    });
    connect(&m_session, &SyncSession::planned, this, &SyncDialog::Planned);
    // The choices are given back after a failure. Synchronise stays disabled, because Plan
    // disabled it and the model holds no plan.
    connect(&m_session, &SyncSession::failed, this, [this](const QString& why) {
        SetChoosing(true);
        m_summary->setText(QStringLiteral("Could not compare: ") + why);
    });
    // Closing the dialog, by the Close button or Escape, calls the session's Stop, including while
    // a compare is still listing.
    connect(this, &QDialog::rejected, &m_session, &SyncSession::Stop);
}

SyncOptions SyncDialog::Options() const {
    SyncOptions o;
    // The checked button's id is taken as the direction value (see the constructor's button
    // order).
    o.direction = SyncOptions::Direction(m_direction->checkedId());
    o.deleteGone = m_delete->isChecked();
    o.hidden = m_hidden->isChecked();
    o.checksum = m_checksum->isChecked();
    // Patterns are separated by spaces, and runs of spaces are skipped: "*.tmp  .git" gives two
    // patterns. A pattern cannot itself contain a space.
    o.exclude = m_exclude->text().split(u' ', Qt::SkipEmptyParts);
    return o;
}

QList<int> SyncDialog::SelectedRows() const {
    QList<int> rows;
    // selectedRows gives one index per fully selected row, so each row is counted once however
    // many columns it spans.
    for (const QModelIndex& i : m_preview->selectionModel()->selectedRows())
        rows.append(i.row());
    return rows;
}

void SyncDialog::SetChoosing(bool on) {
    // While the folders are compared the choices stand as they were asked for.
    m_plan->setEnabled(on);
    for (QAbstractButton* b : m_direction->buttons())
        b->setEnabled(on);
    for (QWidget* w : std::initializer_list<QWidget*>{m_delete, m_hidden, m_checksum, m_exclude})
        w->setEnabled(on);
}

void SyncDialog::Plan() {
    // The old plan is dropped before the request goes out, so a failed compare leaves nothing that
    // could be run.
    SetChoosing(false);
    m_run->setEnabled(false);
    m_model->setPlan({});
    m_summary->setText(QStringLiteral("Connecting…"));
    m_session.Plan(m_site, m_make, m_local, m_remote, Options());
}

void SyncDialog::Planned() {
    SetChoosing(true);
    const SyncPlan& plan = m_session.Planned();
    m_model->setPlan(plan);
    // Only the columns before Why are fitted to their contents.
    for (int c = 0; c < SyncPlanModel::Why; ++c)
        m_preview->resizeColumnToContents(c);
    QString text = m_model->Summary();
    // Folders the listing could not read are named, because nothing is deleted in them.
    if (!plan.unread.isEmpty())
        text += QStringLiteral("\nNot read on the server, so nothing is deleted: ") +
                plan.unread.join(QStringLiteral(", "));
    if (!m_session.ChecksumNote().isEmpty()) text += u'\n' + m_session.ChecksumNote();
    const qint64 shift = m_session.PlannedOptions().serverShiftSeconds;
    // Minutes come from integer division: a shift of 150 s shows as 2 min, and -90 s shows as -1
    // min.
    if (shift != 0)
        text += QStringLiteral("\nThe server's listing shows its own clock, %1 min off; times are "
                               "compared with that shift (learned from %2).")
                    .arg(shift / 60)
                    .arg(m_session.ShiftLearnedFrom());
    m_summary->setText(text);
}

void SyncDialog::Run() {
    const QList<SyncAction> chosen = m_model->Chosen();
    if (chosen.isEmpty()) return;
    // When the plan deletes anything on the server, the user must confirm first, and No is the
    // default answer.
    const int deletions = m_model->ServerDeletions();
    if (deletions > 0) {
        QMessageBox ask(QMessageBox::Warning, QStringLiteral("Synchronise"),
                        QStringLiteral("Delete %1 file(s) and folder(s) on the server? They "
                                       "cannot be brought back.")
                            .arg(deletions),
                        QMessageBox::Yes | QMessageBox::No, this);
        ask.setObjectName(QStringLiteral("sync_confirm_delete"));
        ask.setDefaultButton(QMessageBox::No);
        // Any answer but Yes, including closing the box, returns without running.
        if (ask.exec() != QMessageBox::Yes) return;
    }
    // The button is disabled first so a second click cannot start a second run. accept() then
    // closes the dialog without emitting rejected, so the session is not stopped.
    m_run->setEnabled(false);
    m_session.Run(chosen);
    accept();
}
