// SPDX-License-Identifier: GPL-3.0-or-later
// The start of the program on a real X server (Xorg's dummy driver, so displays
// can be plugged and unplugged, and a compositor): the delegate's launch in this
// process, the display-change rule, and the built executable with a second start.

#include "app/AppDelegate.h"

#include "memo/CanvasView.h"
#include "memo/MemoMessages.h"
#include "memo/OverlayWindow.h"
#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "platform/FloatingWindow.h"
#include "platform/Permissions.h"
#include "platform/Screens.h"
#include "recording/RecordingController.h"
#include "recording/RecordingPlan.h"
#include "shell/Toast.h"
#include "support/FakeMessages.h"
#include "support/MediaProbe.h"
#include "support/PrivateSound.h"
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"
#include "support/X11Harness.h"
#include "toolbar/ToolbarPanel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

namespace {

constexpr int controlKey = 37, altKey = 64, shiftKey = 50, sKey = 39;

// Dereferenced unchecked: the X session has to be up before a test of this file runs.
X11Session& x11()
{
    return *X11Session::current();
}

// Position in the root's stacking order, bottom first; -1 when not a top-level window.
long stackIndex(quint32 window)
{
    // The order is fetched anew on each call, so two indexes compare reliably only while nothing
    // is restacked; that is why callers poll. The -1 of an unknown window sorts below every real
    // one.
    const std::vector<quint32> order = x11().stackingOrder();
    const auto found = std::find(order.begin(), order.end(), window);
    return found == order.end() ? -1 : long(found - order.begin());
}

class StartupX11 : public testing::Test {
protected:
    // Every test starts with the pointer at the same place, wherever the one before left it.
    void SetUp() override { x11().moveMouse(700, 450); }

    void TearDown() override
    {
        // The delegate goes first, so that the program no longer reacts when the extra display is
        // unplugged below. A test that failed halfway may have left that display plugged in.
        delegate.reset();
        if (QGuiApplication::screens().size() > 1) {
            x11().unplugDisplay(1);
            X11Session::waitFor([] { return QGuiApplication::screens().size() == 1; });
        }
        QTest::qWait(100);
    }

    // The entry point's part: the delegate, its launch and one turn of the event loop.
    void launch()
    {
        delegate = std::make_unique<AppDelegate>(systemPermissions(), messages);
        // Set before the launch, so a quit during a test calls this empty function; the quitting
        // test puts its own in place.
        delegate->onTerminate = [] {};
        delegate->didFinishLaunching();
        // The session starts on this turn; before it there is no toolbar to ask for.
        QCoreApplication::processEvents();
    }

    [[nodiscard]] MemoController& memo() { return delegate->memo(); }
    [[nodiscard]] size_t itemCount(size_t overlay) { return memo().overlays().at(overlay)->canvas()->items().size(); }

    // Every overlay lies above `below` (another program's window) and under the toolbar.
    [[nodiscard]] bool stackedBetween(quint32 below)
    {
        // With the order client, overlay, toolbar the indexes are 0, 1 and 2, and the overlay
        // passes as 1 > 0 and 1 < 2. Passing 0 for `below` matches no window and gives -1, which
        // leaves only the toolbar's place to check.
        const long toolbar = stackIndex(FloatingWindow::windowNumber(delegate->toolbar()));
        for (const auto& overlay : memo().overlays()) {
            const long index = stackIndex(FloatingWindow::windowNumber(overlay.get()));
            if (index < 0 || index <= stackIndex(below) || index >= toolbar)
                return false;
        }
        // Without overlays the loop checks nothing, so the toolbar must at least be a top-level
        // window itself.
        return toolbar >= 0;
    }

