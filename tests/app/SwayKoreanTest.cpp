// SPDX-License-Identifier: GPL-3.0-or-later
// Korean typed into a text note on sway, in the program as a user starts it: the overlay is a
// layer of the desktop, so the desktop's input method composes for its text field through
// text-input-v3. The rig's input method (tests/support/wayland-input-method, on input-method-v2
// as fcitx5 or ibus speak it) sends what a Hangul engine sends while "gksrmf" is typed: 하 and 한
// in composition, 한 committed, 그 and 글 in composition, 글 committed. The saved page's record
// holds the note.

#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "support/WaylandRig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The records of today's pages that hold `text`.
QStringList recordsHolding(const QString& text)
{
    QStringList found;
    for (const QString& page : PageStore::pages(PageStore::currentBundle())) {
        if (readText(PageStore::recordFile(page)).contains(text))
            found << PageStore::recordFile(page);
    }
    return found;
}

TEST(SwayKorean, TheDesktopsInputMethodComposesATextNoteOnTheLayer)
{
    SwaySession* sway = SwaySession::current();
    if (!sway)
        GTEST_SKIP() << SwaySession::unavailableReason().toStdString();
    Defaults::set("permissions.dontShow", true); // the guide's window would cover the screen
    WaylandTestClient below = sway->startNativeClient(QColor("#3060c0"));
    QTemporaryDir logs;
    const QString programLog = logs.filePath("program.log");
    const QString methodLog = logs.filePath("input-method.log");
    const QStringList desktop = QStringList { "-u", "QT_QPA_PLATFORM", "LANGUAGE=ko" } + sway->sessionEnvironment();
    ChildProcess program(QStringList { "env" } + desktop + QStringList { QUILLMERE_EXECUTABLE }, programLog);
    const auto command = [&](const QStringList& action) {
        return QProcess::execute("env", desktop + QStringList { QUILLMERE_EXECUTABLE } + action);
    };
    const auto logsText = [&] {
        return ("program:\n" + readText(programLog) + "\ninput method:\n" + readText(methodLog)).toStdString();
    };
    ASSERT_TRUE(X11Session::waitFor([&] { return command({ "pause-recording" }) == 0; }, 60000)) << logsText();
    const std::unique_ptr<ChildProcess> method = sway->startInputMethod(
        { "preedit", "하", "preedit", "한", "commit", "한", "preedit", "그", "preedit", "글", "commit", "글" },
        methodLog);
    ASSERT_TRUE(X11Session::waitFor([&] { return readText(methodLog).contains("ready"); }, 10000)) << logsText();

    ASSERT_EQ(command({ "tool", "text" }), 0) << logsText();
    // A click on the layer opens a text field there; the layer then takes the keyboard, and with
    // it the compositor's text input, which activates the input method.
    ASSERT_TRUE(X11Session::waitFor(
        [&] {
            if (readText(methodLog).contains("active"))
                return true;
            sway->click({ 400, 300 });
            return X11Session::waitFor([&] { return readText(methodLog).contains("active"); }, 2000);
        },
        20000))
        << logsText();
    ASSERT_TRUE(X11Session::waitFor([&] { return readText(methodLog).contains("sent"); }, 10000)) << logsText();
    EXPECT_TRUE(below.presses().isEmpty()) << "the click went to the layer, not below it";

    // Saving ends the text field: the note is what the input method committed, no composition left.
    ASSERT_EQ(command({ "save" }), 0) << logsText();
    EXPECT_TRUE(X11Session::waitFor([&] { return !recordsHolding("\"한글\"").isEmpty(); }, 10000))
        << "records with 한: " << recordsHolding("한").join(", ").toStdString() << "\n"
        << logsText();

    ASSERT_EQ(command({ "quit" }), 0);
    EXPECT_EQ(program.wait(20000), 0) << logsText();
}

} // namespace
