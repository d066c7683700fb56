// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One of our windows shown as a layer of a Wayland desktop over a whole output: above every
// window, native or XWayland, on a connection of our own, where the compositor offers layers
// (wlroots desktops such as sway, and KDE). The X window Qt keeps for the widget is never
// mapped: what Qt repaints is drawn into the layer's shared-memory buffers, and the layer's
// pointer reaches the widgets as Qt mouse events, every motion on its own, and its keyboard
// as Qt key events.

#include <QObject>
#include <QPoint>
#include <QRegion>
#include <QString>

#include <memory>

class QWidget;

class DesktopLayer : public QObject {
public:
    // The loader's pick for `window`: null where the desktop offers no layers (X11, GNOME),
    // and the window is then shown as an X window. The layer goes on the compositor's output
    // named `outputName` (Qt's screen name), else on the one whose top-left corner is at
    // `outputPosition` (Qt's global coordinates, which XWayland takes from the compositor).
    static std::unique_ptr<DesktopLayer> createForDesktop(
        QWidget* window, const QString& outputName, QPoint outputPosition);
    ~DesktopLayer() override = default;

    // Clicks inside `area` (window-local, Qt's y-down pixels) reach the window, all others what
    // lies below; an empty area lets every click through. Committed at once, so the click right
    // after a switch already goes the new way.
    virtual void setInputArea(const QRegion& area) = 0;
    // The window takes the keyboard (the desktop gives it the keys while it is shown).
    virtual void setTakesKeyboard(bool takes) = 0;
};
