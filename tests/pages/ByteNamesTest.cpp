// SPDX-License-Identifier: GPL-3.0-or-later
// Pages whose file names are not UTF-8 (copied from an old disk, named by
// another program): listed, read, saved over, exported and trashed by the
// exact bytes of their names, as every other page. The binary runs under
// LC_ALL=C.UTF-8, where Qt's own listing decodes such names into U+FFFD.

#include "PagesTestSupport.h"

#include "formats/FileNames.h"

#include <QProcess>

#include <cstdio>
#include <dirent.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

// "11-\xff\xfe-00": a Latin-1 era name, the two bytes no UTF-8 text has.
const QByteArray oddStem = "11-\xff\xfe-00";

MemoItem dot(QPointF at)
{
    MemoItem item;
    item.points = { at };
    item.width = 6;
    item.color = QColor(220, 38, 38);
    return item;
}

// The names in a folder as the kernel keeps them.
QList<QByteArray> rawEntries(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* directory = opendir(folder.constData())) {
        while (const dirent* entry = readdir(directory)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        closedir(directory);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool rawExists(const QByteArray& path)
{
    struct stat status { };
    return lstat(path.constData(), &status) == 0;
}

QByteArray rawRead(const QByteArray& path)
{
    QByteArray data;
    if (FILE* file = std::fopen(path.constData(), "rb")) {
        char buffer[65536];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            data.append(buffer, qsizetype(got));
        std::fclose(file);
    }
    return data;
}

class ByteNames : public CleanStore {
protected:
    // Qt's removeRecursively does not see these names either.
    static void removeAll() { QProcess::execute("rm", { "-rf", PageStore::root(), trashFolder() }); }
    void TearDown() override
    {
        removeAll();
        CleanStore::TearDown();
    }
    void SetUp() override
    {
        removeAll();
        CleanStore::SetUp();
        ASSERT_STREQ(nl_langinfo(CODESET), "UTF-8");
        bundle = QFile::encodeName(PageStore::root()) + "/2026-03-01";
    }

    // A page saved as the program saves it, then renamed with its base and
    // record to `stem` by the name's bytes.
    QByteArray pageNamed(const QByteArray& folder, const QByteArray& stem, QColor color)
    {
        const std::optional<QString> saved
            = PageStore::write(filled(40, 30, color), { dot({ 10, 10 }) }, QSizeF(40, 30));
        EXPECT_TRUE(saved);
        if (!saved)
            return {};
        const QByteArray from = QFile::encodeName(*saved);
        const QByteArray fromStem = from.mid(from.lastIndexOf('/') + 1).chopped(4);
        const QByteArray fromFolder = from.left(from.lastIndexOf('/'));
        mkdir(folder.constData(), 0777);
        mkdir((folder + "/.Quillmere-data").constData(), 0777);
        const auto move = [&](const QByteArray& a, const QByteArray& b) {
            EXPECT_EQ(std::rename(a.constData(), b.constData()), 0) << a.constData();
        };
        move(from, folder + "/" + stem + ".png");
        move(fromFolder + "/.Quillmere-data/" + fromStem + ".base.png",
            folder + "/.Quillmere-data/" + stem + ".base.png");
        move(fromFolder + "/.Quillmere-data/" + fromStem + ".json", folder + "/.Quillmere-data/" + stem + ".json");
        return folder + "/" + stem + ".png";
    }

    QByteArray bundle;
};

TEST_F(ByteNames, APageOfAnyBytesIsListedWithTheOthersAndDatesItsBundle)
{
    const QByteArray odd = pageNamed(bundle, oddStem, Qt::red);
    const QByteArray plain = pageNamed(bundle, "10-00-00", Qt::blue);
    // The odd page is the bundle's newest.
    const utimbuf newest { 2000000000, 2000000000 };
    ASSERT_EQ(utime(odd.constData(), &newest), 0);

    const QStringList pages = PageStore::pages(FileNames::text(bundle));
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(FileNames::bytes(pages[0]), odd); // "11-..." sorts above "10-..."
    EXPECT_EQ(FileNames::bytes(pages[1]), plain);

    const std::vector<MemoBundle> bundles = PageStore::bundles();
    ASSERT_EQ(bundles.size(), 1u);
    EXPECT_EQ(bundles[0].date, QDateTime::fromSecsSinceEpoch(2000000000));
}

TEST_F(ByteNames, TheBundleFolderMayHaveSuchANameToo)
{
    const QByteArray folder = QFile::encodeName(PageStore::root()) + "/Vorlesung \xe4";
    const QByteArray page = pageNamed(folder, oddStem, Qt::red);

    const std::vector<MemoBundle> bundles = PageStore::bundles();
    ASSERT_EQ(bundles.size(), 1u); // the folder the page was first saved in holds no page now
    const auto found = std::find_if(
        bundles.begin(), bundles.end(), [&](const MemoBundle& b) { return FileNames::bytes(b.url) == folder; });
    ASSERT_NE(found, bundles.end());
    const QStringList pages = PageStore::pages(found->url);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(FileNames::bytes(pages[0]), page);
    EXPECT_TRUE(PageStore::load(pages[0]));
}

TEST_F(ByteNames, ItOpensWithItsNotesAndIsSavedOverInPlace)
{
    const QByteArray odd = pageNamed(bundle, oddStem, Qt::red);
    const QString page = PageStore::pages(FileNames::text(bundle)).value(0);
    ASSERT_EQ(FileNames::bytes(page), odd);

    const std::optional<LoadedPage> loaded = PageStore::load(page);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->base.pixel(30, 20), QColor(Qt::red).rgb()); // the base, from the data folder
    ASSERT_EQ(loaded->items.size(), 1u); // and the notes of the record
    EXPECT_EQ(loaded->pointSize, QSizeF(40, 30));
    const std::optional<QImage> thumbnail = PageStore::thumbnail(page, QSize(20, 20));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), QSize(20, 15));
    EXPECT_FALSE(PageStore::readImage(page).isNull());

    const QByteArray before = rawRead(odd);
    ASSERT_TRUE(PageStore::overwrite(page, loaded->base, { dot({ 10, 10 }), dot({ 30, 20 }) }, loaded->pointSize));
    EXPECT_NE(rawRead(odd), before);
    const QByteArray record = rawRead(bundle + "/.Quillmere-data/" + oddStem + ".json");
    EXPECT_EQ(record.count("\"points\""), 2) << record.constData();
    // Nothing was written under a name of replacement characters beside it.
    EXPECT_EQ(rawEntries(bundle), QList<QByteArray>({ ".Quillmere-data", oddStem + ".png" }));
    EXPECT_EQ(rawEntries(bundle + "/.Quillmere-data"), QList<QByteArray>({ oddStem + ".base.png", oddStem + ".json" }));
}

