// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The JSON record kept beside a page: its size in points and every note as data.
//
// A record is one object {"version", "width", "height", "items"}; each item is
// an object {"kind"?, "points", "text"?, "x", "y", "font"?, "size", "color",
// "width", "widths"?, "alpha"}. Keys marked ? are left out when absent. Reading ignores
// unknown keys and key order; a missing required key or a value of the wrong
// type makes the whole record unreadable. Coordinates are y-up points, like
// the canvas's.
//
// Versions: records without "version" (1) hold strokes and texts only; version
// 2 adds "kind" to shapes ("line", "arrow", "rectangle", "ellipse": "points"
// holds their two points), and an item without "kind" is a stroke or a text as
// before. An item whose "kind" this reader does not know (a later version's)
// is kept as it was read and written back unchanged, whatever its other keys.
// Version 3 adds "widths" to a pen stroke drawn with pressure: its width at
// each point, one number a point, after "width". A reader of version 2
// ignores the key and draws the stroke at its "width", the width chosen.

#include "model/MemoItem.h"

#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

struct ItemRecord {
    std::optional<QString> kind; // a shape's kind; absent for strokes and texts
    std::vector<double> points;  // x0, y0, x1, y1, ...; empty for a text item
    std::optional<QString> text;
    double x = 0;
    double y = 0;
    std::optional<QString> font;
    double size = 0;
    QString color;  // "#RRGGBB"
    double width = 0;
    std::vector<double> widths; // a pressure stroke's, one a point; else empty
    double alpha = 1;
    // An item of an unknown kind, whole; the members above are then unused.
    std::optional<QJsonObject> foreign;

    [[nodiscard]] static ItemRecord from(const MemoItem& item);
    // The note this record describes; a trailing odd coordinate is dropped.
    [[nodiscard]] MemoItem item() const;

    // "#RRGGBB" in upper case from the sRGB components; alpha is not part of it.
    [[nodiscard]] static QString hex(const QColor& color);
    // The opaque colour of a colour text: every "#" removed, then exactly six
    // characters read as a signed base-16 number; anything else gives black.
    [[nodiscard]] static QColor colorFromHex(const QString& text);

    bool operator==(const ItemRecord&) const = default;
};

struct PageRecord {
    // Larger records, or records with more points in all, are unreadable: a
    // hostile or broken file must not take the memory or the time of the
    // program that opens it.
    static constexpr qint64 maxBytes = 64 * 1024 * 1024;
    static constexpr qint64 maxPoints = 2'000'000;
    static constexpr qint64 maxItems = 200'000;
    // The version written; records of any version are read.
    static constexpr int formatVersion = 3;

    double width = 0;   // page size in points
    double height = 0;
    std::vector<ItemRecord> items;  // drawing order, last on top

    [[nodiscard]] static PageRecord from(double width, double height, const std::vector<MemoItem>& items);

    // Compact UTF-8 JSON; nothing when a number is not finite (JSON cannot hold it).
    [[nodiscard]] std::optional<QByteArray> encode() const;
    // Nothing when the text is not a record by the rules above, or is beyond
    // the limits (checked on the text before it is parsed).
    [[nodiscard]] static std::optional<PageRecord> decode(const QByteArray& json);

    bool operator==(const PageRecord&) const = default;
};
