// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small dark pop-up below a captured area that asks what to do with the
// image: Copy, Save or Cancel, while a dashed outline marks the area.

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

// One choice row: an icon, a title and a click action.
class ChoiceButton : public QWidget {
    Q_OBJECT
public:
    ChoiceButton(const QString& symbol, const QString& title, const QColor& tint, std::function<void()> action);

    [[nodiscard]] QString title() const { return m_title; }
    // The background the row shows now; invalid when none.
    [[nodiscard]] QColor background() const { return m_background; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setBackground(const QColor& color);

    std::function<void()> m_action;
    QString m_title;
    QColor m_background;
};

class CaptureChoicePanel : public QWidget {
    Q_OBJECT
public:
    CaptureChoicePanel();

    std::function<void()> onCancel;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
};

namespace CaptureChoice {

// Shows the pop-up below `area` (y-up global points), closing one that is
// open without answering it. Calls `done(copy, save)` at most once, and only
// for Copy (true, false) or Save (false, true).
// `closed` runs once the pop-up has gone, whatever the answer (the keyboard is
// given back first).
void show(const QRectF& area, std::function<void(bool copy, bool save)> done, std::function<void()> closed = {});

// The open pop-up and the outline round its area, or null.
[[nodiscard]] CaptureChoicePanel* panel();
[[nodiscard]] QWidget* areaFrame();

} // namespace CaptureChoice
