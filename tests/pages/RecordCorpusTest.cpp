// Feeds the record decoder the seed corpus and many deterministic mutations of
// it: it must never crash, and must accept exactly what the rules accept.

#include "RecordDecoderCheck.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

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
    const QStringList itemKeys = {"points", "text", "x", "y", "font", "size", "color", "width", "alpha"};
    for (qsizetype i = 0; i < items.size(); ++i) {
        for (const QString& key : itemKeys) {
            for (const QJsonValue& value : replacements) {
                QJsonObject item = items[i].toObject();
                if (value.isUndefined())
                    item.remove(key);
                else
                    item[key] = value;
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

QByteArray mutated(QByteArray text, QRandomGenerator& random)
{
    static const QByteArray tokens[] = {"{", "}", "[", "]", ",", ":", "\"", "null", "true", "1e999", "-", "0",
                                        "\"alpha\"", "\"text\":", "NaN", "\\u0000", "\xff", "\\ud800", "1.", ".5"};
    const int edits = 1 + int(random.bounded(4));
    for (int e = 0; e < edits; ++e) {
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
            text.insert(at, text.mid(int(random.bounded(int(text.size()) + 1)), int(random.bounded(16))));
            break;
        }
    }
    return text;
}

TEST(RecordDecoderCorpus, SeedsAreRecords)
{
    const std::vector<QByteArray> corpus = seeds();
    ASSERT_GE(corpus.size(), 3u);
    for (const QByteArray& seed : corpus) {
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
    EXPECT_GT(rejected, 100);
}

TEST(RecordDecoderCorpus, RandomMutationsNeverCrashOrSlipThrough)
{
    QRandomGenerator random(20260301);
    int accepted = 0;
    for (const QByteArray& seed : seeds()) {
        for (int i = 0; i < 20000; ++i) {
            const QByteArray input = mutated(seed, random);
            const std::string problem = checkRecordDecoder(input);
            ASSERT_EQ(problem, "") << input.toStdString();
            accepted += followsRecordRules(input) ? 1 : 0;
        }
    }
    EXPECT_GT(accepted, 0);  // the mutations reach both sides of the rules
}

} // namespace
