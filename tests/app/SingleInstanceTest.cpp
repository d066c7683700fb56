#include "app/SingleInstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <optional>
#include <thread>
#include <utility>

#include <QDir>
#include <QProcess>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(SingleInstance, ALaterStartHandsOverAndEnds)
{
    QTemporaryDir folder;
    const QString socket = folder.filePath("quillmere.socket");
    SingleInstance first(socket);
    int reopened = 0;
    first.onReopen = [&] { ++reopened; };
    ASSERT_TRUE(first.claim());

    // The later start runs in its own thread here, as it would in its own process.
    bool secondIsFirst = true;
    std::thread later([&] {
        SingleInstance second(socket);
        secondIsFirst = second.claim();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return reopened == 1; }, 3000));
    later.join();
    EXPECT_FALSE(secondIsFirst);
}

TEST(SingleInstance, AMessageInPiecesReopensOnce)
{
    QTemporaryDir folder;
    const QString socket = folder.filePath("quillmere.socket");
    SingleInstance first(socket);
    int reopened = 0;
    first.onReopen = [&] { ++reopened; };
    ASSERT_TRUE(first.claim());

    std::thread later([&] {
        QLocalSocket client;
        client.connectToServer(socket);
        ASSERT_TRUE(client.waitForConnected(1000));
        for (const char* piece : { "reo", "pen\n" }) {
            client.write(piece);
            client.waitForBytesWritten(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        client.disconnectFromServer();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return reopened == 1; }, 3000));
    later.join();
    QTest::qWait(50);
    EXPECT_EQ(reopened, 1);
}

TEST(SingleInstance, AStaleSocketFromAKilledProgramIsReplaced)
{
    QTemporaryDir folder;
    const QString socket = folder.filePath("quillmere.socket");
    QFile stale(socket);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    SingleInstance instance(socket);
    EXPECT_TRUE(instance.claim());
}

// ---- another local user ----

// A second user for the test, made when running as root; absent otherwise.
std::optional<std::pair<uid_t, gid_t>> otherUser()
{
    static const std::optional<std::pair<uid_t, gid_t>> user = []() -> std::optional<std::pair<uid_t, gid_t>> {
        if (::geteuid() != 0)
            return std::nullopt;
        const char* name = "quillmere-squatter";
        if (!::getpwnam(name))
            QProcess::execute("useradd", { "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name });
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
    OtherUserProcess(OtherUserProcess&& other) noexcept
        : m_pid(std::exchange(other.m_pid, -1))
        , m_pipe(std::exchange(other.m_pipe, -1))
    {
    }
    ~OtherUserProcess()
    {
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
    OtherUserProcess(const QString& listenAt, const QString& connectTo, const QByteArray& message)
    {
        const auto [uid, gid] = *otherUser();
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const QByteArray listenPath = QFile::encodeName(listenAt);
        const QByteArray connectPath = QFile::encodeName(connectTo);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only system calls from here on: the parent has threads.
            ::close(fds[0]);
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
                char buffer[64];
                while (::read(fd, buffer, sizeof buffer) > 0) { }
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        m_pipe = fds[0];
    }

public:
    // Waits for the first byte the process reports ("L" listening, "S" sent).
    bool ready()
    {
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
    OtherUserProcess squatter = OtherUserProcess::listening(shared.filePath("planted"));
    ASSERT_TRUE(squatter.ready());
    // Root moves the listening socket into our folder, as if it had been planted there.
    ASSERT_EQ(
        ::rename(QFile::encodeName(shared.filePath("planted")).constData(), QFile::encodeName(socket).constData()), 0);

    testing::internal::CaptureStderr();
    SingleInstance instance(socket);
    EXPECT_TRUE(instance.claim()) << "this start runs";
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("another user"), std::string::npos) << said;
    EXPECT_EQ(squatter.received(1), QByteArray());
}

TEST_F(AnotherUser, AFallbackFolderMadeByAnotherUserIsNotUsed)
{
    // Without a runtime folder the socket goes to the cache folder; here the
    // other user made "Quillmere" there first and listens in it.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(shared.path()));
    const QString squatted = shared.filePath("Quillmere");
    QDir().mkpath(squatted);
    ASSERT_EQ(::chown(QFile::encodeName(squatted).constData(), otherUser()->first, otherUser()->second), 0);
    ::chmod(QFile::encodeName(squatted).constData(), 0777);
    OtherUserProcess squatter = OtherUserProcess::listening(squatted + "/quillmere.socket");
    ASSERT_TRUE(squatter.ready());

    testing::internal::CaptureStderr();
    SingleInstance instance;
    EXPECT_TRUE(instance.claim());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("single-instance"), std::string::npos) << said;
    EXPECT_EQ(squatter.received(1), QByteArray());

    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("XDG_CACHE_HOME", cache);
}

TEST_F(AnotherUser, ARequestFromAnotherUserIsIgnored)
{
    QTemporaryDir folder;
    const QString socket = folder.filePath("quillmere.socket");
    SingleInstance first(socket);
    int reopened = 0;
    first.onReopen = [&] { ++reopened; };
    ASSERT_TRUE(first.claim());
    // Opened up so that the other user can reach the socket at all.
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    ::chmod(QFile::encodeName(socket).constData(), 0777);
    OtherUserProcess stranger = OtherUserProcess::sending(socket, "reopen\n");
    ASSERT_TRUE(stranger.ready());
    QTest::qWait(500);
    EXPECT_EQ(reopened, 0);

    std::thread own([&] {
        QLocalSocket client;
        client.connectToServer(socket);
        if (client.waitForConnected(1000)) {
            client.write("reopen\n");
            client.waitForBytesWritten(1000);
        }
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return reopened == 1; }, 3000));
    own.join();
}

TEST(SingleInstance, AnOverlongLineIsCutOffAndTheNextStartStillHandsOver)
{
    QTemporaryDir folder;
    const QString socket = folder.filePath("quillmere.socket");
    SingleInstance first(socket);
    int reopened = 0;
    first.onReopen = [&] { ++reopened; };
    ASSERT_TRUE(first.claim());

    std::atomic<qint64> sent = 0;
    std::thread flood([&] {
        QLocalSocket client;
        client.connectToServer(socket);
        if (!client.waitForConnected(1000))
            return;
        const QByteArray chunk(1024 * 1024, 'r'); // no line end, ever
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
    EXPECT_LT(sent.load(), qint64(100) * 1024 * 1024) << "the server hung up long before 200 MB";
    EXPECT_EQ(reopened, 0);

    std::thread later([&] {
        SingleInstance second(socket);
        EXPECT_FALSE(second.claim());
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return reopened == 1; }, 3000));
    later.join();
}

TEST(SingleInstance, AFolderOpenToOthersMeansStartingWithoutTheCheck)
{
    QTemporaryDir folder;
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    testing::internal::CaptureStderr();
    SingleInstance instance(folder.filePath("quillmere.socket"));
    EXPECT_TRUE(instance.claim());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("open to other users"), std::string::npos) << said;
    EXPECT_FALSE(QFile::exists(folder.filePath("quillmere.socket")));
}

} // namespace
