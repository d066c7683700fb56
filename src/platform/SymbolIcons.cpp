// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SymbolIcons.h"

#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QImage>

#include <cmath>
#include <optional>

namespace {

constexpr auto fontFile = "/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf";

// One glyph, optionally with a smaller second glyph as a badge in the
// lower-right corner (the font has no folder with a gear, say), or drawn as
// its outline only (the font has no outlined form of it).
struct Glyph {
    char32_t base = 0;
    char32_t badge = 0;
    bool outlined = false;
};

const QHash<QString, Glyph>& glyphs()
{
    // Our name -> the font's glyph (its name in the font in the comment).
    // clang-format off
    static const QHash<QString, Glyph> table{
        {"arrow.down.right.and.arrow.up.left", {0xF294}}, // fullscreen-exit
        {"arrow.up.and.down.and.arrow.left.and.right", {0xF041}}, // arrow-all
        {"arrow.up.left.and.arrow.down.right", {0xF293}}, // fullscreen
        {"arrow.up.right", {0xF05C}}, // arrow-top-right
        {"arrow.uturn.backward", {0xF54C}}, // undo
        {"book", {0xF0BE}}, // book-open-variant
        {"character.bubble", {0xF5CA}}, // translate
        {"checkmark", {0xF12C}}, // check
        {"checkmark.circle", {0xF134}}, // checkbox-marked-circle-outline
        {"checkmark.circle.fill", {0xF133}}, // checkbox-marked-circle
        {"chevron.left", {0xF141}}, // chevron-left
        {"chevron.right", {0xF142}}, // chevron-right
        {"circle", {0xF130}}, // checkbox-blank-circle-outline
        {"doc.on.doc", {0xF18F}}, // content-copy
        {"doc.richtext", {0xF21A}}, // file-document-box
        {"doc.text", {0xF219}}, // file-document
        {"eraser", {0xF1FE}}, // eraser
        {"folder", {0xF24B}}, // folder
        {"folder.badge.gearshape", {0xF24B, 0xF493}}, // folder with settings
        {"highlighter", {0xF652}}, // marker
        {"keyboard", {0xF30C}}, // keyboard
        {"laser.pointer", {0xF1A4}}, // crosshairs-gps
        {"line.diagonal", {0xF55E}}, // vector-line
        {"magnifyingglass", {0xF349}}, // magnify
        {"mic", {0xF36C}}, // microphone
        {"minus.magnifyingglass", {0xF34A}}, // magnify-minus
        {"pause.fill", {0xF3E4}}, // pause
        {"pencil", {0xF3EB}}, // pencil
        {"pencil.and.outline", {0xF648}}, // grease-pencil
        {"pin", {0xF403, 0, true}}, // pin, outlined: not pinned
        {"pin.fill", {0xF403}}, // pin
        {"play.fill", {0xF40A}}, // play
        {"play.rectangle", {0xF40B}}, // play-box-outline
        {"plus.magnifyingglass", {0xF34B}}, // magnify-plus
        {"plus.rectangle.on.folder", {0xF257}}, // folder-plus
        {"printer", {0xF42A}}, // printer
        {"rectangle", {0xF131}}, // checkbox-blank-outline
        {"rectangle.dashed.badge.record", {0xF489, 0xF44A}}, // selection with record
        {"speaker.slash.fill", {0xF581}}, // volume-off
        {"speaker.wave.2.fill", {0xF57E}}, // volume-high
        {"square.and.arrow.down", {0xF193}}, // content-save
        {"square.and.arrow.down.on.square", {0xF194}}, // content-save-all
        {"stop.fill", {0xF4DB}}, // stop
        {"textformat", {0xF284}}, // format-text
        {"trash", {0xF1C0}}, // delete
        {"viewfinder", {0xF19F}}, // crop-free
        {"xmark", {0xF156}}, // close
    };
    // clang-format on
    return table;
}

// The icon font's family, loaded once; nothing when the font is not installed.
const std::optional<QString>& family()
{
    static const std::optional<QString> loaded = []() -> std::optional<QString> {
        const int id = QFontDatabase::addApplicationFont(fontFile);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || families.isEmpty())
            return std::nullopt;
        return families.front();
    }();
    return loaded;
}

std::optional<Glyph> glyph(const QString& name)
{
    const auto found = glyphs().constFind(name);
    if (found == glyphs().constEnd() || !family())
        return std::nullopt;
    return *found;
}

void drawGlyph(QPainter& painter, char32_t codepoint, const QRectF& box)
{
    QFont font(*family());
    font.setPixelSize(std::max(1, int(std::lround(box.height()))));
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(&codepoint, 1));
}

// The glyph as drawGlyph draws it, with every pixel deeper inside it than the
// line width cleared, so the outline sits exactly where the filled glyph does.
void drawOutline(QPainter& painter, char32_t codepoint, const QRectF& box)
{
    QImage shape(box.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter shapePainter(&shape);
        shapePainter.setRenderHints(painter.renderHints());
        shapePainter.setPen(painter.pen());
        drawGlyph(shapePainter, codepoint, QRectF(QPointF(0, 0), box.size()));
    }
    const int line = std::max(1, int(std::lround(box.height() / 14)));
    const auto solid = [&shape](int x, int y) { return shape.valid(x, y) && qAlpha(shape.pixel(x, y)) >= 128; };
    const auto deepInside = [&](int x, int y) {
        for (int dy = -line; dy <= line; ++dy) {
            for (int dx = -line; dx <= line; ++dx) {
                if (dx * dx + dy * dy <= line * line && !solid(x + dx, y + dy))
                    return false;
            }
        }
        return true;
    };
    QImage outline = shape;
    for (int y = 0; y < shape.height(); ++y) {
        for (int x = 0; x < shape.width(); ++x) {
            if (deepInside(x, y))
                outline.setPixel(x, y, 0);
        }
    }
    painter.drawImage(box.topLeft(), outline);
}

} // namespace

namespace SymbolIcons {

bool exists(const QString& name)
{
    return glyph(name).has_value();
}

QPixmap pixmap(const QString& name, double pointSize, const QColor& tint, double devicePixelRatio)
{
    const std::optional<Glyph> symbol = glyph(name);
    if (!symbol || pointSize <= 0 || devicePixelRatio <= 0)
        return {};
    const int side = std::max(1, int(std::lround(pointSize * devicePixelRatio)));
    QPixmap image(side, side);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(tint);
        const QRectF whole(0, 0, side, side);
        if (symbol->outlined)
            drawOutline(painter, symbol->base, whole);
        else
            drawGlyph(painter, symbol->base, whole);
        if (symbol->badge) {
            const double badgeSide = side * 0.55;
            const QRectF badge(side - badgeSide, side - badgeSide, badgeSide, badgeSide);
            // Clear a ring round the badge so it stands apart from the base glyph.
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawEllipse(badge.adjusted(-side * 0.04, -side * 0.04, side * 0.04, side * 0.04));
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setPen(tint);
            drawGlyph(painter, symbol->badge, badge);
        }
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QIcon icon(const QString& name, double pointSize, const QColor& tint)
{
    if (!exists(name))
        return {};
    QIcon result;
    result.addPixmap(pixmap(name, pointSize, tint, 1.0));
    result.addPixmap(pixmap(name, pointSize, tint, 2.0));
    return result;
}

QStringList names()
{
    if (!family())
        return {};
    QStringList list = glyphs().keys();
    list.sort();
    return list;
}

} // namespace SymbolIcons
