// SPDX-License-Identifier: GPL-3.0-or-later
// Scene detection: the signature and its comparisons on constructed samples,
// and the watcher's decisions with a fake screen and a fake clock.

#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/MemoMessages.h"
#include "memo/OverlayWindow.h"
#include "memo/SceneWatcher.h"
#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "support/FakeMessages.h"
#include "support/FakePermissions.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using Signature = SceneWatcher::Signature;
// The literal sizes in these tests rest on a 40 x 30 sample with three bytes per pixel, 3600 bytes
// in total, so a change to the sample size breaks them.
constexpr int width = SceneWatcher::sampleWidth;

Signature uniform(std::uint8_t value)
{
    return Signature(SceneWatcher::signatureLength, value);
}

// `base` with the pixels (column, row from the bottom) of `pick` turned white.
template <typename Pick>
Signature changedWhere(Signature base, Pick pick)
{
    // `base` arrives by value, so the caller's signature stays as it was. `pick` is asked once per
    // pixel, bottom row first and left to right, an order that a counting `pick` such as the one
    // in changedInRegions depends on.
    for (int row = 0; row < SceneWatcher::sampleHeight; ++row) {
        for (int column = 0; column < width; ++column) {
            if (pick(column, row))
                std::fill_n(base.begin() + (row * width + column) * 3, 3, std::uint8_t(255));
        }
    }
    return base;
}

// The 3 x 3 region of an inner pixel, or -1 outside the inner area.
int regionOf(int column, int row)
{
    // The inner area is 36 columns by 24 rows, cut into regions of 12 x 8, so each holds 96
    // pixels. Region 0 is at the bottom left and 8 at the top right: column 14, row 12 gives 8 / 8
    // * 3 + 12 / 12 = 4, the centre.
    if (row < 4 || row > 27 || column < 2 || column > 37)
        return -1;
    return (row - 4) / 8 * 3 + (column - 2) / 12;
}

// The first `perRegion` pixels of each region in `regions`, counted in row order.
Signature changedInRegions(const std::vector<int>& regions, int perRegion)
{
    std::map<int, int> counts;
    return changedWhere(uniform(0), [&](int column, int row) {
        const int region = regionOf(column, row);
        // Border pixels have region -1, which no caller lists, so they stay black. With a
        // `perRegion` of 96 a listed region turns white completely.
        if (std::find(regions.begin(), regions.end(), region) == regions.end() || counts[region] >= perRegion)
            return false;
        ++counts[region];
        return true;
    });
}

} // namespace

TEST(SceneSignature, BottomRowFirstEachRowLeftToRight)
{
    // The picture already has the sample's size, so no scaling blends its pixels. Red encodes the
    // column and green the row, which makes a swapped axis or a missing flip visible; the largest
    // values, 234 and 232, still fit a byte.
    QImage picture(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x)
            picture.setPixelColor(x, y, QColor(x * 6, y * 8, 7));
    }
    const std::optional<Signature> signature = SceneWatcher::rgb(picture);
    ASSERT_TRUE(signature);
    ASSERT_EQ(signature->size(), 3600U);
    for (const auto& [x, yUp] : std::vector<std::pair<int, int>>{{0, 0}, {39, 0}, {5, 10}, {0, 29}, {39, 29}}) {
        // For (5, 10) this is (10 * 40 + 5) * 3 = 1215, where the bytes must be 30, 152 and 7: row
        // 10 from the bottom is row 19 from the top, and 19 * 8 = 152.
        const size_t at = size_t((yUp * 40 + x) * 3);
        EXPECT_EQ((*signature)[at], x * 6) << x << "," << yUp;
        EXPECT_EQ((*signature)[at + 1], (29 - yUp) * 8) << "the bottom row of the picture comes first";
        EXPECT_EQ((*signature)[at + 2], 7);
    }
}

TEST(SceneSignature, LargerPicturesAreScaledAndEmptyOnesHaveNone)
{
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(10, 20, 30));
    const std::optional<Signature> signature = SceneWatcher::rgb(picture);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->size(), 3600U);
    // The last byte is the blue of the last pixel, so a scaled picture is filled to its end.
    EXPECT_EQ((*signature)[3599], 30);
    EXPECT_FALSE(SceneWatcher::rgb(QImage()));
}

