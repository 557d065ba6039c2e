/*
 * A four-page settings dialog whose controls mirror a SettingsRecord. Collect reads the controls,
 * together with the host's view flags, connection type, thread count and attempt count, into a
 * record, and apply pushes a record back into the controls and the host. Load starts from the
 * current values, lays the stored ones over them through m_store and publishes the result to the
 * shared SettingsSource; OK collects, publishes and saves. Some controls act before OK: keep-alive
 * and the colour buttons pass their changes on at once. The settings in kMenuKept always travel
 * from the source, never from a control.
 */
#include "SettingsDialog.h"
#include "DialogFit.h"

#include "ColourButton.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSoundEffect>
#include <QSpinBox>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Settings the View menu keeps, not a control of this dialog: stored when the menu changes
// them, never taken from the dialog.
constexpr Setting kMenuKept[] = {Setting::ShowHidden, Setting::Theme};

// A line edit carrying the given object name, by which the control can be found.
QLineEdit* edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

// A group box of radio buttons whose checked index is the value.
QButtonGroup* radioGroup(QWidget* parent, QVBoxLayout* into, const char* name, const QString& title,
                         const QStringList& items) {
    // Each radio's id is its index, so checkedId() is the stored integer. For example, "Skip File"
    // is 3 among the overwrite options.
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QLatin1String(name));
    auto* layout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    group->setObjectName(QLatin1String(name) + QStringLiteral("_group"));
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i], box);
        group->addButton(radio, i);
        layout->addWidget(radio);
    }
    // The first item starts checked, so the group always has a value even before any record is
    // applied.
    group->button(0)->setChecked(true);
    into->addWidget(box);
    return group;
}

void setIndex(QButtonGroup* group, int index) {
    // An index with no button leaves the current choice: 7 in the four overwrite options keeps
    // whichever option is checked.
    if (QAbstractButton* b = group->button(index)) b->setChecked(true);
}

} // namespace

TGlobalSettings::TGlobalSettings(SettingsHost& host, SettingsSource& source, QWidget* parent,
                                 SettingsStore::SecretHooks secrets)
    : QDialog(parent), m_host(host), m_source(source) {
    setObjectName(QStringLiteral("GlobalSettings"));
    setWindowTitle(QStringLiteral("Set Settings"));
    fitDialog(this); // no minimise or maximise button
    build();
    // The hooks are in place before Load, which reads through m_store.
    m_store.setSecretHooks(std::move(secrets));
    // The controls start from the defaults; a value that was never stored keeps them.
    apply(SettingsRecord());
    Load();
}

// Maps each of the eight colour settings to its button and gives nullptr for any other setting, so
// callers pass colour settings only.
ColourButton* TGlobalSettings::colourControl(Setting s) const {
    switch (s) {
    case Setting::FtpCommandColor:
        return m_ftpCommandColor;
    case Setting::FtpResponseColor:
        return m_ftpResponseColor;
    case Setting::InfoMsgColor:
        return m_infoMsgColor;
    case Setting::ErrorMsgColor:
        return m_errorMsgColor;
    case Setting::QueueColor:
        return m_queueColor;
    case Setting::FtpLogColor:
        return m_ftpLogColor;
    case Setting::LocalListColor:
        return m_localListColor;
    case Setting::RemoteListColor:
        return m_remoteListColor;
    default:
        return nullptr;
    }
}

