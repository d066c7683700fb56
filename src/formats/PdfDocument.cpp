// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/PdfDocument.h"

#include "formats/pdf/PdfState.h"

#include <poppler-link.h>
#include <qpdf/InputSource.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QFileInfo>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

// --- Geometry -------------------------------------------------------------

QSizeF PdfPageGeometry::displaySize() const
{
    const QSizeF size = cropBox.size();
    return rotation % 180 == 0 ? size : size.transposed();
}

QPointF PdfPageGeometry::toDisplay(QPointF p) const
{
    const QRectF& c = cropBox;
    switch (rotation) {
    case 90:
        return { p.y() - c.top(), p.x() - c.left() };
    case 180:
        return { c.right() - p.x(), p.y() - c.top() };
    case 270:
        return { c.bottom() - p.y(), c.right() - p.x() };
    default:
        return { p.x() - c.left(), c.bottom() - p.y() };
    }
}

QPointF PdfPageGeometry::toPage(QPointF d) const
{
    // cropBox is held with top() as the smaller y: page space is y up, so
    // top() is the box's lower edge and bottom() its upper edge.
    const QRectF& c = cropBox;
    switch (rotation) {
    case 90:
        return { c.left() + d.y(), c.top() + d.x() };
    case 180:
        return { c.right() - d.x(), c.top() + d.y() };
    case 270:
        return { c.right() - d.y(), c.bottom() - d.x() };
    default:
        return { c.left() + d.x(), c.bottom() - d.y() };
    }
}

QRectF PdfPageGeometry::toDisplay(const QRectF& r) const
{
    return QRectF(toDisplay(r.topLeft()), toDisplay(r.bottomRight())).normalized();
}

QRectF PdfPageGeometry::toPage(const QRectF& r) const
{
    return QRectF(toPage(r.topLeft()), toPage(r.bottomRight())).normalized();
}

QTransform PdfPageGeometry::uprightBox(const QRectF& displayRect) const
{
    const QPointF o = toPage(displayRect.topLeft());
    const QPointF ex = toPage(displayRect.topLeft() + QPointF(1, 0)) - o;
    const QPointF ey = toPage(displayRect.topLeft() + QPointF(0, 1)) - o;
    return QTransform(ex.x(), ex.y(), ey.x(), ey.y(), o.x(), o.y());
}

// --- Reading --------------------------------------------------------------

PdfDocument::State::~State()
{
    poppler.reset();
    structure.reset();
    if (fd >= 0)
        ::close(fd);
}

namespace PdfFiles {

namespace {

// The file behind a descriptor as qpdf reads it, through one block of bytes
// kept at a time. qpdf's own file reader seeks and refills its buffer for
// every entry of a cross-reference table, which costs more than the rest of
// opening a book. A file that shrinks under it reads as ending early.
class FileSource : public InputSource {
public:
    explicit FileSource(int fd)
        : m_fd(fd)
    {
        struct stat info { };
        m_size = ::fstat(fd, &info) == 0 ? info.st_size : 0;
    }
    std::string const& getName() const override { return m_name; }
    qpdf_offset_t tell() override { return m_at; }
    void rewind() override { m_at = 0; }
    void unreadCh(char) override
    {
        if (m_at > 0)
            --m_at;
    }
    void seek(qpdf_offset_t offset, int whence) override
    {
        const qpdf_offset_t base = whence == SEEK_END ? m_size : whence == SEEK_CUR ? m_at : 0;
        if (base + offset < 0)
            throw std::runtime_error("seek before the start of the file");
        m_at = base + offset;
    }
    size_t read(char* buffer, size_t length) override
    {
        last_offset = m_at;
        size_t done = 0;
        while (done < length && fill(m_at)) {
            const size_t n = std::min(length - done, size_t(m_blockStart + qpdf_offset_t(m_block.size()) - m_at));
            std::memcpy(buffer + done, m_block.data() + (m_at - m_blockStart), n);
            done += n;
            m_at += qpdf_offset_t(n);
        }
        return done;
    }
    qpdf_offset_t findAndSkipNextEOL() override
    {
        while (fill(m_at)) {
            const char c = m_block[size_t(m_at - m_blockStart)];
            ++m_at;
            if (c != '\r' && c != '\n')
                continue;
            const qpdf_offset_t eol = m_at - 1;
            while (fill(m_at)
                && (m_block[size_t(m_at - m_blockStart)] == '\r' || m_block[size_t(m_at - m_blockStart)] == '\n'))
                ++m_at;
            return eol;
        }
        m_at = std::min(m_at, m_size);
        last_offset = m_at;
        return m_at;
    }

private:
    // Whether the byte at `offset` is in the block, read there if need be.
    bool fill(qpdf_offset_t offset)
    {
        if (offset >= m_blockStart && offset < m_blockStart + qpdf_offset_t(m_block.size()))
            return true;
        if (offset < 0 || offset >= m_size)
            return false;
        m_block.resize(size_t(std::min<qpdf_offset_t>(blockSize, m_size - offset)));
        const ssize_t n = ::pread(m_fd, m_block.data(), m_block.size(), offset);
        m_block.resize(n > 0 ? size_t(n) : 0);
        m_blockStart = offset;
        if (m_block.empty())
            m_size = offset; // the file ends here now
        return !m_block.empty();
    }

