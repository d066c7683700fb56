// SPDX-License-Identifier: GPL-3.0-or-later
// Copying and saving a captured image: the page, the PNG file, the clipboard
// and the one toast that applies.

#include "capture/AreaCapture.h"
#include "pages/PageStore.h"
#include "pages/PagesNotifier.h"
#include "platform/Defaults.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Gives each test English messages, an empty store, a one-colour picture and a fixed time, so that
// exact texts, file names and pixels can be compared.
class AreaCaptureTest : public testing::Test {
protected:
    void SetUp() override
    {
        Defaults::set("app.lang", "en");
        // Two removals because the root may be a folder or, if the blocked-save test stopped
        // early, a plain file; the first call does not remove a plain file.
        QDir(PageStore::root()).removeRecursively();
        QFile::remove(PageStore::root());
        // A QImage made from a size and format starts with undefined pixels, so it must be filled
        // before any comparison.
        image.fill(QColor(40, 120, 200));
    }

    static QStringList captureFiles()
    {
        return QDir(PageStore::root()).entryList({ "Quillmere-*.png" }, QDir::Files, QDir::Name);
    }

    // The tests pass 200 by 50 points for these 400 by 100 pixels, a scale of two, so mixing up
    // pixels and points would show in the page's size.
    QImage image { QImage(400, 100, QImage::Format_RGB32) };
    const QDateTime at { QDate(2024, 3, 15), QTime(14, 25, 1) };
};

} // namespace

TEST_F(AreaCaptureTest, CopyPutsPngOnTheClipboardAndSavesNothing)
{
    QGuiApplication::clipboard()->clear();
    const AreaCapture::Outcome outcome = AreaCapture::saveCapture(image, { 200, 50 }, true, false, at);
    EXPECT_TRUE(outcome.copied);
    EXPECT_EQ(outcome.message, "Copied to the clipboard");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasFormat("image/png"));
    // QImage equality also compares the format, and a decoded PNG may come back in another one, so
    // it is converted first.
    EXPECT_EQ(QImage::fromData(data->data("image/png"), "PNG").convertToFormat(QImage::Format_RGB32), image);
    EXPECT_TRUE(data->hasImage());
    EXPECT_TRUE(captureFiles().isEmpty());
    EXPECT_TRUE(PageStore::pages(PageStore::currentBundle()).isEmpty());
}

TEST_F(AreaCaptureTest, SaveWritesThePageAndTheNamedFile)
{
    // The spy must exist before the save, as it counts only signals sent after its creation.
    QSignalSpy changed(PagesNotifier::instance(), &PagesNotifier::pagesChanged);
    const AreaCapture::Outcome outcome = AreaCapture::saveCapture(image, { 200, 50 }, false, true, at);
    EXPECT_EQ(outcome.message, "Saved to Images and Pictures/Quillmere");
    EXPECT_FALSE(outcome.copied);
    ASSERT_TRUE(outcome.page);
    EXPECT_EQ(changed.count(), 1);
    const std::optional<LoadedPage> page = PageStore::load(*outcome.page);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->items.empty());
    EXPECT_EQ(page->pointSize, QSizeF(200, 50));
    EXPECT_EQ(captureFiles(), QStringList { "Quillmere-20240315-142501.png" });
    EXPECT_EQ(
        QImage(PageStore::root() + "/Quillmere-20240315-142501.png").convertToFormat(QImage::Format_RGB32), image);
}

TEST_F(AreaCaptureTest, TwoCapturesInOneSecondKeepBothFiles)
{
    (void)AreaCapture::saveCapture(image, { 200, 50 }, false, true, at);
    (void)AreaCapture::saveCapture(image, { 200, 50 }, false, true, at);
    // Both calls use the same time, so the second name gets "-2". It is listed first because "-"
    // sorts before ".".
    EXPECT_EQ(captureFiles(), (QStringList { "Quillmere-20240315-142501-2.png", "Quillmere-20240315-142501.png" }));
}

TEST_F(AreaCaptureTest, CopyAndSaveNamesBoth)
{
    EXPECT_EQ(AreaCapture::saveCapture(image, { 200, 50 }, true, true, at).message,
        "Copied · added to Images and saved to Pictures/Quillmere");
}

TEST_F(AreaCaptureTest, SaveWithNowhereToWriteSaysSo)
{
    // SetUp has just removed the folder, so its path is free for this file. It is deleted at the
    // end so that the root can be a folder again.
    QFile blocker(PageStore::root()); // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const AreaCapture::Outcome outcome = AreaCapture::saveCapture(image, { 200, 50 }, false, true, at);
    EXPECT_FALSE(outcome.page);
    EXPECT_FALSE(outcome.file);
    EXPECT_EQ(outcome.message, "Could not save the capture");
    QFile::remove(PageStore::root());
}

TEST_F(AreaCaptureTest, AnImageThatCannotBeEncodedIsNotSaved)
{
    // Both copy and save are requested with a null image, yet the failure text is the one message
    // expected.
    EXPECT_EQ(AreaCapture::saveCapture(QImage(), { 200, 50 }, true, true, at).message, "Could not save the capture");
    EXPECT_TRUE(captureFiles().isEmpty());
}

// Runs without the fixture, so it sets the language itself, and puts English back after the Korean
// check because the setting outlives the test.
TEST(AreaCaptureMessage, OneToastThatApplies)
{
    Defaults::set("app.lang", "en");
    EXPECT_EQ(AreaCapture::message(false, true, true), "Saved to Images and Pictures/Quillmere")
        << "a page without the file still counts as saved";
    EXPECT_EQ(AreaCapture::message(false, false, false), "");
    Defaults::set("app.lang", "ko");
    EXPECT_EQ(AreaCapture::message(true, false, false), "클립보드에 복사했어요");
    Defaults::set("app.lang", "en");
}
