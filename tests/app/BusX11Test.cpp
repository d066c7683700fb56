// SPDX-License-Identifier: GPL-3.0-or-later
// The running program on the session bus, called as desktops and scripts call
// it (gdbus): org.freedesktop.Application and the command line's actions.

#include "pages/PageStore.h"
#include "support/PdfTestFiles.h"
#include "support/ServiceBus.h"
#include "support/X11Harness.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr char service[] = "org.quillmere.Quillmere";
constexpr char path[] = "/org/quillmere/Quillmere";

struct Called {
    bool ok = false;
    QString output; // the reply as gdbus prints it, or the error
};

Called call(const ServiceBus& bus, const QString& method, const QStringList& arguments)
{
    QProcess gdbus;
    gdbus.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    gdbus.setProcessEnvironment(environment);
    gdbus.start("gdbus",
        QStringList { "call", "--session", "--timeout", "20", "--dest", service, "--object-path", path, "--method",
            method }
            + arguments);
    // The program is another process: waiting here blocks nobody it needs.
    gdbus.waitForFinished(30000);
    return { gdbus.exitStatus() == QProcess::NormalExit && gdbus.exitCode() == 0,
        QString::fromUtf8(gdbus.readAll()).trimmed() };
}

TEST(BusProgram, DesktopsAndScriptsReachTheProgramByItsId)
{
    ServiceBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon started";
    QTemporaryDir logs;
    ChildProcess program({ "env", "DISPLAY=" + X11Session::current()->display(), "QT_QPA_PLATFORM=xcb",
                             "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "LANGUAGE=en", QUILLMERE_EXECUTABLE },
        logs.filePath("program.log"));
    const QString run = QString(service) + ".Run";
    ASSERT_TRUE(X11Session::waitFor([&] { return call(bus, run, { "pause-recording", "[]" }).ok; }, 60000));

    // The command line's actions, answered as the command line answers.
    EXPECT_EQ(call(bus, run, { "undo", "[]" }).output, "(true, 'nothing to undo')");
    const Called unknown = call(bus, run, { "frobnicate", "[]" });
    EXPECT_TRUE(unknown.output.startsWith("(false, 'unknown action")) << unknown.output.toStdString();
    const Called relative = call(bus, run, { "open", "['notes.pdf']" });
    EXPECT_TRUE(relative.output.startsWith("(false, 'open takes absolute paths")) << relative.output.toStdString();

    // The desktop entry's actions: Toggle writing, then Save keeps the (empty) session's state.
    const QString application = "org.freedesktop.Application.";
    EXPECT_TRUE(call(bus, application + "ActivateAction", { "toggle", "[]", "{}" }).ok);
    const Called bogus = call(bus, application + "ActivateAction", { "rm", "[]", "{}" });
    EXPECT_FALSE(bogus.ok);
    EXPECT_TRUE(bogus.output.contains("InvalidArgs")) << bogus.output.toStdString();
    EXPECT_TRUE(call(bus, application + "Activate", { "{}" }).ok);

    // Open from a file manager: a PDF opens in its window; what is no file is refused with the reason.
    QTemporaryDir files;
    const QString pdf = PdfTestFiles::make(files.path(), PdfTestFiles::Variant::classic, "lecture.pdf");
    EXPECT_TRUE(call(bus, application + "Open", { QString("['file://%1']").arg(pdf), "{}" }).ok);
    const Called missing = call(bus, application + "Open", { "['file:///nowhere/gone.pdf']", "{}" });
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.output.contains("Error.Refused") && missing.output.contains("gone.pdf"))
        << missing.output.toStdString();
    const Called web = call(bus, application + "Open", { "['https://example.invalid/a.pdf']", "{}" });
    EXPECT_FALSE(web.ok);

    // Quit through the bus ends the program.
    EXPECT_EQ(call(bus, run, { "quit", "[]" }).output, "(true, '')");
    EXPECT_EQ(program.wait(15000), 0);
}

} // namespace
