// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/TopButton.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(TopButton, ShowsTheSymbolBeforeTheTitleWhenItExists)
{
    std::unique_ptr<QPushButton> button(topButton("Print", "printer", [] {}));
    EXPECT_EQ(button->text(), "Print");
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_EQ(button->layoutDirection(), Qt::LeftToRight);
    EXPECT_FALSE(button->isFlat());
}

TEST(TopButton, FallsBackToTextOnly)
{
    for (const QString symbol : { "", "no.such.symbol" }) {
        std::unique_ptr<QPushButton> button(topButton("Export", symbol, [] {}));
        EXPECT_EQ(button->text(), "Export");
        EXPECT_TRUE(button->icon().isNull());
    }
}

TEST(TopButton, RunsItsActionOnClick)
{
    int clicks = 0;
    std::unique_ptr<QPushButton> button(topButton("Trash", "trash", [&] { ++clicks; }));
    QTest::mouseClick(button.get(), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    // The slot is another button's click, which emits clicked on target; one spy entry therefore
    // shows that the mouse click reached the receiver exactly once.
    QPushButton target;
    QSignalSpy spy(&target, &QPushButton::clicked);
    std::unique_ptr<QPushButton> slotted(topButton("Open", "folder", &target, SLOT(click())));
    QTest::mouseClick(slotted.get(), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
}

} // namespace
