// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WaylandSession.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace {

QString variable(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

bool x11Answers(const QString& display)
{
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    // xcb_connect returns a connection object even when it fails, so the error has to be asked
    // for, and the object is released on both outcomes.
    const bool answers = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return answers;
}

} // namespace

namespace WaylandSession {

bool isWaylandSession(const QString& waylandDisplay, const QString& sessionType)
{
    return !waylandDisplay.isEmpty() || sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

Backend chooseBackend(const Environment& environment)
{
    // A platform chosen by the user wins even inside a Wayland session.
    if (!environment.qtPlatform.isEmpty() || !isWaylandSession(environment.waylandDisplay, environment.sessionType))
        return Backend::asIs;
    return !environment.x11Display.isEmpty() && environment.x11Reachable ? Backend::x11 : Backend::needsXWayland;
}

bool active()
{
    return isWaylandSession(variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"));
}

QString needsXWaylandMessage()
{
    return QStringLiteral("Quillmere는 Wayland 세션에서 XWayland로 실행돼요. XWayland를 켜거나 설치한 뒤 다시 "
                          "실행해 주세요.\n"
                          "Quillmere runs in Wayland sessions through XWayland. Turn on or install XWayland, "
                          "then start Quillmere again.");
}

bool prepareBackend()
{
    Environment environment{variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"), variable("DISPLAY"),
                            variable("QT_QPA_PLATFORM")};
    // Connecting costs a round trip: only where the answer matters.
    if (environment.qtPlatform.isEmpty() && isWaylandSession(environment.waylandDisplay, environment.sessionType) &&
        !environment.x11Display.isEmpty())
        environment.x11Reachable = x11Answers(environment.x11Display);
    switch (chooseBackend(environment)) {
    case Backend::asIs:
        return true;
    case Backend::x11:
        // The variable is unset or empty at this point, since any other value led to asIs. Child
        // processes inherit the new value.
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    case Backend::needsXWayland:
        std::fprintf(stderr, "%s\n", needsXWaylandMessage().toLocal8Bit().constData());
        return false;
    }
    return false;
}

} // namespace WaylandSession
