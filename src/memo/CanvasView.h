// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drawing surface: holds the items, draws them and turns mouse and key
// input into new, erased, moved, undone and redone items by the host's tool.
//
// Items are kept in the page's y-up points (origin at the lower-left corner).
// On an overlay the page is the widget itself; the editor shows a page of its
// own size at a magnification, and input, painting and the text field are
// scaled by it. Finished items are cached in an image at the device pixel ratio.
// A pen stroke in progress lives in a layer of its own: once a frame, the
// points added since the last one are drawn there and only their area is
// repainted, so a motion costs the same however long the stroke already is.
// The laser pointer follows the pointer while its tool is chosen, pressed or
// not, and is never one of the items.

#include "memo/LaserTrail.h"
#include "model/MemoItem.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

class CanvasHost;
class CanvasTextField;
class StrokePointer;

class CanvasView : public QWidget {
    Q_OBJECT
public:
    explicit CanvasView(QWidget* parent = nullptr);
    ~CanvasView() override;

    [[nodiscard]] const std::vector<MemoItem>& items() const { return m_items; }
    // Replaces the items and forgets the undo history; only while no gesture runs.
    void setItems(std::vector<MemoItem> items);
    // Steps that undo and redo can take.
    [[nodiscard]] size_t undoCount() const { return m_undo.size(); }
    [[nodiscard]] size_t redoCount() const { return m_redo.size(); }
    [[nodiscard]] const std::optional<MemoItem>& current() const { return m_current; }

    // The host is not owned; it must outlive the canvas or be reset to null.
    void setHost(CanvasHost* host) { m_host = host; }
    [[nodiscard]] CanvasHost* host() const { return m_host; }

    // Drawn stretched under the items (the editor's page image).
    void setBackground(const QImage& image);

    // A page of its own size in points, shown at the magnification: the view
    // resizes itself to page x magnification. Without a page the view's size
    // is the page.
    void setPageSize(QSizeF points);
    [[nodiscard]] QSizeF pageSize() const;
    void setMagnification(double magnification);
    [[nodiscard]] double magnification() const { return m_magnification; }
    // While active without a background, the view is tinted at 1 % so that it
    // visibly takes the mouse over the whole display.
    void setActive(bool active);
    // Translucent strokes drawn opaque, lightened (a window without a compositor
    // cannot show them see-through).
    void setOpaqueTranslucency(bool opaque);
    [[nodiscard]] bool isActive() const { return m_active; }

    // Pen strokes read their motions through `pointer` (not owned) when it
    // can take them from Qt.
    void setStrokePointer(StrokePointer* pointer) { m_strokePointer = pointer; }

