// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text from the desktop's input method (text-input-v3) for the text fields of a layer's
// window: while the layer has the keyboard and the window's focused widget takes input-method
// text, the compositor's input method (fcitx5, ibus... through input-method-v2) composes, and
// its preedit and committed text reach that widget as Qt's input-method events. Korean is
// typed this way; the layer's own keys give only what the keyboard map spells.

#include <QObject>
#include <QPointer>
#include <QString>

struct wl_display;
struct wl_surface;
struct zwp_text_input_v3;
class QWidget;

class LayerTextInput final : public QObject {
public:
    // Takes `input`, made on the layer's connection for its seat.
    LayerTextInput(zwp_text_input_v3* input, wl_display* display, QWidget* window);
    ~LayerTextInput() override;
    LayerTextInput(const LayerTextInput&) = delete;
    LayerTextInput& operator=(const LayerTextInput&) = delete;

    // The layer's surface while it is mapped, else null.
    void setSurface(wl_surface* surface);
    // Follows the window's focused widget, after the layer handed on a click or a key (a text
    // field opened or closed in a window that is never Qt's active one).
    void refresh();

private:
    static void entered(void* data, zwp_text_input_v3*, wl_surface* surface);
    static void left(void* data, zwp_text_input_v3*, wl_surface* surface);
    static void preedit(void* data, zwp_text_input_v3*, const char* text, int32_t begin, int32_t end);
    static void committed(void* data, zwp_text_input_v3*, const char* text);
    static void deleted(void* data, zwp_text_input_v3*, uint32_t before, uint32_t after);
    static void done(void* data, zwp_text_input_v3*, uint32_t serial);

    [[nodiscard]] QWidget* textTarget() const;
    void apply();

    zwp_text_input_v3* m_input;
    wl_display* m_display;
    QPointer<QWidget> m_window;
    wl_surface* m_surface = nullptr;
    bool m_focused = false; // the compositor's text-input focus is on our surface
    bool m_enabled = false;

    // What the next done event makes current.
    QByteArray m_preedit;
    int m_preeditCursor = -1; // bytes into m_preedit; -1 hides the cursor
    QByteArray m_commit;
};
