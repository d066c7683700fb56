// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Alert.h"

#include "shell/Language.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

int showAlert(const QString& title, const QString& message, const QStringList& buttons, QWidget* window)
{
    const QStringList titles = buttons.isEmpty() ? QStringList { localized("확인", "OK") } : buttons;

    QMessageBox box(window ? window->window() : nullptr);
    box.setWindowTitle("Quillmere");
    box.setIcon(QMessageBox::NoIcon);
    box.setText(title);
    box.setInformativeText(message);
    if (!window)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QList<QPushButton*> added;
    for (const QString& text : titles) {
        // One role for all keeps the list's order in the button row.
        QPushButton* button = box.addButton(text, QMessageBox::AcceptRole);
        added.push_back(button);
        if (text == "Cancel" || text == "취소")
            box.setEscapeButton(button);
    }
    box.setDefaultButton(added.front());

    box.show();
    box.raise();
    box.activateWindow();
    box.exec();

    // A box closed in code, without a button, chose nothing: never the first button's yes.
    return int(added.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
}
