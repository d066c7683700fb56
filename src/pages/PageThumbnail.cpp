// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/PageStore.h"

#include "formats/LocalFiles.h"

#include <QImageReader>

namespace PageStore {

QSize thumbnailSize(QSize image, QSize box)
{
    if (image.isEmpty() || box.isEmpty())
        return {};
    // 1600x1200 in a 400x400 box gives 400x300; 4000x10 in 100x100 gives height 0, raised to 1
    // below.
    const QSize fitted = image.scaled(box, Qt::KeepAspectRatio);
    // Never larger than the image, never empty.
    return fitted.width() > image.width() ? image : fitted.expandedTo(QSize(1, 1));
}

std::optional<QImage> thumbnail(const QString& page, QSize box)
{
    const std::unique_ptr<QFile> file = LocalFiles::openForReading(page, maxImageBytes);
    if (!file)
        return std::nullopt;
    QImageReader reader(file.get());
    reader.setAutoTransform(true);
    const QSize size = thumbnailSize(reader.size(), box);
    if (size.isEmpty())
        return std::nullopt;
    reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace PageStore
