// SPDX-License-Identifier: GPL-3.0-or-later
// The built program driven from outside by `quillmere ACTION`, on a real X
// server: the first start does its action, later ones hand theirs over, and
// the socket refuses what is no command without harm to the running program.

#include "app/SingleInstance.h"
#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "support/MediaProbe.h"
#include "support/PdfTestFiles.h"
#include "support/SmallDisk.h"
#include "support/TestMovies.h"
#include "support/X11Harness.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

// Dereferences the current session unchecked, so one has to exist before a test or helper calls
// this.
X11Session& x11()
{
    return *X11Session::current();
}

// The program's command line, in English unless `language` sets other variables.
QStringList programEnvironment(const QStringList& language = {})
{
    return QStringList { "env", "DISPLAY=" + x11().display(), "QT_QPA_PLATFORM=xcb", "LANGUAGE=en" } + language
        + QStringList { QUILLMERE_EXECUTABLE };
}

struct Finished {
    // Stays -1 when the program did not end normally in time, so it can match neither success nor
    // an ordinary error.
    int exitCode = -1;
    QString output; // stdout and stderr
};

// `quillmere ARGUMENTS` typed in a terminal, with `extraEnvironment` set, still running.
std::unique_ptr<QProcess> started(const QStringList& arguments, const QStringList& extraEnvironment = {})
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : extraEnvironment)
        environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process->setProcessEnvironment(environment);
    process->start(programEnvironment().last(), arguments);
    return process;
}

// How a started command ended, once it did within `timeoutMs`.
Finished finished(QProcess& process, int timeoutMs = 20000)
{
    // The event loop runs meanwhile: a program of this process may be the one answering.
    // (It may also see the end first, after which waitForFinished() says false.)
    if (!X11Session::waitFor(
            [&] { return process.state() == QProcess::NotRunning || process.waitForFinished(10); }, timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromLocal8Bit(process.readAll()) };
}

Finished quillmere(const QStringList& arguments, const QStringList& extraEnvironment = {})
{
    return finished(*started(arguments, extraEnvironment));
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// Whether a mapped top-level window's title contains `text`.
bool windowShown(const QString& text)
{
    QString tree;
    // Two queries are needed: the list of the root's children gives ids and titles, but also
    // includes windows that are not mapped, so each match is asked for its map state.
    if (!x11().runClient({ "xwininfo", "-root", "-children" }, &tree))
        return false;
    for (const QString& line : tree.split('\n')) {
        if (!line.contains(text))
            continue;
        QString state;
        // Lines are indented and begin with the window id, so the first word after trimming is
        // what `-id` takes.
        x11().runClient({ "xwininfo", "-id", line.trimmed().section(' ', 0, 0) }, &state);
        if (state.contains("Map State: IsViewable"))
            return true;
    }
    return false;
}

// The running program, started by `quillmere ARGUMENTS`.
class CommandsProgram : public testing::Test {
protected:
    void start(const QStringList& arguments = {}, const QStringList& language = {})
    {
        program
            = std::make_unique<ChildProcess>(programEnvironment(language) + arguments, logs.filePath("program.log"));
        // Ready once it answers a later start (with an action that never starts a program);
        // a start on a loaded machine may take a while before it listens.
        ASSERT_TRUE(X11Session::waitFor([&] { return quillmere({ "pause-recording" }).exitCode == 0; }, 60000))
            << log();
    }

    // Also runs after a failed ASSERT in a test, so the program does not outlive it. Ending with
    // `quit` makes each test check an orderly exit with code 0 as well.
    void TearDown() override
    {
        if (!program)
            return;
        const Finished quit = quillmere({ "quit" });
        EXPECT_EQ(quit.exitCode, 0) << quit.output.toStdString();
        EXPECT_EQ(program->wait(15000), 0) << log();
    }

    [[nodiscard]] std::string log() const { return readText(logs.filePath("program.log")).toStdString(); }

    // Declared before program and so destroyed after it, which keeps the log's folder in place as
    // long as the child object exists.
    QTemporaryDir logs;
    std::unique_ptr<ChildProcess> program;
};

TEST_F(CommandsProgram, ToggleStartsTheProgramAndWritingAndSaveKeepsTheNotesAsAPage)
{
    const QStringList before = PageStore::pages(PageStore::currentBundle());
    x11().moveMouse(400, 300);
    start({ "toggle" });

    // The pen's blue on the screen, where XTest drew.
    const auto inked = [] { return x11().showsPenInk({ 400, 300 }); };
    ASSERT_TRUE(x11().drawUntilInked({ 400, 300 }, 20000)) << "writing started: " << log();

    const Finished save = quillmere({ "save" });
    EXPECT_EQ(save.exitCode, 0) << save.output.toStdString();
    QStringList after;
    ASSERT_TRUE(X11Session::waitFor(
        [&] { return (after = PageStore::pages(PageStore::currentBundle())).size() == before.size() + 1; }, 20000))
        << log();
    const std::optional<LoadedPage> page = PageStore::load(after.front());
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->items.empty()) << "the page holds the stroke as a note";
    EXPECT_TRUE(X11Session::waitFor([&] { return !inked(); })) << "saving cleared the screen, as Shift+S does";

    // Nothing to act on: said, and still a success.
    for (const auto& [action, said] :
        { std::pair { "undo", "nothing to undo" }, std::pair { "pause-recording", "no recording to pause" } }) {
        const Finished noOp = quillmere({ action });
        EXPECT_EQ(noOp.exitCode, 0) << action;
        EXPECT_TRUE(noOp.output.contains(said)) << noOp.output.toStdString();
    }
    // A wrong command line is a usage error, told apart from a refused action.
    const Finished unknown = quillmere({ "frobnicate" });
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.output.contains("unknown action \"frobnicate\"")) << unknown.output.toStdString();
}

