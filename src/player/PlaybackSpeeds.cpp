// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/PlaybackSpeeds.h"

#include <charconv>

namespace {

// The shortest text that reads back as the same 32-bit number, with ".0" for
// whole numbers.
QString shortestDecimal(float rate)
{
    std::array<char, 32> digits {};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), rate);
    QString text = QString::fromLatin1(digits.data(), int(result.ptr - digits.data()));
    if (!text.contains('.') && !text.contains('e'))
        text += ".0";
    return text;
}

} // namespace

QString speedTitle(float rate, bool korean)
{
    const QString number = rate == 1.0F ? QStringLiteral("1") : shortestDecimal(rate);
    return (korean ? QStringLiteral("배속 ") : QStringLiteral("Speed ")) + number + QStringLiteral("×");
}
