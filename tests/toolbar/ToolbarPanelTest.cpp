// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbar/ToolbarPanel.h"
#include "support/FakeMessages.h"

#include "capture/RegionPicker.h"
#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/MemoMessages.h"
#include "memo/OverlayWindow.h"
#include "model/MemoStyles.h"
#include "platform/Defaults.h"
#include "platform/FontLookup.h"
#include "platform/Permissions.h"
#include "platform/Screens.h"
#include "shell/Language.h"
#include "shell/Toast.h"
#include "toolbar/BarButton.h"
#include "toolbar/ToolbarMenus.h"
#include "toolbar/ToolbarRecording.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Grants whatever is asked, so results do not depend on the permissions of the machine that runs
// the tests.
class GrantedPermissions : public Permissions {
public:
    bool granted(Permission) override { return true; }
    bool request(Permission) override { return true; }
    bool openSettings(Permission) override { return false; }
};

class FakeRecording : public ToolbarRecording {
public:
    bool recording = false;
    bool paused = false;
    int videosOpened = 0;
    // Empty until setOnTick hands over a callback, and calling an empty std::function throws.
    // Tests therefore call it after building the panel with this recorder.
    std::function<void(const std::optional<QString>&)> tick;

    bool isRecording() const override { return recording; }
    bool isPaused() const override { return paused; }
    void openVideo() override { ++videosOpened; }
    void start(const ScreenInfo& screen, bool microphone, const std::vector<quint32>& exclude,
        const std::optional<QRectF>& region, RecordingReply) override
    {
        starts.push_back({ screen, microphone, exclude, region });
    }
    void pause(RecordingReply) override { calls << "pause"; }
    void resume(RecordingReply) override { calls << "resume"; }
    void stop(RecordingReply) override { calls << "stop"; }

    struct Start {
        ScreenInfo screen;
        bool microphone = false;
        std::vector<quint32> exclude;
        // No value means the whole screen, which is what the record menu's screen item passes.
        std::optional<QRectF> region;
    };
    std::vector<Start> starts;
    // Holds pause, resume and stop in the order they came. Starts go to their own list, so the
    // order between a start and these calls is not kept.
    QStringList calls;
    void setOnTick(std::function<void(const std::optional<QString>&)> onTick) override { tick = std::move(onTick); }
};

QStringList titles(const ToolbarPanel& panel)
{
    QStringList list;
    for (BarButton* button : panel.buttons())
        list << button->title();
    return list;
}

// Turns a menu into comparable text: " *" marks a checked entry and " (off)" a disabled one, as in
// "4 *" or "Pen width (off)". A separator comes out as an empty string and still takes up an
// index.
QStringList menuTitles(QMenu& menu)
{
    QStringList list;
    for (QAction* action : menu.actions())
        list << action->text() + (action->isChecked() ? " *" : "") + (action->isEnabled() ? "" : " (off)");
    return list;
}

class ToolbarPanelTest : public testing::Test {
protected:
    // Settings outlive a single test, as the pinning test relies on when it builds a second panel.
    // Without the removals a test could start pinned or as a column, depending on what ran before
    // it.
    void SetUp() override
    {
        Defaults::set("app.lang", "en");
        Defaults::remove("toolbar.pinned");
        Defaults::remove("toolbar.vertical");
        memo = std::make_unique<MemoController>(permissions, messages);
        memo->onChange = [this] {
            // The controller exists before makePanel and after panel.reset(), so a change can
            // arrive while there is no panel.
            if (panel)
                panel->refresh();
        };
    }

    // On a second call the new panel would be constructed before the old one is destroyed, so
    // tests that build twice reset the panel first.
    void makePanel(ToolbarRecording* recorder = nullptr)
    {
        panel = std::make_unique<ToolbarPanel>(*memo, recorder);
        panel->orderFront();
    }

    // The order matters: members are destroyed in reverse, so the panel goes before the controller
    // and recorder it was given, and the controller before its permissions and messages.
    GrantedPermissions permissions;
    FakeMessages messages;
    FakeRecording recorder;
    std::unique_ptr<MemoController> memo;
    std::unique_ptr<ToolbarPanel> panel;
};

