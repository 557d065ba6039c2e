/*
 * Sets the application's palette for the three theme choices and tells whether the palette in
 * force is dark. The desktop's palette is copied into a function-local static on the first call of
 * desktopPalette, and Apply makes that call before any setPalette, so the copy is the desktop's
 * own and "System" can restore it later. Light is the style's standard palette; Dark is a fixed
 * set of greys with a blue highlight.
 */
#include "Theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

namespace {

QPalette lightPalette() {
    // The style's own palette is its light one.
    return QApplication::style()->standardPalette();
}

QPalette darkPalette() {
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2b), base(0x1e, 0x1e, 0x1e), text(0xe8, 0xe8, 0xe8);
    const QColor disabledText(0x80, 0x80, 0x80), highlight(0x35, 0x84, 0xe4);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, QColor(0x45, 0x45, 0x45));
    p.setColor(QPalette::Midlight, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::Mid, QColor(0x25, 0x25, 0x25));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x7a, 0xb7, 0xff));
    p.setColor(QPalette::LinkVisited, QColor(0xb0, 0x9a, 0xff));
    // setColor with a role alone sets every colour group, so these Disabled entries must follow
    // those calls; placed earlier, the bright text colour would overwrite them.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

// The palette the desktop gave the program, kept before any choice replaced it.
const QPalette& desktopPalette() {
    static const QPalette palette = QApplication::palette();
    return palette;
}

} // namespace

namespace Theme {

const QStringList& Names() {
    static const QStringList names{QStringLiteral("System"), QStringLiteral("Light"),
                                   QStringLiteral("Dark")};
    return names;
}

void Apply(const QString& name) {
    // Read before any setPalette below: a first read after Dark was applied would cache the dark
    // palette, and "System" would then restore that.
    const QPalette& desktop = desktopPalette();
    if (name == QLatin1String("Light")) {
        QApplication::setPalette(lightPalette());
    } else if (name == QLatin1String("Dark")) {
        QApplication::setPalette(darkPalette());
    } else {
        QApplication::setPalette(desktop);
    }
}

bool IsDark() {
    const QPalette p = QApplication::palette();
    // For the Dark palette, Base 0x1e has lightness 30 and Text 0xe8 has 232, so 30 < 232 gives
    // true; equal lightness gives false.
    return p.color(QPalette::Base).lightness() < p.color(QPalette::Text).lightness();
}

} // namespace Theme
