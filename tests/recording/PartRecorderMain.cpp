// SPDX-License-Identifier: GPL-3.0-or-later
// Records one part of the screen into the file named on the command line until
// it is killed: the recording tests end it with SIGKILL and read what is left.

#include "platform/ScreenGrab.h"
#include "platform/Screens.h"
#include "recording/ScreenRecorder.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2 || Screens::all().empty())
        return 2;
    const ScreenInfo screen = Screens::all().front();
    ScreenRecorder recorder;
    PartRequest request;
    request.displayID = ScreenGrab::displayID(screen).value_or(0);
    request.scale = screen.scale;
    request.file = QString::fromLocal8Bit(argv[1]);
    recorder.start(request, [](const std::optional<QString>& error) {
        if (error) {
            std::fprintf(stderr, "%s\n", qPrintable(*error));
            QApplication::exit(1);
        }
    });
    return app.exec();
}
