// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drag-to-select over one whole screen: the screen dimmed, the instruction at
// the top, the chosen box undimmed with a dashed red outline and its size.
// Used to choose the area of a capture and of a recording.

#include "platform/ScreenInfo.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class RegionPickerView : public QWidget {
public:
    // `hint`: the instruction; none gives the recording one.
    RegionPickerView(
        const ScreenInfo& screen, std::optional<QString> hint, std::function<void(std::optional<QRectF>)> onDone);

    [[nodiscard]] QString instruction() const;
    // The current selection in the screen's own y-up points.
    [[nodiscard]] const std::optional<QRectF>& box() const { return m_box; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    [[nodiscard]] QPointF localPoint(const QMouseEvent& event) const;

    std::optional<QString> m_hintText;
    std::function<void(std::optional<QRectF>)> m_onDone;
    std::optional<QPointF> m_start;
    std::optional<QRectF> m_box;
};

namespace RegionPicker {

// Shows the picker over `screen` (replacing one that is open, whose caller
// is then answered with no area); later calls `done` once, as a task on the main thread,
// with the chosen area in the screen's own points or with none after Esc.
void pick(
    const ScreenInfo& screen, const std::optional<QString>& hint, std::function<void(std::optional<QRectF>)> done);
// The open picker, or null.
[[nodiscard]] RegionPickerView* window();

} // namespace RegionPicker
