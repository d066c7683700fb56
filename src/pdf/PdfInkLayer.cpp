// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf/PdfInkLayer.h"

#include "formats/PdfAppearance.h"
#include "formats/PressureStroke.h"
#include "formats/ShapeDrawing.h"
#include "model/MemoStyles.h"
#include "model/PenInput.h"
#include "pdf/PDFWindowController.h"
#include "pdf/PdfEditRules.h"
#include "pdf/PdfView.h"
#include "platform/KeyCodes.h"
#include "shell/Language.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLineF>
#include <QPainter>
#include <QTabletEvent>

#include <cmath>

PdfInkLayer::PdfInkLayer(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    // There is no owner yet, so the mouse passes through until followTool() finds a tool.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PdfInkLayer::followTool()
{
    setAttribute(Qt::WA_TransparentForMouseEvents, !owner || !owner->tool);
    const bool laser = owner && owner->tool == Tool::laser;
    setMouseTracking(laser);
    // The laser's dot stands for the pointer.
    setCursor(laser ? Qt::BlankCursor : owner && owner->tool ? Qt::CrossCursor : Qt::ArrowCursor);
    if (!laser)
        m_laser.hide();
}

void PdfInkLayer::leaveEvent(QEvent* event)
{
    m_laser.hide();
    QWidget::leaveEvent(event);
}

void PdfInkLayer::wheelEvent(QWheelEvent* event)
{
    // The layer lies over the view and gets the wheel first, so it passes the event on for the
    // page to scroll or turn as if the layer were not there.
    if (owner)
        owner->pdfView()->turnByWheel(event);
    event->accept();
}

void PdfInkLayer::mousePressEvent(QMouseEvent* event)
{
    if (!owner || !owner->tool || event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    const bool hadField = m_editor != nullptr;
    commitText();
    switch (*owner->tool) {
    case Tool::pen:
        m_points = { at };
        m_widths.clear();
        if (comesFromPen(*event) && m_penPressure)
            m_widths = { PressureStroke::widthAt(owner->width, *m_penPressure) };
        break;
    case Tool::highlighter: {
        const auto& words = owner->pdfView()->words();
        const double tolerance = 3 / std::max(0.01, owner->pdfView()->scaleFactor());
        m_markFrom = PdfTextLayout::wordAt(words, owner->toDisplay(at, this), tolerance);
        if (m_markFrom) {
            m_layout = PdfTextLayout::arrange(words);
            m_markTo = *m_markFrom;
            m_markPage = owner->pdfView()->currentPage();
        } else {
            m_points = { at, at };
        }
        break;
    }
    case Tool::eraser:
        owner->erase(at, this);
        break;
    case Tool::text:
        if (!hadField)
            beginText(at);
        break;
    case Tool::line:
    case Tool::arrow:
    case Tool::rectangle:
    case Tool::ellipse:
        m_points = { at, at };
        m_pointer = at;
        break;
    case Tool::laser:
        m_laser.moveTo(at);
        return;
    case Tool::move:
        break;
    }
    update();
}

void PdfInkLayer::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (owner && owner->tool == Tool::laser) {
        m_laser.moveTo(at);
        return;
    }
    if (!owner || !owner->tool || !(event->buttons() & Qt::LeftButton))
        return;
    switch (*owner->tool) {
    case Tool::eraser:
        owner->erase(at, this);
        break;
    case Tool::highlighter:
        if (m_markFrom) {
            const auto& words = owner->pdfView()->words();
            const QPointF shown = owner->toDisplay(at, this);
            const double tolerance = 3 / std::max(0.01, owner->pdfView()->scaleFactor());
            auto word = PdfTextLayout::wordAt(words, shown, tolerance);
            if (!word)
                word = PdfTextLayout::nearestWord(words, shown);
            if (word)
                m_markTo = *word;
        } else if (m_points.size() == 2) {
            m_points[1] = PdfEditRules::highlighterEnd(m_points[0], at);
        }
        break;
    case Tool::pen:
        if (m_points.empty())
            break;
        if (PressureStroke::fits(m_widths, m_points.size()))
            m_widths.push_back(PressureStroke::widthAt(owner->width, m_penPressure.value_or(1.0)));
        m_points.push_back(at);
        break;
    case Tool::line:
    case Tool::arrow:
    case Tool::rectangle:
    case Tool::ellipse:
        m_pointer = at;
        reshape(event->modifiers() & Qt::ShiftModifier);
        return;
    default:
        break;
    }
    update();
}

bool PdfInkLayer::draggingShape() const
{
    return owner && owner->tool && isShape(*owner->tool) && m_points.size() == 2;
}

void PdfInkLayer::reshape(bool constrained)
{
    const std::optional<ShapeKind> shape = owner && owner->tool ? shapeOf(*owner->tool) : std::nullopt;
    if (!shape || m_points.size() != 2)
        return;
    m_points[1] = constrained ? ShapeDrawing::constrainedEnd(*shape, m_points[0], m_pointer) : m_pointer;
    update();
}

void PdfInkLayer::mouseReleaseEvent(QMouseEvent* event)
{
    if (!owner || !owner->tool || event->button() != Qt::LeftButton)
        return;
    const Tool tool = *owner->tool;
    if (tool == Tool::highlighter && m_markFrom)
        owner->addHighlight(markedLines());
    else if ((tool == Tool::pen || tool == Tool::highlighter) && !m_points.empty())
        owner->addInk(m_points, this, tool == Tool::highlighter, tool == Tool::pen ? m_widths : std::vector<double>());
    // A click without a drag draws no shape.
    if (isShape(tool) && m_points.size() == 2 && QLineF(m_points[0], m_points[1]).length() >= 1)
        owner->addShape(*shapeOf(tool), m_points[0], m_points[1], this);
    m_points.clear();
    m_widths.clear();
    m_markFrom.reset();
    m_layout = {};
    update();
}

std::vector<QRectF> PdfInkLayer::markedLines() const
{
    // The wheel may have turned the page meanwhile.
    if (!owner || !m_markFrom || owner->pdfView()->currentPage() != m_markPage)
        return {};
    return PdfTextLayout::selectionBoxes(owner->pdfView()->words(), m_layout, *m_markFrom, m_markTo);
}

void PdfInkLayer::paintEvent(QPaintEvent*)
{
    if (!owner || !owner->tool)
        return;
    const Tool tool = *owner->tool;
    if (tool == Tool::laser) {
        QPainter painter(this);
        m_laser.draw(painter);
        return;
    }
    if (const std::optional<ShapeKind> shape = shapeOf(tool); shape && m_points.size() == 2) {
        QPainter painter(this);
        ShapeDrawing::paint(painter, *shape, m_points[0], m_points[1], owner->color, owner->width);
        return;
    }
    QPainter painter(this);
    if (tool == Tool::highlighter && m_markFrom) {
        std::vector<QPolygonF> quads;
        for (const QRectF& line : markedLines()) {
            quads.push_back(
                QPolygonF({ owner->fromDisplay(line.topLeft(), this), owner->fromDisplay(line.topRight(), this),
                    owner->fromDisplay(line.bottomLeft(), this), owner->fromDisplay(line.bottomRight(), this) }));
        }
        PdfAppearance::paintHighlight(painter, quads, owner->markerColor, PdfEditRules::highlightOpacity);
        return;
    }
    if ((tool != Tool::pen && tool != Tool::highlighter) || m_points.empty())
        return;
    QPolygonF path;
    for (const QPointF& p : m_points)
        path << p;
    if (tool == Tool::highlighter)
        PdfAppearance::paintInk(painter, { path }, owner->markerColor, PdfEditRules::bandOpacity,
            PdfEditRules::highlighterWidth(owner->width));
    else if (PressureStroke::fits(m_widths, m_points.size()))
        PdfAppearance::paintPressureInk(painter, path, m_widths, owner->color, 1.0);
    else
        PdfAppearance::paintInk(painter, { path }, owner->color, 1.0, owner->width);
}

void PdfInkLayer::tabletEvent(QTabletEvent* event)
{
    m_penPressure = event->pressure();
    event->ignore();
}

void PdfInkLayer::beginText(QPointF at)
{
    const QFont font = MemoStyles::makeFont(owner->fontName, owner->textSize);
    const QFontMetricsF metrics(font);
    const double g = std::ceil(metrics.leading() + metrics.ascent() + metrics.descent()) + 8;
    auto* field = new QLineEdit(this);
    field->setFont(font);
    field->setFrame(false);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setPlaceholderText(localized("입력 후 Enter", "Type, then Enter"));
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, owner->color);
    palette.setColor(QPalette::Base, QColor(255, 255, 255, 204));
    field->setPalette(palette);
    field->setGeometry(QRectF(at.x() - 4, at.y() - g / 2, std::max(owner->textSize * 10, 220.0), g).toRect());
    connect(field, &QLineEdit::returnPressed, this, [this] { commitText(); });
    field->installEventFilter(this);
    field->show();
    m_editor = field;
    field->setFocus(Qt::OtherFocusReason);
}

