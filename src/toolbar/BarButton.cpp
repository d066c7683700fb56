// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbar/BarButton.h"

#include "toolbar/BarButtonAccessible.h"

#include "platform/Geometry.h"
#include "platform/Screens.h"
#include "platform/SymbolIcons.h"
#include "toolbar/HoverHint.h"
#include "toolbar/ToolbarLayout.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr QSize buttonSize { 42, 39 };
constexpr QSize iconBox { 20, 17 };
constexpr int hintDelayMs = 450;

QPointF globalPoint(const QMouseEvent* event)
{
    return geometry::fromQt(event->globalPosition(), Screens::primaryBottom());
}

// A filled circle with a thin translucent white ring inside its edge.
class DotView : public QWidget {
public:
    DotView(const QColor& color, double size)
        : m_color(color)
        , m_size(size)
    {
        // The widget needs whole pixels, so a size of 10.5 gets a side of 11, and the circle is
        // painted with a 0.25 margin on each side.
        const int side = int(std::ceil(size));
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(circle);
        painter.setPen(QPen(QColor(255, 255, 255, 153), 1));
        painter.setBrush(Qt::NoBrush);
        // Half the pen's width inward, so the 1 pixel ring stays within the circle's edge.
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    QColor m_color;
    double m_size;
};

// A 20 x 17 rounded box with a thin white border round a small symbol.
class BoxedView : public QWidget {
public:
    explicit BoxedView(const QString& name)
    {
        setFixedSize(iconBox);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(BarButton::symbol(name, Qt::white, 10), 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 128), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
};

} // namespace

QFont toolbarFont(double size, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // Turns a size in pixels into points for this screen: 8.5 at 96 dpi is 6.375 points, which
    // draws 8.5 pixels high. Without a screen 96 is assumed.
    font.setPointSizeF(size * 72.0 / dpi);
    font.setWeight(weight);
    return font;
}

BarButton::BarButton(QWidget* icon, const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_iconHolder(new QWidget(this))
    , m_label(new QLabel(title, this))
{
    static const bool accessible = [] {
        QAccessible::installFactory(barButtonAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    // Tab and Shift+Tab move along the toolbar; a click never takes the focus from the screen.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_iconHolder->setFixedSize(iconBox);
    m_iconHolder->installEventFilter(this);

    m_label->setFont(toolbarFont(8.5, QFont::Medium));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(false);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTitleColor(Qt::white);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(5, 0, 5, 0);
    stack->setSpacing(2);
    stack->addStretch();
    stack->addWidget(m_iconHolder, 0, Qt::AlignHCenter);
    stack->addWidget(m_label, 0, Qt::AlignHCenter);
    stack->addStretch();

    m_hintTimer.setSingleShot(true);
    m_hintTimer.setInterval(hintDelayMs);
    QObject::connect(&m_hintTimer, &QTimer::timeout, this, [this] { showHint(); });

    setIcon(icon);
    resize(sizeHint());
}

QSize BarButton::sizeHint() const
{
    const int stackWidth = std::max(iconBox.width(), m_label->sizeHint().width());
    // The 10 is the layout's left and right margins of 5 and must change with them. A 50 wide
    // label gives 60, a 20 wide one stays at the minimum of 42.
    return { std::max(buttonSize.width(), stackWidth + 10), buttonSize.height() };
}

void BarButton::setIcon(QWidget* icon)
{
    // The icon is a child of the button, not of its box, so that a wider icon
    // (the size icon) may overhang the box instead of being cut.
    delete m_iconView;
    // The button owns its icon: the former one is already deleted and the new one becomes a child.
    // Null leaves the button without an icon.
    m_iconView = icon;
    if (m_iconView) {
        m_iconView->setParent(this);
        m_iconView->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_iconView->adjustSize();
        // A child added to a parent that is already visible stays hidden until it is shown.
        m_iconView->show();
        centreIcon();
    }
}

void BarButton::centreIcon()
{
    if (!m_iconView)
        return;
    const QSize size = m_iconView->size();
    const QRect box = m_iconHolder->geometry();
    // The offset may be negative: a 30 wide icon over the 20 wide box starts 5 pixels to its left
    // and overhangs equally on both sides.
    m_iconView->move(box.x() + (box.width() - size.width()) / 2, box.y() + (box.height() - size.height()) / 2);
}

void BarButton::setTitle(const QString& title)
{
    m_label->setText(title);
    // The size hint depends on the label's width, so the surrounding layout has to ask again.
    updateGeometry();
}

QString BarButton::title() const
{
    return m_label->text();
}

void BarButton::setTitleColor(const QColor& color)
{
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, color);
    m_label->setPalette(palette);
}

// A fill takes precedence and hides the selected state; without one, selected wins over hover.
QColor BarButton::backgroundFor(const std::optional<QColor>& fill, bool selected, bool hover)
{
    if (fill) {
        if (!hover)
            return *fill;
        // Moves a channel 12% of the way to white: 100 becomes 118.6, rounded to 119, and 255
        // stays 255. Alpha is left as it was.
        const auto lighten = [](int channel) { return int(std::lround(channel + (255 - channel) * 0.12)); };
        return QColor(lighten(fill->red()), lighten(fill->green()), lighten(fill->blue()), fill->alpha());
    }
    if (selected)
        return QColor(255, 255, 255, 51);
    if (hover)
        return QColor(255, 255, 255, 20);
    return Qt::transparent;
}

// Painting reads only the stored background, so a change to fill or selected shows once this has
// run.
void BarButton::updateLook()
{
    m_background = backgroundFor(fill, selected, m_hover);
    update();
}

// The widget comes back without a parent; the caller owns it until setIcon or a layout takes it
// over.
QWidget* BarButton::symbol(const QString& name, const QColor& color, double size)
{
    auto* view = new QLabel;
    const double ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    view->setPixmap(SymbolIcons::pixmap(name, size, color, ratio));
    const int side = int(std::ceil(size));
    view->setFixedSize(side, side);
    view->setAlignment(Qt::AlignCenter);
    return view;
}

QWidget* BarButton::dot(const QColor& color, double size)
{
    return new DotView(color, size);
}

QWidget* BarButton::boxed(const QString& name)
{
    return new BoxedView(name);
}

QWidget* BarButton::text(const QString& text, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

bool BarButton::event(QEvent* event)
{
    // The hint bubble replaces Qt's tooltips: a tooltip set on the button
    // becomes its hint, and the button itself keeps none.
    if (event->type() == QEvent::ToolTip)
        return true;
    if (event->type() == QEvent::ToolTipChange && !toolTip().isEmpty()) {
        hint = toolTip();
        // Clearing the tooltip sends another ToolTipChange; the isEmpty test above stops that one
        // from wiping the hint just saved.
        setToolTip(QString());
    }
    return QWidget::event(event);
}

void BarButton::changeEvent(QEvent* event)
{
    // A button whose work is not available is shown faded.
    if (event->type() == QEvent::EnabledChange) {
        if (isEnabled()) {
            // setGraphicsEffect deletes the effect it replaces, so repeated switching leaves at
            // most one.
            setGraphicsEffect(nullptr);
        } else {
            auto* faded = new QGraphicsOpacityEffect(this);
            faded->setOpacity(0.35);
            setGraphicsEffect(faded);
        }
    }
    QWidget::changeEvent(event);
}

bool BarButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_iconHolder && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        centreIcon();
    return QWidget::eventFilter(watched, event);
}

void BarButton::paintEvent(QPaintEvent*)
{
    const bool focusRing = keyboardFocused();
    if (m_background.alpha() == 0 && !focusRing)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    if (focusRing) {
        painter.setPen(QPen(QColor(120, 180, 255), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
}

void BarButton::click()
{
    if (isEnabled() && onClick)
        onClick(this);
}

void BarButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat())
            click();
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        focusNextChild();
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        focusPreviousChild();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void BarButton::focusInEvent(QFocusEvent* event)
{
    // Focus that comes with a window's activation or a click is no keyboard user's.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (m_keyboardFocus && onKeyboardFocus)
        onKeyboardFocus();
    update();
    QWidget::focusInEvent(event);
}

void BarButton::focusFromKeyboard()
{
    setFocus(Qt::TabFocusReason);
    m_keyboardFocus = true;
    if (onKeyboardFocus)
        onKeyboardFocus();
    update();
}

void BarButton::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    update();
    QWidget::focusOutEvent(event);
}

void BarButton::enterEvent(QEnterEvent*)
{
    m_hover = true;
    updateLook();
    // Each entry starts the full delay afresh, and a button without a hint leaves the timer
    // stopped.
    m_hintTimer.stop();
    if (hint && !hint->isEmpty())
        m_hintTimer.start();
}

void BarButton::leaveEvent(QEvent*)
{
    m_hover = false;
    updateLook();
    m_hintTimer.stop();
    HoverHint::hide();
}

void BarButton::showHint()
{
    // Checked again because the pointer, the hint or the window may have changed during the delay.
    if (!m_hover || !hint || hint->isEmpty() || !window() || !window()->isVisible())
        return;
    const QRectF qtRect(QPointF(mapToGlobal(QPoint(0, 0))), QSizeF(size()));
    HoverHint::show(*hint, geometry::fromQt(qtRect, Screens::primaryBottom()));
}

void BarButton::mousePressEvent(QMouseEvent* event)
{
    m_hintTimer.stop();
    HoverHint::hide();
    // A right click acts on the press and leaves the left button's press state alone.
    if (event->button() == Qt::RightButton) {
        if (onRightClick)
            onRightClick(this);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Set even when the button is not draggable, since the release takes it as proof that the left
    // press began here.
    m_downPoint = globalPoint(event);
    m_dragged = false;
}

void BarButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!draggable || !m_downPoint || !window())
        return;
    const QPointF p = globalPoint(event);
    // dragMoves is also told whether a drag is under way, so its answer can differ between the
    // first move and later ones.
    if (!ToolbarLayout::dragMoves(*m_downPoint, p, m_dragged))
        return;
    m_dragged = true;
    // y-up movement becomes y-down movement of the window.
    const QPointF delta = p - *m_downPoint;
    QWidget* top = window();
    // A pointer movement of 5 right and 3 up moves the window by (5, -3).
    top->move(top->pos() + QPoint(int(std::lround(delta.x())), -int(std::lround(delta.y()))));
    // The next move is measured from here; keeping the first point would add the same distance
    // again on each event.
    m_downPoint = p;
}

void BarButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_downPoint)
        return;
    const bool wasDragged = m_dragged;
    m_downPoint.reset();
    m_dragged = false;
    if (wasDragged)
        return;
    if (rect().contains(event->position().toPoint()))
        click();
}
