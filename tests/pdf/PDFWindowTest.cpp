// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF window and its ink layer on Qt's offscreen platform, over real
// files: tools, chips and menus, the annotation rules, undo, saving and what
// it never replaces, closing, opening errors and passwords, printing.

#include "formats/PressureStroke.h"
#include "library/HeaderButton.h"
#include "library/ImagesWindowController.h"
#include "memo/MemoController.h"
#include "pdf/PDFWindowController.h"
#include "pdf/PdfInkLayer.h"
#include "pdf/PdfView.h"
#include "platform/Defaults.h"
#include "shell/Language.h"
#include "support/PdfTestFiles.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointingDevice>
#include <QPrinter>
#include <QProcess>
#include <QScopeGuard>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace PdfTestFiles;

namespace {

struct Said {
    QStringList alerts;
    QStringList messages;
    QStringList lastButtons;
    QStringList toasts;
    int answer = 0;
    std::vector<int> answers; // taken first, one an alert
    [[nodiscard]] static QString last(const QStringList& list) { return list.isEmpty() ? QString() : list.last(); }
    std::vector<std::optional<QString>> passwords;
    QString savePath;
};

class PDFWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = PDFWindowController::dialogs;
        PDFWindowController::dialogs.alert
            = [this](const QString& title, const QString& message, const QStringList& buttons, QWidget*) {
                  said.alerts << title;
                  said.messages << message;
                  said.lastButtons = buttons;
                  if (said.answers.empty())
                      return said.answer;
                  const int next = said.answers.front();
                  said.answers.erase(said.answers.begin());
                  return next;
              };
        PDFWindowController::dialogs.toast = [this](const QString& text) { said.toasts << text; };
        PDFWindowController::dialogs.password = [this](const QString&, bool) {
            if (said.passwords.empty())
                return std::optional<QString>();
            auto next = said.passwords.front();
            said.passwords.erase(said.passwords.begin());
            return next;
        };
        PDFWindowController::dialogs.savePath = [this](const QString&) { return said.savePath; };
        Defaults::remove("pdf.color");
        Defaults::remove("pdf.marker.color");
        Defaults::remove("pdf.width");
        Defaults::remove("pdf.textSize");
    }
    void TearDown() override
    {
        for (PDFWindowController* w : std::vector(PDFWindowController::openWindows()))
            delete w;
        PDFWindowController::dialogs = saved;
    }

    // A window on the fixture at a fixed scale, so screen points map simply.
    PDFWindowController* open(double scale = 2, Variant variant = Variant::classic)
    {
        return openFile(make(folder.path(), variant), scale);
    }
    PDFWindowController* openFile(const QString& path, double scale = 2)
    {
        PDFWindowController* w = PDFWindowController::show(path);
        EXPECT_TRUE(w);
        if (!w)
            return nullptr;
        w->window()->resize(1200, 800);
        QCoreApplication::processEvents();
        w->pdfView()->setAutoScales(false);
        w->pdfView()->setScaleFactor(scale);
        return w;
    }

    // The layer point over a page point of the current page.
    static QPointF at(PDFWindowController* w, QPointF page)
    {
        // The layer and the view's viewport are separate widgets with their own origins, so the
        // point travels through global coordinates.
        return w->layerView()->mapFromGlobal(w->pdfView()->viewport()->mapToGlobal(w->pdfView()->fromPage(page)));
    }

    static void press(PDFWindowController* w, QPointF page)
    {
        // Sends the press without a release. The text field opens on the press; the test of a pen
        // click adds the release itself.
        QTest::mousePress(w->layerView(), Qt::LeftButton, {}, at(w, page).toPoint());
    }
    static void drag(PDFWindowController* w, QPointF from, QPointF to)
    {
        QTest::mousePress(w->layerView(), Qt::LeftButton, {}, at(w, from).toPoint());
        // Ten moves give the stroke points along its way: from x = 50 to 250 they come at 70, 90
        // and so on up to 250. Each move reports the left button as held, as in a real drag.
        for (int i = 1; i <= 10; ++i) {
            QMouseEvent move(
                QEvent::MouseMove, at(w, from + (to - from) * i / 10.0), QPointF(), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(w->layerView(), &move);
        }
        QTest::mouseRelease(w->layerView(), Qt::LeftButton, {}, at(w, to).toPoint());
    }

    // The folder vanishes with its files when the fixture is destroyed, which is after TearDown()
    // has deleted the windows.
    QTemporaryDir folder;
    Said said;
    PDFWindowController::Dialogs saved;
};

// Keeps the annotations without an id, which are those added in the window. The file's own ones,
// such as the square and the ink stroke on the fixture's first page, have an id and are left out.
std::vector<PdfAnnotation> ours(PDFWindowController* w, int page = 0)
{
    std::vector<PdfAnnotation> result;
    for (const auto& a : w->annotations(page)) {
        if (!a.id)
            result.push_back(a);
    }
    return result;
}

} // namespace

TEST_F(PDFWindowTest, OpensOneWindowPerFileWithItsHeader)
{
    PDFWindowController* w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(PDFWindowController::show(w->url()), w);
    EXPECT_EQ(PDFWindowController::openWindows().size(), 1u);
    EXPECT_EQ(w->window()->windowTitle(), "Quillmere · PDF · fixture-0.pdf");
    EXPECT_EQ(w->pageLabelText(), "1 / 2");
    EXPECT_EQ(w->headerControls().size(), 16u) << "14 controls with the page group's two buttons, and the zoom chip";
    EXPECT_EQ(w->headerControls().front()->label()->text(), "Save");
    EXPECT_TRUE(w->headerControls().front()->primary());
    EXPECT_EQ(w->zoomChip()->label()->text(), "100%");
    EXPECT_EQ(w->sizeChip()->label()->text(), "3");
    EXPECT_EQ(w->statusText(), "Scroll over the document to turn pages. Save updates the annotated PDF.");
    EXPECT_EQ(w->colorName, "빨강");
    EXPECT_GE(w->window()->minimumWidth(), 760);
    w->pdfView()->goToNextPage();
    EXPECT_EQ(w->pageLabelText(), "2 / 2");

    HeaderButton* images = w->headerControls()[5];
    EXPECT_EQ(images->label()->text(), "Images");
    PDFWindowController::dialogs.showImages = saved.showImages;
    images->onClick(images);
    ASSERT_TRUE(ImagesWindowController::shared());
    EXPECT_TRUE(ImagesWindowController::shared()->window()->isVisible());
}