const QStringList englishRow
    = { "Exit", "Pin", "Language", "Open video", "Record", "Open PDF", "Images", "Save", "Capture", "Font", "Move",
          "Eraser", "Clear", "Color", "Size", "Marker", "Pencil", "Text", "Shapes", "Laser", "Start" };

} // namespace

TEST_F(ToolbarPanelTest, firstBuildIsAFoldedRowAtTheLowerRight)
{
    makePanel();
    ASSERT_EQ(panel->views().size(), 27u);
    EXPECT_EQ(titles(*panel), englishRow);
    EXPECT_TRUE(panel->builtAtEnd());
    EXPECT_EQ(panel->views().back(), panel->startButton());
    EXPECT_FALSE(panel->wide());
    for (QWidget* view : panel->views())
        EXPECT_EQ(view->isVisible(), view == panel->startButton());

    // Folded: the start button with 6-point sides and 4-point top and bottom.
    EXPECT_EQ(panel->foldedSize(), QSizeF(54, 47));
    const ScreenInfo screen = Screens::all().front();
    const QPointF anchor(screen.visibleFrame.right() - 54 - 12, screen.visibleFrame.top() + 10);
    EXPECT_EQ(panel->anchor(), anchor);
    EXPECT_EQ(panel->frameInPoints(), QRectF(anchor, QSizeF(54, 47)));

    // Hints of the buttons that have one.
    EXPECT_EQ(panel->startButton()->hint, QString("Start ↔ running (Control + Alt)"));
    EXPECT_EQ(panel->buttons()[0]->hint, std::nullopt);
    EXPECT_EQ(panel->buttons()[7]->hint, QString("Save (Shift + S)"));
}

TEST_F(ToolbarPanelTest, expandingKeepsTheStartButtonInPlace)
{
    makePanel();
    const QRectF folded = panel->frameInPoints();
    panel->mouseCameIn();
    EXPECT_TRUE(panel->expanded());
    const QRectF wide = panel->frameInPoints();
    EXPECT_GT(wide.width(), 500);
    EXPECT_EQ(wide.height(), 47);
    const ScreenInfo screen = Screens::all().front();
    // A bar wider than the screen less its 12-point margin cannot keep its right edge, so that
    // edge is compared only where the bar fits.
    if (wide.width() <= screen.visibleFrame.width() - 12) {
        EXPECT_EQ(wide.right(), folded.right());
    }
    // The anchor stays at the folded bar's corner although the frame has grown to the left, so it
    // must not be read as the corner of the open bar.
    EXPECT_EQ(panel->anchor(), folded.topLeft());
    for (QWidget* view : panel->views())
        EXPECT_TRUE(view->isVisible());
    // The measured size is what the stack needs.
    EXPECT_EQ(panel->size(), panel->startButton()->parentWidget()->sizeHint());
    // Separators of a row are 1 x 23.
    EXPECT_EQ(panel->views()[2]->size(), QSize(1, 23));
}

TEST_F(ToolbarPanelTest, startButtonAndToolSelectionFollowTheSession)
{
    // Creates the overlays, the first of which receives a stroke further down.
    memo->rebuildOverlays();
    makePanel();
    BarButton* start = panel->startButton();
    EXPECT_EQ(start->title(), "Start");
    EXPECT_EQ(start->fill, QColor(23, 37, 84));
    for (const auto& [tool, button] : panel->toolButtons())
        EXPECT_FALSE(button->selected);

    memo->setActive(true);
    panel->refresh();
    EXPECT_EQ(start->title(), "Active");
    EXPECT_EQ(start->fill, QColor(22, 163, 74));
    // A new controller has the pen chosen, but its button is marked only once the session is
    // active.
    for (const auto& [tool, button] : panel->toolButtons())
        EXPECT_EQ(button->selected, tool == Tool::pen) << button->title().toStdString();

    memo->choose(Tool::eraser);
    panel->refresh();
    for (const auto& [tool, button] : panel->toolButtons())
        EXPECT_EQ(button->selected, tool == Tool::eraser);

    // Notes left on a canvas make the inactive session read "Paused".
    MemoItem stroke;
    stroke.points = { { 10, 10 }, { 40, 40 } };
    stroke.width = 4;
    memo->overlays().front()->canvas()->setItems({ stroke });
    memo->pause();
    panel->refresh();
    EXPECT_EQ(start->title(), "Paused");
    EXPECT_EQ(start->fill, QColor(245, 179, 1));
    for (const auto& [tool, button] : panel->toolButtons())
        EXPECT_FALSE(button->selected);

    // Clicking the start button resumes.
    start->onClick(start);
    EXPECT_TRUE(memo->active());
}

