// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Page thumbnails decoded at their shown size on worker threads and kept in a
// cache bounded in bytes, keyed by page file, modification time and size. The
// main thread never decodes: a thumbnail not cached yet is asked for, and
// onLoaded runs on the main thread once it is there.

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

class ThumbnailLoader : public QObject {
public:
    explicit ThumbnailLoader(qint64 cacheBytes = 192ll << 20, QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // The cached picture of `page` at `box` pixels when it is up to date (a
    // null image for a page that cannot be read); else nothing, and the page
    // is queued (ahead of the rest when `urgent`).
    [[nodiscard]] std::optional<QImage> thumbnail(const QString& page, QSize box, bool urgent = false);
    // Drops the queued pages not started yet (another bundle is shown).
    void cancelQueued();
    // How many pictures the cache can hold at `box` pixels.
    [[nodiscard]] int capacity(QSize box) const;

    // The page whose picture just arrived (also when it could not be read).
    std::function<void(const QString& page)> onLoaded;

private:
    struct Job;
    [[nodiscard]] static QString keyOf(const QString& page, const QDateTime& modified, QSize box);
    void arrived(const QString& key, const QString& page, const QImage& image);

    QThreadPool m_pool;
    QCache<QString, QImage> m_cache;
    // Keys asked for and not arrived, with the job's claim flag.
    QHash<QString, std::shared_ptr<Job>> m_queued;
};
