// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// KDE's global shortcut service (kglobalaccel, inside KWin in a Plasma Wayland session) on the
// session bus: our actions are registered as a component of their own, listed in System
// Settings → Shortcuts, and the service's globalShortcutPressed signal says when one was pressed.

#include <QString>

#include <functional>

namespace KGlobalAccelShortcut {

// Registers the action `name` (its title `title` in the settings) with `defaultKey` (a
// QKeySequence's key combination) unless the user chose another; `onPressed` runs at each press.
// False when the session bus has no kglobalaccel or it refused the registration.
bool registerAction(const QString& name, const QString& title, int defaultKey, std::function<void()> onPressed);

} // namespace KGlobalAccelShortcut
