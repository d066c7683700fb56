// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The look shared by the headers of the document windows (the PDF window, the
// editor): a quiet colour set with one teal accent, rounded 36-point buttons
// (HeaderButton.h) and round colour chips.

#include <QColor>
#include <QIcon>

namespace HeaderDesign {

inline const QColor ink { 31, 41, 55 }; // text and icons of ordinary buttons
inline const QColor primary { 15, 118, 110 }; // the emphasised action; selected text and borders
inline const QColor accent { 231, 246, 243 }; // background of a selected button
inline const QColor border { 220, 225, 232 }; // border of ordinary buttons and groups
inline const QColor hover { 148, 163, 184 }; // border of a non-primary button under the mouse
inline const QColor page { 238, 241, 245 }; // background behind a document
inline const QColor muted { 100, 116, 139 }; // secondary status text

// The colours of a header button in one state; a transparent colour means none.
struct Look {
    QColor text;
    bool bold = false;
    QColor background;
    QColor border;
};

// The look for the button's flags; `primary` wins over `selected`, `plain`
// drops background and border, and hovering rings any non-primary button.
[[nodiscard]] Look look(bool primary, bool selected, bool plain, bool hover);

} // namespace HeaderDesign

// The ring drawn round a swatch: a line on the circle inset by `inset`.
struct SwatchRing {
    double lineWidth = 0.8;
    QColor color = QColor::fromRgbF(0.55f, 0.55f, 0.55f);
    double inset = 0.5;
};

// A round colour chip: a circle of `diameter` (at most `box`) centred in a
// transparent box x box image, filled with `color` and ringed. The icon holds
// the image at device pixel ratios 1 and 2; its first size is box x box.
[[nodiscard]] QIcon swatch(const QColor& color, double diameter, double box, const SwatchRing& ring = {});
