// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The first display's picture, waited for: the benchmarks time a grab as a caller
// that needs the picture before going on would see it.

#include "platform/ScreenGrab.h"
#include "platform/Screens.h"

#include <QEventLoop>
#include <QImage>

#include <optional>
#include <vector>

namespace bench {

inline QImage grabNow(const std::vector<quint32>& excluding = {}, std::optional<QSizeF> size = std::nullopt)
{
    QImage result;
    QEventLoop loop;
    ScreenGrab::image(Screens::all().front(), excluding, size, [&](const QImage& image) {
        result = image;
        loop.quit();
    });
    loop.exec();
    return result;
}

} // namespace bench
