// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kwin/KGlobalAccelShortcut.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>

#include <map>

namespace {

const QString service = QStringLiteral("org.kde.kglobalaccel");
const QString component = QStringLiteral("quillmere");
const QString componentTitle = QStringLiteral("Quillmere");

// kglobalaccel's flags of setShortcut.
constexpr uint setPresent = 2; // the action is there to be pressed
constexpr uint noAutoloading = 4; // take the keys given, not the ones the user saved
constexpr uint isDefault = 8; // the keys given are the default ones

// Receives the component's signal and calls the registered actions.
class Listener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::map<QString, std::function<void()>> actions;

public Q_SLOTS:
    void pressed(const QString& componentName, const QString& action, qlonglong)
    {
        const auto found = actions.find(action);
        if (componentName == component && found != actions.end())
            found->second();
    }
};

QDBusMessage callService(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
}

QDBusMessage callAccel(const QString& method, const QVariantList& arguments)
{
    return callService(QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"), method, arguments);
}

} // namespace

namespace KGlobalAccelShortcut {

bool registerAction(const QString& name, const QString& title, int defaultKey, std::function<void()> onPressed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Asked only where it runs: elsewhere the bus might start one that sees no keys.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(service).value())
        return false;
    const QStringList action{component, name, componentTitle, title};
    if (callAccel(QStringLiteral("doRegister"), {action}).type() != QDBusMessage::ReplyMessage)
        return false;
    const QList<int> keys{defaultKey};
    // The default first, then the action's keys: kglobalaccel answers the user's own choice
    // kept from an earlier run, or the default.
    callAccel(QStringLiteral("setShortcut"), {action, QVariant::fromValue(keys), setPresent | noAutoloading | isDefault});
    if (callAccel(QStringLiteral("setShortcut"), {action, QVariant::fromValue(keys), setPresent}).type()
        != QDBusMessage::ReplyMessage)
        return false;
    const QDBusMessage path = callAccel(QStringLiteral("getComponent"), {component});
    if (path.type() != QDBusMessage::ReplyMessage || path.arguments().isEmpty())
        return false;
    static Listener* listener = nullptr;
    if (!listener) {
        auto* made = new Listener(qApp);
        if (!bus.connect(service, path.arguments().first().value<QDBusObjectPath>().path(),
                         QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("globalShortcutPressed"), made,
                         SLOT(pressed(QString, QString, qlonglong)))) {
            delete made;
            return false;
        }
        listener = made;
    }
    listener->actions[name] = std::move(onPressed);
    return true;
}

} // namespace KGlobalAccelShortcut

#include "KGlobalAccelShortcut.moc"
