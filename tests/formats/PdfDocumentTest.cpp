// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF service against real files: what it reads, and what it writes as
// checked by readers that share no code with it (qpdf --check, mutool,
// pdftoppm).

#include "formats/PdfDocument.h"
#include "formats/PdfAppearance.h"
#include "formats/TemporaryFiles.h"
#include "support/PdfTestFiles.h"

#include <QFontDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace PdfTestFiles;

namespace {

const QColor kRed(230, 20, 20);
const QColor kBlue(20, 40, 220);
const QString kKorean = QString::fromUtf8("안녕 메모");

QFont koreanFont(double size)
{
    QFont font("Noto Sans CJK KR");
    font.setBold(true);
    font.setPointSizeF(size);
    return font;
}

PdfAnnotation stroke(int page, std::vector<QPolygonF> paths, double width, const QColor& color, double opacity = 1)
{
    PdfAnnotation a;
    a.kind = PdfAnnotationKind::ink;
    a.subtype = "Ink";
    a.page = page;
    a.paths = std::move(paths);
    a.borderWidth = width;
    a.color = color;
    a.opacity = opacity;
    return a;
}

PdfAnnotation freeText(int page, QPointF origin, const QString& text, const QFont& font, const QColor& color)
{
    PdfAnnotation a;
    a.kind = PdfAnnotationKind::freeText;
    a.subtype = "FreeText";
    a.page = page;
    a.text = text;
    a.font = font;
    a.color = color;
    a.rect = QRectF(origin, PdfAppearance::textBoxSize(text, font));
    return a;
}

// A red horizontal stroke at y = 100 from x = 50 to 250, and a blue Korean
// text whose box starts at (60, 180), on the first page (400 x 300).
PdfEdits sampleEdits()
{
    PdfEdits edits;
    edits.added.push_back(
        stroke(0, { QPolygonF({ QPointF(50, 100), QPointF(150, 100), QPointF(250, 100) }) }, 6, kRed));
    edits.added.push_back(freeText(0, QPointF(60, 180), kKorean, koreanFont(28), kBlue));
    return edits;
}

PdfAnnotation shape(ShapeKind kind, QLineF points, double width, const QColor& color)
{
    PdfAnnotation a;
    a.kind = PdfAnnotationKind::shape;
    a.page = 0;
    a.shape = kind;
    a.shapePoints = points;
    a.borderWidth = width;
    a.color = color;
    return a;
}

// On the first page (400 x 300): a red arrow pointing right along y = 60 from
// x = 40 to 200, a blue rectangle over (220..360, 30..130), a red ellipse
// over (40..180, 150..270) and a blue line from (220, 180) to (360, 260).
PdfEdits shapeEdits()
{
    PdfEdits edits;
    edits.added.push_back(shape(ShapeKind::arrow, QLineF(40, 60, 200, 60), 4, kRed));
    edits.added.push_back(shape(ShapeKind::rectangle, QLineF(220, 30, 360, 130), 4, kBlue));
    edits.added.push_back(shape(ShapeKind::ellipse, QLineF(40, 150, 180, 270), 4, kRed));
    edits.added.push_back(shape(ShapeKind::line, QLineF(220, 180, 360, 260), 4, kBlue));
    return edits;
}

// The shapes of shapeEdits as a renderer draws page 1 (page y is row 300 - y).
void expectShapesDrawn(const QImage& image)
{
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(400, 300));
    const auto near = [&](int x, int pageY, const QColor& color) {
        return countNear(image, QRect(x - 2, 300 - pageY - 2, 5, 5), color);
    };
    EXPECT_GT(near(100, 60, kRed), 10) << "the arrow's shaft";
    EXPECT_GT(near(190, 60, kRed), 15) << "its filled head";
    EXPECT_GT(near(188, 66, kRed), 3) << "the head is wider than the shaft";
    EXPECT_EQ(near(100, 70, kRed), 0);
    EXPECT_GT(near(220, 80, kBlue), 10) << "the rectangle's left edge";
    EXPECT_GT(near(290, 130, kBlue), 10) << "its top edge";
    EXPECT_EQ(near(290, 80, kBlue), 0) << "an outline, not filled";
    EXPECT_GT(near(40, 210, kRed), 10) << "the ellipse's left end";
    EXPECT_GT(near(110, 270, kRed), 10) << "its top";
    EXPECT_EQ(near(50, 160, kRed), 0) << "not the box's corner";
    EXPECT_EQ(near(110, 210, kRed), 0) << "nor its middle";
    EXPECT_GT(near(290, 220, kBlue), 10) << "the line's middle";
}

std::unique_ptr<PdfDocument> openOrFail(const QString& path, const QString& password = {})
{
    auto opened = PdfDocument::open(path, password);
    EXPECT_EQ(opened.status, PdfDocument::OpenStatus::opened) << path.toStdString();
    return std::move(opened.document);
}

QByteArray mutoolShowAnnotations(const QString& path, const QString& password = {})
{
    QStringList args = { "show" };
    if (!password.isEmpty())
        args << "-p" << password;
    args << path << "pages/1/Annots/*";
    return run("mutool", args).output;
}

