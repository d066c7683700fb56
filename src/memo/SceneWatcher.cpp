// SPDX-License-Identifier: GPL-3.0-or-later
#include "memo/SceneWatcher.h"

#include "memo/CanvasTextField.h"
#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/OverlayWindow.h"
#include "platform/Defaults.h"
#include "platform/Permissions.h"
#include "platform/PlatformLoader.h"
#include "platform/ScreenGrab.h"
#include "platform/ScreenSamples.h"

#include <QApplication>
#include <QPainter>

#include <array>
#include <cstdlib>

namespace {

const QString enabledKey = QStringLiteral("scene.detect");

constexpr double candidateTolerance = 0.025;
constexpr int acceptedSamples = 3;
constexpr auto acceptedStillness = std::chrono::milliseconds(1200);
constexpr auto lastStableRefresh = std::chrono::seconds(2);
// Each picture with our windows hidden makes them vanish for a moment.
constexpr auto hiddenBaseRefresh = std::chrono::seconds(5);

// Summed over red, green and blue, so the largest possible distance is 765; exactly 90 is not yet
// a change.
constexpr int changedDistance = 90;
// The inner area leaves out 4 rows at the bottom, 2 at the top and 2 columns on each side.
constexpr int innerFirstRow = 4, innerLastRow = 27, innerFirstColumn = 2, innerLastColumn = 37;
// The inner area has 24 rows and 36 columns, 864 pixels, which divide evenly into 3 x 3 regions of
// 96.
constexpr int regionRows = 8, regionColumns = 12;
constexpr int narrowChangeLimit = 328;
// 0.18 of 96 is 17.28, so a region counts from 18 changed pixels on.
constexpr double regionShare = 0.18;
constexpr int broadRegions = 6;

bool changed(const SceneWatcher::Signature& a, const SceneWatcher::Signature& b, size_t pixel)
{
    const size_t i = pixel * 3;
    const int distance = std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]);
    return distance > changedDistance;
}

} // namespace

SceneWatcher::SceneWatcher(Permissions& permissions, QObject* parent)
    : QObject(parent)
    , grab(ScreenGrab::image)
    , sample([](const ScreenInfo& screen, const std::vector<quint32>& excluding, std::optional<QSizeF> size,
                 std::function<void(const QImage&)> onDone) {
        ScreenSamples::image(screen, excluding, size.value_or(QSizeF()).toSize(), std::move(onDone));
    })
    , samplesHoldOurWindows(ScreenSamples::holdOurWindows())
    , canSample([] { return PlatformLoader::screenSamples().available; })
    , releaseSamples(ScreenSamples::release)
    , now(Clock::now)
    , m_permissions(permissions)
    , m_stableSince(Clock::now())
{
    m_timer.setInterval(intervalMs);
    // The timer fires on the main thread; the tick runs as a task of its own.
    connect(&m_timer, &QTimer::timeout, this,
        [this] { QMetaObject::invokeMethod(this, &SceneWatcher::tick, Qt::QueuedConnection); });
}

void SceneWatcher::start()
{
    // Starting a running QTimer again would restart its interval and put off the next sample.
    if (!m_timer.isActive())
        m_timer.start();
}

bool SceneWatcher::enabled()
{
    return Defaults::boolean(enabledKey).value_or(true);
}

namespace {

// The same display for its pictures: a panel that hides changes only the visible frame.
bool sameDisplay(const ScreenInfo& a, const ScreenInfo& b)
{
    return a.id == b.id && a.frame == b.frame && a.scale == b.scale;
}

} // namespace

void SceneWatcher::setEnabled(bool on)
{
    Defaults::set(enabledKey, on);
}

void SceneWatcher::reset()
{
    m_baseline.reset();
    m_candidate.reset();
    m_lastStable.reset();
    m_samples = 0;
    m_baselineUnseen.clear();
    m_lastCovered.clear();
    m_lastStableSample.reset();
    ++m_scenesStarted;
}

void SceneWatcher::tick()
{
    const bool watching
        = enabled() && m_memo && m_memo->active() && m_permissions.granted(Permission::screenCapture) && canSample();
    if (!watching)
        releaseSamples();

    if (m_busy || !watching) {
        reset();
        return;
    }
    OverlayWindow* overlay = m_memo->overlayUnderMouse();
    if (!overlay && !m_memo->overlays().empty())
        overlay = m_memo->overlays().front().get();
    if (!overlay) {
        reset();
        return;
    }
    const ScreenInfo screen = overlay->screenRef();
    if (!m_watchedScreen || !sameDisplay(*m_watchedScreen, screen)) {
        reset();
        m_watchedScreen = screen;
    }

    m_busy = true;
    const std::vector<quint32> excluded = MemoController::floatingWindowNumbers();
    QPointer<SceneWatcher> self(this);
    sample(screen, excluded, QSizeF(sampleWidth, sampleHeight), [self, screen, excluded](const QImage& picture) {
        if (self)
            self->sampled(picture, screen, excluded);
    });
}

