// SPDX-License-Identifier: GPL-3.0-or-later
// The player window playing real movies on a private X server, without a
// sound server (the tests' runtime folder has none): generated MP4 files,
// the row's rules, the view's own controls driven with XTest, the error state.

#include "formats/VideoFile.h"
#include "player/OpenVideo.h"
#include "player/PlaybackSpeeds.h"
#include "player/PlayerView.h"
#include "player/PlayerWindowController.h"
#include "player/VideoPicture.h"
#include "shell/Language.h"

#include "support/TestMovies.h"
#include "support/X11Harness.h"

#include <QAudioOutput>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace {

X11Session& x11()
{
    return *X11Session::current();
}

// Generous: the first load in a fresh home also builds GStreamer's plugin registry.
constexpr int loadTimeoutMs = 30000;

class PlayerX11 : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        longMovie = folder->filePath("long.mp4");
        shortMovie = folder->filePath("short clip.mp4");
        // Long enough that a loaded machine does not reach its end while a test looks at it.
        ASSERT_TRUE(makeTestMovie(longMovie, 30));
        ASSERT_TRUE(makeTestMovie(shortMovie, 3));
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override { setKorean(false); }
    void TearDown() override
    {
        if (PlayerWindowController* controller = PlayerWindowController::shared())
            controller->window()->close();
    }

    // Shows `file` and waits until it plays with its duration known.
    static PlayerWindowController& showPlaying(const QString& file)
    {
        PlayerWindowController::show(file);
        PlayerWindowController* controller = PlayerWindowController::shared();
        EXPECT_TRUE(X11Session::waitFor(
            [&] { return controller->playerView()->playing() && controller->playerView()->player()->position() > 0; },
            loadTimeoutMs));
        return *controller;
    }
    static QMediaPlayer& player() { return *PlayerWindowController::shared()->playerView()->player(); }
    static bool waitForPosition(const std::function<bool(qint64)>& test)
    {
        return X11Session::waitFor([&] { return test(player().position()); }, loadTimeoutMs);
    }
    // The view's control called `name`, in root coordinates.
    template <typename Control> static QRect onScreen(const char* name)
    {
        auto* control = PlayerWindowController::shared()->playerView()->findChild<Control*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control ? QRect(control->mapToGlobal(QPoint()), control->size()) : QRect();
    }

    static inline QTemporaryDir* folder = nullptr;
    static inline QString longMovie;
    static inline QString shortMovie;
};

// The share of the test pattern's bright bar colours among a grid of samples of `image`.
double patternShare(const QImage& image)
{
    int samples = 0;
    int coloured = 0;
    for (int y = 4; y < image.height(); y += 8) {
        for (int x = 4; x < image.width(); x += 8) {
            const QColor pixel = image.pixelColor(x, y);
            ++samples;
            const int high = std::max({ pixel.red(), pixel.green(), pixel.blue() });
            const int low = std::min({ pixel.red(), pixel.green(), pixel.blue() });
            if (high > 150 && high - low > 120)
                ++coloured;
        }
    }
    return samples ? double(coloured) / samples : 0;
}

// The part of the screen where the player's picture is, now.
QRect pictureOnScreen()
{
    VideoPicture* video = PlayerWindowController::shared()->playerView()->picture();
    return { video->mapToGlobal(QPoint()), video->size() };
}

bool patternShown()
{
    return patternShare(x11().screenshot(pictureOnScreen())) > 0.3;
}