    static constexpr qpdf_offset_t blockSize = 64 * 1024;
    int m_fd;
    qpdf_offset_t m_size = 0;
    qpdf_offset_t m_at = 0;
    qpdf_offset_t m_blockStart = 0;
    std::vector<char> m_block;
    std::string m_name = "document";
};

} // namespace

std::unique_ptr<QPDF> openStructure(int fd, const QByteArray& password)
{
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processInputSource(std::make_shared<FileSource>(fd), password.isEmpty() ? nullptr : password.constData());
    return pdf;
}

std::unique_ptr<Poppler::Document> configure(std::unique_ptr<Poppler::Document> document, const QByteArray& password)
{
    if (!document)
        return nullptr;
    if (document->isLocked() && !document->unlock(password, password))
        return nullptr;
    if (document->isLocked())
        return nullptr;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    return document;
}

namespace {

std::optional<QRectF> rectangle(QPDFObjectHandle value)
{
    if (!value.isRectangle())
        return std::nullopt;
    const auto r = value.getArrayAsRectangle();
    return QRectF(QPointF(std::min(r.llx, r.urx), std::min(r.lly, r.ury)),
        QPointF(std::max(r.llx, r.urx), std::max(r.lly, r.ury)));
}

QColor colorOf(QPDFObjectHandle value)
{
    if (!value.isArray())
        return Qt::black;
    std::vector<double> c;
    for (auto& item : value.aitems()) {
        if (item.isNumber())
            c.push_back(std::clamp(item.getNumericValue(), 0.0, 1.0));
    }
    if (c.size() == 1)
        return QColor::fromRgbF(c[0], c[0], c[0]);
    if (c.size() == 3)
        return QColor::fromRgbF(c[0], c[1], c[2]);
    if (c.size() == 4)
        return QColor::fromCmykF(c[0], c[1], c[2], c[3]).toRgb();
    return Qt::black;
}

std::optional<double> borderWidthOf(QPDFObjectHandle annotation)
{
    auto style = annotation.getKey("/BS");
    if (style.isDictionary() && style.getKey("/W").isNumber())
        return style.getKey("/W").getNumericValue();
    auto border = annotation.getKey("/Border");
    if (border.isArray() && border.getArrayNItems() >= 3 && border.getArrayItem(2).isNumber())
        return border.getArrayItem(2).getNumericValue();
    return std::nullopt;
}

// The quadrilaterals of a text markup, four points (eight numbers) each.
std::vector<QPolygonF> quadsOf(QPDFObjectHandle value)
{
    std::vector<QPolygonF> quads;
    if (!value.isArray())
        return quads;
    std::vector<double> numbers;
    for (auto& item : value.aitems())
        numbers.push_back(item.isNumber() ? item.getNumericValue() : 0.0);
    for (size_t i = 0; i + 8 <= numbers.size(); i += 8) {
        QPolygonF quad;
        for (size_t k = 0; k < 8; k += 2)
            quad << QPointF(numbers[i + k], numbers[i + k + 1]);
        quads.push_back(quad);
    }
    return quads;
}

std::vector<double> numbers(QPDFObjectHandle array)
{
    std::vector<double> values;
    if (!array.isArray())
        return values;
    for (auto& item : array.aitems()) {
        if (!item.isNumber())
            return {};
        values.push_back(item.getNumericValue());
    }
    return values;
}

bool isArrowEnding(QPDFObjectHandle ending)
{
    return ending.isName() && (ending.getName() == "/OpenArrow" || ending.getName() == "/ClosedArrow");
}

// A Line, Square or Circle annotation as a shape: a line's ends from /L, the
// box of the others inside /Rect less /RD and half the border.
void readShape(QPDFObjectHandle item, PdfAnnotation& a)
{
    if (a.subtype == "Line") {
        const std::vector<double> ends = numbers(item.getKey("/L"));
        if (ends.size() != 4)
            return;
        QLineF line(ends[0], ends[1], ends[2], ends[3]);
        a.shape = ShapeKind::line;
        auto endings = item.getKey("/LE");
        if (endings.isArray() && endings.getArrayNItems() == 2) {
            if (isArrowEnding(endings.getArrayItem(1)))
                a.shape = ShapeKind::arrow;
            else if (isArrowEnding(endings.getArrayItem(0))) {
                a.shape = ShapeKind::arrow;
                line = QLineF(line.p2(), line.p1());
            }
        }
        a.kind = PdfAnnotationKind::shape;
        a.shapePoints = line;
    } else if (a.subtype == "Square" || a.subtype == "Circle") {
        const std::vector<double> inset = numbers(item.getKey("/RD"));
        QRectF box = a.rect;
        if (inset.size() == 4)
            box.adjust(inset[0], inset[3], -inset[2], -inset[1]); // left, top, right, bottom; y up
        const double half = a.borderWidth.value_or(1.0) / 2;
        box = box.adjusted(half, half, -half, -half).normalized();
        a.kind = PdfAnnotationKind::shape;
        a.shape = a.subtype == "Square" ? ShapeKind::rectangle : ShapeKind::ellipse;
        a.shapePoints = QLineF(box.topLeft(), box.bottomRight());
    }
}

} // namespace

std::vector<PdfAnnotation> readAnnotations(QPDFObjectHandle page, int pageIndex)
{
    std::vector<PdfAnnotation> result;
    auto annots = page.getKey("/Annots");
    if (!annots.isArray())
        return result;
    for (auto& item : annots.aitems()) {
        if (!item.isDictionary())
            continue;
        PdfAnnotation a;
        a.page = pageIndex;
        if (item.isIndirect())
            a.id = PdfObjectId { item.getObjGen().getObj(), item.getObjGen().getGen() };
        auto subtype = item.getKey("/Subtype");
        a.subtype = subtype.isName() ? QString::fromStdString(subtype.getName()).mid(1) : QString();
        if (auto r = rectangle(item.getKey("/Rect")))
            a.rect = *r;
        a.borderWidth = borderWidthOf(item);
        a.color = colorOf(item.getKey("/C"));
        if (item.getKey("/CA").isNumber())
            a.opacity = std::clamp(item.getKey("/CA").getNumericValue(), 0.0, 1.0);
        if (item.getKey("/Contents").isString())
            a.text = QString::fromStdString(item.getKey("/Contents").getUTF8Value());
        if (a.id && a.subtype == "Ink") {
            a.kind = PdfAnnotationKind::ink;
            auto list = item.getKey("/InkList");
            if (list.isArray()) {
                for (auto& stroke : list.aitems()) {
                    if (!stroke.isArray())
                        continue;
                    QPolygonF path;
                    const int n = stroke.getArrayNItems();
                    for (int i = 0; i + 1 < n; i += 2) {
                        auto x = stroke.getArrayItem(i), y = stroke.getArrayItem(i + 1);
                        if (x.isNumber() && y.isNumber())
                            path << QPointF(x.getNumericValue(), y.getNumericValue());
                    }
                    if (!path.isEmpty())
                        a.paths.push_back(path);
                }
            }
        } else if (a.id && a.subtype == "FreeText") {
            a.kind = PdfAnnotationKind::freeText;
        } else if (a.id && a.subtype == "Highlight") {
            a.kind = PdfAnnotationKind::highlight;
            a.quads = quadsOf(item.getKey("/QuadPoints"));
        } else if (a.id) {
            readShape(item, a);
        }
        result.push_back(a);
    }
    return result;
}

PdfPageGeometry readGeometry(QPDFObjectHandle handle)
{
    QPDFPageObjectHelper page(handle);
    PdfPageGeometry g;
    g.mediaBox = rectangle(page.getAttribute("/MediaBox", false)).value_or(QRectF(0, 0, 612, 792));
    g.cropBox = rectangle(page.getAttribute("/CropBox", false)).value_or(g.mediaBox).intersected(g.mediaBox);
    if (g.cropBox.isEmpty())
        g.cropBox = g.mediaBox;
    auto rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger())
        g.rotation = int(((rotate.getIntValue() % 360) + 360) % 360) / 90 * 90;
    return g;
}

