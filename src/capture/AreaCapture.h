#pragma once
// The capture button's flow: drag out an area of the toolbar's screen, then
// copy that part of the screen (with the notes on it, without the toolbar and
// pop-ups) to the clipboard, or save it as a page and a PNG file.

#include <QDateTime>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <optional>

class MemoController;
class QWidget;

namespace AreaCapture {

// Starts the flow over the toolbar's screen; the toolbar is held weakly.
void captureArea(QWidget* toolbar, MemoController& memo);

struct Outcome {
    bool copied = false;
    std::optional<QString> page;
    std::optional<QString> file;
    QString message; // the toast shown; empty for none
};

// Copies and/or saves one captured image of `pointSize` points and shows the toast.
Outcome saveCapture(const QImage& image, QSizeF pointSize, bool copy, bool save);
Outcome saveCapture(const QImage& image, QSizeF pointSize, bool copy, bool save, const QDateTime& now);

// The one toast that applies; empty for none.
[[nodiscard]] QString message(bool copied, bool saved, bool saveAsked);

// <Pictures>/Quillmere/Quillmere-yyyyMMdd-HHmmss.png, with "-2", "-3"... when that name is taken.
[[nodiscard]] QString captureFile(const QString& folder, const QDateTime& now);

} // namespace AreaCapture
