// SPDX-License-Identifier: GPL-3.0-or-later
// The pure rules of the PDF window (eraser reach, highlighter bar, keys,
// view layout) and page translation (address, Hangul rule, the cut, and the
// flow through text layer or recognition).

#include "formats/PdfDocument.h"
#include "formats/TextRecognition.h"
#include "pdf/PageTranslation.h"
#include "pdf/PdfEditRules.h"
#include "pdf/PdfTextLayout.h"
#include "pdf/PdfViewLayout.h"
#include "platform/Defaults.h"
#include "platform/KeyCodes.h"
#include "support/PdfTestFiles.h"

#include <QClipboard>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrlQuery>

#include <gtest/gtest.h>

using PdfEditRules::KeyAction;

TEST(PdfEditRules, EraserReachOfTextsAndStrokes)
{
    PdfAnnotation text;
    text.kind = PdfAnnotationKind::freeText;
    text.rect = QRectF(100, 100, 50, 20);
    PdfAnnotation ink;
    ink.kind = PdfAnnotationKind::ink;
    ink.paths = { QPolygonF({ QPointF(0, 0), QPointF(100, 0) }), QPolygonF({ QPointF(300, 300) }) };
    ink.borderWidth = 4;
    PdfAnnotation noBorder = ink;
    noBorder.borderWidth.reset();
    PdfAnnotation other = text;
    other.kind = PdfAnnotationKind::other;
    PdfAnnotation highlight;
    highlight.kind = PdfAnnotationKind::highlight;
    highlight.quads = { QPolygonF({ QPointF(200, 212), QPointF(260, 212), QPointF(200, 200), QPointF(260, 200) }),
        QPolygonF({ QPointF(200, 198), QPointF(230, 198), QPointF(200, 186), QPointF(230, 186) }) };

    struct Case {
        const PdfAnnotation* annotation;
        QPointF point;
        double tolerance;
        bool hit;
    };
    const Case cases[] = {
        { &text, { 92, 110 }, 8, true }, // 8 outside the box
        { &text, { 91, 110 }, 8, false }, // 9 outside
        { &text, { 160, 125 }, 10, true }, // a corner within the grown box
        { &ink, { 50, 10 }, 8, true }, // 2 (half width) + 8
        { &ink, { 50, 10.5 }, 8, false }, { &ink, { 110, 0 }, 8, true }, // past the end, within reach of the end point
        { &ink, { 300, 309 }, 8, true }, // a one-point path is its point
        { &noBorder, { 50, 9 }, 8, true }, // 1 + 8 without a border
        { &noBorder, { 50, 9.5 }, 8, false }, { &other, { 120, 110 }, 8, false },
        { &highlight, { 250, 205 }, 8, true }, // on a line's quadrilateral
        { &highlight, { 238, 190 }, 8, true }, // 8 right of the second, shorter line
        { &highlight, { 239, 190 }, 8, false }, { &highlight, { 230, 221 }, 8, false }, // 9 above the first
    };
    for (const Case& c : cases)
        EXPECT_EQ(PdfEditRules::hits(*c.annotation, c.point, c.tolerance), c.hit) << c.point.x() << "," << c.point.y();
}

TEST(PdfEditRules, HighlighterBarLiesLevelUnderTheRule)
{
    // Slope decides, not height alone: a rise of 14 over a run of 100 is levelled to the start's
    // y, while 16 over 100 is kept as drawn. The x value stays the same either way.
    EXPECT_EQ(PdfEditRules::highlighterEnd({ 0, 0 }, { 100, 14 }), QPointF(100, 0));
    EXPECT_EQ(PdfEditRules::highlighterEnd({ 0, 0 }, { 100, 16 }), QPointF(100, 16));
    // The comparison uses magnitudes, so a bar drawn to the left and upwards is levelled too.
    EXPECT_EQ(PdfEditRules::highlighterEnd({ 0, 0 }, { -100, -14 }), QPointF(-100, 0));
    EXPECT_EQ(PdfEditRules::highlighterEnd({ 5, 5 }, { 5, 5 }), QPointF(5, 5)) << "no run, no rise";
}

TEST(PdfEditRules, AHighlighterBandIsBroad)
{
    EXPECT_EQ(PdfEditRules::highlighterWidth(3), 16);
    EXPECT_EQ(PdfEditRules::highlighterWidth(11.9), 16);
    EXPECT_EQ(PdfEditRules::highlighterWidth(12), 12);
    EXPECT_EQ(PdfEditRules::highlighterWidth(24), 24);
}

