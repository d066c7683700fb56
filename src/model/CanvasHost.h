// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a canvas asks of its owner (the memo controller, the editor window)
// and what it reports back.

#include "model/Tool.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

class CanvasHost {
public:
    virtual ~CanvasHost() = default;

    [[nodiscard]] virtual Tool tool() const = 0;
    [[nodiscard]] virtual QColor color() const = 0;
    [[nodiscard]] virtual double penWidth() const = 0;
    [[nodiscard]] virtual double textSize() const = 0;
    [[nodiscard]] virtual std::optional<QString> fontName() const = 0;
    // True: wheel events go to the host; false: they pass on to the parent widgets.
    [[nodiscard]] virtual bool handlesWheel() const = 0;

    virtual void changed() = 0;
    virtual void pause() = 0;
    // `window` is the overlay window the canvas sits in, or null.
    virtual void wheel(QWidget* window) = 0;
    virtual void saveShortcut(QWidget* window) = 0;
    // A key pressed with Shift as the only modifier, as a key position code;
    // true means the host used it.
    virtual bool shortcut(std::uint16_t keyCode) = 0;
    virtual void editingText(bool editing) = 0;
    // Ctrl+Z on an empty canvas: the host may bring back notes it cleared;
    // true when it did.
    virtual bool undoClear() { return false; }
};