namespace {

bool isPageTreeNode(QPDFObjectHandle node)
{
    return node.isDictionary() && node.getKey("/Kids").isArray();
}

} // namespace

QPDFObjectHandle walkToPage(QPDF& pdf, int index)
{
    auto node = pdf.getRoot().getKey("/Pages");
    std::set<QPDFObjGen> visited;
    while (isPageTreeNode(node) && node.isIndirect() && visited.insert(node.getObjGen()).second) {
        auto kids = node.getKey("/Kids");
        const int n = kids.getArrayNItems();
        auto count = node.getKey("/Count");
        if (!count.isInteger() || index < 0 || index >= count.getIntValue())
            return {};
        QPDFObjectHandle next;
        if (count.getIntValue() == n && !isPageTreeNode(kids.getArrayItem(index))) {
            // As many pages as kids: each kid is one page (a flat tree, as
            // joining tools write), so the page is found without reading the
            // kids before it. Only an empty page tree node among the kids,
            // which no writer makes, would fool this.
            next = kids.getArrayItem(index);
            index = 0;
        } else {
            for (int i = 0; i < n && !next.isInitialized(); ++i) {
                auto kid = kids.getArrayItem(i);
                if (!kid.isDictionary())
                    return {};
                long long inside = 1;
                if (isPageTreeNode(kid)) {
                    if (!kid.getKey("/Count").isInteger())
                        return {};
                    inside = kid.getKey("/Count").getIntValue();
                }
                if (index < inside)
                    next = kid;
                else
                    index -= int(inside);
            }
        }
        if (!next.isInitialized())
            return {};
        node = next;
    }
    if (!node.isDictionary() || !node.isIndirect() || isPageTreeNode(node) || index != 0)
        return {};
    return node;
}

