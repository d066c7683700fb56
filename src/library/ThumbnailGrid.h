// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The images window's grid: one view that draws every thumbnail of the shown
// bundle in the frames of imagesLayout::grid (a thousand pages cost one
// widget, not a thousand). Pictures come from the ThumbnailLoader; the grid
// asks for the ones near its view, lets the loader keep only those, and
// redraws a thumbnail when its picture arrives.

#include "library/ImagesLayout.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class ThumbnailLoader;

struct Thumb {
    QString page;
    QString caption;
    bool selected = false;
};

class ThumbnailGrid : public QWidget {
public:
    explicit ThumbnailGrid(ThumbnailLoader& loader, QWidget* parent = nullptr);

    void setThumbs(std::vector<Thumb> thumbs);
    [[nodiscard]] const std::vector<Thumb>& thumbs() const { return m_thumbs; }
    [[nodiscard]] std::vector<Thumb>& thumbs() { return m_thumbs; }
    // Places the thumbnails and resizes the grid, and asks for the pictures near the view.
    void place(const imagesLayout::Grid& grid);
    [[nodiscard]] const imagesLayout::Grid& grid() const { return m_grid; }
    // The pixel size pictures are decoded at for the current thumbnail size.
    [[nodiscard]] QSize pictureSize() const;
    void redraw(int index);
    // A picture arrived: redraws the thumbnails of that page.
    void arrived(const QString& page);

    // A press on thumbnail `index`; `clickCount` is 2 for the second press of a double click.
    std::function<void(int index, int clickCount)> onClick;
    // Called after the thumbnails in view were drawn, with how many showed a picture.
    std::function<void(int drawn, int withPicture)> onPainted;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void press(QMouseEvent* event, int clickCount);
    [[nodiscard]] int thumbAt(QPointF point) const;
    // Asks for the pictures of the thumbnails in view and a view's height
    // above and below it, and lets the loader keep only those (none while
    // the grid is hidden).
    void fetchNearView();
    // Draws one thumbnail in `frame`; true when its picture was there.
    bool paintThumb(QPainter& painter, const Thumb& thumb, const QRectF& frame);

    ThumbnailLoader& m_loader;
    std::vector<Thumb> m_thumbs;
    QHash<QString, int> m_indexOfPage;
    imagesLayout::Grid m_grid;
    // The view and picture size the pictures were last asked for.
    QRect m_fetchedView;
    QSize m_fetchedSize;
};
