// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The compositor's outputs as one connection's registry announces them, each
// with its name, place, turn and scale, and the one that shows a display X knows.

#include <QPoint>
#include <QString>

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <vector>

class WaylandOutputs {
public:
    // Binds the registry's global `name` when it is an output; whether it was one.
    bool bind(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    // The output of that name, else the one at that place (XWayland names its outputs
    // on its own, XWAYLAND0..., but places them as the compositor does); null when none is.
    [[nodiscard]] wl_output* find(const QString& name, QPoint position) const;
    // The only output, or null when there are several or none.
    [[nodiscard]] wl_output* only() const;
    // The top-left corner of one of these outputs in the compositor's coordinates.
    [[nodiscard]] QPoint positionOf(wl_output* output) const;
    // How one of these outputs is turned or mirrored (a wl_output_transform).
    [[nodiscard]] int32_t transformOf(wl_output* output) const;
    // Its buffer's pixels per point of the compositor's coordinates.
    [[nodiscard]] int32_t scaleOf(wl_output* output) const;
    // Destroys the outputs; called before the connection closes.
    void clear();

private:
    struct Output {
        wl_output* output = nullptr;
        QString name;
        QPoint position;
        int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
        int32_t scale = 1;
    };
    [[nodiscard]] const Output* entryOf(wl_output* output) const;
    static const wl_output_listener listener;
    std::vector<std::unique_ptr<Output>> m_outputs;
};
