// SPDX-License-Identifier: GPL-3.0-or-later
#include "PagesTestSupport.h"

#include "pages/PageRecord.h"
#include "pages/PagesNotifier.h"
#include "pages/SafeFile.h"
#include "platform/Geometry.h"
#include "support/SmallDisk.h"

#include <QDirIterator>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <sys/resource.h>

#include <csignal>
#include <limits>
#include <memory>

namespace {

// Leaves alpha at its default; a test that wants a translucent stroke sets it afterwards. A single
// point gives a round dot as wide as the stroke.
MemoItem stroke(std::vector<QPointF> points, double width, QColor color = QColor(220, 38, 38))
{
    MemoItem item;
    item.points = std::move(points);
    item.width = width;
    item.color = color;
    return item;
}

MemoItem text(const QString& content, QPointF origin, double size)
{
    MemoItem item;
    item.text = content;
    item.origin = origin;
    item.fontSize = size;
    item.color = QColor(30, 58, 138);
    return item;
}

// Random pixels hardly compress, so the PNG stays close to three bytes per pixel, which the disk
// tests rely on. The fixed seed makes two calls with the same size return the same picture.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 holds one 32-bit value per pixel. The top byte is set to 0xFF and the
        // random number is cut to the 24 colour bits.
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
    return image;
}

// Looks at the colour alone and ignores alpha. Even a faintly tinted edge pixel counts as not
// white.
bool isWhite(QRgb pixel)
{
    return qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255;
}

// A file that can't be opened gives an empty array, just as an empty file does.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry of a folder, hidden ones included (a left-over temporary file shows here).
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Files larger than `bytes` cannot be written while this lives: a full disk
// that root cannot write past either.
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops, because SIGXFSZ ends the process by default;
    // ignored, the write returns an error instead. Only the soft limit is lowered, since an
    // ordinary process could not raise the hard one again. Both settings hold for the whole
    // process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse: the limit goes up first, so at no moment does the old
    // signal handler meet the low limit.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_previous{};
    void (*m_handler)(int) = nullptr;
};

TEST(PageCompose, NotesAreScaledFromPointsToPixelsFromTheBottomLeft)
{
    const QImage base = CleanStore::filled(2880, 1800, Qt::white);
    const std::vector<MemoItem> items = {stroke({{100, 100}}, 4),                   // a dot
                                         stroke({{300, 400}, {500, 400}}, 4)};      // a line
    const std::optional<QImage> page = PageStore::compose(base, items, QSizeF(1440, 900));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->size(), QSize(2880, 1800));
    // (100, 100) points, y up: pixel (200, 200) from the bottom-left, row 1600 from the top.
    EXPECT_EQ(page->pixel(200, 1600), qRgb(220, 38, 38));
    // The same dot would land here if the y axis were not flipped.
    EXPECT_TRUE(isWhite(page->pixel(200, 1800 - 1600)));
    // The 4-point line is 8 pixels wide at row 1800 - 800 = 1000.
    int covered = 0;
    for (int y = 980; y < 1020; ++y)
        covered += isWhite(page->pixel(800, y)) ? 0 : 1;
    // The line is centred on the boundary between rows 999 and 1000, so it fills rows 996 to 1003
    // exactly and has no half-covered edge rows. Column 800 is x = 400 points, midway along the
    // line.
    EXPECT_EQ(covered, 8);
    EXPECT_EQ(page->pixel(800, 997), qRgb(220, 38, 38));
    EXPECT_EQ(page->pixel(800, 1002), qRgb(220, 38, 38));
    EXPECT_TRUE(isWhite(page->pixel(800, 995)));
    EXPECT_TRUE(isWhite(page->pixel(800, 1004)));
}

