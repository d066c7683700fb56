// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The objects of the notes a save adds to a PDF file: Ink and FreeText annotations with their
// appearance streams (ink as a path, free text as a form drawn by Qt's PDF writer).

#include "formats/PdfDocument.h"
#include "formats/pdf/PdfNewObjects.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>
#include <QColor>
#include <QRectF>

#include <memory>
#include <string>
#include <vector>

namespace PdfFiles {

// A number as PDF content writes it, and as an object.
[[nodiscard]] std::string number(double value);
[[nodiscard]] QPDFObjectHandle real(double value);
[[nodiscard]] QPDFObjectHandle colorObject(const QColor& color);
[[nodiscard]] std::string colorOperands(const QColor& color);

// An ink note's box (page space), and its appearance.
[[nodiscard]] QRectF inkRect(const PdfAnnotation& a);
[[nodiscard]] QPDFObjectHandle inkAppearance(NewObjects& objects, const PdfAnnotation& a, const QRectF& rect);
// One page per free text, each the size of its box, drawn by Qt's PDF writer into `bytes`:
// the pages share one subset of each font used. `geometry` holds the page of each text, in order.
[[nodiscard]] std::unique_ptr<QPDF> textForms(
    const std::vector<const PdfAnnotation*>& texts, const std::vector<PdfPageGeometry>& geometry, QByteArray& bytes);
// The appearance of the free text drawn on page `index` of `forms`, copied in as new objects.
[[nodiscard]] QPDFObjectHandle textAppearance(
    NewObjects& objects, QPDF& forms, int index, const PdfAnnotation& a, const PdfPageGeometry& geometry);

// The entries every note of ours has, its /AP and its /BS.
[[nodiscard]] QPDFObjectHandle annotationBase(
    QPDFObjectHandle page, const char* subtype, const QRectF& rect, const std::string& name);
[[nodiscard]] QPDFObjectHandle appearanceDictionary(QPDFObjectHandle normal);
[[nodiscard]] QPDFObjectHandle borderStyle(double width);
// A unique name (/NM) for a new note.
[[nodiscard]] std::string uniqueName();

} // namespace PdfFiles
