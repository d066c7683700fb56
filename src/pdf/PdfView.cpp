// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf/PdfView.h"

#include "formats/PdfAppearance.h"
#include "formats/ShapeDrawing.h"
#include "library/HeaderDesign.h"
#include "pdf/PdfViewLayout.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTransform>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Page space to display space as one affine map.
QTransform pageToDisplay(const PdfPageGeometry& g)
{
    // An affine map is fixed by where the origin and the two unit vectors land. If toDisplay flips
    // y on a page 800 high, the origin maps to (0,800) and the y vector to (0,-1), so (10,700)
    // becomes (10,100).
    const QPointF o = g.toDisplay(QPointF(0, 0));
    const QPointF ex = g.toDisplay(QPointF(1, 0)) - o;
    const QPointF ey = g.toDisplay(QPointF(0, 1)) - o;
    return QTransform(ex.x(), ex.y(), ey.x(), ey.y(), o.x(), o.y());
}

} // namespace

PdfView::PdfView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is down, and the hover cursor for links
    // and words would not change.
    viewport()->setMouseTracking(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, HeaderDesign::page);
    palette.setColor(QPalette::Base, HeaderDesign::page);
    viewport()->setPalette(palette);
    viewport()->setAutoFillBackground(true);
}

void PdfView::setDocument(PdfDocument* document)
{
    m_document = document;
    m_page = 0;
    // Pending annotations carry page numbers of the old document, so they must not survive the
    // switch.
    m_pending.clear();
    documentChanged();
}

// For a document whose contents changed in place: it reloads even when the page number stays the
// same. If page index 9 was shown and 5 pages remain, the index becomes 4; an empty document gives
// 0.
void PdfView::documentChanged()
{
    if (m_document)
        m_page = std::clamp(m_page, 0, std::max(0, m_document->pageCount() - 1));
    pageChanged();
}

void PdfView::pageChanged()
{
    m_rendered = {};
    // The selection holds indexes into m_words, so it has to go before the words are replaced.
    m_selection.clear();
    m_links = m_document ? m_document->links(m_page) : std::vector<PdfLink>();
    m_words = m_document ? m_document->words(m_page) : std::vector<PdfWord>();
    // The fit depends on this page's size, and the scroll ranges below depend on the scale, so the
    // order matters.
    if (m_autoScales)
        m_scale = scaleFactorForSizeToFit();
    updateScrollBars();
    viewport()->update();
}

void PdfView::goToPage(int page)
{
    if (!m_document || page < 0 || page >= m_document->pageCount() || page == m_page)
        return;
    m_page = page;
    pageChanged();
    // Called last, so the listener sees the new page's links, words and scale. Requests for the
    // current page or one out of range never get here.
    if (onPageChanged)
        onPageChanged();
}

void PdfView::setAutoScales(bool on)
{
    m_autoScales = on;
    if (on)
        setScaleFactor(scaleFactorForSizeToFit());
}

// Leaves m_autoScales alone: while that is on, the next resize or page change fits the page again.
// An unchanged scale keeps the cached raster.
void PdfView::setScaleFactor(double scale)
{
    scale = std::clamp(scale, 0.05, 20.0);
    if (scale == m_scale)
        return;
    m_scale = scale;
    m_rendered = {};
    updateScrollBars();
    viewport()->update();
}

double PdfView::scaleFactorForSizeToFit() const
{
    if (!m_document)
        return 1;
    return PdfViewLayout::fitScale(viewport()->size(), m_document->geometry(m_page).displaySize());
}

// The list may cover several pages, as painting skips those of other pages. The cached raster
// stays valid because these are drawn on top of it.
void PdfView::setPendingAnnotations(std::vector<PdfAnnotation> annotations)
{
    m_pending = std::move(annotations);
    viewport()->update();
}

QRectF PdfView::pageRect() const
{
    if (!m_document)
        return {};
    return PdfViewLayout::pageRect(viewport()->size(), m_document->geometry(m_page).displaySize(), m_scale,
        QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

QPointF PdfView::toDisplay(QPointF viewportPoint) const
{
    // With the page's corner at (50,20) and scale 2, viewport point (150,120) becomes (50,50). The
    // floor of 0.01 prevents division by zero.
    return (viewportPoint - pageRect().topLeft()) / std::max(0.01, m_scale);
}

QPointF PdfView::toPage(QPointF viewportPoint) const
{
    return m_document ? m_document->geometry(m_page).toPage(toDisplay(viewportPoint)) : QPointF();
}

QPointF PdfView::fromPage(QPointF pagePoint) const
{
    if (!m_document)
        return {};
    // The reverse of toPage(): first to display space, then scaled and moved to where the page now
    // lies.
    return pageRect().topLeft() + m_document->geometry(m_page).toDisplay(pagePoint) * m_scale;
}

void PdfView::updateScrollBars()
{
    if (!m_document) {
        horizontalScrollBar()->setRange(0, 0);
        verticalScrollBar()->setRange(0, 0);
        return;
    }
    const QSizeF content = PdfViewLayout::contentSize(m_document->geometry(m_page).displaySize(), m_scale);
    const QSize view = viewport()->size();
    // Rounding up keeps the last partial pixel reachable: content 800.2 wide in a 600 view gives a
    // range of 201. A range of 0 means the page fits, which turnByWheel() relies on.
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(content.width())) - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(content.height())) - view.height()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(40);
}

