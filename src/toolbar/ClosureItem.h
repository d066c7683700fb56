// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A menu entry that runs a callback when chosen.

#include <QAction>
#include <QIcon>

#include <functional>

class ClosureItem : public QAction {
public:
    // A check mark shows exactly when `checked`.
    ClosureItem(const QString& title, const QIcon& image, bool checked, std::function<void()> handler,
        QObject* parent = nullptr);

    std::function<void()> handler;

    void run();
};
