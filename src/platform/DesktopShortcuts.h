// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shortcuts kept by the desktop's own shortcut service, which lists them in the desktop's
// settings where the user changes them: in a Wayland session, where no program sees another's
// keys, the one way to a key that works over every window. On KDE Plasma it is kglobalaccel
// (kwin/KGlobalAccelShortcut); elsewhere there is none, and `quillmere toggle` bound to a key in
// the desktop's settings does the same.

#include <QString>

#include <functional>

namespace DesktopShortcuts {

// Registers the start/pause toggle, shown as `title` in the settings (Ctrl+Alt+W unless the user
// chose another key); `onPressed` runs on the main thread at each press. False where the session
// has no such service.
bool registerToggle(const QString& title, std::function<void()> onPressed);

} // namespace DesktopShortcuts
