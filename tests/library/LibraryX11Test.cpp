// SPDX-License-Identifier: GPL-3.0-or-later
// The page library on a real X server with a compositor: a page saved by the
// memo controller from the screen reopens in the editor from the images
// window, its notes move under XTest's mouse and a save keeps the first base;
// Save PDF of 3 of 10 clicked thumbnails writes those 3, oldest first.

#include "LibraryTestSupport.h"

#include "formats/FileNames.h"
#include "library/EditorWindowController.h"
#include "library/ImagesWindowController.h"
#include "library/ThumbnailGrid.h"
#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/OverlayWindow.h"
#include "memo/ShellMessages.h"
#include "support/FakePermissions.h"
#include "support/X11Harness.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <sys/stat.h>

namespace {

X11Session& x11()
{
    return *X11Session::current();
}

const QColor clientColor(0x33, 0x66, 0xcc);
const QColor inkColor(220, 30, 30);

QRect onScreen(const QWidget* widget)
{
    return { widget->mapToGlobal(QPoint(0, 0)), widget->size() };
}

class LibraryX11 : public LibraryTest {
protected:
    void TearDown() override
    {
        for (const auto& editor : EditorWindowController::openEditors())
            editor->window()->hide();
        QTest::qWait(50);
        images.reset();
        LibraryTest::TearDown();
    }

    // The images window on screen with today's bundle, every picture drawn.
    void showImages()
    {
        images = std::make_unique<ImagesWindowController>();
        images->window()->setGeometry(40, 40, 1060, 720);
        images->refresh();
        images->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(images->window()));
        ASSERT_TRUE(X11Session::waitFor(
            [&] {
                int withPicture = -1;
                images->grid()->onPainted = [&](int, int pictures) { withPicture = pictures; };
                images->grid()->repaint();
                images->grid()->onPainted = nullptr;
                const int visible = std::min<int>(int(images->grid()->thumbs().size()), 12);
                return withPicture >= visible;
            },
            10000));
        QTest::qWait(200);
    }

    QPoint thumbCentre(int index) const
    {
        const QRectF frame = images->grid()->grid().frames[size_t(index)];
        return images->grid()->mapToGlobal(frame.center().toPoint());
    }

    FakePermissions permissions;
    std::unique_ptr<ImagesWindowController> images;
};

