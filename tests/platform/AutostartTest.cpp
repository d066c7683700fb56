// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

TEST(Autostart, ExecQuotesAndEscapesWhatTheDesktopEntryRulesReserve)
{
    // Escaping happens twice, once for the quotes and once for the file's strings: $ becomes \$
    // and then \\$, and one backslash ends as four. A percent sign is doubled without needing
    // quotes. A line break cannot be written, so the result is empty.
    const struct {
        QString program;
        QString exec;
    } cases[] = {
        { "/usr/bin/quillmere", "/usr/bin/quillmere" },
        { "/opt/my app/quillmere", "\"/opt/my app/quillmere\"" },
        { "/opt/a$b/quillmere", "\"/opt/a\\\\$b/quillmere\"" },
        { "/opt/say \"hi\"/q", "\"/opt/say \\\\\"hi\\\\\"/q\"" },
        { "/opt/back\\slash", "\"/opt/back\\\\\\\\slash\"" },
        { "/opt/100%/quillmere", "/opt/100%%/quillmere" },
        { "/opt/two\nlines", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Autostart::execValue(c.program), c.exec) << c.program.toStdString();
    EXPECT_TRUE(Autostart::entryText("/opt/two\nlines").isEmpty());
}

// TryExec names the program itself, so the entry falls silent once the program is uninstalled.
TEST(Autostart, TheEntryValidatesAndNamesTheProgramToTry)
{
    const QString text = Autostart::entryText("/opt/my app/quill\\mere");
    EXPECT_TRUE(text.contains("\nTryExec=/opt/my app/quill\\\\mere\n")) << text.toStdString();
    ASSERT_TRUE(Autostart::setEnabled(true, "/opt/my app/quillmere"));
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start("desktop-file-validate", { Autostart::entryPath() });
    ASSERT_TRUE(validate.waitForFinished(10000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    EXPECT_TRUE(Autostart::setEnabled(false, "/opt/my app/quillmere"));
}

TEST(Autostart, TheEntryTurnsOnAndOffAndDesktopSwitchesCount)
{
    const QString path = Autostart::entryPath();
    EXPECT_TRUE(path.startsWith(QDir::homePath())) << "under the test's own home";
    EXPECT_FALSE(Autostart::enabled());
    ASSERT_TRUE(Autostart::setEnabled(true, "/usr/bin/quillmere"));
    EXPECT_TRUE(Autostart::enabled());
    EXPECT_TRUE(Autostart::setEnabled(true, "/usr/bin/quillmere")) << "writing it again is fine";

    // The file exists in both rounds, yet either line alone makes the entry count as off.
    for (const QByteArray switchedOff : { "Hidden=true", "X-GNOME-Autostart-enabled=false" }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nExec=quillmere\n" + switchedOff + "\n");
        file.close();
        EXPECT_FALSE(Autostart::enabled()) << switchedOff.constData();
    }
    ASSERT_TRUE(Autostart::setEnabled(false, "/usr/bin/quillmere"));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(Autostart::setEnabled(false, "/usr/bin/quillmere")) << "nothing to remove is no failure";
}

} // namespace
