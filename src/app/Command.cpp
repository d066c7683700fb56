/*
 * Turns the words typed after the program's name into a Command, and commands and answers into
 * lines of JSON and back. One table pairs action words with their values and help texts; parsing,
 * help, encoding and decoding all read it. A typed command passes through parseCommandLine and
 * encodeCommand in the starting process, then decodeCommand in the running one, and the reply
 * returns through encodeAnswer and decodeAnswer. No state is kept between calls, and the disk is
 * only asked whether a typed name exists.
 */
#include "app/Command.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>

namespace {

struct ActionName {
    CommandAction action;
    const char* name;
    const char* help;
};

// The name is both what a user types and what goes over the socket, so renaming one changes both.
// `start` has no row: actionNamed never finds it, and nameOf and decodeCommand handle it on their
// own.
constexpr std::array actionNames {
    ActionName { CommandAction::toggle, "toggle", "start writing, or pause it (as Ctrl+Alt)" },
    ActionName { CommandAction::save, "save", "save the notes with the screen under them (as Shift+S)" },
    ActionName { CommandAction::clear, "clear", "clear every note without saving (Ctrl+Z brings them back)" },
    ActionName { CommandAction::undo, "undo", "take back the last note or clear" },
    ActionName { CommandAction::toolbar, "toolbar", "show the toolbar" },
    ActionName { CommandAction::capture, "capture", "capture an area of the screen" },
    ActionName { CommandAction::record, "record", "record the screen [--area] [--microphone]" },
    ActionName { CommandAction::pauseRecording, "pause-recording", "pause the recording" },
    ActionName { CommandAction::resumeRecording, "resume-recording", "resume the paused recording" },
    ActionName { CommandAction::stopRecording, "stop-recording", "stop the recording and save the video" },
    ActionName { CommandAction::images, "images", "open the images window" },
    ActionName { CommandAction::open, "open", "open FILE... (PDF, video, or a saved page)" },
    ActionName { CommandAction::permissions, "permissions", "show the permission guide" },
    ActionName { CommandAction::quit, "quit", "save unsaved notes and quit" },
};

std::optional<CommandAction> actionNamed(const QString& name)
{
    for (const ActionName& entry : actionNames) {
        if (name == QLatin1String(entry.name))
            return entry.action;
    }
    return std::nullopt;
}

QString nameOf(CommandAction action)
{
    for (const ActionName& entry : actionNames) {
        if (entry.action == action)
            return QString::fromLatin1(entry.name);
    }
    // Reached by `start`, which has no row. An action added to the enum without a row would also
    // be sent as "start".
    return QStringLiteral("start");
}

} // namespace

std::variant<Command, HelpRequested, CommandLineError> parseCommandLine(
    const QStringList& arguments, const QString& workingFolder)
{
    if (arguments.isEmpty())
        return Command {};
    const QString& first = arguments.front();
    if (first == "--help" || first == "-h" || first == "help")
        return HelpRequested {};
    const QDir here(workingFolder);
    // Paths are resolved here because the running program may have another working folder. With
    // /home/u/docs as the folder, "../a.pdf" becomes /home/u/docs/../a.pdf and cleanPath makes it
    // /home/u/a.pdf; an absolute path keeps its place.
    const auto openFiles = [&here](const QStringList& files) {
        Command command { CommandAction::open };
        for (const QString& file : files)
            command.files.push_back(QDir::cleanPath(here.absoluteFilePath(file)));
        return command;
    };
    const std::optional<CommandAction> action = actionNamed(first);
    // Action words win over file names, so a file called "save" has to be given as ./save. A word
    // with a slash counts as a file even when nothing is there, which leaves the "no such file"
    // answer to the running program; a bare word must exist in the working folder. A leading dash
    // is never taken as a file here.
    if (!action) {
        // "Open with" from a file manager: `quillmere FILE...`.
        if (!first.startsWith('-') && (first.contains('/') || QFileInfo::exists(here.absoluteFilePath(first))))
            return openFiles(arguments);
        return CommandLineError { QString("unknown action \"%1\" (quillmere --help lists them)").arg(first) };
    }

    Command command;
    command.action = *action;
    const QStringList rest = arguments.mid(1);
    // Everything after `open` is a file, even a word with a leading dash, so this returns before
    // the option loop.
    if (command.action == CommandAction::open) {
        if (rest.isEmpty())
            return CommandLineError { "open needs at least one file" };
        return openFiles(rest);
    }
    // Only `record` has options, in any order, and repeating one changes nothing. For the other
    // actions the first extra word is an error: `undo --area` gives: undo does not take "--area".
    for (const QString& option : rest) {
        if (command.action == CommandAction::record && option == "--area")
            command.area = true;
        else if (command.action == CommandAction::record && option == "--microphone")
            command.microphone = true;
        else
            return CommandLineError { QString("%1 does not take \"%2\"").arg(first, option) };
    }
    return command;
}

