/*
 * Hands a command to a running program over a local socket with plain system calls, and on the
 * receiving side serves such commands through Qt's event loop. The constructor settles on a
 * checked socket path, or leaves it empty with the reason in m_problem, and both send() and
 * listen() start from that. send() connects, checks the peer's user, writes one line and reads one
 * back under deadlines, folding the result into a Handover. listen() passes connections to
 * serve(), which reads a line, gets the reply from answer() and writes it back. listen() removes
 * whatever socket is at the path, so it belongs after a send() that found nobody.
 */
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <QPointer>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Reads errno, so call it straight after the failing call, before another one can change the
// value.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A real folder (not a symlink) of this user that nobody else can enter.
bool isPrivateFolder(const QString& folder, QString* why)
{
    struct stat status { };
    // lstat() looks at a symlink itself, so a link fails the folder test below even when it points
    // to a private folder.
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
    // 077 picks out the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
    // refused.
    if ((status.st_mode & 077) != 0) {
        *why = folder + " is open to other users";
        return false;
    }
    return true;
}

// Whether the other end of a connected local socket runs as this user.
bool isOwnUser(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    // The kernel fills in these credentials, so the peer cannot choose them. A descriptor of -1 or
    // a failed query counts as another user.
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
        && credentials.uid == ::geteuid();
}

bool isOwnUser(const QLocalSocket& socket)
{
    return isOwnUser(int(socket.socketDescriptor()));
}

// Closes its descriptor at the end of the scope, which covers the many early returns of send().
// Copying is off because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

using Deadline = std::chrono::steady_clock::time_point;

