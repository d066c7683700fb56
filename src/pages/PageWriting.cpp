// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/LocalFiles.h"
#include "formats/PngEncoder.h"
#include "pages/PageRecord.h"
#include "pages/PageStore.h"
#include "pages/SafeFile.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <cerrno>
#include <cmath>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The page's folder and its data folder, both really in the store.
bool makeFolders(const QString& page)
{
    const QString folder = QFileInfo(page).absolutePath();
    return PageStore::makeStoreFolder(folder) && PageStore::makeStoreFolder(folder + "/" + PageStore::dataFolderName);
}

// The files of one save. All of them are written and synced before the first
// is renamed into place, so a full disk fails the save before anything that
// was there is replaced.
class SaveSet {
public:
    void add(const QString& path, const QByteArray& data)
    {
        m_bytes += data.size();
        auto file = std::make_unique<SafeFile::Pending>(path);
        m_complete = file->write(data) && m_complete;
        m_files.push_back(std::move(file));
    }

    // Renames in the order added; when one fails, the files of a new page
    // that were already put in place are removed again.
    bool commit(bool newFiles)
    {
        if (!m_complete)
            return false;
        for (const auto& file : m_files) {
            if (!file->finish())
                return false;
        }
        for (size_t i = 0; i < m_files.size(); ++i) {
            if (!m_files[i]->commit()) {
                for (size_t done = 0; newFiles && done < i; ++done)
                    LocalFiles::remove(m_files[done]->path());
                return false;
            }
        }
        return true;
    }

    [[nodiscard]] qint64 bytes() const { return m_bytes; }

private:
    std::vector<std::unique_ptr<SafeFile::Pending>> m_files;
    bool m_complete = true;
    qint64 m_bytes = 0;
};

std::optional<QByteArray> recordData(const std::vector<MemoItem>& items, QSizeF pointSize)
{
    return PageRecord::from(pointSize.width(), pointSize.height(), items).encode();
}

// Notes that would cover their page more than this many times over are not
// notes anyone drew (50,000 points scattered over a page are 90 layers); their
// record is unreadable, so drawing them can never take minutes.
constexpr double maxCoverage = 16;

// The area the notes paint, in base pixels, counting every overlap.
double inkArea(const PageRecord& record, QSize pixels)
{
    const double scaleX = record.width > 0 ? pixels.width() / record.width : 1.0;
    const double scaleY = record.height > 0 ? pixels.height() / record.height : 1.0;
    double area = 0;
    for (const ItemRecord& item : record.items) {
        if (item.text) {
            area += double(item.text->size()) * item.size * item.size;
            continue;
        }
        double length = 0;
        if (item.kind && item.points.size() == 4) // at most the outline of the shape's box
            length = 2 * (std::abs(item.points[2] - item.points[0]) + std::abs(item.points[3] - item.points[1]));
        for (size_t i = 2; !item.kind && i + 1 < item.points.size(); i += 2)
            length += std::hypot(item.points[i] - item.points[i - 2], item.points[i + 1] - item.points[i - 1]);
        area += (length + item.width) * item.width;
    }
    return area * scaleX * scaleY;
}

double mainScreenScale()
{
    const ScreenList screens = Screens::all();
    return screens.empty() ? 2.0 : screens.front().scale;
}

} // namespace

