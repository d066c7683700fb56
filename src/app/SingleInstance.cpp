// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SingleInstance.h"

#include "shell/Language.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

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
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0) {
        *why = folder + ": " + systemError();
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        *why = folder + localized(": 폴더가 아니에요", " is not a folder");
        return false;
    }
    if (status.st_uid != ::geteuid()) {
        *why = folder + localized(": 다른 사용자의 폴더예요", " belongs to another user");
        return false;
    }
    if ((status.st_mode & 077) != 0) {
        *why = folder + localized(": 다른 사용자도 들어갈 수 있는 폴더예요", " is open to other users");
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
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry { fd, events, 0 };
        const int ready = ::poll(&entry, 1, int(left.count()));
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

// One line (newline included) of at most `limit` bytes; empty when none came,
// with `closed` set when the other end closed the connection first.
QByteArray readLine(int fd, qsizetype limit, Deadline deadline, bool* closed = nullptr)
{
    QByteArray line;
    while (!line.endsWith('\n') && line.size() < limit) {
        if (!waitFor(fd, POLLIN, deadline))
            return {};
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, size_t(std::min<qsizetype>(sizeof buffer, limit - line.size())), 0);
        if (got == 0) {
            if (closed)
                *closed = true;
            return {};
        }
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

// After its answer a client may still be writing (a line that was too long);
// what it sends is read and dropped for a while, so that closing does not
// reset the connection before the answer was read.
constexpr int drainTimeoutMs = 2000;
constexpr qint64 drainLimitBytes = 1024 * 1024;
// Accepted in one turn of the event loop, so that a flood of connections
// leaves time to serve the ones already held.
constexpr int acceptsPerTurn = 2 * SingleInstance::maxClients;

// The answer as a line the other end takes: a long message is cut.
QByteArray answerLine(CommandAnswer answer)
{
    QByteArray line = encodeAnswer(answer);
    while (line.size() > SingleInstance::maxLineBytes) {
        answer.message = answer.message.left(answer.message.size() / 2) + QStringLiteral("…");
        line = encodeAnswer(answer);
    }
    return line;
}

} // namespace

// One connection: its line comes in, the answer goes out, then it is closed.
class SingleInstance::Client : public QObject {
public:
    enum class State {
        sending, // the line is coming in
        waiting, // for the answer of the action
        answering, // the answer is going out
        draining, // answered; whatever still comes is dropped
    };

    Client(int fd, SingleInstance& owner)
        : QObject(&owner)
        , m_fd(fd)
        , m_owner(owner)
        , m_reading(fd, QSocketNotifier::Read)
    {
        connect(&m_reading, &QSocketNotifier::activated, this, &Client::readable);
        m_deadline.setSingleShot(true);
        // A coarse timer may fire a quarter second early.
        m_deadline.setTimerType(Qt::PreciseTimer);
        connect(&m_deadline, &QTimer::timeout, this, &Client::close);
        m_deadline.start(lineTimeoutMs);
    }
    ~Client() override { ::close(m_fd); }

    [[nodiscard]] State state() const { return m_state; }

    void readable()
    {
        char buffer[4096];
        while (!m_closed) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (got <= 0) {
                // Gone (or broken): an answer that comes later is dropped.
                close();
                return;
            }
            if (m_state == State::sending)
                take(QByteArrayView(buffer, got));
            else
                drop(got);
        }
    }

    // The answer to the line, once.
    void answer(const CommandAnswer& reply)
    {
        if (m_closed || m_state != State::waiting)
            return;
        m_out = answerLine(reply);
        m_state = State::answering;
        m_deadline.start(drainTimeoutMs);
        writable();
    }

    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        m_reading.setEnabled(false);
        if (m_writing)
            m_writing->setEnabled(false);
        m_deadline.stop();
        m_owner.forget(this);
        deleteLater();
    }