// A desktop shortcut or a tablet button picks the tool, the colour and the
// width: `quillmere tool rectangle` starts the program writing with it.
TEST_F(CommandsProgram, ToolColourAndWidthFromTheCommandLineDrawAGreenRectangle)
{
    X11TestClient client = x11().startClient({ 100, 100, 800, 600 }, Qt::white);
    const QStringList before = PageStore::pages(PageStore::currentBundle());
    start({ "tool", "rectangle" });
    for (const QStringList& command : { QStringList { "color", "#00AA55" }, QStringList { "width", "10" } }) {
        const Finished chosen = quillmere(command);
        EXPECT_EQ(chosen.exitCode, 0) << command.join(' ').toStdString() << chosen.output.toStdString();
    }
    // Writing: the overlay's tint lies over the white window.
    ASSERT_TRUE(X11Session::waitFor(
        [] {
            const QColor shown = x11().screenshot({ 500, 400, 1, 1 }).pixelColor(0, 0);
            return shown != QColor(Qt::white) && shown.red() > 240;
        },
        20000))
        << log();
    const QColor green(0x00, 0xAA, 0x55);
    const auto onEdge = [&] {
        const QColor shown = x11().screenshot({ 300, 400, 1, 1 }).pixelColor(0, 0);
        return std::abs(shown.red() - green.red()) < 30 && std::abs(shown.green() - green.green()) < 30
            && std::abs(shown.blue() - green.blue()) < 30;
    };
    x11().drag({ 300, 300 }, { 600, 500 });
    ASSERT_TRUE(X11Session::waitFor(onEdge, 10000)) << "a green rectangle's left edge";
    x11().saveArtifact(x11().screenshot(), "commands-green-rectangle");

    // The laser pointer: a red dot where the mouse is, which the page never holds.
    const Finished laser = quillmere({ "tool", "laser" });
    EXPECT_EQ(laser.exitCode, 0) << laser.output.toStdString();
    const auto laserAt = [](QPoint at) {
        const QColor shown = x11().screenshot({ at.x(), at.y(), 1, 1 }).pixelColor(0, 0);
        return shown.red() > 200 && shown.green() < 120 && shown.blue() < 120;
    };
    ASSERT_TRUE(X11Session::waitFor(
        [&] {
            for (int x = 640; x <= 700; x += 6)
                x11().moveMouse(x, 250);
            return laserAt({ 704, 250 });
        },
        10000))
        << "the laser's dot under the mouse";
    x11().saveArtifact(x11().screenshot(), "commands-laser");

    // A wrong tool is a usage error that names the tools.
    const Finished wrong = quillmere({ "tool", "brush" });
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.output.contains("pen, marker, text, eraser, move, line, arrow, rectangle, ellipse, laser"))
        << wrong.output.toStdString();

    const Finished save = quillmere({ "save" });
    EXPECT_EQ(save.exitCode, 0) << save.output.toStdString();
    QStringList after;
    ASSERT_TRUE(X11Session::waitFor(
        [&] { return (after = PageStore::pages(PageStore::currentBundle())).size() == before.size() + 1; }, 20000));
    const std::optional<LoadedPage> page = PageStore::load(after.front());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->items.size(), 1u);
    EXPECT_EQ(page->items[0].shape, ShapeKind::rectangle);
    EXPECT_EQ(page->items[0].color, green);
    EXPECT_EQ(page->items[0].width, 10);
    // The laser was on the screen when the page was saved, and is in no picture of it.
    for (const QImage& picture : { QImage(after.front()), page->base }) {
        ASSERT_FALSE(picture.isNull());
        const QColor there = picture.pixelColor(704, 250);
        EXPECT_FALSE(there.red() > 200 && there.green() < 120) << there.name().toStdString();
    }
}

