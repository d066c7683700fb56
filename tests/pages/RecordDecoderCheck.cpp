// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordDecoderCheck.h"

#include "pages/PageRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace {

enum class Kind { number, string, numbers, items };

struct Field {
    const char* key;
    Kind kind;
    bool required;
};

const Field pageFields[] = { { "version", Kind::number, false }, { "width", Kind::number, true },
    { "height", Kind::number, true }, { "items", Kind::items, true } };
const Field itemFields[] = {
    {"points", Kind::numbers, true}, {"text", Kind::string, false}, {"x", Kind::number, true},
    {"y", Kind::number, true},       {"font", Kind::string, false}, {"size", Kind::number, true},
    {"color", Kind::string, true},   {"width", Kind::number, true}, {"widths", Kind::numbers, false},
    {"alpha", Kind::number, true},
};

bool isFiniteNumber(const QJsonValue& value)
{
    // isDouble() alone would let an infinite value through.
    return value.isDouble() && std::isfinite(value.toDouble());
}

// Declared ahead because hasKind() calls it for the elements of "items". N is deduced from the
// table, so a field added there is checked without further changes.
template <size_t N>
bool followsFields(const QJsonValue& value, const Field (&fields)[N]);

// An item: a stroke or a text without "kind", a shape of two points with a
// kind this version knows, anything at all with a kind it does not.
bool followsItemRules(const QJsonValue& value)
{
    if (!value.isObject())
        return false;
    const QJsonValue kind = value.toObject().value("kind");
    if (!kind.isUndefined() && !kind.isNull()) {
        if (!kind.isString())
            return false;
        const QStringList shapes = { "line", "arrow", "rectangle", "ellipse" };
        if (!shapes.contains(kind.toString()))
            return true;
        const QJsonValue points = value.toObject().value("points");
        if (!points.isArray() || points.toArray().size() != 4)
            return false;
    }
    return followsFields(value, itemFields);
}

bool hasKind(const QJsonValue& value, Kind kind)
{
    switch (kind) {
    case Kind::number:
        return isFiniteNumber(value);
    case Kind::string:
        return value.isString();
    case Kind::numbers:
        if (!value.isArray())
            return false;
        for (const QJsonValue& element : value.toArray())
            if (!isFiniteNumber(element))
                return false;
        return true;
    case Kind::items:
        if (!value.isArray())
            return false;
        for (const QJsonValue& element : value.toArray())
            if (!followsItemRules(element))
                return false;
        return true;
    }
    return false;
}

template <size_t N>
bool followsFields(const QJsonValue& value, const Field (&fields)[N])
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (const Field& field : fields) {
        const QJsonValue entry = object.value(QLatin1String(field.key));
        // An optional field may be null as well as missing. Null in a required field counts as
        // present and then fails in hasKind().
        const bool absent = entry.isUndefined() || (!field.required && entry.isNull());
        if (absent ? field.required : !hasKind(entry, field.kind))
            return false;
    }
    return true;
}

} // namespace

bool followsRecordRules(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    return error.error == QJsonParseError::NoError && document.isObject()
        && followsFields(QJsonValue(document.object()), pageFields);
}

std::string checkRecordDecoder(const QByteArray& json)
{
    const std::optional<PageRecord> record = PageRecord::decode(json);
    const bool expected = followsRecordRules(json);
    if (record.has_value() != expected)
        return expected ? "a valid record was rejected" : "a record the rules reject was accepted";
    if (!record)
        return {};
    const std::optional<QByteArray> again = record->encode();
    if (!again)
        return "an accepted record cannot be written";
    // An empty optional differs from the record too, so a text that cannot be read back also ends
    // here.
    if (PageRecord::decode(*again) != record)
        return "an accepted record does not survive a round trip";
    const QJsonArray items = QJsonDocument::fromJson(json).object().value("items").toArray();
    if (size_t(items.size()) != record->items.size())
        return "items were lost";
    for (const ItemRecord& item : record->items) {
        // The record keeps x and y in turn, so five values must give 5 / 2 = 2 points; the odd one
        // is dropped.
        if (item.item().points.size() != item.points.size() / 2)
            return "points were lost";
    }
    return {};
}
