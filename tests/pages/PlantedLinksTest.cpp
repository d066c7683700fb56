// SPDX-License-Identifier: GPL-3.0-or-later
// Symlinks planted in the store, and a "bundle.current" that points elsewhere:
// no save writes through them or outside the store.

#include "PagesTestSupport.h"

#include "pages/SafeFile.h"

#include <QDateTime>

namespace {

// The victim file has a folder of its own under home. A save that followed a planted link would
// change the victim's contents or add an entry beside it, and the two helpers below look for
// exactly these traces.
class PlantedLinks : public CleanStore {
protected:
    void SetUp() override
    {
        CleanStore::SetUp();
        QDir(outside()).removeRecursively();
        QDir().mkpath(outside());
        touch(victim(), "someone else's file");
    }
    void TearDown() override
    {
        QDir(outside()).removeRecursively();
        CleanStore::TearDown();
    }

    static QString outside() { return QDir::homePath() + "/outside"; }
    static QString victim() { return outside() + "/victim"; }
    static QByteArray victimContents()
    {
        QFile file(victim());
        // A victim that is missing or unreadable comes back empty, which fails the comparison with
        // its text as well.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QStringList outsideEntries()
    {
        // Hidden and System add dot files, broken links and FIFOs to the list, so an unusual
        // leftover shows too.
        return QDir(outside()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    }
    static void link(const QString& target, const QString& at)
    {
        QDir().mkpath(QFileInfo(at).absolutePath());
        ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
    }

    // Links at the names the pages of the next seconds would take.
    static void plantForTheNextSeconds(const std::function<QString(const QString& page)>& name)
    {
        // A page takes its name from the time of the save. Links for 31 seconds, from one before
        // now to 29 after, make sure that a save soon afterwards meets one of them.
        const QDateTime now = QDateTime::currentDateTime();
        for (int second = -1; second < 30; ++second)
            link(victim(), name(PageStore::nextFile(PageStore::currentBundle(), now.addSecs(second))));
    }

    // isFile() follows links, so a link to a regular file would pass without the second check.
    static bool isPlainFile(const QString& path) { return QFileInfo(path).isFile() && !QFileInfo(path).isSymLink(); }

    std::vector<MemoItem> items = { [] {
        MemoItem item;
        item.points = { { 1, 1 }, { 10, 10 } };
        item.width = 2;
        item.color = Qt::red;
        return item;
    }() };
    QImage base = filled(40, 30, Qt::white);
    QSizeF size { 40, 30 };
};

TEST_F(PlantedLinks, ALinkAtAPageOrCompanionNameIsNeverWrittenThrough)
{
    const std::vector<std::pair<const char*, std::function<QString(const QString&)>>> names = {
        { "page", [](const QString& page) { return page; } },
        { "base", [](const QString& page) { return PageStore::baseFile(page); } },
        { "record", [](const QString& page) { return PageStore::recordFile(page); } },
    };
    for (const auto& [what, name] : names) {
        SCOPED_TRACE(what);
        // Links planted for the previous name have to go, or this case would test two names at
        // once.
        reset();
        plantForTheNextSeconds(name);
        const std::optional<QString> page = PageStore::write(base, items, size);
        ASSERT_TRUE(page);
        EXPECT_EQ(victimContents(), "someone else's file");
        EXPECT_TRUE(isPlainFile(*page));
        EXPECT_TRUE(isPlainFile(PageStore::baseFile(*page)));
        EXPECT_TRUE(isPlainFile(PageStore::recordFile(*page)));
        ASSERT_TRUE(PageStore::overwrite(*page, base, {}, size));
        EXPECT_EQ(victimContents(), "someone else's file");
    }
}

TEST_F(PlantedLinks, NextFileTakesEvenADanglingLinkAsTaken)
{
    const QDateTime at(QDate(2026, 3, 1), QTime(14, 5, 9));
    const QString bundle = PageStore::root() + "/2026-03-01";
    // This link points at nothing, so QFile::exists() would report the name as free. Both this
    // name and the one ending in -2 must count as taken, which leaves -3.
    link(outside() + "/missing", bundle + "/14-05-09.png");
    link(victim(), bundle + "/14-05-09-2.png");
    EXPECT_EQ(PageStore::nextFile(bundle, at), bundle + "/14-05-09-3.png");
}

TEST_F(PlantedLinks, FoldersLeadingOutOfTheStoreAreRefused)
{
    const QString bundle = PageStore::currentBundle();
    // link() creates the parent folders, so in the second case the bundle is a real folder and
    // just the data folder inside it leads out.
    const std::vector<std::pair<const char*, QString>> links = {
        { "bundle", bundle },
        { "data folder", bundle + "/" + PageStore::dataFolderName },
    };
    for (const auto& [what, at] : links) {
        SCOPED_TRACE(what);
        reset();
        QDir().mkpath(PageStore::root());
        link(outside(), at);
        EXPECT_FALSE(PageStore::write(base, items, size));
        EXPECT_FALSE(PageStore::overwrite(bundle + "/10-00-00.png", base, items, size));
        // A refused save must not leave a partly written file behind either.
        EXPECT_EQ(outsideEntries(), QStringList { "victim" });
    }
}

TEST_F(PlantedLinks, ABundleLinkedToAnotherFolderOfTheStoreIsUsed)
{
    const QString elsewhere = PageStore::root() + "/kept";
    QDir().mkpath(elsewhere);
    link(elsewhere, PageStore::currentBundle());
    const std::optional<QString> page = PageStore::write(base, items, size);
    ASSERT_TRUE(page);
    // Counting in the target folder shows that the page went through the link, which is allowed as
    // the target lies inside the root.
    EXPECT_EQ(PageStore::pages(elsewhere).size(), 1);
}

TEST_F(PlantedLinks, AStartedBundleOutsideTheRootIsIgnored)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(15, 20, 0));
    const QString today = PageStore::root() + "/2026-03-01";
    // The values climb out with "..", name a subfolder, end in dots, or are absolute. Each has to
    // fall back to the plain folder of the day.
    for (const QString& stored : { QStringLiteral("2026-03-01/../../outside"), QStringLiteral("2026-03-01/x"),
             QStringLiteral("2026-03-01 .."), outside(), QStringLiteral("/2026-03-01") }) {
        SCOPED_TRACE(stored.toStdString());
        Defaults::set("bundle.current", stored);
        EXPECT_EQ(PageStore::currentBundle(now), today);
    }
    // A well-formed name is still taken, so the results above do not come from ignoring the
    // setting altogether.
    Defaults::set("bundle.current", "2026-03-01 15-20-00");
    EXPECT_EQ(PageStore::currentBundle(now), today + " 15-20-00");
}

} // namespace
