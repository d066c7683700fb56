// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sending the text of a PDF page to the translation web page in the browser:
// the page's own text in reading order (columns one after the other), else
// what text recognition reads on it. Korean goes to English, everything else
// to Korean. Where no browser opens, the text and the address go to the
// clipboard instead.

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class PdfDocument;

namespace PageTranslation {

inline const QString baseKey = "translate.base";
inline const QString defaultBase = "https://translate.google.com/";
inline constexpr int maximumCharacters = 4000;
inline constexpr double recognitionSize = 1800; // the page is rendered to fit this square

// A precomposed Hangul syllable (U+AC00 ... U+D7A3); jamo alone do not count.
[[nodiscard]] bool containsHangulSyllable(const QString& text);
// The first `count` user-perceived characters (grapheme clusters).
[[nodiscard]] QString firstCharacters(const QString& text, int count);
// The text as sent: all of it when it fits in `count` characters, else cut
// after the last sentence that fits (when that keeps at least half), else
// after the last whole word, else within the word.
[[nodiscard]] QString sentPart(const QString& text, int count);
// The address for a text: base, path "/", then sl, tl, the sent part of the
// text and op, each value percent-encoded. Invalid when the base is not an
// http(s) address.
[[nodiscard]] QUrl address(const QString& base, const QString& text);
// The base from the "translate.base" setting, else the default.
[[nodiscard]] QString base();

// The page's text layer in reading order; empty when it holds no words.
[[nodiscard]] QString pageText(const PdfDocument& document, int page);

struct Services {
    std::function<void(const QString&)> toast;
    // Opens the address in the browser; calls `failed`, at once or once it is
    // known, when no browser could show it.
    std::function<void(const QUrl&, std::function<void()> failed)> open;
    std::function<void(const QString&)> copy; // to the clipboard
    std::function<QStringList(const QImage&)> recognize; // runs on a worker thread
};
// Toasts, the browser, the clipboard and Tesseract (Korean, then English).
[[nodiscard]] Services systemServices();

// Translates the page: opens the address at once when the page has text,
// else reads it on a worker thread and opens the address (or says that no
// text was found) back on the main thread, unless `context` is gone by then.
void translate(const PdfDocument& document, int page, QObject* context, const Services& services);

} // namespace PageTranslation
