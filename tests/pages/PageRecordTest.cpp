// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/PageRecord.h"

#include "model/MemoStyles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <limits>

namespace {

// The points are chosen for their number forms: fractions, a small negative that is written as
// -0.001 and a large value that must come out as 1000000 and not with an exponent.
MemoItem penStroke()
{
    MemoItem item;
    item.points = {{10.5, 20.25}, {30, 40}, {-1e-3, 1e6}};
    item.color = QColor(220, 38, 38);
    item.width = 4;
    return item;
}

MemoItem textNote(std::optional<QString> font)
{
    MemoItem item;
    // Mixes what a JSON string can get wrong: multi-byte letters, quotes, a backslash, control
    // characters with and without a short escape, and an emoji that takes two UTF-16 units in a
    // QString.
    item.text = QString::fromUtf8("안녕 \"quoted\" \\ \n\t\u0001 🙂");
    item.origin = {100, 200};
    item.fontName = std::move(font);
    item.fontSize = 24;
    item.color = QColor(37, 99, 235);
    return item;
}

MemoItem pressureStroke()
{
    MemoItem item = penStroke();
    item.widths = { 1, 2.5, 4 };
    return item;
}

MemoItem shape(ShapeKind kind, QPointF a, QPointF b)
{
    MemoItem item;
    item.shape = kind;
    item.points = { a, b };
    item.color = QColor(220, 38, 38);
    item.width = 6;
    return item;
}

// The item is inserted as raw text, so it may be malformed. The page around it is valid, which
// ties a rejection to the item.
QByteArray pageWith(const char* item)
{
    return QByteArray(R"({"width":1440,"height":900,"items":[)") + item + "]}";
}

TEST(PageRecordFormat, RoundTripsEveryKindOfItem)
{
    MemoItem highlighter = penStroke();
    highlighter.points = {{0, 0}, {100, 0}};
    highlighter.alpha = 0.35;
    const std::vector<MemoItem> items = { penStroke(), pressureStroke(), highlighter, textNote(std::nullopt),
        textNote("NanumPen"), shape(ShapeKind::line, { 1, 2 }, { 3, 4 }),
        shape(ShapeKind::arrow, { 10, 20 }, { -30.5, 40 }), shape(ShapeKind::rectangle, { 100, 100 }, { 50, 20 }),
        shape(ShapeKind::ellipse, { 0, 0 }, { 1440, 900 }) };
    const PageRecord record = PageRecord::from(1440, 900, items);

    const std::optional<QByteArray> json = record.encode();
    ASSERT_TRUE(json);
    const std::optional<PageRecord> decoded = PageRecord::decode(*json);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, record);
    std::vector<MemoItem> back;
    for (const ItemRecord& item : decoded->items)
        back.push_back(item.item());
    EXPECT_EQ(back, items);
}

TEST(PageRecordFormat, WritesCompactJsonWithTheKeysInOrderAndAbsentKeysLeftOut)
{
    const PageRecord record = PageRecord::from(
        1440, 900, { penStroke(), textNote(std::nullopt), shape(ShapeKind::arrow, { 1, 2 }, { 300, 400.5 }) });
    EXPECT_EQ(record.encode().value_or("").toStdString(),
        R"({"version":3,"width":1440,"height":900,"items":[)"
        R"({"points":[10.5,20.25,30,40,-0.001,1000000],"x":0,"y":0,"size":0,"color":"#DC2626","width":4,"alpha":1},)"
        R"({"points":[],"text":"안녕 \"quoted\" \\ \n\t\u0001 🙂","x":100,"y":200,"size":24,"color":"#2563EB","width":0,"alpha":1},)"
        R"({"kind":"arrow","points":[1,2,300,400.5],"x":0,"y":0,"size":0,"color":"#DC2626","width":6,"alpha":1}]})");
}

