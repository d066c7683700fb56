#include "formats/PdfDocument.h"

#include "formats/pdf/PdfState.h"

#include <poppler-link.h>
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

std::unique_ptr<QPDF> openStructure(int fd, const QByteArray& password)
{
    FILE* file = ::fdopen(::dup(fd), "rb");
    if (!file)
        throw std::runtime_error("cannot read the file");
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processFile("document", file, true, password.isEmpty() ? nullptr : password.constData());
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
        }
        result.push_back(a);
    }
    return result;
}

std::vector<PdfPageGeometry> readGeometry(const std::vector<QPDFObjectHandle>& pages)
{
    std::vector<PdfPageGeometry> result;
    result.reserve(pages.size());
    for (const auto& handle : pages) {
        QPDFPageObjectHelper page(handle);
        PdfPageGeometry g;
        g.mediaBox = rectangle(page.getAttribute("/MediaBox", false)).value_or(QRectF(0, 0, 612, 792));
        g.cropBox = rectangle(page.getAttribute("/CropBox", false)).value_or(g.mediaBox).intersected(g.mediaBox);
        if (g.cropBox.isEmpty())
            g.cropBox = g.mediaBox;
        auto rotate = page.getAttribute("/Rotate", false);
        if (rotate.isInteger())
            g.rotation = int(((rotate.getIntValue() % 360) + 360) % 360) / 90 * 90;
        result.push_back(g);
    }
    return result;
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
        state.pages = state.structure->getAllPages();
        state.geometry = PdfFiles::readGeometry(state.pages);
    } catch (const std::exception&) {
        return PdfDocument::OpenStatus::notPdf;
    }
    if (state.pages.empty() || int(state.pages.size()) != state.poppler->numPages())
        return PdfDocument::OpenStatus::notPdf;
    return PdfDocument::OpenStatus::opened;
}

} // namespace

PdfDocument::PdfDocument(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}
PdfDocument::~PdfDocument() = default;

PdfDocument::Opened PdfDocument::open(const QString& path, const QString& password)
{
    auto state = std::make_unique<State>();
    state->path = QFileInfo(path).absoluteFilePath();
    state->password = password.toUtf8();
    state->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (state->fd < 0)
        return { OpenStatus::missing, nullptr };
    struct stat info { };
    if (::fstat(state->fd, &info) != 0 || !S_ISREG(info.st_mode) || !looksLikePdf(state->fd))
        return { OpenStatus::notPdf, nullptr };
    state->opened = info;
    const OpenStatus status = load(*state);
    if (status != OpenStatus::opened)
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
    return int(m_state->geometry.size());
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
    return m_state->geometry[size_t(page)];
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
            read = PdfFiles::readAnnotations(m_state->pages[size_t(page)], page);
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
