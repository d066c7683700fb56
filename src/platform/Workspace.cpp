/*
 * Hands files, links and restarts to the desktop through Qt, D-Bus and a small shell script.
 * systemWorkspace gives out the one shared object, whose methods either call Qt directly or lean
 * on the free functions moveFileToTrash and restartCommand.
 */
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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

} // namespace

Workspace& systemWorkspace()
{
    static SystemWorkspace workspace;
    return workspace;
}

QString moveFileToTrash(const QString& path)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // mkpath also succeeds when the folder is already there.
    if (data.isEmpty() || !QDir().mkpath(data))
        return {};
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
