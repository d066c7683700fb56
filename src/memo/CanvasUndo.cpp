// The canvas's undo, redo and clear.

#include "memo/CanvasView.h"

#include "memo/CanvasTextField.h"
#include "model/CanvasHost.h"

// --- undo, redo, clear -----------------------------------------------------

void CanvasView::moveLast(std::vector<MemoItem>& from, std::vector<MemoItem>& to)
{
    if (from.empty())
        return;
    to.push_back(std::move(from.back()));
    from.pop_back();
    m_moving.reset();
    itemsChanged();
    if (m_host)
        m_host->changed();
}

void CanvasView::undo()
{
    if (m_items.empty() && m_host && m_host->undoClear())
        return;
    moveLast(m_items, m_redoItems);
}

void CanvasView::redo()
{
    moveLast(m_redoItems, m_items);
}

void CanvasView::clear()
{
    if (m_editor)
        closeTextField();
    m_items.clear();
    m_redoItems.clear();
    m_current.reset();
    m_moving.reset();
    clearStrokeLayer();
    itemsChanged();
}

bool CanvasView::hasStrokes() const
{
    return !m_items.empty() || m_current.has_value() || (m_editor && !m_editor->shownText().isEmpty());
}