void expectCheckedClean(const QString& path, const QString& password = {})
{
    QStringList args = { "--check" };
    if (!password.isEmpty())
        args << "--password=" + password;
    args << path;
    const Run check = run("qpdf", args);
    EXPECT_EQ(check.exitCode, 0) << check.output.constData();
    EXPECT_FALSE(check.output.contains("WARNING")) << check.output.constData();
}

// The stroke and the Korean text of sampleEdits, as an independent renderer
// draws page 1 (300 points high, so page y = 100 is image row 200).
void expectSampleDrawn(const QImage& image)
{
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(400, 300));
    EXPECT_GT(countNear(image, QRect(60, 197, 180, 6), kRed), 500) << "the stroke";
    EXPECT_EQ(countNear(image, QRect(60, 190, 180, 4), kRed), 0) << "the stroke is 6 points wide";
    const QSizeF box = PdfAppearance::textBoxSize(kKorean, koreanFont(28));
    const QRect textArea(60, int(300 - 180 - box.height()), int(box.width()), int(box.height()));
    EXPECT_GT(countNear(image, textArea, kBlue, 90), 150) << "the Korean text";
}

// A highlight over the first page's line of text ("Hello page"): one
// quadrilateral over its words' boxes, corners as the text reads.
PdfAnnotation highlightOverText(const PdfDocument& document, const QColor& color, QRectF& shown)
{
    shown = {};
    for (const PdfWord& word : document.words(0))
        shown = shown.isNull() ? word.box : shown.united(word.box);
    const PdfPageGeometry g = document.geometry(0);
    PdfAnnotation a;
    a.kind = PdfAnnotationKind::highlight;
    a.subtype = "Highlight";
    a.page = 0;
    a.quads = { QPolygonF({ g.toPage(shown.topLeft()), g.toPage(shown.topRight()), g.toPage(shown.bottomLeft()),
        g.toPage(shown.bottomRight()) }) };
    a.rect = g.toPage(shown);
    a.color = color;
    a.opacity = 0.7;
    return a;
}

// Pixels of near-black ink within `area`.
int darkPixels(const QImage& image, const QRect& area)
{
    return countNear(image, area, Qt::black, 200);
}

// The words' area is yellow where it was white, and the words stay as dark as they were.
void expectHighlighted(const QImage& image, const QRect& area, int darkBefore)
{
    ASSERT_FALSE(image.isNull());
    int yellow = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            yellow += c.red() > 200 && c.green() > 150 && c.red() - c.blue() > 100;
        }
    }
    EXPECT_GT(yellow, area.width() * area.height() / 2) << "yellow over the words";
    EXPECT_GT(darkPixels(image, area), darkBefore * 8 / 10) << "the words stay dark";
    EXPECT_EQ(countNear(image, area.translated(0, area.height() + 4), Qt::white, 10), area.width() * area.height())
        << "white under the line";
}

class PdfDocumentTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString fixture(Variant variant, const QString& name = {}) { return make(folder.path(), variant, name); }
};

} // namespace

TEST(PdfPageGeometry, DisplayAndPageSpaceRoundTripForEveryRotation)
{
    for (const int rotation : { 0, 90, 180, 270 }) {
        const PdfPageGeometry g { QRectF(0, 0, 420, 620), QRectF(10, 20, 400, 600), rotation };
        const QSizeF size = g.displaySize();
        EXPECT_EQ(size, rotation % 180 ? QSizeF(600, 400) : QSizeF(400, 600));
        const QPointF p(110, 520);
        EXPECT_LT(QLineF(g.toPage(g.toDisplay(p)), p).length(), 1e-9) << rotation;
        // The crop box's top-left corner as shown is where the page's top-left lands.
        const QPointF shownTopLeft = g.toDisplay(QPointF(10, 620));
        const QPointF expected = rotation == 0 ? QPointF(0, 0)
            : rotation == 90                   ? QPointF(size.width(), 0)
            : rotation == 180                  ? QPointF(size.width(), size.height())
                                               : QPointF(0, size.height());
        EXPECT_LT(QLineF(shownTopLeft, expected).length(), 1e-9) << rotation;
    }
}

TEST_F(PdfDocumentTest, ReadsPagesBoxesTextAndTheFilesAnnotations)
{
    auto document = openOrFail(fixture(Variant::classic));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageCount(), 2);
    EXPECT_EQ(document->geometry(0).displaySize(), QSizeF(400, 300));
    EXPECT_EQ(document->geometry(1).rotation, 90);
    EXPECT_EQ(document->geometry(1).displaySize(), QSizeF(400, 300));
    EXPECT_TRUE(document->text(0).contains("Hello page"));
    EXPECT_EQ(document->render(0, 2).size(), QSize(800, 600));
    EXPECT_EQ(document->render(1, 1).size(), QSize(400, 300)) << "the turned page is shown turned";

    const auto annotations = document->annotations(0);
    ASSERT_EQ(annotations.size(), 2u);
    EXPECT_EQ(annotations[0].subtype, "Square");
    EXPECT_EQ(annotations[0].kind, PdfAnnotationKind::shape);
    EXPECT_EQ(annotations[0].shape, ShapeKind::rectangle);
    EXPECT_EQ(annotations[0].shapePoints, QLineF(302, 22, 378, 78)) << "the border's middle: /Rect less half of /W 4";
    EXPECT_EQ(annotations[1].kind, PdfAnnotationKind::ink);
    ASSERT_EQ(annotations[1].paths.size(), 1u);
    EXPECT_EQ(annotations[1].paths[0], QPolygonF({ QPointF(30, 40), QPointF(110, 40) }));
    EXPECT_EQ(annotations[1].borderWidth, 2.0);
}