    // Declared before the delegate, which is given it, so that it is destroyed after it.
    FakeMessages messages;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(StartupX11, AfterLaunchTheSessionRunsOverOtherPrograms)
{
    X11TestClient earlier = x11().startClient({ 100, 100, 600, 350 }, Qt::white);
    launch();
    ASSERT_NE(delegate->toolbar(), nullptr) << "the session starts on the first turn of the event loop";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->toolbar()));
    EXPECT_TRUE(delegate->toolbar()->isVisible());

    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(memo().overlays().size(), size_t(screens.size()));
    for (size_t i = 0; i < memo().overlays().size(); ++i) {
        EXPECT_TRUE(memo().overlays()[i]->isVisible());
        EXPECT_EQ(memo().overlays()[i]->geometry(), screens[int(i)]->geometry());
    }
    EXPECT_TRUE(X11Session::waitFor([&] { return stackedBetween(earlier.windowId()); }));

    // A program that opens its window later still ends up under the overlays.
    X11TestClient later = x11().startClient({ 150, 150, 600, 350 }, Qt::lightGray);
    EXPECT_TRUE(X11Session::waitFor([&] { return stackedBetween(later.windowId()); }));
    x11().saveArtifact(x11().screenshot(), "startup-after-launch");

    // The hook runs: Ctrl+Alt starts writing, a right click pauses and another resumes.
    x11().moveMouse(400, 300);
    x11().pressKey(controlKey);
    x11().pressKey(altKey);
    x11().releaseKey(altKey);
    x11().releaseKey(controlKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return memo().active(); }));
    x11().drag({ 250, 300 }, { 550, 300 });
    ASSERT_TRUE(X11Session::waitFor([&] { return itemCount(0) == 1; }));
    x11().click(400, 400, 3);
    ASSERT_TRUE(X11Session::waitFor([&] { return memo().pausedSession() && !memo().active(); }));
    x11().click(400, 400, 3);
    ASSERT_TRUE(X11Session::waitFor([&] { return memo().active(); }));
    EXPECT_EQ(itemCount(0), 1u);
    EXPECT_FALSE(later.events().join('\n').contains("Button")) << later.events().join('\n').toStdString();
    EXPECT_TRUE(messages.alertTitles.isEmpty()) << messages.alertTitles.join('\n').toStdString();
}

TEST_F(StartupX11, DisplayChangesRebuildTheOverlaysOnlyWhileTheToolbarIsShown)
{
    launch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->toolbar()));
    memo().setActive(true);
    x11().drag({ 300, 300 }, { 500, 300 });
    ASSERT_TRUE(X11Session::waitFor([&] { return itemCount(0) == 1; }));
    OverlayWindow* first = memo().overlays().front().get();

    QString error;
    ASSERT_TRUE(x11().plugSecondDisplay({ 1920, 1080 }, &error)) << error.toStdString();
    ASSERT_TRUE(X11Session::waitFor([&] { return memo().overlays().size() == 2; }));
    EXPECT_EQ(memo().overlays()[0].get(), first);
    EXPECT_EQ(itemCount(0), 1u);
    ASSERT_TRUE(X11Session::waitFor([&] { return memo().overlays()[1]->isVisible(); }));
    EXPECT_EQ(memo().overlays()[1]->geometry(), QRect(1440, 0, 1920, 1080));
    EXPECT_TRUE(X11Session::waitFor([&] { return stackedBetween(0); })) << "the toolbar stays above the new overlay";

    ASSERT_TRUE(x11().unplugDisplay(1, &error)) << error.toStdString();
    ASSERT_TRUE(X11Session::waitFor([&] { return memo().overlays().size() == 1; }));
    EXPECT_EQ(memo().overlays()[0].get(), first);
    EXPECT_EQ(itemCount(0), 1u);
    EXPECT_TRUE(memo().active());

    // Hidden toolbar: the change is ignored, and showing the toolbar again does not rebuild.
    delegate->toolbar()->hide();
    ASSERT_TRUE(x11().plugSecondDisplay({ 1280, 720 }, &error)) << error.toStdString();
    ASSERT_TRUE(X11Session::waitFor([] { return QGuiApplication::screens().size() == 2; }));
    QTest::qWait(300);
    ASSERT_EQ(memo().overlays().size(), 1u);
    delegate->startUsing();
    EXPECT_TRUE(delegate->toolbar()->isVisible());
    QTest::qWait(300);
    ASSERT_EQ(memo().overlays().size(), 1u);
    EXPECT_EQ(memo().overlays()[0].get(), first);
    EXPECT_EQ(itemCount(0), 1u);

    // Shown again, the next changes count.
    ASSERT_TRUE(x11().unplugDisplay(1, &error)) << error.toStdString();
    ASSERT_TRUE(X11Session::waitFor([] { return QGuiApplication::screens().size() == 1; }));
    ASSERT_TRUE(x11().plugSecondDisplay({ 1920, 1080 }, &error)) << error.toStdString();
    ASSERT_TRUE(X11Session::waitFor([&] { return memo().overlays().size() == 2; }));
    EXPECT_EQ(memo().overlays()[0].get(), first);
    EXPECT_EQ(itemCount(0), 1u);
    EXPECT_TRUE(X11Session::waitFor([&] { return memo().overlays()[1]->geometry() == QRect(1440, 0, 1920, 1080); }));
}

