#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

class SystemWorkspace final : public Workspace {
public:
    bool openUrl(const QUrl& url) override
    {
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
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
    }

    QString moveToTrash(const QString& path) override
    {
        QString newPlace;
        if (!QFile::moveToTrash(path, &newPlace))
            return {};
        return newPlace;
    }

    bool restart(const QStringList& arguments) override
    {
        const ProcessCommand command = restartCommand(QCoreApplication::applicationFilePath(), arguments);
        return QProcess::startDetached(command.program, command.arguments);
    }
};

} // namespace

Workspace& systemWorkspace()
{
    static SystemWorkspace workspace;
    return workspace;
}

ProcessCommand restartCommand(const QString& executable, const QStringList& arguments)
{
    // The script is a constant; the executable is $0 and the arguments are "$@",
    // so no part of them is ever read as shell syntax.
    ProcessCommand command { "/bin/sh", { "-c", "sleep 1; exec \"$0\" \"$@\"", executable } };
    command.arguments += arguments;
    return command;
}
