// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/OpenURL.h"

#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

namespace {

TEST(OpenURL, OpensOnlyValidUrlsWithAScheme)
{
    FakeWorkspace workspace;
    for (const QString text :
        { "https://translate.google.com/?sl=auto&tl=ko", "file:///tmp/a%20b.pdf", "mailto:someone@example.com" })
        openURL(text, workspace);
    for (const QString text : { "", "not a url", "http://exa mple.com", "/tmp/file.png" })
        openURL(text, workspace);
    // Counts both loops together: three accepted, none of the four rejected. It has to be an
    // ASSERT, since the indexing below needs three entries.
    ASSERT_EQ(workspace.openedUrls.size(), 3);
    EXPECT_EQ(workspace.openedUrls[0].host(), "translate.google.com");
    EXPECT_EQ(workspace.openedUrls[1].toLocalFile(), "/tmp/a b.pdf");
    EXPECT_EQ(workspace.openedUrls[2].scheme(), "mailto");
}

TEST(OpenURL, IgnoresAFailureToOpen)
{
    FakeWorkspace workspace;
    workspace.succeeds = false;
    openURL("https://example.com", workspace);
    EXPECT_EQ(workspace.openedUrls.size(), 1);
}

} // namespace
