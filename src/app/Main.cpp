/*
 * Builds and runs the main window: the local pane with thread and site tabs on the left, the
 * remote pane over the session log on the right, the queue pages under both, and a status bar with
 * a lock showing the session's protection. The constructor builds the widgets. FormCreate then, in
 * order, reads the program folder and window memory, binds server trust, the remote session and
 * transfers, loads sites with their secrets, loads both queue files, and turns on autosaving; main
 * calls CreateDialogs last. Dialogs and log lines reach the navigation manager, the transfer task
 * and the panes through hook members filled with lambdas. Toolbar file commands act on
 * m_activePane, using the states each pane last reported.
 */
#include "Main.h"

#include "AboutBox.h"
#include "AppIcon.h"
#include "AppPaths.h"
#include "FileDrop.h"
#include "FileReplaceDialog.h"
#include "FtpEncryption.h"
#include "HostKeyDialog.h"
#include "InputBox.h"
#include "LocalBrowse.h"
#include "LocalPane.h"
#include "LogView.h"
#include "NavigationManager.h"
#include "PassphraseDialog.h"
#include "PlainMessage.h"
#include "QueueFileLoad.h"
#include "QueuePages.h"
#include "QueueSecrets.h"
#include "QuickConnectBar.h"
#include "RemotePaneWidget.h"
#include "SearchWindow.h"
#include "SecretKeys.h"
#include "ServerTrustDialogs.h"
#include "SettingsDialog.h"
#include "SiteInfo.h"
#include "SiteManagerPane.h"
#include "SyncControls.h"
#include "Theme.h"
#include "ThemeIcon.h"
#include "ThreadPanel.h"
#include "ToolButton.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSoundEffect>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

TMainform::TMainform(QWidget* parent)
    : QMainWindow(parent), m_queueColour(kSystemWindowColour), m_ftpLogColour(16777215),
      m_localListColour(kSystemWindowColour), m_remoteListColour(16777215) {
    setObjectName(QStringLiteral("Mainform"));
    // ExitApplication and closeEvent end the program through this member, so it can be replaced;
    // it defaults to QApplication::quit.
    quitApplication = [] { QApplication::quit(); };
    // The log asks logColour for each kind, which reads the settings at the time of the call.
    m_log.colourOf = [this](int kind) { return logColour(kind); };
    buildMenus();
    buildToolbar();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    m_quickBar = new QuickConnectBar(central);
    // Hidden until setViewShown shows it.
    m_quickBar->setVisible(false);
    layout->addWidget(m_quickBar);
    auto* bottomSplitter = new QSplitter(Qt::Vertical, central);
    bottomSplitter->setObjectName(QStringLiteral("bottom_splitter"));
    auto* verticleSplitter = new QSplitter(Qt::Horizontal);
    // restoreWindowMemory and resizeEvent look this splitter up by this exact name, as they do
    // "bottom_splitter".
    verticleSplitter->setObjectName(QStringLiteral("verticle_splitter"));
    verticleSplitter->addWidget(buildLeftPane());
    verticleSplitter->addWidget(buildRightPane());
    // The remote side takes the width gained when the window grows.
    verticleSplitter->setStretchFactor(1, 1);
    // Once the user drags a splitter, resizeEvent and eventFilter stop putting back the default
    // sizes.
    connect(verticleSplitter, &QSplitter::splitterMoved, this, [this] { m_panesPlaced = true; });
    connect(bottomSplitter, &QSplitter::splitterMoved, this, [this] { m_queuePlaced = true; });
    bottomSplitter->addWidget(verticleSplitter);
    // The queue pages share the window's queue manager and transfer task.
    m_queuePages = new QueuePages(m_queueManager, m_task);
    // Closing from the pages goes through the same toggle as the menu, and only while the menu
    // says shown, so the setting is stored as well.
    connect(m_queuePages, &QueuePages::closeRequested, this, [this] {
        if (m_a.QueueWindow1->isChecked()) toggleViewByUser(Setting::QueueWindow);
    });
    connect(m_queuePages, &QueuePages::processingChanged, this,
            [this](bool on) { m_settingsSource.setFlag(Setting::QueueProcessing, on); });
    bottomSplitter->addWidget(m_queuePages);
    // The panes get three parts of the height gained for each one the queue gets.
    bottomSplitter->setStretchFactor(0, 3);
    bottomSplitter->setStretchFactor(1, 1);
    layout->addWidget(bottomSplitter, 1);
    setCentralWidget(central);

    m_statusLeft = new QLabel(this);
    m_statusLeft->setTextFormat(Qt::PlainText); // server text shows as it is
    m_statusLeft->setObjectName(QStringLiteral("status_left"));
    m_statusRight = new QLabel(this);
    m_statusRight->setTextFormat(Qt::PlainText); // server text shows as it is
    m_statusRight->setObjectName(QStringLiteral("status_right"));
    statusBar()->setObjectName(QStringLiteral("status"));
    // Added first, the lock sits left of both status texts.
    m_lock = new QLabel(this);
    m_lock->setObjectName(QStringLiteral("tls_lock"));
    statusBar()->addWidget(m_lock);
    statusBar()->addWidget(m_statusLeft, 1);
    statusBar()->addWidget(m_statusRight, 1);
    buildTray();
    // The toolbar's file commands act on the pane the user worked in last.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now) return;
        // Focus moving to a widget in neither pane, such as the toolbar, leaves m_activePane
        // alone, so a toolbar click still acts on the pane used last.
        const ActivePane before = m_activePane;
        if (m_localPane->isAncestorOf(now)) m_activePane = ActivePane::Local;
        if (m_remotePane->isAncestorOf(now)) m_activePane = ActivePane::Remote;
        // The toolbar is only redone when the pane really changed.
        if (m_activePane != before) showToolbarCommands();
    });
    bindFailures();
}

void TMainform::bindFailures() {
    trayMessage = [this](const QString& text) {
        m_tray->showMessage(QStringLiteral("1Quillon"), text, QSystemTrayIcon::Warning);
    };
    // An item that ran out of attempts is said where the user looks: the status bar, and
    // once through the tray icon while the window is hidden there.
    connect(&m_failQueueModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                // Only top-level rows are failed items; rows inserted under an item are skipped.
                if (parent.isValid()) return;
                // Each failed item in turn goes to the status bar, so with several at once the
                // last one stays there.
                for (int row = first; row <= last; ++row) {
                    const QueueItem* item = m_failQueueModel.itemAt(m_failQueueModel.index(row, 0));
                    const QString error = queue_manager::FailureText(item);
                    if (error.isEmpty()) continue; // moved or copied by the user
                    const QString text = QStringLiteral("Transfer failed: %1: %2")
                                             .arg(QString::fromUtf8(item->text), error);
                    ShowStatus(text);
                    // The tray speaks once while the window is hidden; BringToFront clears
                    // m_trayToldFailure.
                    if (!isVisible() && m_trayAvailable && !m_trayToldFailure) {
                        m_trayToldFailure = true;
                        trayMessage(text);
                    }
                }
            });
}