// Does nothing without an open field, so callers may use it freely before switching tools or
// starting a stroke.
void PdfInkLayer::commitText()
{
    if (!m_editor || !owner)
        return;
    QLineEdit* field = m_editor;
    // Cleared before the field is hidden and focus moves, so a nested call during those steps
    // finds no editor and cannot add the text twice.
    m_editor = nullptr;
    const QString text = field->text();
    const QRectF frame = field->geometry();
    const QFont font = field->font();
    field->hide();
    // Deletion waits for the event loop because Enter reaches this function from the field's own
    // signal.
    field->deleteLater();
    // An empty field leaves no annotation. The anchor is inset from the field's lower left corner,
    // 2 pixels in and 4 up.
    if (!text.isEmpty())
        owner->addText(text, QPointF(frame.left() + 2, frame.bottom() - 4), font, this);
    setFocus(Qt::OtherFocusReason);
}

void PdfInkLayer::keyPressEvent(QKeyEvent* event)
{
    // Shift pressed or let go during a shape's drag turns it at once.
    if (event->key() == Qt::Key_Shift && draggingShape()) {
        reshape(true);
        return;
    }
    if (!owner || !act(event))
        QWidget::keyPressEvent(event);
}

void PdfInkLayer::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift && draggingShape()) {
        reshape(false);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

bool PdfInkLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_editor || event->type() != QEvent::KeyPress || !owner)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const std::uint64_t flags = KeyCodes::flagsFromQt(key->modifiers()) & ModifierFlag::relevantMask;
    // Other keys, Ctrl+Z among them, are the field's own.
    if (flags != ModifierFlag::shift)
        return false;
    return act(key);
}