QPDFObjectHandle pageObject(QPDF& pdf, int index, std::vector<QPDFObjectHandle>& allPages)
{
    if (allPages.empty()) {
        auto page = walkToPage(pdf, index);
        if (page.isInitialized())
            return page;
        allPages = pdf.getAllPages();
    }
    if (index < 0 || index >= int(allPages.size()))
        return {};
    return allPages[size_t(index)];
}

QByteArray readAll(int fd)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0 || info.st_size < 0)
        return {};
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), done);
        if (n <= 0)
            return {};
        done += n;
    }
    return bytes;
}

} // namespace PdfFiles

namespace {

bool looksLikePdf(int fd)
{
    char head[1024] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    return n > 4 && QByteArray::fromRawData(head, int(n)).contains("%PDF-");
}

// Loads Poppler and qpdf for the file behind `fd`; answers the status.
PdfDocument::OpenStatus load(PdfDocument::State& state)
{
    const bool hasPassword = !state.password.isEmpty();
    try {
        state.structure = PdfFiles::openStructure(state.fd, state.password);
    } catch (const QPDFExc& error) {
        if (error.getErrorCode() == qpdf_e_password)
            return hasPassword ? PdfDocument::OpenStatus::wrongPassword : PdfDocument::OpenStatus::needsPassword;
        return PdfDocument::OpenStatus::notPdf;
    } catch (const std::exception&) {
        return PdfDocument::OpenStatus::notPdf;
    }
    state.poppler = PdfFiles::configure(
        Poppler::Document::load(QStringLiteral("/proc/self/fd/%1").arg(state.fd), state.password, state.password),
        state.password);
    if (!state.poppler)
        return PdfDocument::OpenStatus::notPdf;
    try {
        state.encrypted = state.structure->isEncrypted();
        // qpdf reads the permission bits even when the owner's password was
        // given; that password allows everything.
        state.notesAllowed
            = !state.encrypted || state.structure->ownerPasswordMatched() || state.structure->allowModifyAnnotation();
        // Pages are read when shown. Both readers must agree on how many
        // there are: the page tree's own count where it is to be trusted,
        // else every page listed.
        state.pageCount = state.poppler->numPages();
        auto count = state.structure->getRoot().getKey("/Pages").getKey("/Count");
        const bool counted = count.isInteger() && count.getIntValue() == state.pageCount
            && PdfFiles::walkToPage(*state.structure, state.pageCount - 1).isInitialized();
        if (!counted)
            state.allPages = state.structure->getAllPages();
        if (!counted && int(state.allPages.size()) != state.pageCount)
            return PdfDocument::OpenStatus::notPdf;
    } catch (const std::exception&) {
        return PdfDocument::OpenStatus::notPdf;
    }
    if (state.pageCount <= 0)
        return PdfDocument::OpenStatus::notPdf;
    return PdfDocument::OpenStatus::opened;
}

} // namespace

