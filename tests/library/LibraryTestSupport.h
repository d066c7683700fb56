// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared by the library's tests: fakes in place of the desktop's services, and
// pages written through the store into a clean Pictures folder.

#include "library/LibraryServices.h"
#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "support/FakeMessages.h"
#include "support/FakeWorkspace.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <gtest/gtest.h>

class FakeLibraryDialogs final : public LibraryDialogs {
public:
    QString chosenPath; // empty: the user cancels
    QStringList proposed;
    bool printAccepted = false;
    int printDialogs = 0;

    QString savePdfPath(QWidget*, const QString& proposedPath) override
    {
        proposed << proposedPath;
        return chosenPath;
    }
    bool confirmPrint(QWidget*, QPrinter&) override
    {
        ++printDialogs;
        return printAccepted;
    }
};

class LibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        Defaults::set("app.lang", "en");
        Defaults::remove("bundle.current");
        QDir(PageStore::root()).removeRecursively();
        saved = libraryServices();
        libraryServices() = { &messages, &workspace, &dialogs };
    }
    void TearDown() override
    {
        libraryServices() = saved;
        QDir(PageStore::root()).removeRecursively();
    }

    // A page of `size` points at scale 1 whose base is `color`, with one stroke
    // per entry of `strokes` (y-up points), written into the current bundle.
    static QString writePage(QColor color, std::vector<std::vector<QPointF>> strokes = {}, QSize size = { 400, 300 })
    {
        QImage base(size, QImage::Format_RGB32);
        base.fill(color);
        std::vector<MemoItem> items;
        for (auto& points : strokes) {
            MemoItem item;
            item.points = std::move(points);
            item.color = Qt::black;
            item.width = 6;
            items.push_back(item);
        }
        const std::optional<QString> page = PageStore::write(base, items, QSizeF(size));
        EXPECT_TRUE(page.has_value());
        return page.value_or(QString());
    }

    FakeMessages messages;
    FakeWorkspace workspace;
    FakeLibraryDialogs dialogs;
    LibraryServices saved;
};
