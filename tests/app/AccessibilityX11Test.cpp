// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader reads of the running program: its accessibility tree
// through AT-SPI, on a private session bus, as python3-pyatspi walks it.

#include "platform/Defaults.h"
#include "support/ServiceBus.h"
#include "support/X11Harness.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Node {
    int depth = 0;
    QString role, name, description, states;
};

std::vector<Node> readTree(const QString& output)
{
    std::vector<Node> nodes;
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.trimmed().split('|');
        if (fields.size() < 4)
            continue;
        nodes.push_back(
            { int(line.indexOf(QRegularExpression("\\S"))) / 2, fields[0], fields[1], fields[2], fields[3] });
    }
    return nodes;
}

// The program with its accessibility on, on `bus`.
ChildProcess startProgram(const ServiceBus& bus, const QTemporaryDir& logs)
{
    return ChildProcess({ "env", "DISPLAY=" + X11Session::current()->display(), "QT_QPA_PLATFORM=xcb",
                            "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                            "LANGUAGE=en", QUILLMERE_EXECUTABLE },
        logs.filePath("program.log"));
}

// The program's tree as a screen reader reads it now (empty when it is not on the bus yet).
std::vector<Node> treeOf(const ServiceBus& bus, QString* problem = nullptr)
{
    QProcess reader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    reader.setProcessEnvironment(environment);
    reader.start("/usr/bin/python3", { ATSPI_TREE_SCRIPT, "Quillmere", "15" });
    if (!reader.waitForFinished(30000))
        return {};
    if (problem)
        *problem = QString::fromUtf8(reader.readAllStandardError());
    return readTree(QString::fromUtf8(reader.readAllStandardOutput()));
}

TEST(Accessibility, TheToolbarIsARowOfNamedPushButtonsWithTheirHints)
{
    ServiceBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon started";
    QTemporaryDir logs;
    ChildProcess program = startProgram(bus, logs);

    std::vector<Node> tree;
    QString problem;
    // The toolbar is built a moment after the application shows up on the bus, and the
    // permission guide is offered at the first start 0.6 s later.
    const auto has = [&tree](const QString& role, const QString& name) {
        return std::any_of(tree.begin(), tree.end(), [&](const Node& n) { return n.role == role && n.name == name; });
    };
    for (int attempt = 0; attempt < 20; ++attempt) {
        tree = treeOf(bus, &problem);
        if (has("filler", "Quillmere toolbar") && has("dialog", "Quillmere permissions"))
            break;
        QTest::qWait(500);
    }
    ASSERT_FALSE(tree.empty()) << problem.toStdString();

    // Every button of the bar, under the named toolbar window.
    const auto toolbar
        = std::find_if(tree.begin(), tree.end(), [](const Node& n) { return n.name == "Quillmere toolbar"; });
    ASSERT_NE(toolbar, tree.end());
    std::map<QString, Node> buttons;
    for (auto node = toolbar + 1; node != tree.end() && node->depth > toolbar->depth; ++node) {
        EXPECT_NE(node->role, "label") << "a caption is the button's name, not a node of its own";
        if (node->role == "push button")
            buttons[node->name] = *node;
    }
    for (const char* name :
        { "Exit", "Pin", "Language", "Open video", "Record", "Open PDF", "Images", "Save", "Capture", "Font", "Move",
            "Eraser", "Clear", "Color", "Size", "Marker", "Pencil", "Text", "Shapes", "Laser", "Start" })
        EXPECT_TRUE(buttons.count(name)) << name;
    EXPECT_EQ(buttons["Save"].description, "Save (Shift + S)");
    EXPECT_EQ(buttons["Pencil"].description, "Pencil (Shift + X)");
    EXPECT_EQ(buttons["Laser"].description, "Laser pointer · a dot that fades within a second (Shift + L)");
    EXPECT_TRUE(buttons["Start"].description.contains("Control + Alt")) << buttons["Start"].description.toStdString();

    // The permission guide offered at the first start names its controls too.
    const auto guide = std::find_if(tree.begin(), tree.end(), [](const Node& n) { return n.role == "dialog"; });
    ASSERT_NE(guide, tree.end());
    EXPECT_EQ(guide->name, "Quillmere permissions");
    for (auto node = guide + 1; node != tree.end() && node->depth > guide->depth; ++node) {
        if (node->role == "push button" || node->role == "check box")
            EXPECT_FALSE(node->name.isEmpty()) << "an unnamed control in the guide";
    }
    program.stop();
}

// The toolbar's button that has the keyboard, as a screen reader reads it ("" for none).
QString focusedButton(const ServiceBus& bus)
{
    for (const Node& node : treeOf(bus)) {
        if (node.role == "push button" && node.states.split(',').contains("focused"))
            return node.name;
    }
    return {};
}

bool exitsWithZero(const QStringList& command)
{
    QProcess process;
    process.start(command.front(), command.mid(1));
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

TEST(Accessibility, ACommandAndTheDesktopsActivationGiveTheToolbarTheKeyboard)
{
    // The permission guide, offered at the first start, would take the keys.
    Defaults::set("permissions.dontShow", true);
    ServiceBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon started";
    QTemporaryDir logs;
    ChildProcess program = startProgram(bus, logs);
    X11Session& x11 = *X11Session::current();
    const auto focusIs = [&bus](const QString& name) {
        return X11Session::waitFor([&] { return focusedButton(bus) == name; }, 20000);
    };
    const auto toolbarShown = [&bus] {
        const std::vector<Node> tree = treeOf(bus);
        return std::any_of(tree.begin(), tree.end(), [](const Node& n) { return n.name == "Start"; });
    };
    ASSERT_TRUE(X11Session::waitFor(toolbarShown, 60000)) << "the toolbar on the bus";

    // As a launcher activates a running program: org.freedesktop.Application.Activate.
    ASSERT_TRUE(exitsWithZero({ "env", "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "gdbus", "call", "--session",
        "--dest", "org.quillmere.Quillmere", "--object-path", "/org/quillmere/Quillmere", "--method",
        "org.freedesktop.Application.Activate", "{}" }));
    EXPECT_TRUE(focusIs("Start")) << focusedButton(bus).toStdString();
    // Escape gives the keys back.
    x11.tapKey(x11.keycodeOf(0xff1b));
    EXPECT_TRUE(focusIs("")) << focusedButton(bus).toStdString();

    // A desktop shortcut's command.
    ASSERT_TRUE(exitsWithZero({ QUILLMERE_EXECUTABLE, "focus-toolbar" }));
    ASSERT_TRUE(focusIs("Start")) << focusedButton(bus).toStdString();
    x11.tapKey(x11.keycodeOf(0xff53)); // Right: along the bar
    QString next;
    EXPECT_TRUE(X11Session::waitFor(
        [&] {
            next = focusedButton(bus);
            return !next.isEmpty() && next != "Start";
        },
        20000))
        << next.toStdString();
    x11.tapKey(x11.keycodeOf(0xff51)); // Left: back
    EXPECT_TRUE(focusIs("Start")) << focusedButton(bus).toStdString();

    // Space presses the button: writing starts, and the button turns green on the screen.
    constexpr int toolbarLevel = 5;
    const std::optional<QRect> toolbar = x11.shownAtLevel(toolbarLevel);
    ASSERT_TRUE(toolbar);
    const auto showsActiveGreen = [&] {
        const QImage shown = x11.screenshot(*toolbar);
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                if (std::abs(pixel.red() - 22) < 8 && std::abs(pixel.green() - 163) < 8
                    && std::abs(pixel.blue() - 74) < 8)
                    return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(showsActiveGreen());
    x11.tapKey(x11.keycodeOf(0x20));
    EXPECT_TRUE(X11Session::waitFor(showsActiveGreen, 20000)) << "writing started";
    // Read out as what it is now (the writing session then takes the keys, for its shortcuts).
    const std::vector<Node> tree = treeOf(bus);
    EXPECT_TRUE(std::any_of(
        tree.begin(), tree.end(), [](const Node& n) { return n.role == "push button" && n.name == "Active"; }));
    x11.saveArtifact(x11.screenshot(), "accessibility-toolbar-pressed-from-the-keyboard");
    program.stop();
    Defaults::remove("permissions.dontShow");
}

} // namespace