PdfDocument::PdfDocument(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}
PdfDocument::~PdfDocument() = default;

std::unique_ptr<PdfDocument::State> PdfFiles::openFile(
    const QString& path, const QByteArray& password, PdfDocument::OpenStatus& status)
{
    auto state = std::make_unique<PdfDocument::State>();
    state->path = QFileInfo(path).absoluteFilePath();
    state->password = password;
    state->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    status = PdfDocument::OpenStatus::missing;
    if (state->fd < 0)
        return nullptr;
    struct stat info { };
    status = PdfDocument::OpenStatus::notPdf;
    if (::fstat(state->fd, &info) != 0 || !S_ISREG(info.st_mode) || !looksLikePdf(state->fd))
        return nullptr;
    state->opened = info;
    status = load(*state);
    return status == PdfDocument::OpenStatus::opened ? std::move(state) : nullptr;
}

PdfDocument::Opened PdfDocument::open(const QString& path, const QString& password)
{
    OpenStatus status = OpenStatus::notPdf;
    auto state = PdfFiles::openFile(path, password.toUtf8(), status);
    if (!state)
        return { status, nullptr };
    PdfFiles::removeLeftovers(state->path);
    return { OpenStatus::opened, std::unique_ptr<PdfDocument>(new PdfDocument(std::move(state))) };
}

QString PdfDocument::path() const
{
    return m_state->path;
}
bool PdfDocument::encrypted() const
{
    return m_state->encrypted;
}
int PdfDocument::pageCount() const
{
    return m_state->pageCount;
}
PdfDocument::SaveMode PdfDocument::lastSaveMode() const
{
    return m_state->lastSaveMode;
}
bool PdfDocument::notesAllowed() const
{
    return m_state->notesAllowed;
}

