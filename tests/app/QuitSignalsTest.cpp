// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QuitSignals.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <csignal>

#include <gtest/gtest.h>

namespace {

TEST(QuitSignals, EachSignalQuitsOnceOnTheMainThread)
{
    QuitSignals signalsWatched;
    int quits = 0;
    signalsWatched.onQuit = [&] {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        ++quits;
    };
    for (const int signal : { SIGTERM, SIGINT, SIGHUP })
        raise(signal);
    EXPECT_EQ(quits, 0) << "the handler itself only wakes the event loop";
    EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 3; }, 2000));
    // Gives a surplus call time to arrive before the count is checked again.
    QTest::qWait(50);
    EXPECT_EQ(quits, 3);
}

TEST(QuitSignals, AFreshWatcherAfterAnEndedOneStillWorks)
{
    { QuitSignals ended; }
    QuitSignals watcher;
    bool quit = false;
    watcher.onQuit = [&] { quit = true; };
    raise(SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return quit; }, 2000));
}

} // namespace
