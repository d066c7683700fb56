// SPDX-License-Identifier: GPL-3.0-or-later
// The capture choice pop-up on the offscreen platform: its rows, its one answer
// and the ways of closing it without one.

#include "capture/CaptureChoice.h"
#include "platform/Defaults.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// Puts a pop-up on screen before the test body and takes away whatever is left afterwards.
// CaptureChoice is reached through static functions, so a panel left open would still be there for
// the next test. What the callback receives lands in answers as copy and save, in that order.
class CaptureChoiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Rows are looked up by their English titles, so the language has to be set before show
        // builds them.
        Defaults::set("app.lang", "en");
        CaptureChoice::show(area, [this](bool copy, bool save) { answers.push_back({ copy, save }); });
        ASSERT_TRUE(CaptureChoice::panel());
        panel = CaptureChoice::panel();
    }
    void TearDown() override
    {
        if (CaptureChoice::panel())
            CaptureChoice::panel()->onCancel();
        QApplication::processEvents();
    }

    // Gives null when no row has the title, which is how the first test notices a missing row.
    ChoiceButton* button(const QString& title) const
    {
        for (ChoiceButton* row : panel->findChildren<ChoiceButton*>()) {
            if (row->title() == title)
                return row;
        }
        return nullptr;
    }

    // A release reports no button as held, the way Qt itself describes the moment after the last
    // button goes up.
    static void send(QWidget* to, QEvent::Type type, QPointF at)
    {
        QMouseEvent event(type, at, to->mapToGlobal(at), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to, &event);
    }

    static void click(QWidget* row)
    {
        send(row, QEvent::MouseButtonPress, QPointF(5, 5));
        send(row, QEvent::MouseButtonRelease, QPointF(5, 5));
    }

    void pressEscape() const
    {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(panel, &escape);
    }

    const QRectF area { 200, 300, 240, 120 };
    QPointer<CaptureChoicePanel> panel;
    std::vector<std::pair<bool, bool>> answers;
};

} // namespace

TEST_F(CaptureChoiceTest, ThreeRowsBelowTheAreaWithItsOutline)
{
    for (const char* title : { "Copy", "Save", "Cancel" })
        EXPECT_TRUE(button(title)) << title;
    // After fromQt y grows upwards, so QRectF::bottom() is the pop-up's upper edge: the area
    // starts at y 300 and the edge is expected at 290.
    const QRectF frame = geometry::fromQt(QRectF(panel->geometry()), Screens::primaryBottom());
    EXPECT_NEAR(frame.bottom(), area.top() - 10, 1) << "10 points below the area";
    EXPECT_NEAR(frame.center().x(), area.center().x(), 1);
    ASSERT_TRUE(CaptureChoice::areaFrame());
    EXPECT_EQ(geometry::fromQt(QRectF(CaptureChoice::areaFrame()->geometry()), Screens::primaryBottom()),
        area.adjusted(-3, -3, 3, 3));
}

TEST_F(CaptureChoiceTest, SaveAnswersOnceEvenWhenTheCancelPathRunsWhileClosing)
{
    // Copied because closing may destroy the panel together with its onCancel member, and the copy
    // can still be called then.
    const std::function<void()> cancelWhileClosing = panel->onCancel;
    click(button("Save"));
    cancelWhileClosing();
    EXPECT_EQ(answers, (std::vector<std::pair<bool, bool>> { { false, true } }));
    EXPECT_FALSE(CaptureChoice::panel());
    EXPECT_FALSE(CaptureChoice::areaFrame());
}

TEST_F(CaptureChoiceTest, CopyAnswersCopy)
{
    click(button("Copy"));
    EXPECT_EQ(answers, (std::vector<std::pair<bool, bool>> { { true, false } }));
}

TEST_F(CaptureChoiceTest, CancelEscapeAndLosingFocusNeverAnswer)
{
    click(button("Cancel"));
    EXPECT_FALSE(CaptureChoice::panel());

    // Shows a fresh pop-up by hand. The fixture object stays the same, so the last check on
    // answers covers all three ways of closing.
    SetUp();
    pressEscape();
    EXPECT_FALSE(CaptureChoice::panel());

    SetUp();
    panel->onCancel(); // what losing the keyboard calls
    EXPECT_FALSE(CaptureChoice::panel());
    EXPECT_TRUE(answers.empty());
}

TEST_F(CaptureChoiceTest, ReleaseOutsideTheRowDoesNothing)
{
    ChoiceButton* save = button("Save");
    send(save, QEvent::MouseButtonPress, QPointF(5, 5));
    EXPECT_EQ(save->background(), QColor::fromRgbF(0.25F, 0.35F, 0.44F));
    // 30 points left of the row. The event is still sent to the row, as Qt does for the widget
    // that took the press.
    send(save, QEvent::MouseButtonRelease, QPointF(-30, 5));
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(CaptureChoice::panel(), panel);
    EXPECT_FALSE(save->background().isValid());
}

TEST_F(CaptureChoiceTest, SecondShowClosesTheFirstWithoutAnswering)
{
    const QPointer<CaptureChoicePanel> first = panel;
    bool secondAnswered = false;
    CaptureChoice::show(area, [&](bool, bool) { secondAnswered = true; });
    QApplication::processEvents();
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    // button() searches panel, so it must point at the second pop-up before the click.
    panel = CaptureChoice::panel();
    click(button("Copy"));
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(secondAnswered);
}
