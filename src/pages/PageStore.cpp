// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/PageStore.h"

#include "formats/LocalFiles.h"
#include "formats/TemporaryFiles.h"
#include "pages/PagesNotifier.h"
#include "pages/SafeFile.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>

#include <algorithm>
#include <memory>
#include <set>

namespace {

const QString currentBundleKey = QStringLiteral("bundle.current");
const QString dayFormat = QStringLiteral("yyyy-MM-dd");
const QString bundleFormat = QStringLiteral("yyyy-MM-dd HH-mm-ss");
const QString pageFormat = QStringLiteral("HH-mm-ss");

bool isPageName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0)
        return false;
    const QString suffix = name.mid(dot + 1).toLower();
    return suffix == "png" || suffix == "jpg" || suffix == "jpeg";
}

bool isHidden(const QString& name)
{
    return name.startsWith('.');
}

// Only the last suffix is dropped: "10-15-00.png" with ".json" gives
// ".Quillmere-data/10-15-00.json" in the page's folder.
QString companion(const QString& page, const QString& ending)
{
    const QFileInfo info(page);
    return info.path() + "/" + PageStore::dataFolderName + "/" + info.completeBaseName() + ending;
}

// Only folders directly inside the root are bundles; a page kept anywhere else
// never takes its folder to the Trash with it.
bool isBundleFolder(const QString& folder)
{
    return QDir::cleanPath(QFileInfo(folder).absolutePath()) == QDir::cleanPath(PageStore::root());
}

// One folder name inside the root: no separator, no way up, not absolute.
bool isPlainFolderName(const QString& name)
{
    // The stored name is appended to the root as it stands, so ".." is refused even inside a name,
    // as in "a..b".
    return !name.isEmpty() && !name.contains('/') && !name.contains(QStringLiteral("..")) && !name.contains(QChar(0));
}

} // namespace

