// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ScreenGrab.h"

#include "platform/FloatingWindow.h"
#include "platform/GrabPlan.h"
#include "platform/PlatformLoader.h"
#include "platform/kwin/KWinScreenshot.h"
#include "platform/portal/PortalScreenshot.h"
#include "platform/wayland/Screencopy.h"
#include "platform/x11/X11Grab.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <map>

namespace ScreenGrab {
namespace {

constexpr int settleMilliseconds = 150; // for the server to take hidden windows off the screen
// For XWayland and the compositor to take hidden windows and layers off the output: one frame
// (on headless sway none was needed in 20 of 20 tries; connecting for the picture takes longer).
constexpr int screencopySettleMilliseconds = 16;

void answerLater(std::function<void(const QImage&)> onDone, QImage image)
{
    QTimer::singleShot(0, qApp, [onDone = std::move(onDone), image = std::move(image)] { onDone(image); });
}

QImage fitted(QImage image, QSize target)
{
    if (image.isNull() || image.size() == target)
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Hides our listed windows that are shown, in the order of the list (the callers list them
// bottom first), not in the order of topLevelWidgets(), which is a set: bringing each to the
// front again afterwards restores how they were stacked.
std::vector<QPointer<QWidget>> hideOurs(const std::vector<quint32>& excluding)
{
    std::map<quint32, QWidget*> ours;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (const auto id = static_cast<quint32>(widget->internalWinId()))
            ours[id] = widget;
    }
    std::vector<QPointer<QWidget>> hidden;
    for (quint32 id : excluding) {
        const auto found = ours.find(id);
        if (found == ours.end() || !found->second->isVisible())
            continue; // not ours, already hidden, or listed twice
        found->second->hide();
        hidden.emplace_back(found->second);
    }
    // The settling time counts from when the server has unmapped them, however busy it is.
    if (!hidden.empty())
        FloatingWindow::waitForServer();
    return hidden;
}

void showAgain(const std::vector<QPointer<QWidget>>& hidden)
{
    for (const QPointer<QWidget>& widget : hidden) {
        if (widget) {
            widget->show();
            FloatingWindow::orderFront(widget);
        }
    }
}

// Without Composite the only picture is the screen itself: hide our listed windows, wait, read
// it and show them again, whatever the read gave.
void grabWithoutComposite(quint32 output, const std::vector<quint32>& excluding, QSize target,
                          std::function<void(const QImage&)> onDone)
{
    const std::vector<QPointer<QWidget>> hidden = hideOurs(excluding);
    QTimer::singleShot(settleMilliseconds, qApp, [output, target, hidden, onDone = std::move(onDone)] {
        const std::optional<QRect> display = X11Grab::outputRect(output);
        const QImage image = display ? fitted(X11Grab::root(*display), target) : QImage();
        showAgain(hidden);
        onDone(image);
    });
}

ServiceProblem lastProblem = ServiceProblem::none;

ServiceProblem problemOf(PortalScreenshot::Outcome outcome)
{
    switch (outcome) {
    case PortalScreenshot::Outcome::taken:
        return ServiceProblem::none;
    case PortalScreenshot::Outcome::refused:
        return ServiceProblem::refused;
    case PortalScreenshot::Outcome::noAnswer:
        return ServiceProblem::noAnswer;
    case PortalScreenshot::Outcome::unavailable:
        return ServiceProblem::unavailable;
    case PortalScreenshot::Outcome::unreadable:
        return ServiceProblem::unreadable;
    }
    return ServiceProblem::unavailable;
}

// In a Wayland session X sees only X windows: the desktop's screenshot service gives the whole
// desktop, every surface on it, so our windows are hidden as without Composite. `display` is
// in the X screen's pixels, which the picture covers whole (at its own scale).
void grabThroughPortal(QRect display, const std::vector<quint32>& excluding, QSize target,
                       std::function<void(const QImage&)> onDone)
{
    const std::vector<QPointer<QWidget>> hidden = hideOurs(excluding);
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QSize screen = primary ? primary->virtualSize() * primary->devicePixelRatio() : QSize();
    QTimer::singleShot(settleMilliseconds, qApp, [=, onDone = std::move(onDone)] {
        PortalScreenshot::take([=](const PortalScreenshot::Result& result) {
            showAgain(hidden);
            lastProblem = problemOf(result.outcome);
            QImage image;
            if (!result.picture.isNull() && !screen.isEmpty()) {
                const double sx = double(result.picture.width()) / screen.width();
                const double sy = double(result.picture.height()) / screen.height();
                const QRect part = QRectF(display.x() * sx, display.y() * sy, display.width() * sx,
                                          display.height() * sy).toAlignedRect();
                image = fitted(result.picture.copy(part), target);
            }
            onDone(image);
        });
    });
}

// KDE's compositor reads the display's area itself, our windows hidden as for the portal.
void grabThroughKWin(
    QRect display, const std::vector<quint32>& excluding, QSize target, std::function<void(const QImage&)> onDone)
{
    const std::vector<QPointer<QWidget>> hidden = hideOurs(excluding);
    QTimer::singleShot(settleMilliseconds, qApp, [=, onDone = std::move(onDone)] {
        KWinScreenshot::takeArea(display, [=](const KWinScreenshot::Result& result) {
            showAgain(hidden);
            lastProblem = result.problem;
            onDone(fitted(result.picture, target));
        });
    });
}

// On a wlroots desktop the compositor hands out the output's frame itself (wlr-screencopy):
// every surface is in it, so our listed windows are hidden until the compositor has shown a
// frame without them. The frame is the display's own, at the output's pixels.
void grabThroughScreencopy(const ScreenInfo& screen, QRect display, const std::vector<quint32>& excluding, QSize target,
    std::function<void(const QImage&)> onDone)
{
    const std::vector<QPointer<QWidget>> hidden = hideOurs(excluding);
    const int settle = hidden.empty() ? 0 : screencopySettleMilliseconds;
    QTimer::singleShot(settle, qApp, [=, name = screen.id, onDone = std::move(onDone)] {
        screencopyOutput(name, display.topLeft(), [=](const QImage& picture) {
            showAgain(hidden);
            onDone(fitted(picture, target));
        });
    });
}

} // namespace

std::optional<quint32> displayID(const ScreenInfo& screen)
{
    if (screen.id.isEmpty() || PlatformLoader::pictureSource() == PlatformLoader::PictureSource::none)
        return std::nullopt;
    return X11Grab::outputID(screen.id);
}

void image(const ScreenInfo& screen, const std::vector<quint32>& excluding, std::optional<QSizeF> size,
           std::function<void(const QImage&)> onDone)
{
    const std::optional<quint32> output = displayID(screen);
    const std::optional<QRect> display = output ? X11Grab::outputRect(*output) : std::nullopt;
    const std::optional<QSize> target = GrabPlan::targetSize(size, screen.frame.size(), screen.scale);
    if (!display || !target) {
        answerLater(std::move(onDone), QImage());
        return;
    }
    switch (PlatformLoader::pictureSource()) {
    case PlatformLoader::PictureSource::screencopy:
        grabThroughScreencopy(screen, *display, excluding, *target, std::move(onDone));
        return;
    case PlatformLoader::PictureSource::portal:
        grabThroughPortal(*display, excluding, *target, std::move(onDone));
        return;
    case PlatformLoader::PictureSource::kwin:
        grabThroughKWin(*display, excluding, *target, std::move(onDone));
        return;
    case PlatformLoader::PictureSource::x11Screen:
        grabWithoutComposite(*output, excluding, *target, std::move(onDone));
        return;
    case PlatformLoader::PictureSource::x11Composite:
        answerLater(std::move(onDone), X11Grab::composite(*display, excluding, *target));
        return;
    case PlatformLoader::PictureSource::none:
        break;
    }
    answerLater(std::move(onDone), QImage());
}

ServiceProblem lastServiceProblem()
{
    return lastProblem;
}

} // namespace ScreenGrab