namespace {

// The words of a text laid out from (x, y): 6 points a letter, 3 between
// words, 10 high, as a text layer gives them.
std::vector<PdfWord> wordsOf(const QString& text, double x, double y)
{
    std::vector<PdfWord> words;
    for (const QString& word : text.split(' ')) {
        words.push_back({ QRectF(x, y, 6.0 * word.size(), 10), word, true });
        x += 6.0 * word.size() + 3;
    }
    words.back().spaceAfter = false;
    return words;
}

// A title over the gutter, two columns whose lines stand level with each
// other (a word broken at the end of one), and a footer close under both.
std::vector<PdfWord> twoColumnPage()
{
    std::vector<PdfWord> words;
    const auto add = [&words](const QString& text, double x, double y) {
        for (const PdfWord& w : wordsOf(text, x, y))
            words.push_back(w);
    };
    add("Title over both", 150, 60);
    add("Left one two three four five", 50, 100);
    add("Right one two three four", 230, 100);
    add("left six seven eight ex-", 50, 113);
    add("right five six", 230, 113);
    add("ample nine.", 50, 126);
    add("right seven.", 230, 126);
    add("Footer under the two columns of text here", 50, 140);
    return words;
}

size_t indexOf(const std::vector<PdfWord>& words, const QString& text, double y)
{
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i].text == text && words[i].box.top() == y)
            return i;
    }
    ADD_FAILURE() << text.toStdString();
    return 0;
}

} // namespace

TEST(PdfTextLayout, ColumnsAreReadOneAfterTheOther)
{
    const QString expected = "Title over both\nLeft one two three four five left six seven eight example nine.\n"
                             "Right one two three four right five six right seven.\n"
                             "Footer under the two columns of text here";
    std::vector<PdfWord> words = twoColumnPage();
    EXPECT_EQ(PdfTextLayout::text(words, PdfTextLayout::arrange(words)), expected);
    // The text layer's own order does not matter.
    std::reverse(words.begin(), words.end());
    EXPECT_EQ(PdfTextLayout::text(words, PdfTextLayout::arrange(words)), expected);

    // Blocks side by side in a row (a header's two ends) come before the text under the row.
    std::vector<PdfWord> header = wordsOf("Journal name", 50, 20);
    for (const auto& part : { wordsOf("page 7", 400, 20),
             wordsOf("Body text runs across the whole width of the page below its header line", 50, 60) })
        header.insert(header.end(), part.begin(), part.end());
    EXPECT_EQ(PdfTextLayout::text(header, PdfTextLayout::arrange(header)),
        "Journal name\npage 7\nBody text runs across the whole width of the page below its header line");
    EXPECT_TRUE(PdfTextLayout::text({}, PdfTextLayout::arrange({})).isEmpty());
}

TEST(PdfTextLayout, MarkingRunsInReadingOrderOneBoxALine)
{
    const std::vector<PdfWord> words = twoColumnPage();
    const auto layout = PdfTextLayout::arrange(words);
    const auto box = [&](const QString& text, double y) { return words[indexOf(words, text, y)].box; };
    // From "four" on the left's first line to "seven" on its second: the
    // right column, level with them, is not marked.
    const auto boxes
        = PdfTextLayout::selectionBoxes(words, layout, indexOf(words, "four", 100), indexOf(words, "seven", 113));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], box("four", 100).united(box("five", 100)));
    EXPECT_EQ(boxes[1], box("left", 113).united(box("seven", 113)));
    EXPECT_EQ(
        PdfTextLayout::selectionBoxes(words, layout, indexOf(words, "seven", 113), indexOf(words, "four", 100)), boxes)
        << "either way round";
    // From the left's last line on into the right column's first.
    const auto across
        = PdfTextLayout::selectionBoxes(words, layout, indexOf(words, "nine.", 126), indexOf(words, "Right", 100));
    EXPECT_EQ(across, std::vector<QRectF>({ box("nine.", 126), box("Right", 100) }));

    EXPECT_EQ(PdfTextLayout::wordAt(words, { 52, 99 }, 2), indexOf(words, "Left", 100));
    EXPECT_FALSE(PdfTextLayout::wordAt(words, { 52, 96 }, 2)) << "3 above the word";
    EXPECT_EQ(PdfTextLayout::nearestWord(words, { 52, 96 }), indexOf(words, "Left", 100));
}

