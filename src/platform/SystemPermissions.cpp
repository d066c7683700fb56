// X11 and PulseAudio answers of Permissions.

#include "platform/Permissions.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <xcb/xcb.h>

#include <chrono>
#include <memory>

namespace {

// Qt's own X connection where Qt runs on xcb, else one of ours for this check.
class XConnection {
public:
    XConnection()
    {
        if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
            m_connection = x11->connection();
        if (!m_connection) {
            m_owned = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(m_owned) == 0)
                m_connection = m_owned;
        }
    }
    ~XConnection()
    {
        if (m_owned)
            xcb_disconnect(m_owned);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    [[nodiscard]] xcb_connection_t* get() const { return m_connection; }
    [[nodiscard]] xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_connection_t* m_owned = nullptr;
};

bool canReadScreen()
{
    const XConnection x;
    if (!x.get())
        return false;
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        x.get(), xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), 0, 0, 1, 1, ~0u), &error);
    free(error);
    const bool readable = reply != nullptr;
    free(reply);
    return readable;
}

// A passive grab on the root window with a key and modifier combination no
// one uses, released at once: the server lets us take global input.
bool canGrabInput()
{
    const XConnection x;
    if (!x.get())
        return false;
    const xcb_keycode_t key = xcb_get_setup(x.get())->max_keycode;
    const uint16_t modifiers = XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5 | XCB_MOD_MASK_LOCK;
    xcb_generic_error_t* error = xcb_request_check(
        x.get(), xcb_grab_key_checked(x.get(), 0, x.root(), modifiers, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool granted = error == nullptr;
    free(error);
    if (granted)
        xcb_ungrab_key(x.get(), key, x.root(), modifiers);
    xcb_flush(x.get());
    return granted;
}

// Asks the sound server for its default source, waiting at most one second.
bool soundInputReachable()
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(), pa_mainloop_free);
    if (!loop)
        return false;
    std::unique_ptr<pa_context, decltype(&pa_context_unref)> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Quillmere"), pa_context_unref);
    if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;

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

    bool found = false;
    if (runUntil([&] { return pa_context_get_state(context.get()) == PA_CONTEXT_READY; })) {
        struct Query {
            bool finished = false;
            bool found = false;
        } query;
        pa_operation* operation = pa_context_get_source_info_by_name(
            context.get(), "@DEFAULT_SOURCE@",
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
                auto* q = static_cast<Query*>(data);
                if (eol != 0)
                    q->finished = true;
                else if (info)
                    q->found = true;
            },
            &query);
        if (operation) {
            runUntil([&] { return query.finished; });
            pa_operation_unref(operation);
        }
        found = query.found;
    }
    pa_context_disconnect(context.get());
    return found;
}

// The first sound settings panel installed, with its arguments.
bool openSoundSettings()
{
    const QList<QStringList> candidates {
        { "gnome-control-center", "sound" },
        { "systemsettings", "kcm_pulseaudio" },
        { "kcmshell6", "kcm_pulseaudio" },
        { "kcmshell5", "kcm_pulseaudio" },
        { "pavucontrol-qt" },
        { "pavucontrol" },
        { "xfce4-mixer" },
    };
    for (const QStringList& candidate : candidates) {
        const QString program = QStandardPaths::findExecutable(candidate.front());
        if (!program.isEmpty())
            return QProcess::startDetached(program, candidate.mid(1));
    }
    return false;
}

class SystemPermissions final : public Permissions {
public:
    bool granted(Permission permission) override
    {
        switch (permission) {
        case Permission::screenCapture:
            return canReadScreen();
        case Permission::trustedInput:
            return canGrabInput();
        case Permission::microphone:
            return soundInputReachable();
        }
        return false;
    }

    bool request(Permission permission) override { return granted(permission); }

    bool openSettings(Permission permission) override
    {
        return permission == Permission::microphone && openSoundSettings();
    }
};

} // namespace

Permissions& systemPermissions()
{
    static SystemPermissions permissions;
    return permissions;
}