void TGlobalSettings::build() {
    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setTabPosition(QTabWidget::South);
    m_pages->addTab(globalPage(), QStringLiteral("Global Settings"));
    m_pages->addTab(firewallPage(), QStringLiteral("Firewall/Socks"));
    m_pages->addTab(extensionsPage(), QStringLiteral("File Extensions"));
    m_pages->addTab(appearancePage(), QStringLiteral("Appearance"));
    layout->addWidget(m_pages);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("setOK"));
    auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("setCancel"));
    // The record is saved before accept(), so the source holds it by the time exec() returns.
    connect(ok, &QPushButton::clicked, this, [this] {
        Save();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The dialog is fixed at the size hint, but never smaller than 560 by 460.
    setFixedSize(sizeHint().expandedTo(QSize(560, 460)));
}

QWidget* TGlobalSettings::globalPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    m_keepAlive = new QCheckBox(QStringLiteral("Smart Keep Alive"), page);
    m_keepAlive->setObjectName(QStringLiteral("keep_alive"));
    // apply and Load decide the real value; this is only the state before the first record.
    m_keepAlive->setChecked(true);
    // clicked fires on a user's click only, not on setChecked, so apply tells the host about a
    // change itself.
    connect(m_keepAlive, &QCheckBox::clicked, this,
            [this](bool on) { m_host.keepAliveChanged(on); });
    layout->addWidget(m_keepAlive);
    m_fileRenameOptions =
        radioGroup(page, layout, "file_rename_options", QStringLiteral("File Rename Options"),
                   {QStringLiteral("Automatic Rename"), QStringLiteral("Prompt User")});
    m_promptOverwrite = new QCheckBox(QStringLiteral("Prompt for File Overwrite"), page);
    m_promptOverwrite->setObjectName(QStringLiteral("prompt_overwrite"));
    m_promptOverwrite->setChecked(true);
    layout->addWidget(m_promptOverwrite);
    m_deleteCompleted = new QCheckBox(
        QStringLiteral("Delete from queue the succesfully completed Transfers"), page);
    m_deleteCompleted->setObjectName(QStringLiteral("delete_completed"));
    layout->addWidget(m_deleteCompleted);
    m_overwriteOptions =
        radioGroup(page, layout, "overwrite_options", QStringLiteral("Overwrite Options"),
                   {QStringLiteral("Overwrite File"), QStringLiteral("Rename File"),
                    QStringLiteral("Transfer Rest"), QStringLiteral("Skip File")});
    m_zipOptions =
        radioGroup(page, layout, "zip_options", QStringLiteral("Zipping Archives"),
                   {QStringLiteral("Create Standard Zipped Archive"),
                    QStringLiteral("Create Self Extracting Exe (No Zip Client Required)")});
    layout->addStretch();
    return page;
}

