// SPDX-License-Identifier: GPL-3.0-or-later
// The program in a Wayland session (headless mutter or sway, with XWayland): the built
// executable starts on XWayland by itself and stops with a clear message without it; on mutter
// a paused overlay lets every click through to a native Wayland window below, and the
// toolbar's Start button resumes; on sway the overlay is a layer of the desktop, drawn over a
// native window with the desktop's own pointer and keyboard, which lets the clicks through while
// paused.

#include "app/AppDelegate.h"

#include "capture/AreaCapture.h"
#include "capture/RegionPicker.h"
#include "memo/CanvasView.h"
#include "memo/OverlayWindow.h"
#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "platform/Permissions.h"
#include "platform/Screens.h"
#include "recording/RecordingController.h"
#include "shell/Toast.h"
#include "support/FakeMessages.h"
#include "support/FakePermissions.h"
#include "support/FakeToolbar.h"
#include "support/FakeWorkspace.h"
#include "support/WaylandRig.h"
#include "toolbar/BarButton.h"
#include "toolbar/ToolbarPanel.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace {

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool overlayAndToolbarShown(const WaylandRig& rig)
{
    const QList<QRect> windows = viewableProgramWindows();
    const bool overlayWindow = std::any_of(
        windows.begin(), windows.end(), [&](const QRect& place) { return place.size() == rig.monitor(); });
#if QUILLMERE_TEST_SWAY
    // sway offers layers: the overlay is one of them, and no X window covers the display.
    const bool overlay = !overlayWindow;
#else
    const bool overlay = overlayWindow;
#endif
    const bool toolbar = std::any_of(
        windows.begin(), windows.end(), [](const QRect& place) { return place.width() < 200 && place.height() < 200; });
    return overlay && toolbar;
}

// The rig this binary runs in, and why it did not start.
WaylandRig* currentRig()
{
#if QUILLMERE_TEST_SWAY
    return SwaySession::current();
#else
    return MutterSession::current();
#endif
}

std::string rigUnavailable()
{
#if QUILLMERE_TEST_SWAY
    return SwaySession::unavailableReason().toStdString();
#else
    return MutterSession::unavailableReason().toStdString();
#endif
}

TEST(WaylandProgram, StartsOnXWaylandWithoutBeingTold)
{
    WaylandRig* rig = currentRig();
    if (!rig)
        GTEST_SKIP() << rigUnavailable();
    QTemporaryDir logs;
    // The desktop's own environment: no QT_QPA_PLATFORM, so Qt alone would pick Wayland.
    QStringList command { "env", "-u", "QT_QPA_PLATFORM" };
    command << rig->sessionEnvironment() << QStringLiteral(QUILLMERE_EXECUTABLE);
    ChildProcess program(command, logs.filePath("program.log"));
    ASSERT_TRUE(X11Session::waitFor([&] { return overlayAndToolbarShown(*rig); }, 20000))
        << readText(logs.filePath("program.log")).toStdString();
    EXPECT_TRUE(program.running());
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait(10000), 0) << readText(logs.filePath("program.log")).toStdString();
}

#if QUILLMERE_TEST_SWAY
std::string describe(const QColor& color)
{
    return color.name().toStdString();
}

bool farFrom(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 90;
}

