// SPDX-License-Identifier: GPL-3.0-or-later
// The program on KDE Plasma's compositor (headless KWin with XWayland), started as a user
// starts it, its desktop entry installed: pages come from KWin's ScreenShot2 without a dialog
// and show a native Wayland window below the notes, the overlay is a layer drawn over that
// window with KWin's own pointer that lets the clicks through once writing stops, and the
// start/pause toggle is a KDE global shortcut.

#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "support/WaylandRig.h"

#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

const QColor nativeColor("#c08030"); // far from the pen's blue

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool farFrom(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 90;
}

QStringList newPages(const QStringList& before)
{
    QStringList pages = PageStore::pages(PageStore::currentBundle());
    for (const QString& page : before)
        pages.removeAll(page);
    return pages;
}

// The built program in the rig's session, as the desktop starts it, and its commands.
class KWinProgram : public testing::Test {
protected:
    void SetUp() override
    {
        kwin = KWinSession::current();
        if (!kwin)
            GTEST_SKIP() << KWinSession::unavailableReason().toStdString();
        Defaults::set("permissions.dontShow", true); // the guide's window would take clicks
        below = std::make_unique<WaylandTestClient>(kwin->startNativeClient(nativeColor));
        desktop = QStringList { "-u", "QT_QPA_PLATFORM" } + kwin->sessionEnvironment();
        log = logs.filePath("program.log");
        program = std::make_unique<ChildProcess>(
            QStringList { "env" } + desktop + QStringList { QUILLMERE_EXECUTABLE }, log);
        // The program answers its commands once it runs.
        ASSERT_TRUE(X11Session::waitFor([&] { return shown(); }, 20000)) << readText(log).toStdString();
    }

    void TearDown() override
    {
        if (!program)
            return;
        kill(program->pid(), SIGTERM);
        EXPECT_EQ(program->wait(30000), 0) << readText(log).toStdString();
    }

    int command(const char* action)
    {
        return QProcess::execute("env", desktop + QStringList { QUILLMERE_EXECUTABLE, action });
    }

    // The toolbar in its corner, over the native window.
    bool shown()
    {
        const QImage screen = kwin->screenshot();
        return !screen.isNull() && farFrom(screen.pixelColor(toolbarButton), nativeColor);
    }

    static bool inkAt(const QImage& screen)
    {
        for (int y = 295; y <= 325; ++y) {
            if (!screen.isNull() && farFrom(screen.pixelColor(500, y), nativeColor))
                return true;
        }
        return false;
    }

    const QPoint toolbarButton { 1240, 686 };
    KWinSession* kwin = nullptr;
    std::unique_ptr<WaylandTestClient> below;
    QStringList desktop;
    QTemporaryDir logs;
    QString log;
    std::unique_ptr<ChildProcess> program;
};

TEST_F(KWinProgram, SaveMakesAPageOfTheNativeWindowWithoutADialog)
{
    const QStringList before = PageStore::pages(PageStore::currentBundle());
    QElapsedTimer taken;
    taken.start();
    ASSERT_EQ(command("save"), 0);
    QStringList pages;
    ASSERT_TRUE(X11Session::waitFor([&] { return !(pages = newPages(before)).isEmpty(); }, 5000))
        << "no page within 5 s; " << readText(log).toStdString();
    const QImage page(pages.front());
    page.save(QDir(X11Session::artifactsFolder()).filePath("kwin-saved-page.png"));
    ASSERT_EQ(page.size(), kwin->monitor());
    EXPECT_FALSE(farFrom(page.pixelColor(200, 300), nativeColor)) << page.pixelColor(200, 300).name().toStdString();
    EXPECT_FALSE(farFrom(page.pixelColor(toolbarButton), nativeColor)) << "the toolbar is left out";
    EXPECT_TRUE(X11Session::waitFor([&] { return shown(); }, 5000)) << "the toolbar is shown again";
}

