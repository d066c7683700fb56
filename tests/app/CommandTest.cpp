#include "app/Command.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    QStringList arguments;
    std::optional<Command> command; // nothing: an error
};

} // namespace

TEST(Command, CommandLinesBecomeCommandsOrErrors)
{
    const std::vector<ParseCase> cases {
        { {}, Command {} },
        { { "toggle" }, Command { CommandAction::toggle } },
        { { "save" }, Command { CommandAction::save } },
        { { "clear" }, Command { CommandAction::clear } },
        { { "undo" }, Command { CommandAction::undo } },
        { { "toolbar" }, Command { CommandAction::toolbar } },
        { { "capture" }, Command { CommandAction::capture } },
        { { "record" }, Command { CommandAction::record } },
        { { "record", "--area" }, Command { CommandAction::record, true, false } },
        { { "record", "--microphone", "--area" }, Command { CommandAction::record, true, true } },
        { { "pause-recording" }, Command { CommandAction::pauseRecording } },
        { { "resume-recording" }, Command { CommandAction::resumeRecording } },
        { { "stop-recording" }, Command { CommandAction::stopRecording } },
        { { "images" }, Command { CommandAction::images } },
        { { "open", "a.pdf", "/tmp/b c.mp4", "../x/./y.png" },
            Command { CommandAction::open, false, false, { "/home/u/a.pdf", "/tmp/b c.mp4", "/home/x/y.png" } } },
        { { "permissions" }, Command { CommandAction::permissions } },
        { { "quit" }, Command { CommandAction::quit } },
        { { "open" }, std::nullopt },
        { { "frobnicate" }, std::nullopt },
        { { "save", "--area" }, std::nullopt },
        { { "record", "--loud" }, std::nullopt },
        { { "--toggle" }, std::nullopt },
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
}

TEST(Command, TheHelpListsEveryAction)
{
    const QString help = commandHelp();
    for (const char* name :
        { "toggle", "save", "clear", "undo", "toolbar", "capture", "record", "--area", "--microphone",
            "pause-recording", "resume-recording", "stop-recording", "images", "open", "permissions", "quit" })
        EXPECT_TRUE(help.contains(name)) << name;
}

TEST(Command, MalformedLinesAreRefused)
{
    for (const QByteArray line : { QByteArray(""), QByteArray("reopen\n"), QByteArray("[1,2]"), QByteArray("{}"),
             QByteArray(R"({"action":"rm -rf"})"), QByteArray(R"({"action":"open"})"),
             QByteArray(R"({"action":"open","files":["relative.pdf"]})"),
             QByteArray(R"({"action":"open","files":[7]})"), QByteArray(R"({"action":"save","files":["/a.pdf"]})"),
             QByteArray(R"({"action":"save","area":true})"), QByteArray(R"({"action":"record","area":"yes"})"),
             QByteArray(R"({"action":"toggle","extra":1})"), QByteArray("{\"action\":\"tog") })
        EXPECT_EQ(decodeCommand(line), std::nullopt) << line.toStdString();
    EXPECT_EQ(decodeCommand(R"({"action":"start"})"), Command {});
}

TEST(Command, OnlyActionsOnExistingWorkNeedARunningProgram)
{
    for (CommandAction action :
        { CommandAction::save, CommandAction::clear, CommandAction::undo, CommandAction::pauseRecording,
            CommandAction::resumeRecording, CommandAction::stopRecording, CommandAction::quit })
        EXPECT_TRUE(needsRunningProgram(action));
    for (CommandAction action :
        { CommandAction::start, CommandAction::toggle, CommandAction::toolbar, CommandAction::capture,
            CommandAction::record, CommandAction::images, CommandAction::open, CommandAction::permissions })
        EXPECT_FALSE(needsRunningProgram(action));
}
