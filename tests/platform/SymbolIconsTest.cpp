// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SymbolIcons.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Every symbol name the program's windows, menus and toolbar ask for.
const QStringList usedNames { "arrow.down.right.and.arrow.up.left", "arrow.up.and.down.and.arrow.left.and.right",
    "arrow.up.left.and.arrow.down.right", "arrow.up.right", "arrow.uturn.backward", "book", "character.bubble",
    "checkmark", "checkmark.circle", "checkmark.circle.fill", "chevron.left", "chevron.right", "circle", "doc.on.doc",
    "doc.richtext", "doc.text", "eraser", "folder", "folder.badge.gearshape", "highlighter", "keyboard",
    "laser.pointer", "line.diagonal", "magnifyingglass", "mic", "minus.magnifyingglass", "pause.fill", "pencil",
    "pencil.and.outline", "pin", "pin.fill", "play.fill", "play.rectangle", "plus.magnifyingglass",
    "plus.rectangle.on.folder", "printer", "rectangle", "rectangle.dashed.badge.record", "speaker.slash.fill",
    "speaker.wave.2.fill", "square.and.arrow.down", "square.and.arrow.down.on.square", "stop.fill", "textformat",
    "trash", "viewfinder", "xmark" };

int tintedPixels(const QImage& image, QColor tint)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only nearly opaque pixels in exactly the tint count; the faint ones along soft edges
            // are left out.
            if (pixel.alpha() > 200 && pixel.red() == tint.red() && pixel.green() == tint.green()
                && pixel.blue() == tint.blue())
                ++count;
        }
    }
    return count;
}

TEST(SymbolIcons, EveryUsedNameDrawsAGlyphInTheTint)
{
    const QColor tint(200, 30, 60);
    QList<QByteArray> images;
    for (const QString& name : usedNames) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(SymbolIcons::exists(name));
        const QImage image = SymbolIcons::pixmap(name, 24, tint).toImage();
        ASSERT_EQ(image.size(), QSize(24, 24));
        // A real glyph covers a fair part of its square, and not all of it.
        const int inked = tintedPixels(image, tint);
        // In whole numbers the bounds are 576 / 40 = 14 and 5184 / 10 = 518, so 15 to 517 inked
        // pixels pass. An empty picture and a filled square both fail.
        EXPECT_GT(inked, 24 * 24 / 40);
        EXPECT_LT(inked, 24 * 24 * 9 / 10);
        // The bytes are copied because the image ends with this pass of the loop. Size and tint
        // are the same for all names, so equal bytes mean equal pictures.
        images.push_back(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    // The set must match in both directions: a glyph that is not in usedNames fails here just as a
    // missing one does. names() must also come sorted.
    EXPECT_EQ(SymbolIcons::names(), [] {
        QStringList sorted = usedNames;
        sorted.sort();
        return sorted;
    }());
    // No two names fall back to the same picture.
    for (int i = 0; i < images.size(); ++i) {
        // Starting at i + 1 compares each pair once and never a picture with itself. The index
        // also fits usedNames, because a failed ASSERT above ends the test before an entry could
        // be skipped.
        for (int j = i + 1; j < images.size(); ++j)
            EXPECT_NE(images[i], images[j]) << usedNames[i].toStdString() << " = " << usedNames[j].toStdString();
    }
}

// The unpinned look is the same pin hollowed out, not a crossed-out pin.
TEST(SymbolIcons, UnpinnedIsTheOutlineOfThePinnedGlyph)
{
    // Half opacity decides whether a pixel counts as drawn, so faint edge pixels do not blur the
    // comparison.
    const auto inked = [](const QImage& image, int x, int y) { return image.pixelColor(x, y).alpha() >= 128; };
    // The toolbar's size on a plain and a doubled display, and a large one.
    for (const auto& [size, ratio] : { std::pair { 13.0, 1.0 }, { 13.0, 2.0 }, { 24.0, 1.0 } }) {
        SCOPED_TRACE(size * ratio);
        const QImage outline = SymbolIcons::pixmap("pin", size, Qt::white, ratio).toImage();
        const QImage filled = SymbolIcons::pixmap("pin.fill", size, Qt::white, ratio).toImage();
        int filledCount = 0;
        int outlineCount = 0;
        int hollow = 0;
        int outside = 0;
        for (int y = 0; y < outline.height(); ++y) {
            for (int x = 0; x < outline.width(); ++x) {
                filledCount += inked(filled, x, y);
                outlineCount += inked(outline, x, y);
                // Hollow counts pixels that the filled pin has and the outline lacks; outside
                // counts the reverse.
                hollow += inked(filled, x, y) && !inked(outline, x, y);
                outside += inked(outline, x, y) && !inked(filled, x, y);
            }
        }
        // With 100 filled pixels, more than 20 must be empty in the outline.
        EXPECT_GT(hollow, filledCount / 5);
        // A stroke across the pin that reached past its shape would show up here.
        EXPECT_EQ(outside, 0);
        EXPECT_LT(outlineCount, filledCount);
    }
}

TEST(SymbolIcons, UnknownNamesGiveNoImage)
{
    // "Pencil" and "pencil.circle" come close to the known name "pencil", so they show that lookup
    // heeds case and does not settle for a matching beginning.
    for (const QString name : { "", "pencil.circle", "Pencil", "nonexistent" }) {
        EXPECT_FALSE(SymbolIcons::exists(name));
        EXPECT_TRUE(SymbolIcons::pixmap(name, 16, Qt::black).isNull());
        EXPECT_TRUE(SymbolIcons::icon(name, 16, Qt::black).isNull());
    }
}

TEST(SymbolIcons, SizeFollowsPointsAndPixelRatio)
{
    // 18 points at ratio 2.0 make 36 pixels, and the pixmap carries the ratio so that Qt still
    // lays it out as 18 x 18.
    const QPixmap sharp = SymbolIcons::pixmap("trash", 18, Qt::black, 2.0);
    EXPECT_EQ(sharp.size(), QSize(36, 36));
    EXPECT_DOUBLE_EQ(sharp.devicePixelRatio(), 2.0);
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(18, 18));
    EXPECT_TRUE(SymbolIcons::pixmap("trash", 0, Qt::black).isNull());

    const QIcon icon = SymbolIcons::icon("trash", 18, Qt::black);
    // The icon holds a picture for plain displays and one for doubled displays, in this order.
    EXPECT_EQ(icon.availableSizes(), (QList<QSize> { QSize(18, 18), QSize(36, 36) }));
}

} // namespace
