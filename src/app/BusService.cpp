// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BusService.h"

#include "shell/Language.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QUrl>
#include <QVariantMap>

#include <unistd.h>

namespace {

constexpr char refusedError[] = QUILLMERE_APP_ID ".Error.Refused";

QDBusMessage emptyReply(const QDBusMessage& call, const CommandAnswer& answer)
{
    return answer.accepted ? call.createReply() : call.createErrorReply(refusedError, answer.message);
}

// org.freedesktop.Application: what desktops send to a program of this id.
class ApplicationInterface : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationInterface(BusService* service)
        : QDBusAbstractAdaptor(service)
        , m_service(service)
    {
    }

public slots:
    // As a desktop activates a program's window: the toolbar, with the keyboard on it.
    void Activate(const QVariantMap& platformData, const QDBusMessage& call)
    {
        Q_UNUSED(platformData);
        Command command;
        command.action = CommandAction::focusToolbar;
        m_service->perform(command, call, emptyReply);
    }

    void Open(const QStringList& uris, const QVariantMap& platformData, const QDBusMessage& call)
    {
        Q_UNUSED(platformData);
        Command command;
        command.action = CommandAction::open;
        for (const QString& uri : uris) {
            const QUrl url(uri);
            if (!url.isLocalFile() || !QDir::isAbsolutePath(url.toLocalFile())) {
                QDBusConnection::sessionBus().send(call.createErrorReply(
                    refusedError, localized("이 컴퓨터의 파일이 아니에요: ", "not a local file: ") + uri));
                return;
            }
            command.files << QDir::cleanPath(url.toLocalFile());
        }
        if (command.files.isEmpty()) {
            QDBusConnection::sessionBus().send(
                call.createErrorReply(refusedError, localized("열 파일이 없어요", "no file to open")));
            return;
        }
        m_service->perform(command, call, emptyReply);
    }

    // The desktop entry's actions, by their names there.
    void ActivateAction(
        const QString& name, const QVariantList& parameter, const QVariantMap& platformData, const QDBusMessage& call)
    {
        Q_UNUSED(parameter);
        Q_UNUSED(platformData);
        const auto parsed = parseCommandLine({ name }, QDir::rootPath());
        const auto* command = std::get_if<Command>(&parsed);
        if (!command || command->action == CommandAction::open || command->action == CommandAction::start) {
            QDBusConnection::sessionBus().send(call.createErrorReply(
                "org.freedesktop.DBus.Error.InvalidArgs", localized("그런 동작은 없어요: ", "no action ") + name));
            return;
        }
        m_service->perform(*command, call, emptyReply);
    }

private:
    BusService* m_service;
};

// The command line's actions: Run("save", []) as `quillmere save`.
class CommandsInterface : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", QUILLMERE_APP_ID)
    Q_CLASSINFO("D-Bus Introspection",
        "<interface name=\"" QUILLMERE_APP_ID "\">"
        "<method name=\"Run\"><arg name=\"action\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"arguments\" type=\"as\" direction=\"in\"/>"
        "<arg name=\"accepted\" type=\"b\" direction=\"out\"/>"
        "<arg name=\"message\" type=\"s\" direction=\"out\"/></method></interface>")
public:
    explicit CommandsInterface(BusService* service)
        : QDBusAbstractAdaptor(service)
        , m_service(service)
    {
    }

public slots:
    // Answers whether the action was accepted and what the program says of it; files must be absolute paths.
    bool Run(const QString& action, const QStringList& arguments, const QDBusMessage& call, QString& message)
    {
        const auto answerWith = [](const QDBusMessage& reply, const CommandAnswer& answer) {
            return reply.createReply(QVariantList { answer.accepted, answer.message });
        };
        const QStringList line = QStringList { action } + arguments;
        for (const QString& argument : arguments) {
            if (action == "open" && !QDir::isAbsolutePath(argument)) {
                message = localized("open에는 절대 경로를 써요: ", "open takes absolute paths: ") + argument;
                return false;
            }
        }
        const auto parsed = parseCommandLine(action.isEmpty() ? QStringList {} : line, QDir::rootPath());
        const auto* command = std::get_if<Command>(&parsed);
        if (!command) {
            const auto* error = std::get_if<CommandLineError>(&parsed);
            message
                = error ? error->message : localized("동작이 아니에요: \"%1\"", "\"%1\" is not an action").arg(action);
            return false;
        }
        call.setDelayedReply(true);
        m_service->perform(*command, call, answerWith);
        return false;
    }

private:
    BusService* m_service;
};

} // namespace

BusService::BusService(QObject* parent)
    : QObject(parent)
{
    new ApplicationInterface(this);
    new CommandsInterface(this);
}

bool BusService::start(QString* problem)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *problem = localized("세션 버스가 없어요: ", "no session bus: ") + bus.lastError().message();
        return false;
    }
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors)) {
        *problem = localized("%1 객체를 내보낼 수 없어요: ", "cannot export %1: ").arg(objectPath)
            + bus.lastError().message();
        return false;
    }
    if (!bus.registerService(QUILLMERE_APP_ID)) {
        *problem = localized("%1 이름을 이미 다른 프로그램이 쓰고 있어요: %2", "the name %1 is taken: %2")
                       .arg(QUILLMERE_APP_ID, bus.lastError().message());
        bus.unregisterObject(objectPath);
        return false;
    }
    return true;
}

void BusService::perform(const Command& command, const QDBusMessage& call,
    std::function<QDBusMessage(const QDBusMessage&, const CommandAnswer&)> answer)
{
    call.setDelayedReply(true);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Only the user who runs the program, as the socket's peer check.
    const QDBusReply<uint> uid = bus.interface()->serviceUid(call.service());
    if (!uid.isValid() || uid.value() != uint(getuid())) {
        bus.send(call.createErrorReply(
            "org.freedesktop.DBus.Error.AccessDenied", localized("다른 사용자의 호출이에요", "another user's call")));
        return;
    }
    if (!onCommand) {
        bus.send(answer(call, CommandAnswer { false, localized("아직 준비되지 않았어요", "not ready") }));
        return;
    }
    onCommand(command, [call, answer](const CommandAnswer& outcome) {
        QDBusConnection::sessionBus().send(answer(call, outcome));
    });
}

#include "BusService.moc"
