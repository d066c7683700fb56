// Runs Quillmere inside a private X server (Xvfb with a compositor and a tray
// host), with HOME and the XDG folders in a temporary directory, walks through
// what it can do and prints the path of a screenshot after each step.
//
//     quillmere-demo <output folder>

#include "app/AppDelegate.h"
#include "platform/Defaults.h"
#include "shell/Toast.h"
#include "support/TestEnvironment.h"
#include "support/X11Harness.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

class Demo {
public:
    Demo(X11Session& x, QString folder)
        : m_x(x)
        , m_folder(std::move(folder))
    {
    }

    // Saves a screenshot of the whole screen for this step and prints its path.
    void shoot(const QString& name, const QString& what)
    {
        QTest::qWait(250); // let the compositor draw the last change
        const QString path = QDir(m_folder).filePath(QString("%1-%2.png").arg(++m_step, 2, 10, QChar('0')).arg(name));
        if (m_x.screenshot().save(path))
            std::printf("%s: %s\n", qPrintable(what), qPrintable(path));
        else
            std::printf("%s: could not save %s\n", qPrintable(what), qPrintable(path));
        std::fflush(stdout);
    }

    bool openTrayMenu(AppDelegate& delegate)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QPoint icon = delegate.statusItem()->geometry().center();
            m_x.click(icon.x(), icon.y(), 3);
            if (X11Session::waitFor([&] { return delegate.menu()->isVisible(); }, 1500))
                return true;
        }
        return false;
    }

private:
    X11Session& m_x;
    QString m_folder;
    int m_step = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const QString folder = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("demo-output")).absolutePath();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "demo: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    TestEnvironment environment;
    std::unique_ptr<X11Session> x;
    try {
        x = std::make_unique<X11Session>(X11Options { .compositor = true, .trayHost = true });
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "demo: cannot start the private X server: %s\n", failure.what());
        return 1;
    }
    x->exportEnvironment();

    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillmere");
    QApplication::setQuitOnLastWindowClosed(false);
    AppDelegate delegate;
    delegate.didFinishLaunching();
    Demo demo(*x, folder);

    if (!X11Session::waitFor([&] { return !delegate.statusItem()->geometry().isEmpty(); }, 10000)) {
        std::fprintf(stderr, "demo: the tray icon did not appear\n");
        return 1;
    }
    std::printf("demo: Quillmere runs on %s; screenshots go to %s\n", qPrintable(x->display()), qPrintable(folder));
    demo.shoot("tray-icon", "The tray icon (bottom left, in the tray host's panel)");

    for (const char* language : { "en", "ko" }) {
        Defaults::set("app.lang", language);
        if (demo.openTrayMenu(delegate)) {
            demo.shoot(QString("tray-menu-%1").arg(language), QString("The tray menu (app.lang = %1)").arg(language));
            delegate.menu()->close();
        } else {
            std::printf("demo: the tray menu did not open\n");
        }
        x->moveMouse(720, 300);
        delegate.toggleSceneDetection();
        demo.shoot(QString("toast-%1").arg(language),
            QString("A toast: scene detection switched (app.lang = %1)").arg(language));
        X11Session::waitFor([] { return !Toast::window()->isVisible(); }, 3000);
    }
    return 0;
}