QWidget* TGlobalSettings::firewallPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* proxy = new QGroupBox(QStringLiteral("Proxy Server Settings"), page);
    auto* proxyForm = new QFormLayout(proxy);
    m_proxyServer = edit(proxy, "proxy_server");
    m_proxyPort = edit(proxy, "proxy_port");
    proxyForm->addRow(QStringLiteral("Proxy Server"), m_proxyServer);
    proxyForm->addRow(QStringLiteral("Proxy Port"), m_proxyPort);
    layout->addWidget(proxy);
    auto* socks = new QGroupBox(QStringLiteral("Socks Server Settings"), page);
    auto* socksForm = new QFormLayout(socks);
    m_socksUser = edit(socks, "socks_user");
    m_socksPass = edit(socks, "socks_pass");
    // The SOCKS password is shown masked.
    m_socksPass->setEchoMode(QLineEdit::Password);
    m_socksServer = edit(socks, "socks_server");
    m_socksPort = edit(socks, "socks_port");
    socksForm->addRow(QStringLiteral("Socks User"), m_socksUser);
    socksForm->addRow(QStringLiteral("Socks Password"), m_socksPass);
    socksForm->addRow(QStringLiteral("Socks Server"), m_socksServer);
    socksForm->addRow(QStringLiteral("Socks Port"), m_socksPort);
    layout->addWidget(socks);
    auto* timing = new QGroupBox(QStringLiteral("Connection"), page);
    auto* timingForm = new QFormLayout(timing);
    m_inactivityTimeout = new QSpinBox(timing);
    m_inactivityTimeout->setObjectName(QStringLiteral("inactivity_timeout"));
    // 0 seconds shows as "Never".
    m_inactivityTimeout->setRange(0, 3600);
    m_inactivityTimeout->setSuffix(QStringLiteral(" s"));
    m_inactivityTimeout->setSpecialValueText(QStringLiteral("Never"));
    m_inactivityTimeout->setToolTip(
        QStringLiteral("A request ends when the server sends nothing for this long"));
    timingForm->addRow(QStringLiteral("Time-out"), m_inactivityTimeout);
    auto speedLimit = [timing](const char* name, const QString& tip) {
        auto* box = new QSpinBox(timing);
        box->setObjectName(QLatin1String(name));
        // 0 shows as "No limit"; the arrows step by 100 KiB/s.
        box->setRange(0, 1000000000);
        box->setSingleStep(100);
        box->setSuffix(QStringLiteral(" KiB/s"));
        box->setSpecialValueText(QStringLiteral("No limit"));
        box->setToolTip(tip);
        return box;
    };
    m_downloadLimit = speedLimit(
        "download_limit", QStringLiteral("All downloads of the queue together take no more"));
    m_uploadLimit = speedLimit("upload_limit",
                               QStringLiteral("All uploads of the queue together send no more"));
    timingForm->addRow(QStringLiteral("Download limit"), m_downloadLimit);
    timingForm->addRow(QStringLiteral("Upload limit"), m_uploadLimit);
    m_downloadRanges = new QSpinBox(timing);
    m_downloadRanges->setObjectName(QStringLiteral("download_ranges"));
    // The minimum of 1 shows as "Never split", so one range is no split.
    m_downloadRanges->setRange(1, 10);
    m_downloadRanges->setSpecialValueText(QStringLiteral("Never split"));
    m_downloadRanges->setToolTip(QStringLiteral(
        "A download of 32 MiB or more comes in this many ranges at once, over connections the "
        "Concurrent Threads leave idle: for servers that cap each connection's speed"));
    timingForm->addRow(QStringLiteral("Ranges per big download"), m_downloadRanges);
    m_passiveMode = new QCheckBox(QStringLiteral("Passive mode (the server is never asked to "
                                                 "connect back)"),
                                  timing);
    m_passiveMode->setObjectName(QStringLiteral("passive_mode"));
    m_passiveMode->setToolTip(QStringLiteral(
        "Off: active mode (EPRT/PORT), for servers whose passive ports cannot be reached"));
    timingForm->addRow(m_passiveMode);
    m_keepTimes =
        new QCheckBox(QStringLiteral("Keep the modification time of transferred files"), timing);
    m_keepTimes->setObjectName(QStringLiteral("keep_times"));
    timingForm->addRow(m_keepTimes);
    m_verifyChecksums = new QCheckBox(
        QStringLiteral("Compare transferred files with the server's checksum"), timing);
    m_verifyChecksums->setObjectName(QStringLiteral("verify_checksums"));
    m_verifyChecksums->setToolTip(QStringLiteral(
        "Where the server offers one (HASH, XSHA256 …): a file that differs fails its transfer"));
    timingForm->addRow(m_verifyChecksums);
    m_confirmMoves = new QCheckBox(
        QStringLiteral("Ask before a drag moves files between remote folders"), timing);
    m_confirmMoves->setObjectName(QStringLiteral("confirm_moves"));
    timingForm->addRow(m_confirmMoves);
    // "Don't ask again" in the question itself.
    connect(&m_source, &SettingsSource::changed, this, [this](Setting s) {
        // Only this setting is followed from the source while the dialog is open.
        if (s == Setting::ConfirmMoves) m_confirmMoves->setChecked(m_source.flag(s));
    });
    layout->addWidget(timing);
    layout->addStretch();
    return page;
}