TEST_F(StartupX11, NotesOfAnUnpluggedDisplayAreSavedAndComeBackWithIt)
{
    launch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->toolbar()));
    QString error;
    ASSERT_TRUE(x11().plugSecondDisplay({ 1920, 1080 }, &error)) << error.toStdString();
    ASSERT_TRUE(X11Session::waitFor([&] { return memo().overlays().size() == 2; }));
    ASSERT_TRUE(X11Session::waitFor([&] { return memo().overlays()[1]->isVisible(); }));
    memo().setActive(true);
    x11().drag({ 1800, 400 }, { 2200, 400 });
    ASSERT_TRUE(X11Session::waitFor([&] { return itemCount(1) == 1; }));
    const std::vector<MemoItem> notes = memo().overlays()[1]->canvas()->items();
    const QStringList before = PageStore::pages(PageStore::currentBundle());

    ASSERT_TRUE(x11().unplugDisplay(1, &error)) << error.toStdString();
    ASSERT_TRUE(X11Session::waitFor([&] { return memo().overlays().size() == 1; }));
    const QStringList after = PageStore::pages(PageStore::currentBundle());
    ASSERT_EQ(after.size(), before.size() + 1) << "the unsaved notes were saved as a page at once";
    EXPECT_EQ(QImage(after.front()).size(), QSize(1920, 1080));
    EXPECT_EQ(PageStore::load(after.front())->items.size(), 1u) << "the page holds the notes as live items";
    EXPECT_TRUE(messages.toasts.contains("Display removed: memo saved"));

    ASSERT_TRUE(x11().plugSecondDisplay({ 1920, 1080 }, &error)) << error.toStdString();
    ASSERT_TRUE(X11Session::waitFor([&] { return memo().overlays().size() == 2; }));
    EXPECT_EQ(memo().overlays()[1]->canvas()->items(), notes) << "the display's notes are back on it";
    EXPECT_EQ(PageStore::pages(PageStore::currentBundle()).size(), after.size()) << "nothing saved twice";
    EXPECT_TRUE(memo().detachedNotes().empty());
}

// ---------------------------------------------------------------------------------------------
// The built program, as a user starts it.

struct TopWindow {
    quint32 id = 0;
    QString windowClass;
    QRect frame;
};

