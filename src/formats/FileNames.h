// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File names as the kernel keeps them, bytes, held in a QString without loss.
//
// Qt turns every byte of a name that is not UTF-8 into U+FFFD, so such a file
// can be neither listed nor opened through QDir or QFile. Here UTF-8 is
// decoded as usual and every byte that is not part of a valid UTF-8 sequence
// becomes the lone surrogate U+DC80..U+DCFF, which no valid UTF-8 gives;
// bytes() turns the text back into exactly the bytes it came from. Paths made
// this way reach the file system only through bytes(), never through Qt's own
// file classes.

#include <QByteArray>
#include <QString>

namespace FileNames {

[[nodiscard]] QString text(const QByteArray& bytes);
[[nodiscard]] QByteArray bytes(const QString& text);

// Whether Qt's own file classes reach this name: true unless it holds bytes
// that are not UTF-8.
[[nodiscard]] bool plain(const QString& text);

// The name for showing to the user: each byte that is not UTF-8 as U+FFFD.
[[nodiscard]] QString shown(const QString& text);

} // namespace FileNames
