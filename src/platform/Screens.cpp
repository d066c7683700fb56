// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Screens.h"

#include "platform/Geometry.h"
#include "platform/WorkArea.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace Screens {

double primaryBottom()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return 0;
    // Top plus height, not QRect::bottom(), which is one less: a screen at 0 with height 1080
    // gives 1080, not 1079.
    const QRect g = primary->geometry();
    return g.top() + g.height();
}

namespace {

// Qt's available geometry follows the window manager's work area; without a
// window manager it is the whole screen, and the panels' struts tell what is free.
QRect availableGeometry(const QScreen* screen, const std::optional<PanelStruts>& panels)
{
    if (!panels || panels->struts.empty())
        return screen->availableGeometry();
    // Struts are in native pixels, so the geometry is scaled up, cut and scaled back. At ratio 2,
    // 1920x1080 becomes 3840x2160; a free area of 3840x2100 returns as 1920x1050.
    const double ratio = screen->devicePixelRatio();
    const QRect geometry = screen->geometry();
    const QRect native(QPoint(qRound(geometry.x() * ratio), qRound(geometry.y() * ratio)),
        QSize(qRound(geometry.width() * ratio), qRound(geometry.height() * ratio)));
    const QRect free = WorkArea::visibleArea(native, panels->root, panels->struts);
    return QRect(QPoint(qRound(free.x() / ratio), qRound(free.y() / ratio)),
        QSize(qRound(free.width() / ratio), qRound(free.height() / ratio)));
}

ScreenInfo info(const QScreen* screen, const std::optional<PanelStruts>& panels)
{
    const double bottom = primaryBottom();
    return ScreenInfo {
        .id = screen->name(),
        .frame = geometry::fromQt(QRectF(screen->geometry()), bottom),
        .visibleFrame = geometry::fromQt(QRectF(availableGeometry(screen, panels)), bottom),
        .scale = screen->devicePixelRatio(),
    };
}

} // namespace

ScreenInfo info(const QScreen* screen)
{
    return info(screen, WorkArea::panelStruts());
}

ScreenList all()
{
    ScreenList list;
    // Read once, so all screens in the list are measured against the same panels.
    const std::optional<PanelStruts> panels = WorkArea::panelStruts();
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        list.push_back(info(primary, panels));
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            list.push_back(info(screen, panels));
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

// The first frame holding the point wins. A point outside all frames gives the first screen, which
// is the primary in a list from all(); only an empty list gives nothing.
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
