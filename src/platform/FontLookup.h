// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// An installed face, found through fontconfig by its PostScript name.
struct FontFace {
    QString family;
    QString style;

    bool operator==(const FontFace&) const = default;
};

namespace FontLookup {

[[nodiscard]] std::optional<FontFace> byPostScriptName(const QString& postScriptName);

} // namespace FontLookup