private:
    void take(QByteArrayView data)
    {
        const qsizetype room = maxLineBytes - m_line.size();
        const qsizetype end = data.first(std::min(room, data.size())).indexOf('\n');
        if (end >= 0) {
            m_line.append(data.first(end + 1));
            m_state = State::waiting;
            m_deadline.stop();
            drop(data.size() - end - 1);
            m_owner.handle(*this, m_line);
            return;
        }
        if (data.size() < room) {
            m_line.append(data);
            return;
        }
        // No line end within the limit: answered, and the rest is not read as a command.
        m_state = State::waiting;
        drop(data.size() - room);
        answer({ false, localized("명령이 64 KiB보다 길어요", "the command is longer than 64 KiB") });
    }

    void drop(qint64 bytes)
    {
        m_dropped += bytes;
        if (m_dropped > drainLimitBytes)
            close();
    }

    void writable()
    {
        while (!m_closed && !m_out.isEmpty()) {
            const ssize_t sent = ::send(m_fd, m_out.constData(), size_t(m_out.size()), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!m_writing) {
                    m_writing = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
                    connect(m_writing.get(), &QSocketNotifier::activated, this, &Client::writable);
                }
                m_writing->setEnabled(true);
                return;
            }
            if (sent < 0) {
                close();
                return;
            }
            m_out.remove(0, sent);
        }
        if (m_closed)
            return;
        if (m_writing)
            m_writing->setEnabled(false);
        // The answer is all there is: the other end reads it to its end.
        ::shutdown(m_fd, SHUT_WR);
        m_state = State::draining;
    }

    const int m_fd;
    SingleInstance& m_owner;
    State m_state = State::sending;
    bool m_closed = false;
    QByteArray m_line;
    QByteArray m_out;
    qint64 m_dropped = 0;
    QSocketNotifier m_reading;
    std::unique_ptr<QSocketNotifier> m_writing;
    QTimer m_deadline;
};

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

SingleInstance::~SingleInstance()
{
    for (Client* client : std::exchange(m_clients, {})) {
        // Told rather than cut off: the program ends before the action did.
        client->answer({ false,
            localized("Quillmere가 동작을 마치기 전에 끝났어요", "Quillmere quit before the action was done") });
        delete client;
    }
    if (m_listener < 0)
        return;
    m_incoming.reset();
    ::close(m_listener);
    // Only the socket this program made: a later program may have replaced it.
    const QByteArray path = QFile::encodeName(m_socketPath);
    struct stat status { };
    if (::lstat(path.constData(), &status) == 0 && status.st_dev == m_socketDevice && status.st_ino == m_socketInode)
        ::unlink(path.constData());
}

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
            *why = localized("실행 폴더도 캐시 폴더도 없어요", "no runtime or cache folder");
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

Handover SingleInstance::send(const Command& command) const
{
    const auto cannotCheck = [](QString problem) {
        return Handover { Handover::Outcome::cannotCheck, {}, std::move(problem) };
    };
    const auto silent = [] {
        return Handover { Handover::Outcome::answered,
            { false,
                localized("Quillmere가 실행 중이지만 답하지 않았어요. 다시 해 주세요",
                    "Quillmere is running but did not answer; try again") },
            {} };
    };
    if (m_socketPath.isEmpty())
        return cannotCheck(m_problem);
    const QByteArray path = QFile::encodeName(m_socketPath);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return cannotCheck(
            m_socketPath + localized(": 소켓으로 쓰기에는 경로가 너무 길어요", ": the path is too long for a socket"));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return cannotCheck(localized("소켓을 만들 수 없어요: ", "cannot make a socket: ") + systemError());
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // No socket, or one left by a program that was killed.
        if (errno == ENOENT || errno == ECONNREFUSED)
            return {};
        if (errno == EAGAIN)
            return silent();
        return cannotCheck(m_socketPath + ": " + systemError());
    }
    if (!isOwnUser(socket.get())) {
        // Nothing is said to a listener of another user.
        return cannotCheck(localized(
            "다른 사용자가 단일 실행 소켓 %1을 쥐고 있어요", "the single-instance socket %1 is held by another user")
                               .arg(m_socketPath));
    }
    if (!writeAll(socket.get(), encodeCommand(command), after(connectTimeoutMs)))
        return silent();
    // The program that took the command ends the connection only with the answer, or by ending.
    bool closed = false;
    const int waitMs = answerWaitMs(command);
    const std::optional<CommandAnswer> answer
        = decodeAnswer(readLine(socket.get(), maxLineBytes, after(waitMs), &closed));
    if (answer)
        return { Handover::Outcome::answered, *answer, {} };
    if (closed)
        return { Handover::Outcome::answered,
            { false, localized("Quillmere가 답하기 전에 끝났어요", "Quillmere ended before it answered") }, {} };
    return { Handover::Outcome::answered,
        { false,
            localized("Quillmere가 %1초 안에 답하지 않았어요", "Quillmere did not answer within %1 seconds")
                .arg(waitMs / 1000) },
        {} };
}

