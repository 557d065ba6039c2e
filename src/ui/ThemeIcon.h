#pragma once

#include <QIcon>
#include <QStyle>

// The desktop theme's icon of that freedesktop name, or the style's own where the
// theme has none (a bare desktop, the offscreen platform).
QIcon themeIcon(const QString& name, QStyle::StandardPixmap fallback);

// The icon with a disabled look that cannot be mistaken for its enabled one: faint, where
// a theme's grey icons would look the same in both states.
QIcon withClearDisabledLook(const QIcon& icon);
