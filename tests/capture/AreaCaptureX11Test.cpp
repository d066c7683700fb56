// SPDX-License-Identifier: GPL-3.0-or-later
// Area capture on a real X server: the picker driven with XTest, the choice
// pop-up clicked, the clipboard read back by another X client (xclip), and the
// saved file and page.

#include "capture/AreaCapture.h"
#include "capture/CaptureChoice.h"
#include "capture/RegionPicker.h"
#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/MemoMessages.h"
#include "memo/OverlayWindow.h"
#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "platform/FloatingWindow.h"
#include "shell/Toast.h"
#include "support/FakeMessages.h"
#include "support/FakePermissions.h"
#include "support/FakeToolbar.h"
#include "support/X11Harness.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

X11Session& x11()
{
    return *X11Session::current();
}

const QColor clientColor(0x33, 0x66, 0xcc);
const QColor inkColor(220, 30, 30);

// Adds up the differences of the three channels, which must stay below 30. The outline's (220, 38,
// 38) would therefore also match inkColor, at 0 + 8 + 8 = 16, so the tests keep the two apart by
// position.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 30;
}

// Sets up a scene in which the captured area holds a client window, a stroke and a toolbar. The
// client and toolbar are members and so exist before SetUp brings up the overlays.
class AreaCaptureX11Test : public testing::Test {
protected:
    void SetUp() override
    {
        Defaults::set("app.lang", "en");
        memo = std::make_unique<MemoController>(permissions, messages);
        memo->rebuildOverlays();
        memo->setActive(true);
        // Waits for the overlay to be on screen before the stroke goes onto its canvas and a test
        // starts sending pointer events.
        ASSERT_TRUE(X11Session::waitFor([&] { return memo->overlays().front()->isVisible(); }));
        MemoItem stroke;
        stroke.points = { QPointF(350, 550), QPointF(650, 550) }; // X row 350
        stroke.color = inkColor;
        stroke.width = 12;
        memo->overlays().front()->canvas()->setItems({ stroke });
    }
    void TearDown() override
    {
        // The controller goes while the permissions and messages it was built with still exist;
        // pending events are then handled before the next test starts.
        memo.reset();
        QApplication::processEvents();
    }

    // Opens the picker over the toolbar's screen and drags out X (300, 200)-(700, 500).
    void captureTheArea()
    {
        // The call returns before the user has chosen anything, so each stage is waited for: first
        // the picker, then the pop-up that follows the drag.
        AreaCapture::captureArea(&toolbar, *memo);
        ASSERT_TRUE(X11Session::waitFor([] { return RegionPicker::window() && RegionPicker::window()->isVisible(); }));
        EXPECT_FALSE(memo->active()) << "the overlays let the drag through to the picker";
        QTest::qWait(100);
        x11().drag({ 300, 200 }, { 700, 500 }, 5, 20);
        ASSERT_TRUE(X11Session::waitFor([] { return CaptureChoice::panel() && CaptureChoice::panel()->isVisible(); }));
        EXPECT_TRUE(memo->active()) << "writing goes on after the picker answered";
        QTest::qWait(300); // fade-in
        x11().saveArtifact(x11().screenshot(), "capture-choice-open");
    }

    void choose(const QString& title)
    {
        // Clicks through the X server at the row's place on screen, as a user would. If no row has
        // the title nothing is clicked, and the wait for the pop-up to close fails.
        for (ChoiceButton* row : CaptureChoice::panel()->findChildren<ChoiceButton*>()) {
            if (row->title() == title) {
                const QPoint at = row->mapToGlobal(row->rect().center());
                x11().click(at.x(), at.y());
            }
        }
        ASSERT_TRUE(X11Session::waitFor([] { return !CaptureChoice::panel(); }));
    }

    static QStringList captureFiles() { return QDir(PageStore::root()).entryList({ "Quillmere-*.png" }, QDir::Files); }

