// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A wayland-client connection of its own to the compositor's wlr-screencopy: frames of one
// output, one at a time, copied into a shared-memory buffer that the next frame reuses. Used
// from one thread; it waits only where asked to (`dispatch`).

#include "platform/wayland/WaylandOutputs.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <optional>

struct zwlr_screencopy_manager_v1;
struct zwlr_screencopy_frame_v1;

// The output's own buffer as a picture the right way up: a turned or mirrored output (a
// wl_output_transform) gives its frames as its buffer holds them.
[[nodiscard]] QImage uprightPicture(const QImage& buffer, int32_t transform);

class ScreencopyConnection {
public:
    // Connects to WAYLAND_DISPLAY and learns the globals and outputs; null when there is no
    // compositor or it offers no screencopy.
    [[nodiscard]] static std::unique_ptr<ScreencopyConnection> open();
    ~ScreencopyConnection();
    ScreencopyConnection(const ScreencopyConnection&) = delete;
    ScreencopyConnection& operator=(const ScreencopyConnection&) = delete;

    // Picks the output named `name`, else the one whose top-left corner is at `position` (the
    // compositor's coordinates, which XWayland shares), else the only one; false when none is.
    bool chooseOutput(const QString& name, QPoint position);
    // The chosen output's top-left corner in the compositor's coordinates.
    [[nodiscard]] QPoint outputPosition() const;

    // Asks for the chosen output's next frame, or that of `region` of it (the output's own
    // coordinates, as it is shown); with the pointer drawn in when `pointer`. With `afterChange`
    // the compositor copies only once something changed since the frame before.
    void capture(std::optional<QRect> region, bool pointer, bool afterChange);

    enum class State { idle, waiting, ready, failed };
    [[nodiscard]] State state() const { return m_state; }
    // Reads what the compositor sent, waiting at most `milliseconds` for it (0: only what is
    // there); false once the connection is broken, which fails the frame asked for.
    bool dispatch(int milliseconds);
    // The socket to watch for what the compositor sends.
    [[nodiscard]] int fd() const;

    // The frame the compositor copied (state ready), upright as the output shows it.
    [[nodiscard]] QImage picture() const;

private:
    explicit ScreencopyConnection(wl_display* display);
    static const wl_registry_listener registryListener;
    static const struct zwlr_screencopy_frame_v1_listener frameListener;
    struct Layout {
        uint32_t shmFormat = 0;
        QImage::Format format = QImage::Format_Invalid;
        QSize size;
        uint32_t stride = 0;
        bool operator==(const Layout&) const = default;
    };
    void offered(const Layout& layout);
    void copy();
    void releaseBuffer();

    wl_display* m_display;
    wl_shm* m_shm = nullptr;
    zwlr_screencopy_manager_v1* m_manager = nullptr;
    uint32_t m_managerVersion = 0;
    WaylandOutputs m_outputs;
    wl_output* m_output = nullptr;
    zwlr_screencopy_frame_v1* m_frame = nullptr;
    State m_state = State::idle;
    bool m_afterChange = false;
    bool m_upsideDown = false;
    bool m_copying = false;
    // The region cut from the upright frame of a turned output, in its buffer's pixels.
    std::optional<QRect> m_cut;

    // The layout the frame asked for is offered in (the first one QImage reads), and the
    // buffer kept from the frame before in the layout it had.
    Layout m_offered;
    Layout m_bufferLayout;
    wl_buffer* m_buffer = nullptr;
    uchar* m_data = nullptr;
    size_t m_bytes = 0;
};