TEST_F(PdfDocumentTest, TheTurnedPageIsRenderedWhereTheGeometrySaysItIs)
{
    // The filled green square of the content sits at page (240..270, 250..280).
    auto document = openOrFail(fixture(Variant::classic));
    ASSERT_TRUE(document);
    for (int page : { 0, 1 }) {
        const QImage image = document->render(page, 1);
        const QPointF centre = document->geometry(page).toDisplay(QPointF(255, 265));
        const QColor c = image.pixelColor(centre.toPoint());
        EXPECT_GT(c.green(), 120) << page;
        EXPECT_LT(c.red(), 60) << page;
    }
}

TEST_F(PdfDocumentTest, TellsMissingNonPdfAndPasswordCases)
{
    EXPECT_EQ(PdfDocument::open(folder.filePath("nothing.pdf")).status, PdfDocument::OpenStatus::missing);
    QFile text(folder.filePath("text.pdf"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just some words, not a document\n");
    text.close();
    EXPECT_EQ(PdfDocument::open(text.fileName()).status, PdfDocument::OpenStatus::notPdf);
    QFile truncated(folder.filePath("truncated.pdf"));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    truncated.write(bytesOf(fixture(Variant::classic)).left(120));
    truncated.close();
    EXPECT_EQ(PdfDocument::open(truncated.fileName()).status, PdfDocument::OpenStatus::notPdf);
    EXPECT_EQ(PdfDocument::open(folder.path()).status, PdfDocument::OpenStatus::notPdf);

    const QString locked = fixture(Variant::aes256);
    EXPECT_EQ(PdfDocument::open(locked).status, PdfDocument::OpenStatus::needsPassword);
    EXPECT_EQ(PdfDocument::open(locked, "wrong").status, PdfDocument::OpenStatus::wrongPassword);
    EXPECT_EQ(PdfDocument::open(locked, kUserPassword).status, PdfDocument::OpenStatus::opened);
}

TEST_F(PdfDocumentTest, AnIncrementalSaveShowsInEveryReaderAndKeepsTheOriginalBytes)
{
    for (const Variant variant : { Variant::classic, Variant::xrefStream }) {
        SCOPED_TRACE(int(variant));
        const QString path = fixture(variant);
        const QByteArray original = bytesOf(path);
        auto document = openOrFail(path);
        ASSERT_TRUE(document);
        ASSERT_TRUE(document->save(sampleEdits(), path));
        EXPECT_EQ(document->lastSaveMode(), PdfDocument::SaveMode::incremental);

        const QByteArray saved = bytesOf(path);
        EXPECT_TRUE(saved.startsWith(original)) << "the original bytes are a prefix";
        EXPECT_LT(saved.size() - original.size(), 40000) << "a subset of the Korean font, not the whole font";
        expectCheckedClean(path);

        const QByteArray shown = mutoolShowAnnotations(path);
        EXPECT_TRUE(shown.contains("/Subtype /Ink")) << shown.constData();
        EXPECT_TRUE(shown.contains("/Subtype /FreeText"));
        EXPECT_TRUE(shown.contains("/AP"));
        EXPECT_TRUE(shown.contains("/BS"));
        EXPECT_TRUE(shown.contains("/CA"));
        EXPECT_TRUE(shown.contains("/Subtype /Square")) << "the file's own notes stay";
        EXPECT_TRUE(shown.contains("(Someone)"));
        EXPECT_TRUE(shown.contains("(Quillmere)"));

        expectSampleDrawn(renderWith("pdftoppm", path));
        expectSampleDrawn(renderWith("mutool", path));

        // The document shows the saved file: our notes are now the file's.
        const auto annotations = document->annotations(0);
        ASSERT_EQ(annotations.size(), 4u);
        EXPECT_EQ(annotations[2].kind, PdfAnnotationKind::ink);
        EXPECT_EQ(annotations[3].kind, PdfAnnotationKind::freeText);
        EXPECT_EQ(annotations[3].text, kKorean);
        expectSampleDrawn(document->render(0, 1));
    }
}

// A pen stroke drawn with pressure is an Ink annotation whose appearance
// draws its width at each point: readers that share no code with ours show
// it thin where the pen was light and wide where it was pressed hard.
TEST_F(PdfDocumentTest, APressureInksWidthFollowsThePressureInEveryReader)
{
    const QString path = fixture(Variant::classic);
    auto document = openOrFail(path);
    ASSERT_TRUE(document);
    // Along y = 100 from x = 50 to 350: 3 points wide up to x = 200, then 15.
    QPolygonF points;
    PdfAnnotation ink = stroke(0, {}, 15, kRed);
    for (int x = 50; x <= 350; x += 10) {
        points << QPointF(x, 100);
        ink.widths.push_back(x <= 200 ? 3 : 15);
    }
    ink.paths = { points };
    PdfEdits edits;
    edits.added.push_back(ink);
    ASSERT_TRUE(document->save(edits, path));
    expectCheckedClean(path);
    EXPECT_TRUE(mutoolShowAnnotations(path).contains("/Subtype /Ink"));

    // Page y = 100 is image row 200; the column counts the stroke's rows.
    const auto thickness = [](const QImage& image, int x) { return countNear(image, QRect(x, 170, 1, 60), kRed); };
    for (const QString& tool : { QString("pdftoppm"), QString("mutool") }) {
        SCOPED_TRACE(tool.toStdString());
        const QImage image = renderWith(tool, path);
        ASSERT_FALSE(image.isNull());
        EXPECT_NEAR(thickness(image, 120), 3, 1);
        EXPECT_NEAR(thickness(image, 300), 15, 1);
    }
    const QImage ours = document->render(0, 1);
    EXPECT_NEAR(thickness(ours, 120), 3, 1);
    EXPECT_NEAR(thickness(ours, 300), 15, 1);
}

// Shapes are Line (an arrow with a closed arrow ending), Square and Circle
// annotations with appearances: every reader draws them alike, and they read
// back as the shapes they were.
TEST_F(PdfDocumentTest, ShapesAreLineSquareAndCircleAnnotationsThatEveryReaderShows)
{
    const QString path = fixture(Variant::classic);
    auto document = openOrFail(path);
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->save(shapeEdits(), path));
    expectCheckedClean(path);

    const QByteArray shown = mutoolShowAnnotations(path);
    EXPECT_EQ(shown.count("/Subtype /Line"), 2) << shown.constData();
    EXPECT_EQ(shown.count("/Subtype /Square"), 2) << "ours and the file's own";
    EXPECT_EQ(shown.count("/Subtype /Circle"), 1);
    EXPECT_EQ(shown.count("/ClosedArrow"), 1) << "the arrow's, not the line's";
    EXPECT_TRUE(shown.contains("/RD"));
    EXPECT_TRUE(shown.contains("/IC"));

    expectShapesDrawn(renderWith("pdftoppm", path));
    expectShapesDrawn(renderWith("mutool", path));
    expectShapesDrawn(document->render(0, 1));
    const PdfJsView view = renderWithPdfJs(path);
    ASSERT_TRUE(view.error.isEmpty()) << view.error.toStdString();
    EXPECT_EQ(view.annotations.count("Line+AP"), 2) << view.annotations.join(",").toStdString();
    EXPECT_TRUE(view.annotations.contains("Circle+AP"));
    EXPECT_TRUE(view.annotations.contains("Square+AP"));
    expectShapesDrawn(view.page);

    // Read back, each is the shape it was: kind and points to a thousandth.
    const auto annotations = document->annotations(0);
    ASSERT_EQ(annotations.size(), 6u);
    const PdfEdits edits = shapeEdits();
    for (size_t i = 0; i < edits.added.size(); ++i) {
        const PdfAnnotation& read = annotations[2 + i];
        SCOPED_TRACE(read.subtype.toStdString());
        EXPECT_EQ(read.kind, PdfAnnotationKind::shape);
        EXPECT_EQ(read.shape, edits.added[i].shape);
        EXPECT_NEAR(read.shapePoints.x1(), edits.added[i].shapePoints.x1(), 1e-3);
        EXPECT_NEAR(read.shapePoints.y1(), edits.added[i].shapePoints.y1(), 1e-3);
        EXPECT_NEAR(read.shapePoints.x2(), edits.added[i].shapePoints.x2(), 1e-3);
        EXPECT_NEAR(read.shapePoints.y2(), edits.added[i].shapePoints.y2(), 1e-3);
        EXPECT_EQ(read.borderWidth, 4.0);
    }
}

TEST_F(PdfDocumentTest, TextsOnATurnedPageReadUpright)
{
    const QString path = fixture(Variant::classic);
    auto document = openOrFail(path);
    ASSERT_TRUE(document);
    const PdfPageGeometry turned = document->geometry(1);
    const QRectF shown(QPointF(40, 60), PdfAppearance::textBoxSize(kKorean, koreanFont(28)));
    PdfEdits edits;
    PdfAnnotation text = freeText(1, {}, kKorean, koreanFont(28), kBlue);
    text.rect = turned.toPage(shown);
    edits.added.push_back(text);
    ASSERT_TRUE(document->save(edits, path));
    expectCheckedClean(path);
    for (const QString& tool : { QString("pdftoppm"), QString("mutool") }) {
        SCOPED_TRACE(tool.toStdString());
        const QImage image = renderWith(tool, path, {}, 2);
        ASSERT_EQ(image.size(), QSize(400, 300));
        QRect inked;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (countNear(image, QRect(x, y, 1, 1), kBlue, 90))
                    inked |= QRect(x, y, 1, 1);
            }
        }
        EXPECT_TRUE(shown.toRect().adjusted(-2, -2, 2, 2).contains(inked)) << inked.x() << "," << inked.y();
        EXPECT_GT(inked.width(), 2 * inked.height()) << "a line of text lying level, not standing";
    }
}

