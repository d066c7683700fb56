// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tablet pen of the test's Xorg (X11Options::tabletPen): the X server's own
// "inputtest" input driver makes an absolute pointer named "Quillmere Test
// Pen" with X, Y and pressure valuators, which clients see as a real XInput2
// tablet device (Qt takes it for a stylus), and takes its events from this
// end of a Unix socket. The kernel here has no uinput, so a pen cannot be
// made as a kernel device for evdev or libinput to read.

#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>

class TabletPen {
public:
    // Connects to the driver's socket (made when the server started);
    // nullptr when it cannot. `root` is the root window's size in pixels,
    // onto which the pen's axes are mapped.
    static std::unique_ptr<TabletPen> connect(const QString& socketPath, QSize root);
    ~TabletPen();
    TabletPen(const TabletPen&) = delete;
    TabletPen& operator=(const TabletPen&) = delete;

    // `at` in root pixels, pressure from 0 to 1.
    bool moveTo(QPoint at, double pressure);
    bool press(QPoint at, double pressure);
    bool release(QPoint at);
    // Waits until the server has handled everything sent so far.
    bool sync();

private:
    TabletPen(int socket, QSize root);
    bool send(const void* message, size_t size);
    bool button(QPoint at, double pressure, bool down);

    int m_socket = -1;
    QSize m_root;
};
