// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(Workspace, RestartPassesArgumentsAsAList)
{
    const QStringList hostile { "; rm -rf ~", "$(touch pwned)", "two words", "\"quoted\"" };
    const ProcessCommand command = restartCommand("/opt/my app/quillmere", 4242, hostile);
    EXPECT_EQ(command.program, "/bin/sh");
    EXPECT_EQ(command.arguments.at(0), "-c");
    // The first two items are "-c" and the shell script. What follows reaches the shell as
    // separate positional parameters, which it does not parse as code.
    EXPECT_EQ(command.arguments.mid(2), QStringList({ "/opt/my app/quillmere", "4242" }) + hostile);
}

// The helper starts the program only once the old process has ended, with its
// arguments untouched.
TEST(Workspace, RestartWaitsForTheOldProcessThenStartsTheProgram)
{
    QTemporaryDir folder;
    const QString output = folder.filePath("args.txt");
    // The space in the name also tests that the program path stays in one piece.
    const QString script = folder.filePath("record args");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The script writes each argument it receives on a line of its own, to the file named by OUT.
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OUT\"\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcess oldInstance;
    // The sleep outlasts the two-second check below, so the process ends only when the test kills
    // it.
    oldInstance.start("sleep", { "60" });
    ASSERT_TRUE(oldInstance.waitForStarted(5000));

    const QStringList arguments { "$(touch pwned)", "two words", "; echo x" };
    const ProcessCommand command = restartCommand(script, oldInstance.processId(), arguments);
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("OUT", output);
    helper.setProcessEnvironment(environment);
    // If an argument were run as a command, "pwned" would be created in this folder, where the
    // last check looks for it.
    helper.setWorkingDirectory(folder.path());
    helper.start(command.program, command.arguments);
    ASSERT_TRUE(helper.waitForStarted(5000));
    EXPECT_FALSE(helper.waitForFinished(2000)) << "started while the old process still ran";
    EXPECT_FALSE(QFile::exists(output));

    oldInstance.kill();
    // Besides waiting, this reaps the child; a killed process that has not been reaped still holds
    // its process id.
    oldInstance.waitForFinished(5000);
    ASSERT_TRUE(helper.waitForFinished(10000));
    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The output ends with a newline, which would otherwise add an empty last entry.
    EXPECT_EQ(QString::fromUtf8(written.readAll()).split('\n', Qt::SkipEmptyParts), arguments);
    EXPECT_FALSE(QFile::exists(folder.filePath("pwned")));
}

TEST(Workspace, MovesAFileToTheFreedesktopTrash)
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QDir().mkpath(pictures);
    const QString page = pictures + "/page 1.png";
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("png");
    file.close();

    const QString trashed = systemWorkspace().moveToTrash(page);
    ASSERT_FALSE(trashed.isEmpty());
    EXPECT_FALSE(QFile::exists(page));
    EXPECT_TRUE(QFile::exists(trashed));
    EXPECT_TRUE(trashed.startsWith(QDir::homePath())) << trashed.toStdString();
    // The trash keeps files and their records in sibling folders. The expected record name holds
    // only if the trash has no earlier "page 1.png" that would force a new name.
    EXPECT_TRUE(QFile::exists(QFileInfo(trashed).dir().absoluteFilePath("../info/page 1.png.trashinfo")));
}

TEST(Workspace, AMissingFileIsNeitherTrashedNorRevealed)
{
    EXPECT_TRUE(systemWorkspace().moveToTrash(QDir::homePath() + "/nothing-here.png").isEmpty());
    EXPECT_FALSE(systemWorkspace().revealFile(QDir::homePath() + "/nothing-here.png"));
}

TEST(Workspace, RefusesUrlsWithoutAScheme)
{
    // "just words" parses as a relative path, so it has no scheme; the second URL is empty.
    EXPECT_FALSE(systemWorkspace().openUrl(QUrl("just words")));
    EXPECT_FALSE(systemWorkspace().openUrl(QUrl()));
}

} // namespace
