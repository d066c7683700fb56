// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A stand-in for our toolbar: a magenta floating window at the toolbar's level,
// so tests can check that pictures leave it out.

#include "platform/FloatingWindow.h"

#include <QPainter>
#include <QWidget>

class FakeToolbar : public QWidget {
public:
    static inline const QColor color{255, 0, 255};

    explicit FakeToolbar(const QRect& geometry)
    {
        FloatingWindow::prepare(this, WindowLevel::toolbar, false);
        setGeometry(geometry);
        FloatingWindow::orderFront(this);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color); }
};
