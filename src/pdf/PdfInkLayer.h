// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transparent layer over a PDF window's view. With a tool it takes the
// mouse and the keys: strokes and shapes (drawn while in progress), the eraser, an
// in-place text field, the window's shortcuts; it hands finished input to its
// owner's annotation operations. Without a tool every mouse event falls
// through to the view, so links and selection work as usual. Points are the
// layer's own (Qt, y down). The highlighter pressed on a word marks words in
// reading order, line by line; pressed elsewhere it draws a broad bar. The
// laser pointer follows the pointer, pressed or not, and leaves nothing.

#include "memo/LaserTrail.h"
#include "pdf/PdfTextLayout.h"

#include <QPointF>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <optional>
#include <vector>

class PDFWindowController;
class QLineEdit;

class PdfInkLayer : public QWidget {
public:
    explicit PdfInkLayer(QWidget* parent = nullptr);

    QPointer<PDFWindowController> owner;

    // Ends the text being typed, turning it into a text annotation.
    void commitText();
    // Takes the mouse exactly while the owner has a tool.
    void followTool();

    [[nodiscard]] const std::vector<QPointF>& points() const { return m_points; }
    [[nodiscard]] QLineEdit* editor() const { return m_editor; }
    [[nodiscard]] const LaserTrail& laser() const { return m_laser; }
    // The lines of words the highlighter marks so far, display space.
    [[nodiscard]] std::vector<QRectF> markedLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // The text field's Shift shortcuts act on the layer.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void beginText(QPointF at);
    // The shape's end follows the pointer; Shift turns it to 45° steps or a square.
    void reshape(bool constrained);
    [[nodiscard]] bool draggingShape() const;
    // Runs a key's action; false for a key without one.
    bool act(QKeyEvent* event);

    std::vector<QPointF> m_points; // a stroke's points, or a shape's two
    // A pen stroke drawn with pressure: the width at each point; else empty.
    std::vector<double> m_widths;
    std::optional<double> m_penPressure; // of the last tablet event (see PenInput)
    QPointF m_pointer;
    // Words being marked: the page's layout and the first and latest word.
    PdfTextLayout::Layout m_layout;
    std::optional<size_t> m_markFrom;
    int m_markPage = 0;
    size_t m_markTo = 0;
    QLineEdit* m_editor = nullptr;
    LaserTrail m_laser { [this](const std::vector<QRectF>& areas) {
        QRegion region;
        for (const QRectF& area : areas)
            region += area.toAlignedRect();
        repaint(region);
    } };
};
