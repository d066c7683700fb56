// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Page thumbnails decoded at their shown size on worker threads, keyed by page
// file, modification time and size. The main thread never decodes: a thumbnail
// not there yet is asked for, and onLoaded runs on the main thread once it is.
// Only the pictures the grid last said it wants are kept (those near its view),
// so memory follows what is shown, not the bundle.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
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

    // The kept picture of `page` at `box` pixels when it is up to date (a
    // null image for a page that cannot be read); else nothing, and the page
    // is queued (ahead of the rest when `urgent`).
    [[nodiscard]] std::optional<QImage> thumbnail(const QString& page, QSize box, bool urgent = false);
    // Keeps only the pictures of `pages` as they are now at `box` pixels: the
    // others are dropped, and their decodes not started yet are called off.
    void keepOnly(const QStringList& pages, QSize box);
    // How many pictures are kept.
    [[nodiscard]] int kept() const { return int(m_cache.count()); }

    // The page whose picture just arrived (also when it could not be read).
    std::function<void(const QString& page)> onLoaded;

private:
    struct Job;
    struct Key {
        QString page;
        qint64 modified = 0;
        QSize box;
        bool operator==(const Key&) const = default;
        friend size_t qHash(const Key& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.page, key.modified, key.box.width(), key.box.height());
        }
    };
    [[nodiscard]] static Key keyOf(const QString& page, QSize box);
    void arrived(const Key& key, const QImage& image);

    QThreadPool m_pool;
    QCache<Key, QImage> m_cache;
    // Keys asked for and not arrived, with the job's claim flag.
    QHash<Key, std::shared_ptr<Job>> m_queued;
    // What keepOnly last allowed; until it is called, every picture asked for is kept.
    std::optional<QSet<Key>> m_wanted;
};
