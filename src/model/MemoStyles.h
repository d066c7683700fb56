// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fixed colour, width, size and font lists every drawing surface offers,
// and the rule that turns a font choice into a font.

#include "platform/FontLookup.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <array>
#include <optional>
#include <vector>

struct PaletteColor {
    QString korean;   // the colour's identity in both languages (stored in settings)
    QString english;
    QColor color;     // opaque sRGB

    [[nodiscard]] QString label() const;  // the name in the current language
};

struct FontChoice {
    QString label;                 // in the current language
    std::optional<QString> name;   // PostScript name; absent = default font
};

struct MemoStyles {
    static const std::array<PaletteColor, 10> palette;
    static const std::array<double, 8> penWidths;
    static const std::array<double, 11> textSizes;
    static const QString defaultFontName;

    // Recomputed on every call so the labels follow the language. Each face
    // drawn is listed once: a name that resolves to a face already listed
    // (a shared stand-in, or the default face for a missing one) is left out.
    [[nodiscard]] static std::vector<FontChoice> fonts();
    // The face makeFont draws a name with; nothing for the system font.
    [[nodiscard]] static std::optional<FontFace> drawnFace(const std::optional<QString>& name);

    // The named face at `size` points, else the default face, else the bold
    // system font. Never fails. A Qt font has a whole pixel size, the nearest
    // one; a text item draws its exact size through StyledText.
    [[nodiscard]] static QFont makeFont(const std::optional<QString>& name, double size);

    // The palette entry with this Korean name, if any.
    [[nodiscard]] static const PaletteColor* paletteColor(const QString& koreanName);
};
