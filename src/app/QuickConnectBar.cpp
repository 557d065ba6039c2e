/*
 * A row of host, user, password and port fields, an encryption choice and two tool buttons that
 * report through the connectRequested and exportRequested signals; callers read the fields through
 * the getters. Changing the encryption choice rewrites the port, and m_shownMode holds the mode
 * the port was last fitted to. A completer over m_recentModel offers recent hosts. Choosing one
 * fills the other fields from m_recent through chooseRecent, run from the event loop. The event
 * filter watches both the host field and the completer's popup.
 */
#include "QuickConnectBar.h"

#include "FtpEncryption.h"
#include "SiteInfo.h"
#include "ToolButton.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStringListModel>
#include <QToolButton>

namespace {

QLineEdit* lineEdit(QWidget* parent, const char* name, const QString& text) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

} // namespace

QuickConnectBar::QuickConnectBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Quickpanel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    m_host = lineEdit(this, "Quickhost", QString());
    m_user = lineEdit(this, "QuickUser", QStringLiteral("anonymous"));
    m_pass = lineEdit(this, "Quickpass", QStringLiteral("demo@"));
    m_pass->setEchoMode(QLineEdit::Password);
    m_port = lineEdit(this, "quickport", QStringLiteral("21"));
    m_port->setMaximumWidth(60);
    // The validator limits typing to 1 to 65535. Text put in with setText, as from setValues or
    // the encryption handler, does not pass through it.
    m_port->setValidator(new QIntValidator(1, 65535, m_port));
    const std::pair<const char*, QLineEdit*> fields[] = {
        {"IP/Host Name", m_host}, {"UserName", m_user}, {"Password", m_pass}, {"Port", m_port}};
    for (const auto& [label, field] : fields) {
        row->addWidget(new QLabel(QLatin1String(label), this));
        row->addWidget(field);
        // Enter in any of the four fields emits connectRequested directly, the same signal the
        // Connect button raises.
        connect(field, &QLineEdit::returnPressed, this, &QuickConnectBar::connectRequested);
    }
    // The choice's full caption shows in the list and as the tip; the closed box takes
    // what width the bar leaves it.
    m_encryption = new QComboBox(this);
    m_encryption->setObjectName(QStringLiteral("quickencryption"));
    m_encryption->addItems(FtpEncryption::Captions());
    m_encryption->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // At least 12 characters stay visible, however long the captions are.
    m_encryption->setMinimumContentsLength(12);
    m_encryption->setToolTip(m_encryption->currentText());
    connect(m_encryption, &QComboBox::currentTextChanged, m_encryption, &QComboBox::setToolTip);
    // activated fires only on a choice by the user, not on setCurrentIndex. portForEncryption gets
    // the current port with the mode it was fitted to and the new mode. m_shownMode is updated
    // only after that call, so the call still sees the old mode.
    connect(m_encryption, &QComboBox::activated, this, [this](int index) {
        m_port->setText(
            SiteInfo::portForEncryption(m_port->text(), m_shownMode, FtpEncryption::ModeAt(index)));
        m_shownMode = FtpEncryption::ModeAt(index);
    });
    row->addWidget(m_encryption);
    // "sftp://host" is SSH's: FTP's encryption choice does not apply.
    connect(m_host, &QLineEdit::textChanged, this, [this](const QString& text) {
        const bool sftp = text.trimmed().startsWith(QLatin1String("sftp://"), Qt::CaseInsensitive);
        m_encryption->setEnabled(!sftp);
        m_encryption->setToolTip(sftp ? QStringLiteral("SFTP is encrypted by SSH")
                                      : m_encryption->currentText());
    });
    m_connect = makeToolButton(this, "quick_connect", QStringLiteral("Connect"),
                               QStyle::SP_DialogApplyButton);
    m_export = makeToolButton(this, "export_site", QStringLiteral("Export to Site Manager"),
                              QStyle::SP_DialogSaveButton);
    connect(m_connect, &QToolButton::clicked, this, &QuickConnectBar::connectRequested);
    connect(m_export, &QToolButton::clicked, this, &QuickConnectBar::exportRequested);
    row->addWidget(m_connect);
    row->addWidget(m_export);
    row->addStretch();
    m_recentModel = new QStringListModel(this);
    m_completer = new QCompleter(m_recentModel, this);
    m_completer->setObjectName(QStringLiteral("recent_servers"));
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_host->setCompleter(m_completer);
    // The queued call runs chooseRecent on a later pass of the event loop. It captures host by
    // value.
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& host) {
                // After the field has taken the chosen text.
                QMetaObject::invokeMethod(
                    this, [this, host] { chooseRecent(host); }, Qt::QueuedConnection);
            });
    m_host->installEventFilter(this);
    // Before the completer's own filter, which would take the click that closes the list.
    m_completer->popup()->installEventFilter(this);
}