TEST_F(KWinProgram, TheOverlayLayerDrawsOverANativeWindowAndLetsClicksThroughOnceWritingStops)
{
    ASSERT_EQ(command("toggle"), 0);
    QTest::qWait(500);
    kwin->drag({ 300, 300 }, { 700, 320 });
    QImage screen;
    EXPECT_TRUE(X11Session::waitFor([&] { return inkAt(screen = kwin->screenshot()); }, 5000))
        << "no stroke over the native window; " << readText(log).toStdString();
    screen.save(QDir(X11Session::artifactsFolder()).filePath("kwin-layer-stroke.png"));
    EXPECT_FALSE(farFrom(screen.pixelColor(200, 550), nativeColor)) << "the layer is see-through off the notes";
    EXPECT_TRUE(below->presses().isEmpty()) << below->presses().join(", ").toStdString();

    // The toggle ends the session with a page of the notes over the native window, and the
    // overlay lets every click through.
    const QStringList before = PageStore::pages(PageStore::currentBundle());
    ASSERT_EQ(command("toggle"), 0);
    QStringList pages;
    ASSERT_TRUE(X11Session::waitFor([&] { return !(pages = newPages(before)).isEmpty(); }, 10000))
        << readText(log).toStdString();
    const QImage page(pages.front());
    EXPECT_TRUE(inkAt(page)) << "the notes are on the page";
    EXPECT_FALSE(farFrom(page.pixelColor(200, 550), nativeColor)) << "the native window is on the page";
    int reached = 0;
    for (int i = 0; i < 10; ++i) {
        kwin->click({ 120 + 30 * i, 450 + 10 * i });
        if (X11Session::waitFor([&] { return below->presses().size() == reached + 1; }, 2000))
            ++reached;
    }
    EXPECT_EQ(reached, 10) << below->presses().join(", ").toStdString();
}

// An area capture: the picker, the drag with KWin's pointer, Save on the pop-up, and the saved
// page holds what the native window shows in the area, taken through ScreenShot2.
TEST_F(KWinProgram, AnAreaCaptureSavesWhatTheNativeWindowShowsThere)
{
    const QStringList before = PageStore::pages(PageStore::currentBundle());
    const QRect area(300, 200, 400, 200);
    // The command ends once the capture is saved.
    QProcess capture;
    capture.start("env", desktop + QStringList { QUILLMERE_EXECUTABLE, "capture" });
    const auto pickerShown = [&] {
        const QList<QRect> windows = viewableProgramWindows();
        return std::any_of(
            windows.begin(), windows.end(), [&](const QRect& place) { return place.size() == kwin->monitor(); });
    };
    ASSERT_TRUE(X11Session::waitFor(pickerShown, 10000)) << readText(log).toStdString();
    // KWin shows the picker's dimming: the drag reaches the picker, not the window below.
    ASSERT_TRUE(
        X11Session::waitFor([&] { return farFrom(kwin->screenshot().pixelColor(200, 550), nativeColor); }, 10000));
    kwin->drag(area.topLeft(), area.bottomRight());
    // The pop-up, centred under the area.
    QRect popup;
    ASSERT_TRUE(X11Session::waitFor(
        [&] {
            for (const QRect& place : viewableProgramWindows()) {
                if (place.height() < 120 && place.top() > area.bottom()
                    && std::abs(place.center().x() - area.center().x()) < 8)
                    popup = place;
            }
            return !popup.isNull();
        },
        10000))
        << [&] {
               QStringList places;
               for (const QRect& place : viewableProgramWindows())
                   places << QStringLiteral("%1x%2+%3+%4")
                                 .arg(place.width())
                                 .arg(place.height())
                                 .arg(place.x())
                                 .arg(place.y());
               return (places.join(' ') + '\n' + readText(log)).toStdString();
           }();
    kwin->click(popup.center()); // Save, between Copy and Cancel
    ASSERT_TRUE(X11Session::waitFor(
        [&] { return capture.state() == QProcess::NotRunning || capture.waitForFinished(10); }, 20000));
    EXPECT_EQ(capture.exitCode(), 0) << capture.readAllStandardError().toStdString();
    QStringList pages;
    ASSERT_TRUE(X11Session::waitFor([&] { return !(pages = newPages(before)).isEmpty(); }, 10000))
        << readText(log).toStdString();
    const QImage page(pages.front());
    page.save(QDir(X11Session::artifactsFolder()).filePath("kwin-area-capture.png"));
    EXPECT_LE(std::abs(page.width() - area.width()), 2) << page.width();
    EXPECT_LE(std::abs(page.height() - area.height()), 2) << page.height();
    for (const QPoint at : { QPoint(10, 10), page.rect().center(), QPoint(page.width() - 10, page.height() - 10) })
        EXPECT_FALSE(farFrom(page.pixelColor(at), nativeColor)) << page.pixelColor(at).name().toStdString();
}