TEST_F(CommandsProgram, ASaveThatCannotBeWrittenExitsWithTheReasonAndKeepsTheNotes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small disk over the Pictures folder";
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QStringList before = PageStore::pages(PageStore::currentBundle());
    // The permission guide, offered at start-up for the missing microphone, would end writing.
    Defaults::set("permissions.dontShow", true);
    x11().moveMouse(400, 300);
    start({ "toggle" });
    ASSERT_TRUE(x11().drawUntilInked({ 400, 300 }, 20000)) << log();

    const auto remount = [&](const char* mode) {
        return QProcess::execute("mount", { "-o", QString("remount,%1").arg(mode), pictures }) == 0;
    };
    struct Row {
        const char* what;
        std::function<bool(SmallDisk&)> prepare;
        QString reason;
    };
    const std::vector<Row> rows {
        { "read-only", [&](SmallDisk&) { return remount("ro"); }, "Could not save: the Pictures folder is read-only" },
        { "full", [](SmallDisk& disk) { return disk.leaveFree(0); }, "Could not save: the disk is full" },
    };
    for (const Row& row : rows) {
        SmallDisk disk(pictures, 4 * 1024 * 1024);
        if (!disk.mounted())
            GTEST_SKIP() << disk.reason().toStdString();
        ASSERT_TRUE(row.prepare(disk)) << row.what;
        const Finished save = quillmere({ "save" });
        EXPECT_EQ(save.exitCode, 1) << row.what << ": " << save.output.toStdString();
        EXPECT_TRUE(save.output.contains(row.reason)) << row.what << ": " << save.output.toStdString();
        EXPECT_TRUE(x11().showsPenInk({ 400, 300 })) << row.what << ": the notes stay on the screen";
        remount("rw");
    }

    // With the disk back, the same notes are saved.
    const Finished save = quillmere({ "save" });
    EXPECT_EQ(save.exitCode, 0) << save.output.toStdString();
    const QStringList after = PageStore::pages(PageStore::currentBundle());
    ASSERT_EQ(after.size(), before.size() + 1) << log();
    const std::optional<LoadedPage> page = PageStore::load(after.front());
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->items.empty());

    // Quitting saves what is unsaved: on a full disk it cannot, and says so.
    ASSERT_TRUE(x11().drawUntilInked({ 500, 350 }, 20000)) << log();
    SmallDisk full(pictures, 4 * 1024 * 1024);
    ASSERT_TRUE(full.leaveFree(0));
    const Finished quit = quillmere({ "quit" });
    EXPECT_EQ(quit.exitCode, 1) << quit.output.toStdString();
    EXPECT_TRUE(quit.output.contains("Could not save: the disk is full")) << quit.output.toStdString();
    EXPECT_EQ(program->wait(15000), 0) << "it quits all the same: " << log();
    program.reset();
    Defaults::remove("permissions.dontShow");
}