void SingleInstance::listen()
{
    if (m_socketPath.isEmpty() || m_listener >= 0)
        return;
    const QByteArray path = QFile::encodeName(m_socketPath);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path) {
        warn(m_socketPath
            + localized(": 소켓으로 쓰기에는 경로가 너무 길어요. 나중에 실행한 명령을 넘겨받지 못해요",
                ": the path is too long for a socket: later starts will not hand over"));
        return;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const auto fail = [this](int fd) {
        warn(localized("%1에서 기다릴 수 없어요 (%2). 나중에 실행한 명령을 넘겨받지 못해요",
            "cannot listen on %1 (%2): later starts will not hand over")
                 .arg(m_socketPath, systemError()));
        if (fd >= 0)
            ::close(fd);
    };
    // Nobody answered: a socket left by a program that was killed is stale.
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        return fail(-1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(fd);
    struct stat status { };
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::chmod(path.constData(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0
        || ::lstat(path.constData(), &status) != 0)
        return fail(fd);
    m_listener = fd;
    m_socketDevice = status.st_dev;
    m_socketInode = status.st_ino;
    m_incoming = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_incoming.get(), &QSocketNotifier::activated, this, &SingleInstance::acceptClients);
    m_acceptRetry.setSingleShot(true);
    connect(&m_acceptRetry, &QTimer::timeout, this, [this] {
        m_incoming->setEnabled(true);
        acceptClients();
    });
}

bool SingleInstance::listening() const
{
    return m_listener >= 0;
}

void SingleInstance::acceptClients()
{
    for (int accepted = 0; accepted < acceptsPerTurn && !m_acceptRetry.isActive(); ++accepted) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            serve(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        // Out of descriptors or memory (EMFILE, ENFILE, ENOBUFS, ENOMEM): the
        // connections wait in the queue, and the socket stays where it is.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            pauseAccepting();
        return;
    }
}

void SingleInstance::pauseAccepting()
{
    m_incoming->setEnabled(false);
    m_acceptRetry.start(acceptRetryMs);
}

void SingleInstance::serve(int fd)
{
    if (!isOwnUser(fd)) {
        ::close(fd);
        return;
    }
    if (m_clients.size() >= size_t(maxClients)) {
        // A later start sends its line at once: one whose line is all there
        // is served in place of the client that has been sending longest.
        QByteArray waiting(maxLineBytes, Qt::Uninitialized);
        const ssize_t got = ::recv(fd, waiting.data(), size_t(waiting.size()), MSG_PEEK | MSG_DONTWAIT);
        Client* oldest = oldestSending();
        if (got <= 0 || !waiting.first(got).contains('\n') || !oldest) {
            // Read before closing, so that the answer is not lost to a reset.
            for (int read = 0; read < 4 && ::recv(fd, waiting.data(), size_t(waiting.size()), MSG_DONTWAIT) > 0;
                 ++read) { }
            const QByteArray busy = answerLine({ false,
                localized("Quillmere가 연결을 너무 많이 받고 있어요. 다시 해 주세요",
                    "Quillmere is serving too many connections; try again") });
            (void)::send(fd, busy.constData(), size_t(busy.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            return;
        }
        oldest->close();
    }
    auto* client = new Client(fd, *this);
    m_clients.push_back(client);
    // A later start writes its line right after connecting: it may be here already.
    client->readable();
}

SingleInstance::Client* SingleInstance::oldestSending() const
{
    for (Client* client : m_clients) {
        if (client->state() == Client::State::sending)
            return client;
    }
    return nullptr;
}

void SingleInstance::forget(Client* client)
{
    std::erase(m_clients, client);
}

void SingleInstance::handle(Client& client, const QByteArray& line)
{
    const QPointer<Client> to(&client);
    const Reply reply = [to](const CommandAnswer& answer) {
        if (to)
            to->answer(answer);
    };
    const std::optional<Command> command = decodeCommand(line);
    if (!command)
        reply({ false, localized("이 Quillmere가 모르는 명령이에요", "not a command this Quillmere knows") });
    else if (!onCommand)
        reply({ false,
            localized("Quillmere가 아직 시작하고 있어요. 다시 해 주세요", "Quillmere is still starting; try again") });
    else
        onCommand(*command, reply);
}