TEST_F(PdfDocumentTest, PdfJsInChromiumShowsTheNotes)
{
    for (const Variant variant : { Variant::xrefStream, Variant::aes256 }) {
        SCOPED_TRACE(int(variant));
        const QString password = variant == Variant::aes256 ? kUserPassword : QString();
        const QString path = fixture(variant);
        auto document = openOrFail(path, password);
        ASSERT_TRUE(document);
        ASSERT_TRUE(document->save(sampleEdits(), path));
        const PdfJsView view = renderWithPdfJs(path, password);
        ASSERT_TRUE(view.error.isEmpty()) << view.error.toStdString();
        EXPECT_TRUE(view.annotations.contains("Ink+AP")) << view.annotations.join(",").toStdString();
        EXPECT_TRUE(view.annotations.contains("FreeText+AP"));
        EXPECT_TRUE(view.annotations.contains("Square"));
        expectSampleDrawn(view.page);
    }
}

TEST_F(PdfDocumentTest, AHighlightIsTextMarkupThatEveryReaderShowsUnderDarkWords)
{
    const QColor yellow(250, 204, 21);
    const QString path = fixture(Variant::xrefStream);
    auto document = openOrFail(path);
    ASSERT_TRUE(document);
    QRectF shown;
    const PdfAnnotation highlight = highlightOverText(*document, yellow, shown);
    ASSERT_FALSE(shown.isEmpty()) << "the page has words";
    const QRect area = shown.toAlignedRect().adjusted(1, 1, -1, -1);
    const int darkBefore = darkPixels(renderWith("pdftoppm", path), area);
    ASSERT_GT(darkBefore, 100);
    PdfEdits edits;
    edits.added.push_back(highlight);
    ASSERT_TRUE(document->save(edits, path));
    expectCheckedClean(path);

    const QByteArray dictionary = mutoolShowAnnotations(path);
    EXPECT_TRUE(dictionary.contains("/Subtype /Highlight")) << dictionary.constData();
    EXPECT_TRUE(dictionary.contains("/QuadPoints"));
    EXPECT_TRUE(dictionary.contains("/AP"));
    const QByteArray states = run("mutool", { "show", path, "pages/1/Annots/3/AP/N/Resources/ExtGState/GS0" }).output;
    EXPECT_TRUE(states.contains("/BM /Multiply")) << states.constData();

    // Read back: upper-left, upper-right, lower-left, lower-right.
    const auto annotations = document->annotations(0);
    ASSERT_EQ(annotations.size(), 3u);
    ASSERT_EQ(annotations[2].kind, PdfAnnotationKind::highlight);
    ASSERT_EQ(annotations[2].quads.size(), 1u);
    const QPolygonF& quad = annotations[2].quads[0];
    ASSERT_EQ(quad.size(), 4);
    EXPECT_NEAR(quad[0].x(), shown.left(), 0.01);
    EXPECT_NEAR(quad[0].y(), 300 - shown.top(), 0.01);
    EXPECT_NEAR(quad[1].x(), shown.right(), 0.01);
    EXPECT_NEAR(quad[3].y(), 300 - shown.bottom(), 0.01);
    EXPECT_EQ(annotations[2].color.name(), yellow.name());
    EXPECT_DOUBLE_EQ(annotations[2].opacity, 0.7);

    for (const QString& tool : { QString("pdftoppm"), QString("mutool") }) {
        SCOPED_TRACE(tool.toStdString());
        expectHighlighted(renderWith(tool, path), area, darkBefore);
    }
    const PdfJsView view = renderWithPdfJs(path);
    ASSERT_TRUE(view.error.isEmpty()) << view.error.toStdString();
    EXPECT_TRUE(view.annotations.contains("Highlight+AP")) << view.annotations.join(",").toStdString();
    EXPECT_TRUE(view.types.contains("HIGHLIGHT")) << view.types.join(",").toStdString();
    SCOPED_TRACE("pdf.js");
    expectHighlighted(view.page, area, darkBefore);
}

