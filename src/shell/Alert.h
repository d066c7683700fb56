#pragma once

#include <QString>
#include <QStringList>

// A modal question brought to the front: the title, the message and one button
// per entry in the list's order (the first is the default). Answers the index of
// the pressed button; an empty list shows one OK button, which answers 0. A
// button titled "Cancel" / "취소" also answers Escape; otherwise the alert
// closes only through one of its buttons.
int showAlert(const QString& title, const QString& message, const QStringList& buttons);
