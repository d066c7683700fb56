// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an open PdfDocument holds; shared by the reading (PdfDocument.cpp) and
// the writing (PdfWriter.cpp) halves.

#include "formats/PdfDocument.h"

#include <poppler-qt6.h>
#include <qpdf/QPDF.hh>

#include <QByteArray>

#include <sys/stat.h>

#include <map>
#include <memory>

struct PdfDocument::State {
    QString path;
    QByteArray password;
    // The file as opened, kept open so that its original bytes stay readable
    // for the next save even when another program replaces the path.
    int fd = -1;
    // The file as it was when opened: device, inode, size and modification
    // time, to tell whether the path or the opened file changed since.
    struct stat opened { };
    std::unique_ptr<Poppler::Document> poppler;
    // The bytes Poppler shows while annotations are hidden, and those hidden.
    QByteArray shownBytes;
    std::vector<PdfObjectId> hidden;
    std::unique_ptr<QPDF> structure; // reads boxes and annotations
    int pageCount = 0;
    // Every page object, only for a page tree that cannot be walked straight
    // to one page (see pageObject); empty otherwise.
    mutable std::vector<QPDFObjectHandle> allPages;
    // What was read of the pages shown so far.
    mutable std::map<int, PdfPageGeometry> geometryCache;
    mutable std::map<int, std::vector<PdfAnnotation>> annotationCache;
    bool encrypted = false;
    bool notesAllowed = true; // the file's permissions let annotations change
    PdfDocument::SaveMode lastSaveMode = PdfDocument::SaveMode::incremental;

    ~State();
};

namespace PdfFiles {

// The file at `path` opened for reading; null, with `status` saying why, when
// it cannot be.
std::unique_ptr<PdfDocument::State> openFile(
    const QString& path, const QByteArray& password, PdfDocument::OpenStatus& status);
// A QPDF reading the file behind `fd` (its own descriptor); throws QPDFExc.
std::unique_ptr<QPDF> openStructure(int fd, const QByteArray& password);
// A Poppler document configured for display; null when it cannot be read.
std::unique_ptr<Poppler::Document> configure(std::unique_ptr<Poppler::Document> document, const QByteArray& password);
// Page `index` (from 0) found by walking down the page tree by the /Count of
// its nodes, reading only the nodes on the way; an uninitialized handle when the tree does not
// lead there plainly (a count that lies, a loop, a page that is not an
// indirect dictionary).
QPDFObjectHandle walkToPage(QPDF& pdf, int index);
// Page `index` of `pdf`: walked to, else taken from the whole page list,
// which `allPages` keeps once read. Uninitialized when there is no such page.
QPDFObjectHandle pageObject(QPDF& pdf, int index, std::vector<QPDFObjectHandle>& allPages);
// The annotations of one page read through qpdf.
std::vector<PdfAnnotation> readAnnotations(QPDFObjectHandle page, int pageIndex);
PdfPageGeometry readGeometry(QPDFObjectHandle page);

// The whole file behind `fd`; empty when it cannot be read.
QByteArray readAll(int fd);

// What a written file must hold to count as good: per edited page, the number
// of annotations and the unique names (/NM) of the added ones.
struct Expected {
    std::map<int, int> annotationCount;
    std::vector<std::pair<int, std::string>> addedNames;
};

// The file with the edits, written to `output` (a descriptor open for
// writing, at its start): an incremental update where the file allows and
// `allowIncremental` is set, else a full rewrite. Used by saving and by the
// view that hides annotations.
bool writeEdited(PdfDocument::State& state, const PdfEdits& edits, int output, bool allowIncremental,
    PdfDocument::SaveMode& mode, Expected& expected);

// Whether a written file, opened anew, shows the pages and the annotations
// expected in both readers. `whole`: every page is read back (after a
// rewrite); else the edited pages, the whole chain of cross-reference
// sections having been read to open it.
bool holds(PdfDocument::State& written, int pageCount, const Expected& expected, bool whole);

// Removes the temporary files that interrupted saves of the file at `path`
// left beside it (only names made from its own name, none a save holds).
void removeLeftovers(const QString& path);

} // namespace PdfFiles
