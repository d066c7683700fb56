// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF window's editing: the notes added and erased until the next save, undo, the pen's style.

#include "pdf/PDFWindowController.h"

#include "formats/PdfAppearance.h"
#include "formats/PressureStroke.h"
#include "memo/MemoController.h"
#include "model/MemoStyles.h"
#include "pages/PageRecord.h"
#include "pdf/PdfEditRules.h"
#include "pdf/PdfInkLayer.h"
#include "pdf/PdfView.h"

#include <algorithm>
#include <numeric>

void PDFWindowController::setDirty(bool dirty)
{
    m_dirty = dirty;
    updateTitle();
}

std::vector<PdfAnnotation> PDFWindowController::annotations(int page) const
{
    std::vector<PdfAnnotation> result = m_document->annotations(page);
    for (const Note& note : m_added) {
        if (note.annotation.page == page)
            result.push_back(note.annotation);
    }
    return result;
}

void PDFWindowController::showPending()
{
    std::vector<PdfAnnotation> pending;
    for (const Note& note : m_added)
        pending.push_back(note.annotation);
    m_view->setPendingAnnotations(std::move(pending));
}

void PDFWindowController::addInk(
    const std::vector<QPointF>& points, QWidget* from, bool highlighter, const std::vector<double>& widths)
{
    if (points.empty() || !notesAllowed())
        return;
    const double scale = std::max(0.01, m_view->scaleFactor());
    PdfAnnotation a;
    a.kind = PdfAnnotationKind::ink;
    a.subtype = "Ink";
    a.page = m_view->currentPage();
    QPolygonF path;
    for (const QPointF& p : points)
        path << m_view->toPage(m_view->viewport()->mapFromGlobal(from->mapToGlobal(p)));
    a.paths = { path };
    a.color = highlighter ? markerColor : color;
    a.opacity = highlighter ? PdfEditRules::bandOpacity : 1.0;
    a.borderWidth = (highlighter ? PdfEditRules::highlighterWidth(width) : width) / scale;
    if (PressureStroke::fits(widths, points.size())) {
        for (const double w : widths)
            a.widths.push_back(w / scale);
    }
    m_added.push_back({ m_nextSerial++, a });
    record({ Step::Kind::added, { m_added.back().serial, {} }, m_added.size() - 1 });
    showPending();
    setDirty(true);
}

void PDFWindowController::addHighlight(const std::vector<QRectF>& lineBoxes)
{
    if (lineBoxes.empty() || !notesAllowed())
        return;
    PdfAnnotation a;
    a.kind = PdfAnnotationKind::highlight;
    a.subtype = "Highlight";
    a.page = m_view->currentPage();
    const PdfPageGeometry geometry = m_document->geometry(a.page);
    for (const QRectF& box : lineBoxes) {
        // Corners as the text reads, which on a turned page are not page space's.
        a.quads.push_back(QPolygonF({ geometry.toPage(box.topLeft()), geometry.toPage(box.topRight()),
            geometry.toPage(box.bottomLeft()), geometry.toPage(box.bottomRight()) }));
    }
    a.rect = geometry.toPage(std::accumulate(lineBoxes.begin(), lineBoxes.end(), QRectF(),
        [](const QRectF& all, const QRectF& box) { return all.isNull() ? box : all.united(box); }));
    a.color = markerColor;
    a.opacity = PdfEditRules::highlightOpacity;
    m_added.push_back({ m_nextSerial++, a });
    record({ Step::Kind::added, { m_added.back().serial, {} }, m_added.size() - 1 });
    showPending();
    setDirty(true);
}

void PDFWindowController::addShape(ShapeKind kind, QPointF start, QPointF end, QWidget* from)
{
    if (!notesAllowed())
        return;
    const auto toPage
        = [&](QPointF p) { return m_view->toPage(m_view->viewport()->mapFromGlobal(from->mapToGlobal(p))); };
    PdfAnnotation a;
    a.kind = PdfAnnotationKind::shape;
    a.shape = kind;
    a.subtype = kind == ShapeKind::rectangle ? "Square" : (kind == ShapeKind::ellipse ? "Circle" : "Line");
    a.page = m_view->currentPage();
    a.shapePoints = QLineF(toPage(start), toPage(end));
    a.color = color;
    a.borderWidth = width / std::max(0.01, m_view->scaleFactor());
    m_added.push_back({ m_nextSerial++, a });
    record({ Step::Kind::added, { m_added.back().serial, {} }, m_added.size() - 1 });
    showPending();
    setDirty(true);
}

QPointF PDFWindowController::toDisplay(QPointF at, const QWidget* from) const
{
    const QPointF page = m_view->toPage(m_view->viewport()->mapFromGlobal(from->mapToGlobal(at)));
    return m_document->geometry(m_view->currentPage()).toDisplay(page);
}

QPointF PDFWindowController::fromDisplay(QPointF display, const QWidget* to) const
{
    const QPointF page = m_document->geometry(m_view->currentPage()).toPage(display);
    return to->mapFromGlobal(m_view->viewport()->mapToGlobal(m_view->fromPage(page)));
}

