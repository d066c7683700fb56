// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A canvas host whose answers the test sets and whose calls it counts.

#include "model/CanvasHost.h"

#include <vector>

struct FakeCanvasHost : CanvasHost {
    Tool currentTool = Tool::pen;
    QColor currentColor = QColor(220, 38, 38);
    double width = 4;
    double size = 12;
    std::optional<QString> font;
    bool wheelToHost = true;
    bool usesShortcuts = true;

    int changes = 0;
    int pauses = 0;
    int wheels = 0;
    int saves = 0;
    // Key codes in call order, recorded even when usesShortcuts makes shortcut() answer false.
    std::vector<std::uint16_t> shortcuts;
    // The on and off reports in order, so a doubled or missing one shows up.
    std::vector<bool> editing;

    Tool tool() const override { return currentTool; }
    QColor color() const override { return currentColor; }
    double penWidth() const override { return width; }
    double textSize() const override { return size; }
    std::optional<QString> fontName() const override { return font; }
    bool handlesWheel() const override { return wheelToHost; }
    void changed() override { ++changes; }
    void pause() override { ++pauses; }
    void wheel(QWidget*) override { ++wheels; }
    void saveShortcut(QWidget*) override { ++saves; }
    bool shortcut(std::uint16_t keyCode) override
    {
        shortcuts.push_back(keyCode);
        return usesShortcuts;
    }
    void editingText(bool on) override { editing.push_back(on); }
};
