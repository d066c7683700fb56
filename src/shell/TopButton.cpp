// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/TopButton.h"

#include "platform/SymbolIcons.h"

#include <QPushButton>

namespace {

constexpr double symbolSize = 16;

QPushButton* makeButton(const QString& title, const QString& symbol, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    if (!symbol.isEmpty() && SymbolIcons::exists(symbol)) {
        // The colour is read once, when the button is made, and drawn into the icon.
        const QColor tint = button->palette().color(QPalette::ButtonText);
        button->setIcon(SymbolIcons::icon(symbol, symbolSize, tint));
        button->setIconSize(QSize(int(symbolSize), int(symbolSize)));
        button->setAccessibleDescription(title);
    }
    // Otherwise a button inside a dialog could become the one that Enter presses.
    button->setAutoDefault(false);
    return button;
}

} // namespace

QPushButton* topButton(
    const QString& title, const QString& symbol, const QObject* target, const char* slot, QWidget* parent)
{
    QPushButton* button = makeButton(title, symbol, parent);
    // The string form of connect, since the slot arrives as SLOT() text; without a target or slot
    // the button does nothing.
    if (target && slot)
        QObject::connect(button, SIGNAL(clicked()), target, slot);
    return button;
}

QPushButton* topButton(const QString& title, const QString& symbol, std::function<void()> action, QWidget* parent)
{
    QPushButton* button = makeButton(title, symbol, parent);
    // An empty function would throw when called, so it is not connected. The button is the context
    // object, so the action is released with it.
    if (action)
        QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}