QWidget* TGlobalSettings::extensionsPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    for (const QString& text :
         {QStringLiteral("Add the Files Extensions for ASCII File Transfers. These Extensions will "
                         "be checked before "
                         "each transfer of file, if file extension matches, then it will be "
                         "transferred as ASCII File "
                         "Otherwise as Binary File. "),
          QStringLiteral(
              "If you are not certain about the file extension type. Then better not add it to the "
              "Listings, as Binay File Transfer is the safest one.")}) {
        auto* label = new QLabel(text, page);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto* group = new QGroupBox(QStringLiteral("Ascii Transfer Extensions"), page);
    auto* grid = new QHBoxLayout(group);
    auto* left = new QVBoxLayout;
    m_newExtension = edit(group, "New_Extension");
    m_addExtension = new QPushButton(QStringLiteral("Add Extension"), group);
    m_addExtension->setObjectName(QStringLiteral("add_extension"));
    // Add stays disabled until the text box holds something, and Remove until an extension is
    // selected.
    m_addExtension->setEnabled(false);
    m_removeExtension = new QPushButton(QStringLiteral("Remove Extension"), group);
    m_removeExtension->setObjectName(QStringLiteral("remove_extension"));
    m_removeExtension->setEnabled(false);
    left->addWidget(m_newExtension);
    left->addWidget(m_addExtension);
    left->addWidget(m_removeExtension);
    left->addStretch();
    m_asciiExtensions = new QListWidget(group);
    m_asciiExtensions->setObjectName(QStringLiteral("Ascii_Extensions"));
    m_asciiExtensions->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The list is kept sorted, so the order in which extensions were added is not the stored
    // order.
    m_asciiExtensions->setSortingEnabled(true);
    grid->addLayout(left);
    grid->addWidget(m_asciiExtensions);
    layout->addWidget(group);
    connect(m_newExtension, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_addExtension->setEnabled(!t.isEmpty()); });
    connect(m_addExtension, &QPushButton::clicked, this, &TGlobalSettings::addExtension);
    connect(m_removeExtension, &QPushButton::clicked, this, &TGlobalSettings::removeExtensions);
    connect(m_asciiExtensions, &QListWidget::itemSelectionChanged, this, [this] {
        m_removeExtension->setEnabled(!m_asciiExtensions->selectedItems().isEmpty());
    });
    return page;
}

QWidget* TGlobalSettings::appearancePage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto colourRow = [](QFormLayout* form, QWidget* parent, const QString& label,
                        const char* name) {
        auto* button = new ColourButton(parent);
        button->setObjectName(QLatin1String(name));
        form->addRow(label, button);
        return button;
    };
    auto* columns = new QHBoxLayout;
    auto* foreground = new QGroupBox(QStringLiteral("Foreground Colors for FTP Log"), page);
    auto* fgForm = new QFormLayout(foreground);
    m_ftpCommandColor =
        colourRow(fgForm, foreground, QStringLiteral("Ftp Commands"), "ftpcommand_color");
    m_ftpResponseColor =
        colourRow(fgForm, foreground, QStringLiteral("Ftp Responses"), "ftpresponse_color");
    m_errorMsgColor =
        colourRow(fgForm, foreground, QStringLiteral("Error Messages"), "errormsg_color");
    m_infoMsgColor =
        colourRow(fgForm, foreground, QStringLiteral("Info Messages"), "infomsg_color");
    auto* background = new QGroupBox(QStringLiteral("Background Colors"), page);
    auto* bgForm = new QFormLayout(background);
    m_queueColor = colourRow(bgForm, background, QStringLiteral("Queue Listing"), "queue_color");
    m_ftpLogColor =
        colourRow(bgForm, background, QStringLiteral("Ftp Log Listing"), "ftplog_color");
    m_localListColor =
        colourRow(bgForm, background, QStringLiteral("Local Listing"), "locallist_color");
    m_remoteListColor =
        colourRow(bgForm, background, QStringLiteral("Remote Listing"), "remotelist_color");
    for (Setting s : {Setting::QueueColor, Setting::FtpLogColor, Setting::LocalListColor,
                      Setting::RemoteListColor}) {
        // A background colour goes to the host as soon as it is picked, without waiting for OK.
        colourControl(s)->onChange = [this, s](int value) { m_host.setBackgroundColour(s, value); };
    }
    // A log colour picked here colours the lines that follow at once, as the
    // background colours do.
    for (Setting s : {Setting::FtpCommandColor, Setting::FtpResponseColor, Setting::InfoMsgColor,
                      Setting::ErrorMsgColor}) {
        // A log colour goes straight into the source, without waiting for OK.
        colourControl(s)->onChange = [this, s](int value) { m_source.setInteger(s, value); };
    }
    columns->addWidget(foreground);
    columns->addWidget(background);
    layout->addLayout(columns);

    auto* waves = new QGroupBox(QStringLiteral("Wave Files for Transfer"), page);
    auto* waveForm = new QFormLayout(waves);
    // Captures by reference only the locals of this function, and it is called only here. Each
    // row's buttons capture their own edit, so Browse and Test Play act on that row's path.
    auto waveRow = [&](const QString& label, const char* name) {
        auto* row = new QHBoxLayout;
        auto* path = edit(waves, name);
        auto* browse = new QPushButton(QStringLiteral("Browse"), waves);
        auto* play = new QPushButton(QStringLiteral("Test Play"), waves);
        connect(browse, &QPushButton::clicked, this, [this, path] { browseWave(path); });
        connect(play, &QPushButton::clicked, this, [this, path] { playWave(path->text()); });
        row->addWidget(path);
        row->addWidget(browse);
        row->addWidget(play);
        waveForm->addRow(label, row);
        return path;
    };
    m_completeWave = waveRow(QStringLiteral("Transfer Complete"), "Transfer_Complete_Wav");
    m_errorWave = waveRow(QStringLiteral("Transfer Error"), "Transfer_Error_Wav");
    layout->addWidget(waves);
    layout->addStretch();
    return page;
}

