// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The memo controller's messages as the shell shows them: Toast and the modal alert.

#include "memo/MemoMessages.h"

class ShellMessages final : public MemoMessages {
public:
    using MemoMessages::showAlert;
    void showToast(const QString& text) override;
    int showAlert(const QString& title, const QString& message, const QStringList& buttons, QWidget* window) override;
};
