// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingCountdown.h"

#include "platform/FloatingWindow.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"
#include "shell/Language.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

constexpr QSize box(280, 230);

} // namespace

RecordingCountdown* RecordingCountdown::run(const ScreenInfo& screen, std::function<void(bool go)> done)
{
    auto* countdown = new RecordingCountdown(screen, std::move(done));
    countdown->show();
    FloatingWindow::orderFront(countdown);
    FloatingWindow::takeKeyboardFocus(countdown);
    countdown->activateWindow();
    countdown->setFocus();
    return countdown;
}

RecordingCountdown::RecordingCountdown(const ScreenInfo& screen, std::function<void(bool)> done)
    : m_done(std::move(done))
{
    setAttribute(Qt::WA_DeleteOnClose);
    FloatingWindow::prepare(this, WindowLevel::picker, true);
    setFocusPolicy(Qt::StrongFocus);
    const QRect frame = geometry::toQt(screen.frame, Screens::primaryBottom()).toRect();
    setGeometry(QRect(frame.center() - QPoint(box.width() / 2, box.height() / 2), box));
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &RecordingCountdown::step);
    m_timer.start();
}

void RecordingCountdown::step()
{
    if (--m_remaining > 0) {
        repaint();
        return;
    }
    finish(true);
}

void RecordingCountdown::cancel()
{
    finish(false);
}

void RecordingCountdown::finish(bool go)
{
    if (!m_done)
        return;
    m_timer.stop();
    FloatingWindow::releaseKeyboardFocus(this);
    hide();
    // Told on a later turn, after the window is unmapped: the recording's
    // first picture must not hold it, and `done` may delete nothing of ours.
    QTimer::singleShot(0, [done = std::move(m_done), go] { done(go); });
    m_done = nullptr;
    close();
}

void RecordingCountdown::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RecordingCountdown::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath disc;
    disc.addRoundedRect(QRectF(rect()), 28, 28);
    painter.fillPath(disc, QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.88f));
    painter.setPen(Qt::white);
    QFont digit = font();
    digit.setPixelSize(120);
    digit.setBold(true);
    painter.setFont(digit);
    painter.drawText(QRect(0, 10, box.width(), 160), Qt::AlignCenter, QString::number(m_remaining));
    QFont caption = font();
    caption.setPixelSize(15);
    painter.setFont(caption);
    painter.drawText(QRect(16, 165, box.width() - 32, 50), Qt::AlignCenter | Qt::TextWordWrap,
        localized("곧 녹화를 시작해요\nEsc 취소", "Recording starts soon\nEsc to cancel"));
}