void TGlobalSettings::addExtension() {
    QString text = m_newExtension->text();
    if (text.isEmpty()) return;
    // A missing dot is added: "txt" becomes ".txt", while ".txt" stays as it is.
    if (!text.startsWith(u'.')) text.prepend(u'.');
    m_asciiExtensions->addItem(text);
}

void TGlobalSettings::removeExtensions() {
    // Deleting an item removes it from the list.
    qDeleteAll(m_asciiExtensions->selectedItems());
    // Only an empty list leaves nothing to remove.
    m_removeExtension->setEnabled(m_asciiExtensions->count() > 0);
}

void TGlobalSettings::browseWave(QLineEdit* edit) {
    // The picker opens at the current path. A cancel returns "", and the edit keeps its text.
    const QString path = QFileDialog::getOpenFileName(this, QString(), edit->text(),
                                                      QStringLiteral("Wav Files (*.wav)"));
    if (!path.isEmpty()) edit->setText(path);
}

void TGlobalSettings::playWave(const QString& path) {
    // A path that is not an existing file plays nothing.
    if (!QFileInfo(path).isFile()) return;
    auto* effect = new QSoundEffect(this);
    effect->setSource(QUrl::fromLocalFile(path));
    // The effect deletes itself once playback stops, so each Test Play leaves nothing behind.
    connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying()) effect->deleteLater();
    });
    effect->play();
}

