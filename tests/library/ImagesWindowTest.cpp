// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryTestSupport.h"

#include "library/HeaderButton.h"
#include "library/ImagesWindowController.h"
#include "library/ThumbnailGrid.h"
#include "library/ThumbnailLoader.h"
#include "shell/Language.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStandardItemModel>
#include <QTest>

namespace {

class ImagesWindowTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // Made after the base SetUp, which puts the fakes in place and empties the page folder.
        controller = std::make_unique<ImagesWindowController>();
        controller->window()->resize(1060, 720);
    }
    void TearDown() override
    {
        // Goes first, while the fakes are still installed and the page folder exists.
        controller.reset();
        LibraryTest::TearDown();
    }

    QStringList writePages(int count)
    {
        for (int i = 0; i < count; ++i)
            writePage(QColor::fromHsv(i * 36 % 360, 200, 220));
        return PageStore::pages(PageStore::currentBundle()); // as listed, newest first
    }

    // Pictures decoded on the worker threads reach the grid.
    bool waitForPictures()
    {
        // qWaitFor runs the event loop between tries, so results from the workers can arrive. The
        // window must be shown before this is called: repaint() does nothing on a hidden widget,
        // and the count would stay 0 until the timeout.
        return QTest::qWaitFor(
            [&] {
                int withPicture = 0;
                // The callback writes to a local of this try, so it is cleared again before the
                // try returns. repaint() paints before it returns, so the count is ready by then.
                controller->grid()->onPainted = [&](int, int pictures) { withPicture = pictures; };
                controller->grid()->repaint();
                controller->grid()->onPainted = nullptr;
                return withPicture == int(controller->grid()->thumbs().size());
            },
            10000);
    }

    std::unique_ptr<ImagesWindowController> controller;
};

TEST_F(ImagesWindowTest, nothingSavedYet)
{
    controller->refresh();
    EXPECT_EQ(controller->bundlePopup()->count(), 0);
    EXPECT_TRUE(controller->grid()->thumbs().empty());
    EXPECT_EQ(controller->countLabel()->text(), "0 images");
    EXPECT_EQ(controller->window()->windowTitle(), "Quillmere · Images");
    controller->exportPDF();
    controller->printSelected();
    EXPECT_TRUE(dialogs.proposed.isEmpty());
    EXPECT_EQ(dialogs.printDialogs, 0);
    controller->deleteSelected();
    // The whole list is compared: only the delete raised a toast, not the export or the print
    // before it.
    EXPECT_EQ(messages.toasts, QStringList { "Select images first" });
}

TEST_F(ImagesWindowTest, followsALanguageSwitchAtOnceAlsoWhileHidden)
{
    writePages(6);
    controller->refresh();
    controller->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    const auto restoreLanguage = qScopeGuard([] { setKorean(false); });
    const auto buttonTexts = [&] {
        QStringList texts;
        // HeaderButton has no meta-object of its own: findChildren would match every widget.
        for (const QWidget* widget : controller->window()->findChildren<QWidget*>()) {
            if (const auto* button = dynamic_cast<const HeaderButton*>(widget))
                texts << button->label()->text();
        }
        return texts;
    };
    const QStringList english = buttonTexts();
    ASSERT_TRUE(english.contains("Select all"));

    setKorean(true);
    EXPECT_EQ(controller->window()->windowTitle(), "Quillmere · 메모 이미지");
    EXPECT_EQ(controller->countLabel()->text(), "6장");
    const QStringList korean = buttonTexts();
    EXPECT_TRUE(korean.contains("전체 선택"));
    EXPECT_TRUE(korean.contains("PDF 저장"));
    for (const QString& text : english)
        EXPECT_FALSE(korean.contains(text)) << text.toStdString();

    controller->window()->hide();
    setKorean(false);
    controller->window()->show();
    EXPECT_EQ(controller->window()->windowTitle(), "Quillmere · Images");
    EXPECT_EQ(buttonTexts(), english);
    EXPECT_EQ(controller->countLabel()->text(), "6 images");
}

TEST_F(ImagesWindowTest, showsTodaysBundleWithThumbnailsFromWorkerThreads)
{
    const QStringList pages = writePages(3);
    controller->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    controller->refresh();
    // A day header, then the bundle with its page count.
    ASSERT_EQ(controller->bundlePopup()->count(), 2);
    auto* model = static_cast<QStandardItemModel*>(controller->bundlePopup()->model());
    EXPECT_FALSE(model->item(0)->isEnabled());
    EXPECT_EQ(controller->bundlePopup()->currentIndex(), 1);
    // Today's own bundle is named by its day.
    EXPECT_EQ(controller->bundlePopup()->currentText(),
        "   " + QLocale(QLocale::English).toString(QDate::currentDate(), "MMM d") + "  (3)");
    EXPECT_EQ(controller->shownPages(), pages);
    EXPECT_EQ(controller->countLabel()->text(), "3 images");
    EXPECT_EQ(controller->grid()->thumbs()[0].caption, imagesLayout::caption(QFileInfo(pages[0]).completeBaseName()));
    EXPECT_TRUE(waitForPictures());

    // Grid frames follow the slider.
    const double before = controller->grid()->grid().thumbSize.width();
    controller->sizeSlider()->setValue(420);
    EXPECT_DOUBLE_EQ(controller->grid()->grid().thumbSize.width(), 420);
    EXPECT_NE(before, 420);
    EXPECT_TRUE(waitForPictures());
}

