// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the annotated screen on a real X server with a compositor: the page
// shows another program's window under the notes and the desktop the
// compositor paints, never our floating windows, and reopens with its notes.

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

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

// These tests drive a MemoController on the session's real screen and judge a save by what it
// leaves behind: page files listed by PageStore, pixels and items read back from them, and the
// toasts, alerts and permission requests the fakes recorded. The fixture gives each test an
// active, visible overlay, and writeNotes puts one known stroke on its canvas. A screen save
// finishes later, from the event loop, so tests pass a completion and wait for it. Pages of
// earlier tests may still be in the folder, so a test compares the page lists from before and
// after instead of counting files.
X11Session& x11()
{
    return *X11Session::current();
}

QColor screenPixel(int x, int y)
{
    return x11().screenshot({ x, y, 1, 1 }).pixelColor(0, 0);
}

const QColor clientColor(0x33, 0x66, 0xcc);
const QColor lowerClientColor(0x22, 0xaa, 0x44);
const QColor inkColor(220, 30, 30);

// The toast of a save into today's bundle names it.
QString savedToast()
{
    return "Saved to bundle '" + QDir(PageStore::currentBundle()).dirName() + "'";
}

class MemoSavingX11Test : public testing::Test {
protected:
    void SetUp() override
    {
        // The expected toasts and alerts are compared as literal English text; a test that wants
        // Korean sets it again before it saves.
        Defaults::set("app.lang", "en");
        memo = std::make_unique<MemoController>(permissions, messages);
        memo->rebuildOverlays();
        ASSERT_FALSE(memo->overlays().empty());
        memo->setActive(true); // the overlay takes the mouse, tinted
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the front
        // overlay without checking it again.
        ASSERT_TRUE(X11Session::waitFor([&] { return memo->overlays().front()->isVisible(); }));
    }
    void TearDown() override
    {
        memo.reset();
        // Write permission on the folder comes back first: removing an entry needs it on the
        // directory that holds the entry.
        QFile::setPermissions(picturesFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // This removes only the blocker file. Where a test left a real folder of pages at this
        // path, the call fails and the pages stay.
        QFile::remove(picturesFolder() + "/Quillmere");
        QApplication::processEvents();
    }

    static QString picturesFolder() { return QDir::homePath() + "/Pictures"; }

    // A file where the "Quillmere" folder would go, in a read-only folder:
    // no page can be written, even by root, who ignores permission bits.
    static void blockPicturesFolder()
    {
        // The pages of earlier tests go too, so a list of pages taken before this call no longer
        // holds.
        ASSERT_TRUE(QDir(PageStore::root()).removeRecursively());
        QFile blocker(PageStore::root());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // This has to be the last step, since creating the blocker needs the folder writable.
        ASSERT_TRUE(QFile::setPermissions(picturesFolder(), QFile::ReadOwner | QFile::ExeOwner));
    }

    // Valid only between SetUp and TearDown, and while the controller has an overlay.
    CanvasView& canvas() const { return *memo->overlays().front()->canvas(); }

    // A wide horizontal stroke at y-up points y = 500 (X row 400) from x 300 to 700.
    MemoItem stroke() const
    {
        MemoItem item;
        item.points = { QPointF(300, 500), QPointF(700, 500) };
        item.color = inkColor;
        item.width = 12;
        return item;
    }

    void writeNotes()
    {
        canvas().setItems({ stroke() });
        memo->changed();
        ASSERT_TRUE(memo->dirty());
    }

    static QStringList savedPages() { return PageStore::pages(PageStore::currentBundle()); }

    // The pages in `after` that are not in `before`.
    static QStringList added(const QStringList& before, const QStringList& after)
    {
        // Pages are matched by path, so a page rewritten under its old name would not count as
        // new.
        QStringList fresh;
        for (const QString& page : after) {
            if (!before.contains(page))
                fresh << page;
        }
        return fresh;
    }

    // Saves the notes under the mouse's display and waits for the completion.
    void saveAndWait()
    {
        bool done = false;
        memo->save(nullptr, true, false, [&](const MemoController::SaveResult&) { done = true; });
        EXPECT_FALSE(done);
        ASSERT_TRUE(X11Session::waitFor([&] { return done; }));
    }

    // The controller is built on both fakes, so they are declared before it; members are destroyed
    // in reverse order and the fakes outlive it.
    FakePermissions permissions;
    FakeMessages messages;
    std::unique_ptr<MemoController> memo;
};

} // namespace

