// SPDX-License-Identifier: GPL-3.0-or-later
// Writing notes into a PDF file. New Ink, FreeText, Highlight, Line, Square
// and Circle annotations carry their own appearance (/AP), so every viewer
// shows them alike: ink and shapes as content streams of their paths, free
// text as a form drawn by Qt's PDF writer with a subset of the font and a
// /ToUnicode map, a highlight as its quadrilaterals multiplied onto the page.
// The changes are appended after the
// original bytes as an incremental update (a classic xref section, or an xref
// stream where the file ends with one); an encrypted or damaged file is
// rewritten whole by qpdf, which keeps the encryption and repairs the damage.

#include "formats/PdfAppearance.h"
#include "formats/PdfDocument.h"
#include "formats/TemporaryFiles.h"
#include "formats/pdf/PdfAnnotationObjects.h"
#include "formats/pdf/PdfIncrementalUpdate.h"
#include "formats/pdf/PdfMarkupObjects.h"
#include "formats/pdf/PdfNewObjects.h"
#include "formats/pdf/PdfShapeObjects.h"
#include "formats/pdf/PdfState.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>

namespace PdfFiles {

bool writeEdited(PdfDocument::State& state, const PdfEdits& edits, int output, bool allowIncremental,
    PdfDocument::SaveMode& mode, Expected& expected)
{
    try {
        // An update reads the open document's own structure and edits
        // copies of the objects it changes, leaving the document as it was;
        // a rewrite edits a reading of its own, which it then writes whole.
        const auto previous = lastXref(state.fd);
        const bool incremental
            = allowIncremental && previous && !state.structure->isEncrypted() && !state.structure->anyWarnings();
        std::unique_ptr<QPDF> ownReading;
        std::vector<QPDFObjectHandle> ownPages;
        if (!incremental)
            ownReading = openStructure(state.fd, state.password);
        QPDF* pdf = incremental ? state.structure.get() : ownReading.get();
        std::vector<QPDFObjectHandle>& allPages = incremental ? state.allPages : ownPages;
        const int originalMax = originalHighestObject(*pdf);
        const int pageCount = state.pageCount;
        // Only the edited pages are read: the cost follows the edit, not the document.
        std::map<int, QPDFObjectHandle> pages;
        auto pageAt = [&](int index) -> QPDFObjectHandle {
            auto known = pages.find(index);
            if (known != pages.end())
                return known->second;
            auto page = pageObject(*pdf, index, allPages);
            if (!page.isInitialized())
                throw std::runtime_error("no such page");
            return pages.emplace(index, page).first->second;
        };
        NewObjects objects(*pdf, incremental, originalMax);

        // The objects changed, by number: for an update, copies (a page's
        // own list of annotations copied with it).
        std::map<QPDFObjGen, QPDFObjectHandle> changed;
        auto editable = [&](QPDFObjectHandle original) -> QPDFObjectHandle {
            auto [entry, first] = changed.try_emplace(original.getObjGen());
            if (first && !incremental) {
                entry->second = original;
            } else if (first) {
                entry->second = original.shallowCopy();
                auto annots = entry->second.isDictionary() ? entry->second.getKey("/Annots") : QPDFObjectHandle();
                if (annots.isInitialized() && annots.isArray() && !annots.isIndirect())
                    entry->second.replaceKey("/Annots", annots.shallowCopy());
            }
            return entry->second;
        };
        // The annotation list of a page as it stands in this save.
        auto currentAnnots = [&](QPDFObjectHandle page) -> QPDFObjectHandle {
            auto edited = changed.find(page.getObjGen());
            auto annots = (edited != changed.end() ? edited->second : page).getKey("/Annots");
            if (annots.isIndirect()) {
                auto list = changed.find(annots.getObjGen());
                if (list != changed.end())
                    return list->second;
            }
            return annots;
        };
        // The annotation list of a page, made editable.
        auto annotsOf = [&](int index) -> QPDFObjectHandle {
            auto page = pageAt(index);
            auto annots = page.getKey("/Annots");
            if (annots.isIndirect() && annots.isArray())
                return editable(annots);
            auto edited = editable(page);
            if (!edited.getKey("/Annots").isArray())
                edited.replaceKey("/Annots", QPDFObjectHandle::newArray());
            return edited.getKey("/Annots");
        };

        for (const auto& removed : edits.removed) {
            if (!removed.id || removed.page < 0 || removed.page >= pageCount)
                continue;
            auto annots = annotsOf(removed.page);
            const QPDFObjGen target(removed.id->number, removed.id->generation);
            for (int i = annots.getArrayNItems() - 1; i >= 0; --i) {
                auto item = annots.getArrayItem(i);
                const bool isTarget = item.isIndirect() && item.getObjGen() == target;
                const bool isItsPopup = item.isDictionary() && item.getKey("/Parent").isIndirect()
                    && item.getKey("/Parent").getObjGen() == target;
                if (isTarget || isItsPopup)
                    annots.eraseItem(i);
            }
        }

        std::vector<const PdfAnnotation*> texts;
        std::vector<PdfPageGeometry> textPages;
        for (const auto& a : edits.added) {
            if (a.kind == PdfAnnotationKind::freeText && a.page >= 0 && a.page < pageCount) {
                texts.push_back(&a);
                textPages.push_back(readGeometry(pageAt(a.page)));
            }
        }
        QByteArray formBytes;
        std::unique_ptr<QPDF> forms;
        if (!texts.empty()) {
            forms = textForms(texts, textPages, formBytes);
            if (!forms)
                return false;
        }

        int textIndex = 0;
        for (const auto& a : edits.added) {
            if (a.page < 0 || a.page >= pageCount)
                continue;
            auto page = pageAt(a.page);
            const std::string name = uniqueName();
            QPDFObjectHandle annotation;
            if (a.kind == PdfAnnotationKind::ink) {
                const QRectF rect = inkRect(a);
                annotation = annotationBase(page, "/Ink", rect, name);
                auto list = QPDFObjectHandle::newArray();
                for (const QPolygonF& path : a.paths) {
                    auto stroke = QPDFObjectHandle::newArray();
                    for (const QPointF& p : path) {
                        stroke.appendItem(real(p.x()));
                        stroke.appendItem(real(p.y()));
                    }
                    if (path.size() == 1) {
                        stroke.appendItem(real(path.first().x() + 0.1));
                        stroke.appendItem(real(path.first().y()));
                    }
                    list.appendItem(stroke);
                }
                annotation.replaceKey("/InkList", list);
                annotation.replaceKey("/C", colorObject(a.color));
                annotation.replaceKey("/CA", real(a.opacity));
                annotation.replaceKey("/BS", borderStyle(a.borderWidth.value_or(1.0)));
                annotation.replaceKey("/AP", appearanceDictionary(inkAppearance(objects, a, rect)));
            } else if (a.kind == PdfAnnotationKind::freeText) {
                annotation = annotationBase(page, "/FreeText", a.rect, name);
                annotation.replaceKey("/Contents", QPDFObjectHandle::newUnicodeString(a.text.toStdString()));
                annotation.replaceKey("/DA",
                    QPDFObjectHandle::newString(
                        "/Helv " + number(PdfAppearance::fontSize(a.font)) + " Tf " + colorOperands(a.color) + " rg"));
                annotation.replaceKey("/BS", borderStyle(0));
                annotation.replaceKey("/Border", QPDFObjectHandle::parse("[0 0 0]"));
                annotation.replaceKey("/AP",
                    appearanceDictionary(
                        textAppearance(objects, *forms, textIndex, a, textPages.at(size_t(textIndex)))));
                ++textIndex;
            } else if (a.kind == PdfAnnotationKind::highlight && !a.quads.empty()) {
                annotation = highlightAnnotation(objects, page, a, name);
            } else if (a.kind == PdfAnnotationKind::shape) {
                annotation = shapeAnnotation(objects, page, a, name);
            } else {
                continue;
            }
            annotsOf(a.page).appendItem(objects.indirect(annotation));
            expected.addedNames.emplace_back(a.page, name);
        }
        for (auto& [index, page] : pages) {
            auto annots = currentAnnots(page);
            expected.annotationCount[index] = annots.isArray() ? annots.getArrayNItems() : 0;
        }

        mode = incremental ? PdfDocument::SaveMode::incremental : PdfDocument::SaveMode::rewrite;
        if (!incremental)
            return rewriteWhole(*pdf, output);
        if (pdf->anyWarnings()) {
            // The edited pages were damaged: rewritten whole, which repairs them.
            expected = {};
            return writeEdited(state, edits, output, false, mode, expected);
        }

        std::vector<Written> written(changed.begin(), changed.end());
        for (const auto& made : objects.made())
            written.emplace_back(made.getObjGen(), made);
        struct stat info { };
        if (::fstat(state.fd, &info) != 0 || !copyOriginal(state.fd, output, info.st_size))
            return false;
        return appendUpdate(*pdf, output, info.st_size, *previous, written, objects);
    } catch (const std::exception&) {
        return false;
    }
}

void removeLeftovers(const QString& path)
{
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.fileName());
    TemporaryFiles::removeLeftovers(
        info.absolutePath(), [&name](const QByteArray& entry) { return TemporaryFiles::isNameFor(entry, name); });
}

