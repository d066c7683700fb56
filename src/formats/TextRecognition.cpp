// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/TextRecognition.h"

#include <tesseract/capi.h>
#include <tesseract/version.h>

#include <QByteArray>

#include <dlfcn.h>

#include <type_traits>

namespace {

// Tesseract's C interface, loaded at the first recognition rather than at the
// program's start: Tesseract and the image libraries it brings in then cost
// no memory in a session that never recognises text.
struct Tesseract {
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIInit2) init = nullptr;
    decltype(&TessBaseAPISetPageSegMode) setPageSegMode = nullptr;
    decltype(&TessBaseAPISetImage) setImage = nullptr;
    decltype(&TessBaseAPIGetUTF8Text) text = nullptr;
    decltype(&TessDeleteText) deleteText = nullptr;
    decltype(&TessBaseAPIEnd) end = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    [[nodiscard]] bool loaded() const
    {
        return create && init && setPageSegMode && setImage && text && deleteText && end && destroy;
    }
};

// Nothing when the library cannot be loaded: then no text is recognised.
const Tesseract* tesseractLibrary()
{
    static const Tesseract functions = [] {
        Tesseract found;
        const QByteArray soname = "libtesseract.so." + QByteArray::number(TESSERACT_MAJOR_VERSION);
        void* library = dlopen(soname.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return found;
        const auto resolve = [library](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        };
        resolve(found.create, "TessBaseAPICreate");
        resolve(found.init, "TessBaseAPIInit2");
        resolve(found.setPageSegMode, "TessBaseAPISetPageSegMode");
        resolve(found.setImage, "TessBaseAPISetImage");
        resolve(found.text, "TessBaseAPIGetUTF8Text");
        resolve(found.deleteText, "TessDeleteText");
        resolve(found.end, "TessBaseAPIEnd");
        resolve(found.destroy, "TessBaseAPIDelete");
        return found;
    }();
    return functions.loaded() ? &functions : nullptr;
}

} // namespace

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
    const Tesseract* library = tesseractLibrary();
    if (!library)
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    TessBaseAPI* engine = library->create();
    QStringList lines;
    if (library->init(engine, nullptr, models.toUtf8().constData(), tesseract::OEM_LSTM_ONLY) == 0) {
        library->setPageSegMode(engine, tesseract::PSM_AUTO);
        library->setImage(engine, gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
        char* text = library->text(engine);
        for (const QString& line : QString::fromUtf8(text ? text : "").split('\n')) {
            if (!line.trimmed().isEmpty())
                lines << line.trimmed();
        }
        library->deleteText(text);
        library->end(engine);
    }
    library->destroy(engine);
    return lines;
}

} // namespace TextRecognition
