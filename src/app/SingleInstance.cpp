#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QByteArrayView reopenMessage = "reopen\n";
constexpr int answerTimeoutMs = 1000;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A real folder (not a symlink) of this user that nobody else can enter.
bool isPrivateFolder(const QString& folder, QString* why)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0) {
        *why = folder + ": " + systemError();
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        *why = folder + " is not a folder";
        return false;
    }
    if (status.st_uid != ::geteuid()) {
        *why = folder + " belongs to another user";
        return false;
    }
    if ((status.st_mode & 077) != 0) {
        *why = folder + " is open to other users";
        return false;
    }
    return true;
}

// The user id at the other end of a connected local socket.
std::optional<uid_t> peerUser(const QLocalSocket& socket)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    const auto fd = int(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

bool isOwnUser(const QLocalSocket& socket)
{
    const std::optional<uid_t> user = peerUser(socket);
    return user && *user == ::geteuid();
}

void warn(const QString& text)
{
    std::fprintf(stderr, "quillmere: %s\n", text.toLocal8Bit().constData());
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
{
    if (socketPath.isEmpty()) {
        m_socketPath = defaultSocketPath(&m_problem);
    } else if (isPrivateFolder(QFileInfo(socketPath).absolutePath(), &m_problem)) {
        m_socketPath = std::move(socketPath);
    }
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath(QString* why)
{
    QString problem;
    // Qt's own answer, not its fallback in the shared temporary folder.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QString base = QFile::decodeName(runtime);
    if (base.isEmpty() || !QDir::isAbsolutePath(base) || !isPrivateFolder(base, &problem))
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) {
        if (why)
            *why = QStringLiteral("no runtime or cache folder");
        return {};
    }
    const QString folder = QDir(base).filePath("Quillmere");
    QDir().mkpath(base);
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        if (why)
            *why = folder + ": " + systemError();
        return {};
    }
    if (!isPrivateFolder(folder, &problem)) {
        if (why)
            *why = problem;
        return {};
    }
    return QDir(folder).filePath("quillmere.socket");
}

bool SingleInstance::claim()
{
    if (m_socketPath.isEmpty()) {
        warn("starting without the single-instance check: " + m_problem);
        return true;
    }
    QLocalSocket running;
    running.connectToServer(m_socketPath);
    if (running.waitForConnected(answerTimeoutMs)) {
        if (!isOwnUser(running)) {
            // Nothing is said to a listener of another user; this start runs.
            running.abort();
            warn("the single-instance socket " + m_socketPath + " is held by another user; starting anyway");
            return true;
        }
        running.write(reopenMessage.data(), reopenMessage.size());
        running.waitForBytesWritten(answerTimeoutMs);
        running.disconnectFromServer();
        return false;
    }

    // Nobody answers: a socket left by a program that was killed is stale.
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        warn(
            "cannot listen on " + m_socketPath + " (" + m_server->errorString() + "): later starts will not hand over");
        return true;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection())
            serve(client);
    });
    return true;
}

void SingleInstance::serve(QLocalSocket* client)
{
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    if (!isOwnUser(*client)) {
        client->abort();
        client->deleteLater();
        return;
    }
    // Qt stops reading from the socket once this much is buffered.
    client->setReadBufferSize(maxLineBytes);
    // The line may arrive in pieces; it counts once it is complete.
    connect(client, &QLocalSocket::readyRead, this, [this, client] {
        if (client->canReadLine()) {
            const QByteArray line = client->readLine(maxLineBytes + 1);
            client->disconnectFromServer(); // one line a connection
            handle(line);
        } else if (client->bytesAvailable() >= maxLineBytes) {
            client->abort();
        }
    });
}

void SingleInstance::handle(const QByteArray& line)
{
    if (line == reopenMessage && onReopen)
        onReopen();
}