TEST_F(CommandsProgram, OpenWhileRunningShowsThePdfAndTheMovieAndNamesWhatItCannotOpen)
{
    start();
    QTemporaryDir files;
    const QString pdf = PdfTestFiles::make(files.path(), PdfTestFiles::Variant::classic, "lecture notes.pdf");
    QFile text(files.filePath("plan.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a pdf\n");
    text.close();

    const Finished open = quillmere({ "open", pdf });
    EXPECT_EQ(open.exitCode, 0) << open.output.toStdString();
    EXPECT_TRUE(X11Session::waitFor([] { return windowShown("lecture notes.pdf"); }, 10000)) << log();
    x11().saveArtifact(x11().screenshot(), "commands-open-pdf");

    const QString movie = files.filePath("talk.mp4");
    ASSERT_TRUE(makeTestMovie(movie, 1));
    const Finished play = quillmere({ movie });
    EXPECT_EQ(play.exitCode, 0) << play.output.toStdString();
    EXPECT_TRUE(X11Session::waitFor([] { return windowShown("talk.mp4"); }, 15000)) << log();

    // Files that are not what they claim: the command fails once their window knows it, and says why.
    const QString cut = files.filePath("cut short.mp4");
    ASSERT_TRUE(truncatedCopy(movie, cut, 2048));
    const QString damaged = files.filePath("damaged.pdf");
    ASSERT_TRUE(writeFile(damaged, "%PDF-1.7\nnot a document at all\n"));
    struct Row {
        QString file;
        QString reason;
    };
    for (const Row& row : { Row { text.fileName(), "not a PDF, a video or a saved page" },
             Row { cut, "This video cannot be played" }, Row { damaged, "Cannot open the PDF" } }) {
        const Finished refused = quillmere({ "open", row.file });
        EXPECT_EQ(refused.exitCode, 1) << row.file.toStdString() << ": " << refused.output.toStdString();
        EXPECT_TRUE(refused.output.contains(row.file + ": " + row.reason)) << refused.output.toStdString();
    }
}

TEST_F(CommandsProgram, RecordingCommandsEndWithTheOutcomeOfTheirAction)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small disk over the recordings folder";
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)).filePath("Quillmere");
    QDir().mkpath(folder);
    // The permission guide, offered at start-up for the missing microphone, would take the keys.
    Defaults::set("permissions.dontShow", true);
    start();
    const auto videos = [&] { return QDir(folder).entryList({ "*.mp4" }, QDir::Files | QDir::Hidden); };

    // A recording that cannot start says why and exits with 1; nothing is left behind.
    struct Refusal {
        const char* what;
        std::function<bool(SmallDisk&)> prepare;
    };
    const std::vector<Refusal> refusals {
        { "full disk", [](SmallDisk& disk) { return disk.leaveFree(0); } },
        { "read-only folder",
            [&](SmallDisk&) {
                return QProcess::execute("mount", { "-o", "remount,ro", folder }) == 0;
            } },
    };
    for (const Refusal& row : refusals) {
        SmallDisk disk(folder, 4 * 1024 * 1024);
        if (!disk.mounted())
            GTEST_SKIP() << disk.reason().toStdString();
        ASSERT_TRUE(row.prepare(disk)) << row.what;
        const Finished record = quillmere({ "record" });
        EXPECT_EQ(record.exitCode, 1) << row.what << ": " << record.output.toStdString();
        EXPECT_TRUE(record.output.contains("Could not start recording"))
            << row.what << ": " << record.output.toStdString();
        EXPECT_TRUE(quillmere({ "stop-recording" }).output.contains("no recording to stop")) << row.what;
        EXPECT_TRUE(videos().isEmpty()) << row.what << ": " << videos().join(", ").toStdString();
    }
    SmallDisk disk(folder, 64 * 1024 * 1024);
    ASSERT_TRUE(disk.mounted());

    // Each step ends once it is done: the part runs, is closed, runs again, the video is joined.
    for (const char* step : { "record", "pause-recording", "resume-recording" }) {
        const Finished done = quillmere({ step });
        EXPECT_EQ(done.exitCode, 0) << step << ": " << done.output.toStdString() << log();
        QTest::qWait(1200);
    }
    const Finished stop = quillmere({ "stop-recording" });
    EXPECT_EQ(stop.exitCode, 0) << stop.output.toStdString();
    ASSERT_EQ(videos().size(), 1) << videos().join(", ").toStdString() << log();
    const QString video = QDir(folder).filePath(videos().front());
    EXPECT_TRUE(stop.output.contains("Video saved: " + video)) << stop.output.toStdString();
    EXPECT_EQ(MediaProbe::decodeErrors(video), QString()) << MediaProbe::decodeErrors(video).toStdString();

    // Two parts that cannot be joined on a full disk: the command says so, the parts stay.
    QFile::remove(video);
    EXPECT_EQ(quillmere({ "record" }).exitCode, 0) << log();
    QTest::qWait(1200);
    EXPECT_EQ(quillmere({ "pause-recording" }).exitCode, 0);
    EXPECT_EQ(quillmere({ "resume-recording" }).exitCode, 0);
    QTest::qWait(1200);
    EXPECT_EQ(quillmere({ "pause-recording" }).exitCode, 0);
    ASSERT_TRUE(disk.leaveFree(0));
    const Finished failed = quillmere({ "stop-recording" });
    EXPECT_EQ(failed.exitCode, 1) << failed.output.toStdString();
    EXPECT_TRUE(failed.output.contains("Could not join the video: The disk is full.")) << failed.output.toStdString();
    EXPECT_EQ(videos().filter(QRegularExpression("^\\..*-part[12]\\.mp4$")), videos())
        << videos().join(", ").toStdString();
    EXPECT_EQ(videos().size(), 2);
    Defaults::remove("permissions.dontShow");
}