TEST_F(MemoSavingX11Test, PageShowsTheClientAndTheNotesButNoneOfOurWindows)
{
    X11TestClient client = x11().startClient({ 200, 150, 600, 400 }, clientColor);
    X11TestClient lower = x11().startClient({ 420, 740, 600, 150 }, lowerClientColor);
    FakeToolbar toolbar({ 250, 200, 120, 60 });
    writeNotes();
    Toast::show("A toast over the lower window");
    ASSERT_TRUE(X11Session::waitFor([] { return screenPixel(300, 230) == QColor(255, 0, 255); }));
    ASSERT_TRUE(X11Session::waitFor([] { return screenPixel(720, 820) != lowerClientColor; })) << "toast on screen";
    QTest::qWait(100);
    x11().saveArtifact(x11().screenshot(), "saving-screen-before-save");

    const QStringList before = savedPages();
    saveAndWait();

    const QStringList pages = added(before, savedPages());
    ASSERT_EQ(pages.size(), 1);
    const QImage page(pages.front());
    x11().saveArtifact(page, "saving-page");
    ASSERT_EQ(page.size(), QSize(1440, 900));
    EXPECT_EQ(page.pixelColor(400, 300), clientColor) << "client, without the overlay's tint";
    EXPECT_EQ(page.pixelColor(300, 230), clientColor) << "the toolbar is left out";
    EXPECT_EQ(page.pixelColor(720, 820), lowerClientColor) << "the toast is left out";
    EXPECT_EQ(page.pixelColor(500, 400), inkColor) << "the note is drawn on the page";

    const QImage base(PageStore::baseFile(pages.front()));
    ASSERT_EQ(base.size(), QSize(1440, 900));
    EXPECT_EQ(base.pixelColor(500, 400), clientColor) << "the base has no notes";

    const std::optional<LoadedPage> loaded = PageStore::load(pages.front());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->items, std::vector<MemoItem> { stroke() });
    EXPECT_EQ(loaded->pointSize, QSizeF(1440, 900));

    EXPECT_TRUE(canvas().items().empty()) << "saved notes are cleared";
    EXPECT_FALSE(memo->dirty());
    EXPECT_FALSE(memo->saving());
    EXPECT_EQ(messages.toasts, QStringList { savedToast() });
}

