// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbar/BarButton.h"
#include "toolbar/ClosureItem.h"
#include "toolbar/DragView.h"
#include "toolbar/HoverHint.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

// A button alone in a window, with its clicks counted.
struct ButtonWindow {
    QWidget window;
    // The layout makes the button a child of `window`, which deletes it, so this pointer needs no
    // delete.
    BarButton* button;
    int clicks = 0;
    QPoint origin; // global position of the button's top-left corner when shown

    ButtonWindow()
        : button(new BarButton(BarButton::symbol("pencil", Qt::white, 13), "Pencil"))
    {
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(6, 4, 6, 4);
        layout->addWidget(button);
        button->onClick = [this](BarButton*) { ++clicks; };
        window.move(300, 300);
        window.show();
        // EXPECT rather than ASSERT, since ASSERT's return is not allowed in a constructor; the
        // test goes on after a failure.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        origin = button->mapToGlobal(QPoint(0, 0));
    }

    // `at` is where the mouse is relative to the button's first place, so a
    // button that moved with its window sees the same global point elsewhere.
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button_, Qt::MouseButtons held)
    {
        // The local position is worked out anew for each event. After a drag has moved the window
        // by (5, 0), a mouse at (16, 13) is at (11, 13) in the button.
        const QPoint global = origin + at;
        QMouseEvent event(type, QPointF(button->mapFromGlobal(global)), QPointF(global), button_, held, Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    }
    void press(QPoint at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    // Qt names the changed button apart from those still held: a move changes none, and a release
    // no longer holds the left one.
    void moveTo(QPoint at) { send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void release(QPoint at) { send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    void enter()
    {
        QEnterEvent event(QPointF(10, 10), QPointF(10, 10), QPointF(button->mapToGlobal(QPoint(10, 10))));
        QApplication::sendEvent(button, &event);
    }
    void leave()
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(button, &event);
    }
};

} // namespace

TEST(BarButton, hasTheToolbarSizeAndCaption)
{
    ButtonWindow w;
    EXPECT_EQ(w.button->size(), QSize(42, 39));
    EXPECT_EQ(w.button->title(), "Pencil");
    // A long caption widens the button to keep 5 points either side.
    w.button->setTitle("Record screen with sound");
    EXPECT_GT(w.button->sizeHint().width(), 42);
    EXPECT_EQ(w.button->sizeHint().height(), 39);
}

TEST(BarButton, backgroundRule)
{
    const QColor amber(245, 179, 1);
    struct Case {
        std::optional<QColor> fill;
        bool selected;
        bool hover;
        QColor expected;
    };
    // Fill comes before selection, and selection before hover. For the lightened amber, 245 + 10 *
    // 0.12, 179 + 76 * 0.12 and 1 + 254 * 0.12 give 246, 188 and 31.
    const Case cases[] = {
        { amber, false, false, amber },
        { amber, true, true, QColor(246, 188, 31) }, // 12 % towards white, over selection and hover
        { std::nullopt, true, true, QColor(255, 255, 255, 51) },
        { std::nullopt, true, false, QColor(255, 255, 255, 51) },
        { std::nullopt, false, true, QColor(255, 255, 255, 20) },
        { std::nullopt, false, false, QColor(Qt::transparent) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(BarButton::backgroundFor(c.fill, c.selected, c.hover), c.expected) << c.selected << c.hover;

    ButtonWindow w;
    w.button->fill = amber;
    w.button->updateLook();
    w.enter();
    EXPECT_EQ(w.button->background(), QColor(246, 188, 31));
    w.leave();
    EXPECT_EQ(w.button->background(), amber);
}

TEST(BarButton, clicksOnlyOnReleaseInside)
{
    ButtonWindow w;
    w.press({ 20, 20 });
    EXPECT_EQ(w.clicks, 0);
    w.release({ 20, 20 });
    EXPECT_EQ(w.clicks, 1);

    w.press({ 20, 20 });
    w.release({ 60, 20 }); // outside
    EXPECT_EQ(w.clicks, 1);

    // Not draggable: moving does not move the window, and the release inside still clicks.
    const QPoint before = w.window.pos();
    // These 20 points are well over the distance that starts a drag in the next test, so only
    // `draggable` being off keeps the window still.
    w.press({ 10, 10 });
    w.moveTo({ 30, 10 });
    w.release({ 30, 10 });
    EXPECT_EQ(w.window.pos(), before);
    EXPECT_EQ(w.clicks, 2);
}

TEST(BarButton, dragThresholdOfADraggableButton)
{
    ButtonWindow w;
    w.button->draggable = true;
    const QPoint start = w.window.pos();

    // 3 points: still a click, the window stays.
    w.press({ 10, 10 });
    w.moveTo({ 13, 10 });
    w.release({ 13, 10 });
    EXPECT_EQ(w.window.pos(), start);
    EXPECT_EQ(w.clicks, 1);

    // 5 points: the window moves by 5 and the release is no click, even over the button.
    w.press({ 10, 10 });
    w.moveTo({ 15, 10 });
    EXPECT_EQ(w.window.pos(), start + QPoint(5, 0));
    // Once dragging, every further move follows the mouse.
    w.moveTo({ 16, 13 });
    // The offset counts from the press, not from the last move: (16, 13) - (10, 10) = (6, 3).
    EXPECT_EQ(w.window.pos(), start + QPoint(6, 3));
    w.release({ 16, 13 });
    EXPECT_EQ(w.clicks, 1);
}

TEST(BarButton, hintWaitsAndIsCancelledByLeavingOrPressing)
{
    ButtonWindow w;
    w.enter();
    EXPECT_FALSE(w.button->hintPending()); // no hint text: no bubble ever
    w.leave();

    w.button->hint = QString();
    w.enter();
    EXPECT_FALSE(w.button->hintPending());
    w.leave();

    w.button->hint = "Pencil (Shift + X)";
    w.enter();
    EXPECT_TRUE(w.button->hintPending());
    w.leave();
    EXPECT_FALSE(w.button->hintPending());
    // Gives a timer that outlived the leave time to fire. The panel may be null because none has
    // been made yet.
    QTest::qWait(550);
    EXPECT_TRUE(!HoverHint::panel() || !HoverHint::panel()->isVisible());

    w.enter();
    w.press({ 10, 10 });
    EXPECT_FALSE(w.button->hintPending());
    w.release({ 10, 10 });

    w.enter();
    // Two waits bracket the delay: nothing after 300 ms, visible after about 600 ms.
    QTest::qWait(300);
    EXPECT_TRUE(!HoverHint::panel() || !HoverHint::panel()->isVisible());
    QTest::qWait(300);
    ASSERT_NE(HoverHint::panel(), nullptr);
    EXPECT_TRUE(HoverHint::panel()->isVisible());
    // Centred 6 points under the button (Qt's y grows downwards).
    const QRect bubble = HoverHint::panel()->geometry();
    const QRect button(w.button->mapToGlobal(QPoint(0, 0)), w.button->size());
    // QRect::bottom() is the last row inside, hence the + 1. A button at top 100 with height 39
    // ends at row 138, and its bubble starts at 145.
    EXPECT_EQ(bubble.top(), button.bottom() + 1 + 6);
    // One point of slack covers the rounding of integer centres when the two widths differ in
    // parity.
    EXPECT_NEAR(bubble.center().x(), button.center().x(), 1);
    w.leave();
    EXPECT_FALSE(HoverHint::panel()->isVisible());
}

TEST(BarButton, swallowsQtTooltips)
{
    ButtonWindow w;
    w.button->setToolTip("system tooltip");
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), w.button->mapToGlobal(QPoint(5, 5)));
    EXPECT_TRUE(QApplication::sendEvent(w.button, &help));
    EXPECT_FALSE(QToolTip::isVisible());
    // The tooltip becomes the hint bubble's text.
    EXPECT_EQ(w.button->hint, QString("system tooltip"));
    EXPECT_TRUE(w.button->toolTip().isEmpty());
}

TEST(BarButton, dotIsACircleWithAThinRing)
{
    QWidget* dot = BarButton::dot(QColor(244, 114, 182), 12);
    EXPECT_EQ(dot->size(), QSize(12, 12));
    QImage image(12, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the widget's own background out of the
    // image, so the corner can stay transparent for the alpha check.
    dot->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(6, 6), QColor(244, 114, 182));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0); // outside the circle
    delete dot;
}