    // Closes an open text field, turning a non-empty text into a text item.
    void commitText();
    void undo();
    void redo();
    // Removes everything without keeping typed text; does not report a change.
    void clear();
    // Anything on the canvas: an item, a stroke in progress or typed text.
    [[nodiscard]] bool hasStrokes() const;
    [[nodiscard]] bool isEditingText() const { return m_editor != nullptr; }
    [[nodiscard]] CanvasTextField* textField() const { return m_editor; }
    // The host chose another tool: the laser pointer goes when it is not the laser.
    void toolChanged();
    [[nodiscard]] const LaserTrail& laser() const { return m_laser; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // One undoable step: items added, which stay in m_items until undone, or
    // items the eraser took, held here until the erase is undone. `places` are
    // ascending indices into m_items as it was with the items in it.
    struct Edit {
        bool erased = false;
        std::vector<size_t> places;
        std::vector<MemoItem> items; // while off the canvas, in the order of `places`
    };

    // From page points (y up) to the widget's y-down pixels.
    [[nodiscard]] QTransform pageTransform() const;
    [[nodiscard]] QPointF localPoint(QPointF qtPoint) const;
    // Repaints an area given in y-up page points.
    void updateLocal(const QRectF& area);
    void fitToPage();
    // Puts the open text field over its frame at the current magnification.
    void placeTextField();
    // The window handed to the host: the overlay this canvas fills, if any.
    [[nodiscard]] QWidget* overlayWindow() const;
    void itemsChanged(); // anything but an appended item: the cache is rebuilt
    void appendItem(MemoItem item);
    void eraseAt(QPointF point);
    void openTextField(QPointF point);
    void closeTextField();
    void recordAdded();
    void takeOff(Edit& edit);
    void putBack(Edit& edit);
    void editsChanged();
    void renderCache();
    void paintIntoCache(const MemoItem& item);
    void drawItem(QPainter& painter, const MemoItem& item) const;
    // The pen stroke's layer, sized to the view; a new size replays the stroke.
    void ensureStrokeLayer();
    // Draws the stroke's points not yet in the layer, adding their area to
    // the damage; showStrokeTail also repaints the damage.
    void drawStrokeTail();
    void showStrokeTail();
    // At the stroke's end: the layer drawn onto the cache, which then shows
    // the finished stroke without drawing its path again; the area still to
    // repaint, or nothing when the cache must draw the stroke itself.
    std::optional<QRectF> bakeStrokeLayer();
    void clearStrokeLayer();
    void emptyStrokeLayer();
    // The whole stroke drawn again at its next showing, after a point went
    // in between those drawn.
    void redrawStrokeLayer();
    // The next showing of the drag in progress: at once after a quiet frame,
    // else at the end of the frame the last showing began.
    void scheduleStrokeShowing();
    void showFrame();
    // The shape being dragged: its end follows the pointer (Shift: turned to
    // 45° steps or made square), shown once a frame by repainting only the
    // pixels of its outline before and after.
    void reshape(bool constrained);
    void showShape();
    void finishShape();
    [[nodiscard]] QRegion shapeRegion(const MemoItem& shape) const;
    // A motion of the pen's drag at `time` (the server's, in ms), placed
    // among the stroke's points by its time.
    void extendStroke(QPointF widgetPoint, unsigned long time);
    void dropMotionsAfter(QPointF releasePoint, unsigned long releaseTime);
    [[nodiscard]] bool pointsLaser() const;
    void repaintLaser(const std::vector<QRectF>& areas);
    // The width of the current stroke's next point: at the pen's pressure
    // when it is drawn with pressure.
    [[nodiscard]] double nextPointWidth() const;

    std::vector<MemoItem> m_items;
    std::vector<Edit> m_undo;
    std::vector<Edit> m_redo;
    bool m_erasing = false; // an eraser drag is adding to the last edit of m_undo
    std::optional<MemoItem> m_current;
    std::optional<size_t> m_moving;
    QPointF m_lastPoint;
    CanvasTextField* m_editor = nullptr;
    QRectF m_editorFrame; // y-up page points
    double m_editorFontSize = 0;
    std::optional<QSizeF> m_page;
    double m_magnification = 1;
    CanvasHost* m_host = nullptr;
    QImage m_background;
    bool m_active = false;
    bool m_opaqueTranslucency = false;

    // Every finished item except the one being moved, which is drawn live.
    QImage m_cache;
    bool m_cacheValid = false;

    // The current pen stroke at full ink; painted at the stroke's alpha.
    QImage m_strokeLayer;
    QRect m_strokeLayerUsed; // device pixels holding ink, cleared after the stroke
    bool m_strokeInLayer = false;
    size_t m_layerPoints = 0; // points of the stroke drawn into the layer
    QRectF m_strokeDamage; // y-up local, drawn but not yet repainted
    static constexpr int strokeFrameMilliseconds = 16;
    QTimer m_strokeFrame; // the next showing of the stroke's new points
    QElapsedTimer m_strokeShown; // since the stroke's points were last shown
    StrokePointer* m_strokePointer = nullptr;
    std::vector<unsigned long> m_pointTimes; // of the current stroke's points
    bool m_motionsPastRelease = false; // the stroke's drag ended before the pointer was taken
    // The pressure of the last tablet event, which Qt hands on as a mouse event.
    std::optional<double> m_penPressure;
    std::optional<MemoItem> m_shapeShown; // the shape in progress as last shown
    QRegion m_shapeShownArea; // the pixels it covered then
    QPointF m_shapePointer; // where the pointer is, y-up local
    LaserTrail m_laser { [this](const std::vector<QRectF>& areas) { repaintLaser(areas); } }; // y-up page points
};