// The distance of two pixels is the sum of their channel differences, and a pixel counts as
// changed only above 90. The result is the changed share of the 1200 pixels.
TEST(SceneSignature, DifferenceCountsPixelsBeyondADistanceOf90)
{
    Signature a = uniform(100);
    Signature b = a;
    b[0] = 190; // distance 90: unchanged
    b[3] = 150;
    b[4] = 141; // 50 + 41 = 91: changed
    EXPECT_DOUBLE_EQ(SceneWatcher::difference(a, b), 1.0 / 1200);
    EXPECT_DOUBLE_EQ(SceneWatcher::difference(uniform(0), uniform(255)), 1.0);
    // Empty signatures and signatures of different lengths count as no difference, so unusable
    // data cannot pass for a new scene.
    EXPECT_EQ(SceneWatcher::difference({}, {}), 0);
    EXPECT_EQ(SceneWatcher::difference(a, Signature(30, 0)), 0);
}

// Both conditions must hold: five whole regions are 480 pixels and still not broad, while 36
// pixels in each of nine regions are 324, too few in total, and 37 make 333.
TEST(SceneSignature, BroadChangeNeedsSixRegionsAndMoreThan328Pixels)
{
    // A region counts from 18 changed pixels. In the two "of many" cases regions 6 to 8 are fully
    // white, which alone gives 288 pixels, so the total is well above the limit (390 with 17
    // pixels in each of the others) and the result turns on whether those six count. The border
    // case changes 336 pixels but no region.
    const struct {
        const char* name;
        Signature changed;
        bool broad;
    } cases[] = {
        {"five whole regions", changedInRegions({0, 1, 2, 3, 4}, 96), false},
        {"six whole regions", changedInRegions({0, 1, 2, 3, 4, 5}, 96), true},
        {"328 pixels spread over all regions", changedInRegions({0, 1, 2, 3, 4, 5, 6, 7, 8}, 36), false},
        {"333 pixels spread over all regions", changedInRegions({0, 1, 2, 3, 4, 5, 6, 7, 8}, 37), true},
        {"17 pixels in six regions of many", changedWhere(changedInRegions({0, 1, 2, 3, 4, 5}, 17),
                                                          [](int c, int r) { return regionOf(c, r) >= 6; }),
         false},
        {"18 pixels in six regions of many", changedWhere(changedInRegions({0, 1, 2, 3, 4, 5}, 18),
                                                          [](int c, int r) { return regionOf(c, r) >= 6; }),
         true},
        {"only the border outside the inner area", changedWhere(uniform(0), [](int c, int r) { return regionOf(c, r) < 0; }),
         false},
        {"everything", uniform(255), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SceneWatcher::broadChange(uniform(0), c.changed), c.broad) << c.name;
    // Every byte differs here, yet arrays of the wrong length are turned down before any counting.
    EXPECT_FALSE(SceneWatcher::broadChange(Signature(30, 0), Signature(30, 255))) << "not a signature";
}

namespace {

// The screens lie side by side, meeting at x = 640, so a mouse position belongs to one of them.
// Their visible frames are 30 shorter than the full ones.
const ScreenInfo leftScreen{"DUMMY0", QRectF(0, 0, 640, 480), QRectF(0, 0, 640, 450), 1.0};
const ScreenInfo rightScreen{"DUMMY1", QRectF(640, 0, 800, 600), QRectF(640, 0, 800, 570), 1.0};

// Each pair of slides differs by far more than the pixel distance of 90 (A and B by 210 + 170 +
// 160 = 540), so switching between them changes the whole sample.
const QColor slideA(30, 60, 200);
const QColor slideB(240, 230, 40);
const QColor slideC(20, 200, 60);

class SceneWatcherTest : public testing::Test {
public:
    void SetUp() override
    {
        Defaults::remove("scene.detect");
        Defaults::set("app.lang", "en");
        memo = std::make_unique<MemoController>(permissions, messages);
        memo->screens = [this] { return screens; };
        memo->mouseLocation = [this] { return mouse; };
        memo->rebuildOverlays();
        memo->setActive(true);
        watcher = std::make_unique<SceneWatcher>(permissions);
        watcher->setMemo(memo.get());
        watcher->now = [this] { return clock; };
        watcher->grab = [this](const ScreenInfo& screen, const std::vector<quint32>&, std::optional<QSizeF> size,
                               std::function<void(const QImage&)> onDone) {
            grabs.push_back({screen.id, size});
            QImage picture = size ? QImage(size->toSize(), QImage::Format_RGB32)
                                  : QImage(screen.frame.size().toSize(), QImage::Format_RGB32);
            picture.fill(scene);
            if (size && samplesShowNotes)
                paintNotes(picture, screen);
            if (patch) {
                QPainter painter(&picture);
                painter.scale(picture.width() / 40.0, picture.height() / 30.0);
                painter.fillRect(*patch, slideC);
            }
            if ((size && failSmall) || (!size && failFull))
                picture = QImage();
            if (deferred)
                pending.push_back([onDone, picture] { onDone(picture); });
            else
                onDone(picture);
        };
        watcher->sample = watcher->grab;
        watcher->samplesHoldOurWindows = false;
        watcher->canSample = [this] { return canSample; };
        watcher->releaseSamples = [this] { ++releases; };
    }

    // The notes of the screen's overlay as a desktop's stream shows them, in the note's colour.
    void paintNotes(QImage& sample, const ScreenInfo& screen) const
    {
        QPainter painter(&sample);
        painter.setTransform(QTransform(sample.width() / screen.frame.width(), 0, 0,
                                        -sample.height() / screen.frame.height(), 0, sample.height()));
        for (const auto& overlay : memo->overlays()) {
            if (overlay->screenRef().id == screen.id) {
                for (const MemoItem& item : overlay->canvas()->items())
                    item.draw(painter);
            }
        }
    }

    void TearDown() override { Defaults::remove("scene.detect"); }

    CanvasView& canvas(size_t index = 0) const { return *memo->overlays().at(index)->canvas(); }

    // Notes put on the canvas without counting as a recent edit.
    void writeNotes(size_t index = 0)
    {
        MemoItem item;
        item.points = {QPointF(100, 100), QPointF(300, 100)};
        item.color = Qt::red;
        item.width = 8;
        canvas(index).setItems({item});
    }

    // The clock moves before each tick, so n ticks put n - 1 intervals of 600 ms between the first
    // sample and the last: three ticks span 1.2 s.
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            clock += std::chrono::milliseconds(SceneWatcher::intervalMs);
            watcher->tick();
        }
    }

    // Baseline on slide A and its full-size picture taken.
    void watchingSlideA()
    {
        // The first tick sets the baseline and the second takes the full picture. The ASSERTs
        // require a void function and leave just this helper when they fail.
        scene = slideA;
        writeNotes();
        tick(2);
        ASSERT_TRUE(watcher->baseline());
        ASSERT_TRUE(watcher->lastStable());
    }

    // The newest page comes first. Tests compare with an earlier list instead of a fixed count,
    // since the bundle may already hold pages.
    static QStringList savedPages() { return PageStore::pages(PageStore::currentBundle()); }

    FakePermissions permissions;
    FakeMessages messages;
    ScreenList screens{leftScreen};
    QPointF mouse{100, 100};
    std::unique_ptr<MemoController> memo;
    std::unique_ptr<SceneWatcher> watcher;
    SceneWatcher::Clock::time_point clock{std::chrono::hours(1)};
    QColor scene = slideA;
    bool failSmall = false;
    bool failFull = false;
    bool samplesShowNotes = false;
    std::optional<QRect> patch; // a small part of the samples changed, in their pixels
    bool canSample = true;
    int releases = 0;
    bool deferred = false;
    std::vector<std::function<void()>> pending;
    std::vector<std::pair<QString, std::optional<QSizeF>>> grabs;
};

} // namespace

