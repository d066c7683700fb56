// Quillmere: a tray utility without a main window or a taskbar entry.

#include "app/AppDelegate.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "memo/ShellMessages.h"
#include "platform/Permissions.h"
#include "shell/QtLanguage.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillmere");
    QApplication::setOrganizationName("Quillmere");
    QApplication::setDesktopFileName("quillmere");
    QApplication::setQuitOnLastWindowClosed(false);
    applyQtLanguage();

    SingleInstance instance;
    if (!instance.claim())
        return 0;

    ShellMessages messages;
    AppDelegate delegate(systemPermissions(), messages);
    instance.onReopen = [&delegate] { delegate.reopen(); };
    QuitSignals quitSignals;
    quitSignals.onQuit = [&delegate] { delegate.quit(); };
    delegate.didFinishLaunching();
    return app.exec();
}