TEST(WaylandProgram, OnSwayTheOverlayLayerDrawsOverANativeWindowAndPausedLetsClicksThrough)
{
    SwaySession* sway = SwaySession::current();
    if (!sway)
        GTEST_SKIP() << rigUnavailable();
    Defaults::set("permissions.dontShow", true); // the guide's window would take clicks
    const QColor nativeColor("#c08030"); // far from the pen's blue
    WaylandTestClient below = sway->startNativeClient(nativeColor);
    QTemporaryDir logs;
    const QString log = logs.filePath("program.log");
    const QStringList desktop = QStringList { "-u", "QT_QPA_PLATFORM" } + sway->sessionEnvironment();
    ChildProcess program(QStringList { "env" } + desktop + QStringList { QUILLMERE_EXECUTABLE }, log);
    const auto toolbarShown = [&] {
        const QList<QRect> windows = viewableProgramWindows();
        return std::any_of(windows.begin(), windows.end(), [](const QRect& place) { return place.width() < 200; });
    };
    ASSERT_TRUE(X11Session::waitFor(toolbarShown, 20000)) << readText(log).toStdString();
    const auto command = [&](const char* action) {
        return QProcess::execute("env", desktop + QStringList { QUILLMERE_EXECUTABLE, action });
    };

    // Writing: a drag with the desktop's pointer draws over the native window and stays off it.
    ASSERT_EQ(command("toggle"), 0);
    QTest::qWait(500);
    sway->drag({ 300, 300 }, { 700, 320 });
    const auto inkAt = [&](const QImage& screen) {
        for (int y = 295; y <= 325; ++y) {
            if (farFrom(screen.pixelColor(500, y), nativeColor))
                return true;
        }
        return false;
    };
    QImage screen;
    EXPECT_TRUE(X11Session::waitFor([&] { return inkAt(screen = sway->screenshot()); }, 5000))
        << "no stroke over the native window; " << readText(log).toStdString();
    screen.save(QDir(X11Session::artifactsFolder()).filePath("sway-layer-stroke.png"));
    EXPECT_FALSE(farFrom(screen.pixelColor(200, 550), nativeColor)) << "the layer is see-through off the notes";
    EXPECT_TRUE(below.presses().isEmpty()) << below.presses().join(", ").toStdString();

    // The toolbar's button (an X window below the layer) keeps its clicks while writing, and
    // pausing there saves a page of the native window with the notes, without our toolbar; the
    // notes stay shown once our windows come back after the picture.
    const QPoint toolbarButton(1240, 686);
    EXPECT_TRUE(farFrom(screen.pixelColor(toolbarButton), nativeColor)) << "the toolbar in its corner";
    const QStringList before = PageStore::pages(PageStore::currentBundle());
    sway->click(toolbarButton);
    QStringList pages;
    ASSERT_TRUE(X11Session::waitFor(
        [&] {
            pages = PageStore::pages(PageStore::currentBundle());
            for (const QString& page : before)
                pages.removeAll(page);
            return !pages.isEmpty();
        },
        20000))
        << readText(log).toStdString();
    const QImage page(pages.front());
    page.save(QDir(X11Session::artifactsFolder()).filePath("sway-layer-page.png"));
    EXPECT_TRUE(inkAt(page)) << "the notes are on the page";
    EXPECT_FALSE(farFrom(page.pixelColor(200, 550), nativeColor)) << "the native window is on the page";
    EXPECT_FALSE(farFrom(page.pixelColor(toolbarButton), nativeColor)) << "the toolbar is left out";
    EXPECT_TRUE(X11Session::waitFor([&] { return inkAt(sway->screenshot()); }, 5000)) << "the notes stay shown";

    int reached = 0;
    for (int i = 0; i < 20; ++i) {
        sway->click({ 120 + 30 * i, 150 + 15 * i });
        if (X11Session::waitFor([&] { return below.presses().size() == reached + 1; }, 2000))
            ++reached;
    }
    EXPECT_GE(reached, 19) << below.presses().join(", ").toStdString();

    // The first toggle ends the paused session, the second writes again: the layer holds the
    // keyboard then, and Escape pauses, so clicks go through again.
    ASSERT_EQ(command("toggle"), 0);
    EXPECT_TRUE(X11Session::waitFor([&] { return !inkAt(sway->screenshot()); }, 5000)) << "the session's notes cleared";
    ASSERT_EQ(command("toggle"), 0);
    QTest::qWait(500);
    const qsizetype pressesBefore = below.presses().size();
    sway->click({ 400, 500 });
    QTest::qWait(300);
    EXPECT_EQ(below.presses().size(), pressesBefore) << "writing takes the click";
    sway->pressKey("Escape");
    QTest::qWait(500);
    sway->click({ 400, 520 });
    EXPECT_TRUE(X11Session::waitFor([&] { return below.presses().size() == pressesBefore + 1; }, 5000))
        << "Escape on the layer paused" << readText(log).toStdString();

    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait(30000), 0) << readText(log).toStdString();
}

// The Copy/Save pop-up of an area capture: a small window of ours that was not there before
// the drag (the toolbar and the picker were), unlike the outline around the area.
std::optional<QRect> capturePopup(const QList<QRect>& before)
{
    for (const QRect& place : viewableProgramWindows()) {
        if (!before.contains(place) && place.width() < 400 && place.height() < 80)
            return place;
    }
    return std::nullopt;
}

