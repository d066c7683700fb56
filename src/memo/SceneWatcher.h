// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Saves the notes by itself when the screen under them changes as a whole (a
// presenter moving to the next slide). While the user writes, the display
// under the mouse is sampled as a 40 x 30 picture every 0.6 s; a broad change
// that then holds still for three samples over 1.2 s stores the notes over
// the last full-size picture of the previous scene and clears them.
//
// Where the samples hold our own windows (a Wayland session: the desktop's stream of the
// monitor, ScreenSamples), the cells that our windows and notes cover count as unchanged,
// and the full-size picture, taken with our windows hidden for a moment as a page is, is
// taken once the notes are there and again only when the samples show the screen around
// them changed, at most every 5 s, never while the user is writing.

#include "platform/ScreenInfo.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class MemoController;
class OverlayWindow;
class Permissions;

class SceneWatcher : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    // 40 x 30 pixels as R, G, B bytes, bottom row first, each row left to right.
    using Signature = std::vector<std::uint8_t>;
    using Grab = std::function<void(const ScreenInfo& screen, const std::vector<quint32>& excluding,
        std::optional<QSizeF> size, std::function<void(const QImage&)> onDone)>;

    static constexpr int sampleWidth = 40;
    static constexpr int sampleHeight = 30;
    static constexpr int signatureLength = sampleWidth * sampleHeight * 3;
    static constexpr int intervalMs = 600;

    explicit SceneWatcher(Permissions& permissions, QObject* parent = nullptr);

    // The full-size pictures (ScreenGrab), the small samples (ScreenSamples), whether those
    // hold our windows, whether samples can be had, letting go of what sampling holds, and
    // the clock; tests replace them.
    Grab grab;
    Grab sample;
    bool samplesHoldOurWindows;
    std::function<bool()> canSample;
    std::function<void()> releaseSamples;
    std::function<Clock::time_point()> now;

    void setMemo(MemoController* memo) { m_memo = memo; }
    // Starts the 0.6-second sampling; further calls do nothing.
    void start();
    [[nodiscard]] bool started() const { return m_timer.isActive(); }
    // One sampling step; the screen requests answer later, on the main thread.
    void tick();

    // "scene.detect"; missing or not a Boolean means on.
    [[nodiscard]] static bool enabled();
    static void setEnabled(bool on);
    // The signature of a picture scaled to 40 x 30; nothing for an empty picture.
    [[nodiscard]] static std::optional<Signature> rgb(const QImage& picture);
    // The fraction of pixels whose colour distance exceeds 90; 0 for empty or unequal lists.
    [[nodiscard]] static double difference(const Signature& a, const Signature& b);
    // Whether two signatures differ over most of the picture (6 of the 9 inner regions).
    [[nodiscard]] static bool broadChange(const Signature& a, const Signature& b);

    // The detection state, for tests.
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const std::optional<Signature>& baseline() const { return m_baseline; }
    [[nodiscard]] const std::optional<Signature>& candidate() const { return m_candidate; }
    [[nodiscard]] int samples() const { return m_samples; }
    [[nodiscard]] const std::optional<QImage>& lastStable() const { return m_lastStable; }
    [[nodiscard]] const std::optional<ScreenInfo>& watchedScreen() const { return m_watchedScreen; }

    // The sample's pixels that `overlay`'s notes or our other shown windows cover, in the
    // signature's order.
    [[nodiscard]] static std::vector<bool> coveredByUs(const OverlayWindow& overlay);

private:
    void reset();
    void sampled(const QImage& picture, const ScreenInfo& screen, const std::vector<quint32>& excluded);
    // Where samples hold our windows: the covered pixels of `signature` take the baseline's
    // values, and baseline pixels uncovered for the first time take the sample's.
    void fillCovered(Signature& signature, const std::vector<bool>& covered);
    // The full-size picture with our windows hidden, where samples hold them.
    void refreshHiddenBase(const OverlayWindow& overlay, const Signature& signature, const std::vector<bool>& covered,
        const ScreenInfo& screen, const std::vector<quint32>& excluded);

    Permissions& m_permissions;
    QPointer<MemoController> m_memo;
    QTimer m_timer;
    bool m_busy = false;
    std::optional<Signature> m_baseline;
    std::optional<Signature> m_candidate;
    Clock::time_point m_stableSince;
    int m_samples = 0;
    std::optional<QImage> m_lastStable;
    // The clock's epoch stands for the distant past.
    Clock::time_point m_lastStableAt {};
    std::optional<ScreenInfo> m_watchedScreen;
    // Where samples hold our windows: the baseline's pixels never seen uncovered yet, the pixels
    // covered at the last sample, the sample when the last full-size picture was asked for, and
    // how often the watched scene started over (a picture that comes after that is of a scene no
    // longer watched).
    std::vector<bool> m_baselineUnseen;
    std::vector<bool> m_lastCovered;
    std::optional<Signature> m_lastStableSample;
    bool m_baseRequested = false;
    int m_scenesStarted = 0;
};
