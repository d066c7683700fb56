// SPDX-License-Identifier: GPL-3.0-or-later
// Runs Quillmere inside a private X server (Xvfb with a compositor and a tray
// host), with HOME and the XDG folders under the output folder, walks through
// what it can do and prints the path of a screenshot after each step and of
// every page it saved.
//
//     quillmere-demo <output folder>

#include "app/AppDelegate.h"
#include "capture/CaptureChoice.h"
#include "capture/RegionPicker.h"
#include "library/EditorWindowController.h"
#include "library/HeaderButton.h"
#include "library/ImagesWindowController.h"
#include "library/ThumbnailGrid.h"
#include "memo/CanvasView.h"
#include "memo/OverlayWindow.h"
#include "memo/SceneWatcher.h"
#include "memo/ShellMessages.h"
#include "pages/PageStore.h"
#include "pdf/PDFWindowController.h"
#include "pdf/PdfInkLayer.h"
#include "pdf/PdfView.h"
#include "permissions/PermissionGuide.h"
#include "platform/Defaults.h"
#include "platform/Permissions.h"
#include "player/PlayerView.h"
#include "player/PlayerWindowController.h"
#include "player/VideoPicture.h"
#include "recording/RecordingController.h"
#include "shell/Language.h"
#include "shell/Toast.h"
#include "support/MediaProbe.h"
#include "support/PrivateSound.h"
#include "support/TestEnvironment.h"
#include "support/TestMovies.h"
#include "support/X11Harness.h"
#include "toolbar/BarButton.h"
#include "toolbar/ToolbarPanel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <X11/keysym.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

class Demo {
public:
    // Keeps references to the X session and the delegate, so both must outlive the demo.
    Demo(X11Session& x, AppDelegate& delegate, QString folder)
        : m_x(x)
        , m_delegate(delegate)
        , m_folder(std::move(folder))
    {
    }

    // Saves a screenshot of the whole screen for this step and prints its path.
    void shoot(const QString& name, const QString& what)
    {
        QTest::qWait(300); // let the compositor draw the last change
        // The step number is padded to two digits so that the files sort in the order they were
        // taken: "tray-icon" as the third shot becomes 03-tray-icon.png. A shot that cannot be
        // saved still uses up its number.
        const QString path = QDir(m_folder).filePath(QString("%1-%2.png").arg(++m_step, 2, 10, QChar('0')).arg(name));
        if (m_x.screenshot().save(path))
            std::printf("%s:\n    %s\n", qPrintable(what), qPrintable(path));
        else
            std::printf("%s: could not save %s\n", qPrintable(what), qPrintable(path));
        std::fflush(stdout);
    }

    // The row of the open tray menu for `action`, if it has one.
    QAction* menuRow(MenuAction action)
    {
        // Rows are matched by the number in their data and not by their text, so the search works
        // in either language. The first match wins.
        for (QAction* item : m_delegate.menu()->actions()) {
            if (item->data().toInt() == int(action))
                return item;
        }
        return nullptr;
    }

