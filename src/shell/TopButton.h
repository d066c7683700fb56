// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

class QObject;
class QPushButton;
class QWidget;

// The push button of window headers: the symbol's image before the title when
// the symbol exists, else the title alone. The action is a slot of the target
// (SLOT(...)) or a function.
QPushButton* topButton(
    const QString& title, const QString& symbol, const QObject* target, const char* slot, QWidget* parent = nullptr);
QPushButton* topButton(
    const QString& title, const QString& symbol, std::function<void()> action, QWidget* parent = nullptr);
