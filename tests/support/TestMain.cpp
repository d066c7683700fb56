// Shared main of every test binary: HOME and the XDG folders point at a fresh
// temporary directory, so no test reads or writes the user's own settings,
// pictures or trash.

#include "support/TestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    TestEnvironment environment;
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
