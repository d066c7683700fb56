// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/X11ScreenFrames.h"

#include "platform/x11/X11Grab.h"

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

std::unique_ptr<ScreenFrames> openX11ScreenFrames(
    const QRect& area, const std::vector<quint32>& excluded, int levelLimit)
{
    auto frames = std::make_unique<X11Frames>(area, excluded, levelLimit);
    if (!frames->isOpen())
        return nullptr;
    return frames;
}
