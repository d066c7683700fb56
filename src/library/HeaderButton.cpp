// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/HeaderButton.h"

#include "library/HeaderDesign.h"
#include "platform/SymbolIcons.h"
#include "shell/FollowLanguage.h"
#include "shell/Language.h"

#include <QEnterEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int margin = 10;
constexpr int spacing = 6;
constexpr double symbolSize = 14;
constexpr double labelSize = 13;
constexpr double cornerRadius = 12;
constexpr double pressedOpacity = 0.7;

// The image's colours replaced by `tint`, keeping its shape.
QPixmap tinted(QPixmap pixmap, const QColor& tint)
{
    // Paints on the function's own copy, so the caller's pixmap keeps its colours. SourceIn takes
    // the colour from the fill and scales it by the alpha already there, so soft edges stay soft.
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in points, not pixels: a 28 x 28 pixmap at ratio 2 is covered by a 14 x 14
    // rectangle.
    painter.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), tint);
    return pixmap;
}

// A rounded rectangle with a 1-point border drawn inside `bounds`.
void paintRounded(QPainter& painter, const QRectF& bounds, const QColor& background, const QColor& border)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the path moves in by half the line width. At a height of 36
    // it runs from 0.5 to 35.5 and the line fills 0 to 36; the radius shrinks by the same half to
    // keep the outer corner at 12.
    const QRectF inner = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    // Zero alpha means no border or no background, so the pen or brush is switched off.
    painter.setPen(border.alpha() ? QPen(border, 1) : QPen(Qt::NoPen));
    painter.setBrush(background.alpha() ? QBrush(background) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(inner, cornerRadius - 0.5, cornerRadius - 0.5);
}

// The white strip behind grouped buttons. Children paint over it, so it shows through those with a
// transparent background.
class HeaderGroup : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintRounded(painter, rect(), Qt::white, HeaderDesign::border);
    }
};

} // namespace

HeaderButton::HeaderButton(const QString& title, const QString& symbol, const QIcon& image, QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_label(new QLabel(this))
    , m_pressedEffect(new QGraphicsOpacityEffect(this))
{
    setFixedHeight(fixedHeight);
    // The width follows the content (margins, icon, spacing, label) and may
    // shrink, clipping the label, when the header has no room.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
    m_pressedEffect->setOpacity(pressedOpacity);
    // The effect stays installed and is only switched on and off; while disabled the button is
    // drawn as usual.
    m_pressedEffect->setEnabled(false);
    setGraphicsEffect(m_pressedEffect);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(margin, 0, margin, 0);
    row->setSpacing(spacing);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(false);
    // A long title is clipped by the button rather than widening past it.
    m_label->setMinimumWidth(1);
    // The labels let the mouse through, so presses on the icon or text reach the button itself,
    // with positions in its own coordinates.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    set(title, symbol, image);
}

// Replaces all three values together: a symbol or image left out clears the earlier one.
void HeaderButton::set(const QString& title, const QString& symbol, const QIcon& image)
{
    m_label->setText(title);
    m_label->setVisible(!title.isEmpty());
    m_symbol = symbol;
    m_image = image;
    m_icon->setAccessibleName(symbol.isEmpty() ? QString() : title);
    look();
}

void HeaderButton::setSelected(bool selected)
{
    m_selected = selected;
    look();
}

void HeaderButton::setPrimary(bool primary)
{
    m_primary = primary;
    look();
}

void HeaderButton::setPlain(bool plain)
{
    m_plain = plain;
    look();
}

double HeaderButton::opacity() const
{
    return m_pressedEffect->isEnabled() ? m_pressedEffect->opacity() : 1.0;
}

// Has to run after any change to the flags, the font or the icon, because painting uses the stored
// results.
void HeaderButton::look()
{
    const HeaderDesign::Look colours = HeaderDesign::look(m_primary, m_selected, m_plain, m_hover);
    m_background = colours.background;
    m_border = colours.border;

    QFont font = this->font();
    font.setPixelSize(int(labelSize));
    font.setWeight(colours.bold ? QFont::Bold : QFont::Medium);
    m_label->setFont(font);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, colours.text);
    m_label->setPalette(palette);

    const double ratio = devicePixelRatioF();
    QPixmap picture;
    if (!m_image.isNull()) {
        // Uses the first size the icon lists, or 14 x 14 when it lists none.
        const QSize size = m_image.availableSizes().value(0, QSize(int(symbolSize), int(symbolSize)));
        picture = m_image.pixmap(size, ratio);
        if (!m_symbol.isEmpty())
            picture = tinted(picture, colours.text);
    } else if (!m_symbol.isEmpty()) {
        picture = SymbolIcons::pixmap(m_symbol, symbolSize, colours.text, ratio);
    }
    m_icon->setPixmap(picture);
    m_icon->setVisible(!picture.isNull());
    // The label takes the size in points, so a 28-pixel picture at ratio 2 occupies 14.
    if (!picture.isNull())
        m_icon->setFixedSize(picture.deviceIndependentSize().toSize());
    update();
}

void HeaderButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintRounded(painter, rect(), m_background, m_border);
}

void HeaderButton::enterEvent(QEnterEvent*)
{
    m_hover = true;
    look();
}

void HeaderButton::leaveEvent(QEvent*)
{
    m_hover = false;
    look();
}

void HeaderButton::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press keeps it from reaching the window (no window drag);
    // Qt delivers it whether or not the window is active.
    event->accept();
    if (event->button() == Qt::LeftButton)
        setPressed(true);
}

void HeaderButton::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A release counts only after a left press on this button, which is what enabled the effect.
    if (event->button() != Qt::LeftButton || !m_pressedEffect->isEnabled())
        return;
    // The normal look returns before the callback runs, so onClick sees an unpressed button.
    setPressed(false);
    if (rect().contains(event->position().toPoint()) && onClick)
        onClick(this);
}

void HeaderButton::changeEvent(QEvent* event)
{
    // The label's font derives from the button's, and another screen may need the icon at another
    // pixel ratio. look() sets the font on the label, not on the button, so it does not trigger
    // this branch again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ScreenChangeInternal)
        look();
    QWidget::changeEvent(event);
}

void HeaderButton::setPressed(bool pressed)
{
    m_pressedEffect->setEnabled(pressed);
    update();
}

QWidget* headerGroup(const std::vector<QWidget*>& views, QWidget* parent)
{
    auto* group = new HeaderGroup(parent);
    group->setFixedHeight(HeaderButton::fixedHeight);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (QWidget* view : views)
        row->addWidget(view, 0, Qt::AlignVCenter);
    return group;
}

HeaderButton* localizedHeaderButton(
    const QString& korean, const QString& english, const QString& symbol, std::function<void()> action, QWidget* parent)
{
    auto* button = new HeaderButton({}, symbol, {}, parent);
    followLanguage(button, [button, korean, english, symbol] { button->set(localized(korean, english), symbol); });
    button->onClick = [action = std::move(action)](HeaderButton*) { action(); };
    return button;
}

QHBoxLayout* addDocumentHeader(QVBoxLayout* column, QWidget* window)
{
    QPalette page = window->palette();
    page.setColor(QPalette::Window, HeaderDesign::page);
    window->setPalette(page);
    window->setAutoFillBackground(true);

    auto* header = new QWidget(window);
    header->setObjectName("documentHeader");
    header->setFixedHeight(52);
    header->setAutoFillBackground(true);
    QPalette white = header->palette();
    white.setColor(QPalette::Window, Qt::white);
    header->setPalette(white);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    column->addWidget(header);

    auto* separator = new QFrame(window);
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    QPalette line = separator->palette();
    line.setColor(QPalette::Window, HeaderDesign::border);
    separator->setPalette(line);
    column->addWidget(separator);
    return row;
}