void PdfView::paintAnnotations(
    QPainter& painter, const PdfPageGeometry& geometry, const std::vector<PdfAnnotation>& annotations, int page)
{
    const QTransform base = painter.transform();
    const QTransform toDisplay = pageToDisplay(geometry);
    for (const PdfAnnotation& a : annotations) {
        if (a.page != page)
            continue;
        if (a.kind == PdfAnnotationKind::ink) {
            painter.setTransform(toDisplay * base);
            if (a.paths.size() == 1 && !a.widths.empty())
                PdfAppearance::paintPressureInk(painter, a.paths.front(), a.widths, a.color, a.opacity);
            else
                PdfAppearance::paintInk(painter, a.paths, a.color, a.opacity, a.borderWidth.value_or(1.0));
        } else if (a.kind == PdfAnnotationKind::highlight) {
            painter.setTransform(toDisplay * base);
            PdfAppearance::paintHighlight(painter, a.quads, a.color, a.opacity);
        } else if (a.kind == PdfAnnotationKind::freeText) {
            // Upright as the page is shown: its box's top-left in display space.
            const QRectF shown = geometry.toDisplay(a.rect);
            painter.setTransform(QTransform::fromTranslate(shown.left(), shown.top()) * base);
            PdfAppearance::paintText(painter, QRectF(QPointF(0, 0), shown.size()), a.text, a.font, a.color);
        } else if (a.kind == PdfAnnotationKind::shape) {
            painter.setTransform(toDisplay * base);
            ShapeDrawing::paint(
                painter, a.shape, a.shapePoints.p1(), a.shapePoints.p2(), a.color, a.borderWidth.value_or(1.0));
        }
    }
    painter.setTransform(base);
}

QImage PdfView::composePage(
    const PdfDocument& document, int page, double scale, const std::vector<PdfAnnotation>& pending)
{
    QImage image = document.render(page, scale);
    if (image.isNull())
        return image;
    // Painting translucent ink needs a format that QPainter can blend on, whatever the renderer
    // returned.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Annotations are laid out at scale 1, so the painter must match the scale of the raster
    // beneath them.
    painter.scale(scale, scale);
    paintAnnotations(painter, document.geometry(page), pending, page);
    return image;
}

void PdfView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    if (!m_document)
        return;
    const QRectF rect = pageRect();
    const double dpr = devicePixelRatioF();
    if (m_rendered.isNull()) {
        // Rendered in device pixels but drawn in logical ones: scale 1.5 on a ratio of 2 renders
        // at 3 and still covers the page rectangle. Whatever changes page or scale must clear
        // m_rendered, or the old raster would be shown.
        m_rendered = m_document->render(m_page, m_scale * dpr);
        m_rendered.setDevicePixelRatio(dpr);
    }
    // The page's shadow, then the page and the notes on it.
    painter.fillRect(rect.translated(0, 2).adjusted(-1, -1, 1, 1), QColor(0, 0, 0, 40));
    painter.fillRect(rect, Qt::white);
    painter.drawImage(rect.topLeft(), m_rendered);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(rect.topLeft());
    painter.scale(m_scale, m_scale);
    paintAnnotations(painter, m_document->geometry(m_page), m_pending, m_page);
    painter.restore();
    // The painter is back in viewport coordinates here, so the word boxes, kept in display space,
    // are scaled by hand.
    for (const size_t index : m_selection) {
        const QRectF box = m_words[index].box;
        painter.fillRect(
            QRectF(rect.topLeft() + box.topLeft() * m_scale, box.size() * m_scale), QColor(37, 99, 235, 70));
    }
}

void PdfView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_autoScales && m_document) {
        const double fit = scaleFactorForSizeToFit();
        // The raster is dropped only if the fit really changed, which saves rendering while the
        // other dimension is resized.
        if (fit != m_scale) {
            m_scale = fit;
            m_rendered = {};
        }
    }
    updateScrollBars();
}

void PdfView::scrollContentsBy(int, int)
{
    // The page position comes from the scroll bar values in pageRect(), so a repaint is all that
    // scrolling needs.
    viewport()->update();
}