QString commandHelp()
{
    QString text = "Usage: quillmere [ACTION [ARGS]]\n"
                   "       quillmere FILE...   (the same as quillmere open FILE...)\n\n"
                   "Without an action, starts Quillmere (or shows the toolbar of the running one).\n"
                   "With an action, asks the running Quillmere to do it. Where none runs, Quillmere starts\n"
                   "and does it, except for save, clear, undo, the recording ones and quit, which fail.\n\n"
                   "Actions:\n";
    // A width of -18 pads the name on the right. The longest name, resume-recording, has 16
    // characters, so two spaces still part it from its help text.
    for (const ActionName& entry : actionNames)
        text += QString("  %1%2\n").arg(QString::fromLatin1(entry.name), -18).arg(QString::fromLatin1(entry.help));
    text += "\nExit status: 0 when the action was accepted, 1 otherwise (the reason goes to stderr).\n";
    return text;
}

bool needsRunningProgram(CommandAction action)
{
    switch (action) {
    case CommandAction::save:
    case CommandAction::clear:
    case CommandAction::undo:
    case CommandAction::pauseRecording:
    case CommandAction::resumeRecording:
    case CommandAction::stopRecording:
    case CommandAction::quit:
        return true;
    // An action added to the enum lands here and starts the program unless it is listed above.
    default:
        return false;
    }
}

QByteArray encodeCommand(const Command& command)
{
    // Options are written only when set, so `record --area` becomes
    // {"action":"record","area":true} and a plain `toggle` has just its action.
    QJsonObject object { { "action", nameOf(command.action) } };
    if (command.area)
        object["area"] = true;
    if (command.microphone)
        object["microphone"] = true;
    if (!command.files.isEmpty())
        object["files"] = QJsonArray::fromStringList(command.files);
    // JSON escapes line breaks inside strings, so even a file name containing one stays on the
    // line, and the newline added here is the only one.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Reads one line strictly: broken JSON, an unknown action, an unknown key, a value of the wrong
// type or an option that belongs to another action all give nullopt, never a partly filled
// command.
std::optional<Command> decodeCommand(const QByteArray& line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing or non-string action reads as an empty name, which is not in the table and is
    // refused below.
    const QString name = object.value("action").toString();
    Command command;
    if (name != "start") {
        const std::optional<CommandAction> action = actionNamed(name);
        if (!action)
            return std::nullopt;
        command.action = *action;
    }
    // Going over the keys that are there, instead of asking for the known ones, is what lets an
    // unexpected key be noticed and refused.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (key == "action")
            continue;
        // The action was set before this loop, so each key can be checked against it: "area" with
        // `save` is refused, and so is "area":1, which is not a bool.
        if ((key == "area" || key == "microphone") && it->isBool() && command.action == CommandAction::record) {
            (key == "area" ? command.area : command.microphone) = it->toBool();
        } else if (key == "files" && it->isArray() && command.action == CommandAction::open) {
            for (const QJsonValue& file : it->toArray()) {
                // Only absolute paths: the running program has its own working folder.
                if (!file.isString() || !QDir::isAbsolutePath(file.toString()))
                    return std::nullopt;
                command.files.push_back(file.toString());
            }
        } else {
            return std::nullopt;
        }
    }
    // Catches both a missing "files" key and an empty array, as parseCommandLine does for `open`
    // without files.
    if (command.action == CommandAction::open && command.files.isEmpty())
        return std::nullopt;
    return command;
}

QByteArray encodeAnswer(const CommandAnswer& answer)
{
    const QJsonObject object { { "accepted", answer.accepted }, { "message", answer.message } };
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Looser than decodeCommand: only a bool "accepted" is required. A missing message reads as empty
// and other keys are ignored.
std::optional<CommandAnswer> decodeAnswer(const QByteArray& line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed());
    if (!document.isObject() || !document.object().value("accepted").isBool())
        return std::nullopt;
    return CommandAnswer { document.object().value("accepted").toBool(),
        document.object().value("message").toString() };
}
