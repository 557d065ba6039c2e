// Building the main window's menus, toolbar and notification-area icon.
#include "Main.h"

#include "AboutBox.h"
#include "AppIcon.h"
#include "HelpWindow.h"
#include "LocalPane.h"
#include "SettingsDialog.h"
#include "SettingsRecord.h"
#include "Theme.h"
#include "ThemeIcon.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QUrl>

// Creates a menu entry whose object name is the only way other code and the tests find it, so the
// name must stay unique. An empty key sequence leaves the entry without a shortcut.
QAction* TMainform::action(QMenu* menu, const QString& name, const QString& text,
                           const QKeySequence& shortcut) {
    auto* a = menu->addAction(text);
    a->setObjectName(name);
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    return a;
}

// Builds the menu bar from left to right in the order of the addMenu calls. The Theme and Show
// Hidden checks copy the settings as they stand now, and later changes reach them only through the
// SettingsSource::changed handler below. Many entries start disabled here, and their state is
// changed later by other members.
void TMainform::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    m_a.NewFtpSite1 = action(file, QStringLiteral("NewFtpSite1"), QStringLiteral("&New FTP Site"),
                             QKeySequence(QStringLiteral("Alt+N")));
    m_a.UploadAsZip1 =
        action(file, QStringLiteral("UploadAsZip1"), QStringLiteral("Upload As Zipped Archive"));
    m_a.UploadAsZip1->setEnabled(false);
    file->addSeparator();
    m_a.Exit1 = action(file, QStringLiteral("Exit1"), QStringLiteral("E&xit"),
                       QKeySequence(QStringLiteral("Alt+F4")));
    // Wired to the same ExitApplication as the tray's Exit, so both ways of leaving run one
    // shut-down path.
    connect(m_a.Exit1, &QAction::triggered, this, &TMainform::ExitApplication);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    m_a.Cut1 = action(edit, QStringLiteral("Cut1"), QStringLiteral("Cu&t"));
    m_a.Copy1 = action(edit, QStringLiteral("Copy1"), QStringLiteral("&Copy "));
    m_a.Paste1 = action(edit, QStringLiteral("Paste1"), QStringLiteral("&Paste"));
    m_a.Paste1->setEnabled(false);
    m_a.SelectAll1 = action(edit, QStringLiteral("SelectAll1"), QStringLiteral("Select &All "));
    m_a.InvertSelection1 =
        action(edit, QStringLiteral("InvertSelection1"), QStringLiteral("&Invert Selection"));
    edit->addSeparator();
    m_a.Settings1 = action(edit, QStringLiteral("Settings1"), QStringLiteral("Settings..."));
    connect(m_a.Cut1, &QAction::triggered, this,
            [this] { routeToFocusedPane(&PaneCommands::Cut); });
    // Copy runs only while the local pane is the active one and local commands have been set. With
    // the remote pane active, or no pane active yet, the entry does nothing.
    connect(m_a.Copy1, &QAction::triggered, this, [this] {
        if (m_localCommands && m_activePane == ActivePane::Local) m_localCommands->Copy();
    });
    connect(m_a.Paste1, &QAction::triggered, this,
            [this] { routeToFocusedPane(&PaneCommands::Paste); });
    connect(m_a.SelectAll1, &QAction::triggered, this,
            [this] { routeToFocusedPane(&PaneCommands::SelectAll); });
    connect(m_a.InvertSelection1, &QAction::triggered, this,
            [this] { routeToFocusedPane(&PaneCommands::InvertSelection); });
    // Before CreateDialogs has run, m_settings is null and the entry does nothing. Afterwards it
    // opens the settings dialog modally.
    connect(m_a.Settings1, &QAction::triggered, this, [this] {
        if (m_settings) m_settings->exec();
    });

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    m_a.Toolbar1 = action(view, QStringLiteral("Toolbar1"), QStringLiteral("&Toolbar"));
    m_a.Toolbar1->setCheckable(true);
    m_a.Toolbar1->setChecked(true);
    m_a.QuickBar1 = action(view, QStringLiteral("QuickBar1"), QStringLiteral("Quick Bar"));
    m_a.QuickBar1->setCheckable(true);
    // Goes through toggleViewByUser, so the new toolbar state is also stored and not only shown.
    connect(m_a.Toolbar1, &QAction::triggered, this,
            [this] { toggleViewByUser(Setting::ToolBar); });
    connect(m_a.QuickBar1, &QAction::triggered, this,
            [this] { toggleViewByUser(Setting::QuickBar); });
    view->addSeparator();
    // The window's colours: the desktop's, or light or dark whatever it says.
    QMenu* theme = view->addMenu(QStringLiteral("Theme"));
    // In an exclusive group, checking one theme unchecks the others.
    m_themes = new QActionGroup(this);
    m_themes->setExclusive(true);
    for (const QString& name : Theme::Names()) {
        QAction* a = action(theme, QStringLiteral("Theme_") + name, name);
        a->setCheckable(true);
        // Only the entry whose name equals the stored theme is checked. If no name matches, all
        // entries start unchecked.
        a->setChecked(name == m_settingsSource.text(Setting::Theme));
        m_themes->addAction(a);
        // The name is captured by value for each entry. The handler only records and stores the
        // choice. The palette itself is applied by applyTheme from the changed handler below, when
        // Setting::Theme is reported.
        connect(a, &QAction::triggered, this, [this, name] {
            m_settingsSource.setText(Setting::Theme, name);
            if (m_settings) m_settings->StoreSetting(Setting::Theme);
        });
    }
    m_a.ShowHidden1 =
        action(view, QStringLiteral("ShowHidden1"), QStringLiteral("Show &Hidden Files"));
    m_a.ShowHidden1->setCheckable(true);
    m_a.ShowHidden1->setChecked(m_settingsSource.flag(Setting::ShowHidden));
    connect(m_a.ShowHidden1, &QAction::toggled, this,
            [this](bool on) {
                m_settingsSource.setFlag(Setting::ShowHidden, on);
                // The check is kept at once: a showing of the settings dialog reads the
                // stored settings again.
                if (m_settings) m_settings->StoreSetting(Setting::ShowHidden);
            });
    // Reacts to exactly two settings. Theme re-applies the palette. ShowHidden brings the menu
    // check and the local pane into line. Every other setting is ignored here.
    connect(&m_settingsSource, &SettingsSource::changed, this, [this](Setting s) {
        if (s == Setting::Theme) return applyTheme();
        if (s != Setting::ShowHidden) return;
        m_a.ShowHidden1->setChecked(m_settingsSource.flag(s));
        // One check for both panes.
        if (m_localPane) m_localPane->SetShowHidden(m_settingsSource.flag(s));
    });

    QMenu* connection = menuBar()->addMenu(QStringLiteral("&Connection"));
    m_a.QuickConnect1 =
        action(connection, QStringLiteral("QuickConnect1"), QStringLiteral("&Quick Connect"));
    // Quick Connect in the menu does not connect. It shows or hides the quick bar, just like the
    // toolbar button of the same name.
    connect(m_a.QuickConnect1, &QAction::triggered, this,
            [this] { toggleViewByUser(Setting::QuickBar); });
    m_a.Reconnect1 = action(connection, QStringLiteral("Reconnect1"), QStringLiteral("&Reconnect"));
    m_a.Disconnect1 =
        action(connection, QStringLiteral("Disconnect1"), QStringLiteral("&Disconnect"));
    m_a.Abort1 = action(connection, QStringLiteral("Abort1"), QStringLiteral("&Abort"));
    // The session entries start disabled, as there is no session while the window is being built.
    for (QAction* a : {m_a.Reconnect1, m_a.Disconnect1, m_a.Abort1})
        a->setEnabled(false);
    connection->addSeparator();
    QAction* find = action(connection, QStringLiteral("FindOnServer1"),
                           QStringLiteral("&Find on the Server..."),
                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    // The SearchWindow pointer that findOnServer returns is dropped, because a signal connection
    // ignores the slot's return value.
    connect(find, &QAction::triggered, this, &TMainform::findOnServer);
    connection->addSeparator();
    m_a.NOOPCommand1 =
        action(connection, QStringLiteral("NOOPCommand1"), QStringLiteral("NOOP Command"));
    m_a.NOOPCommand1->setCheckable(true);
    m_a.NOOPCommand1->setChecked(true);
    m_a.NOOPCommand1->setStatusTip(QStringLiteral("For Keeping Connection Alive with the Server"));
    m_a.NOOPCommand1->setToolTip(QStringLiteral("For Keeping Connection Alive with the Server"));
    // Triggering a checkable action has already flipped its check. The setChecked call undoes that
    // flip, so the check only changes through the dialog's handler. When there is no dialog yet,
    // the check keeps its old state.
    connect(m_a.NOOPCommand1, &QAction::triggered, this, [this] {
        // The menu item flips the dialog's box, whose click handler does the rest.
        m_a.NOOPCommand1->setChecked(!m_a.NOOPCommand1->isChecked());
        if (!m_settings) return;
        m_settings->keepAlive()->click();
        m_settings->StoreSetting(Setting::NOOP);
    });
    QMenu* using_ = connection->addMenu(QStringLiteral("Connect Using"));
    m_a.connectUsing = new QActionGroup(this);
    m_a.connectUsing->setExclusive(true);
    // Each pair names the struct field to fill and its caption. The object name is the caption
    // plus "1", so "Socks4A" gives "Socks4A1", which matches the field name in Actions.
    for (const auto& [pointer, caption] :
         std::initializer_list<std::pair<QAction**, const char*>>{{&m_a.Direct1, "Direct"},
                                                                  {&m_a.Proxy1, "Proxy"},
                                                                  {&m_a.Socks41, "Socks4"},
                                                                  {&m_a.Socks4A1, "Socks4A"},
                                                                  {&m_a.Socks51, "Socks5"}}) {
        *pointer =
            action(using_, QLatin1String(caption) + QStringLiteral("1"), QLatin1String(caption));
        (*pointer)->setCheckable(true);
        m_a.connectUsing->addAction(*pointer);
    }
    // Direct is the checked default. Because the group is exclusive, exactly one connection type
    // stays checked.
    m_a.Direct1->setChecked(true);
    // The text written is the action's caption, such as "Socks5". Unlike the theme and Show Hidden
    // entries, this handler makes no StoreSetting call.
    connect(m_a.connectUsing, &QActionGroup::triggered, this,
            [this](QAction* a) { m_settingsSource.setText(Setting::ConnectionType, a->text()); });

    QMenu* feed = menuBar()->addMenu(QStringLiteral("&Manual Feed"));
    m_a.EnterCommand1 =
        action(feed, QStringLiteral("EnterCommand1"), QStringLiteral("Enter Command..."));
    m_a.EnterCommand1->setEnabled(false);

    // The menu is left empty here. Its object name is the handle by which other code and the tests
    // find it.
    m_syncMenu = menuBar()->addMenu(QStringLiteral("S&ynchronise"));
    m_syncMenu->setObjectName(QStringLiteral("synchronise_menu"));

    QMenu* windows = menuBar()->addMenu(QStringLiteral("&Windows"));
    m_a.LogWindow1 = action(windows, QStringLiteral("LogWindow1"), QStringLiteral("Log Window"));
    m_a.QueueWindow1 =
        action(windows, QStringLiteral("QueueWindow1"), QStringLiteral("Queue Window"));
    m_a.LocalTab1 = action(windows, QStringLiteral("LocalTab1"), QStringLiteral("Local Tab"));
    // All three windows start checked, which means shown.
    for (QAction* a : {m_a.LogWindow1, m_a.QueueWindow1, m_a.LocalTab1}) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    connect(m_a.LogWindow1, &QAction::triggered, this,
            [this] { toggleViewByUser(Setting::LogWindow); });
    connect(m_a.QueueWindow1, &QAction::triggered, this,
            [this] { toggleViewByUser(Setting::QueueWindow); });
    connect(m_a.LocalTab1, &QAction::triggered, this,
            [this] { toggleViewByUser(Setting::LocalTab); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    // Every entry opens the installed documentation at its part: help needs no network
    // and no browser.
    const std::pair<const char*, const char*> pages[] = {
        {"1Quillon Online Help", "A tour"},
        {"1Quillon Home Page", ""},
        {"Frequently Asked Questions ", "Getting it running"},
        {"Product Updates", ""},
        {"Comments and Suggestions", "For developers"},
        {"Report a Bug", "For developers"}};
    // The section text is copied into each handler. The help window is made on the first use of
    // any entry and then reused for all of them, so only one ever exists.
    for (const auto& [caption, section] : pages) {
        QAction* a = help->addAction(QLatin1String(caption));
        const QString part = QLatin1String(section);
        connect(a, &QAction::triggered, this, [this, part] {
            if (!m_help) m_help = new HelpWindow(this);
            m_help->ShowSection(part);
        });
    }
    help->addSeparator();
    m_a.About1 = action(help, QStringLiteral("About1"), QStringLiteral("About 1Quillon"));
    // Like Settings, this does nothing until the about box exists.
    connect(m_a.About1, &QAction::triggered, this, [this] {
        if (m_about) m_about->exec();
    });
}

// Builds one fixed toolbar with text under each icon. Every button is made disabled by the button
// helper, and only the few enabled at the end work before a session or selection turns on the
// rest.
void TMainform::buildToolbar() {
    m_toolbar = addToolBar(QStringLiteral("1Quillon"));
    m_toolbar->setObjectName(QStringLiteral("Main_Toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The desktop theme's icons where it has them, each with a disabled look that cannot
    // pass for its enabled one.
    auto button = [&](QAction** into, const char* name, const QString& hint, const char* themed,
                      QStyle::StandardPixmap icon) {
        *into = m_toolbar->addAction(withClearDisabledLook(themeIcon(QLatin1String(themed), icon)),
                                     hint);
        // Drawn again when the theme changes (one-colour icons take its text colour).
        (*into)->setProperty("themeIcon", QLatin1String(themed));
        (*into)->setProperty("styleIcon", int(icon));
        (*into)->setObjectName(QLatin1String(name));
        (*into)->setToolTip(hint);
        (*into)->setEnabled(false);
    };
    // The themed icon name comes first and the style pixmap is the fallback. Both are kept as
    // properties so the icon can be drawn again with the same pair when the theme changes.
    button(&m_a.QuickConnect_Button, "QuickConnect_Button", QStringLiteral("Quick Connect"),
           "network-server", QStyle::SP_DriveNetIcon);
    button(&m_a.NewSite_Button, "NewSite_Button", QStringLiteral("New Site"), "bookmark-new",
           QStyle::SP_FileDialogNewFolder);
    button(&m_a.Reconnect_Button, "Reconnect_Button", QStringLiteral("Reconnect"), "view-refresh",
           QStyle::SP_BrowserReload);
    button(&m_a.Abort_Button, "Abort_Button", QStringLiteral("Disconnect"), "network-offline",
           QStyle::SP_DialogCloseButton);
    button(&m_a.Stop_Button, "Stop_Button", QStringLiteral("Stop"), "process-stop",
           QStyle::SP_BrowserStop);
    m_toolbar->addSeparator();
    button(&m_a.View_Button, "View_Button", QStringLiteral("View File"), "document-open",
           QStyle::SP_FileDialogContentsView);
    button(&m_a.Open_Button, "Open_Button", QStringLiteral("Open/Execute"), "system-run",
           QStyle::SP_DialogOpenButton);
    button(&m_a.NewFolder_Button, "NewFolder_Button", QStringLiteral("New Folder"), "folder-new",
           QStyle::SP_FileDialogNewFolder);
    button(&m_a.Copy_Button, "Copy_Button", QStringLiteral("Copy"), "edit-copy",
           QStyle::SP_FileIcon);
    button(&m_a.Cut_Button, "Cut_Button", QStringLiteral("Cut"), "edit-cut",
           QStyle::SP_DialogDiscardButton);
    button(&m_a.Paste_Button, "Paste_Button", QStringLiteral("Paste"), "edit-paste",
           QStyle::SP_DialogApplyButton);
    // The second Paste of the original, a shaped button beside the first.
    button(&m_a.BMShapedButton1, "BMShapedButton1", QStringLiteral("Paste"), "edit-paste",
           QStyle::SP_DialogApplyButton);
    button(&m_a.Rename_Button, "Rename_Button", QStringLiteral("Rename"), "edit-rename",
           QStyle::SP_FileDialogDetailedView);
    button(&m_a.Delete_Button, "Delete_Button", QStringLiteral("Delete"), "edit-delete",
           QStyle::SP_TrashIcon);
    m_toolbar->addSeparator();
    button(&m_a.Upload_Button, "Upload_Button", QStringLiteral("Upload"), "go-up",
           QStyle::SP_ArrowUp);
    button(&m_a.Download_Button, "Download_Button", QStringLiteral("Download"), "go-down",
           QStyle::SP_ArrowDown);
    button(&m_a.UploadAsZip_Button, "UploadAsZip_Button",
           QStringLiteral("Upload As Zipped Archive"), "package-x-generic", QStyle::SP_DriveFDIcon);
    m_toolbar->addSeparator();
    button(&m_a.Settings_Button, "Settings_Button", QStringLiteral("Settings"), "preferences-system",
           QStyle::SP_FileDialogInfoView);
    // These two buttons exist and are wired, but they are hidden from the bar.
    m_a.NewFolder_Button->setVisible(false);
    m_a.UploadAsZip_Button->setVisible(false);
    // Only Settings, Quick Connect and New Site are usable straight after building, since none of
    // them needs a session or a selection.
    for (QAction* a : {m_a.Settings_Button, m_a.QuickConnect_Button, m_a.NewSite_Button})
        a->setEnabled(true);
    // Made checkable so the button can show whether the quick bar is open. Clicking it toggles the
    // bar and stores the choice.
    m_a.QuickConnect_Button->setCheckable(true);
    connect(m_a.QuickConnect_Button, &QAction::triggered, this,
            [this] { toggleViewByUser(Setting::QuickBar); });
    connect(m_a.Settings_Button, &QAction::triggered, this, &TMainform::settingsButtonClick);
    connect(m_a.View_Button, &QAction::triggered, this,
            [this] { routeToFocusedPane(&PaneCommands::View); });
    connect(m_a.Open_Button, &QAction::triggered, this,
            [this] { routeToFocusedPane(&PaneCommands::Open); });
    connect(m_a.NewFolder_Button, &QAction::triggered, this,
            [this] { routeToFocusedPane(&PaneCommands::NewFolder); });
    connect(m_a.Cut_Button, &QAction::triggered, this,
            [this] { routeToFocusedPane(&PaneCommands::Cut); });
    // Both Paste buttons route to the same command of the focused pane.
    for (QAction* paste : {m_a.Paste_Button, m_a.BMShapedButton1}) {
        connect(paste, &QAction::triggered, this,
                [this] { routeToFocusedPane(&PaneCommands::Paste); });
    }
    connect(m_a.Rename_Button, &QAction::triggered, this,
            [this] { routeToFocusedPane(&PaneCommands::Rename); });
    connect(m_a.Delete_Button, &QAction::triggered, this,
            [this] { routeToFocusedPane(&PaneCommands::Delete); });
    // Follows the same rule as Edit > Copy: it acts only while the local pane is active.
    connect(m_a.Copy_Button, &QAction::triggered, this, [this] {
        if (m_localCommands && m_activePane == ActivePane::Local) m_localCommands->Copy();
    });
}

// Builds the tray menu and icon. Open starts disabled, and Exit uses the same path as File > Exit.
// The icon object is always created, even when no notification area exists, so m_tray is never
// null after this call.
void TMainform::buildTray() {
    auto* menuTray = new QMenu(this);
    menuTray->setObjectName(QStringLiteral("MenuTray"));
    m_a.trayOpen = menuTray->addAction(QStringLiteral("Open"));
    m_a.trayOpen->setObjectName(QStringLiteral("trayOpen"));
    m_a.trayOpen->setEnabled(false);
    m_a.trayExit = menuTray->addAction(QStringLiteral("Exit"));
    m_a.trayExit->setObjectName(QStringLiteral("trayExit"));
    connect(m_a.trayOpen, &QAction::triggered, this, &TMainform::BringToFront);
    connect(m_a.trayExit, &QAction::triggered, this, &TMainform::ExitApplication);
    m_tray = new QSystemTrayIcon(AppIcon(), this);
    m_tray->setObjectName(QStringLiteral("sxTrayIcon1"));
    m_tray->setToolTip(QStringLiteral("1Quillon"));
    m_tray->setContextMenu(menuTray);
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only a double-click reopens the window. Single clicks and other activations are
                // ignored, and the context menu is handled by Qt.
                if (reason == QSystemTrayIcon::DoubleClick) BringToFront();
            });
    // This overwrites any value given earlier through SetTrayAvailable. A test must therefore call
    // SetTrayAvailable after buildTray for its value to hold.
    m_trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    // The icon is shown only when a notification area was reported. Otherwise it stays hidden, and
    // tray messages rely on the replaceable trayMessage function.
    if (m_trayAvailable) m_tray->show();
}
