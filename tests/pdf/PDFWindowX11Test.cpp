// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF window on a real X server: what the screen shows of a stroke drawn
// with XTest, Ctrl+S through the keyboard, the question a save asks about a
// file replaced behind its back, its questions as dialogs of its own window,
// the front window found through the stacking order, and the memo controller
// handing its tool over to it.

#include "library/HeaderButton.h"
#include "memo/MemoController.h"
#include "memo/OverlayWindow.h"
#include "pdf/PDFWindowController.h"
#include "pdf/PdfInkLayer.h"
#include "pdf/PdfView.h"
#include "shell/Language.h"
#include "shell/Toast.h"
#include "support/FakeMessages.h"
#include "support/FakePermissions.h"
#include "support/PdfTestFiles.h"
#include "support/X11Harness.h"
#include <QLabel>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace PdfTestFiles;

namespace {

// Dereferences the current session without a check, so these tests need a harness that has already
// set one up.
X11Session& x11()
{
    return *X11Session::current();
}

class PDFWindowX11Test : public testing::Test {
protected:
    void SetUp() override
    {
        saved = PDFWindowController::dialogs;
        PDFWindowController::dialogs.toast = [](const QString&) {};
        PDFWindowController::dialogs.alert
            = [](const QString&, const QString&, const QStringList&, QWidget*) { return 0; };
    }
    void TearDown() override
    {
        for (PDFWindowController* w : std::vector(PDFWindowController::openWindows()))
            delete w;
        PDFWindowController::dialogs = saved;
        QApplication::processEvents();
    }

    // Returns null when the window could not be shown. ASSERT macros need a void function, so the
    // checks here only record a failure and callers assert the pointer themselves.
    PDFWindowController* openShown()
    {
        PDFWindowController* w = PDFWindowController::show(make(folder.path(), Variant::classic));
        EXPECT_TRUE(w);
        if (!w)
            return nullptr;
        // A fixed place ends at x 1420 and y 840, inside the 1440 x 860 screenshot taken later.
        w->window()->setGeometry(20, 20, 1400, 820);
        EXPECT_TRUE(X11Session::waitFor([&] {
            QApplication::processEvents();
            return w->window()->isVisible() && PDFWindowController::frontmost() == w;
        }));
        return w;
    }

    // Root-window pixels of a page point.
    static QPoint screenPoint(PDFWindowController* w, QPointF page)
    {
        // The result depends on where the window lies and how the page is laid out at the moment
        // of the call, so take points only after openShown() has placed the window.
        return w->pdfView()->viewport()->mapToGlobal(w->pdfView()->fromPage(page)).toPoint();
    }

    QTemporaryDir folder;
    PDFWindowController::Dialogs saved;
};

} // namespace

TEST_F(PDFWindowX11Test, AStrokeDrawnWithTheMouseShowsAndCtrlSSavesIt)
{
    PDFWindowController* w = openShown();
    ASSERT_TRUE(w);
    w->width = 10;
    w->chooseTool(Tool::pen);
    QApplication::processEvents();
    const QPoint from = screenPoint(w, { 60, 120 }), to = screenPoint(w, { 300, 120 });
    x11().drag(from, to);
    // The drag reaches Qt through the X server, so the edit arrives some time after drag() returns
    // and only while events are processed.
    ASSERT_TRUE(X11Session::waitFor([&] {
        QApplication::processEvents();
        return w->dirty();
    }));
    const QPoint middle = screenPoint(w, { 180, 120 });
    ASSERT_TRUE(X11Session::waitFor([&] {
        QApplication::processEvents();
        // Being dirty does not mean being painted, so each try takes a fresh shot. More than 10 of
        // its 25 pixels must be near the pen colour, which leaves room for softened edges.
        const QImage shot = x11().screenshot({ middle.x() - 2, middle.y() - 2, 5, 5 });
        return countNear(shot, shot.rect(), w->color, 40) > 10;
    })) << "the stroke is on the screen";
    x11().saveArtifact(x11().screenshot({ 0, 0, 1440, 860 }), "pdf-window-stroke");
    for (HeaderButton* button : w->headerControls())
        EXPECT_GE(button->width(), button->sizeHint().width()) << "no label is cut";

    // Key codes depend on the server's keyboard map, so they are looked up from keysyms instead of
    // being fixed.
    const int control = x11().keycodeOf(0xffe3), s = x11().keycodeOf('s');
    x11().pressKey(control);
    x11().tapKey(s);
    // Control stays down across the tap so that S arrives with the modifier, and is let go so that
    // it does not stick for later tests.
    x11().releaseKey(control);
    ASSERT_TRUE(X11Session::waitFor([&] {
        QApplication::processEvents();
        return !w->dirty();
    }));
    // A separate renderer reads the file, which proves that the stroke was written and not just
    // kept in memory. The rectangle is centred on x 180, the spot checked on screen, and over 200
    // of its 600 pixels must match.
    const QImage page = renderWith("pdftoppm", w->url());
    EXPECT_GT(countNear(page, QRect(150, 175, 60, 10), w->color, 40), 200) << "pdftoppm shows the saved stroke";
}

