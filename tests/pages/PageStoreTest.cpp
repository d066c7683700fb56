// SPDX-License-Identifier: GPL-3.0-or-later
#include "PagesTestSupport.h"

#include "pages/PagesNotifier.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimeZone>

#include <utime.h>

namespace {

// Builds a local time, so expected folder and file names match the digits passed in, whatever zone
// the machine runs in.
QDateTime at(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

QStringList names(const QStringList& paths)
{
    QStringList result;
    for (const QString& path : paths)
        result.append(QFileInfo(path).fileName());
    return result;
}

// Sets access and modification time alike. The file must already exist, or utime fails. ASSERT_EQ
// needs a function returning void, and a failure leaves this helper but not the test that called
// it.
void setModified(const QString& path, qint64 secondsSinceEpoch)
{
    const utimbuf times{secondsSinceEpoch, secondsSinceEpoch};
    ASSERT_EQ(utime(path.toLocal8Bit().constData(), &times), 0);
}

using PageStoreLayout = CleanStore;

TEST_F(PageStoreLayout, RootIsQuillmereInsideTheXdgPicturesFolder)
{
    EXPECT_EQ(PageStore::root(), QDir::homePath() + "/Pictures/Quillmere");
}

TEST_F(PageStoreLayout, CompanionsLiveInTheDataFolderOfThePagesOwnFolder)
{
    // The page's extension is dropped, whatever its case, before .base.png or .json is added. The
    // last check shows that asking for a path creates no folder.
    EXPECT_EQ(PageStore::baseFile("/a/b/14-05-09-2.png"), "/a/b/.Quillmere-data/14-05-09-2.base.png");
    EXPECT_EQ(PageStore::recordFile("/a/b/14-05-09-2.png"), "/a/b/.Quillmere-data/14-05-09-2.json");
    EXPECT_EQ(PageStore::recordFile("/elsewhere/Notes.JPG"), "/elsewhere/.Quillmere-data/Notes.json");
    EXPECT_FALSE(QFileInfo::exists("/a/b/.Quillmere-data"));
}

TEST_F(PageStoreLayout, ThreePagesInOneSecondGetNumberedNames)
{
    const QString bundle = PageStore::currentBundle();
    const QDateTime now = at(2026, 3, 1, 14, 5, 9);
    QStringList made;
    for (int i = 0; i < 3; ++i) {
        made.append(PageStore::nextFile(bundle, now));
        // The file has to be there before the next round: nextFile moves on to -2 and -3 because
        // the earlier names are taken, while the time stays the same.
        touch(made.last());
    }
    EXPECT_EQ(names(made), QStringList({"14-05-09.png", "14-05-09-2.png", "14-05-09-3.png"}));
    // In descending order the plain name leads because '.' (0x2E) is greater than '-' (0x2D);
    // after that '3' comes before '2'.
    EXPECT_EQ(names(PageStore::pages(bundle)), QStringList({"14-05-09.png", "14-05-09-3.png", "14-05-09-2.png"}));
}

TEST_F(PageStoreLayout, PagesSortByPlainCodePointsDescending)
{
    const QString bundle = PageStore::root() + "/2026-03-01";
    // Digits are compared one by one, not as numbers: 14-05-09-2 precedes 14-05-09-10 in
    // descending order because '2' is greater than '1'. The gif, the name without an extension and
    // the hidden file must drop out of the result.
    for (const char* name : {"14-05-09-10.png", "14-05-09-2.png", "09-59-59.png", "10-00-00.png", "Notes.JPG",
                             "a.jpeg", "notes.gif", "readme", ".hidden.png", "\u00e9.png", "\U0001F600.png",
                             "\uFF21.png"})
        touch(bundle + "/" + name);
    touch(bundle + "/.Quillmere-data/10-00-00.base.png");
    // U+1F600 is stored as a surrogate pair below U+FF21 in UTF-16, but is the
    // larger code point.
    EXPECT_EQ(names(PageStore::pages(bundle)),
              QStringList({"\U0001F600.png", "\uFF21.png", "\u00e9.png", "a.jpeg", "Notes.JPG", "14-05-09-2.png",
                           "14-05-09-10.png", "10-00-00.png", "09-59-59.png"}));
    EXPECT_TRUE(PageStore::pages(PageStore::root() + "/missing").isEmpty());
}

TEST_F(PageStoreLayout, StartedBundleHoldsForTheRestOfItsDayOnly)
{
    EXPECT_EQ(PageStore::currentBundle(at(2026, 3, 1, 9, 0, 0)), PageStore::root() + "/2026-03-01");
    PageStore::startNewBundle(at(2026, 3, 1, 15, 20, 0));
    EXPECT_EQ(Defaults::string("bundle.current"), "2026-03-01 15-20-00");
    // The last second of the day still gives the started bundle. One second past midnight the date
    // no longer matches the stored name, so the plain folder of the new day is used.
    EXPECT_EQ(PageStore::currentBundle(at(2026, 3, 1, 23, 59, 59)), PageStore::root() + "/2026-03-01 15-20-00");
    EXPECT_EQ(PageStore::currentBundle(at(2026, 3, 2, 0, 0, 1)), PageStore::root() + "/2026-03-02");
    EXPECT_EQ(Defaults::string("bundle.current"), "2026-03-01 15-20-00");  // kept, without effect
    EXPECT_FALSE(QFileInfo::exists(PageStore::root()));                   // nothing created
}

TEST_F(PageStoreLayout, BundlesAreTheFoldersWithPagesNewestPageFirst)
{
    const QString root = PageStore::root();
    // Two folders qualify here. The others each lack something: a page outside the data folder, a
    // page extension, a folder of their own, or a visible name.
    touch(root + "/2026-03-01/10-00-00.png");
    touch(root + "/2026-03-01/11-00-00.png");
    touch(root + "/2026-03-02/08-00-00.png");
    touch(root + "/2026-03-03/.Quillmere-data/08-00-00.json");  // only its data folder
    touch(root + "/2026-03-04/notes.gif");
    touch(root + "/Quillmere-20260301-100000.png");  // an area capture, not a bundle
    touch(root + "/.hidden/10-00-00.png");
    // The first bundle holds both the oldest and the newest page. It leads only if a bundle is
    // dated by its newest page: 1,700,000,000 beats the 1,600,000,000 of the second bundle.
    setModified(root + "/2026-03-01/10-00-00.png", 1'000'000'000);
    setModified(root + "/2026-03-01/11-00-00.png", 1'700'000'000);  // the newest page anywhere
    setModified(root + "/2026-03-02/08-00-00.png", 1'600'000'000);

    const std::vector<MemoBundle> found = PageStore::bundles();
    // Has to stop the test on a mismatch, since the lines below index both elements.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].url, root + "/2026-03-01");
    EXPECT_EQ(found[0].date, QDateTime::fromSecsSinceEpoch(1'700'000'000));
    EXPECT_EQ(found[1].url, root + "/2026-03-02");
}

TEST_F(PageStoreLayout, BundlesWithEqualDatesKeepTheListingOrder)
{
    const QString root = PageStore::root();
    for (const char* name : {"b", "a", "c", "d"}) {
        touch(root + "/" + name + "/10-00-00.png");
        setModified(root + "/" + name + "/10-00-00.png", 1'500'000'000);
    }
    // Unsorted directory order depends on the file system, so the expected order is read from the
    // disk instead of being written down. With all four dates equal, the sort by date must leave
    // it as it is.
    QStringList listed;
    for (const QFileInfo& entry : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted))
        listed.append(entry.absoluteFilePath());
    QStringList sorted;
    for (const MemoBundle& bundle : PageStore::bundles())
        sorted.append(bundle.url);
    EXPECT_EQ(sorted, listed);
    EXPECT_TRUE(PageStore::bundles().size() == 4);
}

TEST_F(PageStoreLayout, NoRootMeansNoBundles)
{
    EXPECT_TRUE(PageStore::bundles().empty());
}

using PageStoreTrash = CleanStore;

TEST_F(PageStoreTrash, LastPageTakesItsCompanionsAndTheBundleAlong)
{
    const QString bundle = PageStore::root() + "/2026-03-01";
    const QString page = bundle + "/14-05-09.png";
    touch(page);
    touch(PageStore::baseFile(page));
    touch(PageStore::recordFile(page));
    // The spy counts from here on. Four things go to the trash below, yet the whole call posts a
    // single change.
    QSignalSpy changed(PagesNotifier::instance(), &PagesNotifier::pagesChanged);

    PageStore::trash({page});

    EXPECT_FALSE(QFileInfo::exists(bundle));
    EXPECT_TRUE(inTrash("14-05-09.png"));
    EXPECT_TRUE(inTrash("14-05-09.base.png"));
    EXPECT_TRUE(inTrash("14-05-09.json"));
    EXPECT_TRUE(inTrash("2026-03-01"));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(PageStoreTrash, AMissingDataFolderIsMadeForTheTrash)
{
    const QString page = PageStore::root() + "/2026-03-01/14-05-09.png";
    touch(page);
    // Takes away the folder above the trash, so that trashing has to create the whole path again.
    ASSERT_TRUE(QDir(QDir::homePath() + "/.local/share").removeRecursively());

    PageStore::trash({ page });

    EXPECT_TRUE(inTrash("2026-03-01"));
    EXPECT_TRUE(QFileInfo::exists(trashFolder() + "/info/2026-03-01.trashinfo"));
    // The trash's two subfolders must not turn up directly in the home folder, as they would if
    // the path above them came out wrong.
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/files"));
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/info"));
}

TEST_F(PageStoreTrash, OnePageAmongSeveralLeavesTheFolder)
{
    const QString bundle = PageStore::root() + "/2026-03-01";
    touch(bundle + "/10-00-00.png");
    touch(bundle + "/11-00-00.png");
    touch(PageStore::recordFile(bundle + "/11-00-00.png"));
    // A JPEG put there by hand has no companions: only it goes.
    touch(bundle + "/Notes.JPG");

    PageStore::trash({bundle + "/11-00-00.png", bundle + "/Notes.JPG"});

    EXPECT_EQ(names(PageStore::pages(bundle)), QStringList({"10-00-00.png"}));
    EXPECT_TRUE(inTrash("11-00-00.png"));
    EXPECT_TRUE(inTrash("11-00-00.json"));
    EXPECT_TRUE(inTrash("Notes.JPG"));
    // Two pages and one record make three. Hidden entries are counted too, so a data folder
    // trashed as a whole would show. The bundle stays because 10-00-00.png is still in it.
    EXPECT_EQ(QDir(trashFolder() + "/files").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 3);
}

TEST_F(PageStoreTrash, EmptyListOnlyPostsTheChange)
{
    // This folder has no page left, but with an empty list nothing is tidied up: it stays, and not
    // even the trash's files folder is made.
    touch(PageStore::root() + "/2026-03-01/.Quillmere-data/x.json");
    QSignalSpy changed(PagesNotifier::instance(), &PagesNotifier::pagesChanged);
    PageStore::trash({});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(QFileInfo::exists(PageStore::root() + "/2026-03-01"));
    EXPECT_FALSE(QFileInfo::exists(trashFolder() + "/files"));
}

TEST_F(PageStoreTrash, AFolderOutsideTheStoreIsNeverTrashed)
{
    // The root (with its area captures) and any other folder stay, even when
    // their last page-like file goes.
    const QString capture = PageStore::root() + "/Quillmere-20260301-100000.png";
    const QString elsewhere = QDir::homePath() + "/Desktop/slide.png";
    touch(capture);
    touch(elsewhere);
    // The capture lies directly in the root and the slide in a folder outside it, so neither
    // parent is a bundle that may follow its last page.
    PageStore::trash({capture, elsewhere});
    EXPECT_TRUE(QFileInfo(PageStore::root()).isDir());
    EXPECT_TRUE(QFileInfo(QDir::homePath() + "/Desktop").isDir());
    EXPECT_TRUE(inTrash("slide.png"));
}

// ---- PDF export, checked with mutool as an independent reader ----

QString mutoolInfo(const QString& pdf)
{
    QProcess mutool;
    mutool.start("mutool", {"info", pdf});
    // If mutool can't be started, the output is empty and the caller's text checks fail.
    mutool.waitForFinished(30000);
    return QString::fromUtf8(mutool.readAllStandardOutput());
}

using PageStorePdf = CleanStore;

TEST_F(PageStorePdf, OnePageForEachImageThatLoadsAtTheImagesSize)
{
    const QString folder = QDir::homePath() + "/pdf";
    savePng(folder + "/wide.png", filled(300, 200, Qt::red));
    touch(folder + "/broken.png", "not an image");
    savePng(folder + "/tall.png", filled(120, 400, Qt::blue));
    const QString out = folder + "/out.pdf";

    // The unreadable image in the middle is skipped without failing the export, which leaves two
    // pages. One pixel becomes one point, so 300 x 200 pixels give a 300 x 200 page box.
    ASSERT_TRUE(PageStore::pdf({folder + "/wide.png", folder + "/broken.png", folder + "/tall.png"}, out));

    const QString info = mutoolInfo(out);
    EXPECT_TRUE(info.contains("Pages: 2")) << info.toStdString();
    EXPECT_TRUE(info.contains("[ 0 0 300 200 ]")) << info.toStdString();
    EXPECT_TRUE(info.contains("[ 0 0 120 400 ]")) << info.toStdString();
    // The first page shows the first image, edge to edge.
    QProcess render;
    // At 72 dots per inch one point is one pixel, so the rendering must measure 300 x 200 again.
    // With -singlefile the output is page.png, without a page number in its name.
    render.start("pdftoppm", {"-f", "1", "-l", "1", "-r", "72", "-png", "-singlefile", out, folder + "/page"});
    ASSERT_TRUE(render.waitForFinished(30000));
    const QImage page(folder + "/page.png");
    ASSERT_EQ(page.size(), QSize(300, 200));
    // Qt's PDF writer may store the picture as a high-quality JPEG: allow a few levels.
    for (QPoint p : {QPoint(2, 2), QPoint(150, 100), QPoint(297, 197)}) {
        // The samples sit at the centre and two pixels in from opposite corners, so a margin or a
        // smaller picture would show as white.
        const QRgb pixel = page.pixel(p);
        EXPECT_GE(qRed(pixel), 250) << p.x() << "," << p.y();
        EXPECT_LE(qGreen(pixel) + qBlue(pixel), 8) << p.x() << "," << p.y();
    }
}

TEST_F(PageStorePdf, NothingReadableWritesNoFile)
{
    const QString folder = QDir::homePath() + "/pdf-none";
    touch(folder + "/broken.png", "not an image");
    const QString out = folder + "/out.pdf";
    // A list in which nothing loads and an empty list end the same way: false, and no file at the
    // destination.
    EXPECT_FALSE(PageStore::pdf({folder + "/broken.png", folder + "/missing.png"}, out));
    EXPECT_FALSE(PageStore::pdf({}, out));
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(PageStorePdf, AnUnwritableDestinationIsFalse)
{
    const QString folder = QDir::homePath() + "/pdf-blocked";
    savePng(folder + "/a.png", filled(10, 10, Qt::red));
    // A regular file used as a folder blocks the path even for root, which a read-only folder
    // would not.
    touch(folder + "/file");
    EXPECT_FALSE(PageStore::pdf({folder + "/a.png"}, folder + "/file/out.pdf"));
}

} // namespace