TMainform::~TMainform() {
    // The focus moves while the children go: it must not reach panes being destroyed.
    disconnect(qApp, nullptr, this, nullptr);
    // The panes go after the window's own members: nothing they report reaches it then.
    m_localPane->disconnect(this);
    m_remotePane->disconnect(this);
}

QWidget* TMainform::buildLeftPane() {
    m_threadPanel = new QTabWidget;
    m_threadPanel->setObjectName(QStringLiteral("thread_panel"));
    m_threadPanel->setTabPosition(QTabWidget::South);
    m_localPane = new LocalPane;
    // The pane also serves as the target of routeToFocusedPane for local commands.
    m_localCommands = m_localPane;
    m_threadPanel->addTab(m_localPane, QStringLiteral("Local Listing"));
    m_threadPage = new ThreadPanel;
    // Changes in the thread panel go into the settings straight away.
    connect(m_threadPage, &ThreadPanel::threadsChanged, this,
            [this](int n) { m_settingsSource.setInteger(Setting::ThreadsAllowed, n); });
    connect(m_threadPage, &ThreadPanel::attemptsChanged, this,
            [this](int n) { m_settingsSource.setInteger(Setting::AttemptsAllowed, n); });
    m_threadPanel->addTab(m_threadPage, QStringLiteral("Thread Panel"));
    m_siteManager = new SiteManagerPane;
    m_threadPanel->addTab(m_siteManager, QStringLiteral("Site Manager"));
    return m_threadPanel;
}

QWidget* TMainform::buildRightPane() {
    m_rightSide = new QWidget;
    m_rightSide->setObjectName(QStringLiteral("Panel4"));
    auto* layout = new QVBoxLayout(m_rightSide);
    layout->setContentsMargins(0, 0, 0, 0);
    m_logSplitter = new QSplitter(Qt::Vertical, m_rightSide);
    m_logSplitter->setObjectName(QStringLiteral("log_splitter"));
    m_remotePane = new RemotePaneWidget;
    m_remoteCommands = m_remotePane;
    connect(m_remotePane, &RemotePaneWidget::commandsChanged, this,
            [this](const RemoteListing::SelectionCommands& c) {
                m_remoteStates = c;
                // Downloads run on the workers' connections: the selection is enough.
                m_a.Download_Button->setEnabled(c.nonEmpty);
                // The toolbar takes the new states only while the remote pane is the active one.
                if (m_activePane == ActivePane::Remote) showToolbarCommands();
            });
    m_logView = new LogView(m_log);
    connect(m_logView, &LogView::closeRequested, this, [this] {
        if (m_a.LogWindow1->isChecked()) toggleViewByUser(Setting::LogWindow);
    });
    m_logSplitter->addWidget(m_remotePane);
    m_logSplitter->addWidget(m_logView);
    layout->addWidget(m_logSplitter);
    // eventFilter watches this widget's resizes to size the log.
    m_rightSide->installEventFilter(this);
    connect(m_logSplitter, &QSplitter::splitterMoved, this, [this] { m_logPlaced = true; });
    return m_rightSide;
}

void TMainform::bindServerTrust() {
    m_trust = std::make_unique<ServerTrust>(m_programDir + TrustStore::kFileName);
    QString error;
    // A trust store that cannot be read is logged and start-up goes on.
    if (!m_trust->Load(&error))
        m_log.appendLine(QStringLiteral("The trusted servers could not be read (%1): %2")
                             .arg(TrustStore::kFileName, error),
                         SessionLog::Error);
    // The dialogs receive the Done callback, so the answer can come after this call has returned.
    m_trust->askCertificate = [this](const CertificateQuestion& q, ServerTrust::Done done) {
        ServerTrustDialogs::askCertificate(this, q, std::move(done));
    };
    m_trust->askPlain = [this](const QString& host, int port, ServerTrust::Done done) {
        ServerTrustDialogs::askPlain(this, host, port, std::move(done));
    };
    m_trust->note = [this](const QString& line, bool error) {
        m_log.appendLine(line, error ? SessionLog::Error : SessionLog::Information);
    };
    // The workers judge certificates and plain servers as the session does; each item
    // carries its own encryption choice.
    m_task.SetSecurity(m_trust->SecurityFor(FtpEncryption::kDefault));
}

void TMainform::bindRemoteSession() {
    m_navigation = std::make_unique<Navigation_Manager>(*m_remotePane, *this, m_log,
                                                        m_settingsSource, m_programDir);
    Navigation_Manager* nav = m_navigation.get();
    // Security is looked up per encryption mode when a connection asks, through m_trust.
    nav->securityFor = [this](int mode) { return m_trust->SecurityFor(mode); };
    nav->trustHostKey = [this](const HostKeyQuestion& q, bool* remember) {
        return HostKeyDialog::ask(this, q, remember);
    };
    // The transfer workers get the same host-key and passphrase questions as the browsing session.
    m_task.hooks.trustHostKey = nav->trustHostKey;
    nav->askPassphrase = [this](const QString& keyFile, QString* passphrase) {
        // A remembered passphrase is tried once a run; asked again, it did not open the key.
        const QString key = SecretKeys::KeyPassphrase(keyFile);
        // The keyring is tried once per key each run: the first request for a key uses the stored
        // passphrase, and a second request for the same key means it did not open the key, so the
        // user is asked.
        if (!m_passphraseTried.contains(key) && m_secrets.KeyringPresent()) {
            m_passphraseTried.insert(key);
            const SecretReply kept = m_secrets.FetchAndWait(key);
            if (kept.status == SecretReply::Found) {
                *passphrase = kept.secret;
                return true;
            }
        }
        const std::optional<PassphraseAnswer> answer =
            AskPassphrase(this, keyFile, m_secrets.KeyringPresent());
        if (!answer) return false;
        *passphrase = answer->passphrase;
        // Only a passphrase the user chose to remember goes into the keyring.
        if (answer->remember) m_secrets.Keep(key, answer->passphrase);
        return true;
    };
    m_task.hooks.askPassphrase = nav->askPassphrase;
    m_remotePane->bind(*nav);
    connect(m_a.EnterCommand1, &QAction::triggered, this, [this, nav] {
        const std::optional<QString> command =
            askText(this, "manual_command", QStringLiteral("Manual Command"),
                    QStringLiteral("Please Enter Valid Command (e.g. PWD)"));
        // A cancelled dialog or blank text sends nothing.
        if (!command || command->trimmed().isEmpty()) return;
        if (!nav->IsIdle()) {
            showMessage(QStringLiteral("The server is busy with another request: try again when "
                                       "it has finished."));
            return;
        }
        nav->SendCommand(*command);
    });
    connect(m_quickBar, &QuickConnectBar::connectRequested, nav, [this, nav] {
        // A quick connection belongs to no site: id 0 is what a bookmark made from it is filed
        // under.
        m_sessionSiteId = 0;
        // The host, port and user name (never the password) are kept for the next run.
        if (!m_quickBar->host().trimmed().isEmpty()) {
            m_memory.noteServer({m_quickBar->host().trimmed(), m_quickBar->port(),
                                 m_quickBar->user(), m_quickBar->tlsMode()});
            showRecentServers();
            saveWindowMemory();
        }
        // Every connect and reconnect path, here and in bindSiteManager, calls Forget on the same
        // host and port first.
        m_trust->Forget(m_quickBar->host(), m_quickBar->port().toInt());
        nav->QuickConnect(m_quickBar->host(), m_quickBar->user(), m_quickBar->password(),
                          m_quickBar->port(), m_quickBar->tlsMode());
    });
    // Reconnect_Button and Reconnect1 share one handler; Abort_Button with Disconnect1 disconnect,
    // and Stop_Button with Abort1 call Stop.
    for (QAction* a : {m_a.Reconnect_Button, m_a.Reconnect1})
        connect(a, &QAction::triggered, nav, [this, nav] {
            m_trust->Forget(nav->Site().host, nav->Site().PortOrDefault());
            nav->Reconnect();
        });
    for (QAction* a : {m_a.Abort_Button, m_a.Disconnect1})
        connect(a, &QAction::triggered, nav, [nav] { nav->Disconnect(); });
    for (QAction* a : {m_a.Stop_Button, m_a.Abort1})
        connect(a, &QAction::triggered, nav, [nav] { nav->Stop(); });
}