void SceneWatcher::sampled(const QImage& picture, const ScreenInfo& screen, const std::vector<quint32>& excluded)
{
    std::optional<Signature> signature = rgb(picture);
    OverlayWindow* overlay = nullptr;
    if (m_memo) {
        for (const auto& candidate : m_memo->overlays()) {
            if (sameDisplay(candidate->screenRef(), screen))
                overlay = candidate.get();
        }
    }
    // No picture, or the display went away while it was read: nothing learnt.
    if (!signature || !overlay) {
        m_busy = false;
        return;
    }
    const std::vector<bool> covered = samplesHoldOurWindows ? coveredByUs(*overlay) : std::vector<bool>();
    if (!m_baseline) {
        m_baseline = signature;
        m_baselineUnseen = covered;
        m_lastCovered = covered;
        m_busy = false;
        return;
    }
    if (samplesHoldOurWindows)
        fillCovered(*signature, covered);

    if (!broadChange(*m_baseline, *signature)) {
        m_candidate.reset();
        m_samples = 0;
        if (samplesHoldOurWindows) {
            refreshHiddenBase(*overlay, *signature, covered, screen, excluded);
            m_busy = false;
            return;
        }
        if (overlay->canvas()->hasStrokes() && now() - m_lastStableAt > lastStableRefresh) {
            m_lastStableAt = now();
            QPointer<SceneWatcher> self(this);
            grab(screen, excluded, std::nullopt, [self](const QImage& full) {
                if (!self)
                    return;
                if (!full.isNull())
                    self->m_lastStable = full;
                self->m_busy = false;
            });
            return;
        }
        m_busy = false;
        return;
    }

    // The user's own drawing, or too early to judge.
    if (m_memo->recentlyEdited()) {
        m_candidate.reset();
        m_samples = 0;
        m_busy = false;
        return;
    }

    if (!m_candidate || difference(*m_candidate, *signature) > candidateTolerance) {
        m_candidate = signature;
        m_stableSince = now();
        m_samples = 1;
        m_busy = false;
        return;
    }

    ++m_samples;
    if (m_samples >= acceptedSamples && now() - m_stableSince >= acceptedStillness) {
        if (m_lastStable && overlay->canvas()->hasStrokes())
            m_memo->saveScene(*m_lastStable, overlay);
        m_baseline = signature;
        m_baselineUnseen = covered;
        m_candidate.reset();
        m_samples = 0;
        m_lastStable.reset();
        m_lastStableSample.reset();
        ++m_scenesStarted;
    }
    m_busy = false;
}

void SceneWatcher::fillCovered(Signature& signature, const std::vector<bool>& covered)
{
    const size_t pixels = signature.size() / 3;
    if (covered.size() != pixels || m_baseline->size() != signature.size())
        return;
    m_baselineUnseen.resize(pixels, false);
    m_lastCovered.resize(pixels, false);
    for (size_t pixel = 0; pixel < pixels; ++pixel) {
        auto ours = signature.begin() + std::ptrdiff_t(pixel * 3);
        auto known = m_baseline->begin() + std::ptrdiff_t(pixel * 3);
        // Covered now, or uncovered since the last sample only (the stream's frame may be older than
        // the change): the baseline's value stands. Else a pixel the baseline never saw is learnt.
        if (covered[pixel] || (m_baselineUnseen[pixel] && m_lastCovered[pixel])) {
            std::copy(known, known + 3, ours);
        } else if (m_baselineUnseen[pixel]) {
            std::copy(ours, ours + 3, known);
            m_baselineUnseen[pixel] = false;
        }
    }
    m_lastCovered = covered;
}

void SceneWatcher::refreshHiddenBase(const OverlayWindow& overlay, const Signature& signature,
    const std::vector<bool>& covered, const ScreenInfo& screen, const std::vector<quint32>& excluded)
{
    if (!overlay.canvas()->hasStrokes() || m_baseRequested || m_memo->recentlyEdited())
        return;
    // Once the notes are there, and again when the screen around them changed.
    if (m_lastStable && m_lastStableSample && difference(*m_lastStableSample, signature) == 0)
        return;
    if (now() - m_lastStableAt < (m_lastStable ? hiddenBaseRefresh : lastStableRefresh))
        return;
    m_lastStableAt = now();
    m_baseRequested = true;
    const Signature seen = signature;
    const int scene = m_scenesStarted;
    QPointer<SceneWatcher> self(this);
    grab(screen, excluded, std::nullopt, [self, seen, covered, scene](const QImage& full) {
        if (!self)
            return;
        self->m_baseRequested = false;
        if (full.isNull() || scene != self->m_scenesStarted || self->m_candidate)
            return;
        // Reading the screen takes a moment and the samples lag behind it: a picture that no
        // longer shows what the sample did (the scene changed meanwhile) is not the notes' base.
        std::optional<Signature> shown = rgb(full);
        if (!shown || shown->size() != seen.size())
            return;
        for (size_t pixel = 0; pixel < covered.size() && pixel * 3 < seen.size(); ++pixel) {
            if (covered[pixel])
                std::copy_n(seen.begin() + std::ptrdiff_t(pixel * 3), 3, shown->begin() + std::ptrdiff_t(pixel * 3));
        }
        if (difference(seen, *shown) > candidateTolerance)
            return;
        self->m_lastStable = full;
        self->m_lastStableSample = seen;
    });
}