// Shapes dragged out with the real mouse on the composited screen: the preview
// follows the pointer (what it showed before is gone as it shrinks, its inside
// stays clear), Shift levels an arrow, and the saved page shows both and keeps
// them as shapes.
TEST_F(MemoSavingX11Test, AnArrowAndARectangleShowWhileDrawnAndInTheSavedPage)
{
    X11TestClient client = x11().startClient({ 100, 100, 1200, 700 }, clientColor);
    // The client shows under the overlay's tint: the overlay is above it and takes the mouse.
    ASSERT_TRUE(X11Session::waitFor([] {
        const QColor shown = screenPixel(700, 400);
        return shown != clientColor && std::abs(shown.blue() - clientColor.blue()) < 8;
    }));
    const auto inked = [this](int x, int y) {
        const QColor shown = screenPixel(x, y), ink = memo->color();
        return std::abs(shown.red() - ink.red()) < 40 && std::abs(shown.green() - ink.green()) < 40
            && std::abs(shown.blue() - ink.blue()) < 40;
    };
    memo->choose(Tool::rectangle);
    x11().moveMouse(300, 300);
    x11().pressButton();
    for (int step = 1; step <= 10; ++step)
        x11().moveMouse(300 + 60 * step, 300 + 40 * step);
    const bool shown = X11Session::waitFor([&] { return inked(900, 500) && inked(600, 700); });
    x11().saveArtifact(x11().screenshot(), "shape-rectangle-preview");
    ASSERT_TRUE(shown) << "the preview's edges " << screenPixel(900, 500).name().toStdString() << " "
                       << memo->color().name().toStdString() << " items " << canvas().items().size() << " current "
                       << canvas().current().has_value();
    EXPECT_FALSE(inked(600, 500)) << "its inside";
    for (int step = 1; step <= 10; ++step)
        x11().moveMouse(900 - 30 * step, 700 - 20 * step);
    ASSERT_TRUE(X11Session::waitFor([&] { return inked(600, 450) && !inked(900, 500) && !inked(600, 700); }))
        << "the preview shrinks with the pointer";
    x11().releaseButton();
    ASSERT_TRUE(X11Session::waitFor([&] { return canvas().items().size() == 1; }));
    EXPECT_EQ(canvas().items()[0].shape, ShapeKind::rectangle);
    EXPECT_EQ(canvas().items()[0].points, (std::vector<QPointF> { { 300, 600 }, { 600, 400 } }));

    memo->choose(Tool::arrow);
    constexpr int shiftKey = 50;
    x11().moveMouse(700, 650);
    x11().pressButton();
    x11().pressKey(shiftKey);
    for (int step = 1; step <= 10; ++step)
        x11().moveMouse(700 + 40 * step, 650 + 3 * step);
    ASSERT_TRUE(X11Session::waitFor([&] { return inked(1080, 650); })) << "Shift keeps the arrow level";
    x11().releaseButton();
    x11().releaseKey(shiftKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return canvas().items().size() == 2; }));
    const MemoItem arrow = canvas().items()[1];
    EXPECT_EQ(arrow.shape, ShapeKind::arrow);
    EXPECT_NEAR(arrow.points[1].y(), 250, 1e-6);
    EXPECT_NEAR(arrow.points[1].x(), 700 + std::hypot(400.0, 30.0), 1e-6);
    x11().saveArtifact(x11().screenshot(), "shape-arrow-and-rectangle");

    const QStringList before = savedPages();
    saveAndWait();
    const QStringList pages = added(before, savedPages());
    ASSERT_EQ(pages.size(), 1);
    const QImage page(pages.front());
    x11().saveArtifact(page, "shape-page");
    EXPECT_EQ(page.pixelColor(300, 450), memo->color()) << "the rectangle's left edge";
    EXPECT_EQ(page.pixelColor(450, 450), clientColor) << "its inside";
    EXPECT_EQ(page.pixelColor(800, 650), memo->color()) << "the arrow's shaft";
    EXPECT_EQ(page.pixelColor(1095, 650), memo->color()) << "its head";
    const std::optional<LoadedPage> loaded = PageStore::load(pages.front());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->items.size(), 2u);
    EXPECT_EQ(loaded->items[0].shape, ShapeKind::rectangle);
    EXPECT_EQ(loaded->items[1], arrow);
}

// No wallpaper is published, so the compositor paints the desktop of its own
// (xcompmgr a plain grey): the page shows that desktop as the screen does,
// also under the overlay, the notes and the toolbar, never black.
TEST_F(MemoSavingX11Test, WithoutAWallpaperThePageShowsTheDesktopTheCompositorPaints)
{
    // The overlay over it tints it by at most a level or two.
    const QColor desktop = screenPixel(20, 20);
    ASSERT_NE(desktop, QColor(Qt::black)) << "a desktop that a black page would not show";
    FakeToolbar toolbar({ 40, 600, 200, 80 });
    ASSERT_TRUE(X11Session::waitFor([] { return screenPixel(100, 640) == FakeToolbar::color; }));
    writeNotes();
    const QStringList before = savedPages();
    saveAndWait();
    const QStringList pages = added(before, savedPages());
    ASSERT_EQ(pages.size(), 1);
    const QImage page(pages.front());
    x11().saveArtifact(page, "saving-page-compositor-desktop");
    const auto expectDesktop = [&](int x, int y, const char* where) {
        const QColor shown = page.pixelColor(x, y);
        EXPECT_LE(std::max({ std::abs(shown.red() - desktop.red()), std::abs(shown.green() - desktop.green()),
                      std::abs(shown.blue() - desktop.blue()) }),
            3)
            << where << ": " << shown.name().toStdString() << " for " << desktop.name().toStdString();
    };
    expectDesktop(20, 20, "a corner");
    expectDesktop(1400, 880, "the other corner");
    expectDesktop(100, 640, "under the toolbar");
    expectDesktop(900, 400, "beside the note");
    EXPECT_EQ(page.pixelColor(500, 400), inkColor) << "the note is drawn on the page";
    const QImage base(PageStore::baseFile(pages.front()));
    const QColor underNote = base.pixelColor(500, 400);
    EXPECT_LE(std::abs(underNote.red() - desktop.red()), 3) << "the base under the note is the desktop too";
}