    // The area's picture must show the client and the notes, never the toolbar.
    static void expectTheArea(const QImage& picture)
    {
        // The size is asserted first so that the sampled points lie inside the picture. They are
        // screen positions less (300, 200): (20, 20) is the client at (320, 220), (200, 150) the
        // stroke at (500, 350), and (40, 260) the toolbar's place at (340, 460).
        ASSERT_EQ(picture.size(), QSize(400, 300));
        EXPECT_TRUE(near(picture.pixelColor(20, 20), clientColor)) << picture.pixelColor(20, 20).name().toStdString();
        EXPECT_TRUE(near(picture.pixelColor(200, 150), inkColor)) << "the notes are part of the capture";
        EXPECT_FALSE(near(picture.pixelColor(40, 260), QColor(255, 0, 255))) << "the toolbar is left out";
    }

    FakePermissions permissions;
    FakeMessages messages;
    std::unique_ptr<MemoController> memo;
    X11TestClient client = x11().startClient({ 250, 150, 600, 450 }, clientColor);
    FakeToolbar toolbar { { 320, 440, 120, 40 } };
};

} // namespace

TEST_F(AreaCaptureX11Test, CopyPutsAPngThatAnotherClientCanPaste)
{
    captureTheArea();
    // The toast count is a running total, so it is read before the click; the rise then shows that
    // the copy has been answered before xclip asks for the clipboard.
    const int toastsBefore = Toast::shownCount();
    choose("Copy");
    ASSERT_TRUE(X11Session::waitFor([&] { return Toast::shownCount() > toastsBefore; }));

    QProcess xclip;
    xclip.start("xclip", { "-selection", "clipboard", "-t", "image/png", "-o" });
    // This process owns the clipboard and must answer xclip's request itself, so its event loop
    // has to keep running. A blocking wait for the process would leave xclip without its data.
    ASSERT_TRUE(X11Session::waitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000));
    const QByteArray png = xclip.readAllStandardOutput();
    ASSERT_TRUE(png.startsWith("\x89PNG")) << xclip.readAllStandardError().toStdString();
    const QImage pasted = QImage::fromData(png, "PNG");
    x11().saveArtifact(pasted, "capture-pasted-by-xclip");
    expectTheArea(pasted);
    EXPECT_TRUE(PageStore::pages(PageStore::currentBundle()).isEmpty()) << "Copy saves nothing";
}

TEST_F(AreaCaptureX11Test, SaveWritesTheFileAndThePage)
{
    // SetUp does not empty the store here, so the test waits for the number of pages to grow
    // instead of expecting a fixed count.
    const QStringList before = PageStore::pages(PageStore::currentBundle());
    captureTheArea();
    choose("Save");
    ASSERT_TRUE(
        X11Session::waitFor([&] { return PageStore::pages(PageStore::currentBundle()).size() > before.size(); }));
    const QStringList files = captureFiles();
    ASSERT_FALSE(files.isEmpty());
    expectTheArea(QImage(PageStore::root() + "/" + files.front()));
    expectTheArea(QImage(PageStore::pages(PageStore::currentBundle()).front()));
}

TEST_F(AreaCaptureX11Test, EscapeInThePickerCapturesNothingAndWritingGoesOn)
{
    AreaCapture::captureArea(&toolbar, *memo);
    ASSERT_TRUE(X11Session::waitFor([] { return RegionPicker::window() && RegionPicker::window()->isVisible(); }));
    QTest::qWait(100);
    // The drag is 200 points tall, so it is the width alone that makes the box too small.
    x11().drag({ 300, 200 }, { 320, 400 }, 5, 20); // 20 points wide: the picker stays open
    QTest::qWait(200);
    ASSERT_TRUE(RegionPicker::window());
    x11().tapKey(x11().keycodeOf(0xff1b)); // Escape
    ASSERT_TRUE(X11Session::waitFor([] { return !RegionPicker::window(); }));
    EXPECT_TRUE(memo->active());
    // Leaves time for a late pop-up to appear; checking at once could pass too early.
    QTest::qWait(400);
    EXPECT_FALSE(CaptureChoice::panel());
}

