// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryTestSupport.h"

#include "library/EditorRules.h"
#include "library/EditorWindowController.h"
#include "library/HeaderButton.h"
#include "memo/CanvasView.h"
#include "model/MemoStyles.h"
#include "pages/PageRecord.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace {

using namespace editorRules;

TEST(EditorRules, fitAndZoomLimits)
{
    // The tighter side decides: 1000 / 1440 = 0.694 against 700 / 900 = 0.778.
    EXPECT_NEAR(*fitMagnification({ 1440, 900 }, { 1000, 700 }), 0.694, 0.001);
    EXPECT_DOUBLE_EQ(*fitMagnification({ 800, 600 }, { 1000, 700 }), 1.0); // never above 100 %
    // The plain ratio would be 0.07, which is raised to the lower zoom limit.
    EXPECT_DOUBLE_EQ(*fitMagnification({ 10000, 10000 }, { 1000, 700 }), 0.2);
    // A page or viewport with a zero side has no fit, and the caller gets nullopt instead of a
    // number.
    EXPECT_EQ(fitMagnification({ 0, 900 }, { 1000, 700 }), std::nullopt);
    EXPECT_EQ(fitMagnification({ 1440, 900 }, { 0, 700 }), std::nullopt);
    // One step in multiplies by 1.25 and one step out by 0.8, its inverse. Here 4.375 is cut to 4,
    // and 0.176 below is raised to 0.2.
    EXPECT_DOUBLE_EQ(zoomedIn(3.5), 4);
    EXPECT_DOUBLE_EQ(zoomedIn(1), 1.25);
    EXPECT_DOUBLE_EQ(zoomedOut(0.22), 0.2);
    EXPECT_DOUBLE_EQ(zoomedOut(1), 0.8);
}

TEST(EditorRules, widthsAndTextSizes)
{
    // One text size for each pen width, in the same order. The loop runs over penWidths, so a
    // width added there needs an entry here or the read goes past the end.
    const double texts[] = { 12, 12, 12, 24, 36, 48, 72, 96 };
    for (size_t i = 0; i < MemoStyles::penWidths.size(); ++i)
        EXPECT_DOUBLE_EQ(textSizeForWidth(MemoStyles::penWidths[i]), texts[i]);
    // Width 4 becomes 16 for the highlighter. That is no general minimum, as 12 stays 12.
    EXPECT_DOUBLE_EQ(widthForTool(Tool::highlighter, 4), 16);
    EXPECT_DOUBLE_EQ(widthForTool(Tool::highlighter, 12), 12);
    EXPECT_DOUBLE_EQ(widthForTool(Tool::highlighter, 24), 24);
    EXPECT_DOUBLE_EQ(widthForTool(Tool::pen, 4), 4);
}

class EditorWindowTest : public LibraryTest {
protected:
    void TearDown() override
    {
        // Windows closed by a test leave the list on the next turn of the loop.
        QTest::qWait(20);
        // A closed editor leaves the list on a later turn of the event loop, hence the wait inside
        // the loop. The answer is set before close because the question comes up during it. An
        // answer of 2 left over from a test means Cancel and could keep the window open, so that
        // this loop would not end.
        while (!EditorWindowController::openEditors().empty()) {
            EditorWindowController* editor = EditorWindowController::openEditors().back().get();
            editor->changed();
            messages.answer = 1; // don't save
            editor->window()->close();
            QTest::qWait(20);
        }
        LibraryTest::TearDown();
    }

    EditorWindowController& open(const QStringList& pages, int index)
    {
        // The list of open editors owns the controller. The returned reference is good until the
        // window is closed and the event loop has run.
        EditorWindowController* editor = EditorWindowController::open(pages, index);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
        QTest::qWait(20); // the deferred fit
        return *editor;
    }

