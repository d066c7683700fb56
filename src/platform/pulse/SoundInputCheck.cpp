// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/SoundInputCheck.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <cstring>
#include <memory>

SoundServerCheck checkSoundInput(std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(), pa_mainloop_free);
    if (!loop)
        return {};
    std::unique_ptr<pa_context, decltype(&pa_context_unref)> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Quillmere"), pa_context_unref);
    if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return {};

    // One blocking turn of the loop at most 50 ms long, until done or the deadline.
    const auto runUntil = [&](auto done) {
        while (!done() && Clock::now() < deadline) {
            const pa_context_state_t state = pa_context_get_state(context.get());
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
                return false;
            if (pa_mainloop_prepare(loop.get(), 50'000) < 0 || pa_mainloop_poll(loop.get()) < 0
                || pa_mainloop_dispatch(loop.get()) < 0)
                return false;
        }
        return done();
    };

    if (!runUntil([&] { return pa_context_get_state(context.get()) == PA_CONTEXT_READY; })) {
        pa_context_disconnect(context.get());
        return {};
    }
    struct Query {
        bool finished = false;
        bool found = false;
        bool pipeWire = false;
        int answers = 0;
    } query;
    pa_operation* source = pa_context_get_source_info_by_name(
        context.get(), "@DEFAULT_SOURCE@",
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* q = static_cast<Query*>(data);
            if (eol != 0)
                ++q->answers;
            else if (info)
                q->found = true;
        },
        &query);
    pa_operation* server = pa_context_get_server_info(
        context.get(),
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* q = static_cast<Query*>(data);
            q->pipeWire = info && info->server_name && std::strstr(info->server_name, "PipeWire");
            ++q->answers;
        },
        &query);
    const int asked = (source ? 1 : 0) + (server ? 1 : 0);
    runUntil([&] { return query.answers >= asked; });
    for (pa_operation* operation : { source, server }) {
        if (operation)
            pa_operation_unref(operation);
    }
    pa_context_disconnect(context.get());
    return { query.found ? SoundInput::available : SoundInput::noSource, query.pipeWire };
}
