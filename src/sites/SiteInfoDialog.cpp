/*
 * Builds the site and bookmark form once and moves data between its widgets and SiteInfo's Fields.
 * setValues runs SiteInfo::fill on a value list, fills every widget and enables only the mode's
 * group; fields reads the widgets back; finish runs SiteInfo::validate on them and closes only
 * when it returns empty, recording whether Connect was pressed. m_shownMode and m_shownSftp
 * remember the protocol the port text was last fitted to, so a later protocol change can swap a
 * usual port for the new one. The password note is rendered by setPasswordPlace from m_place and
 * the in-file tick, and setValues re-renders it from the place already set.
 */
#include "SiteInfoDialog.h"

#include "FtpDataMode.h"

#include "DialogFit.h"
#include "FtpEncryption.h"

#include "PlainMessage.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Each edit gets an object name, so it can be found by findChild.
QLineEdit* field(QWidget* parent, const char* name, const QString& text = {}) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// A line with a "Browse" button that puts a chosen folder into the edit.
QWidget* withBrowse(QLineEdit* edit, const char* buttonName, QPushButton** button) {
    // The row takes the edit's parent and the edit moves into it, so the caller adds the row
    // rather than the edit to the form; the button comes back through the out pointer for
    // connecting.
    auto* row = new QWidget(edit->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    edit->setParent(row);
    layout->addWidget(edit, 1);
    *button = new QPushButton(QStringLiteral("Browse"), row);
    (*button)->setObjectName(QLatin1String(buttonName));
    (*button)->setAutoDefault(false); // Enter in a field never opens the folder picker
    layout->addWidget(*button);
    return row;
}

void boldBlue(QGroupBox* group) {
    group->setStyleSheet(
        QStringLiteral("QGroupBox { font-weight: bold; } QGroupBox::title { color: #0000ff; }"));
}

} // namespace