TEST_F(PDFWindowX11Test, AHighlighterDraggedOverWordsMarksThemOnTheScreenAndInTheFile)
{
    PDFWindowController* w = openShown();
    ASSERT_TRUE(w);
    w->chooseTool(Tool::highlighter);
    QApplication::processEvents();
    const std::vector<PdfWord> words = w->pdfView()->words();
    ASSERT_EQ(words.size(), 2u) << "Hello page";
    const PdfPageGeometry g = w->document()->geometry(0);
    const QRectF line = words[0].box.united(words[1].box);
    x11().drag(screenPoint(w, g.toPage(words[0].box.center())), screenPoint(w, g.toPage(words[1].box.center())));
    ASSERT_TRUE(X11Session::waitFor([&] {
        QApplication::processEvents();
        return w->dirty();
    }));
    const QRect area = QRect(screenPoint(w, g.toPage(line.topLeft())), screenPoint(w, g.toPage(line.bottomRight())))
                           .adjusted(3, 3, -3, -3);
    const auto yellowish = [](const QImage& shot) {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                n += c.red() > 200 && c.green() > 150 && c.red() - c.blue() > 100;
            }
        }
        return n;
    };
    QImage shot;
    EXPECT_TRUE(X11Session::waitFor([&] {
        QApplication::processEvents();
        shot = x11().screenshot(area);
        return yellowish(shot) > area.width() * area.height() / 2;
    })) << "the words are marked yellow on the screen";
    EXPECT_GT(countNear(shot, shot.rect(), Qt::black, 120), 200) << "and stay dark";
    x11().saveArtifact(x11().screenshot({ 0, 0, 1440, 860 }), "pdf-window-highlight");

    ASSERT_TRUE(w->saveDocument());
    const QImage page = renderWith("pdftoppm", w->url());
    const QImage printed = page.copy(line.toAlignedRect().adjusted(1, 1, -1, -1));
    EXPECT_GT(yellowish(printed), printed.width() * printed.height() / 2) << "pdftoppm shows the saved highlight";
    EXPECT_GT(countNear(printed, printed.rect(), Qt::black, 200), 100);
}

TEST_F(PDFWindowX11Test, TranslateWithoutABrowserSaysSoAndPutsTheTextOnTheClipboard)
{
    PDFWindowController* w = openShown();
    ASSERT_TRUE(w);
    QStringList toasts;
    PDFWindowController::dialogs.toast = [&toasts](const QString& text) {
        toasts << text;
        Toast::show(text);
    };
    const QString xclip = QStandardPaths::findExecutable("xclip");
    ASSERT_FALSE(xclip.isEmpty());
    const QByteArray path = qgetenv("PATH"), browser = qgetenv("BROWSER");
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        qputenv("BROWSER", browser);
        setKorean(false);
        if (Toast::window())
            Toast::window()->hide();
    });
    qputenv("PATH", QFile::encodeName(folder.path())); // no xdg-open, no browser
    qunsetenv("BROWSER");
    HeaderButton* translate = nullptr;
    for (HeaderButton* button : w->headerControls()) {
        if (button->label()->text() == "Translate")
            translate = button;
    }
    ASSERT_TRUE(translate);
    const QPoint centre = translate->mapToGlobal(translate->rect().center());
    x11().click(centre.x(), centre.y());
    ASSERT_TRUE(X11Session::waitFor([&] {
        QApplication::processEvents();
        return !toasts.isEmpty() && Toast::window() && Toast::window()->isVisible();
    }));
    EXPECT_EQ(toasts, QStringList({ "No browser could be opened · the text and the address are on the clipboard" }));

    // Another program pastes the text and the address.
    QProcess paste;
    paste.start(xclip, { "-selection", "clipboard", "-o" });
    ASSERT_TRUE(X11Session::waitFor([&] {
        QApplication::processEvents();
        return paste.state() == QProcess::NotRunning;
    }));
    EXPECT_EQ(QString::fromUtf8(paste.readAllStandardOutput()),
        "Hello page\n\nhttps://translate.google.com/?sl=auto&tl=ko&text=Hello%20page&op=translate");

    setKorean(true);
    x11().click(centre.x(), centre.y());
    ASSERT_TRUE(X11Session::waitFor([&] {
        QApplication::processEvents();
        return toasts.size() == 2;
    }));
    EXPECT_EQ(toasts.last(), QString::fromUtf8("브라우저를 열 수 없어요 · 글자와 주소를 클립보드에 복사했어요"));
}