TEST(PageCompose, DrawsExactlyWhatTheCanvasDraws)
{
    // At one pixel per point the page equals the items drawn by the canvas's own
    // drawing into a y-up painter, text included.
    MemoItem highlight = stroke({{20, 30}, {300, 30}, {280, 150}}, 16, QColor(250, 204, 21));
    // A translucent stroke over noise and text makes the result depend on the drawing order and on
    // how the overlap is blended.
    highlight.alpha = 0.35;
    const std::vector<MemoItem> items = {text(QString::fromUtf8("판서 Notes"), {40, 60}, 32), highlight,
                                         stroke({{5, 5}}, 8)};
    const QImage base = noise(400, 200);
    QImage expected = base.copy();
    {
        QPainter painter(&expected);
        painter.setTransform(geometry::flipped(200));
        for (const MemoItem& item : items)
            item.draw(painter);
    }
    const std::optional<QImage> page = PageStore::compose(base, items, QSizeF(400, 200));
    ASSERT_TRUE(page);
    // Both sides are brought to one format, because images of different formats can compare as
    // unequal even when they look the same.
    EXPECT_EQ(page->convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
}

TEST(PageCompose, ScalesTextWithThePage)
{
    const MemoItem note = text("Hello", {100, 100}, 20);
    // The size is in points, before any scaling, so the limits below multiply it by the page scale
    // of 2.
    const QSizeF box = note.attributed().size();
    const std::optional<QImage> page =
        PageStore::compose(CleanStore::filled(2880, 1800, Qt::white), {note}, QSizeF(1440, 900));
    ASSERT_TRUE(page);
    // Ink lies inside the text box scaled by 2, whose bottom-left is pixel (200, 1600).
    QRect ink;
    for (int y = 0; y < 1800; y += 1)
        for (int x = 0; x < 2880; x += 1)
            if (!isWhite(page->pixel(x, y)))
                ink |= QRect(x, y, 1, 1);
    // The limits below mean nothing for an empty rectangle, which is what would remain if no text
    // had been drawn.
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 200);
    EXPECT_LE(ink.right(), 200 + 2 * box.width() + 2);
    EXPECT_LE(ink.bottom(), 1600);
    EXPECT_GE(ink.top(), 1600 - 2 * box.height());
    EXPECT_GT(ink.height(), box.height());  // drawn at twice the point size
}

TEST(PageCompose, PageSizeZeroDrawsInPixels)
{
    const std::optional<QImage> page =
        PageStore::compose(CleanStore::filled(200, 100, Qt::white), {stroke({{50, 20}}, 4)}, QSizeF(0, 0));
    ASSERT_TRUE(page);
    // Without a page size one point is one pixel: y = 20 in a picture 100 high is row 80. The dot
    // of width 4 reaches two pixels from its centre, so the points four away must stay white.
    EXPECT_EQ(page->pixel(50, 80), qRgb(220, 38, 38));
    EXPECT_TRUE(isWhite(page->pixel(50, 76)));
    EXPECT_TRUE(isWhite(page->pixel(54, 80)));
}

TEST(PageCompose, AnEmptyBaseGivesNothingAndATransparentBaseStaysTransparent)
{
    EXPECT_FALSE(PageStore::compose(QImage(), {stroke({{1, 1}}, 2)}, QSizeF(10, 10)));
    QImage clear(20, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const std::optional<QImage> page = PageStore::compose(clear, {stroke({{5, 5}}, 4)}, QSizeF(20, 20));
    ASSERT_TRUE(page);
    // The dot at (5, 5) lies at row 15 once y is flipped. The opposite corner area keeps alpha 0,
    // so the page isn't filled with a background first.
    EXPECT_EQ(qAlpha(page->pixel(15, 5)), 0);
    EXPECT_EQ(qAlpha(page->pixel(5, 15)), 255);
}

// Shared input for the save tests: a stroke and a text, so both kinds of note pass through the
// record, and a base with two pixels per point. The members are built afresh for each test, which
// may therefore change them freely.
class PageWriting : public CleanStore {
protected:
    std::vector<MemoItem> items = {stroke({{100, 100}, {200, 150}}, 4), text("Hi", {10, 20}, 16)};
    QImage base = filled(2880, 1800, QColor(10, 120, 200));
    QSizeF size{1440, 900};
};

TEST_F(PageWriting, WritesPageBaseAndRecordThatLoadBack)
{
    const std::optional<QString> page = PageStore::write(base, items, size);
    ASSERT_TRUE(page);
    EXPECT_EQ(QFileInfo(*page).absolutePath(), PageStore::currentBundle());
    // The stroke starts at (100, 100) points, which is pixel (200, 1600) at scale 2.
    EXPECT_TRUE(QImage(*page).pixel(200, 1600) == qRgb(220, 38, 38));
    EXPECT_EQ(QImage(PageStore::baseFile(*page)).convertToFormat(QImage::Format_RGB32), base);
    ASSERT_TRUE(PageRecord::decode(contents(PageStore::recordFile(*page))));

    // With a record present, load returns the clean base and the notes separately, so the notes
    // stay editable. The base must equal the original picture, not the page with the ink in it.
    const std::optional<LoadedPage> loaded = PageStore::load(*page);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->items, items);
    EXPECT_EQ(loaded->pointSize, size);
    EXPECT_EQ(loaded->base.convertToFormat(QImage::Format_RGB32), base);
}

