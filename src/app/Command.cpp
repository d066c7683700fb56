// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Command.h"

#include "shell/Language.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

// The tools by the names the command line gives them, in the toolbar's words.
const std::vector<std::pair<QString, Tool>>& toolNames()
{
    static const std::vector<std::pair<QString, Tool>> names = {
        { "pen", Tool::pen },
        { "marker", Tool::highlighter },
        { "text", Tool::text },
        { "eraser", Tool::eraser },
        { "move", Tool::move },
        { "line", Tool::line },
        { "arrow", Tool::arrow },
        { "rectangle", Tool::rectangle },
        { "ellipse", Tool::ellipse },
        { "laser", Tool::laser },
    };
    return names;
}

QStringList toolChoices()
{
    QStringList choices;
    for (const auto& [name, tool] : toolNames())
        choices << name;
    return choices;
}

constexpr double smallestWidth = 1;
constexpr double largestWidth = 64;

// The value in its one spelling ("#DC2626", "12.5"), or nothing when it is
// not one the action takes.
std::optional<QString> canonicalValue(CommandAction action, const QString& value)
{
    switch (action) {
    case CommandAction::tool:
        if (toolNamed(value))
            return value;
        return std::nullopt;
    case CommandAction::color: {
        static const QRegularExpression hex("^#[0-9A-Fa-f]{6}$");
        if (!hex.match(value).hasMatch())
            return std::nullopt;
        return value.toUpper();
    }
    case CommandAction::width: {
        bool number = false;
        const double width = value.toDouble(&number);
        if (!number || !std::isfinite(width) || width < smallestWidth || width > largestWidth)
            return std::nullopt;
        return QString::number(width);
    }
    default:
        return std::nullopt;
    }
}

bool takesValue(CommandAction action)
{
    return action == CommandAction::tool || action == CommandAction::color || action == CommandAction::width;
}

// What a wrong or missing value of the action is told, with what it takes.
QString valueProblem(CommandAction action)
{
    switch (action) {
    case CommandAction::tool:
        return localized("tool에는 다음 중 하나를 써요: ", "tool takes one of: ") + toolChoices().join(", ");
    case CommandAction::color:
        return localized("color에는 '#RRGGBB' 꼴의 색을 써요. 예: '#DC2626'",
            "color takes a colour as '#RRGGBB', for example '#DC2626'");
    default:
        return localized("width에는 %1부터 %2까지의 수를 써요", "width takes a number from %1 to %2")
            .arg(smallestWidth)
            .arg(largestWidth);
    }
}

const std::vector<CommandActionInfo>& table()
{
    static const std::vector<CommandActionInfo> actions {
        { CommandAction::toggle, "toggle", {}, false, "start writing, or pause it (as Ctrl+Alt)",
            "필기를 시작하거나 멈춰요 (Ctrl+Alt와 같아요)" },
        { CommandAction::save, "save", {}, false, "save the notes with the screen under them (as Shift+S)",
            "필기를 아래 화면과 함께 저장해요 (Shift+S와 같아요)" },
        { CommandAction::clear, "clear", {}, false, "clear every note without saving (Ctrl+Z brings them back)",
            "저장하지 않고 필기를 모두 지워요 (Ctrl+Z로 되돌려요)" },
        { CommandAction::undo, "undo", {}, false, "take back the last note or clear",
            "마지막 필기나 지우기를 되돌려요" },
        { CommandAction::toolbar, "toolbar", {}, false, "show the toolbar", "도구 막대를 보여 줘요" },
        { CommandAction::focusToolbar, "focus-toolbar", {}, false,
            "give the toolbar the keyboard: Tab and the arrow keys move along it, Space and Return press, Esc "
            "gives the keys back",
            "도구 막대에 키보드를 줘요. Tab과 화살표 키로 옮겨 가고 Space와 Return으로 누르며, Esc로 키보드를 "
            "돌려줘요" },
        { CommandAction::capture, "capture", {}, false,
            "capture an area of the screen; ends once it is copied or saved (with the file), or cancelled with "
            "Esc (still 0)",
            "화면의 영역을 캡처해요. 복사하거나 저장하면(파일 이름과 함께) 끝나고, Esc로 취소해도 0이에요" },
        { CommandAction::record, "record", { "--area", "--microphone" }, false,
            "record the screen [--area] [--microphone]; ends once the recording runs",
            "화면을 녹화해요 [--area] [--microphone]. 녹화가 시작되면 끝나요" },
        { CommandAction::pauseRecording, "pause-recording", {}, false, "pause the recording", "녹화를 일시 정지해요" },
        { CommandAction::resumeRecording, "resume-recording", {}, false, "resume the paused recording",
            "일시 정지한 녹화를 이어 가요" },
        { CommandAction::stopRecording, "stop-recording", {}, false,
            "stop the recording and save the video; ends once it is saved, with its file",
            "녹화를 멈추고 동영상을 저장해요. 저장하면 파일 이름과 함께 끝나요" },
        { CommandAction::images, "images", {}, false, "open the images window", "이미지 창을 열어요" },
        { CommandAction::open, "open", {}, true, "open FILE... (PDF, video, or a saved page)",
            "FILE...을 열어요 (PDF, 동영상, 저장한 페이지)" },
        { CommandAction::permissions, "permissions", {}, false, "show the permission guide", "권한 안내를 보여 줘요" },
        { CommandAction::quit, "quit", {}, false, "save unsaved notes and quit",
            "저장하지 않은 필기를 저장하고 끝내요" },
        { CommandAction::tool, "tool", {}, false, "choose a tool and start writing: " + toolChoices().join(", "),
            "도구를 고르고 필기를 시작해요: " + toolChoices().join(", "), "TOOL", toolChoices() },
        { CommandAction::color, "color", {}, false, "choose the colour of the tool in use",
            "쓰고 있는 도구의 색을 골라요", "'#RRGGBB'" },
        { CommandAction::width, "width", {}, false,
            QString("choose the width of the tool in use, from %1 to %2").arg(smallestWidth).arg(largestWidth),
            QString("쓰고 있는 도구의 굵기를 골라요, %1부터 %2까지").arg(smallestWidth).arg(largestWidth), "N" },
    };
    return actions;
}