// One button holds the four shapes: its menu chooses one, it shows the one last
// chosen and is selected while a shape is the tool.
TEST_F(ToolbarPanelTest, theShapesButtonsMenuChoosesAShape)
{
    memo->rebuildOverlays();
    makePanel();
    BarButton* shapes = panel->shapesButton();
    ASSERT_TRUE(shapes);
    EXPECT_EQ(shapes->title(), "Shapes");
    EXPECT_EQ(shapes->hint, QString("Shapes · line, arrow, rectangle, ellipse (Shift + A)"));
    auto menu = ToolbarMenus::shapesMenu(*memo);
    EXPECT_EQ(menuTitles(*menu), QStringList({ "Line", "Arrow", "Rectangle", "Ellipse" }));
    menu->actions()[2]->trigger();
    EXPECT_EQ(memo->tool(), Tool::rectangle);
    EXPECT_TRUE(memo->active()) << "choosing a shape starts writing, as the other tools do";
    panel->refresh();
    EXPECT_TRUE(shapes->selected);
    for (const auto& [tool, button] : panel->toolButtons())
        EXPECT_FALSE(button->selected);
    EXPECT_EQ(menuTitles(*ToolbarMenus::shapesMenu(*memo))[2], "Rectangle *");

    memo->choose(Tool::pen);
    panel->refresh();
    EXPECT_FALSE(shapes->selected);
    EXPECT_EQ(memo->lastShape(), Tool::rectangle) << "what the button and Shift+A pick next";
}

TEST_F(ToolbarPanelTest, sizeIconShowsTheTruncatedWidth)
{
    makePanel();
    memo->setPenWidth(32);
    panel->refresh();
    const auto labels = panel->sizeButton()->iconView()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), "32");
    // A QLabel is a QWidget too, so this list also contains the label. The first child found is
    // the one measured, and it stays 12 x 12 although the width is 32.
    const auto views = panel->sizeButton()->iconView()->findChildren<QWidget*>();
    EXPECT_EQ(views.front()->size(), QSize(12, 12));

    memo->choose(Tool::text);
    memo->setTextSize(16.7);
    // No refresh is called here, so the new size has to arrive through onChange. 16.7 reads "16"
    // because it is cut off; rounding would give "17".
    EXPECT_EQ(panel->sizeButton()->iconView()->findChild<QLabel*>()->text(), "16");
}

TEST_F(ToolbarPanelTest, languageSwitchRebuildsEveryTitleAndHint)
{
    makePanel();
    const int toasts = Toast::shownCount();
    panel->toggleLanguage();
    EXPECT_EQ(Defaults::string("app.lang"), QString("ko"));
    EXPECT_TRUE(isKorean());
    EXPECT_EQ(titles(*panel),
        QStringList({ "종료", "고정", "언어", "동영상 열기", "동영상 녹화", "PDF열기", "이미지", "저장", "영역 캡처",
            "글꼴", "이동", "지우개", "삭제", "색상", "크기", "형광펜", "펜슬", "글쓰기", "도형", "레이저", "시작" }));
    EXPECT_EQ(panel->buttons()[11]->hint, QString("지우개 (Shift + D)"));
    EXPECT_EQ(Toast::shownCount(), toasts + 1);

    panel->toggleLanguage();
    EXPECT_EQ(Defaults::string("app.lang"), QString("en"));
    EXPECT_EQ(titles(*panel), englishRow);
    EXPECT_EQ(panel->buttons()[11]->hint, QString("Eraser (Shift + D)"));
}