// Sizes chosen on screen are divided by the scale to get page units. At scale 2 a stroke of width
// 3 is stored as 1.5, and a text of 20 pixels as 10 points, so both look as chosen at the present
// zoom.
TEST_F(PDFWindowTest, StrokesAndTextsFollowTheScaleRule)
{
    PDFWindowController* w = open(2);
    ASSERT_TRUE(w);
    w->chooseTool(Tool::pen);
    EXPECT_TRUE(w->toolButton(Tool::pen)->selected());
    drag(w, { 50, 100 }, { 250, 100 });
    w->chooseTool(Tool::highlighter);
    // The drag ends five page points away from the height it started at, so equal y values at both
    // ends can come from levelling alone.
    drag(w, { 50, 150 }, { 250, 155 });
    auto notes = ours(w);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_DOUBLE_EQ(*notes[0].borderWidth, 1.5) << "width 3 at scale 2";
    EXPECT_EQ(notes[0].opacity, 1.0);
    EXPECT_EQ(notes[1].opacity, 0.35);
    EXPECT_EQ(notes[1].paths[0].last().y(), notes[1].paths[0].first().y()) << "the bar is levelled";
    // The dot at the end of the title marks unsaved notes; the next test checks that a save takes
    // it away.
    EXPECT_TRUE(w->window()->windowTitle().endsWith(" ●"));

    QFont font("Noto Sans CJK KR");
    font.setPixelSize(20);
    w->addText("hi", at(w, { 60, 200 }), font, w->layerView());
    EXPECT_NEAR(ours(w)[2].font.pointSizeF(), 10, 1e-9) << "a 20-point text at scale 2";
    // Half a page point is one screen pixel at scale 2.
    EXPECT_NEAR(ours(w)[2].rect.left(), 60, 0.5);
    // top() is the smaller y of the rectangle. PDF page space runs upward, so that is the lower
    // edge of the box.
    EXPECT_NEAR(ours(w)[2].rect.top(), 200, 0.5) << "the point is the box's lower-left corner";
}

TEST_F(PDFWindowTest, TheHighlighterMarksWordsAndElsewhereDrawsABroadBand)
{
    PDFWindowController* w = open(2);
    ASSERT_TRUE(w);
    const QColor yellow = MemoStyles::paletteColor("노랑")->color;
    w->chooseTool(Tool::highlighter);
    EXPECT_EQ(w->markerColorName, "노랑") << "yellow by default";
    const std::vector<PdfWord> words = w->pdfView()->words();
    ASSERT_EQ(words.size(), 2u) << "Hello page";
    const PdfPageGeometry g = w->document()->geometry(0);
    const QRectF line = words[0].box.united(words[1].box);
    // From the middle of "Hello" to the middle of "page": both whole, the line's height.
    drag(w, g.toPage(words[0].box.center()), g.toPage(words[1].box.center()));
    ASSERT_EQ(ours(w).size(), 1u);
    const PdfAnnotation marked = ours(w)[0];
    EXPECT_EQ(marked.kind, PdfAnnotationKind::highlight);
    EXPECT_EQ(marked.color, yellow);
    ASSERT_EQ(marked.quads.size(), 1u);
    EXPECT_EQ(marked.quads[0].boundingRect(), g.toPage(line));
    EXPECT_EQ(marked.quads[0][0], g.toPage(line.topLeft())) << "upper-left first";

    // The view shows it yellow with the words dark in it.
    const QImage shown = w->pdfView()->viewport()->grab().toImage();
    const QRect area
        = QRectF(w->pdfView()->fromPage(g.toPage(line.topLeft())), w->pdfView()->fromPage(g.toPage(line.bottomRight())))
              .toAlignedRect()
              .adjusted(2, 2, -2, -2);
    EXPECT_GT(countNear(shown, area, QColor(252, 219, 91), 40), area.width() * area.height() / 2);
    EXPECT_GT(countNear(shown, area, Qt::black, 120), 200) << "the words stay dark";

    // Away from the words: a broad translucent bar.
    drag(w, { 50, 150 }, { 250, 152 });
    ASSERT_EQ(ours(w).size(), 2u);
    const PdfAnnotation band = ours(w)[1];
    EXPECT_EQ(band.kind, PdfAnnotationKind::ink);
    EXPECT_EQ(band.color, yellow);
    EXPECT_EQ(band.opacity, 0.35);
    EXPECT_DOUBLE_EQ(*band.borderWidth, 8) << "16 screen points at scale 2";

    // The colour chosen for the highlighter is its own; the pen keeps its colour.
    const QString pen = w->colorName;
    w->chooseColor("초록");
    EXPECT_EQ(w->markerColorName, "초록");
    EXPECT_EQ(w->colorName, pen);
    EXPECT_EQ(w->tool, Tool::highlighter);
    EXPECT_EQ(Defaults::string("pdf.marker.color"), "초록");

    // The eraser takes the highlight; undo brings it back.
    const QPointF middle = g.toPage(line.center());
    w->erase(at(w, middle), w->layerView());
    ASSERT_EQ(ours(w).size(), 1u);
    EXPECT_EQ(ours(w)[0].kind, PdfAnnotationKind::ink);
    w->undo();
    ASSERT_EQ(ours(w).size(), 2u);
    EXPECT_EQ(ours(w)[0].kind, PdfAnnotationKind::highlight);

    // Saved, it is the file's own highlight, which the eraser takes too.
    ASSERT_TRUE(w->saveDocument());
    auto reopened = PdfDocument::open(w->url()).document;
    ASSERT_TRUE(reopened);
    const auto inFile = reopened->annotations(0);
    ASSERT_EQ(inFile.size(), 4u);
    EXPECT_EQ(inFile[2].subtype, "Highlight");
    EXPECT_EQ(inFile[2].quads.size(), 1u);
    w->erase(at(w, middle), w->layerView());
    EXPECT_EQ(w->annotations(0).size(), 3u);
    ASSERT_TRUE(w->saveDocument());
    for (const PdfAnnotation& a : PdfDocument::open(w->url()).document->annotations(0))
        EXPECT_NE(a.kind, PdfAnnotationKind::highlight);
}

TEST_F(PDFWindowTest, APenClickIsADotAndSavedStrokesShowInPdftoppm)
{
    PDFWindowController* w = open(2);
    ASSERT_TRUE(w);
    w->chooseTool(Tool::pen);
    w->width = 12;
    press(w, { 200, 150 });
    QTest::mouseRelease(w->layerView(), Qt::LeftButton, {}, at(w, { 200, 150 }).toPoint());
    ASSERT_EQ(ours(w).size(), 1u);
    ASSERT_TRUE(w->saveDocument());
    EXPECT_FALSE(w->dirty());
    EXPECT_FALSE(w->window()->windowTitle().endsWith(" ●"));
    EXPECT_EQ(said.toasts.last(), "Saved into the PDF “fixture-0.pdf”");
    EXPECT_EQ(w->statusText(), "Saved · fixture-0.pdf");
    const auto annotations = w->annotations(0);
    ASSERT_EQ(annotations.back().kind, PdfAnnotationKind::ink);
    ASSERT_EQ(annotations.back().paths[0].size(), 2);
    EXPECT_NEAR(annotations.back().paths[0][1].x() - annotations.back().paths[0][0].x(), 0.1, 1e-6);
    const QImage image = renderWith("pdftoppm", w->url());
    EXPECT_GT(countNear(image, QRect(198, 148, 5, 5), w->color), 0) << "the dot";
}

