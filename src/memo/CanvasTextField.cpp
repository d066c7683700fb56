// SPDX-License-Identifier: GPL-3.0-or-later
#include "memo/CanvasTextField.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {
// How long after a composition ends its own Return may still arrive.
constexpr qint64 confirmEchoMs = 150;
} // namespace

CanvasTextField::CanvasTextField(QWidget* parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setAttribute(Qt::WA_InputMethodEnabled);
    // The style's own panel must not paint a second backing over ours.
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    setPalette(colors);
}

void CanvasTextField::setBacking(const QColor& color)
{
    m_backing = color;
    update();
}

void CanvasTextField::setExactSize(double pixelSize, double left)
{
    m_exactSize = pixelSize;
    m_left = left;
    update();
}

void CanvasTextField::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_backing);
    if (m_exactSize <= 0 || shownText().isEmpty()) {
        painter.end();
        QLineEdit::paintEvent(event);
        return;
    }
    paintExactly(painter);
}

StyledText CanvasTextField::drawn() const
{
    return StyledText { shownText(), font(), palette().color(QPalette::Text), m_exactSize };
}

void CanvasTextField::paintExactly(QPainter& painter)
{
    StyledText line = drawn();
    const auto advance = [&](qsizetype characters) {
        StyledText part = line;
        part.text = line.text.left(characters);
        return part.size().width();
    };
    const qsizetype cursorAt = cursorPosition() + m_preedit.size();
    const double cursorX = m_left + advance(cursorAt);
    const double room = width() - 2.0;
    if (cursorX - m_scroll > room)
        m_scroll = cursorX - room;
    else if (cursorX - m_scroll < m_left)
        m_scroll = std::max(0.0, cursorX - m_left);

    const double height = line.size().height();
    const double top = (this->height() - height) / 2;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    if (hasSelectedText()) {
        const double from = m_left + advance(selectionStart()) - m_scroll;
        const double to = m_left + advance(selectionEnd()) - m_scroll;
        painter.fillRect(QRectF(from, top, to - from, height), palette().color(QPalette::Highlight));
    }
    if (hasFocus())
        painter.fillRect(QRectF(cursorX - m_scroll, top, 1, height), line.color);
    // StyledText draws into y-up coordinates.
    painter.translate(0, this->height());
    painter.scale(1, -1);
    line.drawAt(painter, QPointF(m_left - m_scroll, this->height() - top - height));
}

QString CanvasTextField::shownText() const
{
    if (m_preedit.isEmpty())
        return text();
    QString shown = text();
    shown.insert(cursorPosition(), m_preedit);
    return shown;
}

void CanvasTextField::inputMethodEvent(QInputMethodEvent* event)
{
    const bool wasComposing = !m_preedit.isEmpty();
    m_preedit = event->preeditString();
    if (wasComposing && m_preedit.isEmpty())
        m_compositionConfirmed.start();
    QLineEdit::inputMethodEvent(event);
}

void CanvasTextField::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool echo = m_compositionConfirmed.isValid() && m_compositionConfirmed.elapsed() < confirmEchoMs;
    m_compositionConfirmed.invalidate();
    if (!isReturn) {
        QLineEdit::keyPressEvent(event);
        // Escape, Ctrl+S or Shift-Escape typed here are not the canvas's keys.
        event->accept();
        return;
    }
    event->accept();
    if (echo)
        return;
    if (!m_preedit.isEmpty()) {
        // Return while composing confirms the syllable and nothing more.
        QInputMethodEvent confirm;
        confirm.setCommitString(m_preedit);
        inputMethodEvent(&confirm);
        m_compositionConfirmed.invalidate(); // this Return was the confirmation itself
        return;
    }
    if (onDone)
        onDone();
}
