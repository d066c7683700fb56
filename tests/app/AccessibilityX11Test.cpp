// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader reads of the running program: its accessibility tree
// through AT-SPI, on a private session bus, as python3-pyatspi walks it.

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
    QString role, name, description;
};

std::vector<Node> readTree(const QString& output)
{
    std::vector<Node> nodes;
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.trimmed().split('|');
        if (fields.size() < 4)
            continue;
        nodes.push_back({ int(line.indexOf(QRegularExpression("\\S"))) / 2, fields[0], fields[1], fields[2] });
    }
    return nodes;
}

TEST(Accessibility, TheToolbarIsARowOfNamedPushButtonsWithTheirHints)
{
    ServiceBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon started";
    QTemporaryDir logs;
    ChildProcess program({ "env", "DISPLAY=" + X11Session::current()->display(), "QT_QPA_PLATFORM=xcb",
                             "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                             "LANGUAGE=en", QUILLMERE_EXECUTABLE },
        logs.filePath("program.log"));

    QProcess reader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    reader.setProcessEnvironment(environment);
    std::vector<Node> tree;
    // The toolbar is built a moment after the application shows up on the bus, and the
    // permission guide is offered at the first start 0.6 s later.
    const auto has = [&tree](const QString& role, const QString& name) {
        return std::any_of(tree.begin(), tree.end(), [&](const Node& n) { return n.role == role && n.name == name; });
    };
    for (int attempt = 0; attempt < 20; ++attempt) {
        reader.start("/usr/bin/python3", { ATSPI_TREE_SCRIPT, "Quillmere", "15" });
        ASSERT_TRUE(reader.waitForFinished(30000));
        tree = readTree(QString::fromUtf8(reader.readAllStandardOutput()));
        if (has("filler", "Quillmere toolbar") && has("dialog", "Quillmere permissions"))
            break;
        QTest::qWait(500);
    }
    ASSERT_FALSE(tree.empty()) << QString::fromUtf8(reader.readAllStandardError()).toStdString();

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

} // namespace
