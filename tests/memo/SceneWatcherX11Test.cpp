// SPDX-License-Identifier: GPL-3.0-or-later
// Scene detection on a real X server: another program switches between two
// full-screen "slides" while notes are on the overlay, and the watcher with
// its real timer and screen grab saves the notes over the old slide.

#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/MemoMessages.h"
#include "memo/OverlayWindow.h"
#include "memo/SceneWatcher.h"
#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "support/FakeMessages.h"
#include "support/FakePermissions.h"
#include "support/X11Harness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

X11Session& x11()
{
    return *X11Session::current();
}

const QColor slideA(0x30, 0x50, 0xc0);
const QColor slideB(0xf0, 0xe0, 0x30);
const QColor inkColor(220, 30, 30);

class SceneWatcherX11Test : public testing::Test {
protected:
    void SetUp() override
    {
        Defaults::set("app.lang", "en");
        Defaults::remove("scene.detect");
        memo = std::make_unique<MemoController>(permissions, messages);
        memo->rebuildOverlays();
        memo->setActive(true);
        ASSERT_TRUE(X11Session::waitFor([&] { return memo->overlays().front()->isVisible(); }));
        watcher = std::make_unique<SceneWatcher>(permissions);
        watcher->setMemo(memo.get());
    }
    void TearDown() override
    {
        watcher.reset();
        memo.reset();
        Defaults::remove("scene.detect");
        QApplication::processEvents();
    }

    CanvasView& canvas() const { return *memo->overlays().front()->canvas(); }

    // Notes written a while ago: on the canvas, no recent edit.
    void writeNotes() const
    {
        MemoItem stroke;
        stroke.points = {QPointF(300, 500), QPointF(900, 500)}; // X row 400
        stroke.color = inkColor;
        stroke.width = 14;
        canvas().setItems({stroke});
    }

    static QStringList savedPages() { return PageStore::pages(PageStore::currentBundle()); }

    FakePermissions permissions;
    FakeMessages messages;
    std::unique_ptr<MemoController> memo;
    std::unique_ptr<SceneWatcher> watcher;
    const QRect fullScreen{0, 0, 1440, 900};
};

} // namespace

TEST_F(SceneWatcherX11Test, NextSlideSavesTheNotesOverThePreviousOne)
{
    X11TestClient first = x11().startClient(fullScreen, slideA);
    writeNotes();
    x11().moveMouse(700, 450);
    watcher->start();
    // The baseline, then a full-size picture of the slide with notes on it.
    ASSERT_TRUE(X11Session::waitFor([&] { return watcher->lastStable().has_value(); }, 5000));
    const QStringList before = savedPages();

    X11TestClient second = x11().startClient(fullScreen, slideB);
    QElapsedTimer sinceSwitch;
    sinceSwitch.start();
    ASSERT_TRUE(X11Session::waitFor([&] { return savedPages().size() > before.size(); }, 5000));
    const qint64 elapsed = sinceSwitch.elapsed();
    // Two stable samples 600 ms apart must pass first; the upper bound is loose
    // because a loaded machine delays the grabs, not because the rule allows it.
    EXPECT_GE(elapsed, 1100);
    EXPECT_LE(elapsed, 4500);

    const QString page = savedPages().front();
    const QImage picture(page);
    x11().saveArtifact(picture, "scene-saved-page");
    EXPECT_EQ(picture.pixelColor(100, 100), slideA) << "the page shows the slide the notes were on";
    EXPECT_EQ(picture.pixelColor(600, 400), inkColor);
    EXPECT_FALSE(canvas().hasStrokes()) << "the overlay is clear for the new slide";
    EXPECT_TRUE(messages.toasts.contains("Screen changed: memo saved"));

    QTest::qWait(2500);
    EXPECT_EQ(savedPages().size(), before.size() + 1) << "saved once";
}

TEST_F(SceneWatcherX11Test, SwitchedOffNothingIsSaved)
{
    Defaults::set("scene.detect", false);
    X11TestClient first = x11().startClient(fullScreen, slideA);
    writeNotes();
    watcher->start();
    QTest::qWait(2600);
    const QStringList before = savedPages();
    X11TestClient second = x11().startClient(fullScreen, slideB);
    QTest::qWait(2600);
    EXPECT_EQ(savedPages(), before);
    EXPECT_TRUE(canvas().hasStrokes());
}
