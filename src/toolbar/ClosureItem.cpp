// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbar/ClosureItem.h"

ClosureItem::ClosureItem(
    const QString& title, const QIcon& image, bool checked, std::function<void()> handler, QObject* parent)
    : QAction(image, title, parent)
    , handler(std::move(handler))
{
    // Only a checked entry is checkable, so unchecked ones show no empty box.
    setCheckable(checked);
    setChecked(checked);
    setIconVisibleInMenu(!image.isNull());
    connect(this, &QAction::triggered, this, [this] { run(); });
}

void ClosureItem::run()
{
    if (handler)
        handler();
}