TEST_F(CommandsProgram, CaptureEndsOnceTheAreaIsSavedOrTheUserCancels)
{
    Defaults::set("permissions.dontShow", true);
    start();
    constexpr int picker = 8;
    constexpr int choice = 9;
    const auto pickerShown
        = [] { return X11Session::waitFor([] { return x11().shownAtLevel(picker).has_value(); }, 20000); };

    // Escape on the picker: the user changed their mind, which is no failure.
    std::unique_ptr<QProcess> capture = started({ "capture" });
    ASSERT_TRUE(pickerShown()) << log();
    x11().tapKey(x11().keycodeOf(0xff1b)); // Escape
    const Finished cancelled = finished(*capture);
    EXPECT_EQ(cancelled.exitCode, 0) << cancelled.output.toStdString();
    EXPECT_TRUE(cancelled.output.contains("The capture was cancelled")) << cancelled.output.toStdString();

    // An area saved: the command names the file; on a full disk it says why nothing was saved.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const auto saveArea = [&] {
        std::unique_ptr<QProcess> saving = started({ "capture" });
        if (!pickerShown())
            return Finished {};
        x11().drag({ 200, 200 }, { 420, 360 });
        std::optional<QRect> popup;
        if (!X11Session::waitFor([&] { return (popup = x11().shownAtLevel(choice)).has_value(); }, 20000))
            return Finished {};
        x11().click(popup->center().x(), popup->center().y()); // Save, between Copy and Cancel
        return finished(*saving);
    };
    const Finished saved = saveArea();
    EXPECT_EQ(saved.exitCode, 0) << saved.output.toStdString() << log();
    const QString file = QRegularExpression(" (/\\S+\\.png)").match(saved.output).captured(1);
    EXPECT_TRUE(file.startsWith(pictures + "/Quillmere/Quillmere-")) << saved.output.toStdString();
    const QImage image(file);
    EXPECT_NEAR(image.width(), 220, 2);
    EXPECT_NEAR(image.height(), 160, 2);

    if (::geteuid() == 0) {
        SmallDisk full(pictures, 4 * 1024 * 1024);
        ASSERT_TRUE(full.mounted() && full.leaveFree(0));
        const Finished refused = saveArea();
        EXPECT_EQ(refused.exitCode, 1) << refused.output.toStdString();
        EXPECT_TRUE(refused.output.contains("Could not save the capture: the disk is full"))
            << refused.output.toStdString();
    }
    Defaults::remove("permissions.dontShow");
}