// The widget defaults give a fresh dialog an anonymous login on port 21, the remote root and the
// home folder as local directory.
Tsite_info_form::Tsite_info_form(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Tsite_info_form"));
    setWindowTitle(QStringLiteral("Site Info"));
    fitDialog(this);
    auto* layout = new QVBoxLayout(this);

    m_siteGroup = new QGroupBox(QStringLiteral("Site Info"), this);
    m_siteGroup->setObjectName(QStringLiteral("gbControl"));
    boldBlue(m_siteGroup);
    auto* site = new QFormLayout(m_siteGroup);
    m_label = field(m_siteGroup, "txtLabel");
    m_host = field(m_siteGroup, "txtHost");
    m_user = field(m_siteGroup, "txtUsername", SiteInfo::kAnonymous);
    m_password = field(m_siteGroup, "txtPassword", SiteInfo::kAnonymousPassword);
    m_password->setEchoMode(QLineEdit::Password);
    // The password is masked; the eye shows it while it is pressed down.
    QAction* show = m_password->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                          QLineEdit::TrailingPosition);
    show->setObjectName(QStringLiteral("show_password"));
    show->setToolTip(QStringLiteral("Show the password"));
    show->setCheckable(true);
    // The action is checkable, so each click flips between plain and masked text.
    connect(show, &QAction::toggled, m_password, [this](bool on) {
        m_password->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
    m_port = field(m_siteGroup, "txtPort", QStringLiteral("21"));
    m_encryption = new QComboBox(m_siteGroup);
    m_encryption->setObjectName(QStringLiteral("cmbEncryption"));
    // The encryption captions come first in FtpEncryption's order, so an index below SftpIndex
    // maps to a mode through ModeAt and the single index after them is SFTP.
    m_encryption->addItems(FtpEncryption::Captions());
    // SFTP is the last choice: another protocol, encrypted by SSH.
    m_encryption->addItem(QStringLiteral("SFTP (SSH File Transfer Protocol)"));
    m_dataMode = new QComboBox(m_siteGroup);
    m_dataMode->setObjectName(QStringLiteral("cmbDataMode"));
    m_dataMode->addItems(FtpDataMode::Captions());
    m_dataMode->setToolTip(QStringLiteral(
        "Passive suits most servers behind firewalls and NAT; active makes the server "
        "connect back to this computer"));
    m_keyFile = field(m_siteGroup, "txtKeyFile");
    m_keyFile->setPlaceholderText(QStringLiteral("ssh-agent and ~/.ssh/id_*"));
    m_keyFile->setToolTip(QStringLiteral(
        "SFTP: the private key file to log in with; its passphrase is asked for when needed."));
    m_charset = field(m_siteGroup, "txtCharset");
    m_charset->setPlaceholderText(QStringLiteral("UTF-8"));
    m_charset->setToolTip(QStringLiteral(
        "The character set of the server's file names, for a server that does not use "
        "UTF-8 (ISO-8859-1, windows-1251, Shift_JIS, ...); empty for UTF-8"));
    m_remoteDir = field(m_siteGroup, "txtRemoteDir", QStringLiteral("/"));
    m_localDir = field(m_siteGroup, "txtLocalDir", QDir::homePath());
    m_anonymous = new QCheckBox(QStringLiteral("Anonymous Login"), m_siteGroup);
    m_anonymous->setObjectName(QStringLiteral("anonymous_login"));
    m_anonymous->setChecked(true);
    QPushButton* browseSite = nullptr;
    site->addRow(QStringLiteral("Label for Site"), m_label);
    site->addRow(QStringLiteral("FTP Host Address"), m_host);
    site->addRow(QStringLiteral("FTP site Username"), m_user);
    site->addRow(QStringLiteral("FTP Site Password"), m_password);
    site->addRow(QStringLiteral("Port"), m_port);
    site->addRow(QStringLiteral("Protocol"), m_encryption);
    site->addRow(QStringLiteral("Data Connections"), m_dataMode);
    site->addRow(QStringLiteral("Character Set of Names"), m_charset);
    site->addRow(QStringLiteral("SSH Key File"), m_keyFile);
    site->addRow(QStringLiteral("Default Remote Directory"), m_remoteDir);
    site->addRow(QStringLiteral("Local Directory"),
                 withBrowse(m_localDir, "browse_local_dir", &browseSite));
    site->addRow(QString(), m_anonymous);
    m_inFile = new QCheckBox(QStringLiteral("Keep the password in the site file"), m_siteGroup);
    m_inFile->setObjectName(QStringLiteral("password_in_file"));
    m_placeNote = new QLabel(m_siteGroup);
    m_placeNote->setObjectName(QStringLiteral("password_place_note"));
    m_placeNote->setWordWrap(true);
    site->addRow(QString(), m_inFile);
    site->addRow(QString(), m_placeNote);
    // Ticking or unticking re-renders the note for the same place and marks the dialog changed.
    connect(m_inFile, &QCheckBox::toggled, this, [this] {
        setPasswordPlace(m_place);
        changed();
    });
    // Until a place is set from outside, the note reads as for a keyring.
    setPasswordPlace(SitePassword::kInKeyring);
    layout->addWidget(m_siteGroup);

    m_bookmarkGroup = new QGroupBox(QStringLiteral("Book Mark"), this);
    m_bookmarkGroup->setObjectName(QStringLiteral("gbBookMark"));
    boldBlue(m_bookmarkGroup);
    auto* bookmark = new QFormLayout(m_bookmarkGroup);
    m_bookmarkLabel = field(m_bookmarkGroup, "txtBookMark_Label");
    m_local = field(m_bookmarkGroup, "txtLocal");
    m_remote = field(m_bookmarkGroup, "txtRemote");
    QPushButton* browseBookmark = nullptr;
    bookmark->addRow(QStringLiteral("Book Mark Label"), m_bookmarkLabel);
    bookmark->addRow(QStringLiteral("Local Directory"),
                     withBrowse(m_local, "browse_local", &browseBookmark));
    bookmark->addRow(QStringLiteral("Remote Directory"), m_remote);
    layout->addWidget(m_bookmarkGroup);

    auto* buttons = new QHBoxLayout;
    m_connectButton = new QPushButton(QStringLiteral("Connect"), this);
    m_connectButton->setObjectName(QStringLiteral("connect"));
    m_save = new QPushButton(QStringLiteral("Save Changes"), this);
    m_save->setObjectName(QStringLiteral("save_changes"));
    // Save stays off until something changes; Connect and Cancel are always on.
    m_save->setEnabled(false);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("bCancel"));
    buttons->addStretch();
    // No button is auto-default, so Enter goes to the default button set just below.
    for (QPushButton* b : {m_connectButton, m_save, m_cancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    m_save->setDefault(true);
    layout->addLayout(buttons);

    // Any text change in these edits enables Save, whether typed or set by code.
    for (QLineEdit* e : {m_label, m_host, m_user, m_password, m_port, m_remoteDir, m_localDir,
                         m_bookmarkLabel, m_local, m_remote})
        connect(e, &QLineEdit::textChanged, this, &Tsite_info_form::changed);
    // activated fires only on a choice made by the user, not on setCurrentIndex, so the port is
    // refitted only when the user switches. Example: shown FTP with "21", pick SFTP: the port
    // becomes "22", the shown state becomes SFTP and the FTP-only fields turn off.
    connect(m_encryption, &QComboBox::activated, this, [this](int index) {
        const bool sftp = index == SftpIndex();
        const int mode = sftp ? FtpEncryption::kDefault : FtpEncryption::ModeAt(index);
        m_port->setText(
            SiteInfo::portForEncryption(m_port->text(), m_shownMode, mode, m_shownSftp, sftp));
        m_shownMode = mode;
        m_shownSftp = sftp;
        ShowFtpChoices();
        changed();
    });
    // clicked, unlike toggled, is not emitted by setChecked from code; unticking keeps the user
    // and password that are shown.
    connect(m_anonymous, &QCheckBox::clicked, this, [this](bool checked) {
        if (checked) {
            m_user->setText(SiteInfo::kAnonymous);
            m_password->setText(SiteInfo::kAnonymousPassword);
        }
        changed();
    });
    connect(browseSite, &QPushButton::clicked, this, [this] { browse(m_localDir); });
    connect(browseBookmark, &QPushButton::clicked, this, [this] { browse(m_local); });
    connect(m_connectButton, &QPushButton::clicked, this, [this] { finish(true); });
    connect(m_save, &QPushButton::clicked, this, [this] { finish(false); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The in-file tick or an empty place gives the warning, kInKeyring gives the keyring note, and any
// other place gives the ask-each-run note.
void Tsite_info_form::setPasswordPlace(const QString& place) {
    m_place = place;
    m_placeNote->setText(
        m_inFile->isChecked() || place.isEmpty()
            ? QStringLiteral("Warning: anyone who can read your files (a backup, a synced "
                             "folder, any program you run) can read a password kept there.")
        : place == SitePassword::kInKeyring
            ? QStringLiteral("The password is kept in the desktop's keyring.")
            : QStringLiteral("There is no keyring: the password is asked for once each run."));
}

void Tsite_info_form::changed() {
    m_save->setEnabled(true);
}

void Tsite_info_form::setValues(const SiteInfo::Values& values, SiteInfo::Mode mode) {
    m_mode = mode;
    const SiteInfo::Fields f = SiteInfo::fill(values);
    m_label->setText(f.label);
    m_host->setText(f.host);
    m_user->setText(f.user);
    m_anonymous->setChecked(f.anonymous);
    m_password->setText(f.password);
    // A password already in the file stays there until the user unticks it. Filling the
    // box is no change of the user's.
    {
        // Blocked so the tick set here neither marks the dialog changed nor runs the toggled
        // handler; the note is re-rendered right after. The raw slot 3 is tested because fill may
        // have put the anonymous password into f.password.
        const QSignalBlocker quiet(m_inFile);
        m_inFile->setChecked(f.passwordPlace.isEmpty() && !values.value(3).isEmpty() &&
                             !f.anonymous);
    }
    setPasswordPlace(m_place);
    m_port->setText(f.port);
    // The combo and the shown state are set to the loaded choice, so a later switch by the user
    // fits the port from what was loaded.
    m_encryption->setCurrentIndex(f.sftp ? SftpIndex() : FtpEncryption::IndexOf(f.tlsMode));
    m_shownMode = f.tlsMode;
    m_shownSftp = f.sftp;
    // For SFTP this also unticks and disables Anonymous Login.
    ShowFtpChoices();
    m_dataMode->setCurrentIndex(f.dataMode);
    m_charset->setText(f.charset);
    m_keyFile->setText(f.keyFile);
    m_localDir->setText(f.localDir);
    m_remoteDir->setText(f.remoteDir);
    m_bookmarkLabel->setText(f.bookmarkLabel);
    m_local->setText(f.bookmarkLocal);
    m_remote->setText(f.bookmarkRemote);
    const bool siteMode = mode == SiteInfo::Mode::Site;
    // Only the mode's group takes input; the other group keeps its text and is shown greyed.
    m_siteGroup->setEnabled(siteMode);
    m_bookmarkGroup->setEnabled(!siteMode);
    // The group being edited has the window colour, the other one the button face.
    const auto paint = [](QLineEdit* e, bool editable) {
        QPalette p = e->palette();
        p.setColor(QPalette::Base, e->style()->standardPalette().color(
                                       editable ? QPalette::Base : QPalette::Button));
        e->setPalette(p);
    };
    for (QLineEdit* e :
         {m_label, m_host, m_user, m_password, m_port, m_remoteDir, m_localDir, m_charset})
        paint(e, siteMode);
    for (QLineEdit* e : {m_bookmarkLabel, m_local, m_remote})
        paint(e, !siteMode);
}

// Reads the widgets as they stand with no defaults applied; SFTP forces tlsMode to kDefault, and
// the charset and key file are trimmed as fill trims them.
SiteInfo::Fields Tsite_info_form::fields() const {
    SiteInfo::Fields f;
    f.label = m_label->text();
    f.host = m_host->text();
    f.user = m_user->text();
    f.password = m_password->text();
    f.port = m_port->text();
    f.sftp = m_encryption->currentIndex() == SftpIndex();
    f.tlsMode =
        f.sftp ? FtpEncryption::kDefault : FtpEncryption::ModeAt(m_encryption->currentIndex());
    f.dataMode = m_dataMode->currentIndex();
    f.charset = m_charset->text().trimmed();
    f.keyFile = m_keyFile->text().trimmed();
    f.localDir = m_localDir->text();
    f.remoteDir = m_remoteDir->text();
    f.anonymous = m_anonymous->isChecked();
    f.bookmarkLabel = m_bookmarkLabel->text();
    f.bookmarkLocal = m_local->text();
    f.bookmarkRemote = m_remote->text();
    // A tick means the file; otherwise the place last given to setPasswordPlace.
    f.passwordPlace = m_inFile->isChecked() ? SitePassword::kInFile : m_place;
    return f;
}

void Tsite_info_form::finish(bool connect) {
    // On a failed check a modal message is shown and the dialog stays open with m_connect
    // unchanged.
    const QString problem = SiteInfo::validate(fields(), m_mode);
    if (!problem.isEmpty()) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("1Quillon"), problem,
                        QMessageBox::Ok, this);
        PlainMessage::plain(box);
        box.setObjectName(QStringLiteral("site_info_message"));
        box.exec();
        return;
    }
    // Set before accept, so connectRequested answers correctly once exec returns.
    m_connect = connect;
    accept();
}

void Tsite_info_form::browse(QLineEdit* into) {
    // The picker opens at the edit's text; a cancelled or empty choice leaves the edit as it was.
    QFileDialog picker(this, QStringLiteral("Browse"), into->text());
    picker.setObjectName(QStringLiteral("browse_folder"));
    picker.setFileMode(QFileDialog::Directory);
    picker.setOption(QFileDialog::ShowDirsOnly);
    if (picker.exec() == QDialog::Accepted && !picker.selectedFiles().isEmpty())
        into->setText(QDir::toNativeSeparators(picker.selectedFiles().first()));
}

void Tsite_info_form::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first field of the part that is shown takes the typing.
    QLineEdit* first = m_siteGroup->isVisible() ? m_label : m_bookmarkLabel;
    // Queued, so the focus is set after the show has finished rather than during showEvent.
    QMetaObject::invokeMethod(
        first, [first] { first->setFocus(Qt::ActiveWindowFocusReason); }, Qt::QueuedConnection);
}

// Works only from m_shownSftp, so callers set it first.
void Tsite_info_form::ShowFtpChoices() {
    m_dataMode->setEnabled(!m_shownSftp);
    m_charset->setEnabled(!m_shownSftp);
    m_keyFile->setEnabled(m_shownSftp);
    // An SSH server has no anonymous login, and its fields are not FTP's.
    if (m_shownSftp && m_anonymous->isChecked()) m_anonymous->setChecked(false);
    m_anonymous->setEnabled(!m_shownSftp);
    // labelForField gives the label that addRow made for the field; the casts and the null check
    // skip a field without a QLabel.
    auto* form = qobject_cast<QFormLayout*>(m_siteGroup->layout());
    const std::pair<QWidget*, std::pair<const char*, const char*>> labels[] = {
        {m_host, {"FTP Host Address", "SFTP Host Address"}},
        {m_user, {"FTP site Username", "SFTP Username"}},
        {m_password, {"FTP Site Password", "SFTP Password"}}};
    for (const auto& [field, texts] : labels) {
        if (auto* label = qobject_cast<QLabel*>(form ? form->labelForField(field) : nullptr))
            label->setText(QLatin1String(m_shownSftp ? texts.second : texts.first));
    }
}
