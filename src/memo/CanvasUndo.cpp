// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas's undo, redo and clear.

#include "memo/CanvasView.h"

#include "memo/CanvasTextField.h"
#include "model/CanvasHost.h"

#include <algorithm>

// --- undo, redo, clear -----------------------------------------------------

void CanvasView::recordAdded()
{
    m_undo.push_back({ .places = { m_items.size() - 1 } });
    m_redo.clear();
}

void CanvasView::takeOff(Edit& edit)
{
    edit.items.resize(edit.places.size());
    for (size_t i = edit.places.size(); i-- > 0;) {
        const size_t place = edit.places[i];
        edit.items[i] = std::move(m_items[place]);
        m_items.erase(m_items.begin() + std::ptrdiff_t(place));
    }
}

void CanvasView::putBack(Edit& edit)
{
    for (size_t i = 0; i < edit.items.size(); ++i) {
        const size_t place = std::min(edit.places[i], m_items.size());
        m_items.insert(m_items.begin() + std::ptrdiff_t(place), std::move(edit.items[i]));
    }
    edit.items.clear();
}

void CanvasView::editsChanged()
{
    m_moving.reset();
    m_erasing = false;
    itemsChanged();
    if (m_host)
        m_host->changed();
}

void CanvasView::undo()
{
    if (m_undo.empty() && m_items.empty() && m_host && m_host->undoClear())
        return;
    if (m_undo.empty() && m_items.empty())
        return;
    // Items given by setItems come off one by one, the last first.
    Edit edit = m_undo.empty() ? Edit { .places = { m_items.size() - 1 } } : std::move(m_undo.back());
    if (!m_undo.empty())
        m_undo.pop_back();
    if (edit.erased)
        putBack(edit);
    else
        takeOff(edit);
    m_redo.push_back(std::move(edit));
    editsChanged();
}

void CanvasView::redo()
{
    if (m_redo.empty())
        return;
    Edit edit = std::move(m_redo.back());
    m_redo.pop_back();
    if (edit.erased)
        takeOff(edit);
    else
        putBack(edit);
    m_undo.push_back(std::move(edit));
    editsChanged();
}

void CanvasView::clear()
{
    if (m_editor)
        closeTextField();
    m_items.clear();
    m_undo.clear();
    m_redo.clear();
    m_erasing = false;
    m_current.reset();
    m_moving.reset();
    clearStrokeLayer();
    itemsChanged();
}

bool CanvasView::hasStrokes() const
{
    return !m_items.empty() || m_current.has_value() || (m_editor && !m_editor->shownText().isEmpty());
}
