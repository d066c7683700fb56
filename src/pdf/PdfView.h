// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The document view of a PDF window: one page at a time on a grey ground,
// fitted to the view or at a chosen scale, the notes not yet saved drawn over
// it, the wheel scrolling the page and turning pages at its ends, links
// followed and words selected with the mouse when no tool takes it.

#include "formats/PdfDocument.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QUrl>

#include <functional>
#include <vector>

class PdfView : public QAbstractScrollArea {
public:
    explicit PdfView(QWidget* parent = nullptr);

    // Not owned; the view shows its first page. Null shows nothing.
    void setDocument(PdfDocument* document);
    [[nodiscard]] PdfDocument* document() const { return m_document; }
    // Redraws after the document's pages changed (saved, notes hidden).
    void documentChanged();

    [[nodiscard]] int currentPage() const { return m_page; }
    void goToPage(int page);
    void goToPreviousPage() { goToPage(m_page - 1); }
    void goToNextPage() { goToPage(m_page + 1); }

    // Scale in view points per page point; automatic scaling keeps the page
    // fitted as the view resizes.
    [[nodiscard]] bool autoScales() const { return m_autoScales; }
    void setAutoScales(bool on);
    [[nodiscard]] double scaleFactor() const { return m_scale; }
    void setScaleFactor(double scale);
    [[nodiscard]] double scaleFactorForSizeToFit() const;

    // Notes drawn over their pages until they are saved into the file.
    void setPendingAnnotations(std::vector<PdfAnnotation> annotations);

    // The current page's rectangle, and conversions between points of the
    // viewport and the current page's space.
    [[nodiscard]] QRectF pageRect() const;
    [[nodiscard]] QPointF toPage(QPointF viewportPoint) const;
    [[nodiscard]] QPointF fromPage(QPointF pagePoint) const;

    // One wheel event: scrolls within a page taller than the view, turns the
    // page at its ends (and always when the page fits).
    void turnByWheel(QWheelEvent* event);

    [[nodiscard]] QString selectedText() const;
    // The current page's words, display space.
    [[nodiscard]] const std::vector<PdfWord>& words() const { return m_words; }

    std::function<void()> onPageChanged;
    std::function<void(const QUrl&)> onOpenUrl;

    // Draws the page with the pending notes at `scale` device pixels per point.
    [[nodiscard]] static QImage composePage(
        const PdfDocument& document, int page, double scale, const std::vector<PdfAnnotation>& pending);
    // Paints notes given in page space onto a painter set to display space.
    static void paintAnnotations(
        QPainter& painter, const PdfPageGeometry& geometry, const std::vector<PdfAnnotation>& annotations, int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    [[nodiscard]] QPointF toDisplay(QPointF viewportPoint) const;
    [[nodiscard]] const PdfLink* linkAt(QPointF viewportPoint) const;
    void updateScrollBars();
    void pageChanged();

    PdfDocument* m_document = nullptr;
    int m_page = 0;
    bool m_autoScales = true;
    double m_scale = 1;
    std::vector<PdfAnnotation> m_pending;
    QImage m_rendered; // the current page at the current scale
    std::vector<PdfLink> m_links;
    std::vector<PdfWord> m_words;
    std::vector<size_t> m_selection; // indices into m_words
    std::optional<QPointF> m_pressAt; // display space
    bool m_dragged = false;
    int m_wheelRest = 0;
};