    // Right-clicks the tray icon up to three times and gives each click 1.5 s, so false comes
    // after about 4.5 s. On success the menu is left open, and closing it is up to the caller.
    bool openTrayMenu()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            // The position is read again for each attempt, since the tray host may have moved the
            // icon in the meantime.
            const QPoint icon = m_delegate.statusItem()->geometry().center();
            m_x.click(icon.x(), icon.y(), 3);
            if (X11Session::waitFor([&] { return m_delegate.menu()->isVisible(); }, 1500))
                return true;
        }
        return false;
    }

    // The guide offered at start-up (no sound server runs here, so the
    // microphone is missing), then the menu's "Permissions…" in Korean; each
    // closed with a click on Done.
    void permissionSteps()
    {
        Defaults::set("app.lang", "en");
        // Without the guide the Korean half is skipped too, and the language stays English for the
        // steps that follow.
        if (!X11Session::waitFor([] { return PermissionGuide::shared() != nullptr; }, 5000)) {
            std::printf("demo: the permission guide was not offered at start-up\n");
            return;
        }
        shoot("permission-guide-en", "The permission guide, offered at start-up: no sound server, so no microphone");
        // The first guide has to be gone before the language changes and the second one is asked
        // for.
        closeGuide();
        Defaults::set("app.lang", "ko");
        m_delegate.showPermissionGuide(true);
        shoot("permission-guide-ko", "The permission guide from the menu's \"Permissions…\" row (Korean)");
        closeGuide();
        Defaults::set("app.lang", "en");
    }

    // Does nothing when no guide is open. The click goes through the X server, so the button is
    // pressed as a user would press it. After the click only shared() is asked, not the old
    // pointer, because the guide may be gone by then.
    void closeGuide()
    {
        PermissionGuide* guide = PermissionGuide::shared();
        if (!guide)
            return;
        const QPoint done = guide->doneButton()->mapToGlobal(guide->doneButton()->rect().center());
        m_x.click(done.x(), done.y());
        if (!X11Session::waitFor([] { return PermissionGuide::shared() == nullptr; }))
            std::printf("demo: the guide's Done button did not close it\n");
    }

    // Leaves app.lang at the given language. main ends with "ko", which is why toolbarSteps goes
    // back to English by itself. Scene detection is switched once per call, so the two calls from
    // main cancel out before sceneSteps relies on the watcher.
    void trayMenuAndToast(const char* language)
    {
        Defaults::set("app.lang", language);
        if (openTrayMenu()) {
            shoot(QString("tray-menu-%1").arg(language), QString("The tray menu (app.lang = %1)").arg(language));
            m_delegate.menu()->close();
        } else {
            std::printf("demo: the tray menu did not open\n");
        }
        m_x.moveMouse(720, 300);
        m_delegate.toggleSceneDetection();
        shoot(QString("toast-%1").arg(language),
            QString("A toast: scene detection switched (app.lang = %1)").arg(language));
        // Lets the toast disappear first, so that it does not show in the next step's screenshot.
        X11Session::waitFor([] { return !Toast::window()->isVisible(); }, 3000);
    }

    // Draws with the left button in 30 moves along the line, with one sine wave laid over it. From
    // (320, 300) to (900, 300), move 8 has t = 0.267 and lands on (474, 324), move 15 on (610,
    // 300), and the last exactly on the end point, as the wave is back to zero there. The stroke
    // thus reaches up to 25 pixels to either side of the line.
    void drag(QPoint from, QPoint to)
    {
        m_x.moveMouse(from.x(), from.y());
        m_x.pressButton(1);
        for (int i = 1; i <= 30; ++i) {
            const double t = i / 30.0;
            // A gentle wave, so the stroke reads as handwriting.
            m_x.moveMouse(from.x() + int((to.x() - from.x()) * t),
                from.y() + int((to.y() - from.y()) * t + 25 * std::sin(t * 6.28)));
            // The program runs in this same thread and sees the moves only while the demo waits.
            // Without the pause they would pile up until the button was already released.
            QTest::qWait(5);
        }
        m_x.releaseButton(1);
        QTest::qWait(100);
    }

    // Presses the keys in the order given and releases them in reverse, so modifiers come first in
    // the list. Shift and z give Shift down, z down, z up, Shift up. A list of modifiers alone,
    // such as Ctrl and Alt, works the same way.
    void pressCombination(std::initializer_list<quint32> keysyms)
    {
        std::vector<int> codes;
        // The key codes are looked up before the first press, so the presses follow each other
        // directly.
        for (quint32 keysym : keysyms)
            codes.push_back(m_x.keycodeOf(keysym));
        for (int code : codes)
            m_x.pressKey(code);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            m_x.releaseKey(*it);
        QTest::qWait(200);
    }

    void toolbarSteps()
    {
        ToolbarPanel& toolbar = *m_delegate.toolbar();
        // The toolbar keeps the texts it was built with; start from English.
        setKorean(false);
        toolbar.build();
        toolbar.applyLayout();
        // The mouse has to be off the bar for it to fold. The wait's result is not checked: after
        // 3 s the shot is taken as the bar then stands.
        m_x.moveMouse(700, 200);
        X11Session::waitFor([&] { return !toolbar.expanded(); }, 3000);
        shoot("toolbar-folded", "The toolbar, folded in the lower right corner");
        expandToolbar();
        shoot("toolbar-expanded-en", "The toolbar, expanded under the mouse (English)");
        if (pressToolbarButton("Language")) {
            X11Session::waitFor([] { return isKorean(); }, 3000);
            shoot("toolbar-expanded-ko", "The toolbar after its language button: Korean");
            // The button is found by its title, which is Korean by now. Pressing it again returns
            // to English, the language the later steps look their titles up in.
            pressToolbarButton("언어");
            X11Session::waitFor([] { return !isKorean(); }, 3000);
        } else {
            std::printf("demo: the language button was not found\n");
        }
        toolbar.setPin(true, true);
        // The mouse leaves the bar before the shot, so that the pin is what holds it open and not
        // the pointer.
        m_x.moveMouse(700, 200);
        QTest::qWait(1200);
        shoot("toolbar-column", "The toolbar pinned open as a column");
        // Unpins the bar and waits for it to fold, so that the next step finds it as it was
        // before.
        toolbar.setPin(false, false);
        X11Session::waitFor([&] { return !toolbar.expanded(); }, 3000);
    }

    // The compositor stops (as on i3 or openbox): writing goes on over a visible screen.
    void withoutCompositorSteps()
    {
        X11TestClient other = m_x.startClient({ 200, 150, 900, 520 }, QColor(160, 110, 70));
        // Called after the other window has opened, to bring our windows back above it.
        m_delegate.startUsing();
        m_x.stopCompositor();
        // The overlay reports shaped() once it has noticed that the compositor is gone. Drawing
        // before that would show the translucent overlay's behaviour and not the one this step is
        // about.
        if (!X11Session::waitFor([&] { return m_delegate.memo().overlays().front()->shaped(); }, 3000)) {
            std::printf("demo: the overlays did not follow the compositor stopping\n");
            return;
        }
        m_delegate.memo().setActive(true);
        m_delegate.memo().choose(Tool::pen);
        // drag presses right after its first move, so the pointer is put at the start beforehand
        // and the program gets 300 ms to take in the new tool.
        m_x.moveMouse(320, 260);
        QTest::qWait(300);
        drag({ 320, 260 }, { 900, 260 });
        m_delegate.memo().choose(Tool::highlighter);
        m_x.moveMouse(320, 380);
        QTest::qWait(300);
        drag({ 320, 380 }, { 900, 380 });
        shoot("writing-without-compositor",
            "No compositor: the overlay is shaped to the notes, the program shows through, the highlighter is opaque");
        // The compositor is needed again by the screenshots of the steps that follow, and its
        // return shows that the overlay changes back with the notes kept.
        m_x.startCompositor();
        X11Session::waitFor([&] { return !m_delegate.memo().overlays().front()->shaped(); }, 3000);
        shoot("compositor-back", "A compositor started again: the same notes, translucent once more");
    }

    void writingSteps()
    {
        X11TestClient other = m_x.startClient({ 200, 150, 900, 520 }, QColor(70, 110, 160));
        m_delegate.startUsing(); // our windows stay above the new one
        QTest::qWait(300);
        pressCombination({ XK_Control_L, XK_Alt_L });
        if (!X11Session::waitFor([&] { return m_delegate.memo().active(); }, 3000)) {
            std::printf("demo: Ctrl+Alt did not start writing\n");
            return;
        }
        drag({ 320, 300 }, { 900, 300 });
        pressCombination({ XK_Shift_L, XK_z }); // the highlighter
        drag({ 320, 420 }, { 900, 420 });
        pressCombination({ XK_Shift_L, XK_a }); // the shapes: an arrow first
        drag({ 960, 560 }, { 760, 460 });
        pressCombination({ XK_Shift_L, XK_a }); // then a rectangle
        drag({ 300, 500 }, { 560, 620 });
        shoot("writing",
            "Writing over another program: a pen stroke, a highlighter line, an arrow and a rectangle (Ctrl+Alt "
            "started it, Shift+A chose the shapes)");

        pressCombination({ XK_Shift_L, XK_l }); // the laser pointer
        for (int x = 360; x <= 860; x += 10) {
            m_x.moveMouse(x, 250 + int(40 * std::sin(x / 60.0)));
            QTest::qWait(12);
        }
        shoot("laser",
            "The laser pointer (Shift+L): a bright dot under the mouse and a trail that fades within a "
            "second; it is never saved");
        pressCombination({ XK_Shift_L, XK_x }); // back to the pencil

        m_x.click(600, 600, 3);
        X11Session::waitFor([&] { return !m_delegate.memo().active(); }, 3000);
        m_x.click(600, 600, 1);
        shoot("paused", "Paused by a right click: the notes stay while clicks reach the program below");

        m_x.click(600, 600, 3);
        X11Session::waitFor([&] { return m_delegate.memo().active(); }, 3000);
        const QStringList before = PageStore::pages(PageStore::currentBundle());
        m_x.moveMouse(600, 300);
        pressCombination({ XK_Shift_L, XK_s });
        X11Session::waitFor([&] { return PageStore::pages(PageStore::currentBundle()).size() > before.size(); }, 5000);
        shoot("saved", "Saved with Shift+S: the notes became a page and the overlay is clear");
        const QStringList pages = PageStore::pages(PageStore::currentBundle());
        if (pages.size() > before.size()) {
            m_savedPage = pages.front();
            std::printf("The saved page (the screen with the notes; the notes stay editable):\n    %s\n",
                qPrintable(pages.front()));
        } else
            std::printf("demo: no page was saved\n");
        captureSteps();
        sceneSteps();
        pressCombination({ XK_Control_L, XK_Alt_L });
        other.stop();
    }

    // Moves the mouse onto the start button and waits until the bar has expanded under it.
    bool expandToolbar()
    {
        // Hovering over the start button is what opens the bar. The short wait afterwards lets the
        // buttons reach their places, since callers read their positions right after this returns.
        // When the bar is already open it costs little more than that wait.
        ToolbarPanel& toolbar = *m_delegate.toolbar();
        const QPoint start = toolbar.startButton()->mapToGlobal(toolbar.startButton()->rect().center());
        m_x.moveMouse(start.x(), start.y());
        if (!X11Session::waitFor([&] { return toolbar.expanded(); }, 3000))
            return false;
        QTest::qWait(200);
        return true;
    }

    // Presses the toolbar button with this title (the bar expands under the mouse first).
    bool pressToolbarButton(const QString& title)
    {
        ToolbarPanel& toolbar = *m_delegate.toolbar();
        if (!expandToolbar())
            return false;
        // Titles are compared exactly, so the caller has to pass the text of the current language.
        // A disabled button counts as not found. True means that the click was sent, not that it
        // had its effect, which the caller has to wait for.
        for (BarButton* button : toolbar.buttons()) {
            if (button->title() == title && button->isEnabled()) {
                const QPoint at = button->mapToGlobal(button->rect().center());
                m_x.click(at.x(), at.y());
                return true;
            }
        }
        return false;
    }

    // Opens the record button's menu and chooses the item with this title.
    bool chooseFromRecordMenu(const QString& item)
    {
        // Item texts are compared exactly and the callers pass English ones, so the language must
        // be English here. As with the toolbar buttons, true says only that the item was clicked.
        ToolbarPanel& toolbar = *m_delegate.toolbar();
        if (!expandToolbar())
            return false;
        const QPoint at = toolbar.recordButton()->mapToGlobal(toolbar.recordButton()->rect().center());
        m_x.click(at.x(), at.y());
        QMenu* menu = nullptr;
        // The menu pointer is set inside the condition. It stays null while no popup is open, or
        // while the open one is not a QMenu, so the loop below starts with a real menu.
        if (!X11Session::waitFor(
                [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 3000))
            return false;
        QTest::qWait(200);
        for (QAction* action : menu->actions()) {
            if (action->text() == item) {
                const QPoint centre = menu->mapToGlobal(menu->actionGeometry(action).center());
                m_x.click(centre.x(), centre.y());
                return true;
            }
        }
        // A menu without the item is closed again, or it would stay open over the following steps.
        menu->close();
        return false;
    }

    // A recording of a few seconds with a pause, made through the record menu
    // while a tone plays; the joined MP4 and a frame taken from it.
    void recordingSteps(PrivateSound& sound)
    {
        RecordingController& recording = m_delegate.recording();
        SceneWatcher::setEnabled(false); // the notes stay through the recording
        X11TestClient slide = m_x.startClient({ 0, 0, 1440, 900 }, QColor(250, 250, 245));
        m_delegate.startUsing();
        QTest::qWait(300);
        // Sent only when writing is off, because the same keys would otherwise end it.
        if (!m_delegate.memo().active())
            pressCombination({ XK_Control_L, XK_Alt_L });
        X11Session::waitFor([&] { return m_delegate.memo().active(); }, 3000);
        pressCombination({ XK_Shift_L, XK_x }); // the pencil
        drag({ 300, 450 }, { 1100, 450 });
        // Writing goes on during the recording: the notes are recorded, the toolbar is not.
        sound.playTone(440, 30);
        // Used for the start and for the resume alike: a recording that is still paused does not
        // count as running.
        const auto running = [&] { return recording.isRecording() && !recording.isPaused(); };
        if (!chooseFromRecordMenu("Record screen (computer sound only)") || !X11Session::waitFor(running, 10000)) {
            std::printf("demo: the recording did not start\n");
            return;
        }
        QTest::qWait(2500);
        shoot("recording", "Recording the screen: the record button shows the running time");
        // Being paused is not enough. The recorder of the first part must be gone as well, so that
        // this part is finished before a resume starts the next one.
        if (!chooseFromRecordMenu("Pause recording")
            || !X11Session::waitFor([&] { return recording.isPaused() && !recording.recorder(); }, 10000)) {
            std::printf("demo: the recording did not pause\n");
            return;
        }
        shoot("recording-paused", "The recording paused: its first part is closed");
        if (!chooseFromRecordMenu("Resume recording") || !X11Session::waitFor(running, 10000)) {
            std::printf("demo: the recording did not resume\n");
            return;
        }
        // A second stroke drawn after the resume, so the second part differs visibly from the
        // first.
        drag({ 300, 550 }, { 1100, 550 });
        QTest::qWait(2500);
        // Stopping also joins the parts, so the step waits until the final file is no longer
        // pending and the finishing is over. That may take longer than a pause, hence 20 s.
        if (!chooseFromRecordMenu("Stop and save MP4")
            || !X11Session::waitFor([&] { return !recording.finalFile() && !recording.finishing(); }, 20000)) {
            std::printf("demo: the recording was not saved\n");
            return;
        }
        sound.stopTone();
        shoot("recording-saved", "The recording stopped: its two parts were joined into one MP4");
        const QStringList files = QDir(RecordingController::folder()).entryList({ "*.mp4" }, QDir::Files);
        // Exactly one MP4 is expected: main starts with an emptied home folder, and playerSteps
        // keeps its movie elsewhere.
        if (files.size() != 1) {
            std::printf("demo: no recording was saved\n");
            return;
        }
        const QString file = QDir(RecordingController::folder()).filePath(files.front());
        std::printf("The recording (%s, %.1f s, with a pause):\n    %s\n",
            qPrintable(MediaProbe::codecs(file).join(" + ")), MediaProbe::duration(file), qPrintable(file));
        // The frame takes the next step number itself, because it is a picture from the file and
        // does not go through shoot().
        const QString frame
            = QDir(m_folder).filePath(QString("%1-recording-frame.png").arg(++m_step, 2, 10, QChar('0')));
        // 1.5 s lies within the first part, which ran for at least the 2.5 s waited above. The
        // pencil line drawn before the start is therefore in the picture.
        if (MediaProbe::frameAt(file, 1.5).save(frame))
            std::printf("A frame taken from the recording at 1.5 s (the notes in, the toolbar out):\n    %s\n",
                qPrintable(frame));
        else
            std::printf("demo: no frame could be read from the recording\n");
        slide.stop();
    }

    void captureSteps()
    {
        // This stroke lies within the area picked below, which runs from (300, 250) to (900, 570).
        // The line is at y = 520 and its wave stays between 495 and 545, so the captured picture
        // contains the whole of it.
        drag({ 420, 520 }, { 760, 520 });
        if (!pressToolbarButton("Capture")
            || !X11Session::waitFor(
                [] { return RegionPicker::window() && RegionPicker::window()->isVisible(); }, 3000)) {
            std::printf("demo: the area picker did not open\n");
            return;
        }
        QTest::qWait(200);
        m_x.moveMouse(300, 250);
        m_x.pressButton(1);
        for (int i = 1; i <= 10; ++i) {
            m_x.moveMouse(300 + 60 * i, 250 + 32 * i);
            QTest::qWait(15);
        }
        // Taken with the button still down, as the area is only being dragged out until the
        // release.
        shoot("capture-picker", "Area capture: the area being dragged out");
        m_x.releaseButton(1);
        if (!X11Session::waitFor([] { return CaptureChoice::panel() && CaptureChoice::panel()->isVisible(); }, 3000)) {
            std::printf("demo: the capture choice did not open\n");
            return;
        }
        shoot("capture-choice", "Area capture: Copy, Save or Cancel for the area");
        // The rows are searched for the English title, like the toolbar buttons. The panel
        // disappearing afterwards is the sign that the choice was taken.
        for (ChoiceButton* row : CaptureChoice::panel()->findChildren<ChoiceButton*>()) {
            if (row->title() == "Save") {
                const QPoint at = row->mapToGlobal(row->rect().center());
                m_x.click(at.x(), at.y());
            }
        }
        X11Session::waitFor([] { return !CaptureChoice::panel(); }, 3000);
        const QStringList captures = QDir(PageStore::root()).entryList({ "Quillmere-*.png" }, QDir::Files);
        if (captures.isEmpty())
            std::printf("demo: the capture was not saved\n");
        else
            std::printf("The captured area, saved as a file and as a page:\n    %s\n",
                qPrintable(QDir(PageStore::root()).filePath(captures.front())));
        m_x.moveMouse(600, 300);
    }

    // Notes on one "slide"; another slide covers the screen; the watcher saves the notes
    // over the old slide and clears the overlay.
    void sceneSteps()
    {
        // Escape has to reach the overlay to clear the notes, so writing must be on first.
        if (!m_delegate.memo().active())
            pressCombination({ XK_Control_L, XK_Alt_L });
        pressCombination({ XK_Escape }); // clears the notes without saving
        X11TestClient slide = m_x.startClient({ 0, 0, 1440, 900 }, QColor(240, 236, 220));
        // The watcher takes the first slide as the scene: the clearing is an edit that holds
        // detection back for 1.8 s, then three still samples 0.6 s apart.
        QTest::qWait(4500);
        // Drawn only after the first slide has been taken as the scene; otherwise there would be
        // nothing to compare the second slide with.
        drag({ 300, 200 }, { 1000, 200 });
        QTest::qWait(2600); // it keeps a full-size picture of the slide under the notes
        const QStringList before = PageStore::pages(PageStore::currentBundle());
        // Covers the whole screen in a very different colour, so the change is far broader than a
        // small window being redrawn. No key is pressed from here on: a new page within 8 s can
        // only come from the watcher.
        X11TestClient next = m_x.startClient({ 0, 0, 1440, 900 }, QColor(40, 90, 60));
        const bool saved = X11Session::waitFor(
            [&] { return PageStore::pages(PageStore::currentBundle()).size() > before.size(); }, 8000);
        shoot("scene-saved", "Scene detection: the slide changed, the notes were saved over the old slide and cleared");
        if (saved)
            std::printf("The page scene detection saved (the old slide with its notes):\n    %s\n",
                qPrintable(PageStore::pages(PageStore::currentBundle()).front()));
        else
            std::printf("demo: scene detection saved no page\n");
        next.stop();
        slide.stop();
    }

    // Qt's own file dialog speaks the program's language: the tray menu's
    // "PDF 열기" opens it in Korean. The dialog runs its own event loop, so a
    // timer started before it takes the shot from inside that loop and then
    // cancels the dialog.
    void koreanFileDialogStep()
    {
        m_delegate.memo().clearAll(); // the notes of the steps before would lie over the dialog
        setKorean(true);
        if (!openTrayMenu()) {
            std::printf("demo: the tray menu did not open\n");
            setKorean(false);
            return;
        }
        QAction* openPdf = menuRow(MenuAction::openPDF);
        m_delegate.menu()->close();
        // The dialog opens in the working folder, as a program started from the desktop does in the home folder.
        const QString workingFolder = QDir::currentPath();
        QDir::setCurrent(QDir::homePath());
        bool shown = false;
        QTimer watch;
        watch.setInterval(100);
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QFileDialog* dialog = nullptr;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* candidate = qobject_cast<QFileDialog*>(window); candidate && candidate->isVisible())
                    dialog = candidate;
            }
            if (!dialog) {
                if (waited.elapsed() > 10000)
                    watch.stop();
                return;
            }
            watch.stop();
            dialog->move(220, 120);
            dialog->resize(1000, 620);
            shown = true;
            shoot(
                "file-dialog-ko", "Qt's own file dialog in Korean, from the tray menu's \"PDF 열기\" (app.lang = ko)");
            dialog->reject();
        });
        watch.start();
        if (openPdf)
            openPdf->trigger();
        watch.stop();
        QDir::setCurrent(workingFolder);
        if (!shown)
            std::printf("demo: the Open PDF dialog did not open\n");
        setKorean(false);
    }

    // A PDF made here, opened from the tray menu's "Open PDF" row (the file panel
    // answers with it), a stroke and a Korean text written on it, saved with
    // Ctrl+S, and its first page as pdftoppm draws it.
    void pdfSteps()
    {
        const QString pdf = QDir(m_folder).filePath("lecture.pdf");
        {
            QPdfWriter writer(pdf);
            writer.setResolution(72);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setPageOrientation(QPageLayout::Landscape);
            writer.setPageMargins({});
            QPainter painter(&writer);
            QFont title("Noto Sans CJK KR");
            title.setPixelSize(40);
            painter.setFont(title);
            painter.drawText(QPointF(60, 110), "Photosynthesis · 광합성");
            QFont body = title;
            body.setPixelSize(22);
            painter.setFont(body);
            painter.drawText(QPointF(60, 180), "Light + water + carbon dioxide → sugar + oxygen");
            writer.newPage();
            painter.drawText(QPointF(60, 110), "Page two");
        }
        PDFWindowController::dialogs.openPaths = [pdf] { return QStringList { pdf }; };
        setKorean(false);
        if (!openTrayMenu()) {
            std::printf("demo: the tray menu did not open\n");
            return;
        }
        if (QAction* row = menuRow(MenuAction::openPDF))
            row->trigger();
        m_delegate.menu()->close();
        if (!X11Session::waitFor([] { return PDFWindowController::frontmost(); }, 5000)) {
            std::printf("demo: the PDF window did not open\n");
            return;
        }
        PDFWindowController* window = PDFWindowController::frontmost();
        window->window()->setGeometry(0, 0, 1440, 860);
        QTest::qWait(400);
        shoot("pdf-window", "The PDF window with the file opened from the tray menu");

        const auto clickButton = [&](HeaderButton* button) {
            const QPoint at = button->mapToGlobal(button->rect().center());
            m_x.click(at.x(), at.y());
            QTest::qWait(200);
        };
        const auto onPage = [&](QPointF page) {
            return window->pdfView()->viewport()->mapToGlobal(window->pdfView()->fromPage(page)).toPoint();
        };
        clickButton(window->toolButton(Tool::pen));
        drag(onPage({ 60, 400 }), onPage({ 600, 400 }));
        clickButton(window->toolButton(Tool::text));
        const QPoint textAt = onPage({ 80, 320 });
        m_x.click(textAt.x(), textAt.y());
        if (X11Session::waitFor([&] { return window->layerView()->editor(); }, 2000)) {
            window->layerView()->editor()->setText("광합성은 빛에너지를 씁니다");
            m_x.tapKey(m_x.keycodeOf(XK_Return));
            QTest::qWait(200);
        }
        pressCombination({ XK_Shift_L, XK_a }); // an arrow
        drag(onPage({ 420, 250 }), onPage({ 300, 330 }));
        pressCombination({ XK_Shift_L, XK_a }); // a rectangle
        drag(onPage({ 60, 300 }), onPage({ 380, 350 }));
        shoot("pdf-notes",
            "A stroke, a Korean text, an arrow and a rectangle on the PDF page (not saved yet: the title shows ●)");
        pressCombination({ XK_Control_L, XK_s });
        if (!X11Session::waitFor([&] { return !window->dirty(); }, 5000)) {
            std::printf("demo: the PDF was not saved\n");
            return;
        }
        shoot("pdf-saved", "Saved into the PDF (Ctrl+S): the arrow and the rectangle are Line and Square annotations");
        const QString rendered = QDir(m_folder).filePath("lecture-page1");
        QProcess::execute("pdftoppm", { "-r", "72", "-f", "1", "-l", "1", "-png", "-singlefile", pdf, rendered });
        std::printf("The saved PDF with its notes:\n    %s\n", qPrintable(pdf));
        std::printf("Its first page as pdftoppm draws it:\n    %s.png\n", qPrintable(rendered));
    }

    // The images window from the tray menu's "Images" row on the pages saved
    // above, then the editor on the page saved with Shift+S (a double click on
    // its thumbnail): its notes are live items again; a new stroke, Ctrl+S.
    void librarySteps()
    {
        setKorean(false);
        if (m_savedPage.isEmpty() || !openTrayMenu()) {
            std::printf("demo: no saved page or no tray menu for the images window\n");
            return;
        }
        if (QAction* row = menuRow(MenuAction::images))
            row->trigger();
        m_delegate.menu()->close();
        ImagesWindowController* images = ImagesWindowController::shared();
        if (!images || !X11Session::waitFor([&] { return images->window()->isVisible(); }, 5000)) {
            std::printf("demo: the images window did not open\n");
            return;
        }
        images->window()->setGeometry(60, 40, 1060, 720);
        const int index = int(images->shownPages().indexOf(m_savedPage));
        X11Session::waitFor(
            [&] {
                int withPicture = 0;
                images->grid()->onPainted = [&](int, int pictures) { withPicture = pictures; };
                images->grid()->repaint();
                images->grid()->onPainted = nullptr;
                return withPicture == int(images->shownPages().size());
            },
            10000);
        shoot("images-window", "The images window on today's bundle: the pages saved above, as thumbnails");
        if (index < 0) {
            std::printf("demo: the saved page is not in the images window\n");
            return;
        }
        const QPoint thumb
            = images->grid()->mapToGlobal(images->grid()->grid().frames[size_t(index)].center().toPoint());
        m_x.moveMouse(thumb.x(), thumb.y());
        m_x.click(thumb.x(), thumb.y());
        m_x.click(thumb.x(), thumb.y());
        if (!X11Session::waitFor([] { return !EditorWindowController::openEditors().empty(); }, 5000)) {
            std::printf("demo: the editor did not open\n");
            return;
        }
        EditorWindowController& editor = *EditorWindowController::openEditors().back();
        // Wide enough for the whole header row, so the screenshot shows every control.
        editor.window()->setGeometry(10, 30, 1420, 820);
        QTest::qWait(400);
        editor.fitPage();
        QTest::qWait(300);
        shoot("editor",
            QString("The editor on the page saved with Shift+S: %1 notes, live items again")
                .arg(editor.canvas()->items().size()));
        const QRect canvas(editor.canvas()->mapToGlobal(QPoint(0, 0)), editor.canvas()->size());
        editor.toolClicked(Tool::pen);
        drag(canvas.center() + QPoint(-200, 120), canvas.center() + QPoint(200, 120));
        pressCombination({ XK_Control_L, XK_s });
        X11Session::waitFor([&] { return !editor.dirty(); }, 5000);
        shoot("editor-saved", "A new stroke in the editor, saved with Ctrl+S over the same page");
        std::printf("The edited page (its base image kept, its notes rewritten):\n    %s\n", qPrintable(m_savedPage));
        editor.window()->close();

        // The open window follows the language at once: title, header buttons, count and bundles.
        setKorean(true);
        images->window()->raise();
        QTest::qWait(400);
        shoot("images-window-ko",
            "The same images window after switching to Korean: \"메모 이미지\", its buttons and \"장\"");
        setKorean(false);
        images->window()->hide();
    }

    // A movie made here with ffmpeg (the test pattern with a tone), opened from the
    // tray menu's "Open video" row: the file dialog, which starts in the recordings
    // folder, answered with its path, then the player window playing it. The movie
    // stays out of the recordings folder, where the recording steps look for theirs.
    void playerSteps()
    {
        setKorean(false);
        const QString movie = QDir(m_folder).filePath("test pattern.mp4");
        if (!makeTestMovie(movie, 20)) {
            std::printf("demo: ffmpeg could not make a movie to play\n");
            return;
        }
        if (!openTrayMenu()) {
            std::printf("demo: the tray menu did not open\n");
            return;
        }
        QAction* row = menuRow(MenuAction::openVideo);
        if (!row) {
            m_delegate.menu()->close();
            std::printf("demo: the tray menu has no Open video row\n");
            return;
        }
        // Set up before the click, since the dialog has to be answered while it is open. The shot
        // is taken from within that answer.
        answerMovieDialog(movie, [this](QFileDialog&) {
            shoot("open-video-dialog", "\"Open video\" from the tray menu: the movie dialog opens in Videos/Quillmere");
        });
        // The row's position is valid only while the menu is open, so unlike in the PDF step the
        // menu is not closed first.
        const QPoint at = m_delegate.menu()->mapToGlobal(m_delegate.menu()->actionGeometry(row).center());
        m_x.click(at.x(), at.y());
        // Visible and playing is not enough for a good picture. At least one frame must have
        // arrived and the position must be past 2000 ms, so the shot shows the moving test
        // pattern. The player is checked for null first, as it may not exist yet.
        const auto showing = [] {
            PlayerWindowController* player = PlayerWindowController::shared();
            return player && player->window()->isVisible() && player->playerView()->playing()
                && player->playerView()->picture()->framesReceived() > 0
                && player->playerView()->player()->position() > 2000;
        };
        if (!X11Session::waitFor(showing, 60000)) {
            std::printf("demo: the player did not play the movie\n");
            return;
        }
        shoot("player", "The player window playing it (a generated MP4: the test pattern and a 440 Hz tone)");
        PlayerWindowController::shared()->window()->close();
    }