// A tablet's pen on the ink layer, as Qt hands it on: each tablet event,
// left by the layer, then a mouse event from the same device. The stroke
// follows the pressure in the window and in the saved file.
TEST_F(PDFWindowTest, APensStrokeFollowsItsPressureIntoTheFile)
{
    PDFWindowController* w = open(2);
    ASSERT_TRUE(w);
    w->chooseTool(Tool::pen);
    w->width = 12;
    QPointingDevice pen("test pen", 1002, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    const auto penEvent = [&](QEvent::Type tabletType, QEvent::Type mouseType, QPointF page, double pressure) {
        const Qt::MouseButtons held = mouseType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const QPointF local = at(w, page);
        const QPointF global = w->layerView()->mapToGlobal(local);
        QTabletEvent tablet(tabletType, &pen, local, global, pressure, 0, 0, 0, 0, 0, {}, Qt::LeftButton, held);
        QCoreApplication::sendEvent(w->layerView(), &tablet);
        QMouseEvent mouse(
            mouseType, local, global, mouseType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {}, &pen);
        QCoreApplication::sendEvent(w->layerView(), &mouse);
    };
    // Along page y = 100 (row 200 of a 72 dpi picture): light, then hard.
    penEvent(QEvent::TabletPress, QEvent::MouseButtonPress, { 50, 100 }, 0.1);
    for (int x = 60; x <= 350; x += 10)
        penEvent(QEvent::TabletMove, QEvent::MouseMove, { double(x), 100 }, x <= 200 ? 0.1 : 1.0);
    penEvent(QEvent::TabletRelease, QEvent::MouseButtonRelease, { 350, 100 }, 0);
    ASSERT_EQ(ours(w).size(), 1u);
    const PdfAnnotation added = ours(w)[0];
    ASSERT_EQ(added.widths.size(), size_t(added.paths[0].size()));
    EXPECT_DOUBLE_EQ(added.widths.front(), PressureStroke::widthAt(12, 0.1) / 2) << "page units at scale 2";
    EXPECT_DOUBLE_EQ(added.widths.back(), 6);
    EXPECT_EQ(added.borderWidth, 6.0) << "the width chosen";

    const auto thickness
        = [](const QImage& image, int x, const QColor& ink) { return countNear(image, QRect(x, 170, 1, 60), ink); };
    const double lightWidth = PressureStroke::widthAt(12, 0.1) / 2;
    // Shown so before the save, at the window's scale of 2.
    const QImage shown = w->pdfView()->viewport()->grab().toImage();
    const QPoint light = w->pdfView()->fromPage({ 120, 100 }).toPoint();
    const QPoint hard = w->pdfView()->fromPage({ 300, 100 }).toPoint();
    EXPECT_NEAR(countNear(shown, QRect(light.x(), light.y() - 30, 1, 60), w->color), 2 * lightWidth, 1.5);
    EXPECT_NEAR(countNear(shown, QRect(hard.x(), hard.y() - 30, 1, 60), w->color), 12, 1.5);

    ASSERT_TRUE(w->saveDocument());
    const QImage image = renderWith("pdftoppm", w->url());
    EXPECT_NEAR(thickness(image, 120, w->color), lightWidth, 1);
    EXPECT_NEAR(thickness(image, 300, w->color), 6, 1);

    // A mouse's stroke keeps one width.
    drag(w, { 50, 200 }, { 350, 200 });
    ASSERT_EQ(ours(w).size(), 1u);
    EXPECT_TRUE(ours(w)[0].widths.empty());
}

// Shapes in the PDF window: chosen with Shift+A or from the Shapes menu,
// dragged out (Shift makes squares), saved as annotations that read back as
// shapes, and erased by their outline and brought back like the others.
TEST_F(PDFWindowTest, ShapesAreDrawnSavedErasedByTheirOutlineAndUndone)
{
    PDFWindowController* w = open(2);
    ASSERT_TRUE(w);
    QTest::keyClick(w->layerView(), Qt::Key_A, Qt::ShiftModifier);
    ASSERT_EQ(w->tool, Tool::arrow);
    EXPECT_TRUE(w->shapesButton()->selected());
    drag(w, { 50, 100 }, { 250, 100 });
    w->shapesButton()->onClick(w->shapesButton());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions()[1]->text(), "Arrow");
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    menu->actions()[2]->trigger();
    menu->close();
    ASSERT_EQ(w->tool, Tool::rectangle);
    // From (60, 150) towards (200, 190) with Shift: a square of side 140.
    QTest::mousePress(w->layerView(), Qt::LeftButton, {}, at(w, { 60, 150 }).toPoint());
    QMouseEvent move(
        QEvent::MouseMove, at(w, { 200, 190 }), QPointF(), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(w->layerView(), &move);
    QTest::mouseRelease(w->layerView(), Qt::LeftButton, Qt::ShiftModifier, at(w, { 200, 190 }).toPoint());
    press(w, { 300, 50 });
    QTest::mouseRelease(w->layerView(), Qt::LeftButton, {}, at(w, { 300, 50 }).toPoint());

    std::vector<PdfAnnotation> notes = ours(w);
    ASSERT_EQ(notes.size(), 2u) << "a click is no shape";
    EXPECT_EQ(notes[0].shape, ShapeKind::arrow);
    EXPECT_NEAR(notes[0].shapePoints.x1(), 50, 0.5);
    EXPECT_NEAR(notes[0].shapePoints.x2(), 250, 0.5);
    EXPECT_DOUBLE_EQ(*notes[0].borderWidth, 1.5) << "width 3 at scale 2";
    EXPECT_EQ(notes[1].shape, ShapeKind::rectangle);
    EXPECT_NEAR(std::abs(notes[1].shapePoints.dx()), std::abs(notes[1].shapePoints.dy()), 0.5) << "a square";
    EXPECT_NEAR(std::abs(notes[1].shapePoints.dx()), 140, 0.5);

    // The laser pointer (Shift+L), shown while the file is saved, is no note of it.
    QTest::keyClick(w->layerView(), Qt::Key_L, Qt::ShiftModifier);
    ASSERT_EQ(w->tool, Tool::laser);
    drag(w, { 60, 250 }, { 260, 250 });
    EXPECT_TRUE(w->layerView()->laser().isShown());
    EXPECT_EQ(ours(w).size(), 2u);

    ASSERT_TRUE(w->saveDocument());
    const auto saved = w->annotations(0);
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved[2].subtype, "Line");
    EXPECT_EQ(saved[2].shape, ShapeKind::arrow);
    EXPECT_EQ(saved[3].subtype, "Square");
    const QImage image = renderWith("pdftoppm", w->url());
    EXPECT_GT(countNear(image, QRect(148, 198, 5, 5), w->color), 0) << "the arrow's shaft";

    // The inside of the square misses it, its edge takes it; undo brings it back.
    const QRectF square = QRectF(saved[3].shapePoints.p1(), saved[3].shapePoints.p2()).normalized();
    w->chooseTool(Tool::eraser);
    w->erase(at(w, square.center()), w->layerView());
    EXPECT_EQ(w->annotations(0).size(), 4u);
    w->erase(at(w, { square.left(), square.center().y() }), w->layerView());
    EXPECT_EQ(w->annotations(0).size(), 3u);
    w->undo();
    EXPECT_EQ(w->annotations(0).size(), 4u);
}