TEST_F(SceneWatcherTest, SlideChangeSavesTheNotesOverThePreviousSlideOnceAfterThreeSamples)
{
    watchingSlideA();
    const QStringList before = savedPages();
    scene = slideB;
    tick(2);
    EXPECT_EQ(watcher->samples(), 2);
    EXPECT_EQ(savedPages(), before) << "not yet still long enough";
    tick();
    const QStringList after = savedPages();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_FALSE(canvas().hasStrokes());
    EXPECT_TRUE(messages.toasts.contains("Screen changed: memo saved"));
    // By now the screen shows slide B, so the page must be made from the kept full picture and not
    // from a new grab.
    const std::optional<LoadedPage> page = PageStore::load(after.front());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->base.pixelColor(10, 10), slideA) << "the page shows the slide the notes were written on";
    EXPECT_EQ(page->items.size(), 1U);
    EXPECT_FALSE(watcher->candidate());
    EXPECT_FALSE(watcher->lastStable());

    // New notes give a second save something to write; six ticks are twice what a change needs.
    writeNotes();
    tick(6);
    EXPECT_EQ(savedPages().size(), after.size()) << "the new slide is the baseline now";
}

TEST_F(SceneWatcherTest, AcceptanceNeedsThreeSamplesSpanningOnePointTwoSeconds)
{
    watchingSlideA();
    const QStringList before = savedPages();
    scene = slideB;
    // Ticks 0.3 s apart (a late timer catching up): four matching samples within 0.9 s are not enough.
    for (int i = 0; i < 4; ++i) {
        // The tick comes before the clock moves, so the samples fall at 0, 0.3, 0.6 and 0.9 s. The
        // loop leaves the clock at 1.2 s for the last tick.
        watcher->tick();
        clock += std::chrono::milliseconds(300);
    }
    EXPECT_EQ(watcher->samples(), 4);
    EXPECT_EQ(savedPages(), before);
    watcher->tick(); // 1.2 s after the candidate appeared
    EXPECT_EQ(savedPages().size(), before.size() + 1);
}

