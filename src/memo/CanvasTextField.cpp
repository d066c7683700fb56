#include "memo/CanvasTextField.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>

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

void CanvasTextField::paintEvent(QPaintEvent* event)
{
    QPainter(this).fillRect(rect(), m_backing);
    QLineEdit::paintEvent(event);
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
        m_compositionConfirmed.invalidate();  // this Return was the confirmation itself
        return;
    }
    if (onDone)
        onDone();
}
