// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's settings: ~/.config/Quillmere/Quillmere.ini (follows XDG_CONFIG_HOME).
// Values are stored as text, so the typed reads parse them; a read answers
// nothing when the key is missing or does not hold a value of that type.

#include <QString>
#include <QVariant>

#include <optional>

namespace Defaults {

[[nodiscard]] std::optional<QString> string(const QString& key);
[[nodiscard]] std::optional<double> number(const QString& key);
[[nodiscard]] std::optional<bool> boolean(const QString& key);
[[nodiscard]] bool contains(const QString& key);

void set(const QString& key, const QVariant& value);
void remove(const QString& key);

} // namespace Defaults
