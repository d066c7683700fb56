// SPDX-License-Identifier: GPL-3.0-or-later
#include "memo/ShellMessages.h"

#include "shell/Alert.h"
#include "shell/Toast.h"

void ShellMessages::showToast(const QString& text)
{
    Toast::show(text);
}

int ShellMessages::showAlert(const QString& title, const QString& message, const QStringList& buttons, QWidget* window)
{
    return ::showAlert(title, message, buttons, window);
}
