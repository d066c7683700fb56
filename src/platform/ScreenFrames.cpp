/*
 * Puts the X11 live screen behind the ScreenFrames interface, so that recording code needs no X11
 * types. open() builds the object and hands it out only if its screen opened; the other functions
 * answer from X11Grab directly.
 */
#include "platform/ScreenFrames.h"

#include "platform/x11/X11Grab.h"

#include <QGuiApplication>

namespace {

class X11Frames : public ScreenFrames {
public:
    X11Frames(const QRect& area, const std::vector<quint32>& excluded, int levelLimit)
        : m_screen(area, excluded, levelLimit)
    {
    }

    [[nodiscard]] bool isOpen() const { return m_screen.isOpen(); }
    bool changed() override { return m_screen.changed(); }
    bool waitForDrawing(int milliseconds) override { return m_screen.waitForDrawing(milliseconds); }
    QImage picture() override { return m_screen.picture(); }

private:
    X11Grab::LiveScreen m_screen;
};

} // namespace

namespace ScreenRecording {

bool available()
{
    // The order matters: the X server is asked about Composite only once the application is known
    // to run on xcb.
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb") && X11Grab::canComposite();
}

std::optional<QRect> displayPixels(quint32 displayID)
{
    return X11Grab::outputRect(displayID);
}

std::unique_ptr<ScreenFrames> open(const QRect& area, const std::vector<quint32>& excluded, int levelLimit)
{
    auto frames = std::make_unique<X11Frames>(area, excluded, levelLimit);
    // isOpen() is not part of ScreenFrames, so it is checked here while the concrete type is
    // known.
    if (!frames->isOpen())
        return nullptr;
    return frames;
}

} // namespace ScreenRecording
