// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/ThumbnailLoader.h"

#include "formats/LocalFiles.h"
#include "pages/PageStore.h"

#include <QPointer>
#include <QRunnable>
#include <QThread>

#include <algorithm>
#include <atomic>

// One decode, possibly queued twice (again as urgent); whichever copy runs first does it.
struct ThumbnailLoader::Job {
    std::atomic<bool> claimed = false;
    bool urgent = false;
};

namespace {

// Bytes of one cached picture.
qint64 costOf(QSize size)
{
    return qint64(std::max(1, size.width())) * std::max(1, size.height()) * 4;
}

} // namespace

ThumbnailLoader::ThumbnailLoader(qint64 cacheBytes, QObject* parent)
    : QObject(parent)
{
    m_cache.setMaxCost(cacheBytes);
    // A few threads: each holds a whole page while it decodes it.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
}

ThumbnailLoader::~ThumbnailLoader()
{
    m_pool.clear();
    m_pool.waitForDone();
}

QString ThumbnailLoader::keyOf(const QString& page, const QDateTime& modified, QSize box)
{
    return page + '\n' + QString::number(modified.toMSecsSinceEpoch()) + '\n' + QString::number(box.width()) + 'x'
        + QString::number(box.height());
}

std::optional<QImage> ThumbnailLoader::thumbnail(const QString& page, QSize box, bool urgent)
{
    const QString key = keyOf(page, LocalFiles::modified(page).value_or(QDateTime()), box);
    if (const QImage* cached = m_cache.object(key))
        return *cached;
    std::shared_ptr<Job>& job = m_queued[key];
    if (job && (job->urgent || !urgent))
        return std::nullopt;
    if (!job)
        job = std::make_shared<Job>();
    job->urgent = urgent;
    const QPointer<ThumbnailLoader> self(this);
    m_pool.start(
        [self, job, key, page, box] {
            if (job->claimed.exchange(true))
                return;
            const QImage image = PageStore::thumbnail(page, box).value_or(QImage());
            // The loader waits for its jobs before it goes, so `self` is alive here.
            QMetaObject::invokeMethod(
                self.data(), [self, key, page, image] { self->arrived(key, page, image); }, Qt::QueuedConnection);
        },
        urgent ? 1 : 0);
    return std::nullopt;
}

void ThumbnailLoader::arrived(const QString& key, const QString& page, const QImage& image)
{
    m_queued.remove(key);
    // An unreadable page is cached as a null picture, so it is not asked for again.
    m_cache.insert(key, new QImage(image), costOf(image.size()));
    if (onLoaded)
        onLoaded(page);
}

void ThumbnailLoader::cancelQueued()
{
    m_pool.clear();
    // Jobs already running still arrive; the rest may be asked for again.
    for (auto it = m_queued.begin(); it != m_queued.end();) {
        if (it.value()->claimed)
            ++it;
        else
            it = m_queued.erase(it);
    }
}

int ThumbnailLoader::capacity(QSize box) const
{
    return int(m_cache.maxCost() / costOf(box));
}