bool holds(PdfDocument::State& written, int pageCount, const Expected& expected, bool whole)
{
    auto& poppler = written.poppler;
    if (!poppler || poppler->numPages() != pageCount || written.pageCount != pageCount)
        return false;
    // Poppler sees every added note on its page.
    for (const auto& [page, name] : expected.addedNames) {
        std::unique_ptr<Poppler::Page> shown(poppler->page(page));
        if (!shown)
            return false;
        bool found = false;
        for (const auto& annotation : shown->annotations())
            found = found || annotation->uniqueName() == QString::fromStdString(name);
        if (!found)
            return false;
    }
    try {
        QPDF& pdf = *written.structure;
        // A rewrite made every object anew, so every page is read back.
        if (whole && written.allPages.empty())
            written.allPages = pdf.getAllPages();
        if (whole && int(written.allPages.size()) != pageCount)
            return false;
        for (const auto& [page, count] : expected.annotationCount) {
            auto object = pageObject(pdf, page, written.allPages);
            auto annots = !object.isInitialized() ? QPDFObjectHandle::newNull() : object.getKey("/Annots");
            if (!object.isInitialized() || (annots.isArray() ? annots.getArrayNItems() : 0) != count)
                return false;
            for (const auto& [notePage, name] : expected.addedNames) {
                if (notePage != page)
                    continue;
                bool found = false;
                for (auto& item : annots.aitems()) {
                    // The added note and its appearance stream parse.
                    if (item.getKey("/NM").isString() && item.getKey("/NM").getStringValue() == name)
                        found = item.getKey("/AP").getKey("/N").isStream();
                }
                if (!found)
                    return false;
            }
        }
        if (pdf.anyWarnings())
            return false;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace PdfFiles

namespace {

// The replaced file's mode; a new file takes the source's, writable by its
// owner (a copy of a read-only file is the user's own to change).
mode_t modeFor(const QString& target, int sourceFd)
{
    struct stat info { };
    if (::stat(QFile::encodeName(target).constData(), &info) == 0)
        return info.st_mode & 07777;
    if (::fstat(sourceFd, &info) == 0)
        return (info.st_mode & 07777) | S_IWUSR;
    return 0644;
}

} // namespace

bool PdfDocument::save(const PdfEdits& edits, const QString& target)
{
    const QFileInfo info(target);
    const QString finalPath = info.absoluteFilePath();
    if (diskState() == DiskState::rewritten || !mayReplace(finalPath) || (!edits.empty() && !m_state->notesAllowed))
        return false;
    const mode_t mode = modeFor(finalPath, m_state->fd);
    PdfFiles::removeLeftovers(finalPath);
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const QByteArray finalName = QFile::encodeName(info.fileName());

    bool written = false;
    SaveMode usedMode = SaveMode::incremental;
    QByteArray temporary;
    // Held until the rename, so that no sweep of leftovers takes the file meanwhile.
    FileLock lock;
    std::unique_ptr<State> saved;
    for (const bool allowIncremental : { true, false }) {
        const int fd = TemporaryFiles::create(folder, info.fileName(), 0600, &temporary);
        if (fd < 0)
            break;
        lock = FileLock::keep(fd);
        PdfFiles::Expected expected;
        written = PdfFiles::writeEdited(*m_state, edits, fd, allowIncremental, usedMode, expected);
        written = written && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
        written = (::close(fd) == 0) && written;
        // The written file, opened as it will be shown, is checked.
        if (written) {
            OpenStatus status = OpenStatus::notPdf;
            saved = PdfFiles::openFile(
                info.absolutePath() + "/" + QFile::decodeName(temporary), m_state->password, status);
            written = saved && PdfFiles::holds(*saved, pageCount(), expected, usedMode == SaveMode::rewrite);
        }
        if (written || usedMode == SaveMode::rewrite)
            break;
        saved.reset();
        ::unlinkat(folder, temporary.constData(), 0);
        temporary.clear();
    }
    if (written && ::renameat(folder, temporary.constData(), folder, finalName.constData()) != 0)
        written = false;
    if (!written && !temporary.isEmpty())
        ::unlinkat(folder, temporary.constData(), 0);
    ::close(folder);
    if (!written)
        return false;
    saved->path = finalPath;
    m_state = std::move(saved);
    m_state->lastSaveMode = usedMode;
    return true;
}
