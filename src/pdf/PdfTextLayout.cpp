// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf/PdfTextLayout.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace PdfTextLayout {

namespace {

// Gaps are measured in the height of the line's words (about a font size).
constexpr double kWordGap = 0.75; // wider than this is a column's gutter, not a space
constexpr double kLineGap = 0.9; // a taller gap between lines starts a new block

double overlap(double a0, double a1, double b0, double b1)
{
    return std::min(a1, b1) - std::max(a0, b0);
}

struct Block {
    std::vector<Line> lines;
    QRectF box;
};

std::vector<Line> makeLines(const std::vector<PdfWord>& words)
{
    std::vector<size_t> byLeft(words.size());
    std::iota(byLeft.begin(), byLeft.end(), size_t(0));
    std::stable_sort(
        byLeft.begin(), byLeft.end(), [&](size_t a, size_t b) { return words[a].box.left() < words[b].box.left(); });
    std::vector<Line> lines;
    for (const size_t i : byLeft) {
        const QRectF& w = words[i].box;
        Line* best = nullptr;
        double bestGap = 0;
        for (Line& line : lines) {
            const QRectF& last = words[line.words.back()].box;
            const double h = std::max(last.height(), w.height());
            const bool level
                = overlap(last.top(), last.bottom(), w.top(), w.bottom()) >= 0.5 * std::min(last.height(), w.height());
            const double gap = w.left() - last.right();
            if (level && gap >= -0.5 * h && gap <= kWordGap * h && (!best || std::abs(gap) < bestGap)) {
                best = &line;
                bestGap = std::abs(gap);
            }
        }
        if (!best) {
            lines.push_back({ {}, {}, false });
            best = &lines.back();
        }
        best->words.push_back(i);
        best->box = best->box.isNull() ? w : best->box.united(w);
    }
    return lines;
}

std::vector<Block> makeBlocks(std::vector<Line> lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        return a.box.top() < b.box.top() || (a.box.top() == b.box.top() && a.box.left() < b.box.left());
    });
    std::vector<Block> blocks;
    for (Line& line : lines) {
        const QRectF& f = line.box;
        std::vector<size_t> candidates;
        for (size_t b = 0; b < blocks.size(); ++b) {
            const QRectF& last = blocks[b].lines.back().box;
            const double h = std::max(last.height(), f.height());
            const double gap = f.top() - last.bottom();
            const bool below = gap >= -0.5 * std::min(last.height(), f.height()) && gap <= kLineGap * h;
            if (below && overlap(last.left(), last.right(), f.left(), f.right()) > 0)
                candidates.push_back(b);
        }
        // A line under two blocks (a footer under two columns) belongs to neither.
        if (candidates.size() == 1) {
            Block& block = blocks[candidates.front()];
            block.lines.push_back(std::move(line));
            block.box = block.box.united(f);
        } else {
            blocks.push_back({ { std::move(line) }, f });
        }
    }
    return blocks;
}

// The blocks split where no block covers a stretch of x (or of y): groups in order.
std::vector<std::vector<Block>> splitAlong(std::vector<Block> blocks, bool alongX)
{
    const auto start = [alongX](const Block& b) { return alongX ? b.box.left() : b.box.top(); };
    const auto end = [alongX](const Block& b) { return alongX ? b.box.right() : b.box.bottom(); };
    std::stable_sort(blocks.begin(), blocks.end(), [&](const Block& a, const Block& b) { return start(a) < start(b); });
    std::vector<std::vector<Block>> groups;
    double reach = 0;
    for (Block& block : blocks) {
        if (groups.empty() || start(block) > reach) {
            groups.emplace_back();
            reach = end(block);
        }
        reach = std::max(reach, end(block));
        groups.back().push_back(std::move(block));
    }
    return groups;
}