TEST_F(SceneWatcherTest, SamplesAreSmallAndFullPicturesComeAtMostEveryTwoSeconds)
{
    watchingSlideA();
    tick(6); // 3.6 s more on an unchanged scene
    int small = 0, full = 0;
    for (const auto& [id, size] : grabs) {
        EXPECT_EQ(id, "DUMMY0");
        (size ? small : full) += 1;
        EXPECT_EQ(size.value_or(QSizeF(40, 30)), QSizeF(40, 30));
    }
    // Eight ticks give eight samples. The full pictures come with the second and the sixth tick:
    // three intervals after the first one are 1.8 s, too early, and four are 2.4 s.
    EXPECT_EQ(small, 8);
    EXPECT_EQ(full, 2) << "at 1.2 s and 3.6 s after the baseline, not every tick";
}

TEST_F(SceneWatcherTest, FlickeringSceneNeverSaves)
{
    watchingSlideA();
    const QStringList before = savedPages();
    // Each sample differs from the candidate before it, so the count restarts at 1 although 7.2 s
    // pass on scenes unlike the baseline.
    for (int i = 0; i < 12; ++i) {
        scene = i % 2 ? slideB : slideC;
        tick();
        EXPECT_EQ(watcher->samples(), 1);
    }
    EXPECT_EQ(savedPages(), before);
    EXPECT_TRUE(canvas().hasStrokes());
}

TEST_F(SceneWatcherTest, RecentEditsSuppressDetection)
{
    watchingSlideA();
    const QStringList before = savedPages();
    scene = slideB;
    memo->changed(); // an edit now: detection waits 1.8 s of real time
    // Five ticks move the fake clock by 3 s, enough for a save, but the pause after an edit runs
    // on real time and is still in force.
    tick(5);
    EXPECT_FALSE(watcher->candidate());
    EXPECT_EQ(savedPages(), before);
    EXPECT_TRUE(canvas().hasStrokes());
}

TEST_F(SceneWatcherTest, HeldMouseButtonSuppressesDetectionUntilReleased)
{
    watchingSlideA();
    const QStringList before = savedPages();
    // The press goes to a separate window, so it cannot draw on the overlay, yet it sets the
    // button state of the whole application. The release below is needed to clear that state for
    // later tests too.
    QWindow elsewhere;
    elsewhere.resize(50, 50);
    elsewhere.show();
    QTest::mousePress(&elsewhere, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::LeftButton);
    scene = slideB;
    tick(4);
    EXPECT_FALSE(watcher->candidate());
    EXPECT_EQ(savedPages(), before);

    QTest::mouseRelease(&elsewhere, Qt::LeftButton, {}, QPoint(10, 10));
    // The baseline from slide A outlived the pause, so three samples after the release are enough
    // to accept the change.
    tick(3);
    EXPECT_EQ(savedPages().size(), before.size() + 1);
}

// Without a full picture of the old slide there is nothing to save the notes over. The new slide
// still becomes the baseline, so the watcher does not keep reporting the same change.
TEST_F(SceneWatcherTest, ChangeBeforeTheFirstFullPictureSavesNothing)
{
    scene = slideA;
    writeNotes();
    tick(); // baseline only
    ASSERT_FALSE(watcher->lastStable());
    const QStringList before = savedPages();
    scene = slideB;
    tick(3);
    EXPECT_EQ(savedPages(), before);
    EXPECT_TRUE(canvas().hasStrokes()) << "the notes stay on screen";
    EXPECT_EQ(watcher->baseline(), SceneWatcher::rgb([&] {
                  QImage b(40, 30, QImage::Format_RGB32);
                  b.fill(slideB);
                  return b;
              }()));
}

