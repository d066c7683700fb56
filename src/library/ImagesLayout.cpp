// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/ImagesLayout.h"

#include "shell/Language.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace imagesLayout {

Grid grid(double thumbWidth, QSizeF content, int count)
{
    const double s = thumbWidth;
    // Never narrower than one thumbnail with a gap on either side, so a tiny viewport still gets a
    // full column.
    const double width = content.width() > s + 24 ? content.width() : s + 24;
    Grid result;
    // Each column takes its width plus one gap, after the leading gap is removed. With thumbnails
    // of 220 in a width of 1060 that is 1048 / 232 = 4.5, so 4 columns.
    result.columns = std::max(1, int(std::floor((width - gap) / (s + gap))));
    result.thumbSize = QSizeF(s, s * 0.62 + 26);
    const double t = result.thumbSize.height();
    double bottom = 0;
    for (int i = 0; i < count; ++i) {
        const int column = i % result.columns;
        const int row = i / result.columns;
        // At width 220 the height is 162.4, so the fifth of those thumbnails starts the second row
        // at x 12, y 186.4.
        const QRectF frame(gap + column * (s + gap), gap + row * (t + gap), s, t);
        result.frames.push_back(frame);
        bottom = frame.bottom();
    }
    const double height = count > 0 ? bottom + gap : gap;
    // A short grid is stretched to the visible height.
    result.size = QSizeF(width, std::max(content.height(), height));
    return result;
}

QRectF pictureBox(QSizeF thumbSize)
{
    // 6 points in from the sides and the top, 24 from the bottom for the caption.
    return { 6, 6, thumbSize.width() - 12, thumbSize.height() - 30 };
}

QString countText(int selected, int total)
{
    if (selected == 0)
        return localized(QString::number(total) + "장", QString::number(total) + (total == 1 ? " image" : " images"));
    return localized(QString::number(selected) + "장 선택", QString::number(selected) + " selected");
}

QString trashQuestion(int count)
{
    const QString n = QString::number(count);
    return localized(
        n + "장을 휴지통으로 옮길까요?", "Move " + n + (count == 1 ? " image" : " images") + " to the Trash?");
}

QString trashNote(int count)
{
    return localized("휴지통에서 되살릴 수 있어요.",
        count == 1 ? "You can restore it from the Trash." : "You can restore them from the Trash.");
}

QString caption(const QString& fileBaseName)
{
    const QStringList pieces = fileBaseName.split('-', Qt::SkipEmptyParts);
    // Names with fewer than three pieces are not times and are shown unchanged.
    if (pieces.size() >= 3)
        return pieces[0] + ":" + pieces[1] + ":" + pieces[2].left(2);
    return fileBaseName;
}

QString dayTitle(const QDateTime& date)
{
    return QLocale().toString(date.toLocalTime().date(), isKorean() ? "yyyy년 M월 d일 (ddd)" : "ddd, MMM d, yyyy");
}

QString bundleTitle(const QDateTime& date, int pageCount)
{
    return "   " + date.toLocalTime().toString("HH:mm:ss") + "  (" + QString::number(pageCount) + ")";
}

QString dayBundleTitle(const QDate& day, int pageCount)
{
    const QString shown = isKorean() ? QLocale(QLocale::Korean).toString(day, "M월 d일")
                                     : QLocale(QLocale::English).toString(day, "MMM d");
    return "   " + shown + "  (" + QString::number(pageCount) + ")";
}

std::optional<QDate> dayOfBundle(const QString& url)
{
    const QString name = url.section('/', -1);
    const QDate day = QDate::fromString(name, "yyyy-MM-dd");
    if (!day.isValid() || name.size() != 10)
        return std::nullopt;
    return day;
}

std::vector<PopupEntry> popupEntries(const std::vector<Bundle>& bundles)
{
    std::vector<PopupEntry> entries;
    std::optional<QString> lastDay;
    for (const Bundle& bundle : bundles) {
        const QString day = dayTitle(bundle.date);
        if (day != lastDay) {
            entries.push_back({ day, {}, {} });
            lastDay = day;
        }
        const std::optional<QDate> ownDay = dayOfBundle(bundle.url);
        entries.push_back(
            { ownDay ? dayBundleTitle(*ownDay, bundle.pageCount) : bundleTitle(bundle.date, bundle.pageCount),
                bundle.url, bundle.date });
    }
    return entries;
}

std::optional<int> chosenEntry(const std::vector<PopupEntry>& entries, const QString& remembered, const QDate& today)
{
    if (!remembered.isEmpty()) {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].url == remembered)
                return int(i);
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        // Day headers have no url and are skipped, so the result is always a bundle.
        if (!entries[i].url.isEmpty() && entries[i].date.toLocalTime().date() == today)
            return int(i);
    }
    return std::nullopt;
}

QStringList pagesForOutput(const QStringList& pages, const std::vector<bool>& selected)
{
    QStringList chosen;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // Pages beyond the end of `selected` count as not selected.
        if (size_t(i) < selected.size() && selected[size_t(i)])
            chosen << pages[i];
    }
    if (chosen.isEmpty())
        chosen = pages;
    // Reversed after the fallback, so a selection and the full list both come out oldest first.
    std::reverse(chosen.begin(), chosen.end());
    return chosen;
}

QString exportName(const QString& popupTitle)
{
    // "   14:05:09  (3)" becomes "Quillmere 14-05-09  (3).pdf".
    QString name = "Quillmere " + popupTitle.trimmed() + ".pdf";
    name.replace(':', '-');
    return name;
}

} // namespace imagesLayout
