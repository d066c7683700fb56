// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Toast.h"

#include "platform/FloatingWindow.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace {

// Shared by widthFor and paintEvent; if they used different fonts, the measured width would no
// longer fit the drawn text.
QFont toastFont()
{
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(15);
    return font;
}

class ToastBubble final : public QWidget {
public:
    ToastBubble()
    {
        setFocusPolicy(Qt::NoFocus);
        setWindowTitle("Quillmere");
        FloatingWindow::prepare(this, WindowLevel::toast, false);
        // The native window exists from here on, so its input shape is set before it first shows.
        winId();
        FloatingWindow::setIgnoresMouse(this, true);
    }

    void setText(const QString& text)
    {
        m_text = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(bubble, QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.88f));
        const QFont font = toastFont();
        painter.setFont(font);
        painter.setPen(Qt::white);
        // The label keeps its own size and sits 20 points in, centred vertically.
        const QFontMetricsF metrics(font);
        const QRectF label(Toast::horizontalPadding, (Toast::height - metrics.height()) * 0.5,
            metrics.horizontalAdvance(m_text), metrics.height());
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
    }

private:
    QString m_text;
};

// The QPointer turns null if the widget is destroyed, and the next show() then builds a new one.
QPointer<ToastBubble>& panel()
{
    static QPointer<ToastBubble> bubble;
    return bubble;
}

int& counter()
{
    static int count = 0;
    return count;
}

} // namespace

namespace Toast {

namespace {

void place(QWidget& bubble)
{
    const double width = bubble.width();
    // With no screen to place it on, the bubble keeps its position.
    if (const std::optional<QPointF> corner = origin(Screens::all(), Screens::mouseLocation(), width)) {
        const QRectF frame = geometry::toQt(QRectF(*corner, QSizeF(width, height)), Screens::primaryBottom());
        bubble.move(frame.topLeft().toPoint());
    }
}

} // namespace

std::optional<QPointF> origin(const ScreenList& screens, QPointF mouse, double width)
{
    const std::optional<ScreenInfo> screen = Screens::screenAt(screens, mouse);
    if (!screen)
        return std::nullopt;
    const QRectF& visible = screen->visibleFrame;
    // In y-up points top(), the smaller y, is the lower edge. A frame at x 0, y 50, 1440 wide,
    // puts a 200 wide bubble at (620, 110).
    return QPointF(visible.center().x() - width * 0.5, visible.top() + bottomOffset);
}

double widthFor(const QString& text)
{
    // Rounded up so the text is not cut: 83.2 becomes 84, plus 40 of padding is 124.
    return std::ceil(QFontMetricsF(toastFont()).horizontalAdvance(text)) + 2 * horizontalPadding;
}

void show(const QString& text)
{
    QPointer<ToastBubble>& bubble = panel();
    if (!bubble) {
        bubble = new ToastBubble;
        // A toast on a display that goes away moves to one that is there.
        QObject::connect(qApp, &QGuiApplication::screenRemoved, bubble, [] {
            // Put off to the event loop so the signal's direct handlers finish before the screens
            // are read again. Visibility is checked then, as the bubble may have been hidden
            // meanwhile.
            QTimer::singleShot(0, panel(), [] {
                if (panel() && panel()->isVisible())
                    place(*panel());
            });
        });
    }
    bubble->setText(text);
    bubble->resize(int(widthFor(text)), int(height));
    place(*bubble);
    FloatingWindow::orderFront(bubble);

    const int shown = ++counter();
    // If toast 1 shows at 0 ms and toast 2 at 1000 ms, the timer at 1600 ms finds the count at 2,
    // not 1, and does nothing; the one at 2600 ms hides the bubble.
    QTimer::singleShot(hideDelayMs, Qt::PreciseTimer, bubble, [shown] {
        if (counter() == shown && panel())
            panel()->hide();
    });
}

QWidget* window()
{
    return panel();
}

int shownCount()
{
    return counter();
}

} // namespace Toast
