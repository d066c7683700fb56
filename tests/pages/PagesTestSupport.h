// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared helpers of the page tests: a clean store per test and small images.

#include "pages/PageStore.h"
#include "platform/Defaults.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

class CleanStore : public testing::Test {
public:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // Static and free of fixture state, so a test can call it again between the cases of a loop.
    static void reset()
    {
        QFile::remove(PageStore::root());  // when a test made it a regular file
        QDir(PageStore::root()).removeRecursively();
        QDir(trashFolder()).removeRecursively();
        Defaults::remove("bundle.current");
    }

    static QString trashFolder() { return QDir::homePath() + "/.local/share/Trash"; }
    static bool inTrash(const QString& name) { return QFile::exists(trashFolder() + "/files/" + name); }

    static QImage filled(int width, int height, QColor color)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        return image;
    }

    static void touch(const QString& path, const QByteArray& data = "x")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // ASSERT_TRUE returns from this helper alone; the calling test goes on after a failure.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(data);
    }

    static void savePng(const QString& path, const QImage& image)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(image.save(path, "png")) << path.toStdString();
    }
};