// The start/pause toggle is one of KDE's global shortcuts (listed where System Settings reads
// them, kglobalaccel inside KWin); invoked through kglobalaccel it starts writing, while writing
// the overlay holds the keyboard, so Shift+S saves a page, and its keys end writing.
TEST_F(KWinProgram, TheToggleIsAKdeGlobalShortcutAndWritingHoldsTheShiftKeys)
{
    const auto component = [&](const char* method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"),
            QStringLiteral("/component/quillmere"), QStringLiteral("org.kde.kglobalaccel.Component"),
            QString::fromLatin1(method));
        call.setArguments(arguments);
        return kwin->call(call);
    };
    QDBusMessage listed;
    ASSERT_TRUE(X11Session::waitFor(
        [&] {
            listed = component("shortcutNames", {});
            return listed.type() == QDBusMessage::ReplyMessage
                && listed.arguments().value(0).toStringList().contains("toggle");
        },
        10000))
        << listed.errorMessage().toStdString();

    ASSERT_EQ(component("invokeShortcut", { QStringLiteral("toggle") }).type(), QDBusMessage::ReplyMessage);
    QTest::qWait(500);
    kwin->drag({ 300, 300 }, { 700, 320 });
    EXPECT_TRUE(X11Session::waitFor([&] { return inkAt(kwin->screenshot()); }, 5000))
        << "the shortcut started writing; " << readText(log).toStdString();

    const QStringList before = PageStore::pages(PageStore::currentBundle());
    kwin->pressKeys({ 42, 31 }); // KEY_LEFTSHIFT, KEY_S
    EXPECT_TRUE(X11Session::waitFor([&] { return !newPages(before).isEmpty(); }, 10000))
        << "Shift+S on the overlay saved no page; " << readText(log).toStdString();

    // Still writing, the overlay takes the click; the shortcut's default keys, pressed on the
    // keyboard, end writing, and clicks go through again.
    kwin->click({ 400, 500 });
    QTest::qWait(300);
    EXPECT_TRUE(below->presses().isEmpty()) << below->presses().join(", ").toStdString();
    kwin->pressKeys({ 29, 56, 17 }); // KEY_LEFTCTRL, KEY_LEFTALT, KEY_W
    EXPECT_TRUE(X11Session::waitFor(
        [&] {
            kwin->click({ 400, 500 });
            return !below->presses().isEmpty();
        },
        10000))
        << "Ctrl+Alt+W did not end writing; " << readText(log).toStdString();
}

// KWin answers only the program its desktop entry names: a copy started from elsewhere gets no
// picture, and saving says the screenshot service refused instead of saving a page without one.
TEST(KWinCopy, AProgramTheEntryDoesNotNameIsRefusedAndSaysSo)
{
    KWinSession* kwin = KWinSession::current();
    if (!kwin)
        GTEST_SKIP() << KWinSession::unavailableReason().toStdString();
    Defaults::set("permissions.dontShow", true);
    Defaults::set("app.lang", "en");
    QTemporaryDir folder;
    const QString copy = folder.filePath("quillmere");
    ASSERT_TRUE(QFile::copy(QUILLMERE_EXECUTABLE, copy));
    const QStringList desktop = QStringList { "-u", "QT_QPA_PLATFORM" } + kwin->sessionEnvironment();
    const QPoint toolbarButton(1240, 686);
    const QColor empty = kwin->screenshot().pixelColor(toolbarButton);
    ChildProcess program(QStringList { "env" } + desktop + QStringList { copy }, folder.filePath("program.log"));
    ASSERT_TRUE(X11Session::waitFor(
        [&] {
            const QImage screen = kwin->screenshot();
            return !screen.isNull() && farFrom(screen.pixelColor(toolbarButton), empty);
        },
        20000))
        << "the toolbar did not show; " << readText(folder.filePath("program.log")).toStdString();
    const QStringList before = PageStore::pages(PageStore::currentBundle());
    QProcess save;
    save.start("env", desktop + QStringList { copy, "save" });
    ASSERT_TRUE(save.waitForFinished(20000));
    EXPECT_NE(save.exitCode(), 0);
    EXPECT_TRUE(save.readAllStandardError().contains("The screenshot service refused"))
        << readText(folder.filePath("program.log")).toStdString();
    EXPECT_TRUE(newPages(before).isEmpty());
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait(30000), 0);
}

} // namespace