TEST(PdfEditRules, KeyTable)
{
    using namespace ModifierFlag;
    struct Case {
        int key;
        std::optional<std::uint16_t> position;
        std::uint64_t flags;
        KeyAction action;
    };
    const Case cases[] = {
        { Qt::Key_Z, KeyPosition::z, control, KeyAction::undo },
        { Qt::Key_Z, KeyPosition::z, control | shift, KeyAction::redo },
        { Qt::Key_Y, KeyPosition::y, control, KeyAction::redo },
        { Qt::Key_Y, KeyPosition::y, control | shift, KeyAction::none },
        { Qt::Key_S, KeyPosition::s, control, KeyAction::save },
        { Qt::Key_Escape, KeyPosition::escape, 0, KeyAction::stopTool },
        { Qt::Key_S, KeyPosition::s, shift, KeyAction::save },
        { Qt::Key_D, KeyPosition::d, shift, KeyAction::chooseEraser },
        { Qt::Key_Z, KeyPosition::z, shift, KeyAction::chooseHighlighter },
        { Qt::Key_X, KeyPosition::x, shift, KeyAction::choosePen },
        { Qt::Key_C, KeyPosition::c, shift, KeyAction::chooseText },
        { Qt::Key_C, KeyPosition::c, shift | 0x10000 /* caps lock */, KeyAction::chooseText },
        { Qt::Key_D, KeyPosition::d, shift | option, KeyAction::none }, // Shift alone only
        { Qt::Key_D, KeyPosition::d, 0, KeyAction::none },
        // A layout that prints another letter on the S place: Shift follows the place.
        { Qt::Key_O, KeyPosition::s, shift, KeyAction::save },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PdfEditRules::keyAction(c.key, c.position, c.flags), c.action) << c.key << " " << c.flags;
}

TEST(PdfEditRules, SizesShownByTool)
{
    // Sizes are cut down to whole numbers, not rounded: 18.7 shows as 18 and 3.9 as 3. The text
    // size is shown for the text tool; the pen, or no tool at all, shows the stroke width.
    EXPECT_EQ(PdfEditRules::shownSize(Tool::text, 3.9, 18.7), 18);
    EXPECT_EQ(PdfEditRules::shownSize(Tool::pen, 3.9, 18.7), 3);
    EXPECT_EQ(PdfEditRules::shownSize(std::nullopt, 3.9, 18.7), 3);
    // The second argument is the largest dot allowed. Width 0 still gives a visible dot of 3, and
    // width 32 fills the limit, be it 16 or 22.
    EXPECT_EQ(PdfEditRules::dotDiameter(0, 16), 3);
    EXPECT_EQ(PdfEditRules::dotDiameter(10, 16), 9);
    EXPECT_EQ(PdfEditRules::dotDiameter(32, 16), 16);
    EXPECT_EQ(PdfEditRules::dotDiameter(32, 22), 22);
}

TEST(PdfViewLayout, FitsCentresAndScrolls)
{
    // A margin of 8 on each side comes off first: (816 - 16) / 400 and (616 - 16) / 300 both give
    // 2.
    EXPECT_DOUBLE_EQ(PdfViewLayout::fitScale({ 816, 616 }, { 400, 300 }), 2.0);
    // The width alone would allow 1000 / 400 = 2.5, but the smaller ratio wins so that the whole
    // page fits.
    EXPECT_DOUBLE_EQ(PdfViewLayout::fitScale({ 1016, 616 }, { 400, 300 }), 2.0) << "the height limits";
    // The scaled page is 800 x 600, so the spare width is split evenly: (1016 - 800) / 2 = 108.
    // The height leaves just the margin, (616 - 600) / 2 = 8.
    EXPECT_EQ(PdfViewLayout::pageRect({ 1016, 616 }, { 400, 300 }, 2, { 0, 0 }), QRectF(108, 8, 800, 600));
    // Larger than the view: from the margin, moved by the scroll offset.
    EXPECT_EQ(PdfViewLayout::pageRect({ 500, 400 }, { 400, 300 }, 2, { 30, 50 }), QRectF(-22, -42, 800, 600));
    EXPECT_EQ(PdfViewLayout::contentSize({ 400, 300 }, 2), QSizeF(816, 616));
}

