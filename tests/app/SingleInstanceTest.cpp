// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SingleInstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include <QDir>
#include <QProcess>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

namespace {

Command commandTo(CommandAction action)
{
    Command command;
    command.action = action;
    return command;
}

// A first instance that answers every command with `reply` and keeps them.
struct Listener {
    explicit Listener(const QString& socket, CommandAnswer reply = { true, {} })
        : instance(socket)
    {
        instance.onCommand = [this, reply](const Command& command, const SingleInstance::Reply& answer) {
            commands.push_back(command);
            answer(reply);
        };
        instance.listen();
    }
    SingleInstance instance;
    std::vector<Command> commands;
};

// What a later start learns, with this thread's event loop running meanwhile
// (the later start is a thread here, as it would be a process of its own).
Handover sendFromAnotherThread(const QString& socket, const Command& command)
{
    // Written by the thread before it raises the flag and read here only after the join, so it
    // needs no lock.
    Handover handover;
    std::atomic<bool> finished = false;
    std::thread later([&] {
        handover = SingleInstance(socket).send(command);
        finished = true;
    });
    // A plain join would block the event loop that has to accept and answer the command. A timeout
    // only records a failure: the join below still waits, because the thread holds references to
    // locals of this frame.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 15000));
    later.join();
    return handover;
}

// The answer line to `line` sent as it stands, in pieces when asked.
QByteArray rawExchange(const QString& socket, const QList<QByteArray>& pieces)
{
    QByteArray answer;
    std::atomic<bool> finished = false;
    std::thread client([&] {
        QLocalSocket connection;
        connection.connectToServer(socket);
        // Without a connection the answer stays empty, but the flag is still raised so that the
        // waiting side does not sit out its 15 seconds.
        if (connection.waitForConnected(1000)) {
            for (const QByteArray& piece : pieces) {
                connection.write(piece);
                connection.waitForBytesWritten(1000);
                // The pause gives the server time to read one piece before the next arrives;
                // without it the pieces could merge into one read.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            // Ends with a full line, or when nothing more comes within 3 seconds or the server
            // hangs up; readLine() then returns whatever has arrived, possibly nothing.
            while (!connection.canReadLine() && connection.waitForReadyRead(3000)) { }
            answer = connection.readLine();
        }
        finished = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 15000));
    client.join();
    return answer;
}

TEST(SingleInstance, ALaterStartHandsItsCommandOverAndGetsTheAnswer)
{
    QTemporaryDir folder;
    const QString socket = folder.filePath("quillmere.socket");
    // A refusal with a text differs from the default reply, so the comparison below proves that
    // this very answer travelled back. A refused command still counts as answered.
    Listener first(socket, { false, "no recording to stop" });
    ASSERT_TRUE(first.instance.listening());

    // A space and non-ASCII letters in the names show that the encoding brings paths over
    // unchanged.
    const Command command { .action = CommandAction::open, .files = { "/tmp/a b.pdf", "/tmp/영상.mp4" } };
    const Handover handover = sendFromAnotherThread(socket, command);
    EXPECT_EQ(handover.outcome, Handover::Outcome::answered);
    EXPECT_EQ(handover.answer, (CommandAnswer { false, "no recording to stop" }));
    ASSERT_EQ(first.commands.size(), 1u);
    EXPECT_EQ(first.commands.front(), command);
}

TEST(SingleInstance, ACommandInPiecesCountsOnce)
{
    QTemporaryDir folder;
    const QString socket = folder.filePath("quillmere.socket");
    Listener first(socket);
    const QByteArray line = encodeCommand(commandTo(CommandAction::toggle));
    // Five bytes, then the rest, 50 ms apart: together they are exactly the encoded line, so one
    // command must come out of two reads.
    const QByteArray answer = rawExchange(socket, { line.first(5), line.sliced(5) });
    EXPECT_EQ(decodeAnswer(answer), (CommandAnswer { true, {} }));
    // Leaves the loop running a little longer, so that a command wrongly delivered twice would
    // show up in the count.
    QTest::qWait(50);
    ASSERT_EQ(first.commands.size(), 1u);
    EXPECT_EQ(first.commands.front().action, CommandAction::toggle);
}

TEST(SingleInstance, LinesThatAreNoCommandAreAnsweredWithAnErrorAndChangeNothing)
{
    QTemporaryDir folder;
    const QString socket = folder.filePath("quillmere.socket");
    Listener first(socket);
    // An unknown word, binary bytes, an open command with a relative path, and an empty line. The
    // binary case passes its length, 12, because it begins with a null byte at which the array
    // would otherwise end.
    for (const QByteArray& garbage : { QByteArray("reopen\n"), QByteArray("\x00\xff\xfe garbage\n", 12),
             QByteArray("{\"action\":\"open\",\"files\":[\"../../etc/passwd\"]}\n"), QByteArray("\n") }) {
        const std::optional<CommandAnswer> answer = decodeAnswer(rawExchange(socket, { garbage }));
        ASSERT_TRUE(answer) << garbage.toStdString();
        EXPECT_FALSE(answer->accepted) << garbage.toStdString();
        EXPECT_FALSE(answer->message.isEmpty());
    }
    EXPECT_TRUE(first.commands.empty());
    // Comes after the check for no commands, since this one is accepted and would be recorded.
    EXPECT_EQ(sendFromAnotherThread(socket, {}).answer, (CommandAnswer { true, {} })) << "still serving";
}

TEST(SingleInstance, NobodyListensWithoutASocketOrWithAStaleOne)
{
    QTemporaryDir folder;
    const QString socket = folder.filePath("quillmere.socket");
    // Called on this thread directly: nobody is there to answer, so no event loop has to run
    // meanwhile.
    EXPECT_EQ(SingleInstance(socket).send({}).outcome, Handover::Outcome::nobodyListens);

    {
        // A program that was killed leaves its socket behind.
        Listener killed(socket);
        ASSERT_TRUE(QFile::exists(socket));
    }
    // Made with plain system calls, because the Listener above is destroyed in the ordinary way.
    // bind() fails on a path that exists, so it also shows that the Listener took its socket file
    // with it.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socket);
    // The zeroed address supplies the null after the path, so the path has to be shorter than
    // sun_path.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale); // bound, never listening: connecting is refused
    EXPECT_EQ(SingleInstance(socket).send({}).outcome, Handover::Outcome::nobodyListens);

    Listener next(socket);
    EXPECT_TRUE(next.instance.listening()) << "the stale socket was replaced";
    EXPECT_EQ(sendFromAnotherThread(socket, {}).outcome, Handover::Outcome::answered);
}

// ---- another local user ----

// A second user for the test, made when running as root; absent otherwise.
std::optional<std::pair<uid_t, gid_t>> otherUser()
{
    // A static, so the lookup and useradd run at most once per process. The account is left in
    // place, and a later run finds it by name.
    static const std::optional<std::pair<uid_t, gid_t>> user = []() -> std::optional<std::pair<uid_t, gid_t>> {
        if (::geteuid() != 0)
            return std::nullopt;
        const char* name = "quillmere-squatter";
        if (!::getpwnam(name))
            QProcess::execute("useradd", { "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name });
        // Looked up again instead of trusting the exit code of useradd; with no entry the tests
        // are skipped.
        const passwd* entry = ::getpwnam(name);
        if (!entry)
            return std::nullopt;
        return std::make_pair(entry->pw_uid, entry->pw_gid);
    }();
    return user;
}

// A process of the other user: listens on `listenAt` (and then what it
// receives on the first connection comes back through received()), or
// connects to `connectTo` and sends `message`.
class OtherUserProcess {
public:
    static OtherUserProcess listening(const QString& path) { return OtherUserProcess(path, {}, {}); }
    static OtherUserProcess sending(const QString& path, const QByteArray& message)
    {
        return OtherUserProcess({}, path, message);
    }
    // The source is left with -1 in both fields, so that only one object kills the process and
    // closes the pipe.
    OtherUserProcess(OtherUserProcess&& other) noexcept
        : m_pid(std::exchange(other.m_pid, -1))
        , m_pipe(std::exchange(other.m_pipe, -1))
    {
    }
    ~OtherUserProcess()
    {
        // The check matters: kill() with -1 would signal every process root may reach. SIGKILL
        // also ends a child still blocked in accept() or read(), and waitpid() keeps it from
        // staying a zombie.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_pipe >= 0)
            ::close(m_pipe);
    }

    // Waits for the process (at most `seconds`) and answers what it read.
    QByteArray received(int seconds = 3)
    {
        // Call ready() first, or its mark is the first byte returned here. Reading ends when the
        // child exits and the pipe closes, or when nothing arrives for the given time, which
        // starts anew after each piece.
        QByteArray data;
        pollfd entry { m_pipe, POLLIN, 0 };
        while (::poll(&entry, 1, seconds * 1000) > 0) {
            char buffer[4096];
            const ssize_t got = ::read(m_pipe, buffer, sizeof buffer);
            if (got <= 0)
                break;
            data.append(buffer, got);
        }
        return data;
    }

private:
    // Exactly one of the two paths is non-empty and decides the role. otherUser() is dereferenced
    // unchecked, so a test has to be sure of the second user first, as the AnotherUser fixture is.
    OtherUserProcess(const QString& listenAt, const QString& connectTo, const QByteArray& message)
    {
        const auto [uid, gid] = *otherUser();
        int fds[2];
        // Both fields then stay -1; poll() ignores a negative descriptor, so ready() times out and
        // returns false.
        if (::pipe(fds) != 0)
            return;
        // Encoded before the fork because this allocates memory, which a child of a threaded
        // process must not do.
        const QByteArray listenPath = QFile::encodeName(listenAt);
        const QByteArray connectPath = QFile::encodeName(connectTo);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only system calls from here on: the parent has threads.
            ::close(fds[0]);
            // Groups and group id go first: once setuid() has given up root, the process may no
            // longer change them.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(2);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const QByteArray& path = listenPath.isEmpty() ? connectPath : listenPath;
            std::memcpy(address.sun_path, path.constData(), size_t(std::min<qsizetype>(path.size(), 107)));
            if (!listenPath.isEmpty()) {
                if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
                    ::_exit(3);
                ::chmod(listenPath.constData(), 0777);
                ::write(fds[1], "L", 1); // listening
                // Takes one connection and copies what it sends into the pipe until the peer
                // closes; this is what received() returns.
                const int client = ::accept(fd, nullptr, nullptr);
                char buffer[4096];
                ssize_t got;
                while (client >= 0 && (got = ::read(client, buffer, sizeof buffer)) > 0)
                    ::write(fds[1], buffer, size_t(got));
            } else {
                if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                    ::_exit(4);
                ::write(fd, message.constData(), size_t(message.size()));
                ::write(fds[1], "S", 1); // sent
                // Stays connected until the server closes its end, so the request is not followed
                // at once by a hang-up.
                char buffer[64];
                while (::read(fd, buffer, sizeof buffer) > 0) { }
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        // The parent's copy of the write end is closed, so the child's exit reads as end of file
        // here.
        m_pipe = fds[0];
    }

public:
    // Waits for the first byte the process reports ("L" listening, "S" sent).
    bool ready()
    {
        // A child that exits early closes the pipe; poll() then returns but read() yields 0 bytes,
        // so the result is false without waiting the full 5 seconds.
        pollfd entry { m_pipe, POLLIN, 0 };
        char mark = 0;
        return ::poll(&entry, 1, 5000) > 0 && ::read(m_pipe, &mark, 1) == 1;
    }

private:
    pid_t m_pid = -1;
    int m_pipe = -1;
};

class AnotherUser : public testing::Test {
protected:
    void SetUp() override
    {
        if (!otherUser())
            GTEST_SKIP() << "needs root to make a second user";
        // A folder the other user can use, as the shared temporary folder is.
        ASSERT_TRUE(shared.isValid());
        ::chmod(QFile::encodeName(shared.path()).constData(), 01777);
    }
    QTemporaryDir shared;
};

TEST_F(AnotherUser, AListenerOfAnotherUserAtOurSocketGetsNothing)
{
    QTemporaryDir folder; // ours, 0700
    const QString socket = folder.filePath("quillmere.socket");
    // A bound socket keeps working after a rename, so the squatter can listen in the shared
    // folder, where it may create files, and be moved afterwards.
    OtherUserProcess squatter = OtherUserProcess::listening(shared.filePath("planted"));
    ASSERT_TRUE(squatter.ready());
    // Root moves the listening socket into our folder, as if it had been planted there.
    ASSERT_EQ(
        ::rename(QFile::encodeName(shared.filePath("planted")).constData(), QFile::encodeName(socket).constData()), 0);

    const Handover handover = SingleInstance(socket).send({ .action = CommandAction::open, .files = { "/secret" } });
    EXPECT_EQ(handover.outcome, Handover::Outcome::cannotCheck);
    EXPECT_TRUE(handover.problem.contains("another user")) << handover.problem.toStdString();
    // ready() has consumed the "L", so a single byte here would be something the squatter was
    // sent.
    EXPECT_EQ(squatter.received(1), QByteArray());
}

TEST_F(AnotherUser, AFallbackFolderMadeByAnotherUserIsNotUsed)
{
    // Without a runtime folder the socket goes to the cache folder; here the
    // other user made "Quillmere" there first and listens in it.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // The environment belongs to the whole process, so both values are kept and put back at the
    // end for later tests.
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(shared.path()));
    const QString squatted = shared.filePath("Quillmere");
    QDir().mkpath(squatted);
    ASSERT_EQ(::chown(QFile::encodeName(squatted).constData(), otherUser()->first, otherUser()->second), 0);
    ::chmod(QFile::encodeName(squatted).constData(), 0777);
    OtherUserProcess squatter = OtherUserProcess::listening(squatted + "/quillmere.socket");
    ASSERT_TRUE(squatter.ready());

    // Constructed only after the variables are changed, so that it cannot work with a path from
    // the old ones.
    SingleInstance instance;
    const Handover handover = instance.send({ .action = CommandAction::open, .files = { "/secret" } });
    EXPECT_EQ(handover.outcome, Handover::Outcome::cannotCheck);
    EXPECT_TRUE(handover.problem.contains("belongs to another user")) << handover.problem.toStdString();
    instance.listen();
    EXPECT_FALSE(instance.listening());
    EXPECT_EQ(squatter.received(1), QByteArray());

    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("XDG_CACHE_HOME", cache);
}

TEST_F(AnotherUser, ARequestFromAnotherUserIsIgnored)
{
    QTemporaryDir folder;
    const QString socket = folder.filePath("quillmere.socket");
    Listener first(socket);
    // Opened up so that the other user can reach the socket at all.
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    ::chmod(QFile::encodeName(socket).constData(), 0777);
    OtherUserProcess stranger = OtherUserProcess::sending(socket, encodeCommand(commandTo(CommandAction::quit)));
    ASSERT_TRUE(stranger.ready());
    // The stranger has reported its request as sent; half a second of event loop lets the server
    // take it up before the list is checked.
    QTest::qWait(500);
    EXPECT_TRUE(first.commands.empty());
    // (The opened folder is no longer private: a raw connection, not a SingleInstance.)
    EXPECT_TRUE(decodeAnswer(rawExchange(socket, { encodeCommand(commandTo(CommandAction::quit)) })));
    // The same command from our own user does arrive, so the empty list above is due to the
    // sender, not to the command or the opened modes.
    EXPECT_EQ(first.commands.size(), 1u);
}

TEST(SingleInstance, AnOverlongLineIsCutOffAndTheNextStartStillHandsOver)
{
    QTemporaryDir folder;
    const QString socket = folder.filePath("quillmere.socket");
    Listener first(socket);

    std::atomic<qint64> sent = 0;
    std::thread flood([&] {
        QLocalSocket client;
        client.connectToServer(socket);
        if (!client.waitForConnected(1000))
            return;
        const QByteArray chunk(1024 * 1024, 'r'); // no line end, ever
        // At most 200 chunks of 1 MiB. A hang-up makes the write fail or changes the state, and
        // either ends the loop.
        for (int i = 0; i < 200 && client.state() == QLocalSocket::ConnectedState; ++i) {
            client.write(chunk);
            if (!client.waitForBytesWritten(2000))
                break;
            sent += chunk.size();
        }
    });
    // The server takes one line of at most 64 KiB, then hangs up; meanwhile
    // its event loop runs here.
    QTest::qWait(1000);
    flood.join();
    // Half of what the client would send is a loose bound: it leaves room for data the socket
    // buffers accept before the hang-up.
    EXPECT_LT(sent.load(), qint64(100) * 1024 * 1024) << "the server hung up long before 200 MB";
    EXPECT_TRUE(first.commands.empty());
    EXPECT_EQ(sendFromAnotherThread(socket, commandTo(CommandAction::save)).outcome, Handover::Outcome::answered);
    EXPECT_EQ(first.commands.size(), 1u);
}

// ---- a flood of connections of the same user ----

int openDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

// `count` connections to `socket`, each sent `data`, held open by a child
// process, so that they cost this process no descriptor of its own.
class HeldConnections {
public:
    HeldConnections(const QString& socket, int count, const QByteArray& data = {})
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const QByteArray path = QFile::encodeName(socket);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only system calls from here on: the parent has threads.
            ::close(fds[0]);
            rlimit limit {};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            int connected = 0;
            for (int i = 0; i < count; ++i) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    ++connected;
                    if (!data.isEmpty())
                        ::send(fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
                }
            }
            ::write(fds[1], &connected, sizeof connected);
            ::pause();
            ::_exit(0);
        }
        ::close(fds[1]);
        m_pipe = fds[0];
    }
    ~HeldConnections()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_pipe >= 0)
            ::close(m_pipe);
    }

    // How many connected, once all were tried; the event loop runs meanwhile.
    int connected()
    {
        int count = -1;
        pollfd entry { m_pipe, POLLIN, 0 };
        if (QTest::qWaitFor([&] { return ::poll(&entry, 1, 0) > 0; }, 15000))
            ::read(m_pipe, &count, sizeof count);
        return count;
    }