TEST_F(ToolbarPanelTest, pinningAsAColumnAndBackToARow)
{
    makePanel();
    panel->setPin(true, true);
    EXPECT_TRUE(panel->pinned());
    EXPECT_TRUE(panel->vertical());
    EXPECT_EQ(Defaults::boolean("toolbar.pinned"), true);
    EXPECT_EQ(Defaults::boolean("toolbar.vertical"), true);
    EXPECT_TRUE(panel->wide());
    EXPECT_TRUE(panel->pinButton()->selected);
    // The anchor is in the bottom half: the start button stays at the bottom.
    EXPECT_TRUE(panel->builtAtEnd());
    EXPECT_EQ(panel->views()[2]->size(), QSize(23, 1));
    const auto* stack = qobject_cast<QBoxLayout*>(panel->startButton()->parentWidget()->layout());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->spacing(), 6);
    EXPECT_EQ(stack->contentsMargins(), QMargins(6, 6, 6, 6));
    const QRectF column = panel->frameInPoints();
    EXPECT_GT(column.height(), column.width());
    EXPECT_EQ(panel->size(), panel->startButton()->parentWidget()->sizeHint());

    // Pinned: the fold timer stops without folding.
    panel->scheduleCollapse();
    // Does the timer's check at once instead of waiting for it.
    panel->tryCollapse();
    EXPECT_TRUE(panel->wide());
    EXPECT_FALSE(panel->collapsePending());

    // Unpinning keeps the column, expanded until the mouse leaves.
    panel->setPin(false, true);
    EXPECT_TRUE(panel->vertical());
    EXPECT_TRUE(panel->expanded());
    EXPECT_EQ(Defaults::boolean("toolbar.pinned"), false);

    const int builds = panel->buildCount();
    // Both the pin and the orientation change in this call, yet the bar is built just once.
    panel->setPin(true, false);
    EXPECT_EQ(panel->buildCount(), builds + 1);
    EXPECT_FALSE(panel->vertical());
    EXPECT_EQ(panel->views()[2]->size(), QSize(1, 23));

    // The settings are read back by the next panel.
    panel.reset();
    makePanel();
    EXPECT_TRUE(panel->pinned());
    EXPECT_FALSE(panel->vertical());
}

TEST_F(ToolbarPanelTest, movingToTheOtherHalfMirrorsOnceReleased)
{
    makePanel();
    const int builds = panel->buildCount();
    // The user drags the folded bar to the lower left.
    panel->move(40, panel->y());
    // Runs the event loop so that the panel can handle the move; checking straight after move()
    // would be too early.
    QTest::qWait(50);
    EXPECT_EQ(panel->buildCount(), builds + 1);
    EXPECT_FALSE(panel->builtAtEnd());
    EXPECT_EQ(panel->views().front(), panel->startButton());
    EXPECT_EQ(panel->anchor()->x(), 40);

    // Expanding now grows rightwards from the anchor (as far as the screen allows).
    panel->mouseCameIn();
    const QRectF visible = Screens::all().front().visibleFrame;
    const QRectF wide = panel->frameInPoints();
    // For a frame from 0 to 1440 and a bar 1000 wide, min(40, 440) gives 40. On a frame 1000 wide
    // it gives min(40, 0) = 0: the bar shifts left to fit while the anchor stays at 40.
    EXPECT_EQ(wide.left(), std::max(visible.left(), std::min(40.0, visible.right() - wide.width())));
    EXPECT_EQ(panel->anchor()->x(), 40);

    // A move within the same half rebuilds nothing.
    panel->move(60, panel->y());
    QTest::qWait(50);
    EXPECT_EQ(panel->buildCount(), builds + 1);
}