TEST(PageTranslation, HangulSyllablesDecideTheTarget)
{
    struct Case {
        QString text;
        bool hangul;
    };
    const Case cases[] = {
        { QString::fromUtf8("안녕하세요"), true }, { "Hello", false }, { QString::fromUtf8("こんにちは"), false },
        { QString::fromUtf8("Mixed text with one 가 syllable"), true },
        { QString::fromUtf8("ㄱㄴㄷ ㅏㅑ"), false }, // compatibility jamo alone
        { QString::fromUtf8("힣"), true }, // U+D7A3, the last syllable
        { QString::fromUtf8("\u1100\u1161"), false }, // conjoining jamo, not precomposed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PageTranslation::containsHangulSyllable(c.text), c.hangul) << c.text.toStdString();
        const QUrlQuery query(PageTranslation::address(PageTranslation::defaultBase, c.text));
        // One Hangul syllable anywhere is enough to translate into English; everything else goes
        // into Korean.
        EXPECT_EQ(query.queryItemValue("tl"), c.hangul ? "en" : "ko");
    }
}

TEST(PageTranslation, AddressHasTheItemsInOrderPercentEncoded)
{
    const QUrl url = PageTranslation::address("https://translate.google.com/", QString::fromUtf8("a+b&c=d 한#?"));
    // Plus, ampersand, equals and hash must be escaped, or they would be read as a space, as
    // separators or as the start of a fragment and change the text.
    EXPECT_EQ(url.toEncoded(),
        "https://translate.google.com/?sl=auto&tl=en&text=a%2Bb%26c%3Dd%20%ED%95%9C%23%3F&op=translate");
    // Only the scheme and host of the base survive here; its path, query and fragment are
    // replaced.
    EXPECT_EQ(PageTranslation::address("https://mirror.example/some/path?x=1#top", "hi").toEncoded(),
        "https://mirror.example/?sl=auto&tl=ko&text=hi&op=translate");
    // Bases with a file or javascript scheme yield an invalid URL, so they never become an address
    // to open.
    EXPECT_FALSE(PageTranslation::address("file:///etc/passwd", "hi").isValid());
    EXPECT_FALSE(PageTranslation::address("javascript:alert(1)", "hi").isValid());

    EXPECT_EQ(PageTranslation::base(), PageTranslation::defaultBase);
    Defaults::set(PageTranslation::baseKey, "https://translate.example/");
    EXPECT_EQ(PageTranslation::base(), "https://translate.example/");
    // The setting outlives this test, so it is removed to let later ones see the default base
    // again.
    Defaults::remove(PageTranslation::baseKey);
}

TEST(PageTranslation, TheCutCountsUserPerceivedCharacters)
{
    EXPECT_EQ(PageTranslation::firstCharacters(QString(5000, 'a'), 4000).size(), 4000);
    // A decomposed syllable (two code units) and an emoji with a skin tone
    // (four code units) each count once.
    const QString decomposed = QString::fromUtf8("\u1100\u1161");
    const QString emoji = QString::fromUtf8("👍🏽");
    // 2500 pairs make 5000 perceived characters in 15000 code units. A cut at 4000 keeps 2000
    // pairs, or 12000 units.
    QString text;
    for (int i = 0; i < 2500; ++i)
        text += decomposed + emoji;
    const QString cut = PageTranslation::firstCharacters(text, 4000);
    EXPECT_EQ(cut.size(), 2000 * (2 + 4));
    // Ending on the full emoji shows that the cut did not split a surrogate pair or drop the skin
    // tone.
    EXPECT_TRUE(cut.endsWith(emoji));
    EXPECT_EQ(PageTranslation::firstCharacters("short", 4000), "short");
    // address() makes the same cut itself, so callers can pass it text of any length.
    const QUrlQuery query(PageTranslation::address(PageTranslation::defaultBase, QString(5000, 'x')));
    EXPECT_EQ(query.queryItemValue("text").size(), 4000);
}

