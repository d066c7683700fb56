// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Starting the program when the user logs in: the freedesktop autostart entry
// ~/.config/autostart/quillmere.desktop (under XDG_CONFIG_HOME), pointing at
// the executable that runs now, which is the installed one once installed.

#include <QString>

namespace Autostart {

[[nodiscard]] QString entryPath();
// The entry is there and not switched off (Hidden=true or
// X-GNOME-Autostart-enabled=false, as desktop settings panels write).
[[nodiscard]] bool enabled();
// Writes the entry for `executable` (all or nothing) or removes it. False when
// that failed; the entry is then as it was.
bool setEnabled(bool on, const QString& executable);

// The entry's text for an executable.
[[nodiscard]] QString entryText(const QString& executable);
// A program path as the Exec key holds it: quoted where it has reserved
// characters, with the quoting and the key's own escapes applied; empty for a
// path that cannot be written there (a line break).
[[nodiscard]] QString execValue(const QString& program);

} // namespace Autostart