// The steady clock does not jump when the system time is set, so a deadline keeps its length.
Deadline after(int ms)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// Waits until `fd` is ready for `events`; false at the deadline or on an error.
bool waitFor(int fd, short events, Deadline deadline)
{
    for (;;) {
        // Worked out anew on each pass, so a wait interrupted by a signal goes on with the time
        // left, not the full time. The cast rounds down: 0.6 ms left counts as 0 and ends the
        // wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry { fd, events, 0 };
        const int ready = ::poll(&entry, 1, int(left.count()));
        // A hang-up or socket error also makes poll() return above zero; the caller's next send()
        // or recv() then reports it.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// send() may take only part of the data: of 100 bytes with 60 taken, the last 40 go round again.
// One deadline covers all the rounds.
bool writeAll(int fd, QByteArrayView data, Deadline deadline)
{
    while (!data.isEmpty()) {
        if (!waitFor(fd, POLLOUT, deadline))
            return false;
        // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE and end the
        // process; this way it is an ordinary error.
        const ssize_t written = ::send(fd, data.data(), size_t(data.size()), MSG_NOSIGNAL);
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (written > 0)
            data = data.sliced(written);
    }
    return true;
}

// One line (newline included) of at most `limit` bytes; empty when none came.
QByteArray readLine(int fd, qsizetype limit, Deadline deadline)
{
    QByteArray line;
    while (!line.endsWith('\n') && line.size() < limit) {
        if (!waitFor(fd, POLLIN, deadline))
            return {};
        char buffer[4096];
        // Asks for no more than the room left: with a limit of 65536 and 65000 bytes held, at most
        // 536 more are read.
        const ssize_t got = ::recv(fd, buffer, size_t(std::min<qsizetype>(sizeof buffer, limit - line.size())), 0);
        // Zero means the peer closed the connection; a line still without its newline is dropped.
        if (got == 0)
            return {};
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            return {};
        if (got > 0)
            line.append(buffer, got);
    }
    const qsizetype end = line.indexOf('\n');
    return end < 0 ? QByteArray() : line.first(end + 1);
}

void warn(const QString& text)
{
    std::fprintf(stderr, "quillmere: %s\n", text.toLocal8Bit().constData());
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
{
    // A refused path leaves m_socketPath empty: send() then returns cannotCheck with m_problem,
    // and listen() does nothing.
    if (socketPath.isEmpty()) {
        m_socketPath = defaultSocketPath(&m_problem);
    } else if (isPrivateFolder(QFileInfo(socketPath).absolutePath(), &m_problem)) {
        m_socketPath = std::move(socketPath);
    }
}

// Defined here, where QLocalServer is a complete type, as the unique_ptr needs for deleting it.
SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath(QString* why)
{
    QString problem;
    // Qt's own answer, not its fallback in the shared temporary folder.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QString base = QFile::decodeName(runtime);
    // A runtime folder that is missing, relative or open to others is passed over without an
    // error. The cache folder itself is not checked, only the folder made inside it.
    if (base.isEmpty() || !QDir::isAbsolutePath(base) || !isPrivateFolder(base, &problem))
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) {
        if (why)
            *why = QStringLiteral("no runtime or cache folder");
        return {};
    }
    const QString folder = QDir(base).filePath("Quillmere");
    QDir().mkpath(base);
    // The mode is given at creation, so the folder is at no moment open to others. EEXIST also
    // covers a file or symlink of that name, which the check below turns away.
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

Handover SingleInstance::send(const Command& command) const
{
    const auto cannotCheck = [](QString problem) {
        return Handover { Handover::Outcome::cannotCheck, {}, std::move(problem) };
    };
    // Counts as answered but not accepted, so the caller reports an error instead of starting a
    // second program beside a busy one.
    const auto silent = [] {
        return Handover { Handover::Outcome::answered,
            { false, QStringLiteral("Quillmere is running but did not answer; try again") }, {} };
    };
    if (m_socketPath.isEmpty())
        return cannotCheck(m_problem);
    const QByteArray path = QFile::encodeName(m_socketPath);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the closing zero, so a path that exactly fills it is refused too.
    if (size_t(path.size()) >= sizeof address.sun_path)
        return cannotCheck(m_socketPath + ": the path is too long for a socket");
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    // Non-blocking, so that waiting happens only in waitFor() and under a deadline; close-on-exec
    // keeps the socket out of child processes.
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return cannotCheck("cannot make a socket: " + systemError());
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // No socket, or one left by a program that was killed.
        if (errno == ENOENT || errno == ECONNREFUSED)
            return {};
        // On a non-blocking Unix socket this means the listener's queue is full, so a program is
        // there.
        if (errno == EAGAIN)
            return silent();
        return cannotCheck(m_socketPath + ": " + systemError());
    }
    if (!isOwnUser(socket.get())) {
        // Nothing is said to a listener of another user.
        return cannotCheck("the single-instance socket " + m_socketPath + " is held by another user");
    }
    // The write and the answer have separate limits, 1 s and then 10 s, so a start may wait about
    // 11 s in all.
    if (!writeAll(socket.get(), encodeCommand(command), after(connectTimeoutMs)))
        return silent();
    const std::optional<CommandAnswer> answer
        = decodeAnswer(readLine(socket.get(), maxLineBytes, after(answerTimeoutMs)));
    if (!answer)
        return silent();
    return { Handover::Outcome::answered, *answer, {} };
}

void SingleInstance::listen()
{
    if (m_socketPath.isEmpty())
        return;
    // Nobody answered: a socket left by a program that was killed is stale.
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        warn(
            "cannot listen on " + m_socketPath + " (" + m_server->errorString() + "): later starts will not hand over");
        // Dropping the server makes listening() return false.
        m_server.reset();
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket* client = m_server->nextPendingConnection())
            serve(client);
    });
}

bool SingleInstance::listening() const
{
    return m_server && m_server->isListening();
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
        const bool complete = client->canReadLine();
        // The read buffer holds at most maxLineBytes, so a full buffer without a newline can never
        // become complete. It is answered as too long instead of being waited on.
        if (!complete && client->bytesAvailable() < maxLineBytes)
            return;
        // One line a connection: whatever follows is not read.
        disconnect(client, &QLocalSocket::readyRead, this, nullptr);
        // answer() runs onCommand, during which the client may disconnect and be deleted; the
        // guard then reads as null.
        const QPointer<QLocalSocket> guard(client);
        const CommandAnswer reply = complete
            ? answer(client->readLine(maxLineBytes))
            : CommandAnswer { false, QStringLiteral("the command is longer than 64 KiB") };
        if (!guard)
            return;
        client->write(encodeAnswer(reply));
        // Pending bytes are still written before the socket closes, so the reply is not cut off.
        client->disconnectFromServer();
    });
}

CommandAnswer SingleInstance::answer(const QByteArray& line) const
{
    const std::optional<Command> command = decodeCommand(line);
    if (!command)
        return { false, QStringLiteral("not a command this Quillmere knows") };
    if (!onCommand)
        return { false, QStringLiteral("Quillmere is still starting; try again") };
    return onCommand(*command);
}