// The answers speak the language the user chose in the program, else the one of the session it
// runs in; a later start reads the same choice first, so its own words agree.
TEST_F(CommandsProgram, AnswersSpeakTheUsersLanguage)
{
    struct Said {
        QStringList command;
        int exitCode;
        const char* korean;
        const char* english;
    };
    const std::vector<Said> answers {
        { { "undo" }, 0, "되돌릴 것이 없어요", "nothing to undo" },
        { { "stop-recording" }, 0, "멈출 녹화가 없어요", "no recording to stop" },
        { { "open", "/nowhere/gone.pdf" }, 1, "/nowhere/gone.pdf: 파일이 없어요", "/nowhere/gone.pdf: no such file" },
        { { "tool", "brush" }, 2, "tool에는 다음 중 하나를 써요: pen, marker", "tool takes one of: pen, marker" },
        { { "frobnicate" }, 2, "알 수 없는 동작: \"frobnicate\"", "unknown action \"frobnicate\"" },
        { { "--help" }, 0, "사용법: quillmere", "Usage: quillmere" },
    };
    struct Row {
        const char* what;
        QStringList locale; // of the program and of every later start
        std::optional<QString> chosen; // the language chosen in the program's menu
        bool korean;
    };
    const std::vector<Row> rows {
        { "a Korean locale", { "LANGUAGE=", "LANG=ko_KR.UTF-8" }, std::nullopt, true },
        { "Korean chosen under an English locale", { "LANGUAGE=en" }, "ko", true },
        { "English chosen under a Korean locale", { "LANGUAGE=ko" }, "en", false },
    };
    for (const Row& row : rows) {
        if (row.chosen)
            Defaults::set("app.lang", *row.chosen);
        else
            Defaults::remove("app.lang");
        start({}, row.locale);
        for (const Said& said : answers) {
            const Finished answer = quillmere(said.command, row.locale);
            const QString expected = QString::fromUtf8(row.korean ? said.korean : said.english);
            EXPECT_EQ(answer.exitCode, said.exitCode) << row.what << ": " << answer.output.toStdString();
            EXPECT_TRUE(answer.output.contains(expected))
                << row.what << ": " << said.command.join(' ').toStdString() << ": " << answer.output.toStdString();
        }
        const Finished quit = quillmere({ "quit" }, row.locale);
        EXPECT_EQ(quit.exitCode, 0) << row.what << ": " << quit.output.toStdString();
        EXPECT_EQ(program->wait(15000), 0) << row.what << ": " << log();
        program.reset();
        // The start's own words, with nobody to answer.
        const Finished save = quillmere({ "save" }, row.locale);
        EXPECT_EQ(save.exitCode, 1);
        EXPECT_TRUE(save.output.contains(
            row.korean ? QString::fromUtf8("Quillmere가 실행 중이 아니에요") : QString("Quillmere is not running")))
            << row.what << ": " << save.output.toStdString();
    }
    Defaults::remove("app.lang");
}

