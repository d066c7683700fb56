// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/ThumbnailGrid.h"

#include "library/ThumbnailLoader.h"
#include "platform/SymbolIcons.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double cornerRadius = 8;
constexpr double captionSize = 12;

} // namespace

ThumbnailGrid::ThumbnailGrid(ThumbnailLoader& loader, QWidget* parent)
    : QWidget(parent)
    , m_loader(loader)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ThumbnailGrid::setThumbs(std::vector<Thumb> thumbs)
{
    m_thumbs = std::move(thumbs);
    m_indexOfPage.clear();
    for (size_t i = 0; i < m_thumbs.size(); ++i)
        m_indexOfPage.insert(m_thumbs[i].page, int(i));
    m_grid = {};
    m_fetchedView = {};
    m_fetchedSize = {};
    update();
}

// Rounds up so that a picture is never smaller than its box in device pixels: a width of 100.5 at
// a ratio of 1.5 is 150.75 and becomes 151.
QSize ThumbnailGrid::pictureSize() const
{
    const QRectF box = imagesLayout::pictureBox(m_grid.thumbSize);
    const double ratio = devicePixelRatioF();
    return { int(std::ceil(box.width() * ratio)), int(std::ceil(box.height() * ratio)) };
}

void ThumbnailGrid::place(const imagesLayout::Grid& grid)
{
    m_grid = grid;
    resize(grid.size.toSize());
    fetchNearView();
    update();
}

void ThumbnailGrid::fetchNearView()
{
    const QRect view = isVisible() ? visibleRegion().boundingRect() : QRect();
    const QSize pixels = pictureSize();
    if (view == m_fetchedView && pixels == m_fetchedSize)
        return;
    m_fetchedView = view;
    m_fetchedSize = pixels;
    QStringList near;
    if (!view.isEmpty()) {
        const QRectF area = QRectF(view).adjusted(0, -view.height(), 0, view.height());
        for (size_t i = 0; i < m_grid.frames.size() && i < m_thumbs.size(); ++i) {
            if (m_grid.frames[i].intersects(area))
                near << m_thumbs[i].page;
        }
    }
    m_loader.keepOnly(near, pixels);
    for (const QString& page : near)
        (void)m_loader.thumbnail(page, pixels);
}

void ThumbnailGrid::redraw(int index)
{
    if (index >= 0 && size_t(index) < m_grid.frames.size())
        update(m_grid.frames[size_t(index)].toAlignedRect());
}

void ThumbnailGrid::arrived(const QString& page)
{
    // A picture of a page no longer in the grid looks up as -1, which redraw ignores.
    redraw(m_indexOfPage.value(page, -1));
}

int ThumbnailGrid::thumbAt(QPointF point) const
{
    for (size_t i = 0; i < m_grid.frames.size() && i < m_thumbs.size(); ++i) {
        if (m_grid.frames[i].contains(point))
            return int(i);
    }
    return -1;
}

void ThumbnailGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    fetchNearView();
    const QRectF dirty = event->rect();
    int drawn = 0;
    int withPicture = 0;
    for (size_t i = 0; i < m_grid.frames.size() && i < m_thumbs.size(); ++i) {
        if (!m_grid.frames[i].intersects(dirty))
            continue;
        ++drawn;
        if (paintThumb(painter, m_thumbs[i], m_grid.frames[i]))
            ++withPicture;
    }
    if (onPainted)
        onPainted(drawn, withPicture);
}

void ThumbnailGrid::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    fetchNearView();
}

bool ThumbnailGrid::paintThumb(QPainter& painter, const Thumb& thumb, const QRectF& frame)
{
    painter.save();
    painter.translate(frame.topLeft());
    const QRectF bounds(QPointF(0, 0), frame.size());
    QPainterPath rounded;
    rounded.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.setClipPath(rounded);

    const QColor accent = palette().color(QPalette::Highlight);
    QColor fill = accent;
    fill.setAlphaF(0.18f);
    painter.fillRect(bounds, thumb.selected ? fill : palette().color(QPalette::Window));

    const QRectF box = imagesLayout::pictureBox(frame.size());
    painter.fillRect(box, QColor::fromRgbF(0.92f, 0.92f, 0.92f));
    // The size must equal the one place asked for, because it is part of the cache key. An
    // unreadable page gives a null image: its box stays grey, yet it counts as having its picture.
    const std::optional<QImage> picture = m_loader.thumbnail(thumb.page, pictureSize(), true);
    if (picture && picture->width() > 0) {
        // Fits the whole picture and centres it: 400 by 300 in a box of 100 by 100 is drawn at 100
        // by 75, 12.5 below the top.
        const QSizeF size = QSizeF(picture->size()).scaled(box.size(), Qt::KeepAspectRatio);
        painter.drawImage(
            QRectF(QPointF(0, 0), size).translated(box.center() - QPointF(size.width(), size.height()) / 2), *picture);
    }

    QFont font = this->font();
    font.setPixelSize(int(captionSize));
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    const double line = QFontMetricsF(font).height();
    painter.drawText(
        QRectF(0, bounds.height() - 5 - line, bounds.width(), line), Qt::AlignHCenter | Qt::AlignBottom, thumb.caption);

    if (thumb.selected) {
        painter.setClipping(false);
        painter.setPen(QPen(accent, 3));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen's width of 3, which keeps the outline inside the frame that
        // redraw repaints.
        painter.drawRoundedRect(bounds.adjusted(1.5, 1.5, -1.5, -1.5), cornerRadius, cornerRadius);
        const QPixmap mark = SymbolIcons::pixmap("checkmark.circle.fill", 22, accent, devicePixelRatioF());
        painter.drawPixmap(QPointF(bounds.width() - 28, 6), mark);
    }
    painter.restore();
    return picture.has_value();
}

void ThumbnailGrid::mousePressEvent(QMouseEvent* event)
{
    press(event, 1);
}

void ThumbnailGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends this event in place of the second press, so a double click reports 1 and then 2.
    press(event, 2);
}

void ThumbnailGrid::press(QMouseEvent* event, int clickCount)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = thumbAt(event->position());
    if (index >= 0 && onClick)
        onClick(index, clickCount);
}