namespace {

bool sameBytes(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

PdfDocument::DiskState PdfDocument::diskState() const
{
    const struct stat& opened = m_state->opened;
    struct stat now { };
    if (::fstat(m_state->fd, &now) != 0 || !sameBytes(now, opened))
        return DiskState::rewritten;
    if (::stat(QFile::encodeName(m_state->path).constData(), &now) != 0)
        return errno == ENOENT || errno == ENOTDIR ? DiskState::missing : DiskState::asOpened;
    if (now.st_dev != opened.st_dev || now.st_ino != opened.st_ino || !sameBytes(now, opened))
        return DiskState::replaced;
    return DiskState::asOpened;
}

bool PdfDocument::mayReplace(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info { };
    if (::stat(name.constData(), &info) != 0)
        return true; // nothing known to keep; the save reports its own failure
    // A file without any write permission is read-only even for root, who
    // passes the access check.
    if ((info.st_mode & 0222) == 0)
        return false;
    return ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) == 0;
}

PdfPageGeometry PdfDocument::geometry(int page) const
{
    if (page < 0 || page >= pageCount())
        return {};
    auto cached = m_state->geometryCache.find(page);
    if (cached == m_state->geometryCache.end()) {
        PdfPageGeometry read;
        try {
            auto object = PdfFiles::pageObject(*m_state->structure, page, m_state->allPages);
            read = !object.isInitialized() ? PdfPageGeometry { QRectF(0, 0, 612, 792), QRectF(0, 0, 612, 792) }
                                           : PdfFiles::readGeometry(object);
        } catch (const std::exception&) {
            read = { QRectF(0, 0, 612, 792), QRectF(0, 0, 612, 792) };
        }
        cached = m_state->geometryCache.emplace(page, read).first;
    }
    return cached->second;
}

QImage PdfDocument::render(int page, double scale) const
{
    if (page < 0 || page >= pageCount())
        return {};
    std::unique_ptr<Poppler::Page> p(m_state->poppler->page(page));
    if (!p)
        return {};
    return p->renderToImage(72.0 * scale, 72.0 * scale);
}

QString PdfDocument::text(int page) const
{
    if (page < 0 || page >= pageCount())
        return {};
    std::unique_ptr<Poppler::Page> p(m_state->poppler->page(page));
    return p ? p->text(QRectF()) : QString();
}

std::vector<PdfWord> PdfDocument::words(int page) const
{
    std::vector<PdfWord> result;
    if (page < 0 || page >= pageCount())
        return result;
    std::unique_ptr<Poppler::Page> p(m_state->poppler->page(page));
    if (!p)
        return result;
    for (const auto& box : p->textList())
        result.push_back({ box->boundingBox(), box->text(), box->hasSpaceAfter() });
    return result;
}

std::vector<PdfLink> PdfDocument::links(int page) const
{
    std::vector<PdfLink> result;
    if (page < 0 || page >= pageCount())
        return result;
    std::unique_ptr<Poppler::Page> p(m_state->poppler->page(page));
    if (!p)
        return result;
    const QSizeF size = geometry(page).displaySize();
    for (const auto& link : p->links()) {
        const QRectF n = link->linkArea().normalized();
        PdfLink item;
        item.area
            = QRectF(n.x() * size.width(), n.y() * size.height(), n.width() * size.width(), n.height() * size.height());
        if (link->linkType() == Poppler::Link::Goto) {
            const auto& target = static_cast<const Poppler::LinkGoto&>(*link);
            if (!target.isExternal())
                item.targetPage = target.destination().pageNumber() - 1;
        } else if (link->linkType() == Poppler::Link::Browse) {
            item.url = QUrl(static_cast<const Poppler::LinkBrowse&>(*link).url());
        }
        if (item.targetPage >= 0 || item.url.isValid())
            result.push_back(item);
    }
    return result;
}

std::vector<PdfAnnotation> PdfDocument::annotations(int page) const
{
    if (page < 0 || page >= pageCount())
        return {};
    auto cached = m_state->annotationCache.find(page);
    if (cached == m_state->annotationCache.end()) {
        std::vector<PdfAnnotation> read;
        try {
            auto object = PdfFiles::pageObject(*m_state->structure, page, m_state->allPages);
            if (object.isInitialized())
                read = PdfFiles::readAnnotations(object, page);
        } catch (const std::exception&) {
        }
        cached = m_state->annotationCache.emplace(page, std::move(read)).first;
    }
    std::vector<PdfAnnotation> result;
    for (const auto& a : cached->second) {
        if (!a.id || std::find(m_state->hidden.begin(), m_state->hidden.end(), *a.id) == m_state->hidden.end())
            result.push_back(a);
    }
    return result;
}

bool PdfDocument::showWithout(const std::vector<PdfAnnotation>& removed)
{
    State& state = *m_state;
    std::vector<PdfObjectId> ids;
    for (const auto& a : removed) {
        if (a.id)
            ids.push_back(*a.id);
    }
    if (ids == state.hidden)
        return true;
    QByteArray bytes;
    if (!ids.empty()) {
        const int memory = ::memfd_create("quillmere-pdf", MFD_CLOEXEC);
        if (memory < 0)
            return false;
        PdfEdits edits;
        edits.removed = removed;
        SaveMode mode = SaveMode::incremental;
        PdfFiles::Expected expected;
        const bool written = PdfFiles::writeEdited(state, edits, memory, true, mode, expected);
        bytes = written ? PdfFiles::readAll(memory) : QByteArray();
        ::close(memory);
        if (bytes.isEmpty())
            return false;
    }
    auto shown = PdfFiles::configure(ids.empty()
            ? Poppler::Document::load(QStringLiteral("/proc/self/fd/%1").arg(state.fd), state.password, state.password)
            : Poppler::Document::loadFromData(bytes, state.password, state.password),
        state.password);
    if (!shown || shown->numPages() != pageCount())
        return false;
    state.poppler = std::move(shown);
    state.shownBytes = bytes;
    state.hidden = ids;
    return true;
}