namespace {

// A one-page PDF with the given lines drawn by Qt; as text, or as a picture
// (a scan without a text layer).
QString pagePdf(const QString& path, const QStringList& lines, bool asPicture)
{
    QPdfWriter writer(path);
    // At 72 dots per inch one painter unit is one point, so the coordinates below are page points
    // on the 500 x 300 page.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(500, 300), QPageSize::Point));
    writer.setPageMargins({});
    QPainter painter(&writer);
    QFont font("Noto Sans CJK KR");
    font.setPixelSize(28);
    if (asPicture) {
        // Twice the page size for sharper letters. The font size and offsets are doubled as well,
        // so the lines land where the text variant puts them: 60 and 140 here match 30 and 70
        // there.
        QImage picture(1000, 600, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter p(&picture);
        p.setFont(QFont(font.family(), -1));
        QFont big = font;
        big.setPixelSize(56);
        p.setFont(big);
        p.setPen(Qt::black);
        for (int i = 0; i < lines.size(); ++i)
            p.drawText(QPointF(60, 140 + i * 120), lines[i]);
        p.end();
        painter.drawImage(QRectF(0, 0, 500, 300), picture);
    } else {
        painter.setFont(font);
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QPointF(30, 70 + i * 60), lines[i]);
    }
    // Ending the painter completes the PDF, so the caller can open the path at once.
    painter.end();
    return path;
}

struct Recorded {
    QStringList toasts;
    QList<QUrl> opened;
    int recognitions = 0;
};

PageTranslation::Services recording(Recorded& r, std::function<QStringList(const QImage&)> recognize)
{
    PageTranslation::Services s;
    s.toast = [&r](const QString& text) { r.toasts << text; };
    s.open = [&r](const QUrl& url, std::function<void()>) { r.opened << url; };
    s.recognize = [&r, recognize](const QImage& image) {
        ++r.recognitions;
        return recognize(image);
    };
    return s;
}

} // namespace

TEST(PageTranslation, ThePagesTextGoesStraightToTheBrowser)
{
    QTemporaryDir folder;
    auto document = PdfDocument::open(pagePdf(folder.filePath("text.pdf"), { "Hello there" }, false)).document;
    ASSERT_TRUE(document);
    Recorded r;
    QObject context;
    PageTranslation::translate(*document, 0, &context, recording(r, [](const QImage&) { return QStringList(); }));
    // Checked without waiting: a page with a text layer is handled before translate() returns,
    // with no toast and no recognition.
    ASSERT_EQ(r.opened.size(), 1);
    EXPECT_EQ(QUrlQuery(r.opened[0]).queryItemValue("text"), "Hello there");
    EXPECT_EQ(r.recognitions, 0);
    EXPECT_TRUE(r.toasts.isEmpty());
}

namespace {

// The words of a two-column page: "L<line> w<k>" on the left, "R<line> w<k>" on
// the right, each line a sentence of its own, the two columns' lines level.
QString columnLine(QChar column, int line)
{
    QString text = QStringLiteral("%1%2").arg(column).arg(line, 2, 10, QChar('0'));
    for (int k = 1; k <= 9; ++k)
        text += QStringLiteral(" w%1").arg(k);
    return text + (line % 4 == 0 ? "." : "");
}

// A two-column page as Qt's PDF writer sets it: 7-pixel text, 9 points a line.
QString twoColumnPdf(const QString& path, int lines)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(600, 40 + 9 * lines), QPageSize::Point));
    writer.setPageMargins({});
    QPainter painter(&writer);
    QFont font("Liberation Sans");
    font.setPixelSize(7);
    painter.setFont(font);
    for (int i = 0; i < lines; ++i) {
        painter.drawText(QPointF(30, 30 + 9 * i), columnLine('L', i + 1));
        painter.drawText(QPointF(320, 30 + 9 * i), columnLine('R', i + 1));
    }
    painter.end();
    return path;
}

} // namespace