TEST_F(ByteNames, ItIsExportedToPdf)
{
    pageNamed(bundle, oddStem, Qt::red);
    pageNamed(bundle, "10-00-00", Qt::blue);
    const QString out = QDir::homePath() + "/out.pdf";
    ASSERT_TRUE(PageStore::pdf(PageStore::pages(FileNames::text(bundle)), out));
    QProcess mutool;
    mutool.start("mutool", { "info", out });
    ASSERT_TRUE(mutool.waitForFinished(30000));
    const QString info = QString::fromUtf8(mutool.readAllStandardOutput());
    EXPECT_TRUE(info.contains("Pages: 2")) << info.toStdString();
}

TEST_F(ByteNames, ItGoesToTheTrashUnderItsOwnNameAndCanBePutBack)
{
    const QByteArray odd = pageNamed(bundle, oddStem, Qt::red);
    pageNamed(bundle, "10-00-00", Qt::blue);
    const QByteArray trash = QFile::encodeName(trashFolder());

    PageStore::trash({ FileNames::text(odd) });

    EXPECT_FALSE(rawExists(odd));
    EXPECT_EQ(rawEntries(trash + "/files"),
        QList<QByteArray>({ oddStem + ".base.png", oddStem + ".json", oddStem + ".png" }));
    // The Trash's record names where it came from, byte for byte, so a file
    // manager puts it back there.
    const QByteArray info = rawRead(trash + "/info/" + oddStem + ".png.trashinfo");
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + odd.toPercentEncoding("/") + "\nDeletionDate="))
        << info.constData();
    EXPECT_EQ(rawRead(trash + "/files/" + oddStem + ".png").left(4), "\x89PNG");

    // A second page of the same name does not replace the first in the Trash.
    const QByteArray again = pageNamed(bundle, oddStem, Qt::green);
    PageStore::trash({ FileNames::text(again) });
    EXPECT_TRUE(rawExists(trash + "/files/" + oddStem + ".2.png"));
    EXPECT_TRUE(rawExists(trash + "/info/" + oddStem + ".2.png.trashinfo"));
    EXPECT_EQ(PageStore::pages(FileNames::text(bundle)).size(), 1);
}

TEST_F(ByteNames, ABundleOfSuchANameGoesWithItsLastPage)
{
    const QByteArray folder = QFile::encodeName(PageStore::root()) + "/Vorlesung \xe4";
    const QByteArray page = pageNamed(folder, oddStem, Qt::red);
    PageStore::trash({ FileNames::text(page) });
    EXPECT_FALSE(rawExists(folder));
    EXPECT_TRUE(rawExists(QFile::encodeName(trashFolder()) + "/files/Vorlesung \xe4"));
}

} // namespace