TEST_F(PDFWindowX11Test, TheFrontWindowComesFromTheStackingOrder)
{
    PDFWindowController* w = openShown();
    ASSERT_TRUE(w);
    EXPECT_EQ(PDFWindowController::frontmost(), w);
    // Another program's ordinary window above it: no PDF window is in front.
    QProcess other;
    other.start("xlogo", { "-geometry", "300x200+100+100" });
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_TRUE(X11Session::waitFor([&] {
        QApplication::processEvents();
        return PDFWindowController::frontmost() == nullptr;
    }));
    // Override-redirect windows (menus, our floating windows) are not ordinary windows.
    X11TestClient floating = x11().startClient({ 100, 100, 300, 200 }, Qt::blue);
    other.kill();
    other.waitForFinished();
    ASSERT_TRUE(X11Session::waitFor([&] {
        QApplication::processEvents();
        return PDFWindowController::frontmost() == w;
    }));
    // A minimised window is still open but no longer counts as in front, so the answer is null and
    // not w.
    w->window()->showMinimized();
    ASSERT_TRUE(X11Session::waitFor([&] {
        QApplication::processEvents();
        return PDFWindowController::frontmost() == nullptr;
    }));
}

TEST_F(PDFWindowX11Test, TheMemoControllerHandsItsToolToTheFrontPdfWindow)
{
    FakePermissions permissions;
    FakeMessages messages;
    // Declared after the two fakes it is built with, so it is destroyed before them.
    MemoController memo(permissions, messages);
    PDFWindowController::serve(memo);
    memo.rebuildOverlays();
    PDFWindowController* w = openShown();
    ASSERT_TRUE(w);

    const PaletteColor& green = MemoController::palette[5];
    // Picking a colour also selects the pen, and the window takes over both the tool and the
    // colour's name.
    memo.choose(green.color, green.korean);
    EXPECT_FALSE(memo.active()) << "the overlays stay off while the PDF window takes the notes";
    EXPECT_EQ(w->tool, Tool::pen);
    EXPECT_EQ(w->colorName, green.korean);
    memo.setPenWidth(24);
    EXPECT_EQ(w->width, 24);
    memo.choose(Tool::highlighter);
    EXPECT_EQ(w->tool, Tool::highlighter);
    EXPECT_FALSE(memo.active());
    memo.choose(Tool::move);
    EXPECT_EQ(w->tool, Tool::highlighter) << "the move tool does not touch the PDF window";
    EXPECT_EQ(w->window()->focusWidget(), w->layerView()) << "keys go to the layer";
}