TEST(PageRecordFormat, APageWrittenBeforeShapesReadsAndWritesAsItDid)
{
    QFile file(QUILLMERE_RECORD_CORPUS "/stroke-and-text.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll().trimmed();
    ASSERT_FALSE(before.contains("version"));
    const std::optional<PageRecord> record = PageRecord::decode(before);
    ASSERT_TRUE(record);
    std::vector<MemoItem> items;
    for (const ItemRecord& item : record->items)
        items.push_back(item.item());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].shape || items[0].foreignRecord || items[0].isText());
    EXPECT_TRUE(items[1].isText());
    // Written again, only the version is new.
    EXPECT_EQ(PageRecord::from(record->width, record->height, items).encode().value_or("").toStdString(),
        QByteArray(R"({"version":3,)" + before.mid(1)).toStdString());
}

// A later version's kind of note is kept, where it was and as it was, through
// a reading and a save of this one; it is never drawn or hit.
TEST(PageRecordFormat, KeepsANoteOfAKindItDoesNotKnowThroughASave)
{
    QFile file(QUILLMERE_RECORD_CORPUS "/shapes-and-a-later-kind.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray later = file.readAll();
    const std::optional<PageRecord> record = PageRecord::decode(later);
    ASSERT_TRUE(record);
    std::vector<MemoItem> items;
    for (const ItemRecord& item : record->items)
        items.push_back(item.item());
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].shape, ShapeKind::arrow);
    EXPECT_EQ(items[0].points, (std::vector<QPointF> { { 100, 100 }, { 400, 300 } }));
    EXPECT_EQ(items[1].shape, ShapeKind::rectangle);
    ASSERT_TRUE(items[2].foreignRecord);
    EXPECT_FALSE(items[2].hit({ 10, 20 }));
    EXPECT_TRUE(items[2].bounds().isEmpty());

    // The editor moves the arrow and erases the stroke, then saves.
    items[0].offset(5, 5);
    items.pop_back();
    const QByteArray saved = PageRecord::from(1440, 900, items).encode().value_or("");
    const QJsonArray written = QJsonDocument::fromJson(saved).object().value("items").toArray();
    const QJsonArray original = QJsonDocument::fromJson(later).object().value("items").toArray();
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[2], original[2]) << saved.toStdString();
    EXPECT_EQ(written[0].toObject().value("points"), QJsonArray({ 105, 105, 405, 305 }));
    EXPECT_EQ(written[1], original[1]);
}

