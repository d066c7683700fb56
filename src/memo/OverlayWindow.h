// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A transparent window over one whole display, above ordinary windows, whose
// canvas holds that display's notes. It lets the mouse through until writing
// starts.

#include "model/MemoItem.h"
#include "platform/ScreenInfo.h"

#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <memory>

class CanvasHost;
class CanvasView;
class DesktopLayer;

class OverlayWindow : public QWidget {
    Q_OBJECT
public:
    OverlayWindow(const ScreenInfo& screen, CanvasHost* host);
    ~OverlayWindow() override;

    [[nodiscard]] CanvasView* canvas() const { return m_canvas; }
    [[nodiscard]] const ScreenInfo& screenRef() const { return m_screen; }
    // Follows a display that moved or changed size; the notes stay.
    void setScreen(const ScreenInfo& screen);

    // Ignoring the mouse also gives the keyboard back to the program that had it.
    void setIgnoresMouse(bool ignores);
    [[nodiscard]] bool ignoresMouse() const { return m_ignoresMouse; }
    // Takes the keyboard with the canvas focused.
    void takeKeys();

    // The notes as a page last stored them, so that quitting and pausing save
    // only what no page holds yet.
    void markSaved(std::vector<MemoItem> items) { m_savedItems = std::move(items); }
    // Notes on screen that no page holds: items other than the saved ones, a
    // stroke in progress or typed text.
    [[nodiscard]] bool hasUnsavedNotes() const;

    // Shown as a layer of the Wayland desktop rather than as an X window (see DesktopLayer).
    [[nodiscard]] bool isLayer() const { return m_layer != nullptr; }

    // Without a compositor the window shows only its notes (its shape follows
    // them, so everything else shows through) and draws translucent strokes
    // opaque; while it takes the mouse it holds the pointer, as clicks outside
    // the shape would reach the window below.
    void setShaped(bool shaped);
    [[nodiscard]] bool shaped() const { return m_shaped; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeOnScreen();
    void applyMouseArea();
    void updateShape();
    void followPointer();

    ScreenInfo m_screen;
    CanvasView* m_canvas;
    bool m_ignoresMouse = true;
    std::vector<MemoItem> m_savedItems;
    bool m_shaped = false;
    QRegion m_shape; // device pixels
    QRect m_shapeDirty; // Qt local points still to be taken into the shape
    bool m_shapeQueued = false;
    QTimer* m_pointerWatch;
    std::unique_ptr<DesktopLayer> m_layer;
    QTimer* m_layerInputWatch; // while writing on a layer: our windows above it keep their clicks
};
