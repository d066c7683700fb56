// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The name of a PDF file as the window's title and messages show it.

#include <QFileInfo>
#include <QString>

inline QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}
