// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Command.h"
#include "app/CommandDispatch.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <unistd.h>

namespace {

struct ParseCase {
    QStringList arguments;
    std::optional<Command> command; // nothing: an error
};

// Sets only the action and the files; the other fields keep the defaults that Command gives them.
Command of(CommandAction action, QStringList files = {})
{
    return { .action = action, .files = std::move(files) };
}

Command valued(CommandAction action, const QString& value)
{
    return { .action = action, .value = value };
}

Command recording(bool area, bool microphone)
{
    Command command = of(CommandAction::record);
    command.area = area;
    command.microphone = microphone;
    return command;
}

} // namespace

TEST(Command, CommandLinesBecomeCommandsOrErrors)
{
    const std::vector<ParseCase> cases {
        { {}, Command {} },
        { { "toggle" }, of(CommandAction::toggle) },
        { { "save" }, of(CommandAction::save) },
        { { "clear" }, of(CommandAction::clear) },
        { { "undo" }, of(CommandAction::undo) },
        { { "toolbar" }, of(CommandAction::toolbar) },
        { { "focus-toolbar" }, of(CommandAction::focusToolbar) },
        { { "capture" }, of(CommandAction::capture) },
        { { "record" }, of(CommandAction::record) },
        { { "record", "--area" }, recording(true, false) },
        { { "record", "--microphone", "--area" }, recording(true, true) },
        { { "pause-recording" }, of(CommandAction::pauseRecording) },
        { { "resume-recording" }, of(CommandAction::resumeRecording) },
        { { "stop-recording" }, of(CommandAction::stopRecording) },
        { { "images" }, of(CommandAction::images) },
        { { "open", "a.pdf", "/tmp/b c.mp4", "../x/./y.png" },
            of(CommandAction::open, { "/home/u/a.pdf", "/tmp/b c.mp4", "/home/x/y.png" }) },
        // What a file manager's "Open with" runs.
        { { "/tmp/a.pdf", "b/c.mp4" }, of(CommandAction::open, { "/tmp/a.pdf", "/home/u/b/c.mp4" }) },
        { { "permissions" }, of(CommandAction::permissions) },
        { { "quit" }, of(CommandAction::quit) },
        { { "open" }, std::nullopt },
        { { "frobnicate" }, std::nullopt },
        { { "save", "--area" }, std::nullopt },
        { { "record", "--loud" }, std::nullopt },
        { { "--toggle" }, std::nullopt },
        { { "tool", "pen" }, valued(CommandAction::tool, "pen") },
        { { "tool", "marker" }, valued(CommandAction::tool, "marker") },
        { { "tool", "ellipse" }, valued(CommandAction::tool, "ellipse") },
        { { "tool", "laser" }, valued(CommandAction::tool, "laser") },
        { { "color", "#dc2626" }, valued(CommandAction::color, "#DC2626") },
        { { "width", "12" }, valued(CommandAction::width, "12") },
        { { "width", "2.50" }, valued(CommandAction::width, "2.5") },
        { { "width", "64" }, valued(CommandAction::width, "64") },
        { { "tool" }, std::nullopt },
        { { "tool", "Pen" }, std::nullopt },
        { { "tool", "pen", "arrow" }, std::nullopt },
        { { "color", "DC2626" }, std::nullopt },
        { { "color", "#DC26" }, std::nullopt },
        { { "color", "red" }, std::nullopt },
        { { "width", "0.5" }, std::nullopt },
        { { "width", "65" }, std::nullopt },
        { { "width", "nan" }, std::nullopt },
        { { "width", "inf" }, std::nullopt },
        { { "width", "4pt" }, std::nullopt },
    };
    for (const ParseCase& c : cases) {
        const auto parsed = parseCommandLine(c.arguments, "/home/u");
        const QString line = c.arguments.join(' ');
        if (c.command) {
            ASSERT_TRUE(std::holds_alternative<Command>(parsed)) << line.toStdString();
            EXPECT_EQ(std::get<Command>(parsed), *c.command) << line.toStdString();
            // The wire form carries it unchanged.
            EXPECT_EQ(decodeCommand(encodeCommand(*c.command)), c.command) << line.toStdString();
        } else {
            ASSERT_TRUE(std::holds_alternative<CommandLineError>(parsed)) << line.toStdString();
            EXPECT_FALSE(std::get<CommandLineError>(parsed).message.isEmpty());
        }
    }
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(parseCommandLine({ "--help" }, "/")));
    EXPECT_TRUE(std::holds_alternative<VersionRequested>(parseCommandLine({ "--version" }, "/")));
}