private:
    pid_t m_pid = -1;
    int m_pipe = -1;
};

TEST(SingleInstanceFlood, AClientThatHasNotSentAWholeLineIsDroppedAfterFiveSeconds)
{
    QTemporaryDir folder;
    const QString socket = folder.filePath("quillmere.socket");
    Listener first(socket);
    struct Row {
        const char* what;
        QByteArray sent;
        std::atomic<qint64> closedAfterMs = -1;
    };
    Row rows[] = { { "silent", {} }, { "half a command", R"({"action":"sa)" } };
    std::vector<std::thread> clients;
    for (Row& row : rows) {
        clients.emplace_back([&row, &socket] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(socket);
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            const auto started = std::chrono::steady_clock::now();
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                ::send(fd, row.sent.constData(), size_t(row.sent.size()), MSG_NOSIGNAL);
                char buffer[256];
                pollfd entry { fd, POLLIN, 0 };
                while (::poll(&entry, 1, 10000) > 0 && ::read(fd, buffer, sizeof buffer) > 0) { }
                row.closedAfterMs
                    = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                          .count();
            }
            ::close(fd);
        });
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.instance.clientCount() == 2; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(std::begin(rows), std::end(rows), [](const Row& r) { return r.closedAfterMs >= 0; });
        },
        15000));
    for (std::thread& client : clients)
        client.join();
    for (const Row& row : rows) {
        EXPECT_GE(row.closedAfterMs, SingleInstance::lineTimeoutMs - 200) << row.what;
        EXPECT_LT(row.closedAfterMs, SingleInstance::lineTimeoutMs + 3000) << row.what;
    }
    EXPECT_EQ(first.instance.clientCount(), 0);
    EXPECT_TRUE(first.commands.empty());
}

