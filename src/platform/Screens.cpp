#include "platform/Screens.h"

#include "platform/Geometry.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace Screens {

double primaryBottom()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return 0;
    const QRect g = primary->geometry();
    return g.top() + g.height();
}

ScreenInfo info(const QScreen* screen)
{
    const double bottom = primaryBottom();
    return ScreenInfo{
        .id = screen->name(),
        .frame = geometry::fromQt(QRectF(screen->geometry()), bottom),
        .visibleFrame = geometry::fromQt(QRectF(screen->availableGeometry()), bottom),
        .scale = screen->devicePixelRatio(),
    };
}

ScreenList all()
{
    ScreenList list;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        list.push_back(info(primary));
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            list.push_back(info(screen));
    }
    return list;
}

QPointF mouseLocation()
{
    return geometry::fromQt(QPointF(QCursor::pos()), primaryBottom());
}

QScreen* qtScreen(const QString& id)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == id)
            return screen;
    }
    return nullptr;
}

std::optional<ScreenInfo> screenAt(const ScreenList& screens, QPointF point)
{
    for (const ScreenInfo& screen : screens) {
        if (geometry::containsUnflipped(screen.frame, point))
            return screen;
    }
    if (screens.empty())
        return std::nullopt;
    return screens.front();
}

} // namespace Screens