void PDFWindowController::addText(const QString& text, QPointF at, const QFont& font, QWidget* from)
{
    if (!notesAllowed())
        return;
    const double scale = std::max(0.01, m_view->scaleFactor());
    PdfAnnotation a;
    a.kind = PdfAnnotationKind::freeText;
    a.subtype = "FreeText";
    a.page = m_view->currentPage();
    a.text = text;
    a.font = font;
    a.font.setPointSizeF(std::max(0.5, PdfAppearance::fontSize(font) / scale));
    a.color = color;
    // The point is the box's lower-left corner as the page is shown.
    const PdfPageGeometry geometry = m_document->geometry(a.page);
    const QPointF shown = geometry.toDisplay(m_view->toPage(m_view->viewport()->mapFromGlobal(from->mapToGlobal(at))));
    const QSizeF size = PdfAppearance::textBoxSize(text, a.font);
    a.rect = geometry.toPage(QRectF(QPointF(shown.x(), shown.y() - size.height()), size));
    m_added.push_back({ m_nextSerial++, a });
    record({ Step::Kind::added, { m_added.back().serial, {} }, m_added.size() - 1 });
    showPending();
    setDirty(true);
}

void PDFWindowController::erase(QPointF at, QWidget* from)
{
    if (!notesAllowed())
        return;
    const QPointF p = m_view->toPage(m_view->viewport()->mapFromGlobal(from->mapToGlobal(at)));
    const double t = 8 / std::max(0.01, m_view->scaleFactor());
    const int page = m_view->currentPage();
    for (size_t i = m_added.size(); i-- > 0;) {
        if (m_added[i].annotation.page == page && PdfEditRules::hits(m_added[i].annotation, p, t)) {
            Step step { Step::Kind::erasedNote, { m_added[i].serial, {} }, i };
            takeNote(step);
            record(std::move(step));
            showPending();
            setDirty(true);
            return;
        }
    }
    const auto existing = m_document->annotations(page);
    for (auto a = existing.rbegin(); a != existing.rend(); ++a) {
        if (PdfEditRules::hits(*a, p, t)) {
            m_removed.push_back(*a);
            if (!showRemoved())
                return;
            record({ Step::Kind::erasedFromFile, { 0, *a }, 0 });
            setDirty(true);
            return;
        }
    }
}

void PDFWindowController::record(Step step)
{
    m_undo.push_back(std::move(step));
    m_redo.clear();
}

void PDFWindowController::takeNote(Step& step)
{
    step.note = std::move(m_added[step.place]);
    m_added.erase(m_added.begin() + std::ptrdiff_t(step.place));
}

void PDFWindowController::putNote(Step& step)
{
    m_added.insert(m_added.begin() + std::ptrdiff_t(std::min(step.place, m_added.size())), std::move(step.note));
}

bool PDFWindowController::showRemoved()
{
    if (!m_document->showWithout(m_removed)) {
        m_removed.pop_back();
        return false;
    }
    m_view->documentChanged();
    return true;
}

void PDFWindowController::undo()
{
    if (m_undo.empty())
        return;
    Step step = std::move(m_undo.back());
    m_undo.pop_back();
    switch (step.kind) {
    case Step::Kind::added:
        takeNote(step);
        break;
    case Step::Kind::erasedNote:
        putNote(step);
        break;
    case Step::Kind::erasedFromFile:
        m_removed.pop_back();
        if (!m_document->showWithout(m_removed)) {
            m_removed.push_back(step.note.annotation);
            m_undo.push_back(std::move(step));
            return;
        }
        m_view->documentChanged();
        break;
    }
    m_redo.push_back(std::move(step));
    showPending();
    setDirty(true);
}

void PDFWindowController::redo()
{
    if (m_redo.empty())
        return;
    Step step = std::move(m_redo.back());
    m_redo.pop_back();
    switch (step.kind) {
    case Step::Kind::added:
        putNote(step);
        break;
    case Step::Kind::erasedNote:
        takeNote(step);
        break;
    case Step::Kind::erasedFromFile:
        m_removed.push_back(step.note.annotation);
        if (!showRemoved()) {
            m_redo.push_back(std::move(step));
            return;
        }
        break;
    }
    m_undo.push_back(std::move(step));
    showPending();
    setDirty(true);
}

void PDFWindowController::documentReloaded()
{
    m_added.clear();
    m_removed.clear();
    m_undo.clear();
    m_redo.clear();
    showPending();
    m_view->documentChanged();
}

PdfEdits PDFWindowController::edits() const
{
    PdfEdits edits;
    for (const Note& note : m_added)
        edits.added.push_back(note.annotation);
    edits.removed = m_removed;
    return edits;
}

bool PDFWindowController::notesAllowed() const
{
    return m_document && m_document->notesAllowed();
}

void PDFWindowController::takeStyle(const MemoStyle& style)
{
    width = style.penWidth;
    textSize = std::max(style.textSize, 6.0);
    fontName = style.fontName;
    const bool marker = style.tool == Tool::highlighter;
    (marker ? markerColor : color) = style.color;
    const QString hex = ItemRecord::hex(style.color);
    for (const PaletteColor& entry : MemoStyles::palette) {
        if (ItemRecord::hex(entry.color) == hex) {
            (marker ? markerColorName : colorName) = entry.korean;
            break;
        }
    }
    m_layer->commitText();
    if (style.tool != Tool::move)
        tool = style.tool;
    if (isShape(style.tool))
        m_lastShape = style.tool;
    refreshTools();
    window()->show();
    window()->raise();
    window()->activateWindow();
    m_layer->setFocus(Qt::OtherFocusReason);
}
