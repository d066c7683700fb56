// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What screen readers see of a toolbar button: a push button named by its
// caption, its hint as the description, and a press action.

class QAccessibleInterface;
class QObject;
class QString;

// The factory Qt's accessibility asks for every widget; answers for BarButtons.
[[nodiscard]] QAccessibleInterface* barButtonAccessible(const QString& className, QObject* object);