std::vector<bool> SceneWatcher::coveredByUs(const OverlayWindow& overlay)
{
    QImage cover(sampleWidth, sampleHeight, QImage::Format_Alpha8);
    cover.fill(0);
    const QRect area = overlay.geometry();
    if (area.isEmpty())
        return std::vector<bool>(size_t(sampleWidth * sampleHeight), false);
    const double sx = double(sampleWidth) / area.width();
    const double sy = double(sampleHeight) / area.height();
    QPainter painter(&cover);
    const auto fill = [&](const QRect& global) {
        const QRect part = global.intersected(area);
        if (!part.isEmpty())
            painter.fillRect(
                QRectF((part.x() - area.x()) * sx, (part.y() - area.y()) * sy, part.width() * sx, part.height() * sy),
                Qt::black);
    };
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !qobject_cast<OverlayWindow*>(window)
            && !window->testAttribute(Qt::WA_DontShowOnScreen))
            fill(window->frameGeometry());
    }
    const CanvasView* canvas = overlay.canvas();
    if (const QWidget* field = canvas->textField(); field && field->isVisible())
        fill(QRect(field->mapToGlobal(QPoint()), field->size()));
    // The notes, in the overlay's y-up points.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(QTransform(sx, 0, 0, -sy, 0, sampleHeight));
    for (const MemoItem& item : canvas->items())
        item.draw(painter);
    if (canvas->current())
        canvas->current()->draw(painter);
    painter.end();

    std::vector<bool> covered(size_t(sampleWidth * sampleHeight), false);
    for (int row = 0; row < sampleHeight; ++row) {
        const uchar* alpha = cover.constScanLine(row);
        for (int x = 0; x < sampleWidth; ++x)
            covered[size_t((sampleHeight - 1 - row) * sampleWidth + x)] = alpha[x] != 0;
    }
    return covered;
}

std::optional<SceneWatcher::Signature> SceneWatcher::rgb(const QImage& picture)
{
    if (picture.isNull())
        return std::nullopt;
    const QImage sample = picture.size() == QSize(sampleWidth, sampleHeight)
        ? picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
        : picture.scaled(sampleWidth, sampleHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
              .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (sample.isNull())
        return std::nullopt;
    Signature signature;
    signature.reserve(signatureLength);
    // Rows are read from the bottom up, so row 0 of the signature is the bottom of the picture, as
    // the inner area in broadChange() expects. Of each four bytes the first three are copied,
    // leaving out alpha.
    for (int row = sampleHeight - 1; row >= 0; --row) {
        const uchar* pixel = sample.constScanLine(row);
        for (int x = 0; x < sampleWidth; ++x, pixel += 4)
            signature.insert(signature.end(), pixel, pixel + 3);
    }
    return signature;
}

double SceneWatcher::difference(const Signature& a, const Signature& b)
{
    // Lists that cannot be compared count as equal, which also avoids dividing by zero.
    if (a.empty() || a.size() != b.size())
        return 0;
    const size_t pixels = a.size() / 3;
    size_t count = 0;
    for (size_t pixel = 0; pixel < pixels; ++pixel)
        count += changed(a, b, pixel) ? 1 : 0;
    return double(count) / double(pixels);
}

bool SceneWatcher::broadChange(const Signature& a, const Signature& b)
{
    if (a.size() != size_t(signatureLength) || b.size() != size_t(signatureLength))
        return false;
    std::array<int, 9> perRegion {};
    int total = 0;
    for (int row = innerFirstRow; row <= innerLastRow; ++row) {
        for (int column = innerFirstColumn; column <= innerLastColumn; ++column) {
            if (!changed(a, b, size_t(row * sampleWidth + column)))
                continue;
            ++total;
            ++perRegion[size_t((row - innerFirstRow) / regionRows * 3 + (column - innerFirstColumn) / regionColumns)];
        }
    }
    if (total <= narrowChangeLimit)
        return false;
    const double regionLimit = regionShare * regionRows * regionColumns;
    int broad = 0;
    for (const int count : perRegion)
        broad += count > regionLimit ? 1 : 0;
    return broad >= broadRegions;
}