TEST_F(PdfDocumentTest, ASecondSaveAppendsAgainAndKeepsBothRounds)
{
    const QString path = fixture(Variant::classic);
    auto document = openOrFail(path);
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->save(sampleEdits(), path));
    const QByteArray first = bytesOf(path);

    PdfEdits second;
    second.added.push_back(stroke(0, { QPolygonF({ QPointF(50, 50), QPointF(250, 50) }) }, 8, kBlue, 0.35));
    second.added.push_back(freeText(0, QPointF(200, 20), "second", koreanFont(12), kRed));
    second.removed.push_back(document->annotations(0)[1]); // the file's own ink stroke
    ASSERT_TRUE(document->save(second, path));
    EXPECT_EQ(document->lastSaveMode(), PdfDocument::SaveMode::incremental);
    EXPECT_TRUE(bytesOf(path).startsWith(first));
    expectCheckedClean(path);

    const auto annotations = document->annotations(0);
    ASSERT_EQ(annotations.size(), 5u);
    EXPECT_EQ(annotations[0].subtype, "Square");
    EXPECT_EQ(annotations[1].kind, PdfAnnotationKind::ink);
    EXPECT_EQ(annotations[1].borderWidth, 6.0) << "the first round's stroke; the file's own one is gone";
    EXPECT_EQ(annotations[3].opacity, 0.35);
    const QImage image = renderWith("pdftoppm", path);
    expectSampleDrawn(image);
    EXPECT_EQ(countNear(image, QRect(40, 258, 60, 4), Qt::black, 100), 0) << "the erased stroke is not drawn";
    // The highlighter's blue at 0.35 over white.
    EXPECT_GT(countNear(image, QRect(60, 248, 180, 4), QColor(173, 180, 245), 45), 300);
}

