// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The objects a save adds to a PDF file. For a whole rewrite qpdf numbers
// them. For an incremental update they are numbered here, after the file's
// highest number: qpdf gives a new object its number only after reading every
// object of the file (to find references that lead nowhere), which costs the
// whole document for one stroke. A stream is then held as its dictionary
// with the data beside it, written out as a stream by the update.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <string>
#include <vector>

namespace PdfFiles {

class NewObjects {
public:
    // `numberedHere`: numbers from `highest` + 1 (an update); else qpdf's.
    NewObjects(QPDF& pdf, bool numberedHere, int highest);

    // An indirect object of `direct` (a dictionary or an array).
    QPDFObjectHandle indirect(QPDFObjectHandle direct);
    // A stream of `data` as it is to be stored (already filtered as its
    // dictionary's /Filter says), with `dictionary`'s entries.
    QPDFObjectHandle stream(QPDFObjectHandle dictionary, const std::string& data);
    // `foreign` (of another QPDF) with everything it refers to, copied in.
    QPDFObjectHandle copyForeign(QPDFObjectHandle foreign);

    // The objects made here, in the order made.
    [[nodiscard]] const std::vector<QPDFObjectHandle>& made() const { return m_made; }
    // The data of a stream made here, or null for any other object.
    [[nodiscard]] const std::string* streamData(QPDFObjGen og) const;

private:
    QPDFObjectHandle reserve();
    QPDFObjectHandle copyInto(QPDFObjectHandle foreign);
    QPDFObjectHandle copyContents(QPDFObjectHandle foreign);

    QPDF& m_pdf;
    bool m_numberedHere;
    int m_next;
    std::vector<QPDFObjectHandle> m_made;
    std::map<QPDFObjGen, std::string> m_streams;
    std::map<QPDFObjGen, QPDFObjectHandle> m_copied; // foreign object -> its copy
};

} // namespace PdfFiles
