// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Defaults.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Users' settings already live in this file; its name must not change.
TEST(Defaults, LiveInQuillmereIniInTheConfigFolder)
{
    Defaults::set("test.file", "kept");
    EXPECT_EQ(Defaults::string("test.file"), "kept"); // a read syncs the file
    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Quillmere/Quillmere.ini");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    EXPECT_TRUE(file.readAll().contains("test.file=kept"));
    Defaults::remove("test.file");
}

} // namespace
