// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/ThumbnailLoader.h"

#include "formats/LocalFiles.h"
#include "pages/PageStore.h"

#include <QDateTime>
#include <QPointer>
#include <QRunnable>
#include <QThread>

#include <algorithm>
#include <atomic>

// One decode, possibly queued twice (again as urgent); whichever copy runs
// first does it. Claimed from the main thread, it is called off.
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

ThumbnailLoader::Key ThumbnailLoader::keyOf(const QString& page, QSize box)
{
    return { page, LocalFiles::modified(page).value_or(QDateTime()).toMSecsSinceEpoch(), box };
}

std::optional<QImage> ThumbnailLoader::thumbnail(const QString& page, QSize box, bool urgent)
{
    const Key key = keyOf(page, box);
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
        [self, job, key] {
            if (job->claimed.exchange(true))
                return;
            const QImage image = PageStore::thumbnail(key.page, key.box).value_or(QImage());
            // The loader waits for its jobs before it goes, so `self` is alive here.
            QMetaObject::invokeMethod(
                self.data(), [self, key, image] { self->arrived(key, image); }, Qt::QueuedConnection);
        },
        urgent ? 1 : 0);
    return std::nullopt;
}

void ThumbnailLoader::arrived(const Key& key, const QImage& image)
{
    m_queued.remove(key);
    if (m_wanted && !m_wanted->contains(key))
        return;
    // An unreadable page is kept as a null picture, so it is not asked for again.
    m_cache.insert(key, new QImage(image), costOf(image.size()));
    if (onLoaded)
        onLoaded(key.page);
}

void ThumbnailLoader::keepOnly(const QStringList& pages, QSize box)
{
    QSet<Key> wanted;
    for (const QString& page : pages)
        wanted.insert(keyOf(page, box));
    m_wanted = std::move(wanted);
    for (const Key& key : m_cache.keys()) {
        if (!m_wanted->contains(key))
            m_cache.remove(key);
    }
    // A job that runs already still arrives (and is dropped then); the rest never run.
    for (auto it = m_queued.begin(); it != m_queued.end();) {
        if (!m_wanted->contains(it.key()) && !it.value()->claimed.exchange(true))
            it = m_queued.erase(it);
        else
            ++it;
    }
}