bool PdfInkLayer::act(QKeyEvent* event)
{
    using PdfEditRules::KeyAction;
    const auto action = PdfEditRules::keyAction(
        event->key(), KeyCodes::positionOf(*event), KeyCodes::flagsFromQt(event->modifiers()));
    const auto choose = [this](std::optional<Tool> tool) {
        commitText();
        owner->tool = tool;
        owner->refreshTools();
        if (tool)
            setFocus(Qt::OtherFocusReason);
    };
    switch (action) {
    case KeyAction::undo:
        owner->undo();
        break;
    case KeyAction::redo:
        owner->redo();
        break;
    case KeyAction::save:
        commitText();
        (void)owner->saveDocument();
        break;
    case KeyAction::stopTool:
        choose(std::nullopt);
        break;
    case KeyAction::chooseEraser:
        choose(Tool::eraser);
        break;
    case KeyAction::chooseHighlighter:
        choose(Tool::highlighter);
        break;
    case KeyAction::choosePen:
        choose(Tool::pen);
        break;
    case KeyAction::chooseText:
        choose(Tool::text);
        break;
    case KeyAction::chooseShape:
        commitText();
        owner->chooseNextShape();
        break;
    case KeyAction::chooseLaser:
        choose(Tool::laser);
        break;
    case KeyAction::none:
        return false;
    }
    return true;
}