TEST(DragView, reportsEnterAndExitAndMovesItsWindow)
{
    QWidget window;
    auto* view = new DragView(&window);
    view->resize(100, 40);
    window.resize(100, 40);
    window.move(200, 200);
    window.show();
    int entered = 0;
    int left = 0;
    view->onEnter = [&] { ++entered; };
    view->onExit = [&] { ++left; };
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(205, 205));
    QApplication::sendEvent(view, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(left, 1);

    const QPoint start = window.pos();
    const auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons held) {
        QMouseEvent event(
            type, QPointF(view->mapFromGlobal(global)), QPointF(global), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress, start + QPoint(10, 10), Qt::LeftButton);
    // From the press at (10, 10) to (30, 15) the mouse goes (20, 5), which is the move expected of
    // the window.
    send(QEvent::MouseMove, start + QPoint(30, 15), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(30, 15), Qt::NoButton);
    EXPECT_EQ(window.pos(), start + QPoint(20, 5));
}

TEST(ClosureItem, runsItsHandlerAndShowsTheCheckOnlyWhenChecked)
{
    int runs = 0;
    ClosureItem checked("Blue", QIcon(), true, [&] { ++runs; });
    ClosureItem plain("Red", QIcon(), false, [&] { ++runs; });
    EXPECT_TRUE(checked.isChecked());
    // An unchecked item is expected not to be checkable at all, rather than checkable and off.
    EXPECT_FALSE(plain.isCheckable());
    checked.trigger();
    plain.trigger();
    EXPECT_EQ(runs, 2);
}