TEST_F(LibraryX11, aSavedPageReopensInTheEditorWithMovableNotes)
{
    // The running program saves the screen with a note over another application.
    X11TestClient client = x11().startClient({ 200, 150, 700, 500 }, clientColor);
    auto memo = std::make_unique<MemoController>(permissions, messages);
    memo->rebuildOverlays();
    memo->setActive(true);
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->overlays().front()->isVisible(); }));
    MemoItem note;
    note.points = { QPointF(300, 500), QPointF(700, 500) }; // X row 400
    note.color = inkColor;
    note.width = 12;
    memo->overlays().front()->canvas()->setItems({ note });
    memo->changed();
    bool saved = false;
    memo->save(nullptr, true, false, [&](const MemoController::SaveResult&) { saved = true; });
    ASSERT_TRUE(X11Session::waitFor([&] { return saved; }));
    memo->setActive(false);
    memo.reset();
    const QStringList pages = PageStore::pages(PageStore::currentBundle());
    ASSERT_EQ(pages.size(), 1);
    QFile baseFile(PageStore::baseFile(pages[0]));
    ASSERT_TRUE(baseFile.open(QIODevice::ReadOnly));
    const QByteArray firstBase = baseFile.readAll();
    baseFile.close();

    showImages();
    x11().saveArtifact(x11().screenshot(onScreen(images->window())), "library-images-window");
    // A double click on the thumbnail opens the editor on it.
    const QPoint thumb = thumbCentre(0);
    x11().moveMouse(thumb.x(), thumb.y());
    x11().click(thumb.x(), thumb.y());
    x11().click(thumb.x(), thumb.y());
    ASSERT_TRUE(X11Session::waitFor([] { return !EditorWindowController::openEditors().empty(); }, 5000));
    EditorWindowController& editor = *EditorWindowController::openEditors().back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.window()));
    editor.window()->move(20, 20);
    ASSERT_TRUE(X11Session::waitFor([&] { return editor.canvas()->isVisible(); }));
    QTest::qWait(300);
    ASSERT_EQ(editor.canvas()->items(), std::vector<MemoItem> { note });
    EXPECT_LT(editor.magnification(), 1.0); // 1440 x 900 fitted into a smaller window

    // The note is on screen where the page has it, scaled.
    const double m = editor.magnification();
    const QPoint onNote = editor.canvas()->mapToGlobal(QPointF(500 * m, 400 * m).toPoint());
    ASSERT_TRUE(X11Session::waitFor([&] {
        return x11().screenshot({ onNote.x(), onNote.y(), 1, 1 }).pixelColor(0, 0).rgb() == inkColor.rgb();
    }));
    x11().saveArtifact(x11().screenshot(onScreen(editor.window())), "library-editor-window");

    // Move the note 100 page points down with the move tool.
    editor.toolClicked(Tool::move);
    const QPoint target = onNote + QPoint(0, int(100 * m));
    x11().drag(onNote, target, 10, 10);
    ASSERT_TRUE(X11Session::waitFor([&] { return editor.dirty(); }));
    ASSERT_EQ(editor.canvas()->items().size(), 1u);
    EXPECT_NEAR(editor.canvas()->items()[0].points[0].y(), 400, 2);
    EXPECT_TRUE(X11Session::waitFor([&] {
        return x11().screenshot({ target.x(), target.y(), 1, 1 }).pixelColor(0, 0).rgb() == inkColor.rgb();
    }));

    // Ctrl+S saves; twice, the base stays the first one.
    editor.canvas()->setFocus();
    ASSERT_TRUE(editor.saveNow());
    editor.toolClicked(Tool::pen);
    x11().drag(onNote + QPoint(-100, -60), onNote + QPoint(60, -60), 10, 5);
    ASSERT_TRUE(X11Session::waitFor([&] { return editor.canvas()->items().size() == 2; }));
    ASSERT_TRUE(editor.saveNow());
    ASSERT_TRUE(baseFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(baseFile.readAll(), firstBase);
    const std::optional<LoadedPage> loaded = PageStore::load(pages[0]);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->items, editor.canvas()->items());
    const QImage page(pages[0]);
    EXPECT_EQ(page.pixelColor(500, 500).rgb(), inkColor.rgb()); // moved note, burned into the picture
    EXPECT_EQ(page.pixelColor(500, 400).rgb(), clientColor.rgb());
    // The saved page reached the images window through the store's notification.
    ASSERT_TRUE(X11Session::waitFor([&] { return images->shownPages() == pages; }));
}

// The colour of each page of a PDF, rendered small.
std::vector<QColor> pageColours(const QString& pdf)
{
    const QString prefix = QDir::homePath() + "/rendered";
    QProcess render;
    render.start("pdftoppm", { "-r", "8", "-png", pdf, prefix });
    EXPECT_TRUE(render.waitForFinished(30000));
    std::vector<QColor> colours;
    QStringList files = QDir(QDir::homePath()).entryList({ "rendered-*.png" }, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const QImage image(QDir::homePath() + "/" + file);
        colours.push_back(image.pixelColor(image.width() / 2, image.height() / 2));
        QFile::remove(QDir::homePath() + "/" + file);
    }
    return colours;
}

TEST_F(LibraryX11, savePdfOfThreeClickedPagesOfTenWritesThemOldestFirst)
{
    std::vector<QColor> colours;
    for (int i = 0; i < 10; ++i) {
        colours.push_back(QColor::fromHsv(i * 36, 255, 230));
        writePage(colours.back());
    }
    showImages();
    const QStringList shown = images->shownPages();
    ASSERT_EQ(shown.size(), 10);
    // Clicked slowly: each click selects one more.
    for (const int index : { 1, 4, 8 }) {
        const QPoint at = thumbCentre(index);
        x11().moveMouse(at.x(), at.y());
        x11().click(at.x(), at.y());
        QTest::qWait(QApplication::doubleClickInterval() + 100);
    }
    ASSERT_TRUE(X11Session::waitFor([&] { return images->countLabel()->text() == "3 selected"; }));
    x11().saveArtifact(x11().screenshot(onScreen(images->window())), "library-three-selected");

    dialogs.chosenPath = QDir::homePath() + "/three.pdf";
    images->exportPDF();
    ASSERT_TRUE(QFile::exists(dialogs.chosenPath));
    EXPECT_EQ(workspace.revealedFiles, QStringList { dialogs.chosenPath });
    const std::vector<QColor> written = pageColours(dialogs.chosenPath);
    ASSERT_EQ(written.size(), 3u);
    // Oldest first: the listed order reversed.
    const QStringList expected = { shown[8], shown[4], shown[1] };
    for (size_t i = 0; i < 3; ++i) {
        const QColor original = QImage(expected[int(i)]).pixelColor(200, 150);
        EXPECT_NEAR(written[i].hue(), original.hue(), 8) << i;
    }
}

