// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds the record decoder the seed corpus and many deterministic mutations of
// it: it must never crash, and must accept exactly what the rules accept.

#include "PagesTestSupport.h"
#include "RecordDecoderCheck.h"

#include "pages/PageRecord.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <iostream>

namespace {

// Sorted by name, so the random generator shared by the mutation test meets the seeds in the same
// order on each run. A missing folder gives an empty list and an unreadable file is skipped.
std::vector<QByteArray> seeds()
{
    std::vector<QByteArray> result;
    const QDir corpus(QUILLMERE_RECORD_CORPUS);
    for (const QString& name : corpus.entryList(QDir::Files, QDir::Name)) {
        QFile file(corpus.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            result.push_back(file.readAll());
    }
    return result;
}

// Every key of the record and its items removed in turn, or given a value of
// every JSON type.
std::vector<QByteArray> structuralVariants(const QByteArray& seed)
{
    const QJsonObject page = QJsonDocument::fromJson(seed).object();
    // QJsonValue() is null, while Undefined is a marker that tells the loops below to remove the
    // key. The empty array is valid for "points" and "items"; [1, "2"] has the right outer type
    // but fails at its second element.
    const QJsonValue replacements[] = {QJsonValue(), QJsonValue(true), QJsonValue("s"), QJsonValue(1.5),
                                       QJsonArray(), QJsonObject(), QJsonArray{1, "2"}, QJsonValue(QJsonValue::Undefined)};
    std::vector<QByteArray> result;
    const auto add = [&](const QJsonObject& object) {
        result.push_back(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    for (const QString& key : page.keys()) {
        for (const QJsonValue& value : replacements) {
            QJsonObject changed = page;
            if (value.isUndefined())
                changed.remove(key);
            else
                changed[key] = value;
            add(changed);
        }
    }
    const QJsonArray items = page.value("items").toArray();
    // A fixed list and not the item's own keys, so an item without "text" or "font" gets them
    // added with each replacement. A page with three keys and one item gives 3 * 8 + 9 * 8 = 96
    // variants.
    const QStringList itemKeys = {"points", "text", "x", "y", "font", "size", "color", "width", "alpha"};
    for (qsizetype i = 0; i < items.size(); ++i) {
        for (const QString& key : itemKeys) {
            for (const QJsonValue& value : replacements) {
                QJsonObject item = items[i].toObject();
                if (value.isUndefined())
                    item.remove(key);
                else
                    item[key] = value;
                // toObject() and toArray() return copies, so the changed item has to be put back
                // level by level: into the array, then into the page.
                QJsonArray changedItems = items;
                changedItems[i] = item;
                QJsonObject changed = page;
                changed["items"] = changedItems;
                add(changed);
            }
        }
    }
    return result;
}

// Makes one to four edits, each on the result of the one before: remove up to eight bytes, insert
// a token, replace a byte, or copy up to 15 bytes to another place. The generator is passed by
// reference, so successive calls give different edits.
QByteArray mutated(QByteArray text, QRandomGenerator& random)
{
    // The tokens mix valid JSON that may land in the wrong place with numbers JSON does not allow,
    // one too large for a double, a lone surrogate and a byte that cannot occur in UTF-8.
    static const QByteArray tokens[] = {"{", "}", "[", "]", ",", ":", "\"", "null", "true", "1e999", "-", "0",
                                        "\"alpha\"", "\"text\":", "NaN", "\\u0000", "\xff", "\\ud800", "1.", ".5"};
    const int edits = 1 + int(random.bounded(4));
    for (int e = 0; e < edits; ++e) {
        // Earlier edits may have emptied the text. bounded() needs a range above zero, so position
        // 0 is used then.
        const int at = text.isEmpty() ? 0 : int(random.bounded(int(text.size())));
        switch (random.bounded(4)) {
        case 0:
            text.remove(at, 1 + int(random.bounded(8)));
            break;
        case 1:
            text.insert(at, tokens[random.bounded(int(std::size(tokens)))]);
            break;
        case 2:
            if (!text.isEmpty())
                text[at] = char(random.bounded(256));
            break;
        default:
            // The + 1 lets the copy start at the very end, where it is empty, and keeps the range
            // above zero for an empty text. mid() cuts the copy off at the end of the text.
            text.insert(at, text.mid(int(random.bounded(int(text.size()) + 1)), int(random.bounded(16))));
            break;
        }
    }
    return text;
}

TEST(RecordDecoderCorpus, SeedsAreRecords)
{
    const std::vector<QByteArray> corpus = seeds();
    // With an empty corpus the loop would pass without testing a thing.
    ASSERT_GE(corpus.size(), 3u);
    for (const QByteArray& seed : corpus) {
        // Asked separately, because checkRecordDecoder() also returns an empty string when decoder
        // and rules agree on rejecting the seed.
        EXPECT_TRUE(followsRecordRules(seed)) << seed.toStdString();
        EXPECT_EQ(checkRecordDecoder(seed), "");
    }
}

TEST(RecordDecoderCorpus, StructuralChangesAreJudgedByTheRules)
{
    int rejected = 0;
    for (const QByteArray& seed : seeds()) {
        for (const QByteArray& variant : structuralVariants(seed)) {
            EXPECT_EQ(checkRecordDecoder(variant), "") << variant.toStdString();
            rejected += followsRecordRules(variant) ? 0 : 1;
        }
    }
    // Agreement says little if nearly all variants are valid, so a good number of them must break
    // the rules.
    EXPECT_GT(rejected, 100);
}

TEST(RecordDecoderCorpus, RandomMutationsNeverCrashOrSlipThrough)
{
    // The fixed seed makes a failing input come up again on the next run with the same corpus.
    QRandomGenerator random(20260301);
    int accepted = 0;
    for (const QByteArray& seed : seeds()) {
        for (int i = 0; i < 20000; ++i) {
            // Each round starts from the untouched seed, so edits do not pile up until nothing
            // valid is left.
            const QByteArray input = mutated(seed, random);
            const std::string problem = checkRecordDecoder(input);
            ASSERT_EQ(problem, "") << input.toStdString();
            accepted += followsRecordRules(input) ? 1 : 0;
        }
    }
    EXPECT_GT(accepted, 0);  // the mutations reach both sides of the rules
}

} // namespace

// ---- hostile files beside a page: each must give the page quickly, with
// little memory, and as a plain picture when its record cannot be trusted ----

namespace {

// Peak resident memory since the last reset, in bytes.
qint64 peakMemory()
{
    QFile status("/proc/self/status");
    // Where the file cannot be opened the peak is 0 before and after, so the measured growth is 0
    // and the time limits alone still judge.
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line looks like "VmHWM: 12345 kB". Six characters of label are cut off and the
        // number is turned into bytes, here 12345 * 1024 = 12641280.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
    }
    return 0;
}

// On Linux, writing 5 sets the peak back to the memory resident now. The write is buffered and
// reaches the kernel when the QFile is destroyed, so the reset holds once this function has
// returned.
void resetPeakMemory()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Takes x and y in turn, two values to a point, and writes one stroke. The page size of 1440 by
// 900 is half the fixture's 2880 by 1800 pixels, in line with the scale of 2 given to load().
QByteArray strokeRecord(const std::vector<double>& points, int width = 4)
{
    QByteArray json = "{\"width\":1440,\"height\":900,\"items\":[{\"points\":[";
    for (size_t i = 0; i < points.size(); ++i) {
        if (i)
            json += ',';
        json += QByteArray::number(points[i], 'f', 1);
    }
    json += "],\"x\":0,\"y\":0,\"size\":0,\"color\":\"#DC2626\",\"width\":" + QByteArray::number(width)
        + ",\"alpha\":1}]}";
    return json;
}

// Returns 2 * count values. Neighbouring points are independent of each other, so the stroke
// consists of long segments that cross one another, the opposite of scribble().
std::vector<double> scattered(int count)
{
    QRandomGenerator random(11);
    std::vector<double> points;
    for (int i = 0; i < count; ++i) {
        points.push_back(random.bounded(1440.0));
        points.push_back(random.bounded(900.0));
    }
    return points;
}

// A scribble of short steps, as a hand draws.
std::vector<double> scribble(int count)
{
    QRandomGenerator random(12);
    std::vector<double> points;
    double x = 720, y = 450;
    for (int i = 0; i < count; ++i) {
        // A step lies between -3 and just under 3, and clamp() holds the walk on the page: 1439 +
        // 2.5 becomes 1440.
        x = std::clamp(x + random.bounded(6.0) - 3, 0.0, 1440.0);
        y = std::clamp(y + random.bounded(6.0) - 3, 0.0, 900.0);
        points.push_back(x);
        points.push_back(y);
    }
    return points;
}

// The page and its base are real images, so load() has a picture to give even when the record
// beside them is unusable. Tests change the record and leave the page itself alone.
class HostileRecords : public CleanStore {
protected:
    void SetUp() override
    {
        CleanStore::SetUp();
        page = PageStore::root() + "/2026-03-01/10-00-00.png";
        savePng(page, filled(2880, 1800, Qt::white));
        savePng(PageStore::baseFile(page), filled(2880, 1800, Qt::white));
    }

    void writeRecord(const QByteArray& json) { touch(PageStore::recordFile(page), json); }

    struct Cost {
        double seconds = 0;
        qint64 memory = 0;
    };
    // Loads the page and composes what it loaded, as the editor and a
    // thumbnail would.
    Cost loadAndCompose(std::optional<LoadedPage>& loaded)
    {
        // The baseline is read right after the reset, so memory the test already holds, such as a
        // JSON text of many megabytes, is not charged to the load.
        resetPeakMemory();
        const qint64 before = peakMemory();
        QElapsedTimer clock;
        clock.start();
        loaded = PageStore::load(page, 2);
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        if (loaded)
            EXPECT_TRUE(PageStore::compose(loaded->base, loaded->items, loaded->pointSize));
        return { clock.elapsed() / 1000.0, peakMemory() - before };
    }

    QString page;
};

TEST_F(HostileRecords, FilesThatAreNotRecordsOpenThePagePlainly)
{
    const QString record = PageStore::recordFile(page);
    const QString big = QDir::homePath() + "/big.json";
    const QString fifo = QDir::homePath() + "/record.fifo";
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end, so a
    // loader that simply read whatever has the record's name would hang or fill the memory.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        { "a FIFO", [&] { ASSERT_EQ(mkfifo(QFile::encodeName(record).constData(), 0600), 0); } },
        { "a link to a FIFO",
            [&] {
                // This FIFO lies in the home folder, which reset() does not empty. One left from
                // an earlier run would make mkfifo() fail.
                QFile::remove(fifo);
                ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
                ASSERT_TRUE(QFile::link(fifo, record));
            } },
        { "a link to /dev/zero", [&] { ASSERT_TRUE(QFile::link("/dev/zero", record)); } },
        { "a folder", [&] { ASSERT_TRUE(QDir().mkpath(record)); } },
        { "100 MB",
            [&] {
                writeRecord(strokeRecord({ 1, 2, 3, 4 }));
                QFile file(record);
                ASSERT_TRUE(file.resize(100 * 1024 * 1024)); // sparse: valid JSON followed by zeros
            } },
        { "a link to a 100 MB file",
            [&] {
                touch(big, strokeRecord({ 1, 2 }));
                ASSERT_TRUE(QFile(big).resize(100 * 1024 * 1024));
                ASSERT_TRUE(QFile::link(big, record));
            } },
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        // Both removals are needed: the first takes away files, FIFOs and links (not their
        // targets), the second the folder.
        QFile::remove(record);
        QDir(record).removeRecursively();
        make();
        std::optional<LoadedPage> loaded;
        const Cost cost = loadAndCompose(loaded);
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->items.empty());
        // Without a usable record the size follows from the pixels: 2880 by 1800 at scale 2 is
        // 1440 by 900.
        EXPECT_EQ(loaded->pointSize, QSizeF(1440, 900));
        EXPECT_LT(cost.seconds, 10);
        EXPECT_LT(cost.memory, 200 * 1024 * 1024);
    }
    QFile::remove(record);
    // The base image as a FIFO: the page opens plainly too.
    writeRecord(strokeRecord({ 1, 2, 3, 4 }));
    // The record just written is valid, so it is the base alone that makes the page open without
    // items.
    QFile::remove(PageStore::baseFile(page));
    ASSERT_EQ(mkfifo(QFile::encodeName(PageStore::baseFile(page)).constData(), 0600), 0);
    std::optional<LoadedPage> loaded;
    EXPECT_LT(loadAndCompose(loaded).seconds, 10);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->items.empty());
}

