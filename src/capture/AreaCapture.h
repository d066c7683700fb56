// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture button's flow: drag out an area of the toolbar's screen, then
// copy that part of the screen (with the notes on it, without the toolbar and
// pop-ups) to the clipboard, or save it as a page and a PNG file.

#include <QDateTime>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class MemoController;
class QWidget;

namespace AreaCapture {

struct Outcome {
    bool copied = false;
    std::optional<QString> page;
    std::optional<QString> file;
    QString message; // the toast shown; empty for none
    QString problem; // why what was asked (the copy, the save) was not done; empty when it was
};

// How a capture ended: the picture taken (and what was done with it),
// cancelled by the user, or failed with the reason in the user's language.
struct Ending {
    enum class Kind { taken, cancelled, failed };
    Kind kind = Kind::cancelled;
    Outcome outcome; // taken: copied or saved
    QString problem; // failed: why
};

// Starts the flow over the toolbar's screen; the toolbar is held weakly.
// `ended` hears once how it ended; a flow dropped on the way (a newer
// capture took its place) counts as cancelled.
void captureArea(QWidget* toolbar, MemoController& memo, std::function<void(const Ending&)> ended = {});

// Copies and/or saves one captured image of `pointSize` points and shows the toast.
Outcome saveCapture(const QImage& image, QSizeF pointSize, bool copy, bool save);
Outcome saveCapture(const QImage& image, QSizeF pointSize, bool copy, bool save, const QDateTime& now);

// The one toast that applies; empty for none.
[[nodiscard]] QString message(bool copied, bool saved, bool saveAsked);

// <Pictures>/Quillmere/Quillmere-yyyyMMdd-HHmmss.png, with "-2", "-3"... when that name is taken.
[[nodiscard]] QString captureFile(const QString& folder, const QDateTime& now);

} // namespace AreaCapture
