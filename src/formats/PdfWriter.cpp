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
#include "formats/pdf/PdfState.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace {

std::string number(double value)
{
    if (!std::isfinite(value))
        value = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

QPDFObjectHandle real(double value)
{
    return QPDFObjectHandle::newReal(number(value));
}

QPDFObjectHandle rectangleObject(const QRectF& r)
{
    return QPDFObjectHandle::newArray(
        std::vector<QPDFObjectHandle> { real(r.left()), real(r.top()), real(r.right()), real(r.bottom()) });
}

QPDFObjectHandle colorObject(const QColor& color)
{
    const QColor c = color.toRgb();
    return QPDFObjectHandle::newArray(
        std::vector<QPDFObjectHandle> { real(c.redF()), real(c.greenF()), real(c.blueF()) });
}

std::string colorOperands(const QColor& color)
{
    const QColor c = color.toRgb();
    return number(c.redF()) + " " + number(c.greenF()) + " " + number(c.blueF());
}

std::string pdfDate()
{
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc() / 60;
    return QStringLiteral("D:%1%2%3'%4'")
        .arg(now.toString("yyyyMMddHHmmss"))
        .arg(offset < 0 ? '-' : '+')
        .arg(std::abs(offset) / 60, 2, 10, QChar('0'))
        .arg(std::abs(offset) % 60, 2, 10, QChar('0'))
        .toStdString();
}

QRectF inkRect(const PdfAnnotation& a)
{
    QRectF bounds;
    for (const QPolygonF& path : a.paths)
        bounds = bounds.isNull() ? path.boundingRect() : bounds.united(path.boundingRect());
    const double reach = a.borderWidth.value_or(1.0) / 2 + 1;
    return bounds.adjusted(-reach, -reach, reach + 0.1, reach);
}

QPDFObjectHandle inkAppearance(QPDF& pdf, const PdfAnnotation& a, const QRectF& rect)
{
    std::string content = "q\n";
    if (a.opacity < 1.0)
        content += "/GS0 gs\n";
    content += colorOperands(a.color) + " RG\n" + number(a.borderWidth.value_or(1.0)) + " w\n1 J\n1 j\n";
    for (const QPolygonF& path : a.paths) {
        if (path.isEmpty())
            continue;
        content += number(path.first().x()) + " " + number(path.first().y()) + " m\n";
        if (path.size() == 1)
            content += number(path.first().x() + 0.1) + " " + number(path.first().y()) + " l\n";
        for (qsizetype i = 1; i < path.size(); ++i)
            content += number(path[i].x()) + " " + number(path[i].y()) + " l\n";
    }
    content += "S\nQ\n";
    auto stream = pdf.newStream(content);
    auto dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", rectangleObject(rect));
    auto resources = QPDFObjectHandle::newDictionary();
    if (a.opacity < 1.0) {
        auto state = QPDFObjectHandle::newDictionary();
        state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
        state.replaceKey("/CA", real(a.opacity));
        state.replaceKey("/ca", real(a.opacity));
        auto states = QPDFObjectHandle::newDictionary();
        states.replaceKey("/GS0", state);
        resources.replaceKey("/ExtGState", states);
    }
    dict.replaceKey("/Resources", resources);
    return stream;
}

// One page per free text, each the size of its box, drawn by Qt's PDF writer:
// the pages share one subset of each font used.
// The size a free text's box shows with on its page.
QSizeF shownSize(const PdfAnnotation& a, const std::vector<PdfPageGeometry>& geometry)
{
    return geometry.at(size_t(a.page)).toDisplay(a.rect).size();
}

std::unique_ptr<QPDF> textForms(
    const std::vector<const PdfAnnotation*>& texts, const std::vector<PdfPageGeometry>& geometry, QByteArray& bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setCreator("Quillmere");
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        for (size_t i = 0; i < texts.size(); ++i) {
            const QSizeF size = shownSize(*texts[i], geometry);
            writer.setPageSize(QPageSize(size, QPageSize::Point, {}, QPageSize::ExactMatch));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            if (i == 0) {
                if (!painter.begin(&writer))
                    return nullptr;
            } else if (!writer.newPage()) {
                return nullptr;
            }
            PdfAppearance::paintText(
                painter, QRectF(QPointF(0, 0), size), texts[i]->text, texts[i]->font, texts[i]->color);
        }
        painter.end();
    }
    auto forms = std::make_unique<QPDF>();
    forms->setSuppressWarnings(true);
    forms->processMemoryFile("notes", bytes.constData(), size_t(bytes.size()));
    if (forms->getAllPages().size() != texts.size())
        return nullptr;
    return forms;
}

