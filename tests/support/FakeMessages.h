// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Toasts and alerts recorded instead of shown; an alert answers `answer`.

#include "memo/MemoMessages.h"

#include <QStringList>

class FakeMessages final : public MemoMessages {
public:
    QStringList toasts;
    QStringList alertTitles;
    QStringList alertTexts;
    QList<QWidget*> alertWindows; // the window each alert belongs to, or nullptr
    int answer = 1;

    using MemoMessages::showAlert;
    void showToast(const QString& text) override { toasts << text; }
    int showAlert(const QString& title, const QString& text, const QStringList&, QWidget* window) override
    {
        alertTitles << title;
        alertTexts << text;
        alertWindows << window;
        return answer;
    }
};
