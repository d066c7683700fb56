// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeCanvasHost.h"

#include "memo/CanvasRules.h"
#include "memo/CanvasTextField.h"
#include "memo/CanvasView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int canvasWidth = 400;
// The flip between y-up points and widget rows depends on this height: y 250 is row 50, and 150 is
// its own mirror row. Tests that use such literal rows must change along with it.
constexpr int canvasHeight = 300;

class CanvasViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        canvas.resize(canvasWidth, canvasHeight);
        canvas.setHost(&host);
    }

    // Points in the canvas's y-up coordinates.
    static QPointF qt(QPointF yUp) { return { yUp.x(), canvasHeight - yUp.y() }; }

    void mouse(QEvent::Type type, QPointF yUp, Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, qt(yUp), canvas.mapToGlobal(qt(yUp)), button, held, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &event);
    }
    void press(QPointF p, Qt::MouseButton button = Qt::LeftButton) { mouse(QEvent::MouseButtonPress, p, button); }
    void release(QPointF p, Qt::MouseButton button = Qt::LeftButton) { mouse(QEvent::MouseButtonRelease, p, button); }
    void dragTo(QPointF p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(QEvent::MouseMove, qt(p), canvas.mapToGlobal(qt(p)), Qt::NoButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(&canvas, &event);
    }
    void stroke(std::initializer_list<QPointF> points)
    {
        press(*points.begin());
        for (auto p = points.begin() + 1; p != points.end(); ++p)
            dragTo(*p);
        release(*(points.end() - 1));
    }
    void click(QPointF p)
    {
        press(p);
        release(p);
    }
    bool key(
        QWidget* target, Qt::Key keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent event(QEvent::KeyPress, keyCode, modifiers, text);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    static void inputMethod(QWidget* field, const QString& preedit, const QString& commit = {})
    {
        QInputMethodEvent event(preedit, {});
        event.setCommitString(commit);
        QApplication::sendEvent(field, &event);
    }

    // What the canvas paints over a transparent window.
    QImage rendered()
    {
        QImage image(canvas.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // Without the DrawWindowBackground flag, spots the canvas does not paint stay transparent,
        // so alpha 0 means nothing was drawn there.
        canvas.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    }

    // Declared before the canvas and so destroyed after it, because the canvas is given a pointer
    // to this host.
    FakeCanvasHost host;
    CanvasView canvas;
};

TEST_F(CanvasViewTest, PenClickLeavesOneDotAndReportsOnce)
{
    click({ 50, 60 });
    ASSERT_EQ(canvas.items().size(), 1u);
    const MemoItem& dot = canvas.items()[0];
    EXPECT_EQ(dot.points, std::vector<QPointF> { QPointF(50, 60) });
    EXPECT_EQ(dot.color, host.currentColor);
    EXPECT_EQ(dot.width, 4);
    EXPECT_EQ(dot.alpha, 1.0);
    EXPECT_FALSE(dot.isText());
    EXPECT_EQ(host.changes, 1);
}

TEST_F(CanvasViewTest, PenDragKeepsEveryPointInYUpOrder)
{
    press({ 10, 10 });
    dragTo({ 20, 30 });
    EXPECT_TRUE(canvas.hasStrokes());
    EXPECT_TRUE(canvas.items().empty());
    dragTo({ 40, 50 });
    release({ 40, 50 });
    ASSERT_EQ(canvas.items().size(), 1u);
    EXPECT_EQ(canvas.items()[0].points, (std::vector<QPointF> { { 10, 10 }, { 20, 30 }, { 40, 50 } }));
    EXPECT_FALSE(canvas.current().has_value());
}

TEST(CanvasRules, HighlighterSnapsUnderSlopePointOneFive)
{
    struct Case {
        QPointF pointer, expected;
    };
    const Case cases[] = {
        { { 100, 10 }, { 100, 0 } },
        { { 100, 14.9 }, { 100, 0 } },
        { { 100, 15 }, { 100, 15 } },
        { { 100, 20 }, { 100, 20 } },
        { { -100, -14 }, { -100, 0 } },
        { { 0, 5 }, { 0, 5 } },
        { { 100, -14.99 }, { 100, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(canvasRules::highlighterEnd({ 0, 0 }, c.pointer), c.expected)
            << c.pointer.x() << "," << c.pointer.y();
}

TEST_F(CanvasViewTest, HighlighterIsAlwaysTwoTranslucentPoints)
{
    host.currentTool = Tool::highlighter;
    host.width = 16;
    press({ 100, 100 });
    for (int x = 110; x <= 200; x += 10)
        dragTo({ double(x), 140 });
    dragTo({ 200, 110 });
    release({ 200, 110 });
    ASSERT_EQ(canvas.items().size(), 1u);
    const MemoItem& line = canvas.items()[0];
    EXPECT_EQ(line.points, (std::vector<QPointF> { { 100, 100 }, { 200, 100 } }));
    EXPECT_EQ(line.alpha, 0.35);
    EXPECT_EQ(line.width, 16);
}

TEST_F(CanvasViewTest, TextClicksOpenCommitAndOpenAgain)
{
    host.currentTool = Tool::text;
    host.size = 20;
    click({ 100, 150 });
    CanvasTextField* field = canvas.textField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(host.editing, std::vector<bool> { true });
    EXPECT_EQ(field->placeholderText(), "Type, then Enter");
    // White at 0.75 once, in whatever style paints the field.
    const QColor backing = rendered().pixelColor(field->geometry().topRight() + QPoint(-3, 2));
    EXPECT_EQ(backing, QColor(255, 255, 255, qRound(255 * 0.75)));
    EXPECT_EQ(field->palette().color(QPalette::Text), host.currentColor);
    EXPECT_EQ(field->width(), 220); // max(20 x 10, 220)
    // Vertically centred on the click, left edge 4 points before it.
    EXPECT_EQ(field->x(), 96);
    EXPECT_NEAR(field->geometry().center().y(), canvasHeight - 150, 1.0);

    QTest::keyClicks(field, "Hi");
    EXPECT_TRUE(canvas.hasStrokes());
    click({ 300, 50 }); // commits, opens nothing
    EXPECT_EQ(canvas.textField(), nullptr);
    ASSERT_EQ(canvas.items().size(), 1u);
    const MemoItem& text = canvas.items()[0];
    EXPECT_EQ(text.text, "Hi");
    EXPECT_EQ(text.fontSize, 20);
    EXPECT_EQ(text.width, 0);
    EXPECT_EQ(text.color, host.currentColor);
    EXPECT_TRUE(text.points.empty());
    EXPECT_NEAR(text.origin.x(), 98, 0.5);
    EXPECT_EQ(host.changes, 1);
    EXPECT_EQ(host.editing, (std::vector<bool> { true, false }));

    click({ 300, 50 });
    EXPECT_NE(canvas.textField(), nullptr);
}

TEST_F(CanvasViewTest, ReturnCommitsAndEmptyFieldAddsNothing)
{
    host.currentTool = Tool::text;
    click({ 100, 100 });
    EXPECT_FALSE(canvas.hasStrokes()); // an open but empty field
    key(canvas.textField(), Qt::Key_Return);
    EXPECT_EQ(canvas.textField(), nullptr);
    EXPECT_TRUE(canvas.items().empty());
    EXPECT_EQ(host.changes, 0);

    click({ 100, 100 });
    QTest::keyClicks(canvas.textField(), "note");
    key(canvas.textField(), Qt::Key_Return);
    ASSERT_EQ(canvas.items().size(), 1u);
    EXPECT_EQ(canvas.items()[0].text, "note");
}

TEST_F(CanvasViewTest, KeysTypedInTheFieldStayInIt)
{
    host.currentTool = Tool::text;
    click({ 100, 100 });
    CanvasTextField* field = canvas.textField();
    QTest::keyClicks(field, "Hi");
    key(field, Qt::Key_Escape);
    key(field, Qt::Key_Escape, Qt::ShiftModifier);
    key(field, Qt::Key_S, Qt::ControlModifier, "s");
    key(field, Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_EQ(host.pauses, 0);
    EXPECT_TRUE(host.shortcuts.empty());
    EXPECT_EQ(host.saves, 0);
    EXPECT_EQ(canvas.textField(), field);
    EXPECT_EQ(field->text(), "Hi");
}

TEST_F(CanvasViewTest, InputMethodComposesKoreanIntoOneItem)
{
    host.currentTool = Tool::text;
    click({ 100, 100 });
    CanvasTextField* field = canvas.textField();
    inputMethod(field, "ㅎ");
    inputMethod(field, "하");
    inputMethod(field, "한");
    EXPECT_EQ(field->shownText(), "한");
    EXPECT_TRUE(canvas.hasStrokes());
    inputMethod(field, "ㄱ", "한");
    inputMethod(field, "그");
    inputMethod(field, "글");
    EXPECT_EQ(field->shownText(), "한글");
    // Return while composing only confirms the syllable.
    key(field, Qt::Key_Return);
    ASSERT_EQ(canvas.textField(), field);
    EXPECT_EQ(field->text(), "한글");
    key(field, Qt::Key_Return);
    EXPECT_EQ(canvas.textField(), nullptr);
    ASSERT_EQ(canvas.items().size(), 1u);
    EXPECT_EQ(canvas.items()[0].text, "한글");
}

TEST_F(CanvasViewTest, ReturnEchoedRightAfterAConfirmationDoesNotCommit)
{
    host.currentTool = Tool::text;
    click({ 100, 100 });
    CanvasTextField* field = canvas.textField();
    inputMethod(field, "한");
    inputMethod(field, "", "한"); // the input method confirmed on Return ...
    key(field, Qt::Key_Return); // ... and passed the Return on
    EXPECT_EQ(canvas.textField(), field);
    QTest::qWait(200);
    key(field, Qt::Key_Return);
    ASSERT_EQ(canvas.items().size(), 1u);
    EXPECT_EQ(canvas.items()[0].text, "한");
}

TEST_F(CanvasViewTest, ClickWhileComposingKeepsTheComposedText)
{
    host.currentTool = Tool::text;
    click({ 100, 100 });
    inputMethod(canvas.textField(), "글");
    click({ 300, 200 });
    ASSERT_EQ(canvas.items().size(), 1u);
    EXPECT_EQ(canvas.items()[0].text, "글");
}

TEST_F(CanvasViewTest, UndoRedoAndTheRedoListCutByANewItem)
{
    canvas.undo();
    canvas.redo();
    EXPECT_EQ(host.changes, 0);

    stroke({ { 10, 10 }, { 20, 20 } });
    stroke({ { 30, 30 }, { 40, 40 } });
    canvas.undo();
    ASSERT_EQ(canvas.items().size(), 1u);
    EXPECT_EQ(canvas.items()[0].points.front(), QPointF(10, 10));
    EXPECT_EQ(canvas.redoCount(), 1u);
    canvas.redo();
    ASSERT_EQ(canvas.items().size(), 2u);
    EXPECT_EQ(canvas.items()[1].points.front(), QPointF(30, 30));
    EXPECT_EQ(host.changes, 4);

    canvas.undo();
    stroke({ { 50, 50 } });
    EXPECT_EQ(canvas.redoCount(), 0u);
    canvas.redo();
    EXPECT_EQ(canvas.items().size(), 2u);
    EXPECT_EQ(host.changes, 6);
}

TEST_F(CanvasViewTest, EraserDragRemovesEachStrokeItTouchesAsOneUndoStep)
{
    stroke({ { 100, 50 }, { 100, 60 } });
    stroke({ { 200, 50 }, { 200, 60 } });
    stroke({ { 300, 50 }, { 300, 60 } });
    stroke({ { 200, 250 }, { 210, 250 } }); // far from the eraser's path
    host.changes = 0;
    host.currentTool = Tool::eraser;
    press({ 50, 55 });
    EXPECT_EQ(canvas.items().size(), 4u);
    dragTo({ 100, 55 });
    EXPECT_EQ(canvas.items().size(), 3u);
    dragTo({ 200, 55 });
    EXPECT_EQ(canvas.items().size(), 2u);
    dragTo({ 300, 55 });
    release({ 300, 55 });
    ASSERT_EQ(canvas.items().size(), 1u);
    EXPECT_EQ(canvas.items()[0].points.front(), QPointF(200, 250));
    EXPECT_EQ(host.changes, 3);

    const auto starts = [&] {
        std::vector<QPointF> result;
        for (const MemoItem& item : canvas.items())
            result.push_back(item.points.front());
        return result;
    };
    const std::vector<QPointF> drawn { { 100, 50 }, { 200, 50 }, { 300, 50 }, { 200, 250 } };
    canvas.undo();
    EXPECT_EQ(starts(), drawn) << "the three come back in their places";
    canvas.redo();
    EXPECT_EQ(starts(), std::vector<QPointF>({ { 200, 250 } }));
    canvas.undo();
    canvas.undo();
    EXPECT_EQ(starts(), std::vector<QPointF>(drawn.begin(), drawn.begin() + 3)) << "then the last drawn goes";
}

TEST_F(CanvasViewTest, UndoOfAnEraseBringsBackTheErasedNoteAndNotAnother)
{
    stroke({ { 100, 50 }, { 100, 60 } });
    host.currentTool = Tool::text;
    click({ 300, 200 });
    QTest::keyClicks(canvas.textField(), "kept");
    canvas.commitText();
    host.currentTool = Tool::eraser;
    click({ 100, 55 });
    ASSERT_EQ(canvas.items().size(), 1u);
    QTest::keyClick(&canvas, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(canvas.items().size(), 2u);
    EXPECT_EQ(canvas.items()[0].points.front(), QPointF(100, 50));
    EXPECT_EQ(canvas.items()[1].text, "kept");
    QTest::keyClick(&canvas, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(canvas.items().size(), 1u);
    EXPECT_EQ(canvas.items()[0].text, "kept");
    // Two separate clicks are two steps; a redo list is cut by a new erase.
    canvas.undo();
    click({ 100, 55 });
    EXPECT_EQ(canvas.redoCount(), 0u);
    canvas.setItems({});
    EXPECT_EQ(canvas.undoCount(), 0u) << "a new list of items starts a new history";
}

TEST_F(CanvasViewTest, MoveOnEmptySpaceDoesNothingAndOnAnItemReports)
{
    stroke({ { 100, 100 }, { 110, 100 } });
    host.changes = 0;
    host.currentTool = Tool::move;
    press({ 300, 250 });
    dragTo({ 320, 260 });
    release({ 320, 260 });
    EXPECT_EQ(canvas.items()[0].points.front(), QPointF(100, 100));
    EXPECT_EQ(host.changes, 0);

    click({ 105, 100 });
    EXPECT_EQ(host.changes, 1);

    press({ 105, 100 });
    dragTo({ 115, 95 });
    dragTo({ 125, 90 });
    release({ 125, 90 });
    EXPECT_EQ(canvas.items()[0].points, (std::vector<QPointF> { { 120, 90 }, { 130, 90 } }));
    EXPECT_EQ(host.changes, 2);
}

TEST_F(CanvasViewTest, MoveTakesTheTopmostItem)
{
    stroke({ { 100, 100 } });
    stroke({ { 102, 100 } });
    host.currentTool = Tool::move;
    press({ 101, 100 });
    dragTo({ 101, 150 });
    release({ 101, 150 });
    EXPECT_EQ(canvas.items()[0].points.front(), QPointF(100, 100));
    EXPECT_EQ(canvas.items()[1].points.front(), QPointF(102, 150));
}

TEST_F(CanvasViewTest, KeyTable)
{
    stroke({ { 10, 10 } });
    stroke({ { 20, 20 } });

    EXPECT_TRUE(key(&canvas, Qt::Key_Z, Qt::ControlModifier, "z"));
    EXPECT_EQ(canvas.items().size(), 1u);
    EXPECT_TRUE(key(&canvas, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "Z"));
    EXPECT_EQ(canvas.items().size(), 2u);
    canvas.undo();
    EXPECT_TRUE(key(&canvas, Qt::Key_Y, Qt::ControlModifier, "y"));
    EXPECT_EQ(canvas.items().size(), 2u);
    EXPECT_TRUE(key(&canvas, Qt::Key_S, Qt::ControlModifier, "s"));
    EXPECT_EQ(host.saves, 1);
    EXPECT_FALSE(key(&canvas, Qt::Key_Q, Qt::ControlModifier, "q"));

    EXPECT_TRUE(key(&canvas, Qt::Key_Escape));
    EXPECT_EQ(host.pauses, 1);
    EXPECT_TRUE(key(&canvas, Qt::Key_X, Qt::ShiftModifier, "X"));
    EXPECT_TRUE(key(&canvas, Qt::Key_Escape, Qt::ShiftModifier));
    EXPECT_EQ(host.shortcuts, (std::vector<std::uint16_t> { 7, 53 }));
    EXPECT_EQ(host.pauses, 1);

    EXPECT_TRUE(key(&canvas, Qt::Key_Escape, Qt::ControlModifier));
    EXPECT_EQ(host.pauses, 2);

    host.usesShortcuts = false;
    EXPECT_FALSE(key(&canvas, Qt::Key_Q, Qt::ShiftModifier, "Q"));
    EXPECT_EQ(host.shortcuts.back(), 12);
    EXPECT_TRUE(key(&canvas, Qt::Key_Escape, Qt::ShiftModifier)); // not used as a shortcut: Escape pauses
    EXPECT_EQ(host.pauses, 3);
    EXPECT_FALSE(key(&canvas, Qt::Key_X, Qt::ShiftModifier | Qt::AltModifier, "X"));
    EXPECT_EQ(host.shortcuts, (std::vector<std::uint16_t> { 7, 53, 12, 53 }));
}

TEST_F(CanvasViewTest, RightClickPausesAndTheWheelGoesToTheHost)
{
    press({ 10, 10 }, Qt::RightButton);
    release({ 10, 10 }, Qt::RightButton);
    EXPECT_EQ(host.pauses, 1);
    EXPECT_TRUE(canvas.items().empty());

    const auto wheel = [&] {
        QWheelEvent event(
            QPointF(10, 10), QPointF(10, 10), {}, { 0, 120 }, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&canvas, &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(wheel());
    EXPECT_EQ(host.wheels, 1);
    host.wheelToHost = false;
    EXPECT_FALSE(wheel());
    EXPECT_EQ(host.wheels, 1);
}

TEST_F(CanvasViewTest, WithoutHostPressesAreIgnored)
{
    press({ 5, 5 });
    canvas.setHost(nullptr);
    dragTo({ 6, 6 }); // an existing stroke still grows
    release({ 6, 6 });
    ASSERT_EQ(canvas.items().size(), 1u);
    EXPECT_EQ(canvas.items()[0].points.size(), 2u);
    stroke({ { 10, 10 }, { 20, 20 } });
    key(&canvas, Qt::Key_S, Qt::ControlModifier, "s");
    EXPECT_EQ(canvas.items().size(), 1u);
    EXPECT_EQ(host.saves, 0);
}

TEST_F(CanvasViewTest, ClearDropsEverythingWithoutReporting)
{
    stroke({ { 10, 10 } });
    canvas.undo();
    stroke({ { 10, 10 } });
    host.currentTool = Tool::text;
    click({ 100, 100 });
    QTest::keyClicks(canvas.textField(), "lost");
    host.changes = 0;
    canvas.clear();
    EXPECT_FALSE(canvas.hasStrokes());
    EXPECT_TRUE(canvas.items().empty());
    EXPECT_EQ(canvas.redoCount(), 0u);
    EXPECT_EQ(canvas.undoCount(), 0u);
    EXPECT_EQ(canvas.textField(), nullptr);
    EXPECT_EQ(host.editing.back(), false);
    EXPECT_EQ(host.changes, 0);
}

TEST_F(CanvasViewTest, PaintsYUpItemsUprightWithTheActiveTint)
{
    host.width = 10;
    stroke({ { 50, 250 }, { 150, 250 } }); // near the top of the view
    canvas.setActive(true);
    const QImage image = rendered();
    const QColor ink = image.pixelColor(100, canvasHeight - 250);
    EXPECT_EQ(ink.red(), 220);
    EXPECT_EQ(ink.alpha(), 255);
    EXPECT_EQ(image.pixelColor(100, 250).alpha(), qRound(255 * 0.01));

    canvas.setActive(false);
    EXPECT_EQ(rendered().pixelColor(100, 250).alpha(), 0);
}

// Motions carry the X server's time: one older than the last taken is a late
// arrival, placed by its time, also when the server's 32-bit clock wrapped
// meanwhile, and left out when it is a motion taken already.
TEST_F(CanvasViewTest, LateMotionsGoInTheirPlaceByTimeAcrossTheClocksWrap)
{
    const auto at = [&](QEvent::Type type, QPointF yUp, quint64 time) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, qt(yUp), canvas.mapToGlobal(qt(yUp)), Qt::LeftButton, held, Qt::NoModifier);
        event.setTimestamp(time);
        QApplication::sendEvent(&canvas, &event);
    };
    at(QEvent::MouseButtonPress, { 10, 10 }, 0xfffffff0);
    at(QEvent::MouseMove, { 20, 10 }, 0xfffffffa);
    at(QEvent::MouseMove, { 30, 10 }, 0x5); // after the wrap
    at(QEvent::MouseMove, { 25, 50 }, 0xfffffff5); // late: before the two taken last
    at(QEvent::MouseMove, { 20, 10 }, 0xfffffffa); // late and taken already
    at(QEvent::MouseMove, { 40, 10 }, 0x10);
    at(QEvent::MouseButtonRelease, { 40, 10 }, 0x10);
    ASSERT_EQ(canvas.items().size(), 1u);
    EXPECT_EQ(canvas.items().front().points,
        (std::vector<QPointF> { { 10, 10 }, { 25, 50 }, { 20, 10 }, { 30, 10 }, { 40, 10 } }));
}

// A stroke of thousands of points crossing itself: drawn piece by piece
// while it grows, it must look like the finished stroke drawn as one path
// (round joins, no darker crossings, no gaps), within antialiasing.
TEST_F(CanvasViewTest, LongStrokeLooksTheSameWhileDrawnAsWhenFinished)
{
    host.width = 9;
    // A looping curve that crosses itself. x runs from 30 to 370 and y from 30 to 270, so the
    // stroke stays clear of the canvas edges.
    const auto along = [](int i) {
        const double t = i * 0.0015;
        return QPointF(200 + 170 * std::sin(3 * t), 150 + 120 * std::sin(4 * t + 0.5));
    };
    // Shown every few motions, as frames come while the user draws.
    press(along(0));
    // Rendering after every fifth move makes the canvas add to a picture it has already shown.
    // Rendering only at the end would not test the piecewise drawing.
    for (int i = 1; i < 4000; ++i) {
        dragTo(along(i));
        if (i % 5 == 0)
            rendered();
    }
    const QImage drawing = rendered();
    release(along(3999));
    // The finished stroke keeps the pixels it was shown with.
    const QImage kept = rendered();
    int changedOnRelease = 0;
    for (int y = 0; y < canvasHeight; ++y) {
        // A difference of one alpha step is let pass as rounding.
        for (int x = 0; x < canvasWidth; ++x)
            changedOnRelease += std::abs(drawing.pixelColor(x, y).alpha() - kept.pixelColor(x, y).alpha()) > 1;
    }
    EXPECT_EQ(changedOnRelease, 0);
    // Drawn again from its points, as after an undo or a resize.
    canvas.setItems(std::vector<MemoItem>(canvas.items()));
    // setItems replaced the items, so this picture is built from the points and serves as the
    // reference.
    const QImage finished = rendered();

    // Where the stroke turns back on itself the finished path's edges come out
    // a little harder (its outline overlaps itself there); elsewhere they agree.
    qint64 inkDrawing = 0, inkFinished = 0;
    int inked = 0, differing = 0, gaps = 0, bleeding = 0;
    for (int y = 0; y < canvasHeight; ++y) {
        for (int x = 0; x < canvasWidth; ++x) {
            // a is the stroke as drawn piece by piece, b the same stroke drawn whole. A gap is a
            // pixel solid in b but under a quarter covered in a; bleeding is ink in a where b has
            // none.
            const int a = drawing.pixelColor(x, y).alpha(), b = finished.pixelColor(x, y).alpha();
            inkDrawing += a;
            inkFinished += b;
            inked += b > 0;
            differing += std::abs(a - b) > 16;
            gaps += b == 255 && a < 64;
            bleeding += b == 0 && a > 16;
        }
    }
    // Makes sure there is plenty of ink, as the checks below say little about a nearly empty
    // picture.
    EXPECT_GT(inked, 15000);
    EXPECT_NEAR(double(inkDrawing) / double(inkFinished), 1.0, 0.02);
    // At most 2 percent of the inked pixels may differ by more than 16 alpha steps.
    EXPECT_LT(differing, inked / 50);
    EXPECT_EQ(gaps, 0);
    EXPECT_EQ(bleeding, 0);
    // The stroke's body where it crosses itself keeps the plain ink.
    EXPECT_EQ(drawing.pixelColor(qt(along(0)).toPoint()), QColor(220, 38, 38));
}

// As Qt hands a pen on: its tablet event, left by the canvas, then a mouse
// event from the same device.
class CanvasPenTest : public CanvasViewTest {
protected:
    QPointingDevice pen { "test pen", 1001, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3 };

    void penEvent(QEvent::Type tabletType, QEvent::Type mouseType, QPointF yUp, double pressure)
    {
        const Qt::MouseButtons held = mouseType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const QPointF at = qt(yUp), global = canvas.mapToGlobal(at);
        QTabletEvent tablet(
            tabletType, &pen, at, global, pressure, 0, 0, 0, 0, 0, Qt::NoModifier, Qt::LeftButton, held);
        QApplication::sendEvent(&canvas, &tablet);
        EXPECT_FALSE(tablet.isAccepted()) << "left for Qt to hand on as a mouse event";
        QMouseEvent mouse(mouseType, at, global, mouseType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
            Qt::NoModifier, &pen);
        QApplication::sendEvent(&canvas, &mouse);
    }
};

TEST_F(CanvasPenTest, APensStrokeFollowsItsPressureAndAMousesDoesNot)
{
    host.width = 16;
    penEvent(QEvent::TabletPress, QEvent::MouseButtonPress, { 40, 150 }, 0.1);
    std::vector<double> pressures { 0.1 };
    for (int x = 50; x <= 360; x += 10) {
        pressures.push_back(x < 200 ? 0.1 : 1.0);
        penEvent(QEvent::TabletMove, QEvent::MouseMove, { double(x), 150 }, pressures.back());
    }
    const QImage drawing = rendered();
    penEvent(QEvent::TabletRelease, QEvent::MouseButtonRelease, { 360, 150 }, 0);
    ASSERT_EQ(canvas.items().size(), 1u);
    const MemoItem penStroke = canvas.items()[0];
    ASSERT_TRUE(penStroke.hasPressure());
    EXPECT_EQ(penStroke.width, 16) << "the width chosen";
    for (size_t i = 0; i < pressures.size(); ++i)
        EXPECT_DOUBLE_EQ(penStroke.widths[i], PressureStroke::widthAt(16, pressures[i])) << i;

    // Light on the left, hard on the right, on the screen as when drawn again.
    canvas.setItems(std::vector<MemoItem>(canvas.items()));
    const QImage finished = rendered();
    const auto thickness = [](const QImage& image, int x) {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            rows += image.pixelColor(x, y).alpha() > 127;
        return rows;
    };
    for (const QImage* image : { &drawing, &finished }) {
        EXPECT_NEAR(thickness(*image, 100), PressureStroke::widthAt(16, 0.1), 1);
        EXPECT_NEAR(thickness(*image, 300), 16, 1);
    }

    // The mouse draws as it always did, after the pen too.
    stroke({ { 40, 50 }, { 200, 50 } });
    ASSERT_EQ(canvas.items().size(), 2u);
    EXPECT_TRUE(canvas.items()[1].widths.empty());
    EXPECT_EQ(thickness(rendered(), 100), 16 + thickness(finished, 100));
}

TEST_F(CanvasViewTest, ShapesAreDraggedOutShiftStepsThemAndAClickDrawsNone)
{
    const struct {
        Tool tool;
        ShapeKind kind;
        QPointF shiftedEnd; // of a drag from (100, 100) to (200, 140) with Shift held
        QPointF onOutline;
    } cases[] = {
        { Tool::line, ShapeKind::line, { 100 + std::hypot(100.0, 40.0), 100 }, { 150, 120 } },
        { Tool::arrow, ShapeKind::arrow, { 100 + std::hypot(100.0, 40.0), 100 }, { 150, 120 } },
        { Tool::rectangle, ShapeKind::rectangle, { 200, 200 }, { 200, 120 } },
        { Tool::ellipse, ShapeKind::ellipse, { 200, 200 }, { 200, 120 } },
    };
    host.width = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        canvas.clear();
        host.currentTool = c.tool;
        host.changes = 0;
        press({ 100, 100 });
        dragTo({ 150, 120 });
        dragTo({ 200, 140 });
        ASSERT_TRUE(canvas.current());
        EXPECT_EQ(canvas.current()->shape, c.kind);
        EXPECT_EQ(canvas.current()->points, (std::vector<QPointF> { { 100, 100 }, { 200, 140 } }));
        EXPECT_EQ(rendered().pixelColor(qt(c.onOutline).toPoint()).red(), 220) << "the preview";
        dragTo({ 200, 140 }, Qt::ShiftModifier);
        EXPECT_NEAR(canvas.current()->points[1].x(), c.shiftedEnd.x(), 1e-9);
        EXPECT_NEAR(canvas.current()->points[1].y(), c.shiftedEnd.y(), 1e-9);
        // Shift let go without a motion: the shape follows the pointer again.
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &up);
        EXPECT_EQ(canvas.current()->points[1], QPointF(200, 140));
        release({ 200, 140 });
        EXPECT_FALSE(canvas.current());
        ASSERT_EQ(canvas.items().size(), 1u);
        EXPECT_EQ(canvas.items()[0].shape, c.kind);
        EXPECT_EQ(canvas.items()[0].color, QColor(220, 38, 38));
        EXPECT_EQ(canvas.items()[0].width, 6);
        EXPECT_EQ(host.changes, 1);

        click({ 300, 200 });
        EXPECT_EQ(canvas.items().size(), 1u) << "a click is no shape";
        EXPECT_EQ(host.changes, 1);
    }
}

TEST_F(CanvasViewTest, ShapesAreMovedByTheirOutlineErasedAndBroughtBack)
{
    host.width = 4;
    host.currentTool = Tool::rectangle;
    stroke({ { 100, 100 }, { 300, 250 } });
    host.currentTool = Tool::ellipse;
    stroke({ { 20, 20 }, { 60, 60 } });
    ASSERT_EQ(canvas.items().size(), 2u);
    const MemoItem rectangle = canvas.items()[0];
    // The inside of the rectangle is not the rectangle: the eraser misses it.
    host.currentTool = Tool::eraser;
    click({ 200, 175 });
    EXPECT_EQ(canvas.items().size(), 2u);
    // Its left edge takes it along.
    host.currentTool = Tool::move;
    press({ 101, 175 });
    dragTo({ 121, 165 });
    release({ 121, 165 });
    EXPECT_EQ(canvas.items()[0].points, (std::vector<QPointF> { { 120, 90 }, { 320, 240 } }));
    const QImage moved = rendered();
    EXPECT_EQ(moved.pixelColor(qt({ 120, 165 }).toPoint()).red(), 220);
    EXPECT_EQ(moved.pixelColor(qt({ 100, 175 }).toPoint()).alpha(), 0);
    EXPECT_EQ(moved.pixelColor(qt({ 220, 165 }).toPoint()).alpha(), 0) << "an outline, not filled";

    host.currentTool = Tool::eraser;
    click({ 320, 200 });
    ASSERT_EQ(canvas.items().size(), 1u);
    EXPECT_EQ(canvas.items()[0].shape, ShapeKind::ellipse);
    canvas.undo();
    ASSERT_EQ(canvas.items().size(), 2u);
    EXPECT_EQ(canvas.items()[0].shape, ShapeKind::rectangle) << "back in its place, under the ellipse";
    canvas.undo(); // the move is no step of its own: undo takes the ellipse
    canvas.undo();
    EXPECT_TRUE(canvas.items().empty());
}

TEST_F(CanvasViewTest, RepaintsAfterUndoAndWhileMoving)
{
    host.width = 10;
    stroke({ { 50, 150 }, { 60, 150 } });
    rendered();
    canvas.undo();
    EXPECT_EQ(rendered().pixelColor(55, 150).alpha(), 0);
    canvas.redo();
    host.currentTool = Tool::move;
    press({ 55, 150 });
    dragTo({ 55, 50 });
    const QImage moved = rendered();
    EXPECT_EQ(moved.pixelColor(55, 150).alpha(), 0);
    EXPECT_EQ(moved.pixelColor(55, canvasHeight - 50).red(), 220);
    release({ 55, 50 });
    EXPECT_EQ(rendered().pixelColor(55, canvasHeight - 50).red(), 220);
}

// The laser pointer: a dot that follows the pointer, pressed or not, and a
// trail that fades within a second; nothing of it becomes a note.
class CanvasLaserTest : public CanvasViewTest {
protected:
    void SetUp() override
    {
        CanvasViewTest::SetUp();
        host.currentTool = Tool::laser;
        canvas.toolChanged();
        canvas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
        canvas.installEventFilter(&paints);
    }
    // Qt's point of a y-up point, whatever the canvas's size.
    QPointF shownAt(QPointF yUp) const { return { yUp.x(), canvas.height() - yUp.y() }; }
    void hover(QPointF yUp)
    {
        const QPointF at = shownAt(yUp);
        QMouseEvent event(QEvent::MouseMove, at, canvas.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &event);
    }
    bool laserRedAt(const QImage& image, QPointF yUp) const
    {
        const QColor shown = image.pixelColor(shownAt(yUp).toPoint());
        return shown.alpha() > 40 && shown.red() > 200 && shown.green() < 150;
    }
    static bool fadedWithin(const CanvasView& view, int milliseconds)
    {
        QElapsedTimer waited;
        waited.start();
        while (view.laser().isFading() && waited.elapsed() < milliseconds)
            QTest::qWait(10);
        return !view.laser().isFading();
    }

    // The regions of the canvas's paint events, in Qt's y-down pixels.
    struct PaintLog : QObject {
        std::vector<QRegion> painted;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                painted.push_back(static_cast<QPaintEvent*>(event)->region());
            return false;
        }
    } paints;
};

TEST_F(CanvasLaserTest, ADotAndAFadingTrailThatNeverBecomeANote)
{
    press({ 40, 150 });
    for (int x = 40; x <= 200; x += 4)
        dragTo({ double(x), 150 });
    release({ 200, 150 });
    for (int x = 200; x <= 300; x += 4)
        hover({ double(x), 150 });
    QTest::qWait(50); // the next frame shows what the motions did
    const QImage moving = rendered();
    EXPECT_TRUE(laserRedAt(moving, { 304, 150 })) << "the dot under the pointer";
    EXPECT_TRUE(laserRedAt(moving, { 150, 150 })) << "the trail behind it";
    EXPECT_TRUE(canvas.items().empty());
    EXPECT_FALSE(canvas.hasStrokes());
    EXPECT_EQ(canvas.undoCount(), 0u);
    EXPECT_EQ(host.changes, 0);

    // Faded within about a second; the dot stays where the pointer rests.
    QElapsedTimer sinceStill;
    sinceStill.start();
    ASSERT_TRUE(fadedWithin(canvas, 2000));
    EXPECT_LT(sinceStill.elapsed(), 1500);
    const QImage still = rendered();
    EXPECT_FALSE(laserRedAt(still, { 150, 150 }));
    EXPECT_FALSE(laserRedAt(still, { 250, 150 }));
    EXPECT_TRUE(laserRedAt(still, { 304, 150 }));

    // Another tool, or the pointer leaving, takes the dot away.
    host.currentTool = Tool::pen;
    canvas.toolChanged();
    EXPECT_FALSE(canvas.laser().isShown());
    EXPECT_FALSE(laserRedAt(rendered(), { 304, 150 }));
    host.currentTool = Tool::laser;
    canvas.toolChanged();
    hover({ 100, 100 });
    EXPECT_TRUE(canvas.laser().isShown());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&canvas, &leave);
    EXPECT_FALSE(canvas.laser().isShown());
    EXPECT_FALSE(laserRedAt(rendered(), { 104, 100 }));

    // A leap (the pointer came back in elsewhere) draws no trail across the canvas.
    hover({ 40, 40 });
    hover({ 44, 40 });
    hover({ 380, 260 });
    QTest::qWait(50);
    const QImage leapt = rendered();
    EXPECT_TRUE(laserRedAt(leapt, { 384, 260 }));
    EXPECT_FALSE(laserRedAt(leapt, { 212, 150 }));
}

// Each frame repaints the trail's own areas, not the view, and the frames stop
// once the trail has faded.
TEST_F(CanvasLaserTest, FramesRepaintOnlyTheTrailAndStopWhenItHasFaded)
{
    canvas.resize(1600, 1200);
    QApplication::processEvents();
    paints.painted.clear();
    // A diagonal sweep over 400 x 300 points of a 1600 x 1200 view.
    for (int i = 0; i <= 100; ++i) {
        hover({ 100 + 4.0 * i, 100 + 3.0 * i });
        QTest::qWait(2);
    }
    ASSERT_TRUE(fadedWithin(canvas, 2000));
    ASSERT_GT(paints.painted.size(), 5u) << "the trail is shown as it goes and as it fades";
    const QRect view = canvas.rect();
    const QRect swept = QRectF(shownAt({ 100, 400 }), shownAt({ 500, 100 })).toAlignedRect().adjusted(-20, -20, 20, 20);
    for (const QRegion& painted : paints.painted) {
        const QRect box = painted.boundingRect();
        EXPECT_TRUE(swept.contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
        double area = 0;
        for (const QRect& part : painted)
            area += double(part.width()) * part.height();
        EXPECT_LT(area, 0.03 * view.width() * view.height()) << "the trail's areas, not its box";
    }
    // Still: no more frames, and no timer left running.
    const size_t framesBefore = paints.painted.size();
    QTest::qWait(200);
    EXPECT_EQ(paints.painted.size(), framesBefore);
    EXPECT_TRUE(canvas.laser().isShown());
}

} // namespace

// A page of 400 x 300 points shown at a magnification: the view is the page
// scaled, and input, painting and the text field follow the scale while the
// items stay in page points.
TEST(CanvasViewMagnified, InputPaintingAndTextFieldFollowTheScale)
{
    FakeCanvasHost host;
    CanvasView canvas;
    canvas.setHost(&host);
    canvas.setPageSize({ 400, 300 });
    EXPECT_EQ(canvas.size(), QSize(400, 300));
    // The widget grows to page size times magnification, while pageSize() stays in page points.
    canvas.setMagnification(2);
    EXPECT_EQ(canvas.size(), QSize(800, 600));
    EXPECT_EQ(canvas.pageSize(), QSizeF(400, 300));

    const auto send = [&](QEvent::Type type, QPointF widgetPoint) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, widgetPoint, canvas.mapToGlobal(widgetPoint), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &event);
    };
    host.width = 6;
    send(QEvent::MouseButtonPress, { 200, 100 });
    send(QEvent::MouseMove, { 400, 100 });
    send(QEvent::MouseButtonRelease, { 400, 100 });
    ASSERT_EQ(canvas.items().size(), 1u);
    // Widget (200, 100) halves to (100, 50) from the top, which is y 300 - 50 = 250 from the
    // bottom.
    EXPECT_EQ(canvas.items()[0].points, (std::vector<QPointF> { { 100, 250 }, { 200, 250 } }));

    const auto rendered = [&] {
        QImage image(canvas.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        canvas.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    };
    // 6 points wide on the page: 12 pixels on the screen, under the pointer's path.
    QImage image = rendered();
    EXPECT_EQ(image.pixelColor(300, 100).red(), 220);
    // The line covers rows 94 to 106 around row 100, so 105 is inked and 110 is clear.
    EXPECT_EQ(image.pixelColor(300, 105).alpha(), 255);
    EXPECT_EQ(image.pixelColor(300, 110).alpha(), 0);

    // Zoomed out, the finished item is drawn at its new place and size.
    canvas.setMagnification(0.5);
    EXPECT_EQ(canvas.size(), QSize(200, 150));
    image = rendered();
    // At half size the line runs from x 50 to 100 on row 25 and is 3 pixels thick, which leaves
    // row 29 clear.
    EXPECT_EQ(image.pixelColor(75, 25).alpha(), 255);
    EXPECT_EQ(image.pixelColor(75, 29).alpha(), 0);

    // The text field opens at the click, scaled with its font; the committed
    // item keeps the page's size and place.
    canvas.setMagnification(2);
    host.currentTool = Tool::text;
    host.size = 20;
    send(QEvent::MouseButtonPress, { 200, 300 });
    send(QEvent::MouseButtonRelease, { 200, 300 });
    CanvasTextField* field = canvas.textField();
    ASSERT_NE(field, nullptr);
    // The click is at page x 100, so the field starts at 96 on the page and at 192 on the widget.
    EXPECT_EQ(field->x(), 192); // 4 points left of the click, doubled
    EXPECT_EQ(field->width(), 440); // 220 points
    EXPECT_EQ(field->font().pixelSize(), 40);
    EXPECT_NEAR(field->geometry().center().y(), 300, 2.0);
    canvas.setMagnification(1); // follows a zoom while open
    // The open field is placed again from its page position, 96, and its font returns to 20
    // pixels.
    EXPECT_EQ(field->x(), 96);
    EXPECT_EQ(field->font().pixelSize(), 20);
    QTest::keyClicks(field, "Hi");
    canvas.commitText();
    ASSERT_EQ(canvas.items().size(), 2u);
    EXPECT_EQ(canvas.items()[1].fontSize, 20);
    // The same 98 as without magnification: opening the field at scale 2 leaves no trace in the
    // item.
    EXPECT_NEAR(canvas.items()[1].origin.x(), 98, 0.5);
}

// The field shows typed text at the size the committed text will have, also
// between whole pixels (at 13.5 points, or 20 points at 0.73 in the editor),
// and in the place it will have.
TEST(CanvasViewExactText, FieldDrawsTheTextAsItWillBeCommitted)
{
    const QString line = "Hello world, hello"; // shorter than the field: nothing scrolls
    // Columns holding ink of the text colour, from the left.
    const auto inkColumns = [](const QImage& image, QRect within) {
        int left = -1, right = -1;
        for (int x = within.left(); x <= within.right(); ++x)
            for (int y = within.top(); y <= within.bottom(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 128 && c.red() > 150 && c.green() < 120) {
                    left = left < 0 ? x : left;
                    right = x;
                    break;
                }
            }
        return std::pair { left, right };
    };
    std::vector<int> fieldWidths;
    for (const auto& [size, magnification] :
        std::vector<std::pair<double, double>> { { 13, 1 }, { 13.5, 1 }, { 14, 1 }, { 20, 0.73 } }) {
        FakeCanvasHost host;
        CanvasView canvas;
        canvas.setHost(&host);
        canvas.setPageSize({ 400, 300 });
        canvas.setMagnification(magnification);
        host.currentTool = Tool::text;
        host.size = size;
        const QPointF at = QPointF(40, 150) * magnification;
        for (const QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
            QMouseEvent event(type, at, canvas.mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&canvas, &event);
        }
        CanvasTextField* field = canvas.textField();
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, line);
        const auto rendered = [&] {
            QImage image(canvas.size(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            canvas.render(&image, {}, {}, QWidget::DrawChildren);
            return image;
        };
        const QRect band = field->geometry();
        const auto typed = inkColumns(rendered(), band);
        canvas.commitText();
        ASSERT_EQ(canvas.items().size(), 1u);
        const auto committed = inkColumns(rendered(), band);
        ASSERT_GE(typed.first, 0) << size;
        EXPECT_NEAR(typed.first, committed.first, 1) << size << " at " << magnification;
        EXPECT_NEAR(typed.second, committed.second, 1) << size << " at " << magnification;
        fieldWidths.push_back(typed.second - typed.first);
    }
    // Half a point more is about 4 % wider on this line: several pixels.
    EXPECT_GT(fieldWidths[1], fieldWidths[0] + 2);
    EXPECT_GT(fieldWidths[2], fieldWidths[1] + 2);
}
