// SPDX-License-Identifier: GPL-3.0-or-later
// X11 and PulseAudio answers of Permissions.

#include "platform/Permissions.h"

#include "platform/PlatformLoader.h"
#include "platform/kwin/KWinScreenshot.h"
#include "platform/portal/PortalScreenshot.h"
#include "platform/pulse/SoundInputCheck.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdlib>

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

// A 1 x 1 read of the root window, and whether Composite (the grab without
// hiding our windows) is there.
PermissionState screenState()
{
    // X sees only X windows there: KWin or wlroots' compositor hands out its pictures, or the
    // desktop's screenshot service reads the screen, if the desktop has one.
    if (PlatformLoader::xSeesOnlyXPrograms()) {
        if (KWinScreenshot::available())
            return { true, PermissionProblem::throughKWin };
        if (PlatformLoader::pictureSource() == PlatformLoader::PictureSource::screencopy)
            return { true, PermissionProblem::throughCompositor };
        return PortalScreenshot::available() ? PermissionState { true, PermissionProblem::throughPortal }
                                             : PermissionState { false, PermissionProblem::waylandSession };
    }
    const XConnection x;
    if (!x.get())
        return { false, PermissionProblem::noDisplay };
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        x.get(), xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), 0, 0, 1, 1, ~0u), &error);
    free(error);
    const bool readable = reply != nullptr;
    free(reply);
    if (!readable)
        return { false, PermissionProblem::screenUnreadable };
    constexpr char composite[] = "Composite";
    xcb_query_extension_reply_t* extension
        = xcb_query_extension_reply(x.get(), xcb_query_extension(x.get(), sizeof composite - 1, composite), nullptr);
    const bool hasComposite = extension && extension->present;
    free(extension);
    return { true, hasComposite ? PermissionProblem::none : PermissionProblem::noComposite };
}

// Whether the session lets a program take global input at all; which grabs
// are free is for the hook that takes them.
PermissionState inputState()
{
    if (const PlatformLoader::Capability input = PlatformLoader::inputOverOtherPrograms(); !input.available)
        return { false, input.reason };
    const XConnection x;
    if (!x.get())
        return { false, PermissionProblem::noDisplay };
    return { true };
}

PermissionState microphoneState()
{
    const SoundServerCheck check = checkSoundInput();
    switch (check.input) {
    case SoundInput::available:
        return { true, check.pipeWire ? PermissionProblem::none : PermissionProblem::ownSoundRecorded };
    case SoundInput::noSource:
        return { false, PermissionProblem::noInputSource };
    case SoundInput::noServer:
        break;
    }
    return { false, PermissionProblem::noSoundServer };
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
    bool granted(Permission permission) override { return state(permission).granted; }

    PermissionState state(Permission permission) override
    {
        switch (permission) {
        case Permission::screenCapture:
            return screenState();
        case Permission::trustedInput:
            return inputState();
        case Permission::microphone:
            return microphoneState();
        }
        return {};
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