TEST_F(ToolbarPanelTest, aMoveBackOntoAFrameTheLayoutSetIsTheUsers)
{
    makePanel();
    QTest::qWait(50);
    const QPoint placed = panel->pos();
    const auto placedAnchor = *panel->anchor();
    panel->move(placed.x() - 100, placed.y());
    QTest::qWait(50);
    // Without this check the last one would pass even if the panel had ignored both moves.
    ASSERT_NE(*panel->anchor(), placedAnchor);
    panel->move(placed); // the user drags it back where the layout had put it
    QTest::qWait(50);
    EXPECT_EQ(*panel->anchor(), placedAnchor);
}

TEST_F(ToolbarPanelTest, buttonsOfUnwiredWorkAreDisabled)
{
    makePanel(nullptr);
    // Looks up panel on each call, so it also works for the second panel built below.
    const auto enabled = [&](int index) { return panel->buttons()[index]->isEnabled(); };
    EXPECT_FALSE(enabled(3)); // video
    EXPECT_FALSE(enabled(4)); // record
    EXPECT_FALSE(enabled(5)); // PDF
    EXPECT_FALSE(enabled(6)); // images
    EXPECT_FALSE(enabled(8)); // capture
    EXPECT_TRUE(enabled(7)); // save

    panel.reset();
    makePanel(&recorder);
    int pdfs = 0;
    panel->onOpenPdf = [&] { ++pdfs; };
    // The hook is assigned after the build, so the panel is refreshed before the button is
    // expected to be enabled.
    panel->refresh();
    EXPECT_TRUE(enabled(3));
    EXPECT_TRUE(enabled(5));
    // An active session is needed to show that opening a PDF pauses it.
    memo->setActive(true);
    panel->buttons()[5]->onClick(panel->buttons()[5]);
    EXPECT_EQ(pdfs, 1);
    EXPECT_FALSE(memo->active());
    panel->buttons()[3]->onClick(panel->buttons()[3]);
    EXPECT_EQ(recorder.videosOpened, 1);

    int quits = 0;
    panel->onQuit = [&] { ++quits; };
    panel->buttons()[0]->onClick(panel->buttons()[0]);
    EXPECT_EQ(quits, 1);
}

TEST_F(ToolbarPanelTest, rightClickOnTheStartButtonOpensTheStatusMenuHook)
{
    makePanel();
    std::optional<QPoint> openedAt;
    panel->onStartRightClick = [&](QPoint at) { openedAt = at; };
    BarButton* start = panel->startButton();
    // The press lands at (10, 10), but the hook must receive the button's lower left corner,
    // wherever the press was. No release is sent: the press alone opens the menu.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(start->mapToGlobal(QPoint(10, 10))),
        Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(start, &press);
    ASSERT_TRUE(openedAt);
    EXPECT_EQ(*openedAt, start->mapToGlobal(QPoint(0, start->height())));
    EXPECT_FALSE(memo->active()); // no click
}

TEST_F(ToolbarPanelTest, recordButtonLooksAndRecordingKeepsTheBarOpen)
{
    makePanel(&recorder);
    BarButton* record = panel->recordButton();
    EXPECT_EQ(record->title(), "Record");
    EXPECT_EQ(record->fill, std::nullopt);

    // The flags are set before the tick, since the panel may read them while handling it. The
    // tick's text is put after "Rec ", so "01:05" becomes "Rec 01:05".
    recorder.recording = true;
    recorder.tick(QString("01:05"));
    EXPECT_EQ(record->title(), "Rec 01:05");
    EXPECT_EQ(record->fill, QColor(185, 28, 28));
    EXPECT_TRUE(panel->wide());

    recorder.paused = true;
    recorder.tick(QString("Paused 01:05"));
    EXPECT_EQ(record->title(), "Rec Paused 01:05");
    EXPECT_EQ(record->fill, QColor(245, 179, 1));

    recorder.recording = false;
    // No text means the recording has ended; the bar then folds at once, as nothing else holds it
    // open.
    recorder.tick(std::nullopt);
    EXPECT_EQ(record->title(), "Record");
    EXPECT_FALSE(panel->wide());
}