TEST_F(AreaCaptureX11Test, PickerDimsTheScreenAndShowsTheBoxUndimmedAndOutlined)
{
    const QStringList files = captureFiles(), pages = PageStore::pages(PageStore::currentBundle());
    AreaCapture::captureArea(&toolbar, *memo);
    ASSERT_TRUE(X11Session::waitFor([] { return RegionPicker::window() && RegionPicker::window()->isVisible(); }));
    QTest::qWait(100);
    x11().moveMouse(300, 200);
    // The button is pressed and moved by hand because the screenshot needs the box while it is
    // still being dragged; the release comes only after the pixel checks.
    x11().pressButton();
    for (int step = 1; step <= 5; ++step) {
        // Five steps of (80, 60) lead from (300, 200) to (700, 500), the same area the other tests
        // capture.
        x11().moveMouse(300 + 80 * step, 200 + 60 * step);
        QTest::qWait(20);
    }
    QTest::qWait(300);
    const QImage screen = x11().screenshot();
    x11().saveArtifact(screen, "capture-picker-dragging");
    // Black at 35 % leaves 65 % of each channel: (51, 102, 204) becomes (33, 66, 132). That is 126
    // away from the undimmed colour in near's sum, so the two cannot be confused.
    const QColor dimmed(int(clientColor.red() * 0.65), int(clientColor.green() * 0.65), int(clientColor.blue() * 0.65));
    // The point is still over the client, which reaches to (850, 600), but beyond the box's corner
    // at (700, 500).
    EXPECT_TRUE(near(screen.pixelColor(800, 550), dimmed)) << "outside the box: black at 35 %";
    EXPECT_TRUE(near(screen.pixelColor(400, 250), clientColor)) << "inside the box: the screen undimmed";
    int red = 0, white = 0;
    // Looks at five rows around the top edge, 2000 pixels in all, so the line's exact row does not
    // matter. A solid line two pixels thick would count 800, the limit below.
    for (int x = 300; x < 700; ++x) {
        for (int y = 198; y <= 202; ++y)
            red += near(screen.pixelColor(x, y), QColor(220, 38, 38)) ? 1 : 0;
    }
    // The band of 100 by 18 pixels ends just above the rows counted for the outline. A low
    // threshold is enough, as the label's exact place and text are not fixed here.
    for (int x = 300; x < 400; ++x) {
        for (int y = 180; y < 198; ++y)
            white += near(screen.pixelColor(x, y), Qt::white) ? 1 : 0;
    }
    EXPECT_GT(red, 150) << "the dashed red outline along the top edge";
    EXPECT_LT(red, 2 * 400) << "dashed, not solid";
    EXPECT_GT(white, 20) << "the size label above the box";

    x11().releaseButton();
    ASSERT_TRUE(X11Session::waitFor([] { return CaptureChoice::panel() && CaptureChoice::panel()->isVisible(); }));
    QTest::qWait(300);
    x11().tapKey(x11().keycodeOf(0xff1b)); // Escape on the pop-up
    ASSERT_TRUE(X11Session::waitFor([] { return !CaptureChoice::panel(); }));
    EXPECT_FALSE(CaptureChoice::areaFrame());
    // A file or page written late would still be caught, since the lists are compared only after
    // this pause.
    QTest::qWait(300);
    EXPECT_EQ(captureFiles(), files);
    EXPECT_EQ(PageStore::pages(PageStore::currentBundle()), pages);
    EXPECT_TRUE(memo->active());
}

TEST_F(AreaCaptureX11Test, AnotherProgramTakingTheKeysClosesThePopupWithoutAnAnswer)
{
    const QStringList files = captureFiles(), pages = PageStore::pages(PageStore::currentBundle());
    captureTheArea();
    // The new window starts at (900, 620), clear of the captured area, and no row of the pop-up is
    // clicked, so the pop-up has to close by itself.
    X11TestClient other = x11().startClient({ 900, 620, 120, 80 }, QColor(0x20, 0xa0, 0x40), true);
    ASSERT_TRUE(X11Session::waitFor([] { return !CaptureChoice::panel(); }));
    EXPECT_FALSE(CaptureChoice::areaFrame());
    QTest::qWait(300);
    // Closing this way must count as no choice: neither the files nor the pages may differ from
    // the lists taken before the capture.
    EXPECT_EQ(captureFiles(), files);
    EXPECT_EQ(PageStore::pages(PageStore::currentBundle()), pages);
}
