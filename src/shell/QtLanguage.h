// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Qt draws some texts itself: the standard buttons of message boxes, file and
// print dialogs, a text field's context menu. These follow the interface
// language through Qt's own Korean catalog; our texts never come from it.

// Installs Qt's Korean catalog when the interface speaks Korean and removes it
// otherwise. Safe to call before a QCoreApplication exists (then it does
// nothing) and as often as the language changes. A missing catalog leaves Qt's
// texts in English without a message.
void applyQtLanguage();

// Whether Qt's Korean catalog is installed right now.
[[nodiscard]] bool qtSpeaksKorean();