TEST_F(PageWriting, APageWithoutNotesIsItsBaseByteForByte)
{
    const std::optional<QImage> composed = PageStore::compose(base, {}, size);
    ASSERT_TRUE(composed);
    // With no notes compose hands back the same image. Equal data pointers prove that it wasn't
    // copied or redrawn.
    EXPECT_EQ(composed->constBits(), base.constBits());  // shared, not copied

    const std::optional<QString> plain = PageStore::write(base, {}, size);
    const std::optional<QString> noted = PageStore::write(base, items, size);
    ASSERT_TRUE(plain && noted);
    EXPECT_EQ(contents(*plain), contents(PageStore::baseFile(*plain)));
    EXPECT_EQ(QImage(*plain).convertToFormat(QImage::Format_RGB32), base);
    EXPECT_NE(contents(*noted), contents(PageStore::baseFile(*noted)));
    // The base file holds the picture before the notes are drawn, so its bytes don't depend on
    // them.
    EXPECT_EQ(contents(PageStore::baseFile(*noted)), contents(PageStore::baseFile(*plain)));
}

TEST_F(PageWriting, SaveInTheSameSecondGetsItsOwnFile)
{
    const std::optional<QString> first = PageStore::write(base, items, size);
    // Follows at once, normally within the same second, so the name must come from the files
    // already present and not from the clock alone.
    const std::optional<QString> second = PageStore::write(base, {}, size);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(PageStore::pages(PageStore::currentBundle()).size(), 2);
}

TEST_F(PageWriting, ANonFiniteCoordinateSavesThePageWithoutARecord)
{
    // JSON has no way to write NaN, so this stroke can't go into a record. The save still counts
    // as a success, because the picture and its base are written.
    items[0].points[1].setX(std::numeric_limits<double>::quiet_NaN());
    // A record left from a page of the same name deleted by hand must not pair up with this one.
    const QString stale = PageStore::recordFile(PageStore::nextFile(PageStore::currentBundle()));
    touch(stale, R"({"width":1,"height":1,"items":[]})");

    const std::optional<QString> page = PageStore::write(base, items, size);
    ASSERT_TRUE(page);
    EXPECT_TRUE(QFileInfo::exists(*page));
    EXPECT_TRUE(QFileInfo::exists(PageStore::baseFile(*page)));
    EXPECT_FALSE(QFileInfo::exists(PageStore::recordFile(*page)));
    const std::optional<LoadedPage> loaded = PageStore::load(*page, 2);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->items.empty());
    // With no record the size comes from the picture: 2880 x 1800 pixels at scale 2 are 1440 x 900
    // points.
    EXPECT_EQ(loaded->pointSize, size);
}

TEST_F(PageWriting, AnUnreadableRecordLoadsThePlainPage)
{
    const std::optional<QString> page = PageStore::write(base, items, size);
    ASSERT_TRUE(page);
    QByteArray json = contents(PageStore::recordFile(*page));
    json.replace(",\"alpha\":1}", "}");  // the first item loses its "alpha"
    touch(PageStore::recordFile(*page), json);

    const std::optional<LoadedPage> loaded = PageStore::load(*page, 2);
    ASSERT_TRUE(loaded);
    // A damaged record gives no notes at all rather than part of them. The page picture then
    // serves as the base, and since it already shows the strokes, returning them as items too
    // would draw them twice.
    EXPECT_TRUE(loaded->items.empty());
    EXPECT_EQ(loaded->base.pixel(200, 1600), qRgb(220, 38, 38));  // the notes are in the picture
}