TEST_F(ToolbarPanelTest, sizeMenuListsWidthsOrTextSizes)
{
    makePanel();
    memo->setPenWidth(4);
    auto pens = ToolbarMenus::sizeMenu(*memo);
    EXPECT_EQ(menuTitles(*pens), QStringList({ "Pen width (off)", "1", "2", "4 *", "8", "12", "16", "24", "32" }));

    // 5 is not in the list, so no entry is checked, not even the nearest.
    memo->setPenWidth(5);
    auto unlisted = ToolbarMenus::sizeMenu(*memo);
    EXPECT_FALSE(menuTitles(*unlisted).join(",").contains("*"));

    memo->choose(Tool::text);
    memo->setTextSize(16);
    auto sizes = ToolbarMenus::sizeMenu(*memo);
    const QStringList texts = menuTitles(*sizes);
    // The disabled heading takes index 0, followed by 11 sizes.
    ASSERT_EQ(texts.size(), 12);
    EXPECT_EQ(texts.front(), "Text size (off)");
    EXPECT_EQ(texts[5], "16 *");
    // The swatches keep their 18-point box in the menu (Qt's own icon size is 16).
    EXPECT_EQ(sizes->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, sizes.get()), 18);
    EXPECT_EQ(sizes->actions()[11]->icon().actualSize(QSize(18, 18)), QSize(18, 18));
    sizes->actions()[8]->trigger(); // 32
    EXPECT_EQ(memo->textSize(), 32);
    EXPECT_EQ(panel->sizeButton()->iconView()->findChild<QLabel*>()->text(), "32");
}

TEST_F(ToolbarPanelTest, colourFontAndPinMenus)
{
    makePanel();
    auto colours = ToolbarMenus::colorMenu(*memo);
    const QStringList names = menuTitles(*colours);
    ASSERT_EQ(names.size(), 10);
    EXPECT_EQ(names.front(), "Blue *");
    EXPECT_EQ(colours->actions().front()->icon().actualSize(QSize(32, 32)), QSize(11, 11));
    // The gray ring lies on the circle's own edge, which touches the image's edge.
    const QImage chip = colours->actions().front()->icon().pixmap(QSize(11, 11), 1.0).toImage();
    EXPECT_GT(chip.pixelColor(5, 0).alpha(), 200);
    EXPECT_NEAR(chip.pixelColor(5, 0).red(), 128, 16);
    colours->actions()[3]->trigger(); // Red
    EXPECT_EQ(memo->colorName(), "빨강");
    EXPECT_EQ(menuTitles(*ToolbarMenus::colorMenu(*memo))[3], "Red *");

    auto fonts = ToolbarMenus::fontMenu(*memo);
    const QStringList faces = menuTitles(*fonts);
    ASSERT_EQ(faces.size(), qsizetype(MemoStyles::fonts().size()));
    EXPECT_EQ(faces.front(), memo->fontName() ? "Default" : "Default *");
    const qsizetype nanum = faces.indexOf("Nanum Gothic");
    ASSERT_GT(nanum, 0) << faces.join(", ").toStdString();
    fonts->actions()[nanum]->trigger();
    EXPECT_EQ(memo->fontName(), QString("NanumGothicBold"));
    auto again = ToolbarMenus::fontMenu(*memo);
    EXPECT_EQ(menuTitles(*again)[nanum], "Nanum Gothic *");
    EXPECT_NE(again->actions()[nanum]->font().family(), again->font().family());
    // A stored name the menu leaves out checks the face it is drawn with.
    if (faces.count("Liberation Sans") == 1 && !FontLookup::byPostScriptName("Helvetica-Bold")
        && !FontLookup::byPostScriptName("TeXGyreHeros-Bold")) {
        memo->setFont(QString("Helvetica-Bold"));
        EXPECT_TRUE(menuTitles(*ToolbarMenus::fontMenu(*memo)).contains("Liberation Sans *"));
    }

    EXPECT_EQ(menuTitles(*ToolbarMenus::pinMenu(*panel)),
        QStringList({ "Fold automatically *", "Keep open across", "Keep open as a column" }));
    ToolbarMenus::pinMenu(*panel)->actions()[2]->trigger();
    EXPECT_TRUE(panel->vertical());
    EXPECT_EQ(menuTitles(*ToolbarMenus::pinMenu(*panel)),
        QStringList({ "Fold automatically", "Keep open across", "Keep open as a column *" }));
    // "Fold automatically" keeps the orientation.
    ToolbarMenus::pinMenu(*panel)->actions()[0]->trigger();
    EXPECT_FALSE(panel->pinned());
    EXPECT_TRUE(panel->vertical());
}