TEST_F(CommandsProgram, GarbageAndAnOverlongLineAreRefusedAndTheProgramKeepsRunning)
{
    start();
    // Has to name the same socket the program listens on; both derive it from the user's runtime
    // folder.
    const QString socket = QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                               .filePath("Quillmere/quillmere.socket");
    // Talks to the socket directly, because `quillmere` itself would reject such input before
    // sending it. The blocking calls run in a thread of their own while waitFor polls on this one.
    const auto exchange = [&](const QByteArray& data) {
        QByteArray answer;
        // Atomic because both threads use it while the client runs. The answer needs no such care,
        // as it is read only after join.
        std::atomic<bool> finished = false;
        std::thread client([&] {
            QLocalSocket connection;
            connection.connectToServer(socket);
            if (connection.waitForConnected(2000)) {
                connection.write(data);
                // An answer may arrive in pieces, so this reads on until a whole line is there, or
                // until the wait fails through a timeout or a closed connection.
                while (!connection.canReadLine() && connection.waitForReadyRead(5000)) { }
                answer = connection.readLine();
            }
            // Set after a failed connection too, so the wait ends early and the empty answer fails
            // the caller's check.
            finished = true;
        });
        EXPECT_TRUE(X11Session::waitFor([&] { return finished.load(); }, 15000));
        client.join();
        return decodeAnswer(answer);
    };
    // The second line names a real action but adds an unknown key, so it must be refused as a
    // whole; obeying it would end the program. The third is longer than maxLineBytes even before
    // its line break.
    for (const QByteArray& line : { QByteArray("rm -rf ~\n"), QByteArray("{\"action\":\"quit\",\"now\":1}\n"),
             QByteArray(SingleInstance::maxLineBytes + 10, 'x') + '\n' }) {
        const std::optional<CommandAnswer> answer = exchange(line);
        ASSERT_TRUE(answer) << line.left(40).toStdString();
        EXPECT_FALSE(answer->accepted);
    }
    EXPECT_TRUE(program->running()) << log();
    const Finished after = quillmere({ "toolbar" });
    EXPECT_EQ(after.exitCode, 0) << after.output.toStdString();
}

// Uses no fixture, so no program is started here: help works without one, `save` does not.
TEST(CommandsWithoutProgram, ActionsOnWorkInProgressNeedARunningProgram)
{
    const Finished help = quillmere({ "--help" });
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.contains("stop-recording")) << help.output.toStdString();

    const Finished save = quillmere({ "save" });
    EXPECT_EQ(save.exitCode, 1);
    EXPECT_TRUE(save.output.contains("Quillmere is not running")) << save.output.toStdString();
}

TEST(CommandsWithoutProgram, ASocketFolderOfAnotherUserIsRefused)
{
    // Only root may give a folder away, so for other users the case cannot be set up.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    QTemporaryDir runtime;
    ASSERT_TRUE(QDir(runtime.path()).mkdir("Quillmere"));
    ASSERT_EQ(::chown(QFile::encodeName(runtime.filePath("Quillmere")).constData(), 65534, 65534), 0);
    // The variable moves the runtime folder for this one child only, which then finds the prepared
    // `Quillmere` folder with its foreign owner.
    const Finished save = quillmere({ "save" }, { "XDG_RUNTIME_DIR=" + runtime.path() });
    EXPECT_EQ(save.exitCode, 1);
    EXPECT_TRUE(save.output.contains("belongs to another user")) << save.output.toStdString();
}

} // namespace