TEST(SingleInstanceFlood, ARealCommandIsAnsweredWhileHundredsOfClientsHoldConnections)
{
    for (const QByteArray& sent : { QByteArray(), QByteArray(R"({"action":)") }) {
        QTemporaryDir folder;
        const QString socket = folder.filePath("quillmere.socket");
        Listener first(socket);
        const int before = openDescriptors();
        HeldConnections flood(socket, 300, sent);
        EXPECT_EQ(flood.connected(), 300) << sent.toStdString();
        QTest::qWait(300);
        EXPECT_LE(first.instance.clientCount(), SingleInstance::maxClients);
        EXPECT_LE(openDescriptors(), before + SingleInstance::maxClients + 2) << "the held clients cost a few dozen";

        const Handover handover = sendFromAnotherThread(socket, commandTo(CommandAction::save));
        EXPECT_EQ(handover.outcome, Handover::Outcome::answered);
        EXPECT_EQ(handover.answer, (CommandAnswer { true, {} })) << handover.answer.message.toStdString();
        ASSERT_EQ(first.commands.size(), 1u);
        EXPECT_EQ(first.commands.front().action, CommandAction::save);
    }
}

TEST(SingleInstanceFlood, RunningOutOfDescriptorsNeverRemovesTheSocket)
{
    QTemporaryDir folder;
    const QString socket = folder.filePath("quillmere.socket");
    Listener first(socket);
    HeldConnections flood(socket, 100);

    rlimit normal {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &normal), 0);
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit low = normal;
    low.rlim_cur = rlim_t(lowestFree + 2); // room for two clients, then accept fails with EMFILE
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const int connected = flood.connected();
    QTest::qWait(500);
    const int held = first.instance.clientCount();
    struct stat status { };
    const bool socketThere = ::lstat(QFile::encodeName(socket).constData(), &status) == 0 && S_ISSOCK(status.st_mode);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &normal), 0);

    EXPECT_EQ(connected, 100);
    EXPECT_LE(held, 2) << "accepting ran out of descriptors";
    EXPECT_TRUE(socketThere);
    EXPECT_TRUE(first.instance.listening());
    // Accepting goes on once there are descriptors again.
    const Handover handover = sendFromAnotherThread(socket, commandTo(CommandAction::toolbar));
    EXPECT_EQ(handover.outcome, Handover::Outcome::answered);
    EXPECT_EQ(handover.answer, (CommandAnswer { true, {} })) << handover.answer.message.toStdString();
    EXPECT_EQ(first.commands.size(), 1u);
}