bool QuickConnectBar::eventFilter(QObject* watched, QEvent* event) {
    // A click outside the open list closes it and still reaches what it was meant for
    // (the user or password field), instead of being spent on closing the list.
    if (watched == m_completer->popup() && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        QWidget* list = m_completer->popup();
        // position() is in the popup's own coordinates, so a press outside rect() means outside
        // the list.
        if (!list->rect().contains(press->position().toPoint())) {
            const QPointF global = press->globalPosition();
            // The list is hidden first, so widgetAt finds the widget under the point and not the
            // popup.
            list->hide();
            QWidget* target = QApplication::widgetAt(global.toPoint());
            if (target && target != list && !list->isAncestorOf(target)) {
                const QPointF local = target->mapFromGlobal(global);
                // The press is resent in the target's coordinates with the same buttons and
                // modifiers. A widget taking click focus also gets focus, as a real click would
                // give it.
                QMouseEvent again(QEvent::MouseButtonPress, local, global, press->button(),
                                  press->buttons(), press->modifiers());
                QApplication::sendEvent(target, &again);
                if (target->focusPolicy() & Qt::ClickFocus) target->setFocus(Qt::MouseFocusReason);
            }
            // Consuming the original keeps the completer's filter from ever seeing it.
            return true;
        }
    }
    // Down in an empty or unchanged field opens the whole list.
    if (watched == m_host && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down && !m_recent.isEmpty() &&
        !m_completer->popup()->isVisible()) {
        // An empty prefix matches every host in m_recentModel, so the popup lists them all
        // whatever is typed. With the list already open, Down falls through to the completer.
        m_completer->setCompletionPrefix(QString());
        m_completer->complete();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void QuickConnectBar::setValues(const QString& host, const QString& port, const QString& user,
                                int tlsMode) {
    m_host->setText(host);
    // An empty port keeps what the field shows, such as the default "21".
    if (!port.isEmpty()) m_port->setText(port);
    m_user->setText(user);
    // The anonymous password stands only beside the anonymous user: another account's is
    // typed again, never sent in its place.
    if (user.compare(QLatin1String("anonymous"), Qt::CaseInsensitive) != 0 &&
        user.compare(QLatin1String("ftp"), Qt::CaseInsensitive) != 0)
        m_pass->clear();
    // Goes last, through setTlsMode, so m_shownMode matches the restored choice before any later
    // activation fits the port.
    setTlsMode(tlsMode);
}

void QuickConnectBar::setTlsMode(int mode) {
    // setCurrentIndex does not emit activated, so the port is left as it is here.
    m_encryption->setCurrentIndex(FtpEncryption::IndexOf(mode));
    m_shownMode = mode;
}

int QuickConnectBar::tlsMode() const {
    return FtpEncryption::ModeAt(m_encryption->currentIndex());
}

// The first entry seen for a host wins, matched exactly and with case. For servers [a:21 u1, b,
// a:990 u2] the list offers a with 21 and u1, then b. m_recent keeps the same order as hosts.
void QuickConnectBar::setRecent(const QList<Server>& servers) {
    // One entry a host: its newest port and user name.
    m_recent.clear();
    QStringList hosts;
    for (const Server& s : servers) {
        if (hosts.contains(s.host)) continue;
        hosts << s.host;
        m_recent << s;
    }
    m_recentModel->setStringList(hosts);
}

void QuickConnectBar::chooseRecent(const QString& host) {
    for (const Server& s : m_recent) {
        // The completer returns the model's own string, so an exact match finds it. A host typed
        // by hand and not in m_recent changes nothing.
        if (s.host == host) return setValues(s.host, s.port, s.user, s.tlsMode);
    }
}

QStringList QuickConnectBar::recentHosts() const {
    // The hosts once each, in the order setRecent kept them.
    return m_recentModel->stringList();
}

QString QuickConnectBar::host() const {
    return m_host->text();
}
QString QuickConnectBar::user() const {
    return m_user->text();
}
QString QuickConnectBar::password() const {
    return m_pass->text();
}
QString QuickConnectBar::port() const {
    return m_port->text();
}