// The real program captures an area of a native window through the compositor's own frames:
// `quillmere capture`, a drag with the desktop's pointer, then Copy puts a PNG on the desktop's
// clipboard that a native program pastes, and Save writes the file; both show the native window
// undimmed, with the notes.
TEST(WaylandProgram, OnSwayAnAreaCaptureGoesToTheClipboardAndToAFile)
{
    SwaySession* sway = SwaySession::current();
    if (!sway)
        GTEST_SKIP() << rigUnavailable();
    Defaults::set("permissions.dontShow", true);
    const QColor nativeColor("#c08030");
    WaylandTestClient below = sway->startNativeClient(nativeColor);
    QTemporaryDir logs;
    const QString log = logs.filePath("program.log");
    const QStringList desktop = QStringList { "-u", "QT_QPA_PLATFORM" } + sway->sessionEnvironment();
    ChildProcess program(QStringList { "env" } + desktop + QStringList { QUILLMERE_EXECUTABLE }, log);
    ASSERT_TRUE(X11Session::waitFor([&] { return !viewableProgramWindows().isEmpty(); }, 20000))
        << readText(log).toStdString();
    const auto command = [&](const char* action) {
        return QProcess::execute("env", desktop + QStringList { QUILLMERE_EXECUTABLE, action });
    };
    // Notes across the area, so the capture shows they are part of it.
    ASSERT_EQ(command("toggle"), 0);
    QTest::qWait(500);
    sway->drag({ 250, 350 }, { 750, 350 });

    const QStringList before = QDir(PageStore::root()).entryList({ "Quillmere-*.png" }, QDir::Files);
    // Empty once the pop-up was shown and answered (a click `across` its width, or Escape where
    // that is negative), else what went wrong.
    const auto capture = [&](double across, const char* name) -> std::string {
        // The command ends once the pop-up was answered.
        QProcess capturing;
        capturing.start("env", desktop + QStringList { QUILLMERE_EXECUTABLE, "capture" });
        // The picker covers the display once it is shown.
        const bool picker = X11Session::waitFor(
            [&] {
                const QList<QRect> windows = viewableProgramWindows();
                return std::any_of(windows.begin(), windows.end(),
                    [&](const QRect& place) { return place.size() == sway->monitor(); });
            },
            10000);
        if (!picker)
            return "no picker";
        QTest::qWait(200);
        const QList<QRect> shown = viewableProgramWindows();
        sway->drag({ 300, 200 }, { 700, 500 });
        std::optional<QRect> popup;
        if (!X11Session::waitFor([&] { return (popup = capturePopup(shown)).has_value(); }, 10000))
            return "no pop-up after the drag";
        // A user reads the pop-up before choosing: it stays until then.
        QTest::qWait(2000);
        sway->screenshot().save(QDir(X11Session::artifactsFolder()).filePath(name));
        popup = capturePopup(shown);
        if (!popup)
            return "the pop-up vanished before a choice";
        if (across < 0)
            sway->pressKey("Escape");
        else
            sway->click({ popup->left() + int(popup->width() * across), popup->center().y() });
        // The pop-up itself goes; a toast may come in its place.
        if (!X11Session::waitFor([&] { return !viewableProgramWindows().contains(*popup); }, 5000))
            return "the pop-up stayed after the click";
        if (!X11Session::waitFor(
                [&] { return capturing.state() == QProcess::NotRunning || capturing.waitForFinished(10); }, 20000)
            || capturing.exitCode() != 0)
            return "the command failed: " + capturing.readAllStandardError().toStdString();
        return {};
    };
    const auto expectTheArea = [&](const QImage& picture) {
        ASSERT_EQ(picture.size(), QSize(400, 300));
        EXPECT_FALSE(farFrom(picture.pixelColor(20, 20), nativeColor)) << describe(picture.pixelColor(20, 20));
        bool ink = false;
        for (int y = 140; y <= 160; ++y)
            ink = ink || farFrom(picture.pixelColor(200, y), nativeColor);
        EXPECT_TRUE(ink) << "the notes are part of the capture";
    };

    // Copy, the left of the pop-up's three buttons.
    ASSERT_EQ(capture(0.1, "sway-capture-choice.png"), "") << readText(log).toStdString();
    QProcess paste;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("WAYLAND_DISPLAY", sway->waylandDisplay());
    paste.setProcessEnvironment(environment);
    QImage pasted;
    EXPECT_TRUE(X11Session::waitFor(
        [&] {
            paste.start("wl-paste", { "--no-newline", "--type", "image/png" });
            return paste.waitForFinished(5000) && pasted.loadFromData(paste.readAllStandardOutput(), "PNG");
        },
        10000))
        << paste.readAllStandardError().toStdString();
    pasted.save(QDir(X11Session::artifactsFolder()).filePath("sway-capture-pasted.png"));
    expectTheArea(pasted);

    // Save, the middle one.
    ASSERT_EQ(capture(0.5, "sway-capture-choice-save.png"), "") << readText(log).toStdString();
    QStringList files;
    ASSERT_TRUE(X11Session::waitFor(
        [&] {
            files = QDir(PageStore::root()).entryList({ "Quillmere-*.png" }, QDir::Files);
            for (const QString& file : before)
                files.removeAll(file);
            return !files.isEmpty();
        },
        10000))
        << readText(log).toStdString();
    expectTheArea(QImage(QDir(PageStore::root()).filePath(files.front())));

    // Escape, while writing goes on under the pop-up, closes it and captures nothing.
    ASSERT_EQ(capture(-1, "sway-capture-choice-escape.png"), "") << readText(log).toStdString();
    QTest::qWait(500);
    EXPECT_EQ(QDir(PageStore::root()).entryList({ "Quillmere-*.png" }, QDir::Files).size(), before.size() + 1);
    EXPECT_TRUE(below.presses().isEmpty())
        << "the drags stayed with the picker: " << below.presses().join(", ").toStdString();

    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait(30000), 0) << readText(log).toStdString();
}
#endif

