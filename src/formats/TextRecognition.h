// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// On-device text recognition (Tesseract with its Korean and English models).
// Safe to call from a worker thread: every call uses an engine of its own.

#include <QImage>
#include <QStringList>

namespace TextRecognition {

// The lines of text found in the image, in reading order; empty when none is
// found or the models are missing. `languages` are BCP 47 tags ("ko-KR",
// "en-US"), tried in that order of preference.
[[nodiscard]] QStringList recognizeLines(const QImage& image, const QStringList& languages);

// The Tesseract model names for the tags ("ko-KR" -> "kor", "en-US" -> "eng").
[[nodiscard]] QString modelsFor(const QStringList& languages);

} // namespace TextRecognition