std::optional<CommandAction> actionNamed(const QString& name)
{
    for (const CommandActionInfo& entry : table()) {
        if (name == entry.name)
            return entry.action;
    }
    return std::nullopt;
}

QString nameOf(CommandAction action)
{
    for (const CommandActionInfo& entry : table()) {
        if (entry.action == action)
            return entry.name;
    }
    return QStringLiteral("start");
}

} // namespace

const std::vector<CommandActionInfo>& commandActions()
{
    return table();
}

std::optional<Tool> toolNamed(const QString& name)
{
    for (const auto& [known, tool] : toolNames()) {
        if (name == known)
            return tool;
    }
    return std::nullopt;
}

QColor colorOf(const Command& command)
{
    return QColor(command.value);
}

double widthOf(const Command& command)
{
    return command.value.toDouble();
}

std::variant<Command, HelpRequested, VersionRequested, CommandLineError> parseCommandLine(
    const QStringList& arguments, const QString& workingFolder)
{
    if (arguments.isEmpty())
        return Command {};
    const QString& first = arguments.front();
    if (first == "--help" || first == "-h" || first == "help")
        return HelpRequested {};
    if (first == "--version" || first == "-V")
        return VersionRequested {};
    const QDir here(workingFolder);
    const auto openFiles = [&here](const QStringList& files) {
        Command command;
        command.action = CommandAction::open;
        for (const QString& file : files)
            command.files.push_back(QDir::cleanPath(here.absoluteFilePath(file)));
        return command;
    };
    const std::optional<CommandAction> action = actionNamed(first);
    if (!action) {
        // "Open with" from a file manager: `quillmere FILE...`.
        if (!first.startsWith('-') && (first.contains('/') || QFileInfo::exists(here.absoluteFilePath(first))))
            return openFiles(arguments);
        return CommandLineError { localized("알 수 없는 동작: \"%1\" (quillmere --help에 동작 목록이 있어요)",
            "unknown action \"%1\" (quillmere --help lists them)")
                                      .arg(first) };
    }

    Command command;
    command.action = *action;
    const QStringList rest = arguments.mid(1);
    if (command.action == CommandAction::open) {
        if (rest.isEmpty())
            return CommandLineError { localized(
                "open에는 파일이 하나 이상 있어야 해요", "open needs at least one file") };
        return openFiles(rest);
    }
    if (takesValue(command.action)) {
        const std::optional<QString> value = rest.size() == 1 ? canonicalValue(command.action, rest[0]) : std::nullopt;
        if (!value)
            return CommandLineError { valueProblem(command.action) };
        command.value = *value;
        return command;
    }
    for (const QString& option : rest) {
        if (command.action == CommandAction::record && option == "--area")
            command.area = true;
        else if (command.action == CommandAction::record && option == "--microphone")
            command.microphone = true;
        else
            return CommandLineError {
                localized("%1 동작에 쓸 수 없는 인자예요: \"%2\"", "%1 does not take \"%2\"").arg(first, option)
            };
    }
    return command;
}