TEST_F(HostileRecords, RecordsBeyondTheLimitsAreUnreadable)
{
    // Just over two million points, and ten million tiny values in 20 MB.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        { "too many points", strokeRecord(std::vector<double>(2 * PageRecord::maxPoints + 2, 1.0)) },
        { "millions of values",
            "{\"width\":1,\"height\":1,\"items\":[],\"junk\":[" + QByteArray("0,").repeated(10'000'000) + "0]}" },
        { "scattered points", strokeRecord(scattered(50'000)) },
    };
    for (const auto& [what, json] : cases) {
        SCOPED_TRACE(what);
        // The text stays below the byte limit, so the refusal must have another cause than the
        // file's size.
        EXPECT_LT(json.size(), PageRecord::maxBytes);
        writeRecord(json);
        std::optional<LoadedPage> loaded;
        const Cost cost = loadAndCompose(loaded);
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->items.empty());
        EXPECT_LT(cost.seconds, 10);
        EXPECT_LT(cost.memory, 600 * 1024 * 1024);
    }
}

TEST_F(HostileRecords, ManyPointsWithinTheLimitsLoadAndComposeFast)
{
    // Exactly two million points drawn in short steps, and one long stroke
    // that crosses itself everywhere.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        { "two million points", strokeRecord(scribble(int(PageRecord::maxPoints)), 2) },
        { "a long scribble", strokeRecord(scribble(100'000), 12) },
        { "scattered points", strokeRecord(scattered(2'000), 4) },
    };
    for (const auto& [what, json] : cases) {
        SCOPED_TRACE(what);
        writeRecord(json);
        std::optional<LoadedPage> loaded;
        const Cost cost = loadAndCompose(loaded);
        ASSERT_TRUE(loaded);
        // A page whose record was dropped would be quick too, so the stroke must really be there
        // before the cost means anything.
        EXPECT_EQ(loaded->items.size(), 1u);
        EXPECT_LT(cost.seconds, 20);
        EXPECT_LT(cost.memory, 1024 * 1024 * 1024);
        std::cout << what << ": " << cost.seconds << " s, " << cost.memory / (1024 * 1024) << " MB\n";
    }
}

} // namespace
