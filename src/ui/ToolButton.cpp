/*
 * Makes auto-raised tool buttons with an object name, a hint and an icon, and gives a widget a
 * Base colour taken from a stored colour number.
 */
#include "ToolButton.h"

#include "ThemeIcon.h"
#include "WinColour.h"

#include <QApplication>
#include <QToolButton>

QToolButton* makeToolButton(QWidget* parent, const char* name, const QString& hint,
                            QStyle::StandardPixmap icon) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    // The parent's style supplies the icon, so parent must not be null.
    b->setIcon(parent->style()->standardIcon(icon));
    b->setAutoRaise(true);
    return b;
}

QToolButton* makeToolButton(QWidget* parent, const char* name, const QString& hint,
                            const QString& iconName, QStyle::StandardPixmap fallback) {
    // The style icon set by the other overload is replaced here; themeIcon falls back to that same
    // style icon when the theme has none.
    QToolButton* b = makeToolButton(parent, name, hint, fallback);
    b->setIcon(themeIcon(iconName, fallback));
    return b;
}

void paintBase(QWidget* widget, int winColour) {
    // From the application's palette, so that a theme chosen later reaches the rest.
    QPalette p = QApplication::palette(widget);
    p.setColor(QPalette::Base, ColourFromWin(winColour));
    widget->setPalette(p);
}
