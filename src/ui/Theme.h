// The window's colours: the desktop's own (its palette, light or dark as the desktop
// says), or light or dark whatever the desktop says, for desktops that say nothing.
#pragma once

#include <QString>
#include <QStringList>

namespace Theme {

// "System", "Light", "Dark": the choices of View ▸ Theme, in menu order.
const QStringList& Names();
// Sets the application's palette for the choice (an unknown name is "System").
void Apply(const QString& name);
// Whether the palette in force is a dark one (light text on a dark base).
bool IsDark();

} // namespace Theme
