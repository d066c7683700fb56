// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/PageRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

// ---- writing: keys in a fixed order, compact, finite numbers only ----

class JsonWriter {
public:
    void key(const char* name)
    {
        separate();
        out += '"';
        out += name;
        out += "\":";
        first = true;  // its value follows without a comma
    }
    void number(double value)
    {
        separate();
        if (!std::isfinite(value))
            failed = true;
        // Whole numbers in plain digits (1000000, not 1e+06); the rest shortest.
        constexpr double exactIntegers = 9007199254740992.0;  // 2^53
        if (value == std::trunc(value) && std::abs(value) < exactIntegers)
            out += QByteArray::number(qint64(value));
        else
            out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
        first = false;
    }
    void string(const QString& value)
    {
        separate();
        // Qt's encoder escapes quotes, backslashes and control characters; take
        // the string out of a one-element array.
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        out += array.mid(1, array.size() - 2);
        first = false;
    }
    // A JSON value as it is, compact.
    void raw(const QJsonObject& value)
    {
        separate();
        out += QJsonDocument(value).toJson(QJsonDocument::Compact);
        first = false;
    }
    void open(char bracket)
    {
        separate();
        out += bracket;
        first = true;
    }
    void close(char bracket)
    {
        out += bracket;
        first = false;
    }

    QByteArray out;
    bool failed = false;

private:
    void separate()
    {
        if (!first)
            out += ',';
    }
    // True where the next token needs no comma: at the very start, after an opening bracket and
    // after a key.
    bool first = true;
};

void writeItem(JsonWriter& json, const ItemRecord& item)
{
    if (item.foreign) {
        json.raw(*item.foreign);
        return;
    }
    json.open('{');
    if (item.kind) {
        json.key("kind");
        json.string(*item.kind);
    }
    json.key("points");
    json.open('[');
    for (double value : item.points)
        json.number(value);
    json.close(']');
    if (item.text) {
        json.key("text");
        json.string(*item.text);
    }
    json.key("x");
    json.number(item.x);
    json.key("y");
    json.number(item.y);
    if (item.font) {
        json.key("font");
        json.string(*item.font);
    }
    json.key("size");
    json.number(item.size);
    json.key("color");
    json.string(item.color);
    json.key("width");
    json.number(item.width);
    if (!item.widths.empty()) {
        json.key("widths");
        json.open('[');
        for (double value : item.widths)
            json.number(value);
        json.close(']');
    }
    json.key("alpha");
    json.number(item.alpha);
    json.close('}');
}

// ---- reading: every required key present with its type ----

bool readNumber(const QJsonObject& object, const char* key, double& into)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return false;
    // Stored before the finite check, so the target may hold an unusable value when this returns
    // false; callers then discard the record.
    into = value.toDouble();
    return std::isfinite(into);
}

bool readString(const QJsonObject& object, const char* key, QString& into)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    into = value.toString();
    return true;
}

// An optional key may be missing or null; any other non-string value is an error.
bool readOptionalString(const QJsonObject& object, const char* key, std::optional<QString>& into)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        into.reset();
        return true;
    }
    if (!value.isString())
        return false;
    into = value.toString();
    return true;
}

// An array of finite numbers.
bool readNumbers(const QJsonValue& value, std::vector<double>& into)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    into.reserve(size_t(array.size()));
    for (const QJsonValue& number : array) {
        if (!number.isDouble() || !std::isfinite(number.toDouble()))
            return false;
        into.push_back(number.toDouble());
    }
    return true;
}

const char* kindName(ShapeKind kind)
{
    switch (kind) {
    case ShapeKind::line:
        return "line";
    case ShapeKind::arrow:
        return "arrow";
    case ShapeKind::rectangle:
        return "rectangle";
    case ShapeKind::ellipse:
        return "ellipse";
    }
    return "";
}

std::optional<ShapeKind> shapeNamed(const QString& name)
{
    for (const ShapeKind kind : { ShapeKind::line, ShapeKind::arrow, ShapeKind::rectangle, ShapeKind::ellipse }) {
        if (name == QLatin1String(kindName(kind)))
            return kind;
    }
    return std::nullopt;
}

std::optional<ItemRecord> readItem(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ItemRecord item;
    if (!readOptionalString(object, "kind", item.kind))
        return std::nullopt;
    if (item.kind && !shapeNamed(*item.kind)) {
        item.kind.reset();
        item.foreign = object;
        return item;
    }
    if (!readNumbers(object.value(QLatin1String("points")), item.points))
        return std::nullopt;
    const QJsonValue widths = object.value(QLatin1String("widths"));
    if (!widths.isUndefined() && !widths.isNull() && !readNumbers(widths, item.widths))
        return std::nullopt;
    const bool complete = readOptionalString(object, "text", item.text) && readNumber(object, "x", item.x)
        && readNumber(object, "y", item.y) && readOptionalString(object, "font", item.font)
        && readNumber(object, "size", item.size) && readString(object, "color", item.color)
        && readNumber(object, "width", item.width) && readNumber(object, "alpha", item.alpha);
    // A shape is its two points.
    if (!complete || (item.kind && item.points.size() != 4))
        return std::nullopt;
    return item;
}

// A pass over the text before the JSON parser sees it: the parser keeps
// every value it reads, so a record of millions of tiny values (a 100 MB one
// grew to 2.3 GB) is refused by counting them first.
bool withinLimits(const QByteArray& json)
{
    if (json.size() > PageRecord::maxBytes)
        return false;
    qint64 numbers = 0;
    qint64 containers = 0;
    bool inString = false;
    char previous = ','; // the last character outside strings that is not white space
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++containers;
        } else if ((c == '-' || (c >= '0' && c <= '9')) && (previous == ',' || previous == '[' || previous == ':')) {
            ++numbers;
        }
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            previous = c;
    }
    // Each item: one object, its points and widths, five numbers besides them.
    return containers <= 3 * PageRecord::maxItems + 2
        && numbers <= 3 * PageRecord::maxPoints + 5 * PageRecord::maxItems + 2;
}