// A pressure stroke keeps its width at each point in "widths". A reader of
// the version before ignores the key (unknown keys are ignored) and reads
// the stroke it would have read without it, at the width chosen.
TEST(PageRecordFormat, APressureStrokeKeepsAWidthAtEachPointThatAnOlderReaderCanIgnore)
{
    const QByteArray json = PageRecord::from(1440, 900, { pressureStroke() }).encode().value_or("");
    EXPECT_EQ(json.toStdString(),
        R"({"version":3,"width":1440,"height":900,"items":[)"
        R"({"points":[10.5,20.25,30,40,-0.001,1000000],"x":0,"y":0,"size":0,"color":"#DC2626","width":4,)"
        R"("widths":[1,2.5,4],"alpha":1}]})");
    QJsonObject olderView = QJsonDocument::fromJson(json).object();
    QJsonArray items = olderView["items"].toArray();
    QJsonObject stroke = items[0].toObject();
    stroke.remove("widths");
    items[0] = stroke;
    olderView["items"] = items;
    EXPECT_EQ(PageRecord::decode(QJsonDocument(olderView).toJson())->items[0].item(), penStroke());

    // Widths that do not match the points, or on a note that is not a pen
    // stroke, are kept in the record but not drawn with.
    const struct {
        const char* item;
        bool pressure;
    } cases[] = {
        { R"({"points":[1,2,3,4],"x":0,"y":0,"size":0,"color":"#000000","width":4,"widths":[1,2],"alpha":1})", true },
        { R"({"points":[1,2,3,4],"x":0,"y":0,"size":0,"color":"#000000","width":4,"widths":[1],"alpha":1})", false },
        { R"({"points":[1,2,3,4,5],"x":0,"y":0,"size":0,"color":"#000000","width":4,"widths":[1,2,3],"alpha":1})",
            false },
        { R"({"kind":"line","points":[1,2,3,4],"x":0,"y":0,"size":0,"color":"#000000","width":4,"widths":[1,2],)"
          R"("alpha":1})",
            false },
        { R"({"points":[],"text":"a","x":0,"y":0,"size":9,"color":"#000000","width":0,"widths":[],"alpha":1})", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const std::optional<PageRecord> record = PageRecord::decode(pageWith(c.item));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->items[0].item().hasPressure(), c.pressure);
    }
    for (const char* wrong : { R"("widths":[1,"2"])", R"("widths":3)", R"("widths":{})" }) {
        const QByteArray item = QByteArray(R"({"points":[1,2,3,4],"x":0,"y":0,"size":0,"color":"#000000",)") + wrong
            + R"(,"width":4,"alpha":1})";
        EXPECT_FALSE(PageRecord::decode(pageWith(item.constData()))) << wrong;
    }
}

TEST(PageRecordFormat, AnotherJsonReaderReadsWhatIsWritten)
{
    const QString jq = QStandardPaths::findExecutable("jq");
    if (jq.isEmpty())
        GTEST_SKIP() << "jq is not installed";
    const PageRecord record = PageRecord::from(1440.5, 900, {penStroke(), textNote("NanumPen")});
    QProcess reader;
    // has("text") tells a missing key from one written as null, and points[1] is the y of the
    // first point, which confirms the order in the flat list.
    reader.start(jq, {"-c", "[.width, .items[0].points[1], .items[1].text, .items[1].font, (.items[0] | has(\"text\"))]"});
    reader.write(record.encode().value());
    // jq reads until its input ends; with the channel left open it would keep waiting until the
    // time limit below.
    reader.closeWriteChannel();
    ASSERT_TRUE(reader.waitForFinished(10000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    EXPECT_EQ(reader.readAllStandardOutput().trimmed().toStdString(),
              R"([1440.5,20.25,"안녕 \"quoted\" \\ \n\t\u0001 🙂","NanumPen",false])");
}

TEST(PageRecordFormat, ReadsARecordWrittenElsewhere)
{
    // Key order, spacing, number forms, nulls for optional keys and unknown keys
    // are all the writer's business.
    const char* json = R"( {
        "items": [
          { "alpha": 0.35, "width": 16.0, "color": "#f97316", "size": 0, "y": 0, "x": 0,
            "points": [ 1.5E2, -2e-1, 3, 4 ], "extra": {"nested": [1, 2]} },
          { "points": [], "text": "", "x": 12, "y": 34, "size": 2.0e1, "font": null,
            "color": "2563EB", "width": 0, "alpha": 1, "text_direction": "rtl" }
        ],
        "height": 900, "width": 1440, "version": 7
    } )";
    // The unknown keys "version", "extra" and "text_direction" are skipped, even with nested
    // content. 1.5E2 reads as 150, -2e-1 as -0.2 and 2.0e1 as 20, and a null font equals a missing
    // one.
    const std::optional<PageRecord> record = PageRecord::decode(json);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->width, 1440);
    ASSERT_EQ(record->items.size(), 2u);
    const MemoItem stroke = record->items[0].item();
    EXPECT_FALSE(stroke.isText());
    EXPECT_EQ(stroke.points, (std::vector<QPointF>{{150, -0.2}, {3, 4}}));
    EXPECT_EQ(stroke.color, QColor(249, 115, 22));
    EXPECT_EQ(stroke.alpha, 0.35);
    // An empty "text" still makes a text item.
    const MemoItem text = record->items[1].item();
    EXPECT_TRUE(text.isText());
    // Qt treats null and empty strings as equal, so this checks just that the text is empty.
    EXPECT_EQ(text.text, QString());
    EXPECT_EQ(text.fontName, std::nullopt);
    EXPECT_EQ(text.origin, QPointF(12, 34));
    EXPECT_EQ(text.fontSize, 20);
}

TEST(PageRecordFormat, RejectsMissingRequiredKeysAndWrongTypes)
{
    const char* valid = R"({"points":[1,2],"x":0,"y":0,"size":0,"color":"#000000","width":2,"alpha":1})";
    ASSERT_TRUE(PageRecord::decode(pageWith(valid)));
    const struct {
        const char* name;
        QByteArray json;
    } cases[] = {
        { "missing alpha", pageWith(R"({"points":[1,2],"x":0,"y":0,"size":0,"color":"#000000","width":2})") },
        { "missing points", pageWith(R"({"x":0,"y":0,"size":0,"color":"#000000","width":2,"alpha":1})") },
        { "missing color", pageWith(R"({"points":[],"x":0,"y":0,"size":0,"width":2,"alpha":1})") },
        { "null alpha", pageWith(R"({"points":[1,2],"x":0,"y":0,"size":0,"color":"#000000","width":2,"alpha":null})") },
        { "string x", pageWith(R"({"points":[1,2],"x":"0","y":0,"size":0,"color":"#000000","width":2,"alpha":1})") },
        { "bool width", pageWith(R"({"points":[1,2],"x":0,"y":0,"size":0,"color":"#000000","width":true,"alpha":1})") },
        { "number color", pageWith(R"({"points":[1,2],"x":0,"y":0,"size":0,"color":0,"width":2,"alpha":1})") },
        { "string point",
            pageWith(R"({"points":[1,"2"],"x":0,"y":0,"size":0,"color":"#000000","width":2,"alpha":1})") },
        { "nested points",
            pageWith(R"({"points":[[1,2]],"x":0,"y":0,"size":0,"color":"#000000","width":2,"alpha":1})") },
        { "number text",
            pageWith(R"({"points":[],"text":5,"x":0,"y":0,"size":0,"color":"#000000","width":0,"alpha":1})") },
        { "array font",
            pageWith(R"({"points":[],"font":[],"x":0,"y":0,"size":0,"color":"#000000","width":0,"alpha":1})") },
        { "item not an object", pageWith("[]") },
        { "shape of one point",
            pageWith(R"({"kind":"line","points":[1,2],"x":0,"y":0,"size":0,"color":"#000000","width":2,"alpha":1})") },
        { "shape of three points",
            pageWith(
                R"({"kind":"ellipse","points":[1,2,3,4,5,6],"x":0,"y":0,"size":0,"color":"#000000","width":2,"alpha":1})") },
        { "shape without color",
            pageWith(R"({"kind":"arrow","points":[1,2,3,4],"x":0,"y":0,"size":0,"width":2,"alpha":1})") },
        { "number kind",
            pageWith(R"({"kind":1,"points":[1,2],"x":0,"y":0,"size":0,"color":"#000000","width":2,"alpha":1})") },
        { "string version", R"({"version":"2","width":1440,"height":900,"items":[]})" },
        { "overflowing number",
            pageWith(R"({"points":[1e999,2],"x":0,"y":0,"size":0,"color":"#000000","width":2,"alpha":1})") },
        { "missing width", R"({"height":900,"items":[]})" },
        { "missing items", R"({"width":1440,"height":900})" },
        { "items not an array", R"({"width":1440,"height":900,"items":{}})" },
        { "string height", R"({"width":1440,"height":"900","items":[]})" },
        { "top level array", R"([{"width":1440,"height":900,"items":[]}])" },
        { "truncated", R"({"width":1440,"height":900,"items":[)" },
        { "trailing garbage", R"({"width":1440,"height":900,"items":[]} x)" },
        { "NaN literal", R"({"width":NaN,"height":900,"items":[]})" },
        { "empty", "" },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(PageRecord::decode(c.json)) << c.name;
}

// JSON has no form for NaN or infinity, so encode() gives nothing instead of text that decode()
// would refuse. A point, the page width and a font size are tried separately, since one bad number
// anywhere must be enough.
TEST(PageRecordFormat, NonFiniteNumbersCannotBeEncoded)
{
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        MemoItem item = penStroke();
        item.points[1].setY(bad);
        EXPECT_FALSE(PageRecord::from(1440, 900, {item}).encode());
        EXPECT_FALSE(PageRecord::from(bad, 900, {}).encode());
        MemoItem text = textNote(std::nullopt);
        text.fontSize = bad;
        EXPECT_FALSE(PageRecord::from(1440, 900, {text}).encode());
    }
}

TEST(ItemRecordConversion, OddPointListsDropTheTrailingValue)
{
    ItemRecord record;
    // Values are taken in pairs, (1, 2) and (3, 4), and the 5 has no partner. A lone value
    // therefore leaves no point, and the item is still not text.
    record.points = {1, 2, 3, 4, 5};
    EXPECT_EQ(record.item().points, (std::vector<QPointF>{{1, 2}, {3, 4}}));
    record.points = {7};
    EXPECT_TRUE(record.item().points.empty());
    EXPECT_FALSE(record.item().isText());
}

TEST(ColorText, HexOfColors)
{
    // The result has six upper-case digits whatever color model the input uses. A channel of 0.5
    // is 127.5, written as 80 hex (128), and an invalid color becomes black.
    const struct {
        QColor color;
        const char* hex;
    } cases[] = {
        {QColor(220, 38, 38), "#DC2626"},
        {QColor::fromRgbF(0.5f, 0.5f, 0.5f), "#808080"},   // 127.5 rounds up
        {QColor(220, 38, 38, 10), "#DC2626"},             // alpha is never part of the text
        {QColor(Qt::white), "#FFFFFF"},
        {QColor::fromHsv(0, 255, 255), "#FF0000"},        // converted to RGB first
        {QColor::fromCmykF(0, 0, 0, 1), "#000000"},
        {QColor(), "#000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ItemRecord::hex(c.color), c.hex) << c.hex;
    // Palette colors must survive saving unchanged, so that a color read back still equals its
    // palette entry.
    for (const PaletteColor& entry : MemoStyles::palette)
        EXPECT_EQ(ItemRecord::colorFromHex(ItemRecord::hex(entry.color)), entry.color) << entry.english.toStdString();
}

TEST(ColorText, ColorOfTexts)
{
    const QColor red(220, 38, 38);
    const QColor black(Qt::black);
    // Each # is dropped wherever it stands, then exactly six characters must remain and parse as
    // one signed hex number; anything else is black. Of a negative number the low 24 bits count:
    // -FFFFF becomes F00001, which is (240, 0, 1). A 0x prefix, a second sign or a space fails
    // even when the length is six.
    const struct {
        const char* text;
        QColor color;
    } cases[] = {
        {"#DC2626", red},
        {"#dc2626", red},
        {"dc2626", red},
        {"##DC2626", red},
        {"DC#26#26", red},
        {"#DC262", black},
        {"#DC26261", black},
        {"red", black},
        {"", black},
        {"+00001", QColor(0, 0, 1)},
        {"-00001", QColor(255, 255, 255)},  // two's complement
        {"-FFFFF", QColor(240, 0, 1)},
        {"+-0001", black},
        {"0x1234", black},
        {" 12345", black},
        {"12345 ", black},
        {"١٢٣٤٥٦", black},  // digits of another script
        {"+", black},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ItemRecord::colorFromHex(QString::fromUtf8(c.text)), c.color) << c.text;
}

} // namespace
