// Writing notes into a PDF file. New Ink and FreeText annotations carry their
// own appearance (/AP), so every viewer shows them alike: ink as a content
// stream of the path, free text as a form drawn by Qt's PDF writer with a
// subset of the font and a /ToUnicode map. The changes are appended after the
// original bytes as an incremental update (a classic xref section, or an xref
// stream where the file ends with one); an encrypted or damaged file is
// rewritten whole by qpdf, which keeps the encryption and repairs the damage.

#include "formats/PdfAppearance.h"
#include "formats/PdfDocument.h"
#include "formats/TemporaryFiles.h"
#include "formats/pdf/PdfAnnotationObjects.h"
#include "formats/pdf/PdfIncrementalUpdate.h"
#include "formats/pdf/PdfState.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace PdfFiles {

bool writeEdited(PdfDocument::State& state, const PdfEdits& edits, int output, bool allowIncremental,
    PdfDocument::SaveMode& mode, Expected& expected)
{
    try {
        auto pdf = openStructure(state.fd, state.password);
        const int originalMax = originalHighestObject(*pdf);
        auto pages = pdf->getAllPages();
        std::set<QPDFObjGen> changed;
        std::vector<QPDFObjectHandle> added;

        // The annotation list of a page, made editable; what changed is noted.
        auto annotsOf = [&](int index) -> QPDFObjectHandle {
            auto page = pages.at(size_t(index));
            auto annots = page.getKey("/Annots");
            if (annots.isIndirect() && annots.isArray()) {
                changed.insert(annots.getObjGen());
                return annots;
            }
            changed.insert(page.getObjGen());
            if (!annots.isArray()) {
                annots = QPDFObjectHandle::newArray();
                page.replaceKey("/Annots", annots);
            }
            return page.getKey("/Annots");
        };

        for (const auto& removed : edits.removed) {
            if (!removed.id || removed.page < 0 || removed.page >= int(pages.size()))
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
        for (const auto& a : edits.added) {
            if (a.kind == PdfAnnotationKind::freeText && a.page >= 0 && a.page < int(pages.size()))
                texts.push_back(&a);
        }
        QByteArray formBytes;
        std::unique_ptr<QPDF> forms;
        if (!texts.empty()) {
            forms = textForms(texts, state.geometry, formBytes);
            if (!forms)
                return false;
        }

        int textIndex = 0;
        for (const auto& a : edits.added) {
            if (a.page < 0 || a.page >= int(pages.size()))
                continue;
            auto page = pages[size_t(a.page)];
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
                annotation.replaceKey(
                    "/AP", appearanceDictionary(pdf->makeIndirectObject(inkAppearance(*pdf, a, rect))));
            } else if (a.kind == PdfAnnotationKind::freeText) {
                annotation = annotationBase(page, "/FreeText", a.rect, name);
                annotation.replaceKey("/Contents", QPDFObjectHandle::newUnicodeString(a.text.toStdString()));
                annotation.replaceKey("/DA",
                    QPDFObjectHandle::newString(
                        "/Helv " + number(PdfAppearance::fontSize(a.font)) + " Tf " + colorOperands(a.color) + " rg"));
                annotation.replaceKey("/BS", borderStyle(0));
                annotation.replaceKey("/Border", QPDFObjectHandle::parse("[0 0 0]"));
                annotation.replaceKey("/AP",
                    appearanceDictionary(pdf->makeIndirectObject(
                        textAppearance(*pdf, *forms, textIndex++, a, state.geometry.at(size_t(a.page))))));
            } else {
                continue;
            }
            annotation = pdf->makeIndirectObject(annotation);
            annotsOf(a.page).appendItem(annotation);
            added.push_back(annotation);
            expected.addedNames.emplace_back(a.page, name);
        }
        for (int index = 0; index < int(pages.size()); ++index) {
            auto annots = pages[size_t(index)].getKey("/Annots");
            const bool touched = changed.count(pages[size_t(index)].getObjGen())
                || (annots.isIndirect() && changed.count(annots.getObjGen()));
            if (touched)
                expected.annotationCount[index] = annots.isArray() ? annots.getArrayNItems() : 0;
        }

        const auto previous = lastXref(state.fd);
        const bool incremental = allowIncremental && previous && !pdf->isEncrypted() && !pdf->anyWarnings();
        mode = incremental ? PdfDocument::SaveMode::incremental : PdfDocument::SaveMode::rewrite;
        if (!incremental)
            return rewriteWhole(*pdf, output);

        std::vector<QPDFObjectHandle> objects;
        for (const QPDFObjGen& og : changed)
            objects.push_back(pdf->getObjectByObjGen(og));
        std::set<QPDFObjGen> seen;
        for (const auto& annotation : added)
            collectNew(annotation, originalMax, seen, objects);
        if (pdf->anyWarnings())
            return false;
        struct stat info { };
        if (::fstat(state.fd, &info) != 0 || !copyOriginal(state.fd, output, info.st_size))
            return false;
        return appendUpdate(*pdf, output, info.st_size, *previous, objects);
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

bool holds(const QString& path, const QByteArray& password, int pageCount, const Expected& expected)
{
    auto poppler = configure(Poppler::Document::load(path, password, password), password);
    if (!poppler || poppler->numPages() != pageCount)
        return false;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(path).constData(), password.isEmpty() ? nullptr : password.constData());
        auto pages = pdf.getAllPages();
        if (int(pages.size()) != pageCount || pdf.anyWarnings())
            return false;
        for (const auto& [page, count] : expected.annotationCount) {
            auto annots = pages[size_t(page)].getKey("/Annots");
            if ((annots.isArray() ? annots.getArrayNItems() : 0) != count)
                return false;
        }
        for (const auto& [page, name] : expected.addedNames) {
            bool found = false;
            for (auto& item : pages[size_t(page)].getKey("/Annots").aitems())
                found = found || (item.getKey("/NM").isString() && item.getKey("/NM").getStringValue() == name);
            if (!found)
                return false;
        }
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
    for (const bool allowIncremental : { true, false }) {
        const int fd = TemporaryFiles::create(folder, info.fileName(), 0600, &temporary);
        if (fd < 0)
            break;
        lock = FileLock::keep(fd);
        PdfFiles::Expected expected;
        written = PdfFiles::writeEdited(*m_state, edits, fd, allowIncremental, usedMode, expected);
        written = written && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
        written = (::close(fd) == 0) && written;
        written = written
            && PdfFiles::holds(
                info.absolutePath() + "/" + QFile::decodeName(temporary), m_state->password, pageCount(), expected);
        if (written || usedMode == SaveMode::rewrite)
            break;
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
    auto reopened = open(finalPath, QString::fromUtf8(m_state->password));
    if (reopened.document)
        m_state = std::move(reopened.document->m_state);
    m_state->lastSaveMode = usedMode;
    return true;
}
