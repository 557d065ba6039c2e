/*
 * A Qt widget form of the worker panel. Each setter first records its value through the base
 * class, so status(), path() and the other getters keep answering, and then shows it on a label,
 * the gauge or a tooltip. The constructor builds the child widgets hidden and unplaced. Attach
 * puts the panel into the area's layout and shows it, and layOut places the children at fixed
 * pixel offsets from the current width on attach and on every resize. The full path is kept so the
 * label can be shortened again to a new width.
 */
#include "WorkerPanelWidget.h"

#include "ElidePath.h"

#include "TransferText.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

WorkerPanelWidget::WorkerPanelWidget(QWidget* parentArea) : m_area(parentArea) {
    setObjectName(QStringLiteral("worker_panel"));
    setFixedHeight(kHeight);
    m_cancel = new QToolButton(this);
    m_cancel->setObjectName(QStringLiteral("cancel_thread"));
    m_cancel->setToolTip(QStringLiteral("Cancel Thread"));
    m_cancel->setAutoRaise(true);
    m_cancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    m_cancel->setGeometry(3, 3, 16, 16);
    // The click is forwarded only when a callback is set; otherwise the button does nothing.
    connect(m_cancel, &QToolButton::clicked, this, [this] {
        if (cancelClicked) cancelClicked();
    });
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText); // server names and replies, never markup
    m_status->setObjectName(QStringLiteral("status_label"));
    // The gauge sits inside a plain boxed frame and fills it with no margins. It shows no percent
    // text, only a blue chunk.
    m_gaugePanel = new QFrame(this);
    static_cast<QFrame*>(m_gaugePanel)->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_gauge = new QProgressBar(m_gaugePanel);
    m_gauge->setObjectName(QStringLiteral("gauge"));
    m_gauge->setRange(0, 100);
    m_gauge->setTextVisible(false);
    m_gauge->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: #0000ff; }"));
    auto* gaugeLayout = new QVBoxLayout(m_gaugePanel);
    gaugeLayout->setContentsMargins(0, 0, 0, 0);
    gaugeLayout->addWidget(m_gauge);
    m_path = new QLabel(this);
    m_path->setTextFormat(Qt::PlainText); // server names and replies, never markup
    m_path->setObjectName(QStringLiteral("path_label"));
    m_progress = new QLabel(this);
    m_progress->setTextFormat(Qt::PlainText);
    m_progress->setObjectName(QStringLiteral("progress_label"));
    m_progress->setWordWrap(true);
    m_type = new QLabel(this);
    m_type->setTextFormat(Qt::PlainText);
    m_type->setObjectName(QStringLiteral("transfer_type_label"));
    m_type->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_protection = new QLabel(this);
    m_protection->setTextFormat(Qt::PlainText);
    m_protection->setObjectName(QStringLiteral("data_protection_label"));
    m_protection->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The panel stays hidden until Attach.
    hide();
}

void WorkerPanelWidget::layOut() {
    // There is a 10 px margin on each side, and the width never goes below 40 px.
    const int width = std::max(40, this->width() - 20);
    const int gaugeTop = kHeight / 2 - 8 - 10;
    m_gaugePanel->setGeometry(10, gaugeTop, width, 16);
    // The status row sits 15 px above the gauge. Its right 110 px hold the protection label (50
    // px) and then the type label (60 px).
    m_status->setGeometry(10, gaugeTop - 15, width - 110, 15);
    m_protection->setGeometry(10 + width - 110, gaugeTop - 15, 50, 15);
    m_type->setGeometry(10 + width - 60, gaugeTop - 15, 60, 15);
    // The path row is 20 px below the gauge top, which leaves 4 px under the 16 px gauge. The
    // word-wrapped progress text takes the bottom 30 px.
    m_path->setGeometry(10, gaugeTop + 20, width, 15);
    m_progress->setGeometry(10, kHeight - 30, width, 28);
    // The stored full path is shortened again to fit the new label width.
    SetPath(m_prefix, m_fullPath, m_suffix);
}

void WorkerPanelWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void WorkerPanelWidget::Attach() {
    // Reparenting happens only on the first attach and only when an area was given. Without an
    // area, the panel is just shown.
    if (m_area && parentWidget() != m_area) {
        setParent(m_area);
        // Panels stack from the top in the order they were attached.
        if (auto* box = qobject_cast<QVBoxLayout*>(m_area->layout()))
            box->insertWidget(box->count() - 1, this);
    }
    show();
    // Layout runs after show, so the widths used are current.
    layOut();
}

void WorkerPanelWidget::Hide() {
    hide();
}

void WorkerPanelWidget::SetStatus(const QString& text) {
    WorkerPanel::SetStatus(text);
    m_status->setText(text);
}

void WorkerPanelWidget::SetPath(const QString& prefix, const QString& path, const QString& suffix) {
    WorkerPanel::SetPath(prefix, path, suffix);
    m_prefix = prefix;
    m_fullPath = path;
    m_suffix = suffix;
    const QFontMetrics metrics(m_path->font());
    // 23 px of the label width are kept free, and the prefix and suffix are measured within the
    // rest.
    const int room = m_path->width() - 23;
    // ElidePath is given a fit test in the label's font for each candidate shortening. An empty
    // path skips that test. The tooltip always carries the full path.
    const QString shown = path.isEmpty() ? path : ElidePath(path, [&](const QString& t) {
        return metrics.horizontalAdvance(prefix + t + suffix) <= room;
    });
    m_path->setText(prefix + shown + suffix);
    m_path->setToolTip(path);
}

void WorkerPanelWidget::SetProgress(const QString& text) {
    WorkerPanel::SetProgress(text);
    m_progress->setText(text);
}

void WorkerPanelWidget::SetTransferType(const QString& type) {
    WorkerPanel::SetTransferType(type);
    m_type->setText(type);
    // Any type other than "ASCII" or empty is described as binary.
    m_type->setToolTip(
        type == QLatin1String("ASCII") ? QStringLiteral("ASCII mode: line ends are converted")
        : type.isEmpty()               ? QString()
                                       : QStringLiteral("Binary mode: bytes are kept as they are"));
}

void WorkerPanelWidget::SetProtection(const QString& protection) {
    WorkerPanel::SetProtection(protection);
    m_protection->setText(protection);
    // An unencrypted data connection is shown in red. "TLS" and an empty value use the default
    // colour.
    m_protection->setStyleSheet(
        protection == QLatin1String("Plain") ? QStringLiteral("color: #c00000;") : QString());
    m_protection->setToolTip(protection == QLatin1String("TLS")
                                 ? QStringLiteral("The file's data connection is encrypted (TLS)")
                             : protection == QLatin1String("Plain")
                                 ? QStringLiteral("The file's data connection is not encrypted")
                                 : QString());
}

void WorkerPanelWidget::SetGauge(int percent) {
    WorkerPanel::SetGauge(percent);
    m_gauge->setValue(percent);
}
