// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Named system symbols ("pencil", "trash", "folder.badge.gearshape"...) drawn
// from one icon font, the Material Design Icons webfont, at a point size and
// tint. A name the program does not know, or a missing font, gives no image.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace SymbolIcons {

[[nodiscard]] bool exists(const QString& name);
// A square image of pointSize x pointSize points at the given device pixel
// ratio; a null pixmap for an unknown name.
[[nodiscard]] QPixmap pixmap(const QString& name, double pointSize, const QColor& tint, double devicePixelRatio = 1.0);
// The symbol at ratios 1 and 2, so Qt picks the sharp one; a null icon for an unknown name.
[[nodiscard]] QIcon icon(const QString& name, double pointSize, const QColor& tint);
// Every name that gives an image.
[[nodiscard]] QStringList names();

} // namespace SymbolIcons