int channel(double component)
{
    // The clamp covers components outside 0 to 1: 0.5 gives 128, and 1.1 would give 281 but is
    // held at 255.
    return std::clamp(int(std::round(component * 255)), 0, 255);
}

int hexDigit(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A signed base-16 number: an optional sign, then hex digits only.
std::optional<long long> parseSignedHex(const QString& text)
{
    qsizetype start = 0;
    if (!text.isEmpty() && (text[0] == '+' || text[0] == '-'))
        start = 1;
    // Refuses an empty text and a lone sign, which also makes text[0] valid in the return below.
    if (start == text.size())
        return std::nullopt;
    long long value = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        const int digit = hexDigit(text[i].unicode());
        if (digit < 0)
            return std::nullopt;
        // There is no overflow check, so the text must stay short; the caller passes six
        // characters, at most 0xFFFFFF.
        value = value * 16 + digit;
    }
    return text[0] == '-' ? -value : value;
}

} // namespace

ItemRecord ItemRecord::from(const MemoItem& item)
{
    ItemRecord record;
    if (item.foreignRecord) {
        record.foreign = item.foreignRecord;
        return record;
    }
    if (item.shape)
        record.kind = QString::fromLatin1(kindName(*item.shape));
    record.points.reserve(item.points.size() * 2);
    for (QPointF p : item.points) {
        record.points.push_back(p.x());
        record.points.push_back(p.y());
    }
    record.text = item.text;
    record.x = item.origin.x();
    record.y = item.origin.y();
    record.font = item.fontName;
    record.size = item.fontSize;
    record.color = hex(item.color);
    record.width = item.width;
    if (item.hasPressure())
        record.widths = item.widths;
    record.alpha = item.alpha;
    return record;
}

MemoItem ItemRecord::item() const
{
    MemoItem item;
    if (foreign) {
        item.foreignRecord = foreign;
        return item;
    }
    if (kind)
        item.shape = shapeNamed(*kind);
    for (size_t i = 0; i + 1 < points.size(); i += 2)
        item.points.emplace_back(points[i], points[i + 1]);
    item.text = text;
    item.origin = QPointF(x, y);
    item.fontName = font;
    item.fontSize = size;
    item.color = colorFromHex(color);
    item.width = width;
    // Widths that do not match the points leave the stroke at its one width.
    if (!kind && !text && PressureStroke::fits(widths, item.points.size()))
        item.widths = widths;
    item.alpha = alpha;
    return item;
}

// Writes red, green and blue only, so QColor(37, 99, 235) becomes #2563EB. The colour's own alpha
// is not kept; an item's opacity is a separate field.
QString ItemRecord::hex(const QColor& color)
{
    const QColor rgb = color.isValid() ? color.toRgb() : color;
    return QString::asprintf("#%02X%02X%02X", channel(rgb.redF()), channel(rgb.greenF()), channel(rgb.blueF()));
}

QColor ItemRecord::colorFromHex(const QString& text)
{
    // Removes every #, not just a leading one. Anything that is not six characters of hex
    // afterwards reads as black and does not fail the page.
    const QString digits = QString(text).remove('#');
    if (digits.size() != 6)
        return QColor(Qt::black);
    const std::optional<long long> value = parseSignedHex(digits);
    if (!value)
        return QColor(Qt::black);
    // A sign counts among the six characters: "-00001" is -1, whose low 24 bits are all set, and
    // so gives white.
    const auto bits = static_cast<unsigned long long>(*value);  // two's complement for a negative value
    return QColor(int((bits >> 16) & 0xFF), int((bits >> 8) & 0xFF), int(bits & 0xFF));
}

PageRecord PageRecord::from(double width, double height, const std::vector<MemoItem>& items)
{
    PageRecord record{width, height, {}};
    record.items.reserve(items.size());
    for (const MemoItem& item : items)
        record.items.push_back(ItemRecord::from(item));
    return record;
}

std::optional<QByteArray> PageRecord::encode() const
{
    JsonWriter json;
    json.open('{');
    json.key("version");
    json.number(formatVersion);
    json.key("width");
    json.number(width);
    json.key("height");
    json.number(height);
    json.key("items");
    json.open('[');
    for (const ItemRecord& item : items)
        writeItem(json, item);
    json.close(']');
    json.close('}');
    if (json.failed)
        return std::nullopt;
    return json.out;
}

std::optional<PageRecord> PageRecord::decode(const QByteArray& json)
{
    if (!withinLimits(json))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    PageRecord record;
    if (!readNumber(object, "width", record.width) || !readNumber(object, "height", record.height))
        return std::nullopt;
    const QJsonValue version = object.value(QLatin1String("version"));
    double versionNumber = 0;
    if (!version.isUndefined() && !version.isNull() && !readNumber(object, "version", versionNumber))
        return std::nullopt;
    const QJsonValue items = object.value(QLatin1String("items"));
    if (!items.isArray())
        return std::nullopt;
    qint64 points = 0;
    for (const QJsonValue& value : items.toArray()) {
        std::optional<ItemRecord> item = readItem(value);
        if (!item)
            return std::nullopt;
        points += qint64(item->points.size() / 2);
        if (points > maxPoints)
            return std::nullopt;
        record.items.push_back(std::move(*item));
    }
    return record;
}
