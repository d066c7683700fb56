// SPDX-License-Identifier: GPL-3.0-or-later
// What the loader picks where Qt has no desktop (offscreen), and what a Wayland session allows.

#include "platform/PlatformLoader.h"
#include "platform/GlobalInput.h"
#include "platform/ScreenFrames.h"

#include <gtest/gtest.h>

namespace {

using PlatformLoader::Capability;

TEST(PlatformLoader, AWaylandSessionTakesInputAndSamplesOfOtherProgramsAway)
{
    EXPECT_EQ(PlatformLoader::inputOverOtherPrograms(), Capability { true });
    EXPECT_EQ(PlatformLoader::screenSamples(), Capability { true });
    for (const char* variable : { "XDG_SESSION_TYPE", "WAYLAND_DISPLAY" }) {
        qputenv(variable, variable == std::string("WAYLAND_DISPLAY") ? "wayland-0" : "wayland");
        const Capability off { false, PermissionProblem::waylandSession };
        EXPECT_EQ(PlatformLoader::inputOverOtherPrograms(), off) << variable;
        EXPECT_EQ(PlatformLoader::screenSamples(), off) << variable;
        EXPECT_TRUE(PlatformLoader::inputShapeNeedsRemap()) << variable;
        qunsetenv(variable);
    }
    EXPECT_FALSE(PlatformLoader::inputShapeNeedsRemap());
}

TEST(PlatformLoader, WithoutAnXDisplayUnderQtEveryServiceSaysNotHere)
{
    EXPECT_EQ(PlatformLoader::pictureSource(), PlatformLoader::PictureSource::none);
    EXPECT_FALSE(ScreenRecording::available());
    const std::unique_ptr<GlobalInput> input = GlobalInput::createForDesktop();
    ASSERT_TRUE(input);
    EXPECT_FALSE(input->start([](const GlobalInputEvent&) { return true; }));
    EXPECT_FALSE(input->setRightButtonGrabbed(true));
    EXPECT_FALSE(input->setGrabbedKeys({ { 1, 0x20000 } }));
    EXPECT_TRUE(input->setGrabbedKeys({}));
}

} // namespace