// The root's children that are mapped, as xwininfo reports them.
std::vector<TopWindow> mappedTopWindows()
{
    // A failed call gives an empty list, which the waiting callers take as "not there yet" and try
    // again.
    QString text;
    if (!x11().runClient({ "xwininfo", "-root", "-children" }, &text))
        return {};
    // Captures the id, the first name in the brackets, width, height, x and y. From `("quillmere"
    // "Quillmere")  120x60+1300+820` come quillmere, 120, 60, 1300 and 820. The optional minus is
    // for windows partly off the left or top edge, written like `+-5`.
    static const QRegularExpression line(
        R"re(^\s+(0x[0-9a-f]+) .*\("([^"]*)" "[^"]*"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))re",
        QRegularExpression::MultilineOption);
    std::vector<TopWindow> windows;
    for (auto match = line.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        // The text gives the size before the position while QRect takes the position first, hence
        // captures 5, 6, 3, 4. Base 16 accepts the 0x prefix.
        TopWindow window { found.captured(1).toUInt(nullptr, 16), found.captured(2),
            QRect(found.captured(5).toInt(), found.captured(6).toInt(), found.captured(3).toInt(),
                found.captured(4).toInt()) };
        // The list of children does not tell whether a window is mapped, so each is asked for
        // singly. One that vanished in between has no such line and is left out.
        QString state;
        x11().runClient({ "xwininfo", "-id", found.captured(1) }, &state);
        if (state.contains("Map State: IsViewable"))
            windows.push_back(window);
    }
    return windows;
}

// The program's folded toolbar: a small window of its own in the lower-right quarter of the
// primary display, which is 1440 x 900 at the origin.
quint32 programToolbar(const std::vector<TopWindow>& windows)
{
    for (const TopWindow& window : windows) {
        if (window.windowClass == "quillmere" && window.frame.width() < 200 && window.frame.height() < 200
            && QRect(720, 450, 720, 450).contains(window.frame))
            return window.id;
    }
    return 0;
}

// The toolbar lies above each of the program's full-display windows (its overlays).
bool toolbarOnTop(const std::vector<TopWindow>& windows, quint32 toolbar)
{
    // Keeps the result false while no overlay is there yet, when the loop would otherwise find
    // nothing to object to.
    bool anyOverlay = false;
    for (const TopWindow& window : windows) {
        if (window.windowClass != "quillmere" || window.frame.size() != QSize(1440, 900))
            continue;
        anyOverlay = true;
        // A toolbar missing from the stacking order has index -1 and fails here too.
        if (stackIndex(window.id) >= stackIndex(toolbar))
            return false;
    }
    return anyOverlay;
}

// The program's toast bubble while it is shown; empty otherwise.
QRect shownToast()
{
    for (const TopWindow& window : mappedTopWindows()) {
        if (window.windowClass == "quillmere" && window.frame.height() == int(Toast::height))
            return window.frame;
    }
    return {};
}

QString readText(const QString& path)
{
    // A missing log reads as empty text; this is used for failure messages, so it must not fail
    // itself.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

TEST(StartupProgram, ASecondStartHandsOverToTheRunningOneAndEnds)
{
    QTemporaryDir logs;
    // The test's own HOME and XDG folders are inherited, so both starts share the runtime folder.
    const auto start = [&](const QString& name) {
        return std::make_unique<ChildProcess>(
            QStringList { "env", "DISPLAY=" + x11().display(), "QT_QPA_PLATFORM=xcb", QUILLMERE_EXECUTABLE },
            logs.filePath(name + ".log"));
    };
    // Worked out from this process's own runtime folder, which is the program's as well because
    // the environment is inherited.
    const QString socket = QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                               .filePath("Quillmere/quillmere.socket");

    std::unique_ptr<ChildProcess> first = start("first");
    quint32 toolbar = 0;
    // The lambda also stores the window id, so that the same toolbar can be recognised after the
    // second start.
    ASSERT_TRUE(X11Session::waitFor([&] { return (toolbar = programToolbar(mappedTopWindows())) != 0; }, 15000))
        << readText(logs.filePath("first.log")).toStdString();
    EXPECT_TRUE(X11Session::waitFor([&] { return toolbarOnTop(mappedTopWindows(), toolbar); }));
    EXPECT_TRUE(QFile::exists(socket));
    x11().saveArtifact(x11().screenshot(), "startup-program-running");

    std::unique_ptr<ChildProcess> second = start("second");
    EXPECT_EQ(second->wait(5000), 0) << readText(logs.filePath("second.log")).toStdString();
    // Gives the running program time to act on the command, and a stray window of the second start
    // time to appear.
    QTest::qWait(300);
    ASSERT_TRUE(first->running()) << readText(logs.filePath("first.log")).toStdString();
    const std::vector<TopWindow> after = mappedTopWindows();
    // The same id means the first program kept its toolbar and did not build a new one.
    EXPECT_EQ(programToolbar(after), toolbar);
    EXPECT_TRUE(toolbarOnTop(after, toolbar));

    // The session ending (SIGTERM) quits through the program's own rule: a clean exit,
    // and the hand-over socket is gone.
    kill(first->pid(), SIGTERM);
    EXPECT_EQ(first->wait(5000), 0) << readText(logs.filePath("first.log")).toStdString();
    EXPECT_FALSE(QFile::exists(socket));
}

TEST(StartupProgram, ASaveOnAFullDiskSaysSoAndKeepsTheNotes)
{
    const QString pictures = QDir::homePath() + "/Pictures";
    SmallDisk disk(pictures, 64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    ASSERT_TRUE(disk.leaveFree(0));
    QTemporaryDir logs;
    X11TestClient below = x11().startClient({ 100, 100, 800, 500 }, Qt::white);
    ChildProcess program(
        { "env", "DISPLAY=" + x11().display(), "QT_QPA_PLATFORM=xcb", "LANGUAGE=en", QUILLMERE_EXECUTABLE },
        logs.filePath("program.log"));
    const auto log = [&] { return readText(logs.filePath("program.log")).toStdString(); };
    ASSERT_TRUE(X11Session::waitFor([] { return programToolbar(mappedTopWindows()) != 0; }, 15000)) << log();

    x11().moveMouse(400, 300);
    x11().pressKey(controlKey);
    x11().pressKey(altKey);
    x11().releaseKey(altKey);
    x11().releaseKey(controlKey);
    QTest::qWait(300);
    x11().drag({ 250, 300 }, { 550, 300 });
    const auto inked = [] {
        const QImage row = x11().screenshot({ 200, 300, 400, 1 });
        return row.pixelColor(200, 0) != row.pixelColor(10, 0); // on the stroke, and left of it
    };
    ASSERT_TRUE(X11Session::waitFor(inked)) << log();

    x11().pressKey(shiftKey);
    x11().tapKey(sKey);
    x11().releaseKey(shiftKey);
    // The toast's bubble is as wide as its text: "Could not save", never "Saved".
    const int failedWidth = int(std::ceil(Toast::widthFor("Could not save")));
    int shown = 0;
    ASSERT_TRUE(X11Session::waitFor([&] { return (shown = shownToast().width()) != 0; }, 10000)) << log();
    x11().saveArtifact(x11().screenshot(), "startup-program-full-disk");
    EXPECT_NEAR(shown, failedWidth, 2);
    EXPECT_GT(std::abs(shown - int(std::ceil(Toast::widthFor("Saved")))), 10);
    EXPECT_TRUE(inked()) << "the notes stay on the screen";
    EXPECT_TRUE(PageStore::bundles().empty());
    EXPECT_TRUE(program.running()) << log();
    program.stop();
}

TEST(StartupProgram, TheEndOfTheSessionSavesTheNotesOnScreenFirst)
{
    // The first start's permission guide would pause writing.
    Defaults::set("permissions.dontShow", true);
    const auto restore = qScopeGuard([] { Defaults::remove("permissions.dontShow"); });
    QTemporaryDir logs;
    const QStringList before = PageStore::pages(PageStore::currentBundle());
    ChildProcess program({ "env", "DISPLAY=" + x11().display(), "QT_QPA_PLATFORM=xcb", QUILLMERE_EXECUTABLE },
        logs.filePath("program.log"));
    ASSERT_TRUE(X11Session::waitFor([&] { return programToolbar(mappedTopWindows()) != 0; }, 15000))
        << readText(logs.filePath("program.log")).toStdString();

    // Ctrl+Alt starts writing; a blue pen stroke goes over the screen.
    x11().moveMouse(400, 300);
    x11().pressKey(controlKey);
    x11().pressKey(altKey);
    x11().releaseKey(altKey);
    x11().releaseKey(controlKey);
    const bool inked = x11().drawUntilInked({ 400, 300 }, 10000);
    if (!inked)
        x11().saveArtifact(x11().screenshot(), "startup-program-session-end-not-inked");
    ASSERT_TRUE(inked) << "writing started: " << readText(logs.filePath("program.log")).toStdString();

    // A logout: SIGHUP, then SIGTERM as the session goes on ending.
    kill(program.pid(), SIGHUP);
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait(10000), 0) << readText(logs.filePath("program.log")).toStdString();
    const QStringList after = PageStore::pages(PageStore::currentBundle());
    ASSERT_GT(after.size(), before.size()) << "the notes became a page";
    const std::optional<LoadedPage> record = PageStore::load(after.front());
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->items.empty());
}

TEST(StartupProgram, TheFirstStrokeOfAFreshProgramKeepsEveryMotion)
{
    // The first start's permission guide would pause writing.
    Defaults::set("permissions.dontShow", true);
    const auto restore = qScopeGuard([] { Defaults::remove("permissions.dontShow"); });
    QTemporaryDir logs;
    const QStringList before = PageStore::pages(PageStore::currentBundle());
    ChildProcess program({ "env", "DISPLAY=" + x11().display(), "QT_QPA_PLATFORM=xcb", QUILLMERE_EXECUTABLE },
        logs.filePath("program.log"));
    const auto log = [&] { return readText(logs.filePath("program.log")).toStdString(); };
    ASSERT_TRUE(X11Session::waitFor([] { return programToolbar(mappedTopWindows()) != 0; }, 15000)) << log();
    x11().moveMouse(400, 300);
    x11().pressKey(controlKey);
    x11().pressKey(altKey);
    x11().releaseKey(altKey);
    x11().releaseKey(controlKey);
    ASSERT_TRUE(X11Session::waitFor([] {
        const std::vector<TopWindow> windows = mappedTopWindows();
        return std::any_of(windows.begin(), windows.end(), [](const TopWindow& window) {
            return window.windowClass == "quillmere" && window.frame.size() == QSize(1440, 900);
        });
    })) << log();
    QTest::qWait(300);

    // The program's first press, then a fast pen: a motion every millisecond
    // from the first on, zigzagging so that no point lies on its neighbours' line.
    constexpr int motions = 100;
    x11().moveMouse(200, 300);
    x11().pressButton();
    for (int i = 1; i <= motions; ++i) {
        x11().moveMouse(200 + 8 * i, 300 + (i % 2) * 6);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    x11().releaseButton();
    QTest::qWait(200);
    x11().pressKey(shiftKey);
    x11().tapKey(sKey);
    x11().releaseKey(shiftKey);
    QStringList after;
    ASSERT_TRUE(X11Session::waitFor(
        [&] {
            after = PageStore::pages(PageStore::currentBundle());
            return after.size() > before.size();
        },
        10000))
        << log();
    const std::optional<LoadedPage> record = PageStore::load(after.front());
    ASSERT_TRUE(record);
    ASSERT_EQ(record->items.size(), 1u);
    QStringList points;
    for (const QPointF& point : record->items.front().points)
        points << QString("%1,%2").arg(point.x()).arg(point.y());
    EXPECT_EQ(record->items.front().points.size(), size_t(1 + motions))
        << "the press and every motion, once: " << points.join(" ").toStdString();
    program.stop();
}

TEST(StartupProgram, ARecordingCutOffByAKillBecomesAVideoAtTheNextStart)
{
    PrivateSound sound;
    sound.playTone(440, 60);
    const QDir folder(RecordingController::folder());
    QDir(folder).removeRecursively();
    QTemporaryDir logs;
    const auto start = [&](const QString& name, const QStringList& arguments) {
        return std::make_unique<ChildProcess>(
            QStringList { "env", "DISPLAY=" + x11().display(), "QT_QPA_PLATFORM=xcb", "LANGUAGE=en",
                "PULSE_SERVER=" + sound.server(), QUILLMERE_EXECUTABLE }
                + arguments,
            logs.filePath(name + ".log"));
    };
    const auto log = [&](const QString& name) { return readText(logs.filePath(name + ".log")).toStdString(); };
    const auto hidden = [&] { return folder.entryList({ ".Quillmere *" }, QDir::Files | QDir::Hidden); };

    std::unique_ptr<ChildProcess> first = start("first", { "record" });
    // Killed once its part holds two seconds of picture and sound.
    QString part;
    ASSERT_TRUE(X11Session::waitFor(
        [&] {
            const QStringList parts = hidden();
            part = parts.isEmpty() ? QString() : folder.filePath(parts.front());
            return !part.isEmpty() && MediaProbe::duration(part) >= 2.0;
        },
        60000))
        << log("first");
    kill(first->pid(), SIGKILL);
    first->wait(5000);
    const std::optional<RecordingPlan::PartName> cut = RecordingPlan::parsePartName(QFileInfo(part).fileName());
    ASSERT_TRUE(cut && cut->number == 1) << part.toStdString();
    // Meanwhile another video took the name the recording would have had.
    const QString earlier = folder.filePath(cut->finalName);
    ASSERT_TRUE(QFile::copy(part, earlier));
    const QString recovered = folder.filePath(QFileInfo(cut->finalName).completeBaseName() + "-2.mp4");

    std::unique_ptr<ChildProcess> second = start("second", {});
    const QString said = "Recovered an interrupted recording: " + QFileInfo(recovered).fileName();
    QRect toast;
    ASSERT_TRUE(X11Session::waitFor(
        [&] { return std::abs((toast = shownToast()).width() - int(std::ceil(Toast::widthFor(said)))) <= 2; }, 30000))
        << log("second");
    // The bubble is on the screen: dark at its left, where no letter is.
    const QRect bubbleEdge(toast.left() + 6, toast.center().y(), 1, 1);
    EXPECT_TRUE(X11Session::waitFor([&] { return qGray(x11().screenshot(bubbleEdge).pixel(0, 0)) < 80; }, 1500));
    x11().saveArtifact(x11().screenshot(), "startup-program-recovered-recording");

    EXPECT_TRUE(hidden().isEmpty()) << hidden().join(", ").toStdString();
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name).join(" | ").toStdString(),
        QFileInfo(recovered).fileName().toStdString() + " | " + QFileInfo(earlier).fileName().toStdString());
    EXPECT_GE(MediaProbe::duration(recovered), 2.0);
    EXPECT_EQ(MediaProbe::codecs(recovered), (QStringList { "h264", "aac" }));
    EXPECT_FALSE(MediaProbe::frameAt(recovered, 1.0).isNull());
    EXPECT_GT(MediaProbe::meanVolume(recovered, 0.5, 1.0), -30) << "the tone is in it";
    EXPECT_TRUE(second->running()) << log("second");
    second->stop();
}

} // namespace

