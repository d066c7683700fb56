// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one hint bubble of the toolbar, shown under (or above) a hovered button.

#include <QRectF>
#include <QString>

class QWidget;

namespace HoverHint {

// Shows `text` next to `button`, a rectangle in y-up global points.
void show(const QString& text, const QRectF& button);
void hide();
// The bubble's window once it was first shown, else null.
[[nodiscard]] QWidget* panel();

} // namespace HoverHint