TEST_F(PlayerX11, PlaysAGeneratedMovieInTheSharedWindow)
{
    PlayerWindowController& controller = showPlaying(longMovie);
    QWidget* window = controller.window();
    EXPECT_EQ(window->size(), QSize(960, 620));
    EXPECT_EQ(window->windowTitle(), "Quillmere · Video · long.mp4");
    EXPECT_TRUE(X11Session::waitFor([] { return std::abs(player().duration() - 30000) < 300; })) << player().duration();
    EXPECT_EQ(controller.speedPopup()->currentIndex(), normalSpeedIndex);
    EXPECT_FLOAT_EQ(float(player().playbackRate()), 1.0F);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_NEAR(window->geometry().center().x(), screen.center().x(), 2);
    EXPECT_NEAR(window->geometry().center().y(), screen.center().y(), 2);

    // The row, in order, with the English titles.
    const QStringList titles { controller.window()->findChild<QPushButton*>("open")->text(),
        controller.window()->findChild<QPushButton*>("play")->text(),
        controller.window()->findChild<QPushButton*>("stop")->text(),
        controller.window()->findChild<QPushButton*>("openFolder")->text() };
    EXPECT_EQ(titles, QStringList({ "Open", "Play", "Stop", "Open folder" }));
    EXPECT_EQ(controller.speedPopup()->itemText(4), "Speed 1.5×");

    // What the user sees: the test pattern's colour bars inside the video area, and the time moving.

    ASSERT_TRUE(X11Session::waitFor(patternShown, loadTimeoutMs))
        << "share " << patternShare(x11().screenshot(pictureOnScreen()));
    x11().saveArtifact(x11().screenshot(), "player-playing");
    auto* total = controller.playerView()->findChild<QLabel*>("total");
    EXPECT_EQ(total->text(), "0:30");
    auto* elapsed = controller.playerView()->findChild<QLabel*>("elapsed");
    EXPECT_TRUE(X11Session::waitFor([&] { return elapsed->text() == "0:01"; }, loadTimeoutMs))
        << elapsed->text().toStdString();
}

