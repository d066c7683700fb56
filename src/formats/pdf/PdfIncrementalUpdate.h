// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Appending the notes to a PDF file as an incremental update whose cross-reference section
// matches the file's last one (table or stream), or rewriting the file whole through qpdf.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "formats/pdf/PdfNewObjects.h"

#include <QtGlobal>

#include <optional>
#include <set>
#include <vector>

namespace PdfFiles {

// The offset of the last cross-reference section and whether it is a stream;
// none when startxref does not point at one (a damaged file).
struct LastXref {
    qint64 offset = 0;
    bool stream = false;
};
[[nodiscard]] std::optional<LastXref> lastXref(int fd);

// Copies the original's first `size` bytes from one descriptor to the other.
[[nodiscard]] bool copyOriginal(int from, int to, qint64 size);
// An object of the update: its number, and what it holds now.
using Written = std::pair<QPDFObjGen, QPDFObjectHandle>;
// The update after the original bytes: the objects (the streams made by `made`
// written with their data), then the cross-reference section pointing back at
// the original's last one.
[[nodiscard]] bool appendUpdate(QPDF& pdf, int output, qint64 base, const LastXref& previous,
    const std::vector<Written>& objects, const NewObjects& made);
// The whole file written anew by qpdf, keeping the encryption.
[[nodiscard]] bool rewriteWhole(QPDF& pdf, int output);
[[nodiscard]] int originalHighestObject(QPDF& pdf);

} // namespace PdfFiles