    // Sends a whole stroke straight to the canvas, with a stop halfway so that it has more than
    // its two ends. Positions are in canvas pixels and equal page points only at 100 % zoom.
    static void drag(CanvasView& canvas, QPoint from, QPoint to)
    {
        const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
            QMouseEvent event(type, QPointF(at), QPointF(canvas.mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(&canvas, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
};

TEST_F(EditorWindowTest, opensThePageWithItsNotesLiveAndFitsIt)
{
    const QString older = writePage(Qt::green);
    const QString page = writePage(Qt::blue, { { { 50, 50 }, { 150, 50 } } }, { 1440, 900 });
    EditorWindowController& editor = open({ page, older }, 0);
    EXPECT_EQ(editor.window()->windowTitle(), "Quillmere · Edit · " + QFileInfo(page).completeBaseName());
    ASSERT_EQ(editor.pagePopup()->count(), 2);
    EXPECT_EQ(editor.pagePopup()->itemText(0), "1. " + QFileInfo(page).completeBaseName());
    EXPECT_EQ(editor.pagePopup()->currentIndex(), 0);
    ASSERT_EQ(editor.canvas()->items().size(), 1u);
    EXPECT_EQ(editor.pageSize(), QSizeF(1440, 900));
    EXPECT_DOUBLE_EQ(
        editor.magnification(), *fitMagnification({ 1440, 900 }, QSizeF(editor.scroll()->maximumViewportSize())));
    EXPECT_EQ(editor.canvas()->size(), (QSizeF(1440, 900) * editor.magnification()).toSize());
    EXPECT_FALSE(editor.dirty());

    // The header's initial choices and the tool buttons' states.
    EXPECT_EQ(editor.colorButton()->currentText(), "Red");
    EXPECT_EQ(editor.sizeButton()->currentText(), "Width 4");
    EXPECT_EQ(editor.sizeButton()->count(), 8);
    for (const auto& [tool, button] : editor.toolButtons())
        EXPECT_EQ(button->selected(), tool == Tool::pen);

    // A smaller page is shown at 100 %, centred.
    editor.nextPage();
    QTest::qWait(20);
    EXPECT_DOUBLE_EQ(editor.magnification(), 1.0);
    const QPoint middle = editor.canvas()->geometry().center();
    EXPECT_NEAR(middle.x(), editor.scroll()->viewport()->width() / 2, 1);
    EXPECT_NEAR(middle.y(), editor.scroll()->viewport()->height() / 2, 1);

    // Zoom steps and limits.
    for (int i = 0; i < 10; ++i)
        editor.zoomIn();
    EXPECT_DOUBLE_EQ(editor.magnification(), 4);
    for (int i = 0; i < 20; ++i)
        editor.zoomOut();
    EXPECT_DOUBLE_EQ(editor.magnification(), 0.2);
}

TEST_F(EditorWindowTest, toolColourAndWidthRules)
{
    EditorWindowController& editor = open({ writePage(Qt::white) }, 0);
    editor.toolClicked(Tool::highlighter);
    EXPECT_DOUBLE_EQ(editor.penWidth(), 16);
    EXPECT_EQ(editor.sizeButton()->currentText(), "Width 4"); // the pop-up keeps its item
    editor.sizeChosen(6); // 24
    editor.toolClicked(Tool::pen);
    editor.toolClicked(Tool::highlighter);
    EXPECT_DOUBLE_EQ(editor.penWidth(), 24);
    EXPECT_DOUBLE_EQ(editor.textSize(), 72);
    editor.sizeChosen(7);
    EXPECT_DOUBLE_EQ(editor.textSize(), 96);
    editor.sizeChosen(1);
    EXPECT_DOUBLE_EQ(editor.textSize(), 12);

    editor.toolClicked(Tool::eraser);
    editor.colorChosen(3);
    EXPECT_EQ(editor.tool(), Tool::pen);
    EXPECT_EQ(editor.color(), MemoStyles::palette[3].color);
    for (const auto& [tool, button] : editor.toolButtons())
        EXPECT_EQ(button->selected(), tool == Tool::pen);
    editor.toolClicked(Tool::text);
    editor.colorChosen(0);
    EXPECT_EQ(editor.tool(), Tool::text);

    // Shift shortcuts reach the editor through the canvas; Shift+V is left alone.
    CanvasView& canvas = *editor.canvas();
    QTest::keyClick(&canvas, Qt::Key_D, Qt::ShiftModifier);
    EXPECT_EQ(editor.tool(), Tool::eraser);
    QTest::keyClick(&canvas, Qt::Key_Z, Qt::ShiftModifier);
    EXPECT_EQ(editor.tool(), Tool::highlighter);
    QTest::keyClick(&canvas, Qt::Key_C, Qt::ShiftModifier);
    EXPECT_EQ(editor.tool(), Tool::text);
    QTest::keyClick(&canvas, Qt::Key_X, Qt::ShiftModifier);
    EXPECT_EQ(editor.tool(), Tool::pen);
    EXPECT_FALSE(editor.shortcut(KeyPosition::v));
    const int toasts = int(messages.toasts.size());
    QTest::keyClick(&canvas, Qt::Key_S, Qt::ShiftModifier);
    EXPECT_EQ(messages.toasts.size(), toasts + 1);
    EXPECT_EQ(messages.toasts.back(), "Saved to bundle '" + QDir(PageStore::currentBundle()).dirName() + "'")
        << "the toast names where the page is";
}

// Shapes on a saved page: chosen from the header's menu or with Shift+A, drawn,
// and saved as shapes, while a note of a kind this version does not know (a
// later version wrote it) stays in the record through the save.
TEST_F(EditorWindowTest, shapesAreDrawnAndSavedBesideANoteOfALaterKind)
{
    const QString page = writePage(Qt::white);
    const QByteArray later = R"({"version":3,"width":400,"height":300,"items":[)"
                             R"({"kind":"stamp","at":[10,20],"name":"approved"}]})";
    QFile record(PageStore::recordFile(page));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(record.write(later), later.size());
    record.close();

    EditorWindowController& editor = open({ page }, 0);
    ASSERT_EQ(editor.canvas()->items().size(), 1u);
    EXPECT_TRUE(editor.canvas()->items()[0].foreignRecord);
    HeaderButton* shapes = editor.shapesButton();
    ASSERT_TRUE(shapes);
    EXPECT_EQ(shapes->label()->text(), "Shapes");
    shapes->onClick(shapes);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QStringList names;
    for (QAction* action : menu->actions())
        names << action->text();
    EXPECT_EQ(names, QStringList({ "Line", "Arrow", "Rectangle", "Ellipse" }));
    menu->actions()[2]->trigger();
    menu->close();
    EXPECT_EQ(editor.tool(), Tool::rectangle);
    EXPECT_TRUE(shapes->selected());
    for (const auto& [tool, button] : editor.toolButtons())
        EXPECT_FALSE(button->selected());
    ASSERT_DOUBLE_EQ(editor.magnification(), 1.0);
    drag(*editor.canvas(), { 40, 40 }, { 160, 120 });
    QTest::keyClick(editor.canvas(), Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(editor.tool(), Tool::ellipse) << "Shift+A steps to the next shape";
    QTest::keyClick(editor.canvas(), Qt::Key_A, Qt::ShiftModifier);
    QTest::keyClick(editor.canvas(), Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(editor.tool(), Tool::arrow);
    drag(*editor.canvas(), { 200, 200 }, { 350, 200 });
    // The laser pointer (Shift+L) is on the canvas while the page is saved, and in nothing saved.
    QTest::keyClick(editor.canvas(), Qt::Key_L, Qt::ShiftModifier);
    EXPECT_EQ(editor.tool(), Tool::laser);
    drag(*editor.canvas(), { 250, 60 }, { 390, 60 });
    EXPECT_TRUE(editor.canvas()->laser().isShown());
    EXPECT_EQ(editor.canvas()->items().size(), 3u);
    ASSERT_TRUE(editor.saveNow());

    const std::optional<LoadedPage> loaded = PageStore::load(page);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->items.size(), 3u);
    EXPECT_TRUE(loaded->items[0].foreignRecord) << "the later kind is kept";
    EXPECT_EQ(loaded->items[0].foreignRecord->value("name").toString(), "approved");
    EXPECT_EQ(loaded->items[1].shape, ShapeKind::rectangle);
    EXPECT_EQ(loaded->items[2].shape, ShapeKind::arrow);
    // The page's picture shows them: the rectangle's edge and the arrow's head, not the box's inside.
    const QImage picture(page);
    EXPECT_EQ(picture.pixelColor(40, 80).rgb(), editor.color().rgb());
    EXPECT_EQ(picture.pixelColor(100, 80).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(picture.pixelColor(345, 200).rgb(), editor.color().rgb());
    EXPECT_EQ(picture.pixelColor(390, 60).rgb(), QColor(Qt::white).rgb()) << "no laser";
}

// A pen stroke drawn with pressure opens with its widths, shows them, and
// keeps them through an edit and a save.
TEST_F(EditorWindowTest, aPressureStrokeKeepsItsWidthsThroughAnEdit)
{
    const QString page = writePage(Qt::white);
    // Along y = 150 (row 150 of the 300-point page): 4 points wide up to x = 200, then 20.
    const QByteArray stroke = R"({"version":3,"width":400,"height":300,"items":[)"
                              R"({"points":[50,150,100,150,150,150,200,150,250,150,300,150,350,150],"x":0,"y":0,)"
                              R"("size":0,"color":"#0F172A","width":20,"widths":[4,4,4,4,20,20,20],"alpha":1}]})";
    QFile record(PageStore::recordFile(page));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(record.write(stroke), stroke.size());
    record.close();

    EditorWindowController& editor = open({ page }, 0);
    ASSERT_EQ(editor.canvas()->items().size(), 1u);
    EXPECT_TRUE(editor.canvas()->items()[0].hasPressure());
    ASSERT_DOUBLE_EQ(editor.magnification(), 1.0);
    const auto inkedRows = [](const QImage& image, int x) {
        int rows = 0;
        for (int y = 100; y < 200; ++y)
            rows += image.pixelColor(x, y).rgb() == QColor(0x0F, 0x17, 0x2A).rgb();
        return rows;
    };
    const QImage shown = editor.canvas()->grab().toImage();
    EXPECT_NEAR(inkedRows(shown, 120), 4, 1);
    EXPECT_NEAR(inkedRows(shown, 320), 20, 1);

    drag(*editor.canvas(), { 50, 250 }, { 350, 250 });
    ASSERT_TRUE(editor.saveNow());
    const std::optional<LoadedPage> loaded = PageStore::load(page);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->items.size(), 2u);
    EXPECT_EQ(loaded->items[0].widths, (std::vector<double> { 4, 4, 4, 4, 20, 20, 20 }));
    EXPECT_TRUE(loaded->items[1].widths.empty());
    const QImage picture(page);
    EXPECT_NEAR(inkedRows(picture, 120), 4, 1);
    EXPECT_NEAR(inkedRows(picture, 320), 20, 1);
}

TEST_F(EditorWindowTest, undoBringsBackANoteTheEraserTook)
{
    EditorWindowController& editor = open({ writePage(Qt::white, { { { 50, 50 }, { 150, 50 } } }, { 1440, 900 }) }, 0);
    CanvasView& canvas = *editor.canvas();
    const double m = editor.magnification();
    const auto shown = [&](QPointF page) { return QPointF(page.x() * m, (900 - page.y()) * m).toPoint(); };
    drag(canvas, shown({ 300, 400 }), shown({ 500, 400 }));
    ASSERT_EQ(canvas.items().size(), 2u);
    QTest::keyClick(&canvas, Qt::Key_D, Qt::ShiftModifier);
    drag(canvas, shown({ 100, 50 }), shown({ 100, 50 }));
    ASSERT_EQ(canvas.items().size(), 1u);
    QTest::keyClick(&canvas, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(canvas.items().size(), 2u);
    EXPECT_EQ(canvas.items()[0].points.front(), QPointF(50, 50)) << "back in its place, under the new stroke";
    QTest::keyClick(&canvas, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(canvas.items().size(), 1u);
    EXPECT_NEAR(canvas.items()[0].points.front().y(), 400, 2);
}

TEST_F(EditorWindowTest, steppingAsksAboutChangesAndCancelStays)
{
    const QString oldest = writePage(Qt::red);
    const QString middle = writePage(Qt::green);
    const QString newest = writePage(Qt::blue);
    EditorWindowController& editor = open({ newest, middle, oldest }, 0);

    // Previous on the first page: nothing, nothing asked.
    editor.previousPage();
    EXPECT_EQ(editor.index(), 0);
    drag(*editor.canvas(), { 20, 20 }, { 80, 40 });
    EXPECT_TRUE(editor.dirty());

    messages.answer = 2; // Cancel
    // A user's choice changes the combo box before the editor hears of it. Setting the index first
    // recreates that state, so Cancel has to put the box back to 0 as well as keep the page.
    editor.pagePopup()->setCurrentIndex(2);
    editor.pageChosen(2);
    EXPECT_EQ(messages.alertTitles, QStringList { "Save the changed memo?" });
    EXPECT_EQ(editor.index(), 0);
    EXPECT_EQ(editor.pagePopup()->currentIndex(), 0);
    EXPECT_EQ(editor.canvas()->items().size(), 1u);

    // The second alert. The steps that follow start from an unchanged page and ask nothing, which
    // is why the total below is 2.
    messages.answer = 1; // Don't save: the change is dropped
    editor.nextPage();
    EXPECT_EQ(editor.index(), 1);
    EXPECT_FALSE(editor.dirty());
    editor.nextPage();
    editor.nextPage(); // Next on the last page: nothing
    EXPECT_EQ(editor.index(), 2);
    EXPECT_EQ(messages.alertTitles.size(), 2);
    // Reads the file again: the dropped stroke must not have reached the disk either.
    EXPECT_TRUE(PageStore::load(newest)->items.empty());
}

TEST_F(EditorWindowTest, savingTwiceKeepsTheFirstBase)
{
    const QString page = writePage(Qt::yellow);
    QFile baseFile(PageStore::baseFile(page));
    ASSERT_TRUE(baseFile.open(QIODevice::ReadOnly));
    // The base is the picture without notes. It is read before the editor opens, as the reference
    // for both saves.
    const QByteArray firstBase = baseFile.readAll();
    baseFile.close();

    EditorWindowController& editor = open({ page }, 0);
    drag(*editor.canvas(), { 20, 20 }, { 80, 40 });
    // The first save draws the note into the page picture. If the second save took its base from
    // that picture, the note would be fixed in it for good, and the comparison of bytes below
    // would fail.
    ASSERT_TRUE(editor.saveNow());
    drag(*editor.canvas(), { 20, 80 }, { 80, 90 });
    ASSERT_TRUE(editor.saveNow());
    EXPECT_FALSE(editor.dirty());
    ASSERT_TRUE(baseFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(baseFile.readAll(), firstBase);
    const std::optional<LoadedPage> loaded = PageStore::load(page);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->items, editor.canvas()->items());
    EXPECT_EQ(loaded->items.size(), 2u);
    // The picture carries the notes drawn on the yellow base (shown at 100 %).
    ASSERT_DOUBLE_EQ(editor.magnification(), 1.0);
    const QImage picture(page);
    // (50, 30) is the midpoint of the first stroke, from (20, 20) to (80, 40). At 100 % canvas and
    // page positions agree. (200, 200) lies away from both strokes and shows the bare base.
    EXPECT_EQ(picture.pixelColor(50, 30).rgb(), editor.color().rgb());
    EXPECT_EQ(picture.pixelColor(200, 200).rgb(), QColor(Qt::yellow).rgb());
}

TEST_F(EditorWindowTest, deletingTheLastOfThreeAndTheOnlyPage)
{
    const QString oldest = writePage(Qt::red);
    const QString middle = writePage(Qt::green);
    const QString newest = writePage(Qt::blue);
    EditorWindowController& editor = open({ newest, middle, oldest }, 2);
    // The answers are numbered per question: here 1 is Cancel and 0 goes ahead, while in the
    // question about changes 1 means don't save and 2 is Cancel.
    messages.answer = 1; // Cancel
    editor.deleteFile();
    EXPECT_TRUE(QFile::exists(oldest));
    messages.answer = 0;
    editor.deleteFile();
    EXPECT_EQ(messages.alertTitles.back(), "Move this image to the Trash?");
    EXPECT_FALSE(QFile::exists(oldest));
    EXPECT_FALSE(QFile::exists(PageStore::recordFile(oldest)));
    EXPECT_EQ(editor.pages(), (QStringList { newest, middle }));
    // Index 2 no longer exists after the deletion, so the editor steps back to the new last page.
    EXPECT_EQ(editor.index(), 1);
    EXPECT_EQ(editor.window()->windowTitle(), "Quillmere · Edit · " + QFileInfo(middle).completeBaseName());

    EditorWindowController& only = open({ newest }, 0);
    ASSERT_EQ(EditorWindowController::openEditors().size(), 2u);
    // The answer is still 0 from the deletion above. With no page left to show, the window closes.
    only.deleteFile();
    // The controller can still be read here because it leaves the list later, which the next line
    // waits for.
    EXPECT_FALSE(only.window()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([] { return EditorWindowController::openEditors().size() == 1; }, 2000));
}

TEST_F(EditorWindowTest, anUnreadablePageIsNeverSavedOver)
{
    // This page has a note, so the test can see the canvas emptied on the broken page and filled
    // again on the way back.
    const QString good = writePage(Qt::green, { { { 50, 50 }, { 150, 50 } } });
    const QString broken = writePage(Qt::blue);
    // The page and its companions are damaged on disk.
    for (const QString& file : { broken, PageStore::baseFile(broken), PageStore::recordFile(broken) }) {
        // WriteOnly empties the file first, so the text is all that remains. The QFile closes at
        // the end of the turn, which puts the text on disk before the editor reads it.
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("not an image");
    }
    EditorWindowController& editor = open({ good, broken }, 0);
    ASSERT_EQ(editor.canvas()->items().size(), 1u);
    editor.nextPage();
    // The editor does move to the page it cannot read, so the steps to its neighbours keep
    // working.
    EXPECT_EQ(editor.index(), 1);
    EXPECT_TRUE(editor.problem()->isVisible());
    EXPECT_TRUE(editor.problem()->text().contains(QFileInfo(broken).fileName()));
    EXPECT_TRUE(editor.canvas()->items().empty());
    EXPECT_FALSE(editor.canvas()->isEnabled());
    EXPECT_FALSE(editor.hasBase());

    // saveNow reports the refusal by its result and save by a toast. Neither may write, which the
    // bytes read back below confirm.
    EXPECT_FALSE(editor.saveNow());
    editor.save();
    EXPECT_EQ(messages.toasts.back(), "This page could not be read, so it cannot be saved");
    QFile after(broken);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), "not an image");

    // Back on the good page everything works again.
    editor.previousPage();
    EXPECT_FALSE(editor.problem()->isVisible());
    EXPECT_TRUE(editor.canvas()->isEnabled());
    EXPECT_EQ(editor.canvas()->items().size(), 1u);
}

} // namespace