TEST_F(PlayerX11, AnOddSizedRecordingPlaysAtItsExactSize)
{
    // Colour bars as a recording of a 1365x767 display writes them.
    const QSize size(1365, 767);
    QImage bars(size, QImage::Format_RGB32);
    QPainter painter(&bars);
    const QColor colours[] = { Qt::red, Qt::green, Qt::blue, Qt::magenta, Qt::cyan, Qt::yellow };
    for (int i = 0; i < 6; ++i)
        painter.fillRect(QRect(i * size.width() / 6, 0, size.width() / 6 + 1, size.height()), colours[i]);
    painter.end();
    const QString movie = folder->filePath("odd.mp4");
    QString error;
    std::unique_ptr<VideoFileWriter> writer = VideoFile::create(movie, size, false, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    for (qint64 ms = 0; ms < 20000; ms += 200)
        writer->writeFrame(bars, ms);
    ASSERT_TRUE(writer->finish());

    showPlaying(movie);
    ASSERT_TRUE(X11Session::waitFor(patternShown, loadTimeoutMs))
        << "share " << patternShare(x11().screenshot(pictureOnScreen()));
    const QVideoFrame frame = PlayerWindowController::shared()->playerView()->picture()->sink()->videoFrame();
    EXPECT_EQ(frame.size(), size);
}

TEST_F(PlayerX11, APictureStillComesWhenTheMainThreadWasBusyAtTheStart)
{
    // The video output starts on the main thread while the movie prerolls; a main thread busy
    // at that moment (a slow machine, a long event) must not leave the picture black.
    PlayerWindowController::show(longMovie);
    QThread::msleep(2500);
    PlayerView* view = PlayerWindowController::shared()->playerView();

    EXPECT_TRUE(X11Session::waitFor(patternShown, loadTimeoutMs))
        << "share " << patternShare(x11().screenshot(pictureOnScreen()));
    EXPECT_TRUE(view->playing());
}

TEST_F(PlayerX11, ThePictureComesBackAfterTheWindowWasHidden)
{
    showPlaying(longMovie);
    ASSERT_TRUE(X11Session::waitFor(patternShown, loadTimeoutMs));
    // Closed, then the next file.
    PlayerWindowController::shared()->window()->close();
    QTest::qWait(300);
    showPlaying(longMovie);
    EXPECT_TRUE(X11Session::waitFor(patternShown, loadTimeoutMs)) << "after closing";
    // Hidden and shown while the same file plays.
    PlayerWindowController::shared()->window()->hide();
    QTest::qWait(300);
    PlayerWindowController::shared()->window()->show();
    EXPECT_TRUE(X11Session::waitFor(patternShown, loadTimeoutMs)) << "after hiding";
}

TEST_F(PlayerX11, ALargeMovieIsKeptOnlyAtTheSizeItIsShown)
{
    // A 4K movie in a 960x620 window: a full-size frame would be 33 MB as a picture.
    const QString large = folder->filePath("large.mp4");
    const QSize frame(3840, 2160);
    ASSERT_TRUE(makeTestMovie(large, 30, frame, 5));
    PlayerWindowController& controller = showPlaying(large);
    VideoPicture* picture = controller.playerView()->picture();
    const auto keptAtShownSize = [&] {
        const QSize box = picture->size() * picture->devicePixelRatio();
        const QSize kept = picture->shownPicture().size();
        // Fitted to the view: one side fills it.
        return !kept.isEmpty() && kept == picture->shownSize(frame) && kept.width() <= box.width()
            && kept.height() <= box.height() && (kept.width() == box.width() || kept.height() == box.height());
    };
    ASSERT_TRUE(X11Session::waitFor(keptAtShownSize, loadTimeoutMs)) << picture->shownPicture().width();
    EXPECT_LT(picture->shownPicture().width(), 1000);
    EXPECT_TRUE(X11Session::waitFor(patternShown, loadTimeoutMs))
        << "share " << patternShare(x11().screenshot(pictureOnScreen()));

    // A smaller window: the frames after it are kept at its size.
    const QSize before = picture->shownPicture().size();
    controller.window()->resize(700, 500);
    EXPECT_TRUE(X11Session::waitFor(
        [&] { return keptAtShownSize() && picture->shownPicture().size() != before; }, loadTimeoutMs))
        << picture->shownPicture().width() << "x" << picture->shownPicture().height() << " in " << picture->width()
        << "x" << picture->height() << ", at " << player().position() << " ms";
    EXPECT_TRUE(X11Session::waitFor(patternShown, loadTimeoutMs));
    controller.window()->resize(960, 620);
}

TEST_F(PlayerX11, SpeedChoiceAppliesToPlayAndTheViewsOwnControl)
{
    PlayerWindowController& controller = showPlaying(longMovie);
    controller.stopPlaying();
    ASSERT_TRUE(X11Session::waitFor([&] { return !controller.playerView()->playing(); }));

    // Choosing 1.5× while paused does not start playback.
    controller.speedPopup()->setCurrentIndex(4);
    controller.speedChosen(4);
    QTest::qWait(300);
    EXPECT_FALSE(controller.playerView()->playing());

    // Play plays at 1.5×.
    controller.play();
    ASSERT_TRUE(X11Session::waitFor([&] { return controller.playerView()->playing(); }));
    EXPECT_FLOAT_EQ(float(player().playbackRate()), 1.5F);

    // So does the view's own play control, after a pause.
    const QRect playPause = onScreen<QToolButton>("playPause");
    x11().click(playPause.center().x(), playPause.center().y());
    ASSERT_TRUE(X11Session::waitFor([&] { return !controller.playerView()->playing(); }));
    player().setPlaybackRate(1.0);
    x11().click(playPause.center().x(), playPause.center().y());
    ASSERT_TRUE(X11Session::waitFor([&] { return controller.playerView()->playing(); }));
    EXPECT_FLOAT_EQ(float(player().playbackRate()), 1.5F);

    // Choosing 0.75× while playing changes the rate at once.
    controller.speedPopup()->setCurrentIndex(1);
    controller.speedChosen(1);
    EXPECT_FLOAT_EQ(float(player().playbackRate()), 0.75F);
    EXPECT_TRUE(controller.playerView()->playing());

    // The rate is real: at 2× the movie's time runs clearly faster than the clock.
    controller.stopPlaying();
    controller.speedPopup()->setCurrentIndex(6);
    controller.speedChosen(6);
    controller.play();
    ASSERT_TRUE(waitForPosition([](qint64 position) { return position > 200; }));
    const qint64 start = player().position();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(2000);
    const double ratio = double(player().position() - start) / double(clock.elapsed());
    EXPECT_GT(ratio, 1.3) << "movie time per clock time at 2x";
    EXPECT_LT(ratio, 3.0);
}

TEST_F(PlayerX11, StopReturnsToTheFirstFrameAndPauses)
{
    PlayerWindowController& controller = showPlaying(longMovie);
    ASSERT_TRUE(waitForPosition([](qint64 position) { return position > 800; }));
    controller.window()->findChild<QPushButton*>("stop")->click();
    EXPECT_TRUE(waitForPosition([](qint64 position) { return position < 100; }));
    EXPECT_FALSE(controller.playerView()->playing());
    QTest::qWait(500);
    EXPECT_LT(player().position(), 100);
}

TEST_F(PlayerX11, ASecondShowReplacesTheMovieTitleAndSpeed)
{
    PlayerWindowController& first = showPlaying(longMovie);
    first.speedPopup()->setCurrentIndex(5);
    first.speedChosen(5);
    ASSERT_FLOAT_EQ(float(player().playbackRate()), 1.75F);

    // The second show follows a language changed in between.
    setKorean(true);
    PlayerWindowController& second = showPlaying(shortMovie);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.window()->windowTitle(), "Quillmere · 동영상 · short clip.mp4");
    EXPECT_EQ(second.speedPopup()->currentIndex(), normalSpeedIndex);
    EXPECT_EQ(second.speedPopup()->currentText(), "배속 1×");
    EXPECT_EQ(second.window()->findChild<QPushButton*>("openFolder")->text(), "폴더 열기");
    EXPECT_EQ(second.playerView()->findChild<QToolButton*>("mute")->toolTip(), "소리 끄기");
    // A switch while the window is open reaches it at once, its tooltips too.
    setKorean(false);
    EXPECT_EQ(second.window()->windowTitle(), "Quillmere · Video · short clip.mp4");
    EXPECT_EQ(second.speedPopup()->currentText(), "Speed 1×");
    EXPECT_EQ(second.window()->findChild<QPushButton*>("openFolder")->text(), "Open folder");
    EXPECT_EQ(second.playerView()->findChild<QToolButton*>("mute")->toolTip(), "Mute");
    EXPECT_EQ(second.playerView()->findChild<QToolButton*>("fullScreen")->toolTip(), "Full screen");
    EXPECT_EQ(second.playerView()->findChild<QToolButton*>("playPause")->toolTip(), "Play/Pause");
    EXPECT_FLOAT_EQ(float(player().playbackRate()), 1.0F);
    EXPECT_TRUE(X11Session::waitFor([] { return std::abs(player().duration() - 3000) < 300; }));
    // The default rate is back at 1× too.
    second.playerView()->togglePlay();
    ASSERT_TRUE(X11Session::waitFor([&] { return !second.playerView()->playing(); }));
    second.playerView()->togglePlay();
    EXPECT_FLOAT_EQ(float(player().playbackRate()), 1.0F);
}

