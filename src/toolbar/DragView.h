// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The toolbar's background: a dark rounded plate with a teal ring that reports
// the mouse entering and leaving, and moves its window when dragged by the
// background.

#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

class DragView : public QWidget {
public:
    explicit DragView(QWidget* parent = nullptr);

    std::function<void()> onEnter;
    std::function<void()> onExit;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QPoint> m_pressed; // last global Qt position of a background drag
};
