// SPDX-License-Identifier: GPL-3.0-or-later
// What interrupted saves leave in the store's folders, planted beside what
// must stay: only our own regular temporary files in the store go, and never
// one that a save in progress is writing.

#include "PagesTestSupport.h"

#include "pages/SafeFile.h"
#include "formats/TemporaryFiles.h"

#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class Leftovers : public CleanStore {
protected:
    void TearDown() override
    {
        QDir(outside()).removeRecursively();
        QFile::remove(pictures() + "/.above.png.quillmere-a1b2c3d4");
        CleanStore::TearDown();
    }

    static QString outside() { return QDir::homePath() + "/outside"; }
    static QString pictures() { return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation); }
};

enum class Kind { file, link, folder, fifo, othersFile, held };

struct Planted {
    QString path;
    Kind kind;
    bool goes;
    const char* what;
};

TEST_F(Leftovers, OnlyOurOwnTemporaryFilesInTheStoreGoAndNeverOneBeingWritten)
{
    const QString root = PageStore::root();
    const QString bundle = root + "/2027-01-02";
    const QString data = bundle + "/" + PageStore::dataFolderName;
    touch(outside() + "/victim", "someone else's file");
    QDir().mkpath(outside() + "/linked bundle");
    QDir().mkpath(root);
    ASSERT_TRUE(QFile::link(outside() + "/linked bundle", root + "/linked"));

    std::vector<Planted> table = {
        { root + "/.10-00-00.png.quillmere-a1b2c3d4", Kind::file, true, "ours in the root (an area capture)" },
        { bundle + "/.10-00-00.png.quillmere-zz99zz99", Kind::file, true, "ours in a bundle" },
        { data + "/.10-00-00.json.quillmere-0000aaaa", Kind::file, true, "ours in a data folder" },
        { bundle + "/.10-00-01.png.tmp-abcd1234", Kind::file, true, "an earlier version's" },
        { bundle + "/10-00-00.png", Kind::file, false, "a page" },
        { bundle + "/.10-00-00.png.quillmere-ABCD1234", Kind::file, false, "not our letters" },
        { bundle + "/.10-00-00.png.quillmere-abc", Kind::file, false, "too short" },
        { bundle + "/.quillmere-abcd1234", Kind::file, false, "no name before the marker" },
        { bundle + "/notes.txt.quillmere-abcd1234", Kind::file, false, "not hidden" },
        { bundle + "/.10-00-02.png.quillmere-link0000", Kind::link, false, "a symlink named like ours" },
        { bundle + "/.10-00-03.png.quillmere-fold0000", Kind::folder, false, "a folder named like ours" },
        { bundle + "/.10-00-04.png.quillmere-fifo0000", Kind::fifo, false, "a FIFO named like ours" },
        { bundle + "/.10-00-05.png.quillmere-held0000", Kind::held, false, "held by a save in progress" },
        { root + "/linked/.10-00-00.png.quillmere-a1b2c3d4", Kind::file, false, "in a symlinked bundle" },
        { outside() + "/.10-00-00.png.quillmere-a1b2c3d4", Kind::file, false, "outside the store" },
        { pictures() + "/.above.png.quillmere-a1b2c3d4", Kind::file, false, "above the store" },
    };
    // Another user's file, where this test may give one away.
    if (::geteuid() == 0)
        table.push_back({ bundle + "/.10-00-06.png.quillmere-user0000", Kind::othersFile, false, "another user's" });

    std::vector<FileLock> held;
    for (const Planted& planted : table) {
        QDir().mkpath(QFileInfo(planted.path).absolutePath());
        const QByteArray path = QFile::encodeName(planted.path);
        switch (planted.kind) {
        case Kind::file:
        case Kind::held:
        case Kind::othersFile:
            touch(planted.path);
            break;
        case Kind::link:
            ASSERT_TRUE(QFile::link(outside() + "/victim", planted.path));
            break;
        case Kind::folder:
            touch(planted.path + "/inside");
            break;
        case Kind::fifo:
            ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
            break;
        }
        if (planted.kind == Kind::held)
            held.push_back(FileLock::tryLock(planted.path));
        if (planted.kind == Kind::othersFile)
            ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
    }
    // A page save of this process midway: its temporary file is written, not yet renamed.
    SafeFile::Pending saving(bundle + "/10-00-07.png");
    ASSERT_TRUE(saving.write("a page in the making"));
    const QStringList making = QDir(bundle).entryList({ ".10-00-07.png.*" }, QDir::Hidden | QDir::Files);
    ASSERT_EQ(making.size(), 1);
    EXPECT_TRUE(SafeFile::isTemporaryName(QFile::encodeName(making.front()))) << "a crash would leave a name we know";

    EXPECT_EQ(PageStore::removeLeftovers(), 4);
    for (const Planted& planted : table)
        EXPECT_EQ(SafeFile::taken(planted.path), !planted.goes) << planted.what;
    EXPECT_TRUE(QFileInfo(bundle + "/.10-00-03.png.quillmere-fold0000/inside").isFile());
    EXPECT_EQ(SafeFile::read(outside() + "/victim", 100), QByteArray("someone else's file"));
    ASSERT_TRUE(saving.finish() && saving.commit());
    EXPECT_EQ(SafeFile::read(bundle + "/10-00-07.png", 100), QByteArray("a page in the making"));
}

} // namespace