SettingsRecord TGlobalSettings::Collect() const {
    SettingsRecord r;
    // The view flags come from the host's window, not from a control here.
    for (Setting s : {Setting::ToolBar, Setting::QuickBar, Setting::LogWindow, Setting::QueueWindow,
                      Setting::LocalTab, Setting::QueueProcessing}) {
        r.setFlag(s, m_host.viewFlag(s));
    }
    r.setFlag(Setting::NOOP, m_keepAlive->isChecked());
    // The connection type, thread count and attempt count are held by the host, and Collect reads
    // them from there.
    r.setText(Setting::ConnectionType, m_host.connectionType());
    r.setInteger(Setting::ThreadsAllowed, m_host.threads());
    r.setInteger(Setting::AttemptsAllowed, m_host.attempts());
    r.setText(Setting::ProxyServer, m_proxyServer->text());
    r.setText(Setting::ProxyPort, m_proxyPort->text());
    r.setText(Setting::SocksServer, m_socksServer->text());
    r.setText(Setting::SocksPort, m_socksPort->text());
    r.setText(Setting::SocksUser, m_socksUser->text());
    r.setText(Setting::SocksPass, m_socksPass->text());
    for (Setting s : {Setting::FtpCommandColor, Setting::FtpResponseColor, Setting::InfoMsgColor,
                      Setting::ErrorMsgColor, Setting::QueueColor, Setting::FtpLogColor,
                      Setting::LocalListColor, Setting::RemoteListColor}) {
        r.setInteger(s, colourControl(s)->value());
    }
    r.setFlag(Setting::PromptOverwrite, m_promptOverwrite->isChecked());
    r.setFlag(Setting::DeleteCompleted, m_deleteCompleted->isChecked());
    // The checked radio's index is the stored value.
    r.setInteger(Setting::OverwriteOption, m_overwriteOptions->checkedId());
    r.setInteger(Setting::FileRenameOption, m_fileRenameOptions->checkedId());
    r.setInteger(Setting::ZipOptions, m_zipOptions->checkedId());
    r.setText(Setting::TransferCompleteWave, m_completeWave->text());
    r.setText(Setting::TransferErrorWave, m_errorWave->text());
    r.setInteger(Setting::InactivityTimeout, m_inactivityTimeout->value());
    r.setInteger(Setting::DownloadLimit, m_downloadLimit->value());
    r.setInteger(Setting::UploadLimit, m_uploadLimit->value());
    r.setInteger(Setting::DownloadRanges, m_downloadRanges->value());
    r.setFlag(Setting::PassiveMode, m_passiveMode->isChecked());
    r.setFlag(Setting::KeepTimes, m_keepTimes->isChecked());
    r.setFlag(Setting::VerifyChecksums, m_verifyChecksums->isChecked());
    r.setFlag(Setting::ConfirmMoves, m_confirmMoves->isChecked());
    // The menu-kept settings are carried over from the source, so saving the dialog never changes
    // them.
    for (Setting s : kMenuKept)
        r.setText(s, m_source.text(s));
    QStringList extensions;
    for (int i = 0; i < m_asciiExtensions->count(); ++i)
        extensions << m_asciiExtensions->item(i)->text();
    r.setAsciiExtensions(extensions);
    return r;
}

void TGlobalSettings::apply(const SettingsRecord& r) {
    for (Setting s : {Setting::ToolBar, Setting::QuickBar, Setting::LogWindow, Setting::QueueWindow,
                      Setting::LocalTab, Setting::QueueProcessing}) {
        // toggleView flips a view, so it is called only when the view differs from the record.
        if (m_host.viewFlag(s) != r.flag(s)) m_host.toggleView(s);
    }
    // The host hears about keep-alive only when the value actually changes.
    if (m_keepAlive->isChecked() != r.flag(Setting::NOOP)) {
        m_keepAlive->setChecked(r.flag(Setting::NOOP));
        m_host.keepAliveChanged(r.flag(Setting::NOOP));
    }
    if (m_host.connectionType() != r.text(Setting::ConnectionType)) {
        m_host.selectConnectionType(r.text(Setting::ConnectionType));
    }
    m_host.setThreads(r.integer(Setting::ThreadsAllowed));
    m_host.setAttempts(r.integer(Setting::AttemptsAllowed));
    m_proxyServer->setText(r.text(Setting::ProxyServer));
    m_proxyPort->setText(r.text(Setting::ProxyPort));
    m_socksServer->setText(r.text(Setting::SocksServer));
    m_socksPort->setText(r.text(Setting::SocksPort));
    m_socksUser->setText(r.text(Setting::SocksUser));
    m_socksPass->setText(r.text(Setting::SocksPass));
    for (Setting s : {Setting::FtpCommandColor, Setting::FtpResponseColor, Setting::InfoMsgColor,
                      Setting::ErrorMsgColor, Setting::QueueColor, Setting::FtpLogColor,
                      Setting::LocalListColor, Setting::RemoteListColor}) {
        colourControl(s)->setValue(r.integer(s));
    }
    m_promptOverwrite->setChecked(r.flag(Setting::PromptOverwrite));
    m_deleteCompleted->setChecked(r.flag(Setting::DeleteCompleted));
    setIndex(m_overwriteOptions, r.integer(Setting::OverwriteOption));
    setIndex(m_fileRenameOptions, r.integer(Setting::FileRenameOption));
    setIndex(m_zipOptions, r.integer(Setting::ZipOptions));
    m_completeWave->setText(r.text(Setting::TransferCompleteWave));
    m_errorWave->setText(r.text(Setting::TransferErrorWave));
    m_inactivityTimeout->setValue(r.integer(Setting::InactivityTimeout));
    m_downloadLimit->setValue(r.integer(Setting::DownloadLimit));
    m_uploadLimit->setValue(r.integer(Setting::UploadLimit));
    m_downloadRanges->setValue(r.integer(Setting::DownloadRanges));
    m_passiveMode->setChecked(r.flag(Setting::PassiveMode));
    m_keepTimes->setChecked(r.flag(Setting::KeepTimes));
    m_verifyChecksums->setChecked(r.flag(Setting::VerifyChecksums));
    m_confirmMoves->setChecked(r.flag(Setting::ConfirmMoves));
    m_asciiExtensions->clear();
    m_asciiExtensions->addItems(r.asciiExtensions());
    // Refilling the list clears the selection, so Remove starts disabled.
    m_removeExtension->setEnabled(false);
}

