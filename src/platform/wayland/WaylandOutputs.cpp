// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/WaylandOutputs.h"

#include <QLatin1String>

#include <algorithm>

bool WaylandOutputs::bind(wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    if (QLatin1String(interface) != QLatin1String(wl_output_interface.name))
        return false;
    auto output = std::make_unique<Output>();
    output->output
        = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 4u)));
    wl_output_add_listener(output->output, &listener, output.get());
    m_outputs.push_back(std::move(output));
    return true;
}

wl_output* WaylandOutputs::find(const QString& name, QPoint position) const
{
    for (const auto& output : m_outputs) {
        if (!name.isEmpty() && output->name == name)
            return output->output;
    }
    for (const auto& output : m_outputs) {
        if (output->position == position)
            return output->output;
    }
    return nullptr;
}

wl_output* WaylandOutputs::only() const
{
    return m_outputs.size() == 1 ? m_outputs.front()->output : nullptr;
}

const WaylandOutputs::Output* WaylandOutputs::entryOf(wl_output* output) const
{
    for (const auto& entry : m_outputs) {
        if (entry->output == output)
            return entry.get();
    }
    return nullptr;
}

QPoint WaylandOutputs::positionOf(wl_output* output) const
{
    const Output* entry = entryOf(output);
    return entry ? entry->position : QPoint();
}

int32_t WaylandOutputs::transformOf(wl_output* output) const
{
    const Output* entry = entryOf(output);
    return entry ? entry->transform : WL_OUTPUT_TRANSFORM_NORMAL;
}

int32_t WaylandOutputs::scaleOf(wl_output* output) const
{
    const Output* entry = entryOf(output);
    return entry ? entry->scale : 1;
}

void WaylandOutputs::clear()
{
    for (const auto& output : m_outputs)
        wl_output_destroy(output->output);
    m_outputs.clear();
}

const wl_output_listener WaylandOutputs::listener = {
    [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
        int32_t transform) {
        auto* output = static_cast<Output*>(data);
        output->position = QPoint(x, y);
        output->transform = transform;
    },
    [](void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {},
    [](void*, wl_output*) {},
    [](void* data, wl_output*, int32_t scale) { static_cast<Output*>(data)->scale = std::max(scale, 1); },
    [](void* data, wl_output*, const char* name) { static_cast<Output*>(data)->name = QString::fromUtf8(name); },
    [](void*, wl_output*, const char*) {},
};