TEST_F(PDFWindowX11Test, SavingOverAFileRenamedOverTheOpenOneAsksOnTheScreenFirst)
{
    PDFWindowController::dialogs.alert = saved.alert; // the real alert
    PDFWindowController* w = openShown();
    ASSERT_TRUE(w);
    w->width = 10;
    w->chooseTool(Tool::pen);
    QApplication::processEvents();
    x11().drag(screenPoint(w, { 60, 120 }), screenPoint(w, { 300, 120 }));
    ASSERT_TRUE(X11Session::waitFor([&] {
        QApplication::processEvents();
        return w->dirty();
    }));
    const QString path = w->url();
    const QString other = make(folder.path(), Variant::threePages, "other.pdf");
    const QByteArray otherBytes = bytesOf(other);
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);

    // Ctrl+S; the alert is read once X shows it, and answered with a click.
    struct Seen {
        QString title;
        QString message;
        QStringList buttons;
        bool answered = false;
    };
    const auto saveAndAnswer = [&](const QString& press) {
        Seen seen;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QString state;
            if (seen.answered || !box || !box->isVisible()
                || !x11().runClient({ "xwininfo", "-id", QString::number(box->winId()) }, &state)
                || !state.contains("IsViewable"))
                return;
            seen.title = box->text();
            seen.message = box->informativeText();
            for (QAbstractButton* button : box->buttons())
                seen.buttons << button->text();
            x11().saveArtifact(x11().screenshot(box->frameGeometry()), "pdf-replaced-file-alert");
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == press) {
                    seen.answered = true;
                    const QPoint centre = button->mapToGlobal(button->rect().center());
                    x11().click(centre.x(), centre.y());
                }
            }
        });
        poll.start();
        const int control = x11().keycodeOf(0xffe3), s = x11().keycodeOf('s');
        x11().pressKey(control);
        x11().tapKey(s);
        x11().releaseKey(control);
        EXPECT_TRUE(X11Session::waitFor(
            [&] {
                QApplication::processEvents();
                return seen.answered && !QApplication::activeModalWidget();
            },
            15000));
        return seen;
    };

    const Seen first = saveAndAnswer("Cancel");
    EXPECT_EQ(first.title, "The PDF changed on disk");
    EXPECT_TRUE(first.message.contains("“fixture-0.pdf”")) << first.message.toStdString();
    EXPECT_EQ(first.buttons.size(), 3);
    EXPECT_TRUE(first.buttons.contains("Overwrite"));
    EXPECT_EQ(bytesOf(path), otherBytes) << "Cancel leaves the other program's file";
    EXPECT_TRUE(w->dirty());

    const Seen second = saveAndAnswer("Overwrite");
    EXPECT_EQ(second.title, "The PDF changed on disk");
    ASSERT_TRUE(X11Session::waitFor([&] {
        QApplication::processEvents();
        return !w->dirty();
    }));
    auto written = PdfDocument::open(path).document;
    ASSERT_TRUE(written);
    EXPECT_EQ(written->pageCount(), 2) << "the opened file, not the other one";
    const QImage page = renderWith("pdftoppm", path);
    EXPECT_GT(countNear(page, QRect(150, 175, 60, 10), w->color, 40), 200) << "pdftoppm shows the saved stroke";
}

// The closing question is a dialog of the PDF window even while another window
// of ours is the active one, and a box closed without an answer keeps the notes
// unsaved and the window open.
TEST_F(PDFWindowX11Test, ItsQuestionBelongsToItsWindowAndClosedUnansweredIsACancel)
{
    PDFWindowController::dialogs.alert = saved.alert; // the real alert
    PDFWindowController* w = openShown();
    ASSERT_TRUE(w);
    w->width = 10;
    w->chooseTool(Tool::pen);
    QApplication::processEvents();
    x11().drag(screenPoint(w, { 60, 120 }), screenPoint(w, { 300, 120 }));
    ASSERT_TRUE(X11Session::waitFor([&] {
        QApplication::processEvents();
        return w->dirty();
    }));
    const QByteArray before = bytesOf(w->url());

    QWidget other;
    other.setWindowTitle("other");
    other.setGeometry(1500, 40, 300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(X11Session::waitFor([&] {
        QApplication::processEvents();
        return QApplication::activeWindow() == &other;
    }));

    struct Seen {
        QString transientFor;
        QPoint centre;
        bool closed = false;
    } seen;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QString state;
        if (seen.closed || !box || !box->isVisible()
            || !x11().runClient({ "xwininfo", "-id", QString::number(box->winId()) }, &state)
            || !state.contains("IsViewable"))
            return;
        x11().runClient({ "xprop", "-id", QString::number(box->winId()), "WM_TRANSIENT_FOR" }, &seen.transientFor);
        seen.centre = box->frameGeometry().center();
        seen.closed = true;
        box->reject();
    });
    poll.start();
    EXPECT_FALSE(w->window()->close());
    poll.stop();

    ASSERT_TRUE(seen.closed) << "the closing question was asked";
    const QString windowId = QString("0x%1").arg(w->window()->winId(), 0, 16);
    EXPECT_TRUE(seen.transientFor.trimmed().endsWith(windowId)) << seen.transientFor.toStdString();
    const QPoint off = seen.centre - w->window()->frameGeometry().center();
    EXPECT_LE(std::abs(off.x()), 12) << "centred on the PDF window";
    EXPECT_LE(std::abs(off.y()), 45);
    EXPECT_TRUE(w->window()->isVisible());
    EXPECT_TRUE(w->dirty());
    EXPECT_EQ(PDFWindowController::openWindows().size(), 1u);
    EXPECT_EQ(bytesOf(w->url()), before) << "not saved";
}