// A wrong value says what the action takes.
TEST(Command, AWrongToolColourOrWidthNamesTheValidChoices)
{
    const struct {
        QStringList arguments;
        const char* said;
    } cases[] = {
        { { "tool", "brush" },
            "tool takes one of: pen, marker, text, eraser, move, line, arrow, rectangle, ellipse, laser" },
        { { "tool" }, "pen, marker" },
        { { "color", "red" }, "'#RRGGBB'" },
        { { "width", "100" }, "from 1 to 64" },
    };
    for (const auto& c : cases) {
        const auto parsed = parseCommandLine(c.arguments, "/");
        ASSERT_TRUE(std::holds_alternative<CommandLineError>(parsed)) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(std::get<CommandLineError>(parsed).message.contains(c.said))
            << std::get<CommandLineError>(parsed).message.toStdString();
    }
    // The running program reads only values it takes, whatever a client sends.
    for (const QByteArray& line :
        { QByteArray(R"({"action":"tool","value":"laser pointer"})"), QByteArray(R"({"action":"tool"})"),
            QByteArray(R"({"action":"color","value":"#12345"})"), QByteArray(R"({"action":"width","value":"1e9"})"),
            QByteArray(R"({"action":"width","value":4})"), QByteArray(R"({"action":"save","value":"pen"})") })
        EXPECT_EQ(decodeCommand(line), std::nullopt) << line.toStdString();
}

TEST(Command, TheHelpListsEveryActionInBothLanguages)
{
    for (const bool korean : { false, true }) {
        const QString help = commandHelp(korean);
        for (const char* name : { "toggle", "save", "clear", "undo", "toolbar", "focus-toolbar", "capture", "record",
                 "--area", "--microphone", "pause-recording", "resume-recording", "stop-recording", "images", "open",
                 "permissions", "quit", "tool TOOL", "rectangle", "color '#RRGGBB'", "width N", "--version" })
            EXPECT_TRUE(help.contains(name)) << name << " korean " << korean;
        EXPECT_EQ(help.contains(QString::fromUtf8("사용법")), korean);
        for (const char* key : { "Shift+X", "Shift+A", "Shift+S", "Escape", "Ctrl+Alt" })
            EXPECT_TRUE(help.contains(key)) << key << " korean " << korean;
        EXPECT_EQ(help.contains(QString::fromUtf8("도형")), korean);
    }
}

TEST(Command, MalformedLinesAreRefused)
{
    // The lines go from no JSON at all to JSON that breaks one rule: an object is required, its
    // action must be known, `open` needs a list of absolute paths, files go with no other action,
    // `area` is a boolean for `record` only, and unknown keys are refused. The last line is cut
    // off in the middle of a string. A relative path is wrong here because the sender has already
    // resolved it against its own folder, which the receiver does not know.
    for (const QByteArray& line : { QByteArray(""), QByteArray("reopen\n"), QByteArray("[1,2]"), QByteArray("{}"),
             QByteArray(R"({"action":"rm -rf"})"), QByteArray(R"({"action":"open"})"),
             QByteArray(R"({"action":"open","files":["relative.pdf"]})"),
             QByteArray(R"({"action":"open","files":[7]})"), QByteArray(R"({"action":"save","files":["/a.pdf"]})"),
             QByteArray(R"({"action":"save","area":true})"), QByteArray(R"({"action":"record","area":"yes"})"),
             QByteArray(R"({"action":"toggle","extra":1})"), QByteArray("{\"action\":\"tog") })
        EXPECT_EQ(decodeCommand(line), std::nullopt) << line.toStdString();
    // The shortest valid line: keys left out take their defaults, so this equals a default
    // Command.
    EXPECT_EQ(decodeCommand(R"({"action":"start"})"), Command {});
}

TEST(Command, OnlyActionsOnExistingWorkNeedARunningProgram)
{
    for (CommandAction action :
        { CommandAction::save, CommandAction::clear, CommandAction::undo, CommandAction::pauseRecording,
            CommandAction::resumeRecording, CommandAction::stopRecording, CommandAction::quit })
        EXPECT_TRUE(needsRunningProgram(action));
    for (CommandAction action : { CommandAction::start, CommandAction::toggle, CommandAction::toolbar,
             CommandAction::focusToolbar, CommandAction::capture, CommandAction::record, CommandAction::images,
             CommandAction::open, CommandAction::permissions })
        EXPECT_FALSE(needsRunningProgram(action));
}

// ---- what the running program does with them ----

namespace {

// The running program reduced to its state and a log of what it was asked.
class FakeTarget : public CommandTarget {
public:
    bool notes = true;
    bool writingOn = true; // clearing works while writing or paused
    bool undoable = true;
    bool recordingNow = false;
    bool paused = false;
    bool beingSaved = false;
    CommandAnswer saveAnswer { true, {} };
    CommandAnswer quitAnswer { true, {} };
    // How the actions that answer later end; by default they are done.
    CommandAnswer actionAnswer { true, {} };
    // Files whose windows cannot show them, with the reason.
    std::map<QString, QString> unopenable;
    // Holds only requests to do something, in order. The questions hasNotes, recording and
    // recordingPaused leave no entry, so an empty list means that dispatch looked at the state and
    // then left the program alone.
    QStringList calls;

    bool hasNotes() const override { return notes; }
    bool recording() const override { return recordingNow; }
    bool recordingPaused() const override { return paused; }
    bool recordingBeingSaved() const override { return beingSaved; }
    void showToolbar() override { calls << "toolbar"; }
    void focusToolbar() override { calls << "focus toolbar"; }
    void toggleWriting() override { calls << "toggle"; }
    void save(CommandReply reply) override
    {
        calls << "save";
        reply(saveAnswer);
    }
    bool clear() override
    {
        calls << "clear";
        return writingOn;
    }
    bool undo() override
    {
        calls << "undo";
        return undoable;
    }
    void captureArea(CommandReply reply) override { act("capture", reply); }
    void startRecording(bool area, bool microphone, CommandReply reply) override
    {
        act(QString("record%1%2").arg(area ? " area" : "", microphone ? " microphone" : ""), reply);
    }
    void pauseRecording(CommandReply reply) override { act("pause", reply); }
    void resumeRecording(CommandReply reply) override { act("resume", reply); }
    void stopRecording(CommandReply reply) override { act("stop", reply); }
    void showImages() override { calls << "images"; }
    void openPdf(const QString& file, CommandReply reply) override { show("pdf", file, reply); }
    void openVideo(const QString& file, CommandReply reply) override { show("video", file, reply); }
    void openPage(const QString& file, CommandReply reply) override { show("page", file, reply); }
    void cannotOpen(const QString& file, FileKind) override { calls << "cannot open " + QFileInfo(file).fileName(); }
    void showPermissions() override { calls << "permissions"; }
    void chooseTool(Tool tool) override { calls << QString("tool %1").arg(int(tool)); }
    void chooseColor(const QColor& color) override { calls << "color " + color.name(QColor::HexRgb); }
    void chooseWidth(double width) override { calls << QString("width %1").arg(width); }
    void quit(CommandReply reply) override
    {
        calls << "quit";
        reply(quitAnswer);
    }

private:
    void act(const QString& call, const CommandReply& reply)
    {
        calls << call;
        reply(actionAnswer);
    }
    void show(const QString& kind, const QString& file, const CommandReply& reply)
    {
        const QString name = QFileInfo(file).fileName();
        calls << kind + " " + name;
        const auto problem = unopenable.find(name);
        reply(problem == unopenable.end() ? CommandAnswer { true, {} } : CommandAnswer { false, problem->second });
    }
};

// Files of every kind `open` is given: in the page store, beside it, and missing.
class Files : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(store + "/2026-12-22/.Quillmere-data"));
        ASSERT_TRUE(QDir().mkpath(here.filePath("elsewhere")));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::white);
        for (const QString& png :
            { store + "/2026-12-22/10-00-00.png", store + "/2026-12-22/.Quillmere-data/10-00-00.png",
                store + "/loose.png", here.filePath("elsewhere/10-00-00.png") })
            ASSERT_TRUE(picture.save(png));
        ASSERT_TRUE(picture.save(store + "/2026-12-22/10-05-00.jpg", "JPEG"));
        write("slides.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj << >> endobj\n");
        // An MP4 and a Matroska file begin with these boxes and elements.
        write("talk.mp4",
            QByteArray("\0\0\0\x20"
                       "ftypisom\0\0\x02\0isomiso2avc1mp41",
                32));
        write("talk.mkv", QByteArray("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01", 9) + "webm");
        write("notes.txt", "plain words\n");
        write("fake.pdf.sh", "#!/bin/sh\n");
        ASSERT_EQ(::symlink(QFile::encodeName(store + "/2026-12-22/10-00-00.png").constData(),
                      QFile::encodeName(here.filePath("link.png")).constData()),
            0);
    }
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(here.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    [[nodiscard]] QString path(const QString& name) const { return here.filePath(name); }

    // Must stay declared before store, which is built from it; members are initialised in order of
    // declaration.
    QTemporaryDir here;
    const QString store = here.filePath("Pictures/Quillmere");
};