#if QUILLMERE_TEST_MUTTER
TEST(WaylandProgram, WithoutXWaylandItSaysSoInBothLanguagesAndStops)
{
    QTemporaryDir logs;
    ChildProcess program({ "env", "-u", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY=wayland-none", "XDG_SESSION_TYPE=wayland",
                             "DISPLAY=:9999", QStringLiteral(QUILLMERE_EXECUTABLE) },
        logs.filePath("program.log"));
    const int status = program.wait(20000);
    const QString log = readText(logs.filePath("program.log"));
    EXPECT_NE(status, 0) << log.toStdString();
    EXPECT_NE(status, -1) << "a clean exit, not a crash or a hang: " << log.toStdString();
    EXPECT_TRUE(log.contains("XWayland를 켜거나")) << log.toStdString();
    EXPECT_TRUE(log.contains("runs in Wayland sessions through XWayland")) << log.toStdString();
}

// The built executable as a GNOME user starts it. The first pause with notes runs the quiet save,
// which hides our windows for the desktop's picture and shows them again: afterwards clicks at
// new places still reach the native window below, each once.
TEST(WaylandProgram, AfterTheFirstPauseClicksReachTheNativeWindow)
{
    MutterSession* mutter = MutterSession::current();
    if (!mutter)
        GTEST_SKIP() << MutterSession::unavailableReason().toStdString();
    WaylandTestClient below = mutter->startNativeClient(QColor("#3060c0"));
    QTemporaryDir logs;
    // Settings of its own, so that this fresh start leaves nothing behind for the other tests; the
    // permission guide would sit in the middle of the display.
    const QString settings = logs.filePath("config");
    QDir().mkpath(settings + "/Quillmere");
    QFile file(settings + "/Quillmere/Quillmere.ini");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("[General]\npermissions.dontShow=true\n") > 0);
    file.close();
    const auto start = [&](const QStringList& arguments, const QString& name) {
        QStringList command { "env", "-u", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME=" + settings };
        command << mutter->sessionEnvironment() << "LANGUAGE=en" << QStringLiteral(QUILLMERE_EXECUTABLE) << arguments;
        return std::make_unique<ChildProcess>(command, logs.filePath(name + ".log"));
    };
    const auto log = [&] { return readText(logs.filePath("program.log")).toStdString(); };
    const std::unique_ptr<ChildProcess> program = start({}, "program");
    ASSERT_TRUE(X11Session::waitFor([&] { return overlayAndToolbarShown(*mutter); }, 20000)) << log();

    // Writing on, as a desktop shortcut bound to the command does, and a stroke over the native window.
    ASSERT_EQ(start({ "toggle" }, "toggle")->wait(20000), 0) << readText(logs.filePath("toggle.log")).toStdString();
    QTest::qWait(1000);
    mutter->drag({ 300, 300 }, { 600, 350 });
    QTest::qWait(500);
    ASSERT_TRUE(below.presses().isEmpty())
        << "the overlay takes the stroke: " << below.presses().join(", ").toStdString();

    // A right click pauses; the quiet save of the notes comes and goes.
    mutter->click({ 500, 500 }, 3);
    QTest::qWait(3000);
    ASSERT_TRUE(program->running()) << log();

    // Twenty clicks at places not clicked before, away from our toolbar and toast.
    const QList<QRect> ours = viewableProgramWindows();
    QList<QPoint> places;
    for (int row = 0; row < 6 && places.size() < 20; ++row) {
        for (int column = 0; column < 6 && places.size() < 20; ++column) {
            const QPoint at(90 + 190 * column + 7 * row, 80 + 100 * row + 5 * column);
            const bool onOurs = std::any_of(ours.begin(), ours.end(), [&](const QRect& place) {
                return place.size() != mutter->monitor() && place.adjusted(-10, -10, 10, 10).contains(at);
            });
            if (!onOurs)
                places << at;
        }
    }
    ASSERT_EQ(places.size(), 20);
    int reached = 0;
    for (const QPoint& at : places) {
        mutter->click(at);
        if (X11Session::waitFor([&] { return below.presses().size() == reached + 1; }, 3000))
            ++reached;
    }
    EXPECT_GE(reached, 19) << "clicks that reached the native window: " << below.presses().join(", ").toStdString()
                           << log();

    kill(program->pid(), SIGTERM);
    EXPECT_EQ(program->wait(15000), 0) << log();
}

