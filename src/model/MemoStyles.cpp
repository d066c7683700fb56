// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/MemoStyles.h"

#include "platform/FontLookup.h"
#include "shell/Language.h"

#include <QFontDatabase>
#include <QHash>

#include <algorithm>
#include <cmath>

const std::array<PaletteColor, 10> MemoStyles::palette = {{
    {"파랑", "Blue", QColor(37, 99, 235)},
    {"남색", "Navy", QColor(30, 58, 138)},
    {"검정", "Black", QColor(15, 23, 42)},
    {"빨강", "Red", QColor(220, 38, 38)},
    {"주황", "Orange", QColor(249, 115, 22)},
    {"초록", "Green", QColor(22, 163, 74)},
    {"노랑", "Yellow", QColor(250, 204, 21)},
    {"분홍", "Pink", QColor(236, 72, 153)},
    {"보라", "Purple", QColor(124, 58, 237)},
    {"흰색", "White", QColor(255, 255, 255)},
}};

const std::array<double, 8> MemoStyles::penWidths = {1, 2, 4, 8, 12, 16, 24, 32};
const std::array<double, 11> MemoStyles::textSizes = {6, 8, 10, 12, 16, 20, 24, 32, 40, 48, 64};
const QString MemoStyles::defaultFontName = "AppleSDGothicNeo-Bold";

QString PaletteColor::label() const
{
    return localized(korean, english);
}

namespace {

// Declared early because drawnName needs it above its definition.
std::optional<FontFace> installedFace(const QString& name);

// A face that stands in for a missing one is named by its own family, so the
// menu says what the text is drawn with.
QString drawnName(const QString& label, const QString& postScriptName)
{
    if (FontLookup::byPostScriptName(postScriptName))
        return label;
    // With Arial-BoldMT missing and LiberationSans-Bold installed, the label becomes that face's
    // family. If nothing stands in, the plain label stays, though the text will fall back to the
    // default face.
    const std::optional<FontFace> standIn = installedFace(postScriptName);
    return standIn ? standIn->family : label;
}

} // namespace

std::vector<FontChoice> MemoStyles::fonts()
{
    const QString defaultFace = drawnName(localized("산돌고딕", "Apple SD Gothic Neo"), defaultFontName);
    const std::vector<FontChoice> named = {
        { drawnName("Arial", "Arial-BoldMT"), "Arial-BoldMT" },
        { drawnName("Helvetica", "Helvetica-Bold"), "Helvetica-Bold" },
        { drawnName(localized("애플명조", "AppleMyungjo"), "AppleMyungjo"), "AppleMyungjo" },
        { drawnName(localized("나눔고딕", "Nanum Gothic"), "NanumGothicBold"), "NanumGothicBold" },
        { drawnName(localized("나눔펜", "Nanum Pen"), "NanumPen"), "NanumPen" },
    };
    std::vector<FontChoice> choices = { { localized("기본 (" + defaultFace + ")", "Default"), std::nullopt } };
    std::vector<std::optional<FontFace>> listed = { drawnFace(std::nullopt) };
    for (const FontChoice& choice : named) {
        const std::optional<FontFace> face = drawnFace(choice.name);
        if (std::find(listed.begin(), listed.end(), face) != listed.end())
            continue;
        listed.push_back(face);
        choices.push_back(choice);
    }
    return choices;
}

namespace {

// Faces that stand in, on Linux, for the macOS font names the lists use. The
// name itself is tried first, so an installed original wins.
const QHash<QString, QStringList>& standIns()
{
    // Order is preference: the first installed face in a list wins. Names without an entry, such
    // as NanumPen, get the exact lookup only.
    static const QHash<QString, QStringList> table = {
        {"Arial-BoldMT", {"LiberationSans-Bold", "Arimo-Bold"}},
        {"Helvetica-Bold", {"TeXGyreHeros-Bold", "LiberationSans-Bold", "Arimo-Bold"}},
        {"AppleMyungjo", {"NotoSerifCJKkr-Regular", "NotoSerifCJKKR-Regular", "NanumMyeongjo"}},
        {"AppleSDGothicNeo-Bold", {"NotoSansCJKkr-Bold", "NotoSansCJKKR-Bold", "NanumGothicBold"}},
    };
    return table;
}

std::optional<FontFace> installedFace(const QString& name)
{
    if (auto face = FontLookup::byPostScriptName(name))
        return face;
    // An unknown name yields an empty list, so the loop is skipped and the result is empty.
    for (const QString& standIn : standIns().value(name)) {
        if (auto face = FontLookup::byPostScriptName(standIn))
            return face;
    }
    return std::nullopt;
}

// Sizes are in points, which are Qt's device-independent pixels here.
QFont faceAtSize(const FontFace& face, double size)
{
    QFont font(face.family);
    if (!face.style.isEmpty())
        font.setStyleName(face.style);
    // Asks for the weight as well, so bold is still requested if the style name finds no match.
    if (face.style.contains("Bold"))
        font.setWeight(QFont::Bold);
    // Rounds to the nearest whole pixel and keeps at least 1, since Qt rejects sizes of zero or
    // less: 12.4 gives 12, 0.3 gives 1.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    return font;
}

} // namespace

std::optional<FontFace> MemoStyles::drawnFace(const std::optional<QString>& name)
{
    if (name) {
        if (auto face = installedFace(*name))
            return face;
    }
    return installedFace(defaultFontName);
}

QFont MemoStyles::makeFont(const std::optional<QString>& name, double size)
{
    if (const std::optional<FontFace> face = drawnFace(name))
        return faceAtSize(*face, size);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    font.setPixelSize(std::max(1, int(std::lround(size))));
    return font;
}

// Matches the Korean name only, so "Blue" finds nothing. The pointer refers into the static
// palette; the caller must not delete it.
const PaletteColor* MemoStyles::paletteColor(const QString& koreanName)
{
    for (const PaletteColor& entry : palette) {
        if (entry.korean == koreanName)
            return &entry;
    }
    return nullptr;
}
