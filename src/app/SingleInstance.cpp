#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

constexpr QByteArrayView reopenMessage = "reopen\n";
constexpr int answerTimeoutMs = 1000;

QString defaultSocketPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath("quillmere.socket");
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    QLocalSocket running;
    running.connectToServer(m_socketPath);
    if (running.waitForConnected(answerTimeoutMs)) {
        running.write(reopenMessage.data(), reopenMessage.size());
        running.waitForBytesWritten(answerTimeoutMs);
        running.disconnectFromServer();
        return false;
    }

    // Nobody answers: a socket left by a program that was killed is stale.
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath))
        return true; // still run; only the hand-over of later starts is lost
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            // The message may arrive in pieces; it counts once its line is complete.
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                while (client->canReadLine()) {
                    if (client->readLine() == reopenMessage && onReopen)
                        onReopen();
                }
            });
        }
    });
    return true;
}