TEST_F(ToolbarPanelTest, recordMenuStartsOrPausesResumesAndStops)
{
    makePanel(&recorder);
    const ScreenInfo screen = Screens::all().front();
    std::vector<bool> areas;
    auto idle
        = ToolbarMenus::recordMenu(recorder, screen, { 5 }, [&](bool microphone) { areas.push_back(microphone); });
    EXPECT_EQ(menuTitles(*idle),
        QStringList({ "Record screen (computer sound + microphone)", "Record screen (computer sound only)", "",
            "Record selected area (computer sound + microphone)", "Record selected area (computer sound only)", "",
            "Count down 3 seconds first", "Show clicks as rings" }));
    // The tests' settings turn the countdown off; the menu switches it.
    idle->actions()[6]->trigger();
    EXPECT_EQ(menuTitles(*ToolbarMenus::recordMenu(recorder, screen, {}, {}))[6], "Count down 3 seconds first *");
    ToolbarMenus::recordMenu(recorder, screen, {}, {})->actions()[6]->trigger();
    EXPECT_EQ(Defaults::boolean(recordingCountdownKey), false);
    idle->actions()[7]->trigger();
    EXPECT_EQ(menuTitles(*ToolbarMenus::recordMenu(recorder, screen, {}, {})).last(), "Show clicks as rings *");
    Defaults::remove(recordingClicksKey);
    idle->actions()[1]->trigger();
    ASSERT_EQ(recorder.starts.size(), 1u);
    EXPECT_FALSE(recorder.starts[0].microphone);
    EXPECT_EQ(recorder.starts[0].exclude, std::vector<quint32> { 5 });
    EXPECT_FALSE(recorder.starts[0].region);
    idle->actions()[3]->trigger();
    EXPECT_EQ(areas, std::vector<bool> { true });

    recorder.recording = true;
    recorder.paused = true;
    auto paused = ToolbarMenus::recordMenu(recorder, screen, {}, {});
    EXPECT_EQ(menuTitles(*paused), QStringList({ "Resume recording", "Stop and save MP4" }));
    paused->actions()[0]->trigger();
    recorder.paused = false;
    auto running = ToolbarMenus::recordMenu(recorder, screen, {}, {});
    EXPECT_EQ(menuTitles(*running), QStringList({ "Pause recording", "Stop and save MP4" }));
    running->actions()[1]->trigger();
    EXPECT_EQ(recorder.calls, QStringList({ "resume", "stop" }));
}

TEST_F(ToolbarPanelTest, anAreaRecordingPausesTheSessionUntilThePickerAnswers)
{
    makePanel(&recorder);
    memo->setActive(true);
    panel->recordArea(Screens::all().front(), true, { 5 });
    EXPECT_FALSE(memo->active());
    ASSERT_TRUE(RegionPicker::window());
    EXPECT_EQ(RegionPicker::window()->instruction(), "Drag to choose the area to record · Esc to cancel");
    // Another picker takes its place: the first still answers (with no area).
    RegionPicker::pick(Screens::all().front(), std::nullopt, [](std::optional<QRectF>) {});
    // The session was active before the picker opened, so it comes back even when the answer holds
    // no area; in that case no recording starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo->active(); }, 2000));
    EXPECT_TRUE(recorder.starts.empty());
    // The second picker is still open and belongs to no fixture member, so it is closed here to
    // keep it out of later tests.
    RegionPicker::window()->close();
}