TEST_F(Files, OpenTellsPdfsVideosAndPagesOfTheStoreFromEverythingElse)
{
    // Existence comes before the name: `gone.pdf` is missing and not a PDF, while the dated folder
    // exists and is merely unsupported.
    const std::vector<std::pair<QString, FileKind>> cases {
        { path("slides.pdf"), FileKind::pdf },
        { path("talk.mp4"), FileKind::video },
        { path("talk.mkv"), FileKind::video },
        { store + "/2026-12-22/10-00-00.png", FileKind::page },
        { store + "/2026-12-22/10-05-00.jpg", FileKind::page },
        { path("link.png"), FileKind::page }, // a link to a page is the page
        { store + "/2026-12-22/.Quillmere-data/10-00-00.png", FileKind::unsupported }, // a base image
        { store + "/loose.png", FileKind::unsupported }, // not in a bundle
        { path("elsewhere/10-00-00.png"), FileKind::unsupported },
        { path("notes.txt"), FileKind::unsupported },
        { path("fake.pdf.sh"), FileKind::unsupported },
        { store + "/2026-12-22", FileKind::unsupported },
        { path("gone.pdf"), FileKind::missing },
    };
    for (const auto& [file, kind] : cases)
        EXPECT_EQ(kindOfFile(file, store), kind) << file.toStdString();
}

