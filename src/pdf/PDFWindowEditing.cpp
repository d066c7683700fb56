// The PDF window's editing: the notes added and erased until the next save, undo, the pen's style.

#include "pdf/PDFWindowController.h"

#include "formats/PdfAppearance.h"
#include "memo/MemoController.h"
#include "model/MemoStyles.h"
#include "pages/PageRecord.h"
#include "pdf/PdfEditRules.h"
#include "pdf/PdfInkLayer.h"
#include "pdf/PdfView.h"

#include <algorithm>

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

void PDFWindowController::addInk(const std::vector<QPointF>& points, QWidget* from, bool highlighter)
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
    a.color = color;
    a.opacity = highlighter ? 0.35 : 1.0;
    a.borderWidth = width / scale;
    m_added.push_back({ m_nextSerial, a });
    m_undoStack.push_back(m_nextSerial++);
    showPending();
    setDirty(true);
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
    m_added.push_back({ m_nextSerial, a });
    m_undoStack.push_back(m_nextSerial++);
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
    for (auto note = m_added.rbegin(); note != m_added.rend(); ++note) {
        if (note->annotation.page == page && PdfEditRules::hits(note->annotation, p, t)) {
            const quint64 serial = note->serial;
            m_added.erase(std::next(note).base());
            m_undoStack.erase(std::remove(m_undoStack.begin(), m_undoStack.end(), serial), m_undoStack.end());
            showPending();
            setDirty(true);
            return;
        }
    }
    const auto existing = m_document->annotations(page);
    for (auto a = existing.rbegin(); a != existing.rend(); ++a) {
        if (PdfEditRules::hits(*a, p, t)) {
            m_removed.push_back(*a);
            if (!m_document->showWithout(m_removed)) {
                m_removed.pop_back();
                return;
            }
            m_view->documentChanged();
            setDirty(true);
            return;
        }
    }
}

void PDFWindowController::undo()
{
    if (m_undoStack.empty())
        return;
    const quint64 serial = m_undoStack.back();
    m_undoStack.pop_back();
    m_added.erase(std::remove_if(m_added.begin(), m_added.end(), [&](const Note& n) { return n.serial == serial; }),
        m_added.end());
    showPending();
    setDirty(true);
}

void PDFWindowController::documentReloaded()
{
    m_added.clear();
    m_removed.clear();
    m_undoStack.clear();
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
    color = style.color;
    width = style.penWidth;
    textSize = std::max(style.textSize, 6.0);
    fontName = style.fontName;
    const QString hex = ItemRecord::hex(style.color);
    for (const PaletteColor& entry : MemoStyles::palette) {
        if (ItemRecord::hex(entry.color) == hex) {
            colorName = entry.korean;
            break;
        }
    }
    m_layer->commitText();
    if (style.tool != Tool::move)
        tool = style.tool;
    refreshTools();
    window()->show();
    window()->raise();
    window()->activateWindow();
    m_layer->setFocus(Qt::OtherFocusReason);
}