private:
    X11Session& m_x;
    AppDelegate& m_delegate;
    QString m_folder;
    // Shared by the screenshots and the recording frame, so the numbers run on without a clash. It
    // is raised before use, so the first file is 01.
    int m_step = 0;
    QString m_savedPage; // the page saved with Shift+S
};

} // namespace

// Sets up the surroundings from the outside in: folders, then environment, X server, application
// and delegate, and last the demo. Each needs the ones before it, and they are destroyed in the
// reverse order. There is no call to exec(): the event loop turns within the waits of the steps.
// The exit code is 1 when the set-up fails and 0 once the steps have been gone through, whatever
// single steps have printed.
int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each line as it is printed, also into a pipe
    // Made absolute because koreanFileDialogStep changes the working folder for a while, and a
    // relative path would then point elsewhere.
    const QString folder = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("demo-output")).absolutePath();
    // Removes the home folder of an earlier run, so settings, pages and recordings start out
    // empty. Screenshots beside it are left and are overwritten when their names match.
    QDir(folder + "/home").removeRecursively();
    if (!QDir().mkpath(folder + "/home")) {
        std::fprintf(stderr, "demo: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    TestEnvironment environment(folder + "/home");
    std::unique_ptr<X11Session> x;
    try {
        x = std::make_unique<X11Session>(X11Options { .compositor = true, .trayHost = true });
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "demo: cannot start the private X server: %s\n", failure.what());
        return 1;
    }
    // Must come before the QApplication, which connects to the display named in the environment
    // when it is created.
    x->exportEnvironment();

    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillmere");
    // The steps close one window after another; closing the last visible one must not end the
    // application.
    QApplication::setQuitOnLastWindowClosed(false);
    ShellMessages messages;
    AppDelegate delegate(systemPermissions(), messages);
    delegate.didFinishLaunching();
    Demo demo(*x, delegate, folder);

    // The tray icon has a size only after the tray host has taken it in. The steps need both that
    // and the toolbar, so the demo gives up when they are not there within 10 s.
    if (!X11Session::waitFor(
            [&] { return !delegate.statusItem()->geometry().isEmpty() && delegate.toolbar(); }, 10000)) {
        std::fprintf(stderr, "demo: Quillmere did not start\n");
        return 1;
    }
    std::printf("demo: Quillmere runs on %s; everything it writes goes under %s\n", qPrintable(x->display()),
        qPrintable(folder));
    // First, because the guide comes up at start-up and would otherwise lie over the next
    // screenshots.
    demo.permissionSteps();
    demo.shoot("tray-icon", "The tray icon (in the tray host's panel at the bottom)");
    demo.trayMenuAndToast("en");
    demo.trayMenuAndToast("ko");
    demo.toolbarSteps();
    demo.writingSteps();
    demo.librarySteps();
    demo.withoutCompositorSteps();
    demo.koreanFileDialogStep();
    demo.pdfSteps();
    demo.playerSteps();
    try {
        // The sound server is started only now, at the very end: the permission guide above is
        // meant to show a machine without one. If it cannot start, the exception skips the
        // recording alone, as the other steps are already done.
        PrivateSound sound;
        demo.recordingSteps(sound);
    } catch (const std::exception& failure) {
        std::printf("demo: no private sound server, so no recording: %s\n", failure.what());
    }
    return 0;
}