TEST_F(PdfDocumentTest, EncryptedFilesAreRewrittenWithTheirEncryption)
{
    for (const Variant variant : { Variant::aes256, Variant::rc4 }) {
        SCOPED_TRACE(int(variant));
        const QString path = fixture(variant);
        auto document = openOrFail(path, kUserPassword);
        ASSERT_TRUE(document);
        EXPECT_TRUE(document->encrypted());
        ASSERT_TRUE(document->save(sampleEdits(), path));
        EXPECT_EQ(document->lastSaveMode(), PdfDocument::SaveMode::rewrite);

        EXPECT_EQ(PdfDocument::open(path).status, PdfDocument::OpenStatus::needsPassword);
        auto reopened = openOrFail(path, kUserPassword);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->annotations(0).size(), 4u);
        expectCheckedClean(path, kUserPassword);
        const QByteArray encryption = run("qpdf", { "--show-encryption", "--password=" + kUserPassword, path }).output;
        EXPECT_TRUE(encryption.contains(variant == Variant::aes256 ? "R = 6" : "R = 3")) << encryption.constData();
        expectSampleDrawn(renderWith("pdftoppm", path, kUserPassword));
        expectSampleDrawn(renderWith("mutool", path, kUserPassword));
    }
}

TEST_F(PdfDocumentTest, ADamagedFileIsSavedAsARepairedRewrite)
{
    const QString path = fixture(Variant::damaged);
    auto document = openOrFail(path);
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->save(sampleEdits(), path));
    EXPECT_EQ(document->lastSaveMode(), PdfDocument::SaveMode::rewrite);
    expectCheckedClean(path);
    expectSampleDrawn(renderWith("pdftoppm", path));
    EXPECT_EQ(document->annotations(0).size(), 4u);
}

TEST_F(PdfDocumentTest, SaveAsLeavesTheOriginalAloneAndKeepsItsPermissions)
{
    const QString path = fixture(Variant::classic);
    ::chmod(QFile::encodeName(path).constData(), 0640);
    const QByteArray original = bytesOf(path);
    auto document = openOrFail(path);
    ASSERT_TRUE(document);
    const QString copy = folder.filePath("copy memo.pdf");
    ASSERT_TRUE(document->save(sampleEdits(), copy));
    EXPECT_EQ(bytesOf(path), original);
    EXPECT_TRUE(bytesOf(copy).startsWith(original));
    EXPECT_EQ(document->path(), copy);
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Hidden | QDir::Files).filter(".copy").size(), 0)
        << "no temporary file is left";
}

TEST_F(PdfDocumentTest, AFailedSaveChangesNothing)
{
    const QString path = fixture(Variant::classic);
    const QByteArray original = bytesOf(path);
    auto document = openOrFail(path);
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->save(sampleEdits(), folder.filePath("no such folder/out.pdf")));
    EXPECT_EQ(bytesOf(path), original);
    const QString locked = folder.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    ::chmod(QFile::encodeName(locked).constData(), 0500);
    if (::access(QFile::encodeName(locked).constData(), W_OK) == 0)
        GTEST_SKIP() << "running as a user that can write anywhere";
    EXPECT_FALSE(document->save(sampleEdits(), locked + "/out.pdf"));
    EXPECT_EQ(document->path(), QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(document->annotations(0).size(), 2u);
    EXPECT_EQ(bytesOf(path), original);
}

TEST_F(PdfDocumentTest, ReplacingTheFileUnderAnOpenDocumentDoesNotMixTheTwo)
{
    // Another program saves a different file over ours while it is open: our
    // save still builds on the bytes we opened.
    const QString path = fixture(Variant::classic);
    auto document = openOrFail(path);
    ASSERT_TRUE(document);
    const QString other = fixture(Variant::xrefStream, "other.pdf");
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(document->save(sampleEdits(), path));
    expectCheckedClean(path);
    expectSampleDrawn(renderWith("pdftoppm", path));
}

TEST_F(PdfDocumentTest, TellsWhatBecameOfTheOpenedFile)
{
    const QString path = fixture(Variant::classic);
    auto document = openOrFail(path);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->diskState(), PdfDocument::DiskState::asOpened);

    const QString other = fixture(Variant::threePages, "other.pdf");
    const QByteArray otherBytes = bytesOf(other);
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_EQ(document->diskState(), PdfDocument::DiskState::replaced);

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(document->diskState(), PdfDocument::DiskState::missing);
    ASSERT_TRUE(document->save(sampleEdits(), path));
    EXPECT_EQ(document->diskState(), PdfDocument::DiskState::asOpened) << "the saved file is the one open now";

    // The open file itself written over, as a compiler rewrites its output:
    // the bytes a save would build on are gone, so nothing is saved.
    QFile same(path);
    ASSERT_TRUE(same.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(same.write(otherBytes), otherBytes.size());
    same.close();
    EXPECT_EQ(document->diskState(), PdfDocument::DiskState::rewritten);
    const QString copy = folder.filePath("copy.pdf");
    EXPECT_FALSE(document->save(sampleEdits(), path));
    EXPECT_FALSE(document->save(sampleEdits(), copy));
    EXPECT_EQ(bytesOf(path), otherBytes);
    EXPECT_FALSE(QFile::exists(copy));
}

