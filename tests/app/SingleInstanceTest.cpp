#include "app/SingleInstance.h"

#include <QFile>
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