// ---------------------------------------------------------------------------------
// Start-up and shut-down

void TMainform::FormCreate() {
    const QIcon icon = AppIcon();
    setWindowIcon(icon);
    m_tray->setIcon(icon);
    setWindowTitle(QStringLiteral("1Quillon "));
    // Sized to the screen first, so the window fills it also where no window manager
    // carries out the maximising.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    // The window is maximised as well as sized, for desktops whose window manager does carry out
    // the maximising.
    showMaximized();
    m_a.trayOpen->setEnabled(true);

    m_programDir = AppPaths::programDir();
    AppPaths::resetListingCache(m_programDir);
    restoreWindowMemory();

    // bindRemoteSession's lambdas use m_trust, and bindTransferRequests keeps a raw pointer to the
    // navigation manager, so these calls must run in this order; later the sync controls take the
    // manager by reference.
    bindServerTrust();
    bindRemoteSession();
    bindTransfers();
    bindTransferRequests();
    m_syncControls = std::make_unique<SyncControls>(
        *this, *m_localPane, *m_remotePane, *m_navigation, m_queueManager, m_task, m_programDir,
        [this](const QString& text) { ShowStatus(text); },
        [this](const QString& line) { m_log.appendLine(line, SessionLog::Error); });
    m_syncControls->AddTo(*m_syncMenu, *m_toolbar);
    // Set once m_syncControls exists, since the hook calls into it.
    m_task.hooks.transferred = [this](const QueueRecord& record) {
        m_syncControls->Transferred(record);
    };

    // m_sites must exist before bindSecrets, which sets its password place, and the site manager
    // is bound to m_siteSecrets, made there.
    m_sites = std::make_unique<SiteTree>(m_programDir + SiteTree::kFileName);
    const SiteTree::LoadResult sites = m_sites->load();
    bindSecrets();
    m_siteManager->bind(*m_sites, m_siteSecrets.get());
    bindSiteManager();
    // A site file that could not be read is said in a box that does not block start-up and deletes
    // itself on closing.
    if (!sites.error.isEmpty()) {
        QString text = QStringLiteral("The site file could not be read: %1").arg(sites.error);
        if (!sites.keptAs.isEmpty())
            text += QStringLiteral("\nIt has been kept as \"%1\".").arg(sites.keptAs);
        auto* box = PlainMessage::make(QMessageBox::Warning, QStringLiteral("1Quillon"), text,
                                       QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }

    m_queueFile = m_programDir + AppPaths::kWorkingQueueFile;
    m_failQueueFile = m_programDir + AppPaths::kFailedQueueFile;
    // The working queue and the failed queue are loaded, given their passwords and resumed the
    // same way, each with its own file path.
    const std::pair<QueueModel*, QString*> queues[] = {{&m_queueModel, &m_queueFile},
                                                       {&m_failQueueModel, &m_failQueueFile}};
    QStringList damaged;
    for (const auto& [model, path] : queues) {
        const QueueFileLoad loaded = LoadQueueFile(*model, *path);
        if (!loaded.problem.isEmpty()) {
            m_log.appendLine(loaded.problem, SessionLog::Error);
            damaged << loaded.problem;
        }
        // The passwords the file left in the keyring, and from now on none in the file.
        if (const int missing = QueueSecrets::FetchAll(*model, m_secrets))
            m_log.appendLine(QStringLiteral("The passwords of %1 queue item(s) are not in the "
                                            "keyring: they will fail to log in.")
                                 .arg(missing),
                             SessionLog::Error);
        QueueSecrets::KeepInKeyring(*model, m_secrets);
        *path = loaded.savePath;
        // Items that were running when the program ended (a crash, a kill) wait again.
        queue_manager::ResumeInterrupted(*model);
    }
    for (QueueModel* model : {&m_queueModel, &m_failQueueModel}) {
        const int refused = m_queueManager.RefuseUnsafeLocalPaths(*model);
        if (refused > 0)
            m_log.appendLine(
                QStringLiteral("%1 queue item(s) with a local path that is not a plain "
                               "absolute path were not taken; see the failed queue.")
                    .arg(refused),
                SessionLog::Error);
    }
    // All the queue-file problems go into one box.
    if (!damaged.isEmpty()) {
        auto* box = PlainMessage::make(QMessageBox::Warning, QStringLiteral("1Quillon"),
                                       damaged.join(u'\n'), QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("damaged_queue"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    // From now on every change is saved a moment later, so a killed program keeps its
    // queues.
    m_queueSave = std::make_unique<QueueAutosave>(m_queueModel, m_queueFile);
    m_failQueueSave = std::make_unique<QueueAutosave>(m_failQueueModel, m_failQueueFile);
    // A queue that was being processed when the program ended goes on once the window
    // is up; a download that holds part of its file resumes it.
    QTimer::singleShot(0, this, [this] {
        if (!m_settingsSource.flag(Setting::QueueProcessing)) m_task.ScanQueue();
    });
    for (QueueAutosave* save : {m_queueSave.get(), m_failQueueSave.get()}) {
        // An autosave that fails is logged and nothing else.
        connect(save, &QueueAutosave::saveFailed, this,
                [this](const QString& error) { m_log.appendLine(error, SessionLog::Error); });
    }
}

void TMainform::bindSecrets() {
    // Connected before the probe below, so a missing keyring it reports is heard.
    connect(&m_secrets, &Secrets::keyringMissing, this, [this](const QString& why) {
        const QString text =
            QStringLiteral(
                "No desktop keyring could be reached (%1): passwords are asked for once each run, "
                "or kept in the site file where you choose so in Site Info.")
                .arg(why);
        m_log.appendLine(text, SessionLog::Error);
        ShowStatus(text);
        // The check covers the signal coming while m_sites does not exist.
        if (m_sites) m_sites->setNewPasswordPlace(SitePassword::kAskEachRun);
    });
    const bool keyring = m_secrets.ProbeAndWait();
    // New site passwords go to the keyring when it answered the probe, otherwise they are asked
    // for each run.
    m_sites->setNewPasswordPlace(keyring ? SitePassword::kInKeyring : SitePassword::kAskEachRun);
    m_siteSecrets = std::make_unique<SiteSecrets>(*m_sites, m_secrets);
    m_siteSecrets->FetchAll();
    if (keyring && m_siteSecrets->ClearTextCount() > 0)
        QTimer::singleShot(0, this, &TMainform::offerPasswordMove);
}

void TMainform::offerPasswordMove() {
    // Counted again, since the count can have changed before the deferred call runs.
    const int count = m_siteSecrets->ClearTextCount();
    if (count == 0) return;
    auto* box = PlainMessage::make(
        QMessageBox::Question, QStringLiteral("1Quillon"),
        QStringLiteral("The site file holds %1 password(s) in clear text, where backups, synced "
                       "folders and any program you run can read them. Move them to the "
                       "desktop's keyring?")
            .arg(count),
        QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("move_passwords"));
    QPushButton* move = box->addButton(QStringLiteral("Move"), QMessageBox::AcceptRole);
    move->setObjectName(QStringLiteral("move_passwords_yes"));
    box->addButton(QStringLiteral("Not now"), QMessageBox::RejectRole)
        ->setObjectName(QStringLiteral("move_passwords_not_now"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // finished comes for every way of closing the box; only the Move button goes on.
    connect(box, &QMessageBox::finished, this, [this, box, move] {
        if (box->clickedButton() != move) return;
        // The site tree is redrawn with the result; a problem makes the log line an error and
        // names where the other passwords stay.
        m_siteSecrets->MoveToKeyring([this](int moved, const QString& problem) {
            m_siteManager->showTree();
            QString text = QStringLiteral("%1 password(s) moved to the keyring.").arg(moved);
            if (!problem.isEmpty())
                text += QStringLiteral(" The others stay in the site file: %1").arg(problem);
            m_log.appendLine(text, problem.isEmpty() ? SessionLog::Information : SessionLog::Error);
            ShowStatus(text);
        });
    });
    box->open();
}

SettingsStore::SecretHooks TMainform::settingsSecrets() {
    // The SOCKS password is keyed by the trimmed server, the port and the user, so changing any of
    // them looks up another entry; a port that is not a number reads as 0.
    const auto socksKey = [](const SettingsRecord& r) {
        RemoteRoute route;
        route.host = r.text(Setting::SocksServer).trimmed();
        route.port = r.text(Setting::SocksPort).toInt();
        route.user = r.text(Setting::SocksUser);
        return route.SecretKey();
    };
    SettingsStore::SecretHooks hooks;
    hooks.keep = [this, socksKey](const SettingsRecord& r, Setting s) {
        // Only the SOCKS password, and only with a keyring present, is handed to the keyring, and
        // only then is true returned.
        if (s != Setting::SocksPass || !m_secrets.KeyringPresent()) return false;
        m_secrets.Keep(socksKey(r), r.text(s));
        return true;
    };
    hooks.fetch = [this, socksKey](const SettingsRecord& r, Setting) {
        const SecretReply reply = m_secrets.FetchAndWait(socksKey(r));
        if (reply.status != SecretReply::Found)
            m_log.appendLine(QStringLiteral("The SOCKS password is not in the keyring."),
                             SessionLog::Error);
        // The secret goes back whatever the status; a miss is only logged.
        return reply.secret;
    };
    return hooks;
}

void TMainform::bindTransfers() {
    m_task.SetProgramDir(m_programDir);
    m_task.hooks.makePanel = [this] { return m_threadPage->makePanel(); };
    m_task.hooks.playSound = [this](const QString& file) {
        // Each sound gets its own player, parented to the window and deleted once it stops
        // playing, so several can overlap.
        auto* sound = new QSoundEffect(this);
        sound->setSource(QUrl::fromLocalFile(file));
        connect(sound, &QSoundEffect::playingChanged, sound, [sound] {
            if (!sound->isPlaying()) sound->deleteLater();
        });
        sound->play();
    };
    // After uploads the remote list is fetched again, once for a burst of files.
    m_remoteRefresh = new QTimer(this);
    m_remoteRefresh->setSingleShot(true);
    m_remoteRefresh->setInterval(1000);
    connect(m_remoteRefresh, &QTimer::timeout, this, [this] {
        if (m_navigation) m_navigation->RefreshWhenIdle();
    });
    m_task.hooks.refreshRemote = [this] {
        if (!m_remoteRefresh->isActive()) m_remoteRefresh->start();
    };
    // After downloads the local folders they went into, once for a burst of files.
    m_localRefresh.setSingleShot(true);
    m_localRefresh.setInterval(500);
    connect(&m_localRefresh, &QTimer::timeout, this, [this] {
        // std::exchange empties the set before the loop, so folders noted during FolderChanged
        // wait for the next round.
        for (const QString& folder : std::exchange(m_downloadedInto, {}))
            m_localPane->FolderChanged(folder);
    });
    m_task.hooks.note = [this](const QString& line) {
        m_log.appendLine(line, SessionLog::Information);
    };
    m_task.hooks.refreshLocal = [this](const QString& folder) {
        m_downloadedInto.insert(folder);
        if (!m_localRefresh.isActive()) m_localRefresh.start();
    };
    m_task.hooks.ensureBrowsingSession = [this] {
        if (!m_navigation || m_navigation->IsConnected() || m_quickBar->host().isEmpty() ||
            m_quickBar->host().startsWith(QLatin1String("sftp://"), Qt::CaseInsensitive))
            return;
        RemoteSite site;
        site.host = m_quickBar->host();
        site.port = m_quickBar->port().toInt();
        site.user = m_quickBar->user();
        site.password = m_quickBar->password();
        site.encryption = m_quickBar->tlsMode();
        m_navigation->OpenSessionSilently(site);
    };
    ExistingFileDecisions& decisions = m_task.Decisions();
    // decisions is held by reference; it belongs to m_task, a member of this window. A dialog that
    // ran out of time is noted, so the next question can start from that answer.
    decisions.ask = [this, &decisions](const ExistingFile& file) {
        Tfile_replace dialog(file, decisions.CountdownAnswer(), this);
        dialog.exec();
        if (dialog.TimedOut()) decisions.NoteCountdown();
        return dialog.Result();
    };
    decisions.askName = [this](const QString& name) -> std::optional<QString> {
        bool ok = false;
        const QString answer = QInputDialog::getText(this, QStringLiteral("Rename File"),
                                                     QStringLiteral("Please Enter New File Name"),
                                                     QLineEdit::Normal, name, &ok);
        // Cancel gives no name; an empty name typed and confirmed comes back as an empty string.
        if (!ok) return std::nullopt;
        return answer;
    };
}

void TMainform::bindSiteManager() {
    Navigation_Manager* nav = m_navigation.get();
    connect(m_siteManager, &SiteManagerPane::synchroniseRequested, this,
            [this](const SiteConnection& c) {
                // The site needs both folders before it can be synchronised; the message names the
                // one missing, the local folder first.
                if (c.localDir.isEmpty() || c.remoteDir.isEmpty()) {
                    showMessage(QStringLiteral("This site names no %1 to synchronise: give it "
                                               "one in its Site Info.")
                                    .arg(c.localDir.isEmpty() ? QStringLiteral("local folder")
                                                              : QStringLiteral("server folder")));
                    return;
                }
                // Emitting the site manager's signal runs the connect handler below first, so the
                // session is opening before the synchronisation waits for its listing.
                emit m_siteManager->connectRequested(c);
                m_syncControls->SynchroniseOnceShown(c.localDir, c.remoteDir);
            });
    connect(m_siteManager, &SiteManagerPane::connectRequested, this,
            [this, nav](const SiteConnection& c) {
                // A site stored with a host or port no connection can use (an old or
                // hand-edited file) is said, never tried.
                const QString problem = SiteInfo::connectionProblem(c.host, c.port);
                // The connection is refused before any trust is forgotten or any session started.
                if (!problem.isEmpty()) {
                    showMessage(QStringLiteral("This site cannot be connected to: ") + problem);
                    return;
                }
                // Kept for a bookmark made later in this session.
                m_sessionSiteId = c.siteId;
                m_trust->Forget(c.host, c.port.toInt());
                nav->OpenSession(c.site(), c.remoteDir, c.localDir, c.siteIndex);
            });
    for (QAction* a : {m_a.NewFtpSite1, m_a.NewSite_Button})
        connect(a, &QAction::triggered, m_siteManager, &SiteManagerPane::NewSite);
    connect(m_quickBar, &QuickConnectBar::exportRequested, this, [this] {
        m_siteManager->ExportSite(m_quickBar->host(), m_quickBar->user(), m_quickBar->password(),
                                  m_quickBar->port(), m_quickBar->tlsMode());
    });
    connect(m_remotePane, &RemotePaneWidget::bookmarkRequested, this, [this, nav] {
        if (!nav->IsConnected()) return;
        const RemoteSite& site = nav->Site();
        SiteConnection now;
        now.host = site.host;
        now.user = site.user;
        now.password = site.password;
        now.port = QString::number(site.PortOrDefault());
        now.remoteDir = nav->DisplayedDirectory();
        now.localDir = Local_Browse::StripTrailingSlash(m_localPane->CurrentFolder());
        // A session with a negative SiteIndex is bookmarked under id 0, otherwise under the site
        // it was opened from.
        m_siteManager->BookmarkFolder(now, nav->SiteIndex() < 0 ? 0 : m_sessionSiteId);
    });
}

void TMainform::bindTransferRequests() {
    Navigation_Manager* nav = m_navigation.get();
    m_requests = std::make_unique<TransferRequests>(m_queueManager, m_task);
    m_localPane->remoteReady = [nav] { return nav->IsIdle(); };
    m_localPane->remoteShown = [nav] {
        return nav->IsConnected() && !nav->DisplayedDirectory().isEmpty();
    };
    m_remotePane->localFolderShown = [this] { return !m_localPane->CurrentFolder().isEmpty(); };
    connect(m_localPane, &LocalPane::uploadRequested, this, [this, nav](const QStringList& paths) {
        // A request while the session is busy is dropped without a word.
        if (nav->IsIdle()) upload(paths, nav->DisplayedDirectory());
    });
    connect(m_localPane, &LocalPane::remoteRowsDropped, this,
            [this](const QList<DraggedRemoteRow>& rows, const QString& folder) {
                download(rows, folder);
            });
    connect(m_localPane, &LocalPane::commandsChanged, this, &TMainform::showLocalCommands);
    connect(m_localPane, &LocalPane::showHiddenRequested, this,
            [this](bool on) { m_a.ShowHidden1->setChecked(on); });
    m_localPane->SetShowHidden(m_settingsSource.flag(Setting::ShowHidden));
    connect(m_localPane, &LocalPane::uploadZipRequested, this, [this, nav](const QStringList& p) {
        if (nav->IsIdle()) uploadAsZip(p);
    });
    for (QAction* a : {m_a.UploadAsZip1, m_a.UploadAsZip_Button}) {
        connect(a, &QAction::triggered, this, [this, nav] {
            const QStringList paths = m_localPane->SelectedPaths();
            if (nav->IsIdle() && !paths.isEmpty()) uploadAsZip(paths);
        });
    }
    // An archive goes once no queue item still to be sent names it (sent, deleted, or
    // the queues cleared); looked at a moment after the queues change.
    m_zipSweep.setSingleShot(true);
    m_zipSweep.setInterval(500);
    connect(&m_zipSweep, &QTimer::timeout, this, &TMainform::sweepZipFolders);
    const auto soon = [this] {
        if (!m_zipFolders.isEmpty() && !m_zipSweep.isActive()) m_zipSweep.start();
    };
    for (QueueModel* model : {&m_queueModel, &m_failQueueModel}) {
        connect(model, &QAbstractItemModel::rowsRemoved, this, soon);
        connect(model, &QAbstractItemModel::dataChanged, this, soon);
        connect(model, &QAbstractItemModel::modelReset, this, soon);
    }
    connect(m_localPane, &LocalPane::pasteEnabledChanged, this, &TMainform::setPasteCommands);
    connect(m_remotePane, &RemotePaneWidget::downloadRequested, this,
            [this](const QList<DraggedRemoteRow>& rows) {
                if (m_localPane->CurrentFolder().isEmpty()) {
                    showMessage(QStringLiteral("Please Choose Valid Local Path for Downloading"));
                    return;
                }
                download(rows, m_localPane->CurrentFolder());
            });
    connect(m_remotePane, &RemotePaneWidget::uploadDropped, this, &TMainform::upload);
    connect(m_remotePane, &RemotePaneWidget::dropRefused, this, &TMainform::ShowStatus);
    m_remotePane->confirmMove = [this](const QStringList& names, const QString& folder) {
        return confirmRemoteMove(names, folder);
    };
    connect(m_localPane, &LocalPane::dropRefused, this, &TMainform::ShowStatus);
    connect(m_remotePane, &RemotePaneWidget::filesDropped, this,
            [this, nav](const QStringList& paths) { upload(paths, nav->DisplayedDirectory()); });
    connect(m_a.Upload_Button, &QAction::triggered, this, [this, nav] {
        const QStringList paths = m_localPane->SelectedPaths();
        if (nav->IsIdle() && !paths.isEmpty()) upload(paths, nav->DisplayedDirectory());
    });
    connect(m_a.Download_Button, &QAction::triggered, m_remotePane, &RemotePaneWidget::Download);
    // Files dropped from a file manager anywhere on the right-hand side.
    m_fileDrop = new TFileDrop(this);
    m_fileDrop->setObjectName(QStringLiteral("FileDrop1"));
    // Drops are taken only while connected and the remote list is enabled.
    m_fileDrop->accepting = [this, nav] {
        return nav->IsConnected() && m_remotePane->listEnabled();
    };
    m_fileDrop->OnDrop = [this, nav](TFileDrop* drop) {
        upload(drop->Files(), nav->DisplayedDirectory());
    };
    m_fileDrop->SetDropControl(m_rightSide);
}

void TMainform::upload(const QStringList& paths, const QString& target) {
    const QStringList missing = m_requests->Upload(paths, target, m_navigation->Site());
    if (!missing.isEmpty()) {
        showMessage(QStringLiteral("These items no longer exist and were not queued:\n") +
                    missing.join(u'\n'));
    }
}

void TMainform::download(const QList<DraggedRemoteRow>& rows, const QString& folder) {
    QList<RemoteSource> sources;
    for (const DraggedRemoteRow& r : rows)
        sources.append({r.name, r.size, r.folder, r.bytes});
    const QStringList refused = m_requests->Download(sources, m_navigation->DisplayedDirectory(),
                                                     folder, m_navigation->Site());
    if (!refused.isEmpty()) {
        showMessage(
            QStringLiteral("These names cannot be local file names and were not queued:\n") +
            refused.join(u'\n'));
    }
}

void TMainform::showMessage(const QString& text) {
    auto* box = PlainMessage::make(QMessageBox::Information, QStringLiteral("1Quillon"), text,
                                   QMessageBox::Ok, this);
    // Shown without blocking and deleted on closing.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TMainform::showLocalCommands(const LocalCommandStates& s) {
    m_localStates = s;
    const bool ready = m_navigation && m_navigation->IsIdle();
    // Upload needs a local selection that allows it and an idle session.
    m_a.Upload_Button->setEnabled(s.upload && ready);
    m_a.UploadAsZip1->setEnabled(s.upload && ready);
    if (m_activePane == ActivePane::Local) showToolbarCommands();
}

void TMainform::showToolbarCommands() {
    QAction* const fileCommands[] = {m_a.View_Button,   m_a.Open_Button,  m_a.NewFolder_Button,
                                     m_a.Copy_Button,   m_a.Cut_Button,   m_a.Rename_Button,
                                     m_a.Delete_Button, m_a.Paste_Button, m_a.BMShapedButton1};
    // The actions and the flags pair by position: for the local pane View takes s.view and both
    // Paste buttons take m_localPaste. For the remote pane View and Open take c.files, New Folder
    // c.always, Cut and Delete c.nonEmpty, and Rename c.single. With no pane active, all nine stay
    // disabled.
    bool on[std::size(fileCommands)] = {};
    if (m_activePane == ActivePane::Local) {
        const LocalCommandStates& s = m_localStates;
        const bool local[] = {s.view,   s.open, s.newFolder,  s.copy,      s.cut,
                              s.rename, s.del,  m_localPaste, m_localPaste};
        std::copy(std::begin(local), std::end(local), on);
    } else if (m_activePane == ActivePane::Remote) {
        const RemoteListing::SelectionCommands& c = m_remoteStates;
        // Copy is a local command: the server has no clipboard.
        const bool remote[] = {c.files,  c.files,    c.always, false,  c.nonEmpty,
                               c.single, c.nonEmpty, c.paste,  c.paste};
        std::copy(std::begin(remote), std::end(remote), on);
    }
    for (size_t i = 0; i < std::size(fileCommands); ++i)
        fileCommands[i]->setEnabled(on[i]);
    // Both Paste buttons paste into the pane with the focus; the status bar says which.
    const QString into =
        m_activePane == ActivePane::Local    ? QStringLiteral("Paste into the local list")
        : m_activePane == ActivePane::Remote ? QStringLiteral("Paste into the remote list")
                                             : QStringLiteral("Paste");
    for (QAction* a : {m_a.Paste_Button, m_a.BMShapedButton1})
        a->setStatusTip(into);
    // The menu's Paste follows the same pane, disabled when none is active.
    const bool paste = m_activePane == ActivePane::Local    ? m_localPaste
                       : m_activePane == ActivePane::Remote ? m_remoteStates.paste
                                                            : false;
    m_a.Paste1->setEnabled(paste);
}

void TMainform::setPasteCommands(bool enabled) {
    m_localPaste = enabled;
    if (m_activePane == ActivePane::Local) showToolbarCommands();
}

void TMainform::CreateDialogs() {
    m_about = new TAboutBox(this);
    // The settings dialog gets the SOCKS password hooks; its load problems are read once here.
    m_settings = new TGlobalSettings(*this, m_settingsSource, this, settingsSecrets());
    const QStringList problems = m_settings->LoadProblems();
    if (!problems.isEmpty()) {
        // Once, at start-up: later showings of the dialog load the same values again.
        auto* box = PlainMessage::make(
            QMessageBox::Critical, QStringLiteral("1Quillon"),
            QStringLiteral("Some stored settings could not be read and were reset:\n\n") +
                problems.join(u'\n'),
            QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("settings_problems"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void TMainform::restoreWindowMemory() {
    m_memory.load();
    for (auto* splitter : findChildren<QSplitter*>()) {
        const QByteArray state = m_memory.splitters.value(splitter->objectName());
        // An empty saved state or one the splitter refuses leaves its default, and its placed flag
        // stays false.
        if (state.isEmpty() || !splitter->restoreState(state)) continue;
        if (splitter == m_logSplitter) m_logPlaced = true;
        if (splitter->objectName() == QLatin1String("verticle_splitter")) m_panesPlaced = true;
        if (splitter->objectName() == QLatin1String("bottom_splitter")) m_queuePlaced = true;
    }
    m_logView->setTimeStamps(m_memory.logTimes);
    connect(m_logView, &LogView::timeStampsChanged, this, [this](bool on) {
        m_memory.logTimes = on;
        saveWindowMemory();
    });
    if (!m_memory.last.host.isEmpty())
        m_quickBar->setValues(m_memory.last.host, m_memory.last.port, m_memory.last.user,
                              m_memory.last.tlsMode);
    showRecentServers();
}

void TMainform::showRecentServers() {
    QList<QuickConnectBar::Server> servers;
    for (const RecentServer& r : m_memory.recent)
        servers.append({r.host, r.port, r.user, r.tlsMode});
    m_quickBar->setRecent(servers);
}

void TMainform::saveWindowMemory() {
    for (auto* splitter : findChildren<QSplitter*>()) {
        // Only the splitters named in kSplitters are stored.
        if (WindowMemory::kSplitters.contains(splitter->objectName()))
            m_memory.splitters[splitter->objectName()] = splitter->saveState();
    }
    QString error;
    if (!m_memory.save(&error)) m_log.appendLine(error, SessionLog::Error);
}

void TMainform::SaveAllState() {
    saveWindowMemory();
    QString error;
    if (!m_queueModel.save(m_queueFile, &error) ||
        !m_failQueueModel.save(m_failQueueFile, &error)) {
        m_log.appendLine(error, SessionLog::Error);
    }
    if (m_settings) m_settings->Save();
    // What the files left out is in the keyring before the program ends.
    if (!m_secrets.WaitIdle(5000))
        m_log.appendLine(QStringLiteral("The keyring did not take every password in time."),
                         SessionLog::Error);
}

void TMainform::ExitApplication() {
    SaveAllState();
    m_tray->hide();
    quitApplication();
}

void TMainform::closeEvent(QCloseEvent* event) {
    SaveAllState();
    // With a tray, closing hides the window and the program keeps running; without one it quits.
    if (!m_trayAvailable) {
        // Without a notification area a hidden window could never come back.
        event->accept();
        m_tray->hide();
        quitApplication();
        return;
    }
    event->ignore();
    hide();
}

void TMainform::BringToFront() {
    // Minimized, the window comes back maximised, not at its earlier size.
    m_trayToldFailure = false; // the next failure while hidden is said again
    if (isMinimized()) showMaximized();
    show();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------------
// Views

// Each toggle follows what is on screen (relative to the window, so it also works
// while the window is hidden) and sets the menu checks to match.
void TMainform::setViewShown(Setting s, bool show) {
    QWidget* widget = nullptr;
    QList<QAction*> checks;
    switch (s) {
    case Setting::ToolBar:
        widget = m_toolbar;
        checks = {m_a.Toolbar1};
        break;
    case Setting::QuickBar:
        widget = m_quickBar;
        checks = {m_a.QuickBar1, m_a.QuickConnect_Button};
        break;
    case Setting::LogWindow:
        widget = m_logView;
        checks = {m_a.LogWindow1};
        break;
    case Setting::QueueWindow:
        widget = m_queuePages;
        checks = {m_a.QueueWindow1};
        break;
    case Setting::LocalTab:
        widget = m_threadPanel;
        checks = {m_a.LocalTab1};
        break;
    default:
        // Settings that are not views change nothing.
        return;
    }
    widget->setVisible(show);
    for (QAction* a : checks)
        a->setChecked(show);
    // The setting is kept equal to what is now shown.
    m_settingsSource.setFlag(s, show);
}

void TMainform::toggleViewOf(Setting s) {
    // The state is read from the widget, so the toggle follows what is really shown.
    setViewShown(s, !viewFlag(s));
}

void TMainform::toggleViewByUser(Setting s) {
    toggleViewOf(s);
    // A user's toggle is stored through the settings dialog once that exists.
    if (m_settings) m_settings->StoreView(s);
}

void TMainform::settingsButtonClick() {
    // The toolbar is forced visible before the dialog opens and again after it closes, whatever
    // the dialog changed.
    setViewShown(Setting::ToolBar, true);
    if (m_settings) m_settings->exec();
    setViewShown(Setting::ToolBar, true);
}

void TMainform::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Every button fits from 1024 pixels up: below about 1300 they show icons only, with
    // their names as hints.
    m_toolbar->setToolButtonStyle(width() < 1300 ? Qt::ToolButtonIconOnly
                                                 : Qt::ToolButtonTextUnderIcon);
    // Until the user moves it, the remote side gets three fifths of the width.
    auto* panes = findChild<QSplitter*>(QStringLiteral("verticle_splitter"));
    // A 1500-pixel window gives 600 to the local side and 900 to the remote.
    if (panes && !m_panesPlaced) panes->setSizes({width() * 2 / 5, width() * 3 / 5});
    // And the queue a third of the height, enough for its buttons and several rows.
    auto* queue = findChild<QSplitter*>(QStringLiteral("bottom_splitter"));
    // A queue splitter 900 pixels high gives 600 to the panes and 300 to the queue.
    if (queue && !m_queuePlaced) queue->setSizes({queue->height() * 2 / 3, queue->height() / 3});
}

bool TMainform::eventFilter(QObject* watched, QEvent* event) {
    // Until the user moves it (or a stored position is put back), the log takes a third
    // of the right-hand side, and never less than about ten lines; after that the
    // splitter keeps what the user chose.
    if (watched == m_rightSide && event->type() == QEvent::Resize && !m_logPlaced &&
        m_logView->isVisibleTo(this)) {
        const int height = m_rightSide->height();
        const int lines = 10 * m_logView->fontMetrics().lineSpacing() + 30;
        // log = min(max(height/3, ten lines), height/2). With 17-pixel lines, ten lines take 200:
        // at 900 high the log gets 300, at 600 it gets 200, at 300 the half caps it at 150.
        const int log = std::min(std::max(height / 3, lines), height / 2);
        m_logSplitter->setSizes({height - log, log});
    }
    return QMainWindow::eventFilter(watched, event);
}

// The command is a member pointer called on whichever pane is active; with none active, or no pane
// bound, nothing runs.
void TMainform::routeToFocusedPane(void (PaneCommands::*command)()) {
    if (m_activePane == ActivePane::Local) {
        if (m_localCommands) (m_localCommands->*command)();
    } else if (m_activePane == ActivePane::Remote) {
        if (m_remoteCommands) (m_remoteCommands->*command)();
    }
}

int TMainform::logColour(int kind) const {
    // kind picks one of these four in this order: 0 error, 1 information, 2 command, 3 response.
    static const Setting settings[] = {Setting::ErrorMsgColor, Setting::InfoMsgColor,
                                       Setting::FtpCommandColor, Setting::FtpResponseColor};
    return m_settingsSource.integer(settings[kind]);
}

// ---------------------------------------------------------------------------------
// Values the settings dialog reads and applies

bool TMainform::viewFlag(Setting s) const {
    switch (s) {
    case Setting::ToolBar:
        return m_toolbar->isVisibleTo(this);
    case Setting::QuickBar:
        return m_quickBar->isVisibleTo(this);
    case Setting::LogWindow:
        return m_logView->isVisibleTo(this);
    case Setting::QueueWindow:
        return m_queuePages->isVisibleTo(this);
    case Setting::LocalTab:
        return m_threadPanel->isVisibleTo(this);
    case Setting::QueueProcessing:
        // Whether the queue is processing comes from the queue pages, not from a widget's
        // visibility.
        return m_queuePages->processing();
    default:
        return false;
    }
}

void TMainform::toggleView(Setting s) {
    // The pages report the change through processingChanged, which stores the setting.
    if (s == Setting::QueueProcessing) return m_queuePages->toggleProcessing();
    toggleViewOf(s);
}

QString TMainform::connectionType() const {
    const QAction* checked = m_a.connectUsing->checkedAction();
    // With no choice checked, "Direct" is reported.
    return checked ? checked->text() : QStringLiteral("Direct");
}

void TMainform::selectConnectionType(const QString& type) {
    for (QAction* a : m_a.connectUsing->actions()) {
        // Only an action not yet checked is triggered, so a type already chosen runs no handler
        // again.
        if (a->text() == type && !a->isChecked()) a->trigger();
    }
}

int TMainform::threads() const {
    return m_threadPage->threads();
}
void TMainform::setThreads(int n) {
    m_threadPage->setThreads(n);
}
int TMainform::attempts() const {
    return m_threadPage->attempts();
}
void TMainform::setAttempts(int n) {
    m_threadPage->setAttempts(n);
}

int TMainform::backgroundColour(Setting s) const {
    switch (s) {
    case Setting::QueueColor:
        return m_queueColour;
    case Setting::FtpLogColor:
        return m_ftpLogColour;
    case Setting::LocalListColor:
        return m_localListColour;
    case Setting::RemoteListColor:
        return m_remoteListColour;
    default:
        // A setting that is not a background colour reads 0.
        return 0;
    }
}

// Each colour is both stored and handed to its widget.
void TMainform::setBackgroundColour(Setting s, int colour) {
    switch (s) {
    case Setting::QueueColor:
        m_queueColour = colour;
        m_queuePages->setQueueBackground(colour);
        break;
    case Setting::FtpLogColor:
        m_ftpLogColour = colour;
        m_logView->setLogBackground(colour);
        break;
    case Setting::LocalListColor:
        m_localListColour = colour;
        m_localPane->setListBackground(colour);
        break;
    case Setting::RemoteListColor:
        m_remoteListColour = colour;
        m_remotePane->setListBackground(colour);
        break;
    default:
        break;
    }
}

void TMainform::keepAliveChanged(bool on) {
    // The menu check and the setting follow the new state together.
    m_a.NOOPCommand1->setChecked(on);
    m_settingsSource.setFlag(Setting::NOOP, on);
}

// ---------------------------------------------------------------------------------
// The session's commands

void TMainform::SetSessionControls(bool connected) {
    // The server in the title while connected.
    setWindowTitle(connected && m_navigation
                       ? QStringLiteral("%1@%2 \u2014 1Quillon")
                             .arg(m_navigation->Site().user, m_navigation->Site().host)
                       : QStringLiteral("1Quillon "));
    // Reconnect is enabled on connecting and left enabled after disconnecting; Stop and Abort are
    // only turned off here, and SetIdleControls turns them on.
    m_a.Abort_Button->setEnabled(connected);
    m_a.Disconnect1->setEnabled(connected);
    if (m_syncControls) m_syncControls->SessionChanged(connected);
    if (connected) {
        m_a.Reconnect_Button->setEnabled(true);
        m_a.Reconnect1->setEnabled(true);
    } else {
        m_a.Stop_Button->setEnabled(false);
        m_a.Abort1->setEnabled(false);
    }
}

SearchWindow* TMainform::findOnServer() {
    if (!m_navigation || !m_navigation->IsConnected()) {
        ShowStatus(QStringLiteral("Find on the Server: connect to a server first."));
        return nullptr;
    }
    // The window gets its own copy of the navigation, and the site is captured once, so its
    // downloads use the server it was opened on.
    auto* window = new SearchWindow(m_navigation->Copy(), m_navigation->DisplayedDirectory(), this);
    const RemoteSite site = m_navigation->Site();
    connect(window, &SearchWindow::downloadRequested, this,
            [this, site](const QList<SearchHit>& hits) {
                if (m_localPane->CurrentFolder().isEmpty()) {
                    showMessage(QStringLiteral("Please Choose Valid Local Path for Downloading"));
                    return;
                }
                // Each hit from its own folder, into the local folder shown.
                for (const SearchHit& hit : hits) {
                    RemoteSource source;
                    source.name = hit.entry.name;
                    source.folder = hit.entry.kind == RemoteEntry::Folder;
                    // A negative size means none was known, and bytes stays unset.
                    if (hit.entry.size >= 0) source.bytes = QString::number(hit.entry.size);
                    // One request per hit, since each hit comes from its own server folder.
                    m_requests->Download({source}, hit.folder, m_localPane->CurrentFolder(), site);
                }
            });
    connect(window, &SearchWindow::folderRequested, this, [this](const QString& folder) {
        if (m_navigation && m_navigation->IsConnected())
            m_navigation->ChangeDirectory(folder, false);
    });
    window->show();
    return window;
}

void TMainform::applyTheme() {
    const QString name = m_settingsSource.text(Setting::Theme);
    Theme::Apply(name);
    for (QAction* a : m_themes->actions())
        a->setChecked(a->text() == name);
    for (QAction* a : m_toolbar->actions()) {
        // Only toolbar actions carrying a themeIcon property get a new icon; styleIcon names the
        // style's fallback pixmap.
        const QString icon = a->property("themeIcon").toString();
        if (!icon.isEmpty())
            a->setIcon(withClearDisabledLook(
                themeIcon(icon, QStyle::StandardPixmap(a->property("styleIcon").toInt()))));
    }
    // Colours of the settings that name the desktop's ("Window", …) follow the new palette.
    for (Setting s : {Setting::QueueColor, Setting::FtpLogColor, Setting::LocalListColor,
                      Setting::RemoteListColor})
        setBackgroundColour(s, backgroundColour(s));
}

bool TMainform::confirmRemoteMove(const QStringList& names, const QString& folder) {
    // With confirmations turned off, every move goes ahead unasked.
    if (!m_settingsSource.flag(Setting::ConfirmMoves)) return true;
    const QString what = names.size() == 1 ? QStringLiteral("\"%1\"").arg(names.first())
                                           : QStringLiteral("%1 items").arg(names.size());
    QMessageBox* box = PlainMessage::make(
        QMessageBox::Question, QStringLiteral("Move on the Server"),
        QStringLiteral("Move %1 into the folder \"%2\" on the server?").arg(what, folder),
        QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("confirm_move"));
    box->setDefaultButton(QMessageBox::No);
    auto* again = new QCheckBox(QStringLiteral("Don't ask again"), box);
    again->setObjectName(QStringLiteral("dont_ask_again"));
    box->setCheckBox(again);
    const bool yes = box->exec() == QMessageBox::Yes;
    // "Don't ask again" counts only together with Yes, and is stored at once through the settings
    // dialog where it exists.
    if (yes && again->isChecked()) {
        m_settingsSource.setFlag(Setting::ConfirmMoves, false);
        if (m_settings) m_settings->StoreSetting(Setting::ConfirmMoves);
    }
    // The box was run with exec rather than deleting itself on close, so it is deleted here after
    // its checkbox has been read.
    delete box;
    return yes;
}

void TMainform::ShowStatus(const QString& text) {
    m_statusLeft->setText(text);
    // A tooltip takes markup where it sees some: the text is made markup of itself.
    m_statusLeft->setToolTip(Qt::convertFromPlainText(text));
}

void TMainform::ShowProtection(Protection protection) {
    // The lock is as tall as the status text.
    const int size = m_statusLeft->fontMetrics().height();
    switch (protection) {
    case Protection::None:
        m_lock->clear();
        m_lock->setToolTip(QString());
        break;
    case Protection::Encrypted:
        m_lock->setPixmap(themeIcon(QStringLiteral("object-locked"), QStyle::SP_DialogYesButton)
                              .pixmap(size, size));
        m_lock->setToolTip(QStringLiteral("The session is encrypted (FTP over TLS)"));
        break;
    case Protection::Plain:
        m_lock->setPixmap(themeIcon(QStringLiteral("object-unlocked"), QStyle::SP_MessageBoxWarning)
                              .pixmap(size, size));
        m_lock->setToolTip(QStringLiteral("The session is not encrypted: the password and the "
                                          "files cross the network in plain text"));
        break;
    }
    m_lock->setProperty("protection", int(protection));
}

void TMainform::OpenLocalFolder(const QString& folder) {
    m_localPane->GoTo(folder);
}

void TMainform::SetIdleControls(bool idle) {
    // Upload follows the local selection again once the session is idle.
    if (idle && m_localPane->listHasFocus()) m_localPane->updateCommands();
    // Stop and Abort follow a busy session; the manual command needs an idle one.
    m_a.Stop_Button->setEnabled(!idle);
    m_a.Abort1->setEnabled(!idle);
    m_a.EnterCommand1->setEnabled(idle);
    if (!idle) {
        // While busy the upload commands go off; they come back only through the local pane's
        // commands.
        for (QAction* a : {m_a.Upload_Button, m_a.UploadAsZip_Button, m_a.UploadAsZip1})
            a->setEnabled(false);
    }
}