namespace PageStore {

void postChanged()
{
    emit PagesNotifier::instance()->pagesChanged();
}

QString root()
{
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::homePath() + "/Pictures";
    return pictures + "/Quillmere";
}

QString currentBundle()
{
    return currentBundle(QDateTime::currentDateTime());
}

QString currentBundle(const QDateTime& now)
{
    const QString today = now.toString(dayFormat);
    const std::optional<QString> started = Defaults::string(currentBundleKey);
    // The date prefix makes a started bundle expire by itself: yesterday's name does not begin
    // with today's date, so the plain day folder is used without any reset.
    if (started && started->startsWith(today) && isPlainFolderName(*started))
        return root() + "/" + *started;
    return root() + "/" + today;
}

void startNewBundle()
{
    startNewBundle(QDateTime::currentDateTime());
}

void startNewBundle(const QDateTime& now)
{
    Defaults::set(currentBundleKey, now.toString(bundleFormat));
}

QStringList pages(const QString& folder)
{
    // Listed by the names' bytes: a page whose name is not UTF-8 is a page too.
    struct Named {
        QList<uint> codePoints;
        QString path;
    };
    std::vector<Named> found;
    QString prefix = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    if (!prefix.endsWith('/'))
        prefix += '/';
    for (const LocalFiles::Entry& entry : LocalFiles::list(folder)) {
        if (entry.kind == LocalFiles::Kind::file && !isHidden(entry.name) && isPageName(entry.name))
            found.push_back({ entry.name.toUcs4(), prefix + entry.name });
    }
    std::stable_sort(
        found.begin(), found.end(), [](const Named& a, const Named& b) { return b.codePoints < a.codePoints; });
    QStringList result;
    result.reserve(qsizetype(found.size()));
    for (const Named& page : found)
        result.append(page.path);
    return result;
}

std::vector<MemoBundle> bundles()
{
    std::vector<MemoBundle> result;
    const QString store = root();
    for (const LocalFiles::Entry& entry : LocalFiles::list(store)) {
        if (entry.kind != LocalFiles::Kind::folder || isHidden(entry.name))
            continue;
        const QString folder = store + "/" + entry.name;
        const QStringList found = pages(folder);
        if (found.isEmpty())
            continue;
        QDateTime newest = MemoBundle::distantPast();
        for (const QString& page : found) {
            const std::optional<QDateTime> modified = LocalFiles::modified(page);
            if (modified && *modified > newest)
                newest = *modified;
        }
        result.push_back({ folder, newest });
    }
    std::stable_sort(
        result.begin(), result.end(), [](const MemoBundle& a, const MemoBundle& b) { return a.date > b.date; });
    return result;
}

QString baseFile(const QString& page)
{
    return companion(page, ".base.png");
}

QString recordFile(const QString& page)
{
    return companion(page, ".json");
}

QString nextFile(const QString& folder)
{
    return nextFile(folder, QDateTime::currentDateTime());
}

QString nextFile(const QString& folder, const QDateTime& now)
{
    const QString stem = folder + "/" + now.toString(pageFormat);
    QString candidate = stem + ".png";
    // The bare name counts as the first, so with "10-15-00.png" taken, "10-15-00-2.png" is tried
    // next.
    for (int n = 2; SafeFile::taken(candidate); ++n)
        candidate = stem + "-" + QString::number(n) + ".png";
    return candidate;
}

int removeLeftovers()
{
    const auto temporary = [](const QByteArray& name) { return SafeFile::isTemporaryName(name); };
    int removed = TemporaryFiles::removeLeftovers(root(), temporary);
    // Real folders only: a symlinked bundle may lead anywhere.
    const QFileInfoList bundles = QDir(root()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& bundle : bundles) {
        if (bundle.isSymLink())
            continue;
        removed += TemporaryFiles::removeLeftovers(bundle.filePath(), temporary);
        const QFileInfo data(bundle.filePath() + "/" + dataFolderName);
        if (data.isDir() && !data.isSymLink())
            removed += TemporaryFiles::removeLeftovers(data.filePath(), temporary);
    }
    return removed;
}

bool makeStoreFolder(const QString& folder)
{
    if (!SafeFile::makeFolders(folder))
        return false;
    const QString real = LocalFiles::canonical(folder);
    const QString store = LocalFiles::canonical(root());
    return !real.isEmpty() && !store.isEmpty() && (real == store || real.startsWith(store + "/"));
}

void trash(const QStringList& pageList)
{
    std::set<QString> folders;
    for (const QString& page : pageList) {
        for (const QString& path : { page, baseFile(page), recordFile(page) }) {
            if (SafeFile::taken(path))
                (void)moveFileToTrash(path);
        }
        folders.insert(QFileInfo(page).absolutePath());
    }
    for (const QString& folder : folders) {
        if (isBundleFolder(folder) && LocalFiles::kind(folder) == LocalFiles::Kind::folder && pages(folder).isEmpty())
            (void)moveFileToTrash(folder);
    }
    postChanged();
}

bool pdf(const QStringList& images, const QString& destination)
{
    // The file and the writer come into being with the first image that loads,
    // so a list of unreadable images leaves nothing behind.
    std::unique_ptr<SafeFile::Pending> file;
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;
    for (const QString& path : images) {
        const QImage image = readImage(path);
        if (image.isNull())
            continue;
        const QSizeF size(image.width(), image.height()); // one pixel per point
        const QPageLayout layout(
            QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch), QPageLayout::Portrait, QMarginsF());
        if (!writer) {
            file = std::make_unique<SafeFile::Pending>(destination);
            if (!file->ok())
                return false;
            writer = std::make_unique<QPdfWriter>(file->device());
            writer->setResolution(72);
            writer->setPageLayout(layout);
            if (!painter.begin(writer.get()))
                return false;
        } else {
            writer->setPageLayout(layout);
            writer->newPage();
        }
        painter.drawImage(QRectF(QPointF(0, 0), size), image);
    }
    if (!writer)
        return false;
    return painter.end() && file->finish() && file->commit();
}

} // namespace PageStore
