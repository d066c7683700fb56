// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/FileNames.h"

namespace {

constexpr char16_t firstEscape = 0xDC80;
constexpr char16_t lastEscape = 0xDCFF;

bool isEscape(char16_t unit)
{
    return unit >= firstEscape && unit <= lastEscape;
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The code point of the well-formed UTF-8 sequence at `at` and its length;
// a length of 0 when the bytes there are not one (overlong forms, encoded
// surrogates and values above U+10FFFF included).
struct Decoded {
    char32_t codePoint = 0;
    int length = 0;
};

Decoded decodeAt(const QByteArray& bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[at + i]); };
    const unsigned char lead = byte(0);
    const qsizetype left = bytes.size() - at;
    if (lead < 0x80)
        return { lead, 1 };
    int length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        smallest = 0x10000;
    } else {
        return {};
    }
    if (left < length)
        return {};
    for (int i = 1; i < length; ++i) {
        if (!isContinuation(byte(i)))
            return {};
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return {};
    return { codePoint, length };
}

void appendUtf8(QByteArray& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out.append(char(codePoint));
    } else if (codePoint < 0x800) {
        out.append(char(0xC0 | (codePoint >> 6)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.append(char(0xE0 | (codePoint >> 12)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else {
        out.append(char(0xF0 | (codePoint >> 18)));
        out.append(char(0x80 | ((codePoint >> 12) & 0x3F)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    }
}

} // namespace

namespace FileNames {

QString text(const QByteArray& bytes)
{
    QString result;
    result.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const Decoded decoded = decodeAt(bytes, at);
        if (decoded.length == 0) {
            result.append(QChar(char16_t(firstEscape + static_cast<unsigned char>(bytes[at]) - 0x80)));
            ++at;
            continue;
        }
        if (decoded.codePoint >= 0x10000) {
            const char32_t pair[] = { decoded.codePoint };
            result.append(QString::fromUcs4(pair, 1));
        } else {
            result.append(QChar(char16_t(decoded.codePoint)));
        }
        at += decoded.length;
    }
    return result;
}

QByteArray bytes(const QString& text)
{
    QByteArray result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            appendUtf8(result, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (isEscape(unit)) {
            result.append(char(unit - firstEscape + 0x80));
        } else if (QChar::isSurrogate(unit)) {
            appendUtf8(result, QChar::ReplacementCharacter);
        } else {
            appendUtf8(result, unit);
        }
    }
    return result;
}

bool plain(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        else if (isEscape(unit))
            return false;
    }
    return true;
}

QString shown(const QString& text)
{
    if (plain(text))
        return text;
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const char16_t unit = result[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < result.size() && QChar::isLowSurrogate(result[i + 1].unicode()))
            ++i;
        else if (isEscape(unit))
            result[i] = QChar::ReplacementCharacter;
    }
    return result;
}

} // namespace FileNames
