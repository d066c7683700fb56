// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

// One listed bundle: a folder of pages under the store's root.
struct MemoBundle {
    QString url;     // absolute path of the bundle folder
    QDateTime date;  // latest modification among its pages; distantPast() when none could be read

    bool operator==(const MemoBundle&) const = default;

    [[nodiscard]] static QDateTime distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }
};