// How long a user takes between one of our windows changing and the next drag: mutter takes the
// input regions of XWayland windows that were just mapped again over its next frames.
constexpr int userMomentMs = 1000;

class WaylandSessionTest : public testing::Test {
protected:
    void SetUp() override
    {
        mutter = MutterSession::current();
        if (!mutter)
            GTEST_SKIP() << MutterSession::unavailableReason().toStdString();
    }

    void TearDown() override
    {
        delegate.reset();
        QTest::qWait(100);
    }

    void launch()
    {
        delegate = std::make_unique<AppDelegate>(systemPermissions(), messages);
        delegate->onTerminate = [] {};
        delegate->didFinishLaunching();
        ASSERT_TRUE(X11Session::waitFor([&] { return delegate->toolbar() != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->toolbar()));
        ASSERT_FALSE(memo().overlays().empty());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(memo().overlays().front().get()));
        // XWayland cannot read native windows, so the first start shows the permission guide in
        // the middle of the display: the user closes it.
        QDialog* guide = nullptr;
        X11Session::waitFor([&] { return (guide = openDialog()) != nullptr; }, 3000);
        if (guide)
            guide->close();
        ASSERT_TRUE(X11Session::waitFor([&] { return openDialog() == nullptr; }));
    }

    static QDialog* openDialog()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    [[nodiscard]] MemoController& memo() { return delegate->memo(); }
    [[nodiscard]] size_t itemCount() { return memo().overlays().front()->canvas()->items().size(); }

