// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pop-up menus behind the toolbar's pin, shapes, colour, size and font buttons,
// made anew at every click so that their titles follow the language and their
// check marks the current state, and the one way they are all shown.

#include "platform/ScreenInfo.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class BarButton;
class MemoController;
class QMenu;
class ToolbarPanel;
class ToolbarRecording;

namespace ToolbarMenus {

// Pops `menu` up with its top-left corner 4 points below the button's
// lower-left corner (above the button where the screen ends); it deletes
// itself when it closes.
void popUp(std::unique_ptr<QMenu> menu, BarButton* button);

[[nodiscard]] std::unique_ptr<QMenu> pinMenu(ToolbarPanel& panel);
[[nodiscard]] std::unique_ptr<QMenu> colorMenu(MemoController& memo);
// The four shapes, the one in use checked.
[[nodiscard]] std::unique_ptr<QMenu> shapesMenu(MemoController& memo);
// The pen widths, or the text sizes while the text tool is chosen.
[[nodiscard]] std::unique_ptr<QMenu> sizeMenu(MemoController& memo);
[[nodiscard]] std::unique_ptr<QMenu> fontMenu(MemoController& memo);
// While recording: pause or resume, and stop. Otherwise: the screen or an area
// of it (`recordArea` with the microphone choice), with or without the
// microphone, leaving the `exclude` windows out.
[[nodiscard]] std::unique_ptr<QMenu> recordMenu(ToolbarRecording& recording, const ScreenInfo& screen,
    const std::vector<quint32>& exclude, std::function<void(bool microphone)> recordArea);

} // namespace ToolbarMenus