// The page and its companions renamed to `stem` by the bytes of the name, as
// a copy from a disk of another encoding would name them.
QString renamedTo(const QString& page, const QByteArray& stem)
{
    const QByteArray from = QFile::encodeName(page);
    const QByteArray folder = from.left(from.lastIndexOf('/'));
    const QByteArray oldStem = from.mid(folder.size() + 1).chopped(4);
    const QByteArray data = folder + "/.Quillmere-data/";
    for (const auto& [a, b] :
        { std::pair { from, folder + "/" + stem + ".png" }, { data + oldStem + ".base.png", data + stem + ".base.png" },
            { data + oldStem + ".json", data + stem + ".json" } })
        EXPECT_EQ(std::rename(a.constData(), b.constData()), 0) << a.constData();
    return FileNames::text(folder + "/" + stem + ".png");
}

TEST_F(LibraryX11, aPageWhoseNameIsNotUtf8IsShownOpenedAndTrashedLikeTheOthers)
{
    const QColor green(40, 160, 40);
    for (const QColor& colour : { QColor(200, 40, 40), green, QColor(40, 40, 200) })
        writePage(colour, { { QPointF(50, 50), QPointF(150, 50) } });
    // The green one gets a name of Latin-1 bytes: "99-caf\xe9" sorts above the two named by
    // today's time, so it is shown first.
    QString odd;
    for (const QString& page : PageStore::pages(PageStore::currentBundle())) {
        if (PageStore::readImage(page).pixelColor(200, 10) == green)
            odd = renamedTo(page, "99-caf\xe9");
    }
    ASSERT_FALSE(odd.isEmpty());
    const auto isGreen = [&](const QColor& pixel) {
        return std::abs(pixel.green() - green.green()) < 6 && pixel.red() + pixel.blue() < 100;
    };

    showImages();
    ASSERT_EQ(images->shownPages().size(), 3);
    EXPECT_EQ(images->shownPages()[0], odd);
    EXPECT_EQ(images->countLabel()->text(), "3 images");
    x11().saveArtifact(x11().screenshot(onScreen(images->window())), "library-odd-name");
    // Its thumbnail is drawn, in its colour.
    const QPoint first = thumbCentre(0);
    EXPECT_TRUE(isGreen(x11().screenshot({ first.x(), first.y(), 1, 1 }).pixelColor(0, 0)));
    EXPECT_TRUE(images->grid()->thumbs()[0].caption.contains(QChar::ReplacementCharacter));

    // A double click opens it in the editor, with its notes and its picture on screen.
    const size_t editorsBefore = EditorWindowController::openEditors().size();
    x11().moveMouse(first.x(), first.y());
    x11().click(first.x(), first.y());
    x11().click(first.x(), first.y());
    ASSERT_TRUE(
        X11Session::waitFor([&] { return EditorWindowController::openEditors().size() > editorsBefore; }, 5000));
    EditorWindowController& editor = *EditorWindowController::openEditors().back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.window()));
    ASSERT_TRUE(X11Session::waitFor([&] { return editor.canvas()->isVisible(); }));
    EXPECT_EQ(editor.canvas()->items().size(), 1u);
    EXPECT_TRUE(editor.window()->windowTitle().endsWith(QString("99-caf") + QChar::ReplacementCharacter))
        << editor.window()->windowTitle().toStdString();
    const QPoint inPage = editor.canvas()->mapToGlobal(QPoint(editor.canvas()->width() / 2, 10));
    EXPECT_TRUE(X11Session::waitFor([&] {
        return isGreen(x11().screenshot({ inPage.x(), inPage.y(), 1, 1 }).pixelColor(0, 0));
    }));
    editor.window()->hide();

    // Delete in the images window: it goes to the Trash under its own bytes. (The double
    // click may have left it selected.)
    if (images->countLabel()->text() != "1 selected")
        images->clicked(0, 1);
    ASSERT_EQ(images->countLabel()->text(), "1 selected");
    messages.answer = 0;
    images->deleteSelected();
    ASSERT_TRUE(X11Session::waitFor([&] { return images->shownPages().size() == 2; }));
    EXPECT_EQ(images->countLabel()->text(), "2 images");
    struct stat status { };
    const QByteArray trashed = QFile::encodeName(QDir::homePath()) + "/.local/share/Trash/files/99-caf\xe9.png";
    EXPECT_EQ(::lstat(trashed.constData(), &status), 0);
    EXPECT_NE(::lstat(FileNames::bytes(odd).constData(), &status), 0);
}

