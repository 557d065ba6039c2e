#include "ThemeIcon.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QStandardPaths>

QIcon themeIcon(const QString& name, QStyle::StandardPixmap fallback) {
    // Without a desktop session Qt names no theme; GNOME's, where it is installed, stands in.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        // Some platforms (offscreen) search no system folder for themes.
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& data : QStandardPaths::standardLocations(
                 QStandardPaths::GenericDataLocation)) {
            const QString icons = data + QStringLiteral("/icons");
            if (!paths.contains(icons) && QDir(icons).exists()) paths << icons;
        }
        if (paths != QIcon::themeSearchPaths()) QIcon::setThemeSearchPaths(paths);
        for (const QString& base : QIcon::themeSearchPaths()) {
            if (QDir(base + QStringLiteral("/Adwaita")).exists()) {
                QIcon::setThemeName(QStringLiteral("Adwaita"));
                break;
            }
        }
    }
    // A theme may name an icon it cannot draw here (a symbolic SVG without the SVG plug-in).
    const QIcon themed = QIcon::fromTheme(name);
    if (!themed.isNull() && !themed.pixmap(16, 16).isNull()) return themed;
    // A theme that has only the one-colour form (GNOME's): drawn in the text colour, so
    // that it shows on a light and on a dark palette.
    const QIcon symbolic = QIcon::fromTheme(name + QStringLiteral("-symbolic"));
    if (!symbolic.isNull() && !symbolic.pixmap(16, 16).isNull()) {
        const QColor ink = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
        QIcon tinted;
        for (int size : {16, 22, 24, 32, 48}) {
            QPixmap pixmap = symbolic.pixmap(size, size);
            QPainter p(&pixmap);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(pixmap.rect(), ink);
            p.end();
            tinted.addPixmap(pixmap);
        }
        return tinted;
    }
    return QApplication::style()->standardIcon(fallback);
}

QIcon withClearDisabledLook(const QIcon& icon) {
    QIcon clear;
    for (int size : {16, 22, 24, 32, 48}) {
        const QPixmap normal = icon.pixmap(size, size, QIcon::Normal);
        if (normal.isNull()) continue;
        clear.addPixmap(normal, QIcon::Normal);
        clear.addPixmap(icon.pixmap(size, size, QIcon::Active), QIcon::Active);
        QPixmap faint(normal.size());
        faint.setDevicePixelRatio(normal.devicePixelRatio());
        faint.fill(Qt::transparent);
        QPainter p(&faint);
        p.setOpacity(0.28);
        p.drawPixmap(0, 0, normal);
        p.end();
        clear.addPixmap(faint, QIcon::Disabled);
    }
    return clear.isNull() ? icon : clear;
}
