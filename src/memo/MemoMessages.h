// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the memo controller speaks to the user: the transient toast and the
// modal alert. The application fills it with the shell's Toast and alerts.

#include <QString>
#include <QStringList>

class QWidget;

class MemoMessages {
public:
    virtual ~MemoMessages() = default;

    virtual void showToast(const QString& text) = 0;
    // The index of the chosen button, 0 for the first, -1 when none was chosen
    // (the alert was closed in code). Given a window, the alert is a dialog of
    // that window.
    virtual int showAlert(const QString& title, const QString& message, const QStringList& buttons, QWidget* window)
        = 0;
    int showAlert(const QString& title, const QString& message, const QStringList& buttons)
    {
        return showAlert(title, message, buttons, nullptr);
    }
};
