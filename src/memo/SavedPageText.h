// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The toast of a saved page, naming the bundle it went into as the images
// window and the file manager show it; the overlay and the editor both say it.
[[nodiscard]] QString savedPageText(const QString& page);
