// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/LayerTextInput.h"

#include "text-input-unstable-v3-client.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QWidget>

#include <wayland-client.h>

LayerTextInput::LayerTextInput(zwp_text_input_v3* input, wl_display* display, QWidget* window)
    : m_input(input)
    , m_display(display)
    , m_window(window)
{
    static const zwp_text_input_v3_listener listener = {
        &LayerTextInput::entered,
        &LayerTextInput::left,
        &LayerTextInput::preedit,
        &LayerTextInput::committed,
        &LayerTextInput::deleted,
        &LayerTextInput::done,
    };
    zwp_text_input_v3_add_listener(m_input, &listener, this);
    // A text field opened or closed moves the focus.
    connect(qApp, &QApplication::focusChanged, this, [this] { refresh(); });
}

LayerTextInput::~LayerTextInput()
{
    zwp_text_input_v3_destroy(m_input);
}

void LayerTextInput::setSurface(wl_surface* surface)
{
    m_surface = surface;
    if (!surface)
        m_focused = false;
    refresh();
}

void LayerTextInput::entered(void* data, zwp_text_input_v3*, wl_surface* surface)
{
    auto* self = static_cast<LayerTextInput*>(data);
    self->m_focused = surface && surface == self->m_surface;
    self->refresh();
}

void LayerTextInput::left(void* data, zwp_text_input_v3*, wl_surface*)
{
    auto* self = static_cast<LayerTextInput*>(data);
    self->m_focused = false;
    self->refresh();
}

void LayerTextInput::preedit(void* data, zwp_text_input_v3*, const char* text, int32_t begin, int32_t)
{
    auto* self = static_cast<LayerTextInput*>(data);
    self->m_preedit = text ? QByteArray(text) : QByteArray();
    self->m_preeditCursor = begin;
}

void LayerTextInput::committed(void* data, zwp_text_input_v3*, const char* text)
{
    static_cast<LayerTextInput*>(data)->m_commit = text ? QByteArray(text) : QByteArray();
}

// Surrounding text is never sent, so the input method has nothing of ours to delete.
void LayerTextInput::deleted(void*, zwp_text_input_v3*, uint32_t, uint32_t) { }

void LayerTextInput::done(void* data, zwp_text_input_v3*, uint32_t)
{
    static_cast<LayerTextInput*>(data)->apply();
}

QWidget* LayerTextInput::textTarget() const
{
    QWidget* focus = m_window ? m_window->focusWidget() : nullptr;
    return focus && focus->isVisible() && focus->testAttribute(Qt::WA_InputMethodEnabled) ? focus : nullptr;
}

// Enabled while the compositor's text focus is on the layer and a text field has the widget
// focus; the state is committed at once, as the input method composes from the next key.
void LayerTextInput::refresh()
{
    const bool wanted = m_focused && textTarget();
    if (wanted == m_enabled)
        return;
    m_enabled = wanted;
    if (wanted) {
        zwp_text_input_v3_enable(m_input);
        zwp_text_input_v3_set_content_type(
            m_input, ZWP_TEXT_INPUT_V3_CONTENT_HINT_NONE, ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NORMAL);
        const QWidget* target = textTarget();
        const QRect cursor = target->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QPoint at = target->mapTo(m_window, cursor.topLeft());
        zwp_text_input_v3_set_cursor_rectangle(m_input, at.x(), at.y(), cursor.width(), cursor.height());
    } else {
        zwp_text_input_v3_disable(m_input);
    }
    zwp_text_input_v3_commit(m_input);
    wl_display_flush(m_display);
}

// The composed text goes to the text field as a QInputMethodEvent: the committed text in
// place, the preedit after it with the input method's cursor (a byte offset, turned into
// characters).
void LayerTextInput::apply()
{
    const QString preedit = QString::fromUtf8(m_preedit);
    const QString commit = QString::fromUtf8(m_commit);
    const int cursor = m_preeditCursor < 0 ? -1 : int(QString::fromUtf8(m_preedit.left(m_preeditCursor)).size());
    m_preedit.clear();
    m_preeditCursor = -1;
    m_commit.clear();
    QWidget* target = textTarget();
    if (!target || !m_enabled)
        return;
    QList<QInputMethodEvent::Attribute> attributes;
    attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, std::max(cursor, 0), cursor < 0 ? 0 : 1);
    QInputMethodEvent event(preedit, attributes);
    event.setCommitString(commit);
    QCoreApplication::sendEvent(target, &event);
}