namespace PageStore {

std::optional<QImage> compose(const QImage& base, const std::vector<MemoItem>& items, QSizeF pointSize)
{
    if (base.isNull())
        return std::nullopt;
    // Without items the page is the base itself, shared rather than copied.
    if (items.empty() && base.devicePixelRatio() == 1)
        return base;
    // Drawing the base over a transparent page gives the base itself, so the
    // page starts as a converted copy; an opaque base stays opaque.
    QImage page
        = base.convertToFormat(base.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (page.isNull())
        return std::nullopt;
    page.setDevicePixelRatio(1);
    const double width = page.width();
    const double height = page.height();
    QPainter painter(&page);
    if (!painter.isActive())
        return std::nullopt;
    painter.setTransform(geometry::flipped(height));
    if (pointSize.width() > 0 && pointSize.height() > 0)
        painter.scale(width / pointSize.width(), height / pointSize.height());
    for (const MemoItem& item : items)
        item.draw(painter);
    painter.end();
    return page;
}

std::optional<QByteArray> pngData(const QImage& image)
{
    return PngEncoder::encode(image);
}

WriteFailure writeFailure(const QString& folder, qint64 bytes)
{
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    struct stat status { };
    while (::stat(QFile::encodeName(existing).constData(), &status) != 0) {
        const QString parent = QFileInfo(existing).absolutePath();
        if (parent == existing)
            return WriteFailure::other;
        existing = parent;
    }
    if (!S_ISDIR(status.st_mode))
        return WriteFailure::other;
    const QByteArray name = QFile::encodeName(existing);
    if (::access(name.constData(), W_OK | X_OK) != 0 && (errno == EROFS || errno == EACCES || errno == EPERM))
        return WriteFailure::readOnly;
    struct statvfs disk { };
    if (::statvfs(name.constData(), &disk) == 0) {
        // Each file takes whole blocks, and a folder or two may be made.
        const qint64 room = qint64(disk.f_bavail) * qint64(disk.f_frsize);
        const qint64 slack = 8 * qint64(disk.f_bsize);
        if (room < bytes + slack || (disk.f_files > 0 && disk.f_favail == 0))
            return WriteFailure::diskFull;
    }
    return WriteFailure::other;
}

std::optional<QString> write(
    const QImage& base, const std::vector<MemoItem>& items, QSizeF pointSize, WriteFailure* why)
{
    const QString bundle = currentBundle();
    const QString page = nextFile(bundle);
    const auto failed = [&](std::optional<qint64> bytes) -> std::optional<QString> {
        // Without bytes the failure was no file system's (the picture could not be encoded).
        if (why)
            *why = bytes ? writeFailure(QFileInfo(page).absolutePath() + "/" + dataFolderName, *bytes)
                         : WriteFailure::other;
        return std::nullopt;
    };
    if (!makeFolders(page))
        return failed(0);
    // Without items the page and the base are the same picture, encoded once.
    // Otherwise the base's PNG is made on another core while the page is
    // composed and encoded.
    std::future<std::optional<QByteArray>> basePng;
    if (!items.empty())
        basePng = std::async(std::launch::async, [base] { return pngData(base); });
    const std::optional<QImage> composed = compose(base, items, pointSize);
    if (!composed)
        return failed(std::nullopt);
    const std::optional<QByteArray> png = pngData(*composed);
    const std::optional<QByteArray> basePngData = basePng.valid() ? basePng.get() : png;
    if (!png || !basePngData)
        return failed(std::nullopt);
    // The page goes last: until it is in place, nothing of this save is a page.
    SaveSet files;
    files.add(baseFile(page), *basePngData);
    const std::optional<QByteArray> record = recordData(items, pointSize);
    if (record)
        files.add(recordFile(page), *record);
    files.add(page, *png);
    if (!files.commit(true))
        return failed(files.bytes());
    if (!record)
        LocalFiles::remove(recordFile(page)); // of a page once saved under this name
    return page;
}

bool overwrite(const QString& page, const QImage& base, const std::vector<MemoItem>& items, QSizeF pointSize)
{
    if (base.isNull())
        return false;
    const std::optional<QImage> composed = compose(base, items, pointSize);
    if (!composed)
        return false;
    const std::optional<QByteArray> png = pngData(*composed);
    if (!png || !makeFolders(page))
        return false;
    SaveSet files;
    // The clean screen of the first save survives every later edit.
    if (LocalFiles::kind(baseFile(page)) == LocalFiles::Kind::missing) {
        const std::optional<QByteArray> basePng = pngData(base);
        if (!basePng)
            return false;
        files.add(baseFile(page), *basePng);
    }
    const std::optional<QByteArray> record = recordData(items, pointSize);
    if (record)
        files.add(recordFile(page), *record);
    files.add(page, *png);
    if (!files.commit(false))
        return false;
    // An edit that cannot be recorded must not be paired with the old notes,
    // which would come back over the edited picture.
    if (!record)
        LocalFiles::remove(recordFile(page));
    postChanged();
    return true;
}

QImage readImage(const QString& path)
{
    const std::optional<QByteArray> data = SafeFile::read(path, maxImageBytes);
    return data ? QImage::fromData(*data) : QImage();
}

std::optional<LoadedPage> load(const QString& page)
{
    return load(page, mainScreenScale());
}

std::optional<LoadedPage> load(const QString& page, double screenScale)
{
    if (const std::optional<QByteArray> json = SafeFile::read(recordFile(page), PageRecord::maxBytes)) {
        if (const std::optional<PageRecord> record = PageRecord::decode(*json)) {
            const QImage base = readImage(baseFile(page));
            const double pixels = double(base.width()) * base.height();
            if (!base.isNull() && inkArea(*record, base.size()) <= maxCoverage * pixels) {
                LoadedPage loaded { base, {}, QSizeF(record->width, record->height) };
                loaded.items.reserve(record->items.size());
                for (const ItemRecord& item : record->items)
                    loaded.items.push_back(item.item());
                return loaded;
            }
        }
    }
    const QImage image = readImage(page);
    if (image.isNull())
        return std::nullopt;
    const double scale = screenScale > 0 ? screenScale : 2.0;
    return LoadedPage { image, {}, QSizeF(image.width() / scale, image.height() / scale) };
}

} // namespace PageStore
