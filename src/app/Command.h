// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What `quillmere ACTION [ARGS]` asks of the running program, as a value: read
// from the command line by the starting process, sent over the single-instance
// socket as one line of JSON, and read back by the running one. Paths are data:
// they are made absolute where the command was typed and never interpreted.

#include "model/Tool.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

enum class CommandAction {
    start, // no action: start, or show the toolbar of the running program
    toggle,
    save,
    clear,
    undo,
    toolbar,
    focusToolbar,
    capture,
    record,
    pauseRecording,
    resumeRecording,
    stopRecording,
    images,
    open,
    permissions,
    quit,
    tool,
    color,
    width,
};

struct Command {
    CommandAction action = CommandAction::start;
    bool area = false; // record --area
    bool microphone = false; // record --microphone
    QStringList files; // open: absolute paths
    QString value; // tool: its name; color: "#RRGGBB"; width: a number

    bool operator==(const Command&) const = default;
};

// What the running program answers: accepted or not, and a message for the
// one who typed the command, in the program's language when the outcome is
// known (the language its toasts and alerts tell the same outcome in). A
// start reads the same language setting first, so its own messages agree.
struct CommandAnswer {
    bool accepted = false;
    QString message;

    bool operator==(const CommandAnswer&) const = default;
};

struct CommandLineError {
    QString message;
};
struct HelpRequested { };
struct VersionRequested { };

// One row of the action table that the parser, `--help`, the manual page and
// the shell completions are all made from, so they never disagree.
struct CommandActionInfo {
    CommandAction action = CommandAction::start;
    QString name;
    QStringList options; // flags the action takes
    bool takesFiles = false;
    QString helpEnglish;
    QString helpKorean;
    QString value; // the one value the action takes, as --help shows it ("N"), if any
    QStringList choices; // the values it may be, where they are a fixed list
};
[[nodiscard]] const std::vector<CommandActionInfo>& commandActions();

// The value of `tool`, `color` or `width` as the running program takes it.
[[nodiscard]] std::optional<Tool> toolNamed(const QString& name);
[[nodiscard]] QColor colorOf(const Command& command);
[[nodiscard]] double widthOf(const Command& command);

// The keys of a writing session, for --help and the manual page.
struct WritingKey {
    const char* keys;
    const char* english;
    const char* korean; // UTF-8
};
[[nodiscard]] const std::vector<WritingKey>& writingKeys();

// The arguments after the program's name. Relative paths are resolved against
// `workingFolder`.
[[nodiscard]] std::variant<Command, HelpRequested, VersionRequested, CommandLineError> parseCommandLine(
    const QStringList& arguments, const QString& workingFolder);

// The text of `quillmere --help`, in Korean or in English.
[[nodiscard]] QString commandHelp(bool korean);

// Whether the action only makes sense with a program already running (there
// is nothing to save, clear or stop otherwise); the others start it first.
[[nodiscard]] bool needsRunningProgram(CommandAction action);

// How long a start waits for the answer to `command`: as long as the action
// may take, a while for the user where one waits for a choice (an area, a
// password) or for a recording to be joined.
[[nodiscard]] int answerWaitMs(const Command& command);

// The wire form: one line of JSON, newline included, and its reading. Reading
// refuses anything that is not exactly a command this version knows.
[[nodiscard]] QByteArray encodeCommand(const Command& command);
[[nodiscard]] std::optional<Command> decodeCommand(const QByteArray& line);
[[nodiscard]] QByteArray encodeAnswer(const CommandAnswer& answer);
[[nodiscard]] std::optional<CommandAnswer> decodeAnswer(const QByteArray& line);