TEST_F(MemoSavingX11Test, SecondSaveWhileOneRunsStoresOnePage)
{
    writeNotes();
    const QStringList before = savedPages();
    bool first = false;
    bool second = false;
    memo->save(nullptr, false, true, [&](const MemoController::SaveResult&) { first = true; });
    memo->save(nullptr, false, true, [&](const MemoController::SaveResult&) { second = true; });
    EXPECT_TRUE(second) << "the dropped save's completion runs at once";
    EXPECT_FALSE(first);
    ASSERT_TRUE(X11Session::waitFor([&] { return first; }));
    EXPECT_EQ(added(before, savedPages()).size(), 1);
    EXPECT_EQ(canvas().items().size(), 1u) << "clearAfter false keeps the notes";
    EXPECT_FALSE(memo->dirty());
}

TEST_F(MemoSavingX11Test, UnwritablePicturesFolderKeepsNotesAndDirty)
{
    Defaults::set("app.lang", "ko");
    blockPicturesFolder();
    writeNotes();

    saveAndWait();

    EXPECT_EQ(messages.toasts, QStringList { "저장하지 못했어요" });
    EXPECT_EQ(canvas().items(), std::vector<MemoItem> { stroke() });
    EXPECT_TRUE(memo->dirty());
    EXPECT_FALSE(memo->saving());
}

TEST_F(MemoSavingX11Test, NotesDrawnWhileTheScreenIsReadAreNotCleared)
{
    writeNotes();
    MemoItem later = stroke();
    later.points = { QPointF(300, 300), QPointF(700, 300) };
    bool done = false;
    memo->save(nullptr, true, false, [&](const MemoController::SaveResult&) { done = true; });
    canvas().setItems({ stroke(), later }); // drawn before the grab ran
    memo->changed();
    ASSERT_TRUE(X11Session::waitFor([&] { return done; }));

    EXPECT_EQ(canvas().items(), (std::vector<MemoItem> { stroke(), later }));
    EXPECT_TRUE(memo->dirty()) << "the later stroke is on no page yet";
    EXPECT_EQ(messages.toasts, QStringList { savedToast() });
}

TEST_F(MemoSavingX11Test, AToastShownAsTheSaveIsAskedIsLeftOutToo)
{
    X11TestClient lower = x11().startClient({ 420, 740, 600, 150 }, lowerClientColor);
    // The bubble exists and is hidden, as after the toasts a session has shown; 804 is
    // inside it, above its text.
    const auto toastOnScreen = [] { return qGray(screenPixel(720, 804).rgb()) < 60; };
    Toast::show("An earlier toast");
    ASSERT_TRUE(X11Session::waitFor(toastOnScreen));
    Toast::window()->hide();
    ASSERT_TRUE(X11Session::waitFor([&] { return !toastOnScreen(); }));
    writeNotes();
    const QStringList before = savedPages();
    // As pausing does: a quiet save, and its hint at once.
    bool done = false;
    memo->save(nullptr, false, true, [&](const MemoController::SaveResult&) { done = true; });
    Toast::show("Paused · Left click: use other apps / Right click: resume");
    // The hint's window reaches the server before the screen is read, as it does when the
    // program has more to do first.
    xcb_connection_t* ours = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    free(xcb_get_input_focus_reply(ours, xcb_get_input_focus(ours), nullptr));
    ASSERT_TRUE(X11Session::waitFor([&] { return done; }));

    const QStringList pages = added(before, savedPages());
    ASSERT_EQ(pages.size(), 1);
    const QImage base(PageStore::baseFile(pages.front()));
    x11().saveArtifact(base, "saving-base-with-a-hint-shown");
    EXPECT_EQ(base.pixelColor(720, 804), lowerClientColor) << "the hint is left out";
}

TEST_F(MemoSavingX11Test, WithoutScreenCaptureAccessAFailedSaveAsksInsteadOfToasting)
{
    permissions.states[Permission::screenCapture] = false;
    blockPicturesFolder();
    writeNotes();

    saveAndWait();
    EXPECT_EQ(permissions.requests, std::vector<Permission> { Permission::screenCapture }) << "the first save asks";
    EXPECT_TRUE(messages.alertTitles.isEmpty());

    saveAndWait();
    EXPECT_EQ(messages.alertTitles, QStringList { "Screen Recording permission needed" }) << "later saves explain";
    EXPECT_TRUE(messages.toasts.isEmpty());
    EXPECT_FALSE(memo->saving());
    EXPECT_TRUE(memo->dirty());
    EXPECT_EQ(canvas().items(), std::vector<MemoItem> { stroke() });
}

