// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shape notes a save adds to a PDF file: Line annotations (with an arrow
// line ending for arrows), Square and Circle annotations, each with an
// appearance stream drawn as ShapeDrawing draws the shape on screen.

#include "formats/PdfDocument.h"
#include "formats/pdf/PdfNewObjects.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <string>

namespace PdfFiles {

// The annotation of a shape note on `page`, named `name`, with its appearance.
[[nodiscard]] QPDFObjectHandle shapeAnnotation(
    NewObjects& objects, QPDFObjectHandle page, const PdfAnnotation& a, const std::string& name);

} // namespace PdfFiles