QPDFObjectHandle textAppearance(
    QPDF& pdf, QPDF& forms, int index, const PdfAnnotation& a, const PdfPageGeometry& geometry)
{
    auto page = forms.getAllPages()[size_t(index)];
    Pl_Buffer content("content");
    QPDFPageObjectHelper(page).pipeContents(&content);
    std::unique_ptr<Buffer> data(content.getBuffer());
    auto stream = pdf.newStream(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
    auto dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // The form is drawn y up in its box; the box's own y-down frame is then
    // turned onto the page so that the text reads upright as the page is shown.
    const QRectF shown = geometry.toDisplay(a.rect);
    const QTransform toPage = QTransform(1, 0, 0, -1, 0, shown.height()) * geometry.uprightBox(shown);
    dict.replaceKey("/BBox", rectangleObject(QRectF(QPointF(0, 0), shown.size())));
    if (!toPage.isIdentity())
        dict.replaceKey("/Matrix",
            QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle> { real(toPage.m11()), real(toPage.m12()),
                real(toPage.m21()), real(toPage.m22()), real(toPage.dx()), real(toPage.dy()) }));
    auto resources = page.getKey("/Resources");
    if (!resources.isIndirect())
        resources = forms.makeIndirectObject(resources);
    dict.replaceKey("/Resources", pdf.copyForeignObject(resources));
    return stream;
}

QPDFObjectHandle annotationBase(QPDFObjectHandle page, const char* subtype, const QRectF& rect, const std::string& name)
{
    auto a = QPDFObjectHandle::newDictionary();
    a.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    a.replaceKey("/Subtype", QPDFObjectHandle::newName(subtype));
    a.replaceKey("/Rect", rectangleObject(rect));
    a.replaceKey("/P", page);
    a.replaceKey("/F", QPDFObjectHandle::newInteger(4)); // printed
    a.replaceKey("/T", QPDFObjectHandle::newUnicodeString("Quillmere"));
    a.replaceKey("/NM", QPDFObjectHandle::newString(name));
    a.replaceKey("/M", QPDFObjectHandle::newString(pdfDate()));
    return a;
}

QPDFObjectHandle appearanceDictionary(QPDFObjectHandle normal)
{
    auto ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", normal);
    return ap;
}

QPDFObjectHandle borderStyle(double width)
{
    auto bs = QPDFObjectHandle::newDictionary();
    bs.replaceKey("/Type", QPDFObjectHandle::newName("/Border"));
    bs.replaceKey("/W", real(width));
    bs.replaceKey("/S", QPDFObjectHandle::newName("/S"));
    return bs;
}

// The offset of the last cross-reference section and whether it is a stream;
// none when startxref does not point at one (a damaged file).
struct LastXref {
    qint64 offset = 0;
    bool stream = false;
};

std::optional<LastXref> lastXref(int fd)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    const qint64 size = info.st_size;
    const qint64 tailStart = std::max<qint64>(0, size - 2048);
    QByteArray tail(int(size - tailStart), Qt::Uninitialized);
    if (::pread(fd, tail.data(), size_t(tail.size()), tailStart) != tail.size())
        return std::nullopt;
    const int at = tail.lastIndexOf("startxref");
    if (at < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 offset = tail.mid(at + 9).trimmed().split('\n').first().split('\r').first().trimmed().toLongLong(&ok);
    if (!ok || offset <= 0 || offset >= size)
        return std::nullopt;
    char head[256] = {};
    const ssize_t n = ::pread(fd, head, sizeof head - 1, offset);
    if (n <= 0)
        return std::nullopt;
    const QByteArray section = QByteArray(head, int(n)).trimmed();
    if (section.startsWith("xref"))
        return LastXref { offset, false };
    static const QByteArray objectStart = "obj";
    const int obj = section.indexOf(objectStart);
    if (obj > 0 && obj < 24 && section.contains("/XRef"))
        return LastXref { offset, true };
    return std::nullopt;
}