TEST_F(PageWriting, APlainPictureTakesItsSizeFromTheScreenScale)
{
    const QString page = PageStore::root() + "/2026-03-01/Notes.JPG";
    QDir().mkpath(QFileInfo(page).absolutePath());
    ASSERT_TRUE(filled(2880, 1800, Qt::gray).save(page, "jpg"));
    const std::optional<LoadedPage> loaded = PageStore::load(page, 2);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pointSize, QSizeF(1440, 900));
    EXPECT_TRUE(loaded->items.empty());
    // A scale of 0 can't be divided by, so load falls back to 2 and gives the same size as above.
    EXPECT_EQ(PageStore::load(page, 0)->pointSize, QSizeF(1440, 900));  // no usable scale: 2
    EXPECT_FALSE(PageStore::load(PageStore::root() + "/2026-03-01/missing.png"));
}

TEST_F(PageWriting, OverwriteKeepsTheFirstBaseAndReplacesPageAndRecord)
{
    const std::optional<QString> page = PageStore::write(base, items, size);
    ASSERT_TRUE(page);
    const QByteArray firstBase = contents(PageStore::baseFile(*page));
    QSignalSpy changed(PagesNotifier::instance(), &PagesNotifier::pagesChanged);

    const std::vector<MemoItem> edited = {stroke({{700, 450}}, 8, QColor(22, 163, 74))};
    // The black image is passed on purpose: the new page must be drawn on it, while the base file
    // already on disk must stay as it was.
    ASSERT_TRUE(PageStore::overwrite(*page, filled(2880, 1800, Qt::black), edited, size));

    EXPECT_EQ(contents(PageStore::baseFile(*page)), firstBase);
    const QImage picture(*page);
    // (700, 450) points are pixel (1400, 900) from the bottom, which is row 1800 - 900 = 900 from
    // the top as well.
    EXPECT_EQ(picture.pixel(1400, 900), qRgb(22, 163, 74));
    EXPECT_EQ(picture.pixel(10, 10), qRgb(0, 0, 0));
    EXPECT_EQ(PageStore::load(*page)->items, edited);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(PageWriting, OverwriteOfAPageWithoutARecordWritesItsPictureAsTheBase)
{
    const QString page = PageStore::root() + "/2026-03-01/10-00-00.png";
    savePng(page, filled(400, 200, Qt::white));
    const std::optional<LoadedPage> plain = PageStore::load(page, 2);
    ASSERT_TRUE(plain);
    // The loaded picture goes back in as the base. No base file exists yet, so this call has to
    // create one, and it must hold the white picture without the new dot.
    ASSERT_TRUE(PageStore::overwrite(page, plain->base, {stroke({{10, 10}}, 2)}, plain->pointSize));
    EXPECT_EQ(QImage(PageStore::baseFile(page)).convertToFormat(QImage::Format_RGB32),
              filled(400, 200, Qt::white));
    const std::optional<LoadedPage> recorded = PageStore::load(page, 2);
    EXPECT_EQ(recorded->items.size(), 1u);
    EXPECT_EQ(recorded->pointSize, QSizeF(200, 100));
}

TEST_F(PageWriting, AnEditThatCannotBeRecordedDropsTheOldRecord)
{
    const std::optional<QString> page = PageStore::write(base, items, size);
    ASSERT_TRUE(page);
    std::vector<MemoItem> edited = items;
    // Infinity can't be written as JSON either. The overwrite still returns true because the
    // picture itself is replaced.
    edited[0].points[0].setY(std::numeric_limits<double>::infinity());
    ASSERT_TRUE(PageStore::overwrite(*page, base, edited, size));
    // The picture holds the edit; the old notes must not come back over it.
    EXPECT_FALSE(QFileInfo::exists(PageStore::recordFile(*page)));
    EXPECT_TRUE(PageStore::load(*page)->items.empty());
}

TEST_F(PageWriting, AFolderThatCannotBeMadeWritesNothing)
{
    // Root can write into any folder whatever its mode, but not below a regular file.
    touch(PageStore::root(), "not a folder");
    // Neither failed call may post a change, as no page was added or altered.
    QSignalSpy changed(PagesNotifier::instance(), &PagesNotifier::pagesChanged);
    EXPECT_FALSE(PageStore::write(base, items, size));
    EXPECT_FALSE(PageStore::overwrite(PageStore::root() + "/2026-03-01/10-00-00.png", base, items, size));
    EXPECT_EQ(contents(PageStore::root()), "not a folder");
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(PageWriting, AFullDiskLeavesNoPartialFileAndThePreviousPageIntact)
{
    const std::optional<QString> page = PageStore::write(base, items, size);
    ASSERT_TRUE(page);
    const QString bundle = QFileInfo(*page).absolutePath();
    const QByteArray before = contents(*page);
    const QByteArray recordBefore = contents(PageStore::recordFile(*page));
    // Taken while the page is complete, with hidden entries included, so that anything a failed
    // save leaves behind shows up as a difference.
    const QStringList filesBefore = entries(bundle);
    const QStringList dataBefore = entries(bundle + "/.Quillmere-data");
    {
        const FileSizeLimit full(64 * 1024);  // the noise picture's PNG is megabytes
        // Replacing a page and adding one are both tried. The existing page must keep its old
        // bytes, so a failed overwrite may not have cut it short.
        EXPECT_FALSE(PageStore::overwrite(*page, noise(1440, 900), items, size));
        EXPECT_FALSE(PageStore::write(noise(1440, 900), items, size));
    }
    EXPECT_EQ(contents(*page), before);
    EXPECT_EQ(contents(PageStore::recordFile(*page)), recordBefore);
    EXPECT_EQ(entries(bundle), filesBefore);
    EXPECT_EQ(entries(bundle + "/.Quillmere-data"), dataBefore);
}

TEST_F(PageWriting, ABaseImageThatDoesNotFitSavesNothing)
{
    // The page fits, its noisy base does not: a page without its base would
    // lose its editable notes, so the save fails as a whole and the notes
    // stay with the caller.
    const QImage noisy = noise(400, 300);
    {
        // The limit lies between the two pictures: forty times the PNG of a plain white image, but
        // well below the noise. It is worked out before the limit takes effect.
        const FileSizeLimit full(PageStore::pngData(filled(400, 300, Qt::white)).value().size() * 40);
        // Centred at y = 150 with a width of 400, the stroke reaches from -50 to 350 and so covers
        // the full height of 300. The finished page is plain white and small enough to fit.
        MemoItem cover = stroke({{0, 150}, {400, 150}}, 400, Qt::white);  // paints over all the noise
        EXPECT_FALSE(PageStore::write(noisy, { cover }, QSizeF(400, 300)));
    }
    // The page would have fitted by itself, so an empty list shows that it wasn't left behind
    // without its base.
    EXPECT_TRUE(PageStore::bundles().empty());
    EXPECT_EQ(entries(PageStore::currentBundle() + "/.Quillmere-data"), QStringList());
}

// A real full disk: a tmpfs of a few pages. Every save must notice, however
// small its data (the buffered writes of a small file fail only at the end).
class FullDisk : public PageWriting {
protected:
    // The small disk is set over the folder that contains the store's root, after the common
    // set-up. Where it can't be mounted the test is skipped, not failed; TearDown still runs in
    // that case.
    void SetUp() override
    {
        PageWriting::SetUp();
        disk = std::make_unique<SmallDisk>(QFileInfo(PageStore::root()).absolutePath(), 256 * 1024);
        if (!disk->mounted())
            GTEST_SKIP() << disk->reason().toStdString();
    }
    // Works backwards from SetUp: the disk is given up before the common clean-up runs.
    void TearDown() override
    {
        reset();
        disk.reset();
        PageWriting::TearDown();
    }

    // Everything under the store, hidden files included.
    static QStringList tree()
    {
        QStringList found;
        QDirIterator it(PageStore::root(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        // The iterator promises no order, so the paths are sorted to make two listings comparable.
        // They hold names only; a changed file has to be caught through its contents.
        found.sort();
        return found;
    }

    // A small page: its PNG, base and record are each well under 16 KB.
    std::vector<MemoItem> notes = { stroke({ { 4, 4 }, { 28, 20 } }, 3) };
    // Picture and point size are both 32 x 24, so these pages are drawn at one pixel per point.
    QImage small = filled(32, 24, Qt::white);
    QSizeF smallSize { 32, 24 };
    std::unique_ptr<SmallDisk> disk;
};

TEST_F(FullDisk, SmallSavesFailAndLeaveNothing)
{
    const std::optional<QString> page = PageStore::write(small, notes, smallSize);
    ASSERT_TRUE(page);
    const QStringList before = tree();
    const QByteArray picture = contents(*page);
    const QByteArray record = contents(PageStore::recordFile(*page));
    // The listing above was taken before the disk is filled, so whatever takes up the space has to
    // lie outside the store's root for the later comparison to hold.
    ASSERT_TRUE(disk->leaveFree(0));

    // Four ways of writing are tried on the full disk: a new page, an overwrite, a single file and
    // a PDF. Each must report the failure instead of returning success for data that never reached
    // the disk.
    EXPECT_FALSE(PageStore::write(small, notes, smallSize));
    EXPECT_FALSE(PageStore::overwrite(*page, small, {}, smallSize));
    EXPECT_FALSE(SafeFile::write(PageStore::root() + "/capture.png", picture));
    EXPECT_FALSE(PageStore::pdf({ *page }, PageStore::root() + "/pages.pdf"));

    EXPECT_EQ(tree(), before); // no partial and no temporary file
    EXPECT_EQ(contents(*page), picture);
    EXPECT_EQ(contents(PageStore::recordFile(*page)), record);
}

TEST_F(FullDisk, ANearlyFullDiskKeepsTheFileThatWasThere)
{
    // A 12 KB page over an existing one with 8 KB free.
    const std::optional<QString> page = PageStore::write(small, notes, smallSize);
    ASSERT_TRUE(page);
    const QString pdf = PageStore::root() + "/pages.pdf";
    ASSERT_TRUE(PageStore::pdf({ *page }, pdf));
    const QStringList before = tree();
    const QByteArray picture = contents(*page);
    const QByteArray record = contents(PageStore::recordFile(*page));
    const QByteArray document = contents(pdf);
    const QImage noisy = noise(64, 64);
    const QByteArray noisyPng = PageStore::pngData(noisy).value();
    // 64 x 64 pixels at three bytes are 12,288 bytes, exactly 12 KB, and the PNG's own structure
    // comes on top. The check makes sure the picture really is larger than the 8 KB left free.
    ASSERT_GT(noisyPng.size(), 12 * 1024);
    ASSERT_TRUE(disk->leaveFree(8 * 1024));

    EXPECT_FALSE(PageStore::overwrite(*page, noisy, notes, QSizeF(64, 64)));
    // Writes straight over the page, without PageStore in between, to show that SafeFile itself
    // keeps the old contents when the new ones don't fit.
    EXPECT_FALSE(SafeFile::write(*page, noisyPng));
    const QString noisyFile = PageStore::root() + "/noise.png";
    EXPECT_FALSE(SafeFile::write(noisyFile, noisyPng));
    // Five copies of the page make the document too large for the space left, and the one-page PDF
    // already there must survive the attempt.
    EXPECT_FALSE(PageStore::pdf({ *page, *page, *page, *page, *page }, pdf));

    EXPECT_EQ(tree(), before);
    EXPECT_EQ(contents(*page), picture);
    EXPECT_EQ(contents(PageStore::recordFile(*page)), record);
    EXPECT_EQ(contents(pdf), document);
}

} // namespace