const std::vector<WritingKey>& writingKeys()
{
    static const std::vector<WritingKey> keys = {
        { "Ctrl+Alt", "start writing, or pause it", "필기를 시작하거나 멈춰요" },
        { "Shift+X", "pencil", "펜슬" },
        { "Shift+Z", "highlighter", "형광펜" },
        { "Shift+C", "text", "글쓰기" },
        { "Shift+D", "eraser", "지우개" },
        { "Shift+A", "shapes: the last one used, then line, arrow, rectangle and ellipse in turn",
            "도형: 마지막에 쓴 도형, 누를 때마다 선, 화살표, 사각형, 타원" },
        { "Shift+L", "laser pointer: a dot with a trail that fades within a second, never saved",
            "레이저 포인터: 1초 안에 사라지는 꼬리를 단 점, 저장되지 않아요" },
        { "Shift (dragging a shape)", "lines in 45° steps, squares and circles",
            "선은 45° 단위로, 사각형은 정사각형, 타원은 원으로" },
        { "Shift+S", "save the notes with the screen under them", "필기를 아래 화면과 함께 저장해요" },
        { "Ctrl+Z, Ctrl+Shift+Z", "undo, redo", "되돌리기, 다시 하기" },
        { "Escape", "clear every note without saving", "저장하지 않고 필기를 모두 지워요" },
        { "Right click", "pause writing; another right click resumes it",
            "필기를 멈춰요. 다시 오른쪽 클릭하면 이어서 써요" },
    };
    return keys;
}

QString commandHelp(bool korean)
{
    QString text = korean
        ? QString::fromUtf8("사용법: quillmere [ACTION [ARGS]]\n"
                            "        quillmere FILE...   (quillmere open FILE...과 같아요)\n\n"
                            "동작 없이 실행하면 Quillmere를 시작해요 (실행 중이면 도구 막대를 보여 줘요).\n"
                            "동작을 주면 실행 중인 Quillmere에 맡겨요. 실행 중이 아니면 Quillmere를 시작하고\n"
                            "동작을 해요. 단 save, clear, undo, 녹화 동작과 quit는 실패해요.\n\n"
                            "동작:\n")
        : QString("Usage: quillmere [ACTION [ARGS]]\n"
                  "       quillmere FILE...   (the same as quillmere open FILE...)\n\n"
                  "Without an action, starts Quillmere (or shows the toolbar of the running one).\n"
                  "With an action, asks the running Quillmere to do it. Where none runs, Quillmere starts\n"
                  "and does it, except for save, clear, undo, the recording ones and quit, which fail.\n\n"
                  "Actions:\n");
    for (const CommandActionInfo& entry : table())
        text += QString("  %1%2\n")
                    .arg(entry.value.isEmpty() ? entry.name : entry.name + ' ' + entry.value, -18)
                    .arg(korean ? entry.helpKorean : entry.helpEnglish);
    text += korean ? QString::fromUtf8("  --version         판 번호를 보여 줘요\n")
                   : QString("  --version         print the version\n");
    text += korean ? QString::fromUtf8("\n필기하는 동안의 키:\n") : QString("\nKeys while writing:\n");
    for (const WritingKey& key : writingKeys())
        text += QString("  %1 %2\n")
                    .arg(QString::fromUtf8(key.keys), -25)
                    .arg(korean ? QString::fromUtf8(key.korean) : QString(key.english));
    text += korean
        ? QString::fromUtf8("\n동작의 결과를 알게 되면 끝나요. 끝 상태: 동작을 했거나 할 일이 없었거나 "
                            "사용자가 취소했으면 0, 동작이 거절되거나 실패하면 1 (이유는 stderr로), "
                            "명령줄이 잘못되면 2.\n")
        : QString("\nEach action ends once its outcome is known. Exit status: 0 when it was done, there was\n"
                  "nothing to do or the user cancelled it; 1 when it was refused or failed (the reason\n"
                  "goes to stderr); 2 when the command line is wrong.\n");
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

int answerWaitMs(const Command& command)
{
    constexpr int minute = 60 * 1000;
    switch (command.action) {
    case CommandAction::capture:
    case CommandAction::open: // a password may be asked for
    case CommandAction::stopRecording:
    case CommandAction::quit: // a recording is saved first
        return 10 * minute;
    case CommandAction::record:
        return command.area ? 10 * minute : minute;
    case CommandAction::save:
    case CommandAction::pauseRecording:
    case CommandAction::resumeRecording:
        return minute;
    default:
        return 15 * 1000;
    }
}

QByteArray encodeCommand(const Command& command)
{
    QJsonObject object { { "action", nameOf(command.action) } };
    if (command.area)
        object["area"] = true;
    if (command.microphone)
        object["microphone"] = true;
    if (!command.files.isEmpty())
        object["files"] = QJsonArray::fromStringList(command.files);
    if (takesValue(command.action))
        object["value"] = command.value;
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<Command> decodeCommand(const QByteArray& line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QString name = object.value("action").toString();
    Command command;
    if (name != "start") {
        const std::optional<CommandAction> action = actionNamed(name);
        if (!action)
            return std::nullopt;
        command.action = *action;
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (key == "action")
            continue;
        if ((key == "area" || key == "microphone") && it->isBool() && command.action == CommandAction::record) {
            (key == "area" ? command.area : command.microphone) = it->toBool();
        } else if (key == "value" && it->isString() && takesValue(command.action)) {
            const std::optional<QString> value = canonicalValue(command.action, it->toString());
            if (!value)
                return std::nullopt;
            command.value = *value;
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
    if ((command.action == CommandAction::open && command.files.isEmpty())
        || (takesValue(command.action) && command.value.isEmpty()))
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
