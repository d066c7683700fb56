// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/TextRecognition.h"

#include <tesseract/baseapi.h>

#include <memory>

namespace TextRecognition {

QString modelsFor(const QStringList& languages)
{
    QStringList models;
    for (const QString& tag : languages) {
        const QString language = tag.section('-', 0, 0).toLower();
        const QString model = language == "ko" ? "kor"
            : language == "en"                 ? "eng"
            : language == "ja"                 ? "jpn"
                                               : QString();
        if (!model.isEmpty() && !models.contains(model))
            models << model;
    }
    return models.join('+');
}

QStringList recognizeLines(const QImage& image, const QStringList& languages)
{
    const QString models = modelsFor(languages);
    if (image.isNull() || models.isEmpty())
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    tesseract::TessBaseAPI engine;
    if (engine.Init(nullptr, models.toUtf8().constData(), tesseract::OEM_LSTM_ONLY) != 0)
        return {};
    engine.SetPageSegMode(tesseract::PSM_AUTO);
    engine.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    std::unique_ptr<char[]> text(engine.GetUTF8Text());
    QStringList lines;
    for (const QString& line : QString::fromUtf8(text ? text.get() : "").split('\n')) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    engine.End();
    return lines;
}

} // namespace TextRecognition
