// SPDX-License-Identifier: GPL-3.0-or-later
// Quillmere: a tray utility without a main window or a taskbar entry.
// `quillmere ACTION [ARGS]` hands the action to the running program; without
// one running, the program starts (and then does the action).

#include "app/AppDelegate.h"
#include "app/BusService.h"
#include "app/Command.h"
#include "app/DelegateCommands.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "memo/ShellMessages.h"
#include "platform/DesktopShortcuts.h"
#include "platform/Permissions.h"
#include "platform/PlatformLoader.h"
#include "shell/Language.h"
#include "shell/QtLanguage.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTimer>

#include <cstdio>

namespace {

void say(std::FILE* stream, const QString& text)
{
    if (!text.isEmpty())
        std::fprintf(stream, "quillmere: %s\n", text.toLocal8Bit().constData());
}

// The answer of the running program, as the exit status of this start.
int report(const CommandAnswer& answer)
{
    say(answer.accepted ? stdout : stderr, answer.message);
    return answer.accepted ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Read before any display is opened: `--help` and mistakes need none.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const auto parsed = parseCommandLine(arguments, QDir::currentPath());
    if (std::holds_alternative<HelpRequested>(parsed)) {
        std::fputs(commandHelp(isKorean()).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (std::holds_alternative<VersionRequested>(parsed)) {
        std::printf("quillmere %s\n", QUILLMERE_VERSION);
        return 0;
    }
    // A mistake in the command line, as other command-line programs tell it apart from a refusal.
    constexpr int usageError = 2;
    if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
        say(stderr, error->message);
        return usageError;
    }
    const Command command = std::get<Command>(parsed);

    SingleInstance instance;
    const Handover handover = instance.send(command);
    if (handover.outcome == Handover::Outcome::answered)
        return report(handover.answer);
    if (needsRunningProgram(command.action)) {
        say(stderr,
            handover.outcome == Handover::Outcome::cannotCheck
                ? localized("실행 중인 Quillmere에 닿을 수 없어요: ", "cannot reach a running Quillmere: ")
                    + handover.problem
                : localized("Quillmere가 실행 중이 아니에요", "Quillmere is not running"));
        return 1;
    }
    if (handover.outcome == Handover::Outcome::cannotCheck)
        say(stderr,
            localized("이미 실행 중인지 확인하지 못한 채 시작해요: ", "starting without the single-instance check: ")
                + handover.problem);

    // Our windows are X windows: in a Wayland session Qt must not pick its Wayland backend.
    if (!PlatformLoader::prepareQtBackend())
        return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillmere");
    QApplication::setOrganizationName("Quillmere");
    QApplication::setDesktopFileName(QUILLMERE_APP_ID);
    QIcon windowIcon;
    for (const int size : { 16, 32, 64, 256 })
        windowIcon.addFile(QString(":/icons/quillmere-%1.png").arg(size));
    QApplication::setWindowIcon(QIcon::fromTheme(QUILLMERE_APP_ID, windowIcon));
    QApplication::setQuitOnLastWindowClosed(false);
    applyQtLanguage();
    PlatformLoader::shareClipboardWithDesktop();

    ShellMessages messages;
    AppDelegate delegate(systemPermissions(), messages);
    DelegateCommands commands(delegate);
    BusService bus;
    if (handover.outcome == Handover::Outcome::nobodyListens) {
        instance.onCommand
            = [&commands](const Command& later, const SingleInstance::Reply& reply) { commands.perform(later, reply); };
        instance.listen();
        // The same commands from the session bus, under the program's id.
        bus.onCommand = [&commands](const Command& call, const BusService::Reply& reply) { commands.perform(call, reply); };
        if (QString problem; !bus.start(&problem))
            say(stderr, localized("세션 버스에 올리지 못했어요: ", "not on the session bus: ") + problem);
        // Where the desktop keeps global shortcuts itself (KDE on Wayland), the toggle is one of them.
        DesktopShortcuts::registerToggle(
            localized("필기 시작/멈춤", "Toggle writing"), [&commands] { commands.toggleWriting(); });
    }
    // Only the one Quillmere that owns the socket may take what an earlier one left.
    if (instance.listening())
        delegate.recoverLeftovers();
    QuitSignals quitSignals;
    quitSignals.onQuit = [&delegate] { delegate.quit(); };
    delegate.didFinishLaunching();
    // After the session's start, which is queued the same way.
    if (command.action != CommandAction::start)
        QTimer::singleShot(0, &delegate, [&commands, command] {
            commands.perform(command, [](const CommandAnswer& answer) { say(stderr, answer.message); });
        });
    return app.exec();
}