namespace {

TEST_F(StartupX11, QuittingWhileRecordingSavesItAndEndsNoSoonerThanFiveSeconds)
{
    launch();
    ASSERT_TRUE(X11Session::waitFor([&] { return delegate->toolbar() && delegate->toolbar()->isVisible(); }));
    bool terminated = false;
    delegate->onTerminate = [&] { terminated = true; };
    RecordingController& recording = delegate->recording();
    recording.start(Screens::all().front(), false, {}, std::nullopt);
    ASSERT_TRUE(X11Session::waitFor([&] { return recording.isRecording() && !recording.isPaused(); }, 15000));
    // The status menu lists "Stop recording" while the recording runs.
    EXPECT_TRUE(delegate->menuState().recording);
    QTest::qWait(1000);
    QElapsedTimer clock;
    clock.start();
    delegate->quit();
    EXPECT_FALSE(recording.isRecording());
    EXPECT_EQ(messages.toasts.back(), "Saving the recording…");
    ASSERT_TRUE(X11Session::waitFor([&] { return terminated; }, 15000));
    EXPECT_GE(clock.elapsed(), 4900);
    EXPECT_FALSE(recording.finalFile()); // joined and idle before the end
    EXPECT_TRUE(messages.toasts.contains("Video saved"));
    const QStringList saved = QDir(RecordingController::folder()).entryList({ "*.mp4" }, QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(MediaProbe::decodeErrors(QDir(RecordingController::folder()).filePath(saved.front())), QString());
    // Without a file manager on the bus, the video's folder is what the desktop is asked to open.
    EXPECT_TRUE(TestEnvironment::desktopRequests().contains(
        QUrl::fromLocalFile(RecordingController::folder()).toString(QUrl::FullyEncoded)))
        << TestEnvironment::desktopRequests().join(" | ").toStdString();
}

} // namespace