void collectNew(QPDFObjectHandle h, int originalMax, std::set<QPDFObjGen>& seen, std::vector<QPDFObjectHandle>& out)
{
    if (h.isIndirect()) {
        const QPDFObjGen og = h.getObjGen();
        if (og.getObj() <= originalMax || !seen.insert(og).second)
            return;
        out.push_back(h);
    }
    if (h.isStream()) {
        collectNew(h.getDict(), originalMax, seen, out);
    } else if (h.isDictionary()) {
        for (auto& [key, value] : h.ditems())
            collectNew(value, originalMax, seen, out);
    } else if (h.isArray()) {
        for (auto& item : h.aitems())
            collectNew(item, originalMax, seen, out);
    }
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool copyOriginal(int from, int to, qint64 size)
{
    off_t in = 0;
    while (in < size) {
        const ssize_t n = ::copy_file_range(from, &in, to, nullptr, size_t(size - in), 0);
        if (n > 0)
            continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            break; // fall back to plain reads below
        return false;
    }
    std::vector<char> chunk(1 << 20);
    while (in < size) {
        const ssize_t n = ::pread(from, chunk.data(), std::min<size_t>(chunk.size(), size_t(size - in)), in);
        if (n <= 0 || !writeAll(to, chunk.data(), size_t(n)))
            return false;
        in += n;
    }
    return true;
}

std::string serialize(QPDFObjectHandle object)
{
    const QPDFObjGen og = object.getObjGen();
    std::string out = std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " obj\n";
    if (object.isStream()) {
        auto raw = object.getRawStreamData();
        auto dict = object.getDict();
        dict.replaceKey("/Length", QPDFObjectHandle::newInteger(qint64(raw->getSize())));
        out += dict.unparse() + "\nstream\n";
        out.append(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        out += "\nendstream";
    } else {
        out += object.unparseResolved();
    }
    out += "\nendobj\n";
    return out;
}

// The update after the original bytes: the objects, then the cross-reference
// section pointing back at the original's last one.
bool appendUpdate(
    QPDF& pdf, int output, qint64 base, const LastXref& previous, const std::vector<QPDFObjectHandle>& objects)
{
    std::string update = "\n";
    std::vector<std::pair<int, qint64>> offsets;
    int highest = 0;
    for (const auto& object : objects) {
        offsets.emplace_back(object.getObjGen().getObj(), base + qint64(update.size()));
        highest = std::max(highest, object.getObjGen().getObj());
        update += serialize(object);
    }
    auto trailer = pdf.getTrailer();
    int size = trailer.getKey("/Size").isInteger() ? int(trailer.getKey("/Size").getIntValue()) : 0;
    std::string common = " /Root " + trailer.getKey("/Root").unparse();
    if (trailer.hasKey("/Info"))
        common += " /Info " + trailer.getKey("/Info").unparse();
    if (trailer.getKey("/ID").isArray())
        common += " /ID " + trailer.getKey("/ID").unparseResolved();
    common += " /Prev " + std::to_string(previous.offset);

    const qint64 xrefOffset = base + qint64(update.size());
    if (!previous.stream) {
        size = std::max(size, highest + 1);
        std::sort(offsets.begin(), offsets.end());
        update += "xref\n";
        for (size_t i = 0; i < offsets.size();) {
            size_t j = i;
            while (j + 1 < offsets.size() && offsets[j + 1].first == offsets[j].first + 1)
                ++j;
            update += std::to_string(offsets[i].first) + " " + std::to_string(j - i + 1) + "\n";
            for (size_t k = i; k <= j; ++k) {
                char line[32];
                std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", static_cast<long long>(offsets[k].second));
                update += line;
            }
            i = j + 1;
        }
        update += "trailer\n<< /Size " + std::to_string(size) + common + " >>\n";
    } else {
        const int self = std::max(highest, size - 1) + 1;
        offsets.emplace_back(self, xrefOffset);
        size = self + 1;
        std::sort(offsets.begin(), offsets.end());
        std::string rows, index;
        for (const auto& [object, offset] : offsets) {
            index += std::to_string(object) + " 1 ";
            rows += char(1);
            for (int shift = 32; shift >= 0; shift -= 8)
                rows += char((quint64(offset) >> shift) & 0xff);
            rows += char(0);
            rows += char(0);
        }
        update += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) + " /W [1 5 2] /Index ["
            + index + "] /Length " + std::to_string(rows.size()) + common + " >>\nstream\n" + rows
            + "\nendstream\nendobj\n";
    }
    update += "startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
    return writeAll(output, update.data(), update.size());
}

bool rewriteWhole(QPDF& pdf, int output)
{
    FILE* file = ::fdopen(::dup(output), "wb");
    if (!file)
        return false;
    QPDFWriter writer(pdf, "saved", file, true);
    writer.setPreserveEncryption(true);
    writer.write();
    return true;
}

int originalHighestObject(QPDF& pdf)
{
    int highest = 0;
    for (const auto& [og, entry] : pdf.getXRefTable())
        highest = std::max(highest, og.getObj());
    auto size = pdf.getTrailer().getKey("/Size");
    if (size.isInteger())
        highest = std::max(highest, int(size.getIntValue()) - 1);
    return highest;
}

std::string uniqueName()
{
    return "quillmere-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

} // namespace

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