TEST_F(SceneWatcherTest, FailedPicturesLeaveTheStateAlone)
{
    watchingSlideA();
    const QImage kept = *watcher->lastStable();
    failFull = true;
    // The fourth of these ticks is when the next full picture falls due, so the failure really
    // happens.
    tick(4);
    EXPECT_EQ(watcher->lastStable(), kept) << "a failed full-size request keeps the old picture";
    failSmall = true;
    scene = slideB;
    tick(5);
    EXPECT_FALSE(watcher->candidate());
    EXPECT_TRUE(watcher->baseline());
    // A failed grab must still end its tick, otherwise the next one would find the watcher busy
    // and reset it.
    EXPECT_FALSE(watcher->busy());
}

TEST_F(SceneWatcherTest, FailedPreconditionsReset)
{
    const struct {
        const char* name;
        std::function<void(SceneWatcherTest&)> spoil;
    } cases[] = {
        {"scene.detect false", [](SceneWatcherTest&) { Defaults::set("scene.detect", false); }},
        {"not writing", [](SceneWatcherTest& t) { t.memo->setActive(false); }},
        {"no screen access", [](SceneWatcherTest& t) { t.permissions.states[Permission::screenCapture] = false; }},
        {"memo gone", [](SceneWatcherTest& t) { t.memo.reset(); }},
    };
    for (const auto& c : cases) {
        // The cases share one fixture object, so each builds a new memo and watcher. SetUp()
        // leaves `grabs` and the permissions as they are, which is why the count is compared with
        // an earlier one and screen access is given back at the end.
        SetUp();
        watchingSlideA();
        c.spoil(*this);
        const size_t grabsBefore = grabs.size();
        scene = slideB;
        tick(6);
        EXPECT_FALSE(watcher->baseline()) << c.name;
        EXPECT_FALSE(watcher->lastStable()) << c.name;
        EXPECT_EQ(grabs.size(), grabsBefore) << c.name;
        permissions.states[Permission::screenCapture] = true;
        TearDown();
    }
}

// A value that is not a boolean is treated like a missing one, so only a real false switches
// detection off.
TEST_F(SceneWatcherTest, NonBooleanSettingCountsAsOn)
{
    Defaults::set("scene.detect", "maybe");
    EXPECT_TRUE(SceneWatcher::enabled());
    Defaults::remove("scene.detect");
    EXPECT_TRUE(SceneWatcher::enabled());
    Defaults::set("scene.detect", false);
    EXPECT_FALSE(SceneWatcher::enabled());
}

TEST_F(SceneWatcherTest, WatchedDisplayFollowsTheMouse)
{
    screens = {leftScreen, rightScreen};
    // The overlays made in SetUp() cover one screen; they are rebuilt so that the second display
    // has its own.
    memo->rebuildOverlays();
    watchingSlideA();
    EXPECT_EQ(watcher->watchedScreen(), leftScreen);
    mouse = QPointF(900, 300);
    tick();
    EXPECT_EQ(watcher->watchedScreen(), rightScreen);
    EXPECT_FALSE(watcher->lastStable()) << "detection starts over on the other display";
    EXPECT_EQ(grabs.back().first, "DUMMY1");
}

TEST_F(SceneWatcherTest, TickWhileThePreviousIsBusyResets)
{
    watchingSlideA();
    deferred = true;
    tick();
    EXPECT_TRUE(watcher->busy());
    tick();
    EXPECT_FALSE(watcher->baseline());
    // The answers arrive after the reset and still have to clear the busy state, or later ticks
    // would find it set.
    for (const auto& answer : pending)
        answer();
    EXPECT_FALSE(watcher->busy());
}

// Only the visible frame changes, from 450 to 480 high, while the id and the full frame stay.
// Comparing whole ScreenInfo values to detect another display would throw the pictures away here.
TEST_F(SceneWatcherTest, APanelHidingDoesNotStartDetectionOver)
{
    watchingSlideA();
    ScreenInfo panelHidden = leftScreen;
    panelHidden.visibleFrame = panelHidden.frame;
    screens = { panelHidden };
    memo->rebuildOverlays();
    tick();
    EXPECT_TRUE(watcher->baseline());
    EXPECT_TRUE(watcher->lastStable()) << "the same display: its pictures still count";
}