TEST(SingleInstanceFlood, ALineOverTheLimitIsAnsweredAndNeverReset)
{
    QTemporaryDir folder;
    const QString socket = folder.filePath("quillmere.socket");
    Listener first(socket);
    // A little over the limit in one write, as a script might send it, many times over.
    const QByteArray tooLong = QByteArray(SingleInstance::maxLineBytes + 10, 'x') + '\n';
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::optional<CommandAnswer> answer = decodeAnswer(rawExchange(socket, { tooLong }));
        ASSERT_TRUE(answer) << "attempt " << attempt << ": no answer";
        EXPECT_FALSE(answer->accepted);
        EXPECT_TRUE(answer->message.contains("longer than 64 KiB")) << answer->message.toStdString();
    }
    // `quillmere open` with thousands of files: the start is told why.
    Command open { .action = CommandAction::open };
    for (int i = 0; i < 3000; ++i)
        open.files << QString("/home/someone/Documents/lectures/week %1/slides.pdf").arg(i);
    const Handover handover = sendFromAnotherThread(socket, open);
    EXPECT_EQ(handover.outcome, Handover::Outcome::answered);
    EXPECT_FALSE(handover.answer.accepted);
    EXPECT_TRUE(handover.answer.message.contains("longer than 64 KiB")) << handover.answer.message.toStdString();
    EXPECT_TRUE(first.commands.empty());
}