void TGlobalSettings::Load() {
    // The background colours start from what the window shows.
    for (Setting s : {Setting::QueueColor, Setting::LocalListColor, Setting::FtpLogColor}) {
        const auto saved = colourControl(s)->onChange;
        colourControl(s)->onChange = nullptr;
        colourControl(s)->setValue(m_host.backgroundColour(s));
        colourControl(s)->onChange = saved;
    }
    // Collect gives the current values, which stay wherever the store has nothing stored.
    SettingsRecord record = Collect();
    // The views go back to what was stored, or to their defaults when nothing was:
    // toggles made since the last save do not outlive a showing of the dialog.
    const SettingsRecord defaults;
    for (Setting s : {Setting::ToolBar, Setting::QuickBar, Setting::LogWindow, Setting::QueueWindow,
                      Setting::LocalTab}) {
        record.setText(s, defaults.text(s));
    }
    // The store lays the stored values over the record and reports what it could not read, which
    // is kept in m_problems.
    m_problems = m_store.load(record);
    apply(record);
    // The record is collected again after apply, so the source gets what the controls actually
    // hold. A radio index with no button, for example, ends up as the checked one.
    SettingsRecord loaded = Collect();
    // Collect took the menu-kept values from the source, which still holds the old ones, so they
    // are replaced with the record's.
    for (Setting s : kMenuKept)
        loaded.setText(s, record.text(s));
    m_source.setRecord(loaded);
}

bool TGlobalSettings::Save() {
    const SettingsRecord record = Collect();
    // The source is updated first, so it holds the record even when the store fails; the return
    // value is the store's result.
    m_source.setRecord(record);
    return m_store.save(record);
}

void TGlobalSettings::StoreSetting(Setting s) {
    // Writes one setting, taking its text from the source, under its name in the "Settings" group.
    // Nothing else is saved.
    m_store.saveValues(QStringLiteral("Settings"), {QLatin1String(settingDef(s).name)},
                       {m_source.text(s)});
}

void TGlobalSettings::StoreView(Setting s) {
    // A view is stored as "1" when it is shown and "0" when it is not, taken from the host.
    const QString shown = m_host.viewFlag(s) ? QStringLiteral("1") : QStringLiteral("0");
    m_store.saveValues(QStringLiteral("Settings"), {QLatin1String(settingDef(s).name)}, {shown});
}

int TGlobalSettings::exec() {
    // Every showing loads again, so edits cancelled last time are gone, and the dialog opens on
    // the first page.
    Load();
    m_pages->setCurrentIndex(0);
    return QDialog::exec();
}