void order(std::vector<Block> blocks, std::vector<Block>& out)
{
    if (blocks.size() <= 1) {
        for (Block& b : blocks)
            out.push_back(std::move(b));
        return;
    }
    for (const bool alongX : { true, false }) {
        auto groups = splitAlong(blocks, alongX);
        if (groups.size() > 1) {
            for (auto& group : groups)
                order(std::move(group), out);
            return;
        }
    }
    // Blocks that overlap both ways: top to bottom.
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
        return a.box.top() < b.box.top() || (a.box.top() == b.box.top() && a.box.left() < b.box.left());
    });
    for (Block& b : blocks)
        out.push_back(std::move(b));
}

double distance(const QRectF& box, QPointF p)
{
    const double dx = std::max({ box.left() - p.x(), 0.0, p.x() - box.right() });
    const double dy = std::max({ box.top() - p.y(), 0.0, p.y() - box.bottom() });
    return std::hypot(dx, dy);
}

bool endsInBrokenWord(const QString& text)
{
    return text.size() >= 2 && (text.back() == '-' || text.back() == QChar(0x00AD)) && text[text.size() - 2].isLetter();
}

} // namespace

Layout arrange(const std::vector<PdfWord>& words)
{
    std::vector<Block> ordered;
    order(makeBlocks(makeLines(words)), ordered);
    Layout layout;
    for (Block& block : ordered) {
        for (size_t i = 0; i < block.lines.size(); ++i) {
            block.lines[i].startsBlock = i == 0;
            layout.lines.push_back(std::move(block.lines[i]));
        }
    }
    return layout;
}

QString text(const std::vector<PdfWord>& words, const Layout& layout)
{
    QString result;
    for (const Line& line : layout.lines) {
        QString shown;
        for (size_t k = 0; k < line.words.size(); ++k) {
            const PdfWord& word = words[line.words[k]];
            if (k > 0) {
                const PdfWord& before = words[line.words[k - 1]];
                if (before.spaceAfter || word.box.left() - before.box.right() > 0.15 * word.box.height())
                    shown += ' ';
            }
            shown += word.text.simplified();
        }
        if (shown.isEmpty())
            continue;
        if (result.isEmpty()) {
            result = shown;
        } else if (line.startsBlock) {
            result += '\n' + shown;
        } else if (endsInBrokenWord(result) && shown.front().isLower()) {
            result.chop(1);
            result += shown;
        } else {
            result += ' ' + shown;
        }
    }
    return result;
}

std::optional<size_t> wordAt(const std::vector<PdfWord>& words, QPointF point, double tolerance)
{
    std::optional<size_t> found;
    double best = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const QRectF grown = words[i].box.adjusted(-tolerance, -tolerance, tolerance, tolerance);
        const double d = QLineF(words[i].box.center(), point).length();
        if (grown.contains(point) && (!found || d < best)) {
            found = i;
            best = d;
        }
    }
    return found;
}

std::optional<size_t> nearestWord(const std::vector<PdfWord>& words, QPointF point)
{
    std::optional<size_t> found;
    double best = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const double d = distance(words[i].box, point);
        if (!found || d < best) {
            found = i;
            best = d;
        }
    }
    return found;
}

std::vector<QRectF> selectionBoxes(const std::vector<PdfWord>& words, const Layout& layout, size_t from, size_t to)
{
    // Each word's place in reading order.
    if (from >= words.size() || to >= words.size())
        return {};
    std::vector<size_t> place(words.size(), 0);
    size_t n = 0;
    for (const Line& line : layout.lines) {
        for (const size_t w : line.words) {
            if (w >= words.size())
                return {}; // a layout of other words
            place[w] = n++;
        }
    }
    const auto [first, last] = std::minmax(place[from], place[to]);
    std::vector<QRectF> boxes;
    n = 0;
    for (const Line& line : layout.lines) {
        QRectF box;
        for (const size_t w : line.words) {
            if (n >= first && n <= last)
                box = box.isNull() ? words[w].box : box.united(words[w].box);
            ++n;
        }
        if (!box.isNull())
            boxes.push_back(box);
    }
    return boxes;
}

} // namespace PdfTextLayout
