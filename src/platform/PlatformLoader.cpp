// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PlatformLoader.h"

#include "platform/DesktopLayer.h"
#include "platform/DesktopShortcuts.h"
#include "platform/GlobalInput.h"
#include "platform/PointerClicks.h"
#include "platform/ScreenFrames.h"
#include "platform/SoundCapture.h"
#include "platform/WaylandSession.h"
#include "platform/kwin/KGlobalAccelShortcut.h"
#include "platform/kwin/KWinScreenshot.h"
#include "platform/portal/PortalScreenCast.h"
#include "platform/portal/PortalScreenFrames.h"
#include "platform/pulse/PulseSoundCapture.h"
#include "platform/wayland/DataControlClipboard.h"
#include "platform/wayland/LayerSurface.h"
#include "platform/wayland/Screencopy.h"
#include "platform/wayland/ScreencopyFrames.h"
#include "platform/x11/X11GlobalInput.h"
#include "platform/x11/X11Grab.h"
#include "platform/x11/X11PointerClicks.h"
#include "platform/x11/X11ScreenFrames.h"

#include <QGuiApplication>
#include <QKeySequence>

namespace {

bool onX11()
{
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb");
}

// Where no backend sees the desktop's input: it observes nothing and holds no grab.
class NullGlobalInput final : public GlobalInput {
public:
    bool start(Handler) override { return false; }
    bool setRightButtonGrabbed(bool) override { return false; }
    bool setGrabbedKeys(const std::vector<KeyCombination>& keys) override { return keys.empty(); }
};

} // namespace

namespace PlatformLoader {

Capability inputOverOtherPrograms()
{
    if (xSeesOnlyXPrograms())
        return { false, PermissionProblem::waylandSession };
    return { true };
}

Capability screenSamples()
{
    if (!xSeesOnlyXPrograms())
        return { true };
    // In a Wayland session they come from the screen sharing a recording was allowed, never
    // asked for; wlroots' portal cannot share without a GPU, and a screencopy frame of the whole
    // output each time costs more than scene detection may.
    // The kept answer first: without one the bus is not asked (it would start the portal).
    if (pictureSource() != PictureSource::screencopy && PortalScreenCast::allowedBefore()
        && PortalScreenCast::available())
        return { true };
    return { false, PermissionProblem::waylandSession };
}

bool prepareQtBackend()
{
    return WaylandSession::prepareBackend();
}

void shareClipboardWithDesktop()
{
    if (onX11() && xSeesOnlyXPrograms() && waylandOffersDataControl())
        shareClipboardThroughDataControl();
}

PictureSource pictureSource()
{
    if (!onX11())
        return PictureSource::none;
    if (xSeesOnlyXPrograms())
        return KWinScreenshot::available() ? PictureSource::kwin
            : waylandOffersScreencopy()    ? PictureSource::screencopy
                                           : PictureSource::portal;
    return X11Grab::canComposite() ? PictureSource::x11Composite : PictureSource::x11Screen;
}

bool inputShapeNeedsRemap()
{
    return xSeesOnlyXPrograms();
}

bool overlaysAreLayers()
{
    return onX11() && xSeesOnlyXPrograms() && waylandOffersLayers();
}

bool keyboardOnlyFromCompositor()
{
    // wlroots desktops are known by a protocol of wlroots' own.
    return onX11() && xSeesOnlyXPrograms() && waylandOffersScreencopy();
}

bool xSeesOnlyXPrograms()
{
    return WaylandSession::active();
}

} // namespace PlatformLoader

std::unique_ptr<GlobalInput> GlobalInput::createForDesktop()
{
    std::unique_ptr<GlobalInput> input = onX11() ? createX11GlobalInput() : nullptr;
    if (!input)
        return std::make_unique<NullGlobalInput>();
    return input;
}

std::unique_ptr<PointerClicks> PointerClicks::open()
{
    // XWayland's raw events come only from X programs' windows.
    if (!onX11() || PlatformLoader::xSeesOnlyXPrograms())
        return nullptr;
    return openX11PointerClicks();
}

std::unique_ptr<DesktopLayer> DesktopLayer::createForDesktop(
    QWidget* window, const QString& outputName, QPoint outputPosition)
{
    if (!PlatformLoader::overlaysAreLayers())
        return nullptr;
    return openLayerSurface(window, outputName, outputPosition);
}

bool DesktopShortcuts::registerToggle(const QString& title, std::function<void()> onPressed)
{
    // On X the global input hook's Ctrl+Alt serves.
    if (!PlatformLoader::xSeesOnlyXPrograms())
        return false;
    const int key = QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W)[0].toCombined();
    return KGlobalAccelShortcut::registerAction(QStringLiteral("toggle"), title, key, std::move(onPressed));
}

std::unique_ptr<SoundCapture> openSoundCapture(bool microphone)
{
    return openPulseSoundCapture(microphone);
}

namespace ScreenRecording {

namespace {

// XWayland's Composite sees only X windows: a recording there would be black around them, so
// a Wayland session records the compositor's own frames where it hands them out (wlroots
// desktops), else what the desktop's screen sharing gives.
bool throughCompositor()
{
    return PlatformLoader::xSeesOnlyXPrograms();
}

} // namespace

bool available()
{
    if (!onX11())
        return false;
    if (throughCompositor())
        return waylandOffersScreencopy() || PortalScreenCast::available();
    return X11Grab::canComposite();
}

bool leavesOutOurWindows()
{
    return !throughCompositor();
}

std::optional<QRect> displayPixels(quint32 displayID)
{
    return X11Grab::outputRect(displayID);
}

std::unique_ptr<ScreenFrames> open(const QRect& area, const QRect& display, const std::vector<quint32>& excluded,
    int levelLimit, ScreenFramesProblem* problem)
{
    *problem = ScreenFramesProblem::none;
    if (throughCompositor()) {
        return waylandOffersScreencopy() ? openScreencopyFrames(area, display, problem)
                                         : openPortalScreenFrames(area, display, problem);
    }
    std::unique_ptr<ScreenFrames> frames = openX11ScreenFrames(area, excluded, levelLimit);
    if (!frames)
        *problem = ScreenFramesProblem::notComposable;
    return frames;
}

void endSharing()
{
    endKeptPortalSharing();
}

} // namespace ScreenRecording