TEST_F(PDFWindowTest, ATextOnATurnedPageIsShownUpright)
{
    PDFWindowController* w = open(1);
    ASSERT_TRUE(w);
    w->pdfView()->goToPage(1);
    QFont font("Noto Sans CJK KR");
    font.setPixelSize(30);
    // The point is given on screen, 40 to the right and 120 below the top left corner of the page
    // as shown. At scale 1 the composed picture uses the same units, so the last check can compare
    // with 120 directly.
    const QPoint at = w->layerView()->mapFromGlobal(
        w->pdfView()->viewport()->mapToGlobal((w->pdfView()->pageRect().topLeft() + QPointF(40, 120)).toPoint()));
    w->addText("Upright", at, font, w->layerView());
    ASSERT_EQ(ours(w, 1).size(), 1u);
    const PdfAnnotation text = ours(w, 1)[0];
    EXPECT_GT(text.rect.height(), text.rect.width()) << "in page space the box stands, as the page is turned";
    const QImage drawn = PdfView::composePage(*w->document(), 1, 1, { text });
    // Grows into the box around the pixels close to the note's colour. It starts as a null
    // rectangle, which takes on the first pixel's box when the two are joined.
    QRect inked;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (countNear(drawn, QRect(x, y, 1, 1), w->color, 90))
                inked |= QRect(x, y, 1, 1);
        }
    }
    EXPECT_GT(inked.width(), 2 * inked.height()) << "on screen the text lies level";
    EXPECT_NEAR(inked.bottom(), 120, 12) << "the pressed point is the box's lower-left corner";
}

TEST_F(PDFWindowTest, EraserToleranceAndOverlaps)
{
    PDFWindowController* w = open(2);
    ASSERT_TRUE(w);
    QFont font("Noto Sans CJK KR");
    font.setPixelSize(20);
    w->addText("note", at(w, { 100, 100 }), font, w->layerView());
    const QRectF box = ours(w)[0].rect;
    // 9 screen points (4.5 page points at scale 2) left of the box: no hit; 8: hit.
    w->erase(at(w, { box.left() - 4.5, box.center().y() }), w->layerView());
    EXPECT_EQ(ours(w).size(), 1u);
    w->erase(at(w, { box.left() - 4.0, box.center().y() }), w->layerView());
    EXPECT_EQ(ours(w).size(), 0u);

    // The two strokes cross at (150, 250), so one touch of the eraser there hits both.
    w->chooseTool(Tool::pen);
    drag(w, { 50, 250 }, { 250, 250 });
    drag(w, { 150, 200 }, { 150, 290 });
    ASSERT_EQ(ours(w).size(), 2u);
    w->erase(at(w, { 150, 250 }), w->layerView());
    ASSERT_EQ(ours(w).size(), 1u) << "only the later of two overlapping strokes goes";
    EXPECT_NEAR(ours(w)[0].paths[0].first().y(), 250, 0.5);

    // The file's own ink stroke (y = 40, from x = 30 to 110) goes too, and stays gone after a save.
    w->erase(at(w, { 70, 41 }), w->layerView());
    EXPECT_EQ(w->annotations(0).size(), 2u + 1u - 1u) << "the square, our stroke";
    ASSERT_TRUE(w->saveDocument());
    // Read again after the save: an erased annotation of the file must not return from the old
    // contents. The square and our stroke at y = 250 are left.
    const auto kept = w->annotations(0);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].subtype, "Square");
}

