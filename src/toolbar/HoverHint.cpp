// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbar/HoverHint.h"

#include "platform/FloatingWindow.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"
#include "toolbar/BarButton.h"
#include "toolbar/ToolbarLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace {

class HintBubble : public QWidget {
public:
    HintBubble()
        : QWidget(nullptr)
        , label(new QLabel(this))
    {
        label->setFont(toolbarFont(11.5, QFont::Medium));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 4, 8, 4);
        layout->addWidget(label);
        FloatingWindow::prepare(this, WindowLevel::hint, false);
    }

    QLabel* label;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.92f));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

// The QPointer turns null if the bubble is destroyed elsewhere, so show() then builds a new one
// and hide() does nothing.
QPointer<HintBubble>& bubble()
{
    static QPointer<HintBubble> instance;
    return instance;
}

} // namespace

namespace HoverHint {

void show(const QString& text, const QRectF& button)
{
    if (!bubble())
        bubble() = new HintBubble;
    HintBubble* hint = bubble();
    hint->label->setText(text);
    const QSize natural = hint->label->sizeHint();
    // 16 and 8 are the sums of the opposite layout margins set in HintBubble and must change with
    // them: a 40 x 14 label gives a 56 x 22 bubble.
    const QSizeF size(std::ceil(natural.width()) + 16, std::ceil(natural.height()) + 8);
    const QPointF origin = ToolbarLayout::hintOrigin(button, size, Screens::all());
    const QRectF qt = geometry::toQt(QRectF(origin, size), Screens::primaryBottom());
    hint->setGeometry(qt.toRect());
    hint->show();
    FloatingWindow::setIgnoresMouse(hint, true);
    FloatingWindow::orderFront(hint);
}

void hide()
{
    if (bubble())
        bubble()->hide();
}

QWidget* panel()
{
    return bubble();
}

} // namespace HoverHint