TEST_F(PdfDocumentTest, AReadOnlyFileIsNeverReplacedAndItsCopyIsWritable)
{
    const QString path = fixture(Variant::classic);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    const QByteArray original = bytesOf(path);
    auto document = openOrFail(path);
    ASSERT_TRUE(document);
    EXPECT_FALSE(PdfDocument::mayReplace(path)) << "read-only for root too";
    EXPECT_FALSE(document->save(sampleEdits(), path));
    EXPECT_EQ(bytesOf(path), original);

    const QString copy = folder.filePath("copy memo.pdf");
    EXPECT_TRUE(PdfDocument::mayReplace(copy)) << "nothing there yet";
    ASSERT_TRUE(document->save(sampleEdits(), copy));
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_TRUE(PdfDocument::mayReplace(copy));
    EXPECT_EQ(bytesOf(path), original);
}

TEST_F(PdfDocumentTest, AFileThatForbidsChangingItsAnnotationsGetsNoNotes)
{
    struct Case {
        Variant variant;
        QString password;
        bool allowed;
    };
    const Case cases[] = {
        { Variant::notesForbidden, kUserPassword, false },
        { Variant::notesForbiddenOpen, {}, false },
        { Variant::notesForbidden, kOwnerPassword, true }, // the owner may do anything
        { Variant::aes256, kUserPassword, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("variant %1, password %2").arg(int(c.variant)).arg(c.password).toStdString());
        const QString path = fixture(c.variant);
        const QByteArray original = bytesOf(path);
        auto document = openOrFail(path, c.password);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->notesAllowed(), c.allowed);
        if (c.allowed) {
            EXPECT_TRUE(document->save(sampleEdits(), path));
            continue;
        }
        EXPECT_FALSE(document->save(sampleEdits(), path));
        EXPECT_EQ(bytesOf(path), original);
        // A copy without new notes can still be saved, and keeps the lock.
        const QString copy = folder.filePath("copy.pdf");
        ASSERT_TRUE(document->save({}, copy));
        auto reopened = openOrFail(copy, c.password);
        ASSERT_TRUE(reopened);
        EXPECT_FALSE(reopened->notesAllowed());
        EXPECT_EQ(reopened->annotations(0).size(), 2u);
    }
}