// Scrolls while the page has room in the wheel's direction and turns the page only at its edge.
// PdfInkLayer calls it too, so accepting the event is left to the callers.
void PdfView::turnByWheel(QWheelEvent* event)
{
    if (!m_document)
        return;
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->pixelDelta().y();
    if (delta == 0)
        return;
    QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() > 0) {
        const bool atEnd = delta < 0 ? bar->value() >= bar->maximum() : bar->value() <= bar->minimum();
        if (!atEnd) {
            // With the single step of 40 this moves by delta pixels, so a notch of 120 scrolls
            // 120.
            bar->setValue(bar->value() - delta * bar->singleStep() / 40);
            return;
        }
    }
    // Whole notches turn a page each; smooth wheels add up to a notch first.
    m_wheelRest += delta;
    // Three steps of -40 add up to -120 and go to the next page. A full notch turns at once, even
    // against a smaller opposite rest, and the sum keeps the notch's sign.
    if (std::abs(m_wheelRest) < 120 && std::abs(delta) < 120)
        return;
    const int before = m_page;
    if (m_wheelRest < 0)
        goToNextPage();
    else
        goToPreviousPage();
    m_wheelRest = 0;
    // Going forward starts at the top of the new page, going back at its bottom, so reading
    // continues. At the first or last page nothing turned and the bar stays.
    if (m_page != before && bar->maximum() > 0)
        bar->setValue(m_page > before ? bar->minimum() : bar->maximum());
}

void PdfView::wheelEvent(QWheelEvent* event)
{
    turnByWheel(event);
    event->accept();
}

// The pointer leads into m_links and is valid only until pageChanged() replaces that list. Where
// areas overlap, the first link wins.
const PdfLink* PdfView::linkAt(QPointF viewportPoint) const
{
    const QPointF p = toDisplay(viewportPoint);
    for (const PdfLink& link : m_links) {
        if (link.area.contains(p))
            return &link;
    }
    return nullptr;
}

void PdfView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_document)
        return;
    setFocus(Qt::MouseFocusReason);
    // Kept in display space, so the anchor stays on the same spot of the page if it scrolls during
    // the drag.
    m_pressAt = toDisplay(event->position());
    m_dragged = false;
    if (!m_selection.empty()) {
        m_selection.clear();
        viewport()->update();
    }
}

void PdfView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_document)
        return;
    const QPointF at = toDisplay(event->position());
    if (m_pressAt && (event->buttons() & Qt::LeftButton)) {
        // Multiplying by the scale measures the distance in pixels: at scale 2, 1.6 units are 3.2
        // pixels and count as a drag. Once set, it stays set even if the pointer returns, so the
        // release will not follow a link.
        m_dragged = m_dragged || QLineF(*m_pressAt, at).length() * m_scale > 3;
        const QRectF area = QRectF(*m_pressAt, at).normalized();
        // Rebuilt on each move, so words leave the selection when the rectangle shrinks. Indexes
        // go in ascending order, which fixes the order of copied text.
        m_selection.clear();
        for (size_t i = 0; i < m_words.size(); ++i) {
            if (m_words[i].box.intersects(area))
                m_selection.push_back(i);
        }
        viewport()->update();
        return;
    }
    bool overWord = false;
    for (const PdfWord& word : m_words)
        overWord = overWord || word.box.contains(at);
    viewport()->setCursor(linkAt(event->position()) ? Qt::PointingHandCursor
            : overWord                              ? Qt::IBeamCursor
                                                    : Qt::ArrowCursor);
}

void PdfView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt)
        return;
    // Reset before the drag test, so every later move is treated as hovering.
    m_pressAt.reset();
    if (m_dragged)
        return;
    if (const PdfLink* link = linkAt(event->position())) {
        // A target page of 0 or more stays in the document; a negative one marks a link that is
        // opened by its address.
        if (link->targetPage >= 0)
            goToPage(link->targetPage);
        else if (onOpenUrl)
            onOpenUrl(link->url);
    }
}

QString PdfView::selectedText() const
{
    QString text;
    for (const size_t index : m_selection) {
        text += m_words[index].text;
        // Words without a following space join directly, so pieces of one word stay together; the
        // trim removes the space after the last one.
        if (m_words[index].spaceAfter)
            text += ' ';
    }
    return text.trimmed();
}

void PdfView::keyPressEvent(QKeyEvent* event)
{
    // With nothing selected, the copy shortcut falls through to the base class and leaves the
    // clipboard as it was.
    if (event->matches(QKeySequence::Copy) && !m_selection.empty()) {
        QApplication::clipboard()->setText(selectedText());
        return;
    }
    if (event->key() == Qt::Key_PageDown || event->key() == Qt::Key_Right) {
        goToNextPage();
        return;
    }
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_Left) {
        goToPreviousPage();
        return;
    }
    // Up and Down are not taken above, so the base class scrolls with them.
    QAbstractScrollArea::keyPressEvent(event);
}
