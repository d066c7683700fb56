// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// A modal question brought to the front: the title, the message and one button
// per entry in the list's order (the first is the default). Answers the index of
// the pressed button, or -1 when the box was closed in code without one (so a
// caller asking "yes?" hears no); an empty list shows one OK button, which
// answers 0. A button titled "Cancel" / "취소" also answers Escape; otherwise
// the alert closes only through one of its buttons.
// With `window`, the alert is that window's dialog: transient for it (no
// taskbar entry or maximise button of its own) and centred on it; without
// one it stays above every window.
int showAlert(const QString& title, const QString& message, const QStringList& buttons, QWidget* window = nullptr);
