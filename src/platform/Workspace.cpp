// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Workspace.h"

#include "formats/FileNames.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// kill -0 sends no signal and just tests whether the process exists. 100 turns of 0.1 s make the
// 10 s limit, after which the program starts even if the old one still runs. The shift drops the
// process ID, so "$@" holds the arguments alone.
const QString restartScript = "sleep 1; i=0; while [ $i -lt 100 ] && kill -0 \"$1\" 2>/dev/null; "
                              "do sleep 0.1; i=$((i+1)); done; shift; exec \"$0\" \"$@\"";

class SystemWorkspace final : public Workspace {
public:
    bool openUrl(const QUrl& url) override
    {
        // A relative URL such as "notes.txt" can be valid yet has no scheme, and is refused.
        return url.isValid() && !url.scheme().isEmpty() && QDesktopServices::openUrl(url);
    }

    bool revealFile(const QString& path) override
    {
        const QFileInfo file(path);
        if (!file.exists())
            return false;
        const QString uri = QUrl::fromLocalFile(file.absoluteFilePath()).toString();
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems");
        call << QStringList { uri } << QString();
        // Blocks the calling thread for up to 3 s. An error reply or a timeout falls through to
        // opening the folder.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
    }

    QString moveToTrash(const QString& path) override { return moveFileToTrash(path); }

    bool restart(const QStringList& arguments) override
    {
        const ProcessCommand command
            = restartCommand(QCoreApplication::applicationFilePath(), QCoreApplication::applicationPid(), arguments);
        // True means that the shell was started; whether the program comes up later isn't known
        // here.
        return QProcess::startDetached(command.program, command.arguments);
    }
};

// "NAME", then "STEM.2.EXT", "STEM.3.EXT", ...: a name in the Trash's files folder.
QByteArray trashedName(const QByteArray& name, int attempt)
{
    if (attempt == 1)
        return name;
    const qsizetype dot = name.lastIndexOf('.');
    const qsizetype at = dot > 0 ? dot : name.size();
    return name.left(at) + "." + QByteArray::number(attempt) + name.mid(at);
}

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// Qt's Trash reaches only names it can spell, so a file whose name is not
// UTF-8 goes into the home Trash here, by its bytes, as the freedesktop Trash
// describes it: the record of where it came from is made first, under a name
// no other trashed file has, then the file is renamed into the Trash. A file
// on another file system than the Trash stays where it is.
QString moveToHomeTrash(const QString& path, const QString& data)
{
    const QByteArray source = FileNames::bytes(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    const QByteArray trash = FileNames::bytes(data) + "/Trash";
    for (const QByteArray& folder : { trash, trash + "/files", trash + "/info" }) {
        if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
            return {};
    }
    const QByteArray name = source.mid(source.lastIndexOf('/') + 1);
    const QByteArray record = "[Trash Info]\nPath=" + source.toPercentEncoding("/")
        + "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1() + "\n";
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QByteArray trashed = trashedName(name, attempt);
        const QByteArray info = trash + "/info/" + trashed + ".trashinfo";
        const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return {};
        const bool written = writeAll(fd, record) && ::fsync(fd) == 0;
        if (::close(fd) != 0 || !written) {
            ::unlink(info.constData());
            return {};
        }
        const QByteArray target = trash + "/files/" + trashed;
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
            return FileNames::text(target);
        const bool taken = errno == EEXIST;
        ::unlink(info.constData());
        if (!taken)
            return {};
    }
    return {};
}

} // namespace

Workspace& systemWorkspace()
{
    static SystemWorkspace workspace;
    return workspace;
}

void openWebPage(const QUrl& url, std::function<void()> failed)
{
    const QString opener = QStandardPaths::findExecutable("xdg-open");
    if (opener.isEmpty()) {
        if (!systemWorkspace().openUrl(url))
            failed();
        return;
    }
    // Not owned by the application, so that quitting does not end a browser
    // that xdg-open is still waiting for; it goes once xdg-open has ended.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({ QString::fromLatin1(url.toEncoded()) });
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, QCoreApplication::instance(),
        [process, failed](int code, QProcess::ExitStatus status) {
            process->deleteLater();
            if (status != QProcess::NormalExit || code != 0)
                failed();
        });
    QObject::connect(process, &QProcess::errorOccurred, QCoreApplication::instance(),
        [process, failed](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            process->deleteLater();
            failed();
        });
    process->start();
}

QString moveFileToTrash(const QString& path)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data))
        return {};
    if (!FileNames::plain(path))
        return moveToHomeTrash(path, data);
    QString newPlace;
    if (!QFile::moveToTrash(path, &newPlace))
        return {};
    return newPlace;
}

ProcessCommand restartCommand(const QString& executable, qint64 processId, const QStringList& arguments)
{
    // The script is a constant; the executable is $0, the old process $1 and
    // the arguments the rest of "$@", so no part of them is ever read as shell
    // syntax. A second instance started while the old one still runs would
    // only hand over to it and end.
    ProcessCommand command { "/bin/sh", { "-c", restartScript, executable, QString::number(processId) } };
    // The arguments go last because the script takes the executable and process ID by position.
    command.arguments += arguments;
    return command;
}
