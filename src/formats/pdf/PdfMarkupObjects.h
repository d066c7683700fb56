// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Highlight text-markup annotation a save adds: its /QuadPoints over the
// words' boxes and an appearance that multiplies its colour onto the page, so
// the text under it stays readable in every viewer.

#include "formats/PdfDocument.h"
#include "formats/pdf/PdfNewObjects.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <QRectF>

#include <string>

namespace PdfFiles {

// The box round a highlight's quadrilaterals, page space.
[[nodiscard]] QRectF highlightRect(const PdfAnnotation& a);
// The annotation's dictionary with its appearance stream (a direct object).
[[nodiscard]] QPDFObjectHandle highlightAnnotation(
    NewObjects& objects, QPDFObjectHandle page, const PdfAnnotation& a, const std::string& name);

} // namespace PdfFiles