TEST_F(PDFWindowTest, UndoBringsBackWhatTheEraserTookAndASaveEmptiesIt)
{
    PDFWindowController* w = open(2);
    ASSERT_TRUE(w);
    const auto ys = [&] {
        std::vector<int> result;
        for (const PdfAnnotation& a : ours(w))
            result.push_back(int(std::lround(a.paths[0].first().y())));
        return result;
    };
    w->chooseTool(Tool::pen);
    drag(w, { 50, 100 }, { 250, 100 });
    drag(w, { 50, 150 }, { 250, 150 });
    drag(w, { 50, 200 }, { 250, 200 });
    const std::vector<int> drawn = ys();
    w->erase(at(w, { 150, 150 }), w->layerView());
    w->erase(at(w, { 70, 41 }), w->layerView()); // the file's own ink stroke
    ASSERT_EQ(ours(w).size(), 2u);
    ASSERT_EQ(w->annotations(0).size(), 1u + 2u) << "the square and our strokes";

    QTest::keyClick(w->layerView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w->annotations(0).size(), 2u + 2u) << "the file's stroke is back";
    QTest::keyClick(w->layerView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ys(), drawn) << "the erased stroke is back in its place";
    QTest::keyClick(w->layerView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ours(w).size(), 2u) << "then the last stroke drawn goes";

    QTest::keyClick(w->layerView(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ys(), drawn);
    QTest::keyClick(w->layerView(), Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(w->layerView(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(ours(w).size(), 2u) << "redo erases again";
    EXPECT_EQ(w->annotations(0).size(), 1u + 2u);
    EXPECT_EQ(w->redoCount(), 0u);

    ASSERT_TRUE(w->saveDocument());
    EXPECT_EQ(w->undoCount(), 0u);
    const size_t before = w->annotations(0).size();
    QTest::keyClick(w->layerView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w->annotations(0).size(), before);
    EXPECT_FALSE(w->dirty());
    const auto saved = PdfDocument::open(w->url()).document->annotations(0);
    EXPECT_EQ(saved.size(), 1u + 2u) << "the square and our two strokes; the file's stroke stays erased";
}

TEST_F(PDFWindowTest, ShiftShortcutsActWhileTheTextFieldIsOpen)
{
    PDFWindowController* w = open(2);
    ASSERT_TRUE(w);
    const struct {
        Qt::Key key;
        std::optional<Tool> tool;
    } cases[] = { { Qt::Key_D, Tool::eraser }, { Qt::Key_Z, Tool::highlighter }, { Qt::Key_X, Tool::pen },
        { Qt::Key_C, Tool::text } };
    size_t notes = 0;
    for (const auto& c : cases) {
        w->chooseTool(Tool::text);
        QTest::mouseClick(w->layerView(), Qt::LeftButton, {}, at(w, { 60, 300 - 40.0 * double(notes) }).toPoint());
        QLineEdit* field = w->layerView()->editor();
        ASSERT_TRUE(field);
        QTest::keyClicks(field, "ab");
        QTest::keyClick(field, c.key, Qt::ShiftModifier);
        ASSERT_EQ(ours(w).size(), ++notes) << "the text is committed first";
        EXPECT_EQ(ours(w).back().text, "ab");
        EXPECT_EQ(w->tool, c.tool);
        EXPECT_EQ(w->layerView()->editor(), nullptr);
    }
    ASSERT_EQ(w->tool, Tool::text);
    QTest::mouseClick(w->layerView(), Qt::LeftButton, {}, at(w, { 60, 100 }).toPoint());
    ASSERT_TRUE(w->layerView()->editor());
    QTest::keyClicks(w->layerView()->editor(), "cd");
    QTest::keyClick(w->layerView()->editor(), Qt::Key_S, Qt::ShiftModifier);
    EXPECT_FALSE(w->dirty()) << "Shift+S commits the text and saves";
    EXPECT_EQ(PdfDocument::open(w->url()).document->annotations(0).size(), 2u + notes + 1);
}

TEST_F(PDFWindowTest, AnOpenWindowFollowsALanguageSwitch)
{
    PDFWindowController* w = open();
    ASSERT_TRUE(w);
    const auto restoreLanguage = qScopeGuard([] { setKorean(false); });
    const auto texts = [&] {
        QStringList result;
        for (const HeaderButton* b : w->headerControls())
            result << b->label()->text() + "|" + b->toolTip();
        return result << w->statusText();
    };
    setKorean(false);
    const QStringList english = texts();
    setKorean(true);
    const QStringList korean = texts();
    EXPECT_TRUE(korean.contains("저장|")) << korean.join(", ").toStdString();
    EXPECT_TRUE(korean.contains("|인쇄"));
    EXPECT_TRUE(korean.contains("형광펜|"));
    EXPECT_TRUE(korean.contains("색상|필기 색상"));
    EXPECT_TRUE(korean.contains("100%|확대/축소"));
    EXPECT_TRUE(korean.last().startsWith("문서 위에서"));
    setKorean(false);
    EXPECT_EQ(texts(), english);
}

TEST_F(PDFWindowTest, ZoomStepsAndFitting)
{
    PDFWindowController* w = open();
    ASSERT_TRUE(w);
    // 100 means fitted to the window, not a scale of 1. It also turns fitting on again, which
    // open() had switched off.
    w->setZoom(100);
    const double fit = w->pdfView()->scaleFactor();
    w->window()->resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_NE(w->pdfView()->scaleFactor(), fit);
    EXPECT_DOUBLE_EQ(w->pdfView()->scaleFactor(), w->pdfView()->scaleFactorForSizeToFit()) << "100 % keeps fitting";
    w->setZoom(150);
    const double zoomed = w->pdfView()->scaleFactor();
    // Zoom is relative to the fitting scale at the moment it is chosen. The result is then a fixed
    // scale: the resize below changes what would fit, but not the scale in use.
    EXPECT_DOUBLE_EQ(zoomed, w->pdfView()->scaleFactorForSizeToFit() * 1.5);
    EXPECT_EQ(w->zoomChip()->label()->text(), "150%");
    w->window()->resize(1200, 800);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(w->pdfView()->scaleFactor(), zoomed) << "150 % does not follow the window";
    auto menu = w->makeZoomMenu();
    ASSERT_EQ(menu->actions().size(), 6);
    // The tick is at the entry for the current zoom, here 150 %.
    EXPECT_TRUE(menu->actions()[4]->isChecked());
}

TEST_F(PDFWindowTest, SizeMenuFollowsTheToolAndColourStartsThePen)
{
    PDFWindowController* w = open();
    ASSERT_TRUE(w);
    w->chooseTool(Tool::text);
    auto menu = w->makeSizeMenu();
    // The heading is an action too, so the indexes used in this test count it.
    ASSERT_EQ(menu->actions().size(), 10);
    EXPECT_EQ(menu->actions()[0]->text(), "Text size");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    menu->actions()[8]->trigger(); // 32
    EXPECT_EQ(w->textSize, 32);
    // Text size and stroke width are separate values. Choosing one leaves the other alone, which
    // the second half of the test checks the other way round.
    EXPECT_EQ(w->width, 3);
    EXPECT_EQ(w->sizeChip()->label()->text(), "32");
    EXPECT_EQ(Defaults::number("pdf.textSize"), 32.0);

    w->chooseTool(Tool::text); // off again
    EXPECT_FALSE(w->tool);
    // A menu shows the state at the time it is made, so it has to be built again after the tool
    // changes: ten entries with the text tool, nine without a tool.
    menu = w->makeSizeMenu();
    ASSERT_EQ(menu->actions().size(), 9);
    EXPECT_EQ(menu->actions()[0]->text(), "Width");
    menu->actions()[4]->trigger(); // 8
    EXPECT_EQ(w->width, 8);
    EXPECT_EQ(w->textSize, 32);
    EXPECT_FALSE(w->tool) << "the size menu keeps the tool";

    auto colors = w->makeColorMenu();
    ASSERT_EQ(colors->actions().size(), 10);
    colors->actions()[0]->trigger();
    EXPECT_EQ(w->tool, Tool::pen) << "a colour with no tool starts the pen";
    EXPECT_EQ(Defaults::string("pdf.color"), w->colorName);
    w->chooseTool(Tool::highlighter);
    // The highlighter draws in a colour and therefore stays chosen. With the eraser a colour has
    // no use, so the choice below switches to the pen, as it does when no tool is active.
    w->makeColorMenu()->actions()[3]->trigger();
    EXPECT_EQ(w->tool, Tool::highlighter);
    w->chooseTool(Tool::eraser);
    w->makeColorMenu()->actions()[2]->trigger();
    EXPECT_EQ(w->tool, Tool::pen);

    // A new window starts with the stored choices.
    delete w;
    PDFWindowController* again = open();
    // The first window is gone, so its choices can reach this one through Defaults alone.
    EXPECT_EQ(again->width, 8);
    EXPECT_EQ(again->textSize, 32);
    EXPECT_EQ(again->colorName, *Defaults::string("pdf.color"));
}

TEST_F(PDFWindowTest, TheLayerTakesTheMouseOnlyWithATool)
{
    PDFWindowController* w = open();
    ASSERT_TRUE(w);
    // The native window behind windowHandle() has to exist before clicks can be sent to it.
    w->window()->show();
    w->pdfView()->goToPage(1);
    // No tool: a click on the link (page space 20..120 on the turned page) reaches the view.
    const QPoint link = w->window()
                            ->mapFromGlobal(w->pdfView()->viewport()->mapToGlobal(w->pdfView()->fromPage({ 70, 70 })))
                            .toPoint();
    // The click goes to the window and not to a widget, so Qt picks the receiver under the mouse.
    // Sent straight to the layer or the view, it would not show which of them lets the mouse
    // through.
    QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, link);
    EXPECT_EQ(w->pdfView()->currentPage(), 0) << "the link led back to the first page";

    w->chooseTool(Tool::pen);
    // The link led away from this page, so it is opened again. The scale has not changed, and the
    // same screen point meets the link once more.
    w->pdfView()->goToPage(1);
    QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, link);
    EXPECT_EQ(w->pdfView()->currentPage(), 1) << "with the pen the click is a dot, not a link";
    EXPECT_EQ(ours(w, 1).size(), 1u);

    // The wheel turns pages with the pen active.
    QWheelEvent wheel(
        QPointF(200, 200), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    // 120 is one notch of a common mouse wheel. A positive value turns back, from page 1 to page
    // 0.
    QCoreApplication::sendEvent(w->layerView(), &wheel);
    EXPECT_EQ(w->pdfView()->currentPage(), 0);
}

TEST_F(PDFWindowTest, TheTextField)
{
    PDFWindowController* w = open();
    ASSERT_TRUE(w);
    w->chooseTool(Tool::text);
    press(w, { 100, 100 });
    QLineEdit* field = w->layerView()->editor();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(), "Type, then Enter");
    QTest::keyClicks(field, "first");
    // While a field is open, a press elsewhere keeps the typed text but opens no new field. That
    // takes a second press, which follows below at the same place.
    press(w, { 200, 200 });
    EXPECT_FALSE(w->layerView()->editor()) << "a press while typing only finishes the text";
    ASSERT_EQ(ours(w).size(), 1u);
    EXPECT_EQ(ours(w)[0].text, "first");
    EXPECT_EQ(ours(w)[0].kind, PdfAnnotationKind::freeText);

    press(w, { 200, 200 });
    ASSERT_TRUE(w->layerView()->editor());
    QTest::keyClick(w->layerView()->editor(), Qt::Key_Return);
    EXPECT_FALSE(w->layerView()->editor());
    EXPECT_EQ(ours(w).size(), 1u) << "Return in an empty field adds nothing";

    press(w, { 150, 150 });
    QTest::keyClicks(w->layerView()->editor(), "  ");
    QTest::keyClick(w->layerView()->editor(), Qt::Key_Escape);
    EXPECT_EQ(ours(w).size(), 2u) << "spaces are a text too, and Escape keeps it";
    // Escape puts the tool away as well. After Return the tool stayed active, as the press at
    // (150, 150) still opened a field.
    EXPECT_FALSE(w->tool);
    EXPECT_FALSE(w->toolButton(Tool::text)->selected());

    // Shift+D on the layer chooses the eraser; Shift+X the pen.
    w->chooseTool(Tool::text);
    // No field is open now, so the layer gets the keys as shortcuts and not as typed text.
    QTest::keyClick(w->layerView(), Qt::Key_D, Qt::ShiftModifier);
    EXPECT_EQ(w->tool, Tool::eraser);
    QTest::keyClick(w->layerView(), Qt::Key_X, Qt::ShiftModifier);
    EXPECT_EQ(w->tool, Tool::pen);
}

TEST_F(PDFWindowTest, ClosingAsksAndAFailedSaveKeepsTheWindow)
{
    PDFWindowController* w = open();
    ASSERT_TRUE(w);
    w->chooseTool(Tool::pen);
    drag(w, { 50, 100 }, { 250, 100 });
    said.answer = 2; // Cancel
    // QWidget::close() returns false when the window refuses to close, which is how Cancel shows
    // here.
    EXPECT_FALSE(w->window()->close());
    EXPECT_EQ(said.alerts.last(), "Save the notes into the PDF?");

    // The file's folder is gone: Save fails, the window stays, dirty.
    const QString path = w->url();
    QFile::remove(path);
    // With the folder gone as well as the file, there is no place for a new file either, so the
    // save fails whichever way it writes.
    QDir(folder.path()).removeRecursively();
    said.answer = 0; // Save
    // Two alerts come up in this call, first the question and then the error. Both get the answer
    // 0, and last() sees the error.
    EXPECT_FALSE(w->window()->close());
    EXPECT_EQ(said.alerts.last(), "Could not save");
    EXPECT_TRUE(w->dirty());
    EXPECT_EQ(PDFWindowController::openWindows().size(), 1u);

    said.answer = 1; // Don't save
    EXPECT_TRUE(w->window()->close());
    // The closed window is removed by a deferred delete. No event loop is running in the test, so
    // the delete is sent by hand; w must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(PDFWindowController::openWindows().empty());
}

TEST_F(PDFWindowTest, SaveAsMovesTheWindowToTheNewFileOrLeavesItAsItWas)
{
    PDFWindowController* w = open();
    ASSERT_TRUE(w);
    const QString original = w->url();
    w->chooseTool(Tool::pen);
    drag(w, { 50, 100 }, { 250, 100 });

    said.savePath = folder.filePath("missing folder/copy.pdf");
    w->saveAs();
    EXPECT_EQ(w->url(), original);
    EXPECT_TRUE(w->dirty());
    EXPECT_EQ(w->undoCount(), 1u);
    EXPECT_EQ(said.alerts.last(), "Could not save");

    said.savePath = folder.filePath("copy");
    w->saveAs();
    EXPECT_EQ(w->url(), folder.filePath("copy.pdf"));
    EXPECT_FALSE(w->dirty());
    EXPECT_EQ(w->undoCount(), 0u);
    EXPECT_EQ(said.toasts.last(), "Saved as “copy.pdf”");
    EXPECT_EQ(w->window()->windowTitle(), "Quillmere · PDF · copy.pdf");
    EXPECT_EQ(PdfDocument::open(original).document->annotations(0).size(), 2u) << "the original is untouched";

    // In Korean the toast names the new file too.
    Defaults::set("app.lang", "ko");
    said.savePath = folder.filePath("copy 2.pdf");
    EXPECT_TRUE(w->saveAs());
    Defaults::remove("app.lang");
    EXPECT_EQ(said.toasts.last(), "“copy 2.pdf”(으)로 저장했어요");
}

TEST_F(PDFWindowTest, FilesThatCannotBeOpenedAndPasswords)
{
    EXPECT_FALSE(PDFWindowController::show(folder.filePath("nothing.pdf")));
    EXPECT_EQ(said.alerts.last(), "Cannot open the PDF");
    // The suffix is right but the contents are not, so the refusal has to come from reading the
    // file.
    QFile text(folder.filePath("text.pdf"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a pdf");
    text.close();
    EXPECT_FALSE(PDFWindowController::show(text.fileName()));
    // The count is the baseline for the password test below, where cancelling must not add an
    // alert.
    EXPECT_EQ(said.alerts.size(), 2);

    const QString locked = make(folder.path(), Variant::aes256);
    said.passwords = { std::nullopt };
    EXPECT_FALSE(PDFWindowController::show(locked));
    EXPECT_EQ(said.alerts.size(), 2) << "cancelling the password says nothing more";
    said.passwords = { QString("wrong"), kUserPassword };
    PDFWindowController* w = PDFWindowController::show(locked);
    ASSERT_TRUE(w);
    // Both entries are used up: the wrong password led to a second question. A third one would
    // have found the list empty and cancelled the opening.
    EXPECT_TRUE(said.passwords.empty());
    w->chooseTool(Tool::pen);
    // This window comes from show() and not from open(), so the scale has to be fixed here before
    // dragging.
    w->pdfView()->setAutoScales(false);
    w->pdfView()->setScaleFactor(1);
    drag(w, { 50, 100 }, { 250, 100 });
    ASSERT_TRUE(w->saveDocument());
    // The file still opens with its password after the save and has three annotations: its own two
    // and the stroke.
    EXPECT_EQ(PdfDocument::open(locked, kUserPassword).document->annotations(0).size(), 3u);
}

TEST_F(PDFWindowTest, PrintsEveryPageWithItsNotesTurnedToThePaper)
{
    PDFWindowController* w = open(1);
    ASSERT_TRUE(w);
    w->chooseTool(Tool::pen);
    drag(w, { 50, 100 }, { 250, 100 });
    QPrinter printer(QPrinter::ScreenResolution);
    // Printing into a PDF file needs no real printer, and the result can be opened and rendered
    // like any other document.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.filePath("printed.pdf"));
    ASSERT_TRUE(w->print(printer));
    auto printed = PdfDocument::open(printer.outputFileName()).document;
    ASSERT_TRUE(printed);
    EXPECT_EQ(printed->pageCount(), 2);
    const QSizeF first = printed->geometry(0).displaySize();
    EXPECT_GT(first.width(), first.height()) << "the landscape page is printed on landscape paper";
    const QImage image = renderWith("pdftoppm", printer.outputFileName());
    EXPECT_GT(countNear(image, image.rect(), w->color), 200) << "the unsaved stroke is printed";
}

TEST_F(PDFWindowTest, TakesTheMemoStyle)
{
    PDFWindowController* w = open();
    ASSERT_TRUE(w);
    MemoStyle style;
    style.tool = Tool::highlighter;
    style.color = MemoStyles::palette[4].color;
    style.penWidth = 16;
    style.textSize = 3;
    style.fontName = "NanumPen";
    w->takeStyle(style);
    EXPECT_EQ(w->tool, Tool::highlighter);
    EXPECT_EQ(w->markerColorName, MemoStyles::palette[4].korean) << "the highlighter's colour";
    EXPECT_EQ(w->width, 16);
    EXPECT_EQ(w->textSize, 6) << "at least 6";
    EXPECT_EQ(w->fontName, "NanumPen");
    EXPECT_TRUE(w->toolButton(Tool::highlighter)->selected());
    EXPECT_EQ(w->sizeChip()->label()->text(), "16");
}

namespace {

// Pages and first-page annotations of the file on disk, or {-1, -1}.
std::pair<int, int> onDisk(const QString& path, const QString& password = {})
{
    auto document = PdfDocument::open(path, password).document;
    if (!document)
        return { -1, -1 };
    return { document->pageCount(), int(document->annotations(0).size()) };
}

const QStringList kReplacedButtons = { "Save as a copy", "Overwrite", "Cancel" };

} // namespace

TEST_F(PDFWindowTest, AFileRenamedOverTheOpenOneIsOverwrittenOnlyWhenTheUserSaysSo)
{
    enum Answer { copy, overwrite, cancel };
    for (const Answer answer : { cancel, copy, overwrite }) {
        SCOPED_TRACE(int(answer));
        QTemporaryDir here;
        const QString path = make(here.path(), Variant::classic, "paper.pdf");
        PDFWindowController* w = openFile(path);
        ASSERT_TRUE(w);
        w->chooseTool(Tool::pen);
        drag(w, { 50, 100 }, { 250, 100 });
        // Another program saves a three-page file over it, as a rename.
        const QString other = make(here.path(), Variant::threePages, "other.pdf");
        const QByteArray otherBytes = bytesOf(other);
        ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);

        said.answers = { answer };
        said.savePath = here.filePath("paper memo.pdf");
        const bool saved = w->saveDocument();
        EXPECT_EQ(Said::last(said.alerts), "The PDF changed on disk");
        EXPECT_EQ(Said::last(said.messages),
            "Another program put a different file at “paper.pdf” after it was opened here. Overwriting it loses the "
            "version now on disk.");
        EXPECT_EQ(said.lastButtons, kReplacedButtons);
        switch (answer) {
        case cancel:
            EXPECT_FALSE(saved);
            EXPECT_EQ(bytesOf(path), otherBytes);
            EXPECT_TRUE(w->dirty());
            // Closing asks to save, and that save asks again.
            said.answers = { 0, cancel };
            EXPECT_FALSE(w->window()->close());
            EXPECT_EQ(said.alerts.mid(said.alerts.size() - 2),
                QStringList({ "Save the notes into the PDF?", "The PDF changed on disk" }));
            EXPECT_EQ(bytesOf(path), otherBytes);
            EXPECT_EQ(PDFWindowController::openWindows().size(), 1u);
            break;
        case copy:
            EXPECT_TRUE(saved);
            EXPECT_EQ(bytesOf(path), otherBytes);
            EXPECT_EQ(w->url(), said.savePath);
            EXPECT_EQ(onDisk(said.savePath), std::make_pair(2, 3)) << "the opened file with the stroke";
            EXPECT_FALSE(w->dirty());
            break;
        case overwrite: {
            EXPECT_TRUE(saved);
            EXPECT_EQ(w->url(), QFileInfo(path).absoluteFilePath());
            EXPECT_EQ(onDisk(path), std::make_pair(2, 3)) << "built on the opened bytes, not on the other file";
            EXPECT_EQ(Said::last(said.toasts), "Saved into the PDF “" + QFileInfo(path).fileName() + "”");
            // The file is now the one open: the next save asks nothing.
            const qsizetype asked = said.alerts.size();
            drag(w, { 50, 150 }, { 250, 150 });
            EXPECT_TRUE(w->saveDocument());
            EXPECT_EQ(said.alerts.size(), asked);
            EXPECT_EQ(onDisk(path), std::make_pair(2, 4));
            break;
        }
        }
        delete w;
    }
}

TEST_F(PDFWindowTest, AFileRewrittenInPlaceIsNotSavedInto)
{
    PDFWindowController* w = open();
    ASSERT_TRUE(w);
    w->chooseTool(Tool::pen);
    drag(w, { 50, 100 }, { 250, 100 });
    const QByteArray rewritten = bytesOf(make(folder.path(), Variant::threePages, "other.pdf"));
    QFile same(w->url());
    ASSERT_TRUE(same.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(same.write(rewritten), rewritten.size());
    same.close();

    EXPECT_FALSE(w->saveDocument());
    EXPECT_EQ(Said::last(said.alerts), "The PDF changed on disk");
    EXPECT_TRUE(
        Said::last(said.messages).startsWith("Another program rewrote “fixture-0.pdf” after it was opened here"));
    EXPECT_EQ(said.lastButtons, QStringList { "OK" });
    said.savePath = folder.filePath("copy.pdf");
    EXPECT_FALSE(w->saveAs()) << "a copy would mix the two versions too";
    EXPECT_EQ(said.alerts.size(), 2);
    EXPECT_FALSE(QFile::exists(said.savePath));
    EXPECT_EQ(bytesOf(w->url()), rewritten);
    EXPECT_TRUE(w->dirty());
}

TEST_F(PDFWindowTest, AFileThatForbidsChangingItsAnnotationsKeepsTheInkToolsOff)
{
    const QString path = make(folder.path(), Variant::notesForbidden, "locked.pdf");
    const QByteArray original = bytesOf(path);
    said.passwords = { kUserPassword };
    PDFWindowController* w = openFile(path);
    ASSERT_TRUE(w);
    const QString locked = "This PDF does not allow changes to its annotations, so the ink tools are off. Save As "
                           "still saves a copy.";
    EXPECT_FALSE(w->notesAllowed());
    EXPECT_EQ(w->statusText(), locked);
    for (const Tool t : { Tool::text, Tool::pen, Tool::highlighter, Tool::eraser })
        EXPECT_FALSE(w->toolButton(t)->isEnabled());

    // Every way to a tool ends with none, and says why.
    w->chooseTool(Tool::pen);
    EXPECT_FALSE(w->tool);
    EXPECT_EQ(Said::last(said.toasts), locked);
    QTest::keyClick(w->layerView(), Qt::Key_X, Qt::ShiftModifier);
    EXPECT_FALSE(w->tool);
    w->chooseColor(MemoStyles::palette[2].korean);
    EXPECT_FALSE(w->tool);
    MemoStyle style;
    style.tool = Tool::highlighter;
    w->takeStyle(style);
    EXPECT_FALSE(w->tool);
    EXPECT_TRUE(w->layerView()->testAttribute(Qt::WA_TransparentForMouseEvents));
    w->addInk({ at(w, { 50, 100 }), at(w, { 250, 100 }) }, w->layerView(), false);
    w->erase(at(w, { 70, 41 }), w->layerView());
    EXPECT_FALSE(w->dirty());
    EXPECT_EQ(w->annotations(0).size(), 2u);

    said.answers = { 1 }; // Cancel
    EXPECT_FALSE(w->saveDocument());
    EXPECT_EQ(Said::last(said.alerts), "This PDF does not allow notes");
    EXPECT_EQ(said.lastButtons, QStringList({ "Save As", "Cancel" }));
    EXPECT_EQ(bytesOf(path), original);

    said.answers = { 0 }; // Save As
    said.savePath = folder.filePath("locked memo.pdf");
    EXPECT_TRUE(w->saveDocument());
    EXPECT_EQ(bytesOf(path), original);
    EXPECT_EQ(w->url(), said.savePath);
    auto copy = PdfDocument::open(said.savePath, kUserPassword).document;
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->notesAllowed()) << "the copy keeps the file's permissions";
    EXPECT_FALSE(w->notesAllowed());
}

// root passes every permission check, so where the tests run as root this
// test runs itself again as the user nobody, on files root prepared: one of
// nobody's own marked read-only (0444), and one of root's (0644) that nobody
// may not write, both in a folder nobody may write (so a rename would work).
TEST_F(PDFWindowTest, AFileTheUserMayNotWriteIsNeverReplaced)
{
    const char* const kPrepared = "QUILLMERE_TEST_UNPRIVILEGED_FOLDER";
    const QString prepared = qEnvironmentVariable(kPrepared);
    if (prepared.isEmpty() && ::geteuid() == 0) {
        QTemporaryDir shared;
        const QByteArray sharedName = QFile::encodeName(shared.path());
        ASSERT_EQ(::chown(sharedName.constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(sharedName.constData(), 0755), 0);
        const QByteArray own = QFile::encodeName(make(shared.path(), Variant::classic, "own.pdf"));
        ASSERT_EQ(::chown(own.constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(own.constData(), 0444), 0);
        (void)make(shared.path(), Variant::classic, "others.pdf");

        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kPrepared, shared.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(126);
        });
        child.start(QCoreApplication::applicationFilePath(),
            { QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name()) });
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.constData();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
        return;
    }

    QStringList files;
    if (prepared.isEmpty()) {
        files << make(folder.path(), Variant::classic, "own.pdf");
        ASSERT_EQ(::chmod(QFile::encodeName(files[0]).constData(), 0444), 0);
    } else {
        files << prepared + "/own.pdf" << prepared + "/others.pdf";
    }
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray original = bytesOf(path);
        PDFWindowController* w = openFile(path);
        ASSERT_TRUE(w);
        w->chooseTool(Tool::pen);
        drag(w, { 50, 100 }, { 250, 100 });

        said.answers = { 1 }; // Cancel
        EXPECT_FALSE(w->saveDocument());
        EXPECT_EQ(Said::last(said.alerts), "The PDF is read-only");
        EXPECT_EQ(Said::last(said.messages),
            QString("“%1” is read-only, so it was left as it is. The notes can be saved under another name.")
                .arg(QFileInfo(path).fileName()));
        EXPECT_EQ(said.lastButtons, QStringList({ "Save As", "Cancel" }));
        EXPECT_EQ(bytesOf(path), original);
        EXPECT_TRUE(w->dirty());

        said.answers = { 0 }; // Save As
        said.savePath = QFileInfo(path).absolutePath() + "/" + QFileInfo(path).completeBaseName() + " memo.pdf";
        EXPECT_TRUE(w->saveDocument());
        EXPECT_EQ(bytesOf(path), original);
        EXPECT_EQ(w->url(), said.savePath);
        EXPECT_EQ(onDisk(said.savePath), std::make_pair(2, 3));

        // The copy is the user's own: the next save goes into it without a question.
        const qsizetype asked = said.alerts.size();
        drag(w, { 50, 150 }, { 250, 150 });
        EXPECT_TRUE(w->saveDocument());
        EXPECT_EQ(said.alerts.size(), asked);
        EXPECT_EQ(onDisk(said.savePath), std::make_pair(2, 4));

        // Save As onto a file that may not be written is refused the same way.
        said.answers = { 1 };
        said.savePath = path;
        EXPECT_FALSE(w->saveAs());
        EXPECT_EQ(Said::last(said.alerts), "The PDF is read-only");
        EXPECT_EQ(bytesOf(path), original);
        delete w;
    }
}
