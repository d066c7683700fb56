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
    const ProcessCommand command = restartCommand("/opt/my app/quillmere", hostile);
    EXPECT_EQ(command.program, "/bin/sh");
    EXPECT_EQ(command.arguments.mid(0, 2), (QStringList { "-c", "sleep 1; exec \"$0\" \"$@\"" }));
    EXPECT_EQ(command.arguments.mid(2), QStringList { "/opt/my app/quillmere" } + hostile);
}

TEST(Workspace, RestartCommandStartsTheProgramWithItsArgumentsUntouched)
{
    QTemporaryDir folder;
    const QString output = folder.filePath("args.txt");
    const QString script = folder.filePath("record args");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OUT\"\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QStringList arguments { "$(touch pwned)", "two words", "; echo x" };
    const ProcessCommand command = restartCommand(script, arguments);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("OUT", output);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder.path());
    process.start(command.program, command.arguments);
    ASSERT_TRUE(process.waitForFinished(5000));

    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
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
    EXPECT_TRUE(QFile::exists(QFileInfo(trashed).dir().absoluteFilePath("../info/page 1.png.trashinfo")));
}

TEST(Workspace, AMissingFileIsNeitherTrashedNorRevealed)
{
    EXPECT_TRUE(systemWorkspace().moveToTrash(QDir::homePath() + "/nothing-here.png").isEmpty());
    EXPECT_FALSE(systemWorkspace().revealFile(QDir::homePath() + "/nothing-here.png"));
}

TEST(Workspace, RefusesUrlsWithoutAScheme)
{
    EXPECT_FALSE(systemWorkspace().openUrl(QUrl("just words")));
    EXPECT_FALSE(systemWorkspace().openUrl(QUrl()));
}

} // namespace
