#include "app/SingleInstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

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

} // namespace