TEST_F(MemoSavingX11Test, SceneSaveStoresTheGivenPictureAndClears)
{
    OverlayWindow* overlay = memo->overlays().front().get();
    QImage before(1440, 900, QImage::Format_RGB32);
    before.fill(lowerClientColor);
    const QStringList existing = savedPages();

    memo->saveScene(before, overlay);
    EXPECT_TRUE(added(existing, savedPages()).isEmpty()) << "an empty canvas saves nothing";

    writeNotes();
    bool done = false;
    memo->save(nullptr, false, true, [&](const MemoController::SaveResult&) { done = true; });
    memo->saveScene(before, overlay);
    EXPECT_EQ(canvas().items().size(), 1u) << "nothing while another save runs";
    ASSERT_TRUE(X11Session::waitFor([&] { return done; }));
    messages.toasts.clear();

    const QStringList withScreenSave = savedPages();
    memo->saveScene(before, overlay);
    const QStringList pages = added(withScreenSave, savedPages());
    ASSERT_EQ(pages.size(), 1);
    const QImage page(pages.front());
    EXPECT_EQ(page.pixelColor(100, 100), lowerClientColor) << "the picture from before the change";
    EXPECT_EQ(page.pixelColor(500, 400), inkColor);
    EXPECT_TRUE(canvas().items().empty());
    EXPECT_FALSE(memo->dirty());
    EXPECT_EQ(messages.toasts, (QStringList { savedToast(), "Screen changed: memo saved" }));
}

TEST_F(MemoSavingX11Test, PauseSavesQuietlyAndItsHintStays)
{
    writeNotes();
    const QStringList before = savedPages();
    memo->pause();
    // The file can be there before the save has wound up, so both conditions are awaited.
    ASSERT_TRUE(X11Session::waitFor([&] { return added(before, savedPages()).size() == 1 && !memo->saving(); }));
    QTest::qWait(100);
    EXPECT_EQ(messages.toasts, QStringList { "Paused · Left click: use other apps / Right click: resume" })
        << "the quiet save shows no toast over the hint";
    EXPECT_EQ(canvas().items(), std::vector<MemoItem> { stroke() });
    EXPECT_FALSE(memo->dirty());

    // Resumed and paused again without a change: nothing more is saved.
    memo->setActive(true);
    memo->pause();
    // Nothing happens that could be waited for, so a fixed time gives an unwanted save the chance
    // to show up.
    QTest::qWait(300);
    EXPECT_EQ(added(before, savedPages()).size(), 1);
}

TEST_F(MemoSavingX11Test, QuittingSavesTheUnsavedNotesOnceThenQuits)
{
    writeNotes();
    const QStringList before = savedPages();
    int quits = 0;
    memo->saveBeforeQuit([&](const QString&) { ++quits; });
    EXPECT_EQ(quits, 0) << "the notes are saved first";
    ASSERT_TRUE(X11Session::waitFor([&] { return quits == 1; }));
    const QStringList pages = added(before, savedPages());
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(PageStore::load(pages.front())->items, std::vector<MemoItem> { stroke() });
    EXPECT_TRUE(messages.toasts.isEmpty());

    // Nothing unsaved (as after that save): the quit is immediate and writes nothing.
    memo->saveBeforeQuit([&](const QString&) { ++quits; });
    EXPECT_EQ(quits, 2);
    EXPECT_EQ(added(before, savedPages()).size(), 1);
}

TEST_F(MemoSavingX11Test, AFailedSaveStillQuitsOnceItsToastWasSeen)
{
    permissions.states[Permission::screenCapture] = false;
    blockPicturesFolder();
    writeNotes();
    QElapsedTimer clock;
    clock.start();
    bool quit = false;
    memo->saveBeforeQuit([&](const QString&) { quit = true; });
    ASSERT_TRUE(X11Session::waitFor([&] { return quit; }, 20000));
    EXPECT_GE(clock.elapsed(), 1400) << "the toast had its moment";
    EXPECT_EQ(messages.toasts, QStringList { "Could not save" });
    EXPECT_TRUE(messages.alertTitles.isEmpty()) << "no alert holds up the end of a session";
}