// The thumbnails in the viewport as the user sees them: true when each shows
// its page's picture, not the empty grey box.
bool viewShowsEveryPicture(ImagesWindowController& controller)
{
    QWidget& viewport = *controller.scroll()->viewport();
    const QImage seen = viewport.grab().toImage();
    const ThumbnailGrid& grid = *controller.grid();
    const QRectF view = QRectF(viewport.rect()).translated(-grid.pos());
    int shown = 0;
    for (const QRectF& frame : grid.grid().frames) {
        const QRectF box = imagesLayout::pictureBox(frame.size()).translated(frame.topLeft());
        if (!view.contains(box.center()))
            continue;
        const QPoint at = (box.center() + grid.pos()).toPoint() * seen.devicePixelRatio();
        const QRgb pixel = seen.pixel(at);
        const int grey = 235; // the box without its picture
        if (std::abs(qRed(pixel) - grey) + std::abs(qGreen(pixel) - grey) + std::abs(qBlue(pixel) - grey) < 30)
            return false;
        ++shown;
    }
    return shown > 0;
}

TEST_F(ImagesWindowTest, keepsOnlyThePicturesNearTheViewAsItScrollsAndNoneWhileHidden)
{
    writePages(150);
    controller->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    controller->refresh();
    const ThumbnailGrid& grid = *controller->grid();
    ASSERT_EQ(grid.thumbs().size(), 150u);
    QScrollBar* bar = controller->scroll()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 4 * bar->pageStep()) << "the bundle is several views long";
    // The view with a view's height above and below it.
    const auto nearCount = [&] {
        const double height = controller->scroll()->viewport()->height();
        const QRectF near(0, bar->value() - height, grid.width(), 3 * height);
        return int(std::count_if(grid.grid().frames.begin(), grid.grid().frames.end(),
            [&](const QRectF& frame) { return frame.intersects(near); }));
    };
    const auto scrollTo = [&](int at) {
        bar->setValue(at);
        EXPECT_TRUE(QTest::qWaitFor([&] { return viewShowsEveryPicture(*controller); }, 10000)) << "at " << at;
        EXPECT_LE(controller->thumbnails().kept(), nearCount()) << "at " << at;
    };
    for (int at = 0; at <= bar->maximum(); at += bar->pageStep())
        scrollTo(at);
    scrollTo(bar->maximum());
    // The top's pictures were let go on the way down, and come back.
    scrollTo(0);

    controller->window()->hide();
    EXPECT_EQ(controller->thumbnails().kept(), 0);
    PageStore::postChanged(); // a refresh while hidden asks for nothing
    QTest::qWait(200);
    EXPECT_EQ(controller->thumbnails().kept(), 0);
    controller->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewShowsEveryPicture(*controller); }, 10000));
}

TEST_F(ImagesWindowTest, selectionCountsAndSelectAll)
{
    writePages(3);
    controller->refresh();
    controller->clicked(1, 1);
    EXPECT_EQ(controller->countLabel()->text(), "1 selected");
    // The same call on a selected thumbnail takes it out of the selection.
    controller->clicked(1, 1);
    EXPECT_EQ(controller->countLabel()->text(), "3 images");
    controller->clicked(0, 1);
    // With one of three selected this selects the rest; it clears the selection only when all are
    // selected already.
    controller->selectAllImages();
    EXPECT_EQ(controller->countLabel()->text(), "3 selected");
    controller->selectAllImages();
    EXPECT_EQ(controller->countLabel()->text(), "3 images");
}

TEST_F(ImagesWindowTest, deleteAsksThenTrashesAndTheStoreRefreshesTheWindow)
{
    const QStringList pages = writePages(3);
    controller->refresh();
    controller->clicked(0, 1);
    controller->clicked(2, 1);
    messages.answer = 1; // Cancel
    controller->deleteSelected();
    EXPECT_EQ(messages.alertTitles.back(), "Move 2 images to the Trash?");
    EXPECT_TRUE(QFile::exists(pages[0]));
    messages.answer = 0;
    controller->deleteSelected();
    EXPECT_FALSE(QFile::exists(pages[0]));
    EXPECT_FALSE(QFile::exists(pages[2]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->shownPages() == QStringList { pages[1] }; }, 2000));
    EXPECT_EQ(controller->countLabel()->text(), "1 image"); // selection is not kept

    // Deleting the bundle's last page removes the bundle; nothing else is from today.
    controller->selectAllImages();
    controller->deleteSelected();
    EXPECT_EQ(messages.alertTitles.back(), "Move 1 image to the Trash?");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->bundlePopup()->count() == 0; }, 2000));
    EXPECT_EQ(controller->bundlePopup()->currentIndex(), -1);
    EXPECT_EQ(controller->countLabel()->text(), "0 images");
}