TEST(PageTranslation, TwoColumnsAreSentOneAfterTheOtherAndCutAtAWord)
{
    QTemporaryDir folder;
    const auto expected = [](int lines) {
        QStringList left, right;
        for (int i = 1; i <= lines; ++i) {
            left << columnLine('L', i);
            right << columnLine('R', i);
        }
        return left.join(' ') + '\n' + right.join(' ');
    };
    {
        auto document = PdfDocument::open(twoColumnPdf(folder.filePath("short.pdf"), 6)).document;
        ASSERT_TRUE(document);
        Recorded r;
        QObject context;
        PageTranslation::translate(*document, 0, &context, recording(r, [](const QImage&) { return QStringList(); }));
        ASSERT_EQ(r.opened.size(), 1);
        EXPECT_EQ(QUrlQuery(r.opened[0]).queryItemValue("text", QUrl::FullyDecoded), expected(6));
    }
    // 120 lines of about 30 characters a column: more than is sent.
    auto document = PdfDocument::open(twoColumnPdf(folder.filePath("long.pdf"), 120)).document;
    ASSERT_TRUE(document);
    const QString whole = expected(120);
    ASSERT_EQ(PageTranslation::pageText(*document, 0), whole);
    Recorded r;
    QObject context;
    PageTranslation::translate(*document, 0, &context, recording(r, [](const QImage&) { return QStringList(); }));
    ASSERT_EQ(r.opened.size(), 1);
    const QString sent = QUrlQuery(r.opened[0]).queryItemValue("text", QUrl::FullyDecoded);
    EXPECT_LE(sent.size(), PageTranslation::maximumCharacters);
    EXPECT_GT(sent.size(), PageTranslation::maximumCharacters - 200);
    EXPECT_TRUE(whole.startsWith(sent));
    EXPECT_TRUE(sent.endsWith('.')) << "after the last sentence that fits: " << sent.right(20).toStdString();
    EXPECT_FALSE(sent.contains("  "));
}

TEST(PageTranslation, TheSentPartEndsAfterASentenceOrAWord)
{
    const int limit = 40;
    struct Case {
        QString text;
        QString sent;
    };
    const Case cases[] = {
        { "Short enough.", "Short enough." },
        { "One sentence here. Two sentences here. Three sentences.", "One sentence here. Two sentences here." },
        // The last sentence end would keep under half: the last whole word instead.
        { "Tiny. Then a very long run of words without any end at all", "Tiny. Then a very long run of words" },
        { "words words words words words words words words", "words words words words words words" },
        { QString::fromUtf8("가나다라 마바사 아자차카 타파하 가나다라 마바사 아자차카"),
            QString::fromUtf8("가나다라 마바사 아자차카 타파하 가나다라 마바사 아자차카") },
        { QString(50, 'x'), QString(40, 'x') }, // no word ends: cut where the limit is
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageTranslation::sentPart(c.text, limit), c.sent) << c.text.toStdString();
    const QString korean = QString::fromUtf8("가나다라 마바사 ").repeated(6);
    EXPECT_EQ(PageTranslation::sentPart(korean, 38), QString::fromUtf8("가나다라 마바사 ").repeated(4).trimmed());
}