TEST_F(PdfDocumentTest, OpeningAndSavingRemoveOnlyWhatInterruptedSavesOfThatFileLeft)
{
    const QString path = fixture(Variant::classic, "memo.pdf");
    const QDir here(folder.path());
    QDir().mkpath(here.filePath("elsewhere"));
    QFile victim(here.filePath("victim"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("someone else's");
    victim.close();
    const auto plant = [&](const QString& name) {
        QFile file(here.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write("%PDF-1.7 cut short");
        return here.filePath(name);
    };
    struct Planted {
        QString name;
        bool goes;
        const char* what;
    };
    const std::vector<Planted> table = {
        { ".memo.pdf.quillmere-a1b2c3d4", true, "an interrupted save of this file" },
        { ".memo.pdf.quillmere-held0000", false, "held by a save in progress" },
        { ".other.pdf.quillmere-a1b2c3d4", false, "another document's" },
        { ".memo.pdf.Ab12Cd", false, "a name no save of ours makes" },
        { ".memo.pdf.quillmere-link0000", false, "a symlink named like ours" },
        { ".memo.pdf.quillmere-fold0000", false, "a folder named like ours" },
        { "elsewhere/.memo.pdf.quillmere-a1b2c3d4", false, "in another folder" },
    };
    FileLock held;
    for (const Planted& planted : table) {
        if (planted.name.endsWith("link0000"))
            ASSERT_TRUE(QFile::link(victim.fileName(), here.filePath(planted.name)));
        else if (planted.name.endsWith("fold0000"))
            ASSERT_TRUE(here.mkdir(planted.name));
        else
            plant(planted.name);
    }
    held = FileLock::tryLock(here.filePath(".memo.pdf.quillmere-held0000"));
    ASSERT_TRUE(held.held());
    const auto taken = [&](const QString& name) {
        struct stat status { };
        return ::lstat(QFile::encodeName(here.filePath(name)).constData(), &status) == 0;
    };

    auto document = openOrFail(path);
    ASSERT_TRUE(document);
    for (const Planted& planted : table)
        EXPECT_EQ(taken(planted.name), !planted.goes) << planted.what;
    EXPECT_EQ(bytesOf(victim.fileName()), "someone else's");

    // A save clears its target's leftovers, in the target's folder.
    plant(".memo.pdf.quillmere-b2b2b2b2");
    plant("elsewhere/.copy.pdf.quillmere-c3c3c3c3");
    ASSERT_TRUE(document->save(sampleEdits(), here.filePath("elsewhere/copy.pdf")));
    EXPECT_FALSE(taken("elsewhere/.copy.pdf.quillmere-c3c3c3c3"));
    EXPECT_TRUE(taken("elsewhere/.memo.pdf.quillmere-a1b2c3d4"));
    EXPECT_TRUE(taken(".memo.pdf.quillmere-b2b2b2b2")) << "not the file being saved";
    EXPECT_EQ(QDir(here.filePath("elsewhere")).entryList(QDir::Hidden | QDir::Files),
        (QStringList { ".memo.pdf.quillmere-a1b2c3d4", "copy.pdf" }))
        << "the save's own temporary file is gone";
}

TEST_F(PdfDocumentTest, HidingAnAnnotationRemovesItFromTheViewOnly)
{
    const QString path = fixture(Variant::classic);
    const QByteArray original = bytesOf(path);
    auto document = openOrFail(path);
    ASSERT_TRUE(document);
    const QImage before = document->render(0, 1);
    const QColor ink = before.pixelColor(70, 260); // the file's black stroke at page y = 40
    EXPECT_LT(ink.lightness(), 80);
    const auto inkStroke = document->annotations(0)[1];
    ASSERT_TRUE(document->showWithout({ inkStroke }));
    EXPECT_GT(document->render(0, 1).pixelColor(70, 260).lightness(), 200);
    EXPECT_EQ(document->annotations(0).size(), 1u);
    EXPECT_EQ(bytesOf(path), original);
    ASSERT_TRUE(document->showWithout({}));
    EXPECT_EQ(document->annotations(0).size(), 2u);
}

// Real books from Debian's texlive documentation (installed by the set-up):
// source3.pdf as it is (object streams, cross-reference streams, a balanced
// page tree) and joined with source2e.pdf by qpdf (a classic table and one
// flat page list). A stroke on the first page and a text on the last are
// saved into each, then read by qpdf, pdftoppm and the document reopened.
TEST_F(PdfDocumentTest, NotesSavedIntoRealBooksOfThousandsOfPagesReadEverywhere)
{
    const QString docs = "/usr/share/doc/texlive-doc/latex/";
    const QString source3 = docs + "l3kernel/source3.pdf", source2e = docs + "base/source2e.pdf";
    ASSERT_TRUE(QFile::exists(source3) && QFile::exists(source2e)) << "texlive-latex-base-doc is not installed";
    const QString copy = folder.path() + "/source3.pdf", joined = folder.path() + "/joined.pdf";
    ASSERT_TRUE(QFile::copy(source3, copy));
    const auto join = run("qpdf", { "--empty", "--pages", source3, source2e, "--", joined });
    ASSERT_TRUE(join.exitCode == 0 || join.exitCode == 3) << join.output.constData();

    for (const QString& path : { copy, joined }) {
        SCOPED_TRACE(path.toStdString());
        const int pages = run("qpdf", { "--show-npages", path }).output.trimmed().toInt();
        ASSERT_GT(pages, 1000);
        const QByteArray original = bytesOf(path);
        auto document = openOrFail(path);
        ASSERT_TRUE(document);
        ASSERT_EQ(document->pageCount(), pages);
        const int last = pages - 1;
        const double height = document->geometry(0).cropBox.height();

        PdfEdits edits;
        edits.added.push_back(stroke(0, { QPolygonF({ QPointF(50, 600), QPointF(500, 600) }) }, 6, kRed));
        edits.added.push_back(freeText(last, QPointF(60, 700), kKorean, koreanFont(28), kBlue));
        ASSERT_TRUE(document->save(edits, path));
        EXPECT_EQ(document->lastSaveMode(), PdfDocument::SaveMode::incremental);
        const QByteArray saved = bytesOf(path);
        EXPECT_TRUE(saved.startsWith(original)) << "the original bytes are a prefix";
        EXPECT_LT(saved.size() - original.size(), 40000);
        expectCheckedClean(path);

        const QImage first = renderWith("pdftoppm", path, {}, 1);
        const int strokeRow = int(height - 600);
        EXPECT_GT(countNear(first, QRect(60, strokeRow - 2, 430, 4), kRed), 1500) << "the stroke";
        const QImage end = renderWith("pdftoppm", path, {}, pages);
        const QSizeF box = PdfAppearance::textBoxSize(kKorean, koreanFont(28));
        const QRect textArea(60, int(height - 700 - box.height()), int(box.width()), int(box.height()));
        EXPECT_GT(countNear(end, textArea, kBlue, 90), 150) << "the Korean text";

        auto reopened = openOrFail(path);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->pageCount(), pages);
        for (const auto* shown : { document.get(), reopened.get() }) {
            const auto onFirst = shown->annotations(0);
            ASSERT_FALSE(onFirst.empty());
            EXPECT_EQ(onFirst.back().kind, PdfAnnotationKind::ink);
            EXPECT_EQ(onFirst.back().color.name(), kRed.name());
            const auto onLast = shown->annotations(last);
            ASSERT_FALSE(onLast.empty());
            EXPECT_EQ(onLast.back().kind, PdfAnnotationKind::freeText);
            EXPECT_EQ(onLast.back().text, kKorean);
        }
    }
}
