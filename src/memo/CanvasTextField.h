// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one-line field of the text tool. It follows the input method: the
// pre-edit text shows while a syllable is composed, and a Return that only
// confirms a composition does not count as the user's Return. Keys typed in
// it stay in it: none reaches the canvas's key table.

#include "model/MemoItem.h"

#include <QElapsedTimer>
#include <QLineEdit>

#include <functional>

class CanvasTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit CanvasTextField(QWidget* parent = nullptr);

    // The committed text with the composition still in progress, as the user sees it.
    [[nodiscard]] QString shownText() const;

    // Painted by the field itself under the text, the same in every widget style.
    void setBacking(const QColor& color);
    // Typed text is drawn at exactly `pixelSize`, `left` pixels in, as the
    // committed text will be: a widget font has a whole pixel size only, so
    // the field draws its text, selection and cursor itself (the placeholder
    // stays the line edit's).
    void setExactSize(double pixelSize, double left);

    std::function<void()> onDone; // the user pressed Return

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The text as drawn, with `m_scroll` pixels cut off on the left.
    [[nodiscard]] StyledText drawn() const;
    void paintExactly(QPainter& painter);

    QString m_preedit;
    QColor m_backing = Qt::transparent;
    double m_exactSize = 0;
    double m_left = 0;
    double m_scroll = 0; // keeps the cursor in view in a long line
    // Some input methods confirm a composition on Return and then pass the
    // Return on as well; that echo must not commit the field.
    QElapsedTimer m_compositionConfirmed;
};
