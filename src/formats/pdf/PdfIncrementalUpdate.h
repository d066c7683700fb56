#pragma once
// Appending the notes to a PDF file as an incremental update whose cross-reference section
// matches the file's last one (table or stream), or rewriting the file whole through qpdf.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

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

// The objects reachable from `h` numbered above `originalMax`: the ones a save made.
void collectNew(QPDFObjectHandle h, int originalMax, std::set<QPDFObjGen>& seen, std::vector<QPDFObjectHandle>& out);
// Copies the original's first `size` bytes from one descriptor to the other.
[[nodiscard]] bool copyOriginal(int from, int to, qint64 size);
// The update after the original bytes: the objects, then the cross-reference
// section pointing back at the original's last one.
[[nodiscard]] bool appendUpdate(
    QPDF& pdf, int output, qint64 base, const LastXref& previous, const std::vector<QPDFObjectHandle>& objects);
// The whole file written anew by qpdf, keeping the encryption.
[[nodiscard]] bool rewriteWhole(QPDF& pdf, int output);
[[nodiscard]] int originalHighestObject(QPDF& pdf);

} // namespace PdfFiles
