// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the screen grab tests on a real X server: windows of this
// program in a plain colour, and a grab that waits for its answer.

#include "platform/ScreenGrab.h"
#include "platform/Screens.h"
#include "support/X11Harness.h"

#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

inline X11Session& x11()
{
    return *X11Session::current();
}

// A window of this program: a plain colour, or translucent when the colour has alpha.
class OwnWindow : public QWidget {
public:
    OwnWindow(const QRect& geometry, QColor color)
        : m_color(color)
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
        if (color.alpha() < 255)
            setAttribute(Qt::WA_TranslucentBackground);
        setGeometry(geometry);
        show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
        const QPoint probe = geometry.center();
        EXPECT_TRUE(X11Session::waitFor(
            [&] { return x11().screenshot(QRect(probe, QSize(1, 1))).pixelColor(0, 0) != QColor(0, 0, 0, 0); }));
        QTest::qWait(100);
    }
    quint32 id() const { return static_cast<quint32>(winId()); }
    void setColor(QColor color)
    {
        m_color = color;
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), m_color);
    }

private:
    QColor m_color;
};

inline ScreenInfo primary()
{
    return Screens::all().front();
}

inline QImage grab(const ScreenInfo& screen, const std::vector<quint32>& excluding, std::optional<QSizeF> size = {})
{
    bool done = false;
    QImage result;
    ScreenGrab::image(screen, excluding, size, [&](const QImage& image) {
        result = image;
        done = true;
    });
    EXPECT_FALSE(done) << "the answer comes from the event loop, not from inside the call";
    EXPECT_TRUE(X11Session::waitFor([&] { return done; }));
    return result;
}