TEST(SingleInstance, AnAnswerGivenLaterReachesTheStartThatIsStillWaiting)
{
    QTemporaryDir folder;
    const QString socket = folder.filePath("quillmere.socket");
    SingleInstance first(socket);
    first.onCommand = [](const Command&, const SingleInstance::Reply& reply) {
        QTimer::singleShot(1500, [reply] { reply({ false, "Could not save: the disk is full" }); });
    };
    first.listen();
    const Handover handover = sendFromAnotherThread(socket, commandTo(CommandAction::save));
    EXPECT_EQ(handover.outcome, Handover::Outcome::answered);
    EXPECT_EQ(handover.answer, (CommandAnswer { false, "Could not save: the disk is full" }));
}

TEST(SingleInstance, AFolderOpenToOthersMeansStartingWithoutTheCheck)
{
    QTemporaryDir folder;
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    SingleInstance instance(folder.filePath("quillmere.socket"));
    const Handover handover = instance.send({});
    EXPECT_EQ(handover.outcome, Handover::Outcome::cannotCheck);
    EXPECT_TRUE(handover.problem.contains("open to other users")) << handover.problem.toStdString();
    // Listening is refused for the same reason as sending, and no socket file may be left in such
    // a folder.
    instance.listen();
    EXPECT_FALSE(QFile::exists(folder.filePath("quillmere.socket")));
}

} // namespace