struct DispatchCase {
    QStringList arguments;
    // Applied to a new FakeTarget before dispatch; whatever it leaves alone keeps its default.
    std::function<void(FakeTarget&)> state;
    // Compared exactly and in order; an empty list demands that the target is asked to do nothing.
    QStringList calls;
    // Not the same as something having been done: a command with nothing to act on is accepted and
    // explained in the message.
    bool accepted;
    QString message; // part of the answer's message; empty: none at all
};

TEST_F(Files, EachCommandLineReachesTheProgramAndIsAnswered)
{
    const auto as = [](auto change) { return std::function<void(FakeTarget&)>(change); };
    const auto plain = as([](FakeTarget&) {});
    const std::vector<DispatchCase> cases {
        { {}, plain, { "toolbar" }, true, {} },
        { { "toolbar" }, plain, { "toolbar" }, true, {} },
        { { "focus-toolbar" }, plain, { "focus toolbar" }, true, {} },
        { { "toggle" }, plain, { "toggle" }, true, {} },
        { { "save" }, plain, { "save" }, true, {} },
        { { "save" }, as([](FakeTarget& t) {
             t.saveAnswer = { false, "Could not save: the disk is full" };
         }),
            { "save" }, false, "the disk is full" },
        { { "clear" }, plain, { "clear" }, true, {} },
        { { "clear" }, as([](FakeTarget& t) { t.notes = false; }), {}, true, "no notes" },
        { { "clear" }, as([](FakeTarget& t) { t.writingOn = false; }), { "clear" }, false, "while writing" },
        { { "undo" }, plain, { "undo" }, true, {} },
        { { "undo" }, as([](FakeTarget& t) { t.undoable = false; }), { "undo" }, true, "nothing to undo" },
        { { "capture" }, plain, { "capture" }, true, {} },
        { { "capture" }, as([](FakeTarget& t) {
             t.actionAnswer = { true, "The capture was cancelled" };
         }),
            { "capture" }, true, "cancelled" },
        { { "capture" }, as([](FakeTarget& t) {
             t.actionAnswer = { false, "Could not save the capture: the disk is full" };
         }),
            { "capture" }, false, "the disk is full" },
        { { "record" }, plain, { "record" }, true, {} },
        { { "record" }, as([](FakeTarget& t) {
             t.actionAnswer = { false, "Could not start recording: no space left" };
         }),
            { "record" }, false, "Could not start recording" },
        { { "record", "--area", "--microphone" }, plain, { "record area microphone" }, true, {} },
        { { "record" }, as([](FakeTarget& t) { t.recordingNow = true; }), {}, true, "already recording" },
        { { "pause-recording" }, as([](FakeTarget& t) { t.recordingNow = true; }), { "pause" }, true, {} },
        { { "pause-recording" }, plain, {}, true, "no recording" },
        { { "pause-recording" }, as([](FakeTarget& t) { t.recordingNow = t.paused = true; }), {}, true,
            "already paused" },
        { { "resume-recording" }, as([](FakeTarget& t) { t.recordingNow = t.paused = true; }), { "resume" }, true, {} },
        { { "resume-recording" }, as([](FakeTarget& t) { t.recordingNow = true; }), {}, true, "not paused" },
        { { "resume-recording" }, plain, {}, true, "no recording" },
        { { "stop-recording" }, as([](FakeTarget& t) { t.recordingNow = t.paused = true; }), { "stop" }, true, {} },
        { { "stop-recording" }, plain, {}, true, "no recording" },
        // Stopped already and being joined: that join answers.
        { { "stop-recording" }, as([](FakeTarget& t) {
             t.beingSaved = true;
             t.actionAnswer = { true, "Video saved: /videos/Quillmere.mp4" };
         }),
            { "stop" }, true, "/videos/Quillmere.mp4" },
        { { "images" }, plain, { "images" }, true, {} },
        { { "permissions" }, plain, { "permissions" }, true, {} },
        { { "tool", "marker" }, plain, { QString("tool %1").arg(int(Tool::highlighter)) }, true, {} },
        { { "tool", "arrow" }, plain, { QString("tool %1").arg(int(Tool::arrow)) }, true, {} },
        { { "color", "#00AA55" }, plain, { "color #00aa55" }, true, {} },
        { { "width", "7.5" }, plain, { "width 7.5" }, true, {} },
        { { "quit" }, plain, { "quit" }, true, {} },
        { { "quit" }, as([](FakeTarget& t) {
             t.quitAnswer = { false, "Could not save: the disk is full" };
         }),
            { "quit" }, false, "the disk is full" },
        { { "open", "slides.pdf", "talk.mp4", store + "/2026-12-22/10-00-00.png" }, plain,
            { "pdf slides.pdf", "video talk.mp4", "page 10-00-00.png" }, true, {} },
        { { "slides.pdf" }, plain, { "pdf slides.pdf" }, true, {} },
        { { "talk.mkv" }, plain, { "video talk.mkv" }, true, {} },
        // The good ones open; the answer names each file that did not, and so does the screen.
        { { "open", "notes.txt", "slides.pdf", "gone.pdf" }, plain,
            { "cannot open notes.txt", "pdf slides.pdf", "cannot open gone.pdf" }, false, "notes.txt" },
        { { "open", "gone.pdf" }, plain, { "cannot open gone.pdf" }, false, "gone.pdf: no such file" },
        // A file its window cannot show fails the command, the others still open.
        { { "open", "talk.mp4", "slides.pdf" },
            as([](FakeTarget& t) { t.unopenable["talk.mp4"] = "This video cannot be played"; }),
            { "video talk.mp4", "pdf slides.pdf" }, false, "talk.mp4: This video cannot be played" },
    };
    for (const DispatchCase& c : cases) {
        const std::string line = c.arguments.join(' ').toStdString();
        FakeTarget target;
        c.state(target);
        const auto parsed = parseCommandLine(c.arguments, here.path());
        ASSERT_TRUE(std::holds_alternative<Command>(parsed)) << line;
        // Over the wire, as from a later start.
        const std::optional<Command> received = decodeCommand(encodeCommand(std::get<Command>(parsed)));
        ASSERT_TRUE(received) << line;
        std::vector<CommandAnswer> answers;
        dispatchCommand(*received, target, store, [&](const CommandAnswer& answer) { answers.push_back(answer); });
        ASSERT_EQ(answers.size(), 1u) << line << ": answered once";
        const CommandAnswer& answer = answers.front();
        EXPECT_EQ(target.calls, c.calls) << line;
        EXPECT_EQ(answer.accepted, c.accepted) << line;
        if (c.message.isEmpty())
            EXPECT_TRUE(answer.message.isEmpty()) << line << ": " << answer.message.toStdString();
        else
            EXPECT_TRUE(answer.message.contains(c.message)) << line << ": " << answer.message.toStdString();
    }
}

} // namespace