// What xprop reads of a window's property on the test server.
QString xprop(const QWidget* window, const char* property)
{
    QProcess run;
    run.start("xprop", { "-display", x11().display(), "-id", QString::number(window->winId()), property });
    run.waitForFinished(10000);
    return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
}

// What a test saw of an alert on the X server.
struct SeenAlert {
    QString transientFor, type;
    QPoint boxCentre;
    bool stayedOnTop = true;
};

// Reads the modal alert once it shows, then cancels it.
void readAndCancelAlert(SeenAlert* seen)
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
        QTimer::singleShot(50, [seen] { readAndCancelAlert(seen); });
        return;
    }
    QTest::qWaitForWindowExposed(box);
    seen->transientFor = xprop(box, "WM_TRANSIENT_FOR");
    seen->type = xprop(box, "_NET_WM_WINDOW_TYPE");
    seen->boxCentre = box->frameGeometry().center();
    seen->stayedOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    QTest::keyClick(box, Qt::Key_Escape); // Cancel, as the user presses it
}

// Whether an alert's centre is its window's, give or take the title bar
// and border that Qt assumes a window manager adds (none runs here).
bool centredOn(QPoint boxCentre, const QWidget* window)
{
    const QPoint off = boxCentre - window->frameGeometry().center();
    return std::abs(off.x()) <= 12 && std::abs(off.y()) <= 45;
}

// Asks through the program's own alerts in the images window and the editor:
// each box is a dialog of its window on the X server (transient for it, of the
// dialog type), centred on it, and answers as usual.
TEST_F(LibraryX11, alertsAreDialogsOfTheirWindow)
{
    writePage(Qt::white);
    writePage(Qt::gray);
    ShellMessages shell;
    libraryServices().messages = &shell;
    showImages();
    const auto idOf = [](const QWidget* window) { return QString("0x%1").arg(window->winId(), 0, 16); };

    images->clicked(0, 1);
    SeenAlert asked;
    QTimer::singleShot(0, [&asked] { readAndCancelAlert(&asked); });
    images->deleteSelected();
    EXPECT_TRUE(asked.transientFor.endsWith(idOf(images->window()))) << asked.transientFor.toStdString();
    EXPECT_TRUE(asked.type.contains("_NET_WM_WINDOW_TYPE_DIALOG")) << asked.type.toStdString();
    EXPECT_FALSE(asked.stayedOnTop);
    EXPECT_TRUE(centredOn(asked.boxCentre, images->window()));
    EXPECT_EQ(PageStore::pages(PageStore::currentBundle()).size(), 2) << "cancelled: nothing moved";

    EditorWindowController* editor = EditorWindowController::open(images->shownPages(), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
    SeenAlert deleting;
    QTimer::singleShot(0, [&deleting] { readAndCancelAlert(&deleting); });
    editor->deleteFile();
    EXPECT_TRUE(deleting.transientFor.endsWith(idOf(editor->window()))) << deleting.transientFor.toStdString();
    EXPECT_TRUE(deleting.type.contains("_NET_WM_WINDOW_TYPE_DIALOG")) << deleting.type.toStdString();
    EXPECT_TRUE(centredOn(deleting.boxCentre, editor->window()));
    EXPECT_EQ(PageStore::pages(PageStore::currentBundle()).size(), 2);
    libraryServices().messages = &messages;
}

} // namespace