namespace {

// Red bands over half the screen, each three sample rows high and on their edges (a sample's
// pixel is 16 points high): in the samples of a desktop's stream they change every region.
std::vector<MemoItem> bands()
{
    std::vector<MemoItem> items;
    for (const double y : { 88.0, 184.0, 280.0, 376.0 }) {
        MemoItem band;
        band.points = { QPointF(20, y), QPointF(620, y) };
        band.color = Qt::red;
        band.width = 48;
        items.push_back(band);
    }
    return items;
}

int fullPictures(const std::vector<std::pair<QString, std::optional<QSizeF>>>& grabs)
{
    return int(std::count_if(grabs.begin(), grabs.end(), [](const auto& grab) { return !grab.second; }));
}

} // namespace

TEST_F(SceneWatcherTest, WhereSamplesHoldTheNotesTheyCountAsUnchangedAndThePageHasTheScreenUnderThem)
{
    watcher->samplesHoldOurWindows = true;
    samplesShowNotes = true;
    tick();
    ASSERT_TRUE(watcher->baseline());
    canvas().setItems(bands());
    tick(10);
    EXPECT_FALSE(watcher->candidate()) << "the notes in the samples are no change of the scene";
    QImage withNotes(40, 30, QImage::Format_RGB32);
    withNotes.fill(slideA);
    paintNotes(withNotes, leftScreen);
    ASSERT_TRUE(SceneWatcher::broadChange(*SceneWatcher::rgb(withNotes), *watcher->baseline()))
        << "taken as they are, they would be one";
    EXPECT_EQ(fullPictures(grabs), 1) << "one picture with our windows hidden, and none more on a still screen";
    ASSERT_TRUE(watcher->lastStable());

    const QStringList before = savedPages();
    scene = slideB;
    tick(3);
    QStringList added = savedPages();
    for (const QString& old : before)
        added.removeOne(old);
    ASSERT_EQ(added.size(), 1);
    const std::optional<LoadedPage> page = PageStore::load(added.front());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->base.pixelColor(320, 240), slideA) << "under the notes, the slide they were written on";
    EXPECT_EQ(page->items.size(), 4U);
}

TEST_F(SceneWatcherTest, WhereSamplesHoldTheNotesThePictureUnderThemIsTakenAgainOnlyAfterAChange)
{
    watcher->samplesHoldOurWindows = true;
    samplesShowNotes = true;
    tick();
    writeNotes();
    tick();
    ASSERT_EQ(fullPictures(grabs), 1);
    // A change too small to be a new scene, seen in the uncovered part: taken again 5 s after the last.
    patch = QRect(25, 2, 6, 6);
    tick(7);
    EXPECT_EQ(fullPictures(grabs), 1) << "not yet 5 s since the last";
    tick(2);
    EXPECT_EQ(fullPictures(grabs), 2);
    tick(12);
    EXPECT_EQ(fullPictures(grabs), 2) << "still again";
    EXPECT_FALSE(watcher->candidate());
}

TEST_F(SceneWatcherTest, WithoutSamplesTheWatcherLooksAtNothingAndLetsGoOfTheStream)
{
    tick();
    ASSERT_TRUE(watcher->baseline());
    EXPECT_EQ(releases, 0);
    canSample = false; // a Wayland session where screen sharing was never allowed
    tick(3);
    EXPECT_FALSE(watcher->baseline());
    EXPECT_EQ(releases, 3);
    canSample = true;
    memo->setActive(false);
    tick();
    EXPECT_EQ(releases, 4) << "paused: the stream goes until writing resumes";
}

TEST_F(SceneWatcherTest, WhereSamplesHoldTheNotesAPictureOfTheNextSceneIsNoBase)
{
    watcher->samplesHoldOurWindows = true;
    tick();
    writeNotes();
    // The screen changed while its picture was read, before the samples showed it.
    watcher->grab = [](const ScreenInfo& screen, const std::vector<quint32>&, std::optional<QSizeF>,
                       std::function<void(const QImage&)> onDone) {
        QImage picture(screen.frame.size().toSize(), QImage::Format_RGB32);
        picture.fill(slideB);
        onDone(picture);
    };
    tick();
    EXPECT_FALSE(watcher->lastStable());
}