TEST_F(PlayerX11, ClosingPausesAndTheNextShowReusesTheWindow)
{
    PlayerWindowController& controller = showPlaying(longMovie);
    QWidget* window = controller.window();
    window->close();
    EXPECT_TRUE(X11Session::waitFor([&] { return !controller.playerView()->playing(); }));
    EXPECT_FALSE(window->isVisible());
    const qint64 pausedAt = player().position();
    QTest::qWait(500);
    EXPECT_NEAR(player().position(), pausedAt, 50);

    EXPECT_EQ(&showPlaying(shortMovie), &controller);
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(PlayerX11, UnplayableFilesShowTheErrorThenAGoodFilePlays)
{
    const QString text = folder->filePath("notes.mp4");
    const QString cut = folder->filePath("cut short.mp4");
    ASSERT_TRUE(writeFile(text, "These are not moving pictures.\n"));
    const QString unknownCodec = folder->filePath("unknown codec.mp4");
    ASSERT_TRUE(truncatedCopy(longMovie, cut, 1500));
    ASSERT_TRUE(unknownCodecCopy(shortMovie, unknownCodec));
    struct Case {
        QString file;
        bool korean;
        QString message;
    };
    const std::vector<Case> cases {
        { text, false, "This video cannot be played" },
        { cut, true, "이 동영상을 재생할 수 없어요" },
        { unknownCodec, false, "This video cannot be played" },
        { folder->filePath("gone.mp4"), false, "This video cannot be played" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file.toStdString());
        setKorean(test.korean);
        PlayerWindowController::show(test.file);
        PlayerView* view = PlayerWindowController::shared()->playerView();
        ASSERT_TRUE(X11Session::waitFor([&] { return !view->errorText().isEmpty(); }, loadTimeoutMs));
        EXPECT_TRUE(view->errorText().startsWith(test.message)) << view->errorText().toStdString();
        EXPECT_TRUE(view->errorText().endsWith(QFileInfo(test.file).fileName()));
        EXPECT_TRUE(view->findChild<QLabel*>("playerError")->isVisible());
        EXPECT_FALSE(view->playing());
        // Play and Stop do nothing harmful on a file that cannot be played.
        PlayerWindowController::shared()->play();
        PlayerWindowController::shared()->stopPlaying();
        EXPECT_FALSE(view->playing());

        showPlaying(shortMovie);
        EXPECT_TRUE(view->errorText().isEmpty());
        EXPECT_FALSE(view->findChild<QLabel*>("playerError")->isVisible());
        EXPECT_TRUE(view->picture()->isVisible());
    }
    setKorean(false);
}

TEST_F(PlayerX11, ViewControlsSeekMuteAndFullScreen)
{
    PlayerWindowController& controller = showPlaying(longMovie);
    PlayerView* view = controller.playerView();
    controller.stopPlaying();
    auto* position = view->findChild<QSlider*>("position");
    ASSERT_TRUE(X11Session::waitFor([&] { return player().position() < 100 && position->value() < 100; }));

    // Dragging the position knob (now at the left end) seeks while the button is still held.
    const QRect slider = onScreen<QSlider>("position");
    const int knobX = slider.x() + 6;
    x11().moveMouse(knobX, slider.center().y());
    x11().pressButton();
    for (int step = 1; step <= 10; ++step)
        x11().moveMouse(knobX + (slider.width() * 3 / 4 - 6) * step / 10, slider.center().y());
    EXPECT_TRUE(waitForPosition([](qint64 position) { return position > 17000 && position < 28000; }))
        << player().position();
    x11().releaseButton();

    // A click on the track, a quarter of the way along, jumps there (not a page towards it).
    x11().click(slider.x() + slider.width() / 4, slider.center().y());
    EXPECT_TRUE(waitForPosition([](qint64 position) { return position > 4000 && position < 11000; }))
        << player().position();
    EXPECT_TRUE(X11Session::waitFor([&] { return position->value() > 4000 && position->value() < 11000; }))
        << position->value();

    // Mute and the volume slider.
    const QRect mute = onScreen<QToolButton>("mute");
    x11().click(mute.center().x(), mute.center().y());
    EXPECT_TRUE(X11Session::waitFor([&] { return view->audio()->isMuted(); }));
    auto* volume = view->findChild<QSlider*>("volume");
    volume->setValue(40);
    EXPECT_NEAR(view->audio()->volume(), 0.4, 0.01);
    EXPECT_FALSE(view->audio()->isMuted());

    // Space toggles playback wherever the keyboard is in the window.
    controller.window()->activateWindow();
    ASSERT_TRUE(X11Session::waitFor([&] { return controller.window()->isActiveWindow(); }));
    const int space = x11().keycodeOf(XK_space);
    x11().tapKey(space);
    EXPECT_TRUE(X11Session::waitFor([&] { return view->playing(); }));
    x11().tapKey(space);
    EXPECT_TRUE(X11Session::waitFor([&] { return !view->playing(); }));

    // A double click on the picture fills the screen; Escape leaves full screen.
    const QRect picture(view->picture()->mapToGlobal(QPoint()), view->picture()->size());
    x11().click(picture.center().x(), picture.center().y());
    x11().click(picture.center().x(), picture.center().y());
    // The window manager makes the window fill the screen; the test server has none, so the
    // request itself is what is checked.
    ASSERT_TRUE(X11Session::waitFor([&] { return controller.window()->isFullScreen(); }));
    EXPECT_TRUE(view->fullScreen());
    EXPECT_FALSE(controller.window()->findChild<QPushButton*>("play")->isVisible());
    x11().saveArtifact(x11().screenshot(), "player-full-screen");
    x11().tapKey(x11().keycodeOf(XK_Escape));
    EXPECT_TRUE(X11Session::waitFor([&] { return !controller.window()->isFullScreen(); }));
    EXPECT_FALSE(view->fullScreen());
    EXPECT_TRUE(controller.window()->findChild<QPushButton*>("play")->isVisible());

    // The button does the same.
    const QRect fullScreen = onScreen<QToolButton>("fullScreen");
    x11().click(fullScreen.center().x(), fullScreen.center().y());
    EXPECT_TRUE(X11Session::waitFor([&] { return controller.window()->isFullScreen(); }));
    view->setFullScreen(false);
    EXPECT_TRUE(X11Session::waitFor([&] { return !controller.window()->isFullScreen(); }));
}

TEST_F(PlayerX11, OpenVideoAsksInTheRecordingsFolderAndPlaysTheChoice)
{
    ASSERT_FALSE(QDir(recordingsFolder()).exists());
    const QString recording = QDir(recordingsFolder()).filePath("Quillmere 2025-03-01 14-05-09.mp4");

    // Cancelled: the folder now exists, nothing plays.
    QString startFolder;
    const auto noteFolder = [&](QFileDialog& dialog) { startFolder = dialog.directory().absolutePath(); };
    PlayerWindowController* before = PlayerWindowController::shared();
    const QString titleBefore = before ? before->window()->windowTitle() : QString();
    answerMovieDialog({}, noteFolder);
    openVideo();
    EXPECT_EQ(startFolder, recordingsFolder());
    EXPECT_TRUE(QDir(recordingsFolder()).exists());
    if (before) {
        EXPECT_EQ(before->window()->windowTitle(), titleBefore);
    }

    // The dialog offers every video type of the desktop, and one of the older ones plays.
    QStringList offered;
    answerMovieDialog({}, [&](QFileDialog& dialog) { offered = dialog.nameFilters(); });
    openVideo();
    ASSERT_EQ(offered.size(), 1);
    for (const char* pattern : { "*.mp4", "*.MOV", "*.mkv", "*.webm", "*.avi", "*.ogv", "*.mpg", "*.ts", "*.AVI" })
        EXPECT_TRUE(offered.front().split(QRegularExpression("[ ()]")).contains(pattern))
            << pattern << " in " << offered.front().toStdString();
    const QString avi = QDir(folder->path()).filePath("older.avi");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
        { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3",
            "-c:v", "mpeg4", avi });
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    answerMovieDialog(avi);
    openVideo();
    ASSERT_NE(PlayerWindowController::shared(), nullptr);
    EXPECT_TRUE(
        X11Session::waitFor([&] { return player().duration() > 2500 && player().position() > 0; }, loadTimeoutMs));
    EXPECT_TRUE(X11Session::waitFor([] { return patternShown(); }, loadTimeoutMs));

    ASSERT_TRUE(QFile::copy(shortMovie, recording));
    answerMovieDialog(recording, noteFolder);
    openVideo();
    PlayerWindowController* controller = PlayerWindowController::shared();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->window()->windowTitle(), "Quillmere · Video · Quillmere 2025-03-01 14-05-09.mp4");
    EXPECT_TRUE(X11Session::waitFor([&] { return controller->playerView()->playing(); }, loadTimeoutMs));

    // The row's Open asks in the same folder and loads into the same window.
    startFolder.clear();
    answerMovieDialog(longMovie, noteFolder);
    controller->openOther();
    EXPECT_EQ(startFolder, recordingsFolder());
    EXPECT_EQ(controller->window()->windowTitle(), "Quillmere · Video · long.mp4");
    EXPECT_TRUE(X11Session::waitFor([&] { return std::abs(player().duration() - 30000) < 300; }, loadTimeoutMs));
}

// Receives the URLs the desktop is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST_F(PlayerX11, OpenFolderMakesAndOpensTheRecordingsFolder)
{
    showPlaying(shortMovie);
    QDir(recordingsFolder()).removeRecursively();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    PlayerWindowController::shared()->openFolder();
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_TRUE(QDir(recordingsFolder()).exists());
    EXPECT_EQ(catcher.urls, QList<QUrl> { QUrl::fromLocalFile(recordingsFolder()) });
}

} // namespace

#include "PlayerX11Test.moc"