TEST(PageTranslation, WithoutABrowserTheTextAndTheAddressGoToTheClipboard)
{
    QTemporaryDir folder;
    auto document = PdfDocument::open(pagePdf(folder.filePath("text.pdf"), { "Hello there" }, false)).document;
    ASSERT_TRUE(document);
    const QByteArray path = qgetenv("PATH"), browser = qgetenv("BROWSER");
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        qputenv("BROWSER", browser);
    });
    qunsetenv("BROWSER");
    const QString opened = folder.filePath("opened.txt");
    const auto withOpener = [&](const QByteArray& script) {
        const QString bin = folder.filePath("bin");
        QDir().mkpath(bin);
        QFile::remove(bin + "/xdg-open");
        if (!script.isEmpty()) {
            QFile file(bin + "/xdg-open");
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n" + script + "\n");
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(bin));
    };
    const QString failure = "No browser could be opened · the text and the address are on the clipboard";
    const QUrl url = PageTranslation::address(PageTranslation::defaultBase, "Hello there");

    // No xdg-open, no browser at all; then an xdg-open that finds no handler.
    for (const QByteArray& script : { QByteArray(), QByteArray("exit 3") }) {
        SCOPED_TRACE(script.constData());
        withOpener(script);
        QGuiApplication::clipboard()->clear();
        QStringList toasts;
        auto services = PageTranslation::systemServices();
        services.toast = [&toasts](const QString& text) { toasts << text; };
        QObject context;
        PageTranslation::translate(*document, 0, &context, services);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.isEmpty(); }, 10000));
        EXPECT_EQ(toasts, QStringList({ failure }));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hello there\n\n" + QString::fromLatin1(url.toEncoded()));
    }

    // An xdg-open that hands the address on: nothing more is said.
    withOpener("printf '%s' \"$1\" > '" + QFile::encodeName(opened) + "'");
    QStringList toasts;
    auto services = PageTranslation::systemServices();
    services.toast = [&toasts](const QString& text) { toasts << text; };
    QObject context;
    PageTranslation::translate(*document, 0, &context, services);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(opened).size() > 0; }, 10000));
    EXPECT_EQ(QUrl(QString::fromLatin1(PdfTestFiles::bytesOf(opened))), url);
    QTest::qWait(300);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST(PageTranslation, APageWithoutTextIsReadOnAWorkerThread)
{
    QTemporaryDir folder;
    // Only spaces in the text layer: still read by recognition.
    auto blank = PdfDocument::open(pagePdf(folder.filePath("blank.pdf"), { "   " }, false)).document;
    ASSERT_TRUE(blank);
    {
        Recorded r;
        QObject context;
        QSize seen;
        PageTranslation::translate(*blank, 0, &context, recording(r, [&seen](const QImage& image) {
            seen = image.size();
            return QStringList();
        }));
        // The wait keeps the event loop running so that the worker's result can be delivered. The
        // first toast announces the reading and the second reports its empty result.
        ASSERT_TRUE(QTest::qWaitFor([&] { return r.toasts.size() == 2; }, 10000));
        EXPECT_EQ(r.toasts, QStringList({ "Reading the page…", "No text found" }));
        EXPECT_TRUE(r.opened.isEmpty());
        // The 500 x 300 page is scaled by its longer side: 1800 / 500 = 3.6, and 300 x 3.6 = 1080.
        EXPECT_EQ(seen, QSize(1800, 1080)) << "fitted into 1800 x 1800";
    }
    {
        Recorded r;
        QObject context;
        PageTranslation::translate(*blank, 0, &context, recording(r, [](const QImage&) {
            return QStringList({ QString::fromUtf8("첫 줄"), "second line" });
        }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !r.opened.isEmpty(); }, 10000));
        // Recognised lines are joined with a line break, which is compared as a real character
        // only when the value is fully decoded.
        EXPECT_EQ(
            QUrlQuery(r.opened[0]).queryItemValue("text", QUrl::FullyDecoded), QString::fromUtf8("첫 줄\nsecond line"));
        EXPECT_EQ(QUrlQuery(r.opened[0]).queryItemValue("tl"), "en");
    }
    {
        // The window closed while the page was read: nothing is said or opened.
        Recorded r;
        // Held by pointer so that it can be destroyed while recognition is still running.
        auto context = std::make_unique<QObject>();
        QSemaphore started;
        PageTranslation::translate(*blank, 0, context.get(), recording(r, [&started](const QImage&) {
            started.release();
            QThread::msleep(200);
            return QStringList({ "late" });
        }));
        // Blocks until recognition has begun, so the context disappears during the work and not
        // before it.
        started.acquire();
        context.reset();
        // Longer than the 200 ms of work, so a late result has time to show up if it is not
        // dropped. It also keeps r and the semaphore alive while the worker uses them.
        QTest::qWait(600);
        EXPECT_TRUE(r.opened.isEmpty());
        EXPECT_EQ(r.toasts, QStringList({ "Reading the page…" }));
    }
}

TEST(TextRecognition, ReadsKoreanAndEnglishOnAScannedPage)
{
    QTemporaryDir folder;
    auto scan = PdfDocument::open(
        pagePdf(folder.filePath("scan.pdf"), { QString::fromUtf8("안녕하세요 여러분"), "Quillmere notes" }, true))
                    .document;
    ASSERT_TRUE(scan);
    // An empty text layer proves that the words found below come from the picture alone.
    EXPECT_TRUE(scan->text(0).trimmed().isEmpty());
    // The same 3.6 scale that page translation reaches for a page 500 points wide.
    const QImage image = scan->render(0, 1800.0 / 500.0);
    const QStringList lines = TextRecognition::recognizeLines(image, { "ko-KR", "en-US" });
    // Asserted, not just expected, because the next checks index both lines.
    ASSERT_EQ(lines.size(), 2) << lines.join(" | ").toStdString();
    // Spaces are taken out first, since recognition may put them between syllables.
    EXPECT_TRUE(QString(lines[0]).remove(' ').contains(QString::fromUtf8("안녕하세요"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("Quillmere")) << lines[1].toStdString();
    // A null image gives an empty list instead of an error.
    EXPECT_TRUE(TextRecognition::recognizeLines(QImage(), { "ko-KR" }).isEmpty());
    // Model names follow the order of the requested languages and are joined with a plus sign.
    EXPECT_EQ(TextRecognition::modelsFor({ "ko-KR", "en-US" }), "kor+eng");
}