TEST_F(ImagesWindowTest, hiddenWindowFollowsTheStoreAndKeepsItsBundle)
{
    writePages(1);
    controller->refresh();
    // The data under this role tells bundles apart, where an index would shift as bundles are
    // added.
    const QString first = controller->bundlePopup()->currentData(Qt::UserRole + 1).toString();
    // One second ahead, so the new bundle is dated later than the first even when both are made
    // within the same second.
    PageStore::startNewBundle(QDateTime::currentDateTime().addSecs(1));
    writePage(Qt::white); // into the new bundle: a notification with nothing shown
    PageStore::postChanged();
    // One day header and two bundles, as both are from the same day.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->bundlePopup()->count() == 3; }, 2000));
    EXPECT_FALSE(controller->window()->isVisible());
    // The earlier choice survives the refresh.
    EXPECT_EQ(controller->bundlePopup()->currentData(Qt::UserRole + 1).toString(), first);
}

TEST_F(ImagesWindowTest, saveAsPdfProposesANameRevealsAndReportsFailure)
{
    writePages(2);
    controller->refresh();
    controller->exportPDF(); // cancelled: nothing written
    ASSERT_EQ(dialogs.proposed.size(), 1);
    const QString name = QFileInfo(dialogs.proposed[0]).fileName();
    // The proposed name comes from the popup's text, with the colons of the time replaced.
    EXPECT_EQ(name, imagesLayout::exportName(controller->bundlePopup()->currentText()));
    EXPECT_FALSE(name.contains(':'));
    EXPECT_TRUE(workspace.revealedFiles.isEmpty());

    dialogs.chosenPath = QDir::homePath() + "/out.pdf";
    controller->exportPDF();
    EXPECT_TRUE(QFile::exists(dialogs.chosenPath));
    EXPECT_EQ(workspace.revealedFiles, QStringList { dialogs.chosenPath });

    // The folder does not exist, so the file cannot be written.
    dialogs.chosenPath = QDir::homePath() + "/no/such/folder/out.pdf";
    controller->exportPDF();
    // The only alert so far: neither the cancelled export nor the successful one raised any.
    EXPECT_EQ(messages.alertTitles, QStringList { "Could not make the PDF" });
}

// Pages of a PDF file as pdfinfo reports them: width x height in points.
QStringList pageSizes(const QString& pdf)
{
    QProcess info;
    // With a page range pdfinfo prints one size line for each page, not just one for the document.
    info.start("pdfinfo", { "-f", "1", "-l", "100", pdf });
    EXPECT_TRUE(info.waitForFinished(20000));
    QStringList sizes;
    for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split('\n')) {
        // A line such as "Page    1 size:  595 x 842 pts (A4)" gives "595 x 842". The "Pages:"
        // line has no "size:" and is passed over.
        if (line.startsWith("Page") && line.contains("size:"))
            sizes << line.section("size:", 1).trimmed().section(" pts", 0, 0);
    }
    return sizes;
}

TEST_F(ImagesWindowTest, printingTurnsAndFitsEachPageToThePaper)
{
    const QString wide = writePage(Qt::blue, {}, { 800, 400 });
    const QString tall = writePage(Qt::green, {}, { 300, 600 });
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString file = QDir::homePath() + "/printed.pdf";
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    // At 72 dots per inch one device unit is one point.
    printer.setResolution(72);
    // The missing file in the middle is skipped: three paths give two pages, and the result is
    // still true.
    ASSERT_TRUE(ImagesWindowController::printPages(printer, { wide, QDir::homePath() + "/missing.png", tall }));
    EXPECT_EQ(pageSizes(file).size(), 2);
    // Rendered: the wide page was turned to fill the portrait sheet's height.
    QProcess render;
    // Only the first sheet, the wide page, at 20 dots per inch: A4 comes out at about 165 x 234
    // pixels.
    render.start("pdftoppm", { "-r", "20", "-png", "-f", "1", "-l", "1", file, QDir::homePath() + "/sheet" });
    ASSERT_TRUE(render.waitForFinished(20000));
    const QImage sheet(QDir::homePath() + "/sheet-1.png");
    ASSERT_FALSE(sheet.isNull());
    EXPECT_LT(sheet.width(), sheet.height());
    int blueRows = 0;
    // Counts the blue pixels down the middle column; each comparison adds 0 or 1.
    for (int y = 0; y < sheet.height(); ++y)
        blueRows
            += sheet.pixelColor(sheet.width() / 2, y).blue() > 200 && sheet.pixelColor(sheet.width() / 2, y).red() < 60;
    // Unturned, the 2:1 picture would be fitted to the width of 165 and cover about 83 of 234
    // rows, far below this limit.
    EXPECT_GT(blueRows, sheet.height() * 0.8);

    // With no readable page at all the result is false.
    EXPECT_FALSE(ImagesWindowController::printPages(printer, { QDir::homePath() + "/missing.png" }));
}

} // namespace