    MutterSession* mutter = nullptr;
    FakeMessages messages;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(WaylandSessionTest, APausedOverlayLetsEveryClickThroughToANativeWindow)
{
    WaylandTestClient below = mutter->startNativeClient(QColor("#3060c0"));
    launch();

    // Writing: the overlay takes the mouse over the native window.
    memo().setActive(true);
    QTest::qWait(userMomentMs);
    mutter->drag({ 300, 300 }, { 600, 350 });
    ASSERT_TRUE(X11Session::waitFor([&] { return itemCount() == 1; }, 10000))
        << "the stroke reaches the overlay; the window below got " << below.presses().join(", ").toStdString();
    EXPECT_TRUE(below.presses().isEmpty()) << below.presses().join(", ").toStdString();
    EXPECT_GT(memo().overlays().front()->canvas()->items().front().points.size(), 10u)
        << "the whole drag is drawn, not only its start";

    // A right click on the overlay pauses; the pause says how to resume here, once.
    mutter->click({ 500, 500 }, 3);
    ASSERT_TRUE(X11Session::waitFor([&] { return memo().pausedSession() && !memo().active(); }, 10000));
    const QString waylandHint
        = "Resume with the toolbar's Start button: right clicks over other apps are not seen here";
    EXPECT_TRUE(messages.toasts.contains(waylandHint)
        || messages.toasts.contains("오른쪽 클릭 대신 도구 막대의 시작 버튼으로 다시 쓰세요"))
        << messages.toasts.join('\n').toStdString();

    // Ten clicks spread over the display, each waited for.
    for (int i = 0; i < 10; ++i) {
        const QPoint at(150 + 100 * i, 200 + 40 * i);
        mutter->click(at);
        EXPECT_TRUE(X11Session::waitFor([&] { return below.presses().size() == i + 1; }, 3000))
            << "click " << i + 1 << " of 10 did not reach the native window";
    }
    EXPECT_EQ(itemCount(), 1u) << "the clicks made no notes";

    // The toolbar's Start button resumes, with the notes.
    const QRect start(
        delegate->toolbar()->startButton()->mapToGlobal(QPoint(0, 0)), delegate->toolbar()->startButton()->size());
    mutter->click(start.center());
    ASSERT_TRUE(X11Session::waitFor([&] { return memo().active(); }, 10000));
    EXPECT_EQ(itemCount(), 1u);
    QTest::qWait(userMomentMs);
    mutter->drag({ 300, 450 }, { 600, 450 });
    EXPECT_TRUE(X11Session::waitFor([&] { return itemCount() == 2; }, 10000)) << "writing takes the mouse again";
    EXPECT_EQ(below.presses().size(), 10);

    // A second pause says nothing more.
    const qsizetype toastsBefore = messages.toasts.size();
    memo().pause();
    ASSERT_TRUE(memo().pausedSession());
    EXPECT_EQ(messages.toasts.size(), toastsBefore) << messages.toasts.join('\n').toStdString();
}

// mutter alone has no screenshot portal (GNOME Shell provides it): saving, capturing and recording
// say so in a toast, a quiet save once a run, and no dialog takes the clicks meant for the windows
// below.
TEST_F(WaylandSessionTest, WithoutAScreenshotServiceSavingAndCapturingSaySo)
{
    Defaults::set("app.lang", "en");
    MemoController memo(systemPermissions(), messages);
    memo.rebuildOverlays();
    ASSERT_FALSE(memo.overlays().empty());
    memo.setActive(true);
    MemoItem stroke;
    stroke.points = { QPointF(300, 300), QPointF(700, 300) };
    stroke.width = 12;
    memo.overlays().front()->canvas()->setItems({ stroke });
    memo.changed();
    const auto saveAndWait = [&](bool quiet) {
        bool done = false;
        memo.save(nullptr, !quiet, quiet, [&](const MemoController::SaveResult&) { done = true; });
        ASSERT_TRUE(X11Session::waitFor([&] { return done; }, 30000));
    };
    const QString notSaved = "This desktop has no screenshot service (xdg-desktop-portal) · not saved";
    saveAndWait(false);
    EXPECT_EQ(messages.toasts, QStringList { notSaved });
    EXPECT_EQ(memo.overlays().front()->canvas()->items().size(), 1u) << "the notes stay";
    EXPECT_TRUE(memo.overlays().front()->isVisible());

    // The quiet saves of two pauses: the reason once, after the pause's own message had its time.
    messages.toasts.clear();
    saveAndWait(true);
    saveAndWait(true);
    QTest::qWait(Toast::hideDelayMs + 500);
    EXPECT_EQ(messages.toasts, QStringList { notSaved });

    // An area capture says the same, in its own words; the toast's bubble is as wide as its text.
    FakeToolbar toolbar({ 1000, 560, 120, 60 });
    AreaCapture::captureArea(&toolbar, memo);
    ASSERT_TRUE(X11Session::waitFor([] { return RegionPicker::window() && RegionPicker::window()->isVisible(); }));
    const int toastsBefore = Toast::shownCount();
    QTest::qWait(userMomentMs);
    mutter->drag({ 300, 200 }, { 700, 500 }, 5);
    ASSERT_TRUE(X11Session::waitFor([&] { return Toast::shownCount() > toastsBefore; }, 30000));
    EXPECT_NEAR(Toast::window()->width(),
        Toast::widthFor("This desktop has no screenshot service (xdg-desktop-portal) · not captured"), 2);

    // Recording cannot see native windows here: it says so, and writes nothing.
    FakeWorkspace workspace;
    RecordingController recording(memo, systemPermissions(), messages, workspace);
    messages.toasts.clear();
    recording.start(Screens::all().front(), false, {}, std::nullopt);
    QTest::qWait(500);
    EXPECT_EQ(messages.toasts, QStringList { "Screen recording does not work in this Wayland session" });
    EXPECT_FALSE(recording.isRecording());
    EXPECT_FALSE(QDir(RecordingController::folder()).exists() && !QDir(RecordingController::folder()).isEmpty());

    EXPECT_TRUE(messages.alertTitles.isEmpty()) << messages.alertTitles.join('\n').toStdString();
    EXPECT_EQ(openDialog(), nullptr);
}

#endif

} // namespace
