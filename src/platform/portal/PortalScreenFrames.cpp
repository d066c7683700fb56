// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/portal/PortalScreenFrames.h"

#include "platform/pipewire/PipeWireVideoStream.h"
#include "platform/portal/PortalScreenCast.h"
#include "platform/portal/PortalScreenshot.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// The first time the desktop asks the user which monitor to share, so the answer may take a while.
constexpr int portalTimeoutMs = 120000;
constexpr int firstPictureMs = 2000;

// Every sampled pixel is (nearly) black.
bool isBlack(const QImage& picture, const QRect& part)
{
    const QRect inside = part.intersected(picture.rect());
    const int step = std::max(1, std::min(inside.width(), inside.height()) / 64);
    for (int y = inside.top(); y <= inside.bottom(); y += step) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); x += step) {
            if (qRed(row[x]) > 16 || qGreen(row[x]) > 16 || qBlue(row[x]) > 16)
                return false;
        }
    }
    return true;
}

// Whether the screen itself shows something other than black in `area`, by the desktop's
// screenshot service; nothing when it cannot tell.
std::optional<bool> screenShowsSomething(const QRect& area)
{
    auto answer = std::make_shared<std::promise<std::optional<bool>>>();
    std::future<std::optional<bool>> result = answer->get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [answer, area] {
            PortalScreenshot::take([answer, area](const PortalScreenshot::Result& shot) {
                if (shot.outcome != PortalScreenshot::Outcome::taken)
                    answer->set_value(std::nullopt);
                else
                    answer->set_value(!isBlack(shot.picture, area));
            });
        },
        Qt::QueuedConnection);
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

ScreenFramesProblem problemOf(PortalScreenCast::Outcome outcome)
{
    switch (outcome) {
    case PortalScreenCast::Outcome::refused:
        return ScreenFramesProblem::sharingRefused;
    case PortalScreenCast::Outcome::noAnswer:
        return ScreenFramesProblem::sharingUnanswered;
    default:
        return ScreenFramesProblem::sharingUnavailable;
    }
}

// A shared monitor between the parts of a recording: a part that ends stops the stream and
// keeps the session, so the next one (a resume) starts at once instead of asking the desktop
// for a new session, which takes about a second. Nothing is recorded meanwhile.
struct Sharing {
    QString session;
    std::unique_ptr<PipeWireVideoStream> stream;
    QRect monitor; // the shared monitor's place on the desktop, in its pixels
};

std::mutex keptMutex;
std::optional<Sharing> keptSharing; // with keptMutex

void endSharing(Sharing& sharing)
{
    sharing.stream.reset();
    PortalScreenCast::close(sharing.session);
}

std::optional<Sharing> takeKeptSharing()
{
    std::lock_guard lock(keptMutex);
    return std::exchange(keptSharing, std::nullopt);
}

class PortalFrames final : public ScreenFrames {
public:
    PortalFrames(Sharing sharing, QSize size)
        : m_sharing(std::move(sharing))
        , m_size(size)
    {
    }
    ~PortalFrames() override
    {
        if (m_sharing.stream->ended()) {
            endSharing(m_sharing);
            return;
        }
        m_sharing.stream->setActive(false);
        std::optional<Sharing> before;
        {
            std::lock_guard lock(keptMutex);
            before = std::exchange(keptSharing, std::move(m_sharing));
        }
        if (before)
            endSharing(*before);
    }

    bool changed() override { return m_sharing.stream->hasNewFrame(); }
    bool waitForDrawing(int milliseconds) override { return m_sharing.stream->waitForFrame(milliseconds); }
    QImage picture() override
    {
        if (m_sharing.stream->ended())
            return {};
        if (m_last.isNull() || m_sharing.stream->hasNewFrame()) {
            m_last = m_sharing.stream->takeFrame();
            // A monitor whose frames are scaled, or an area partly off it.
            if (!m_last.isNull() && m_last.size() != m_size)
                m_last = m_last.scaled(m_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        return m_last;
    }

private:
    Sharing m_sharing;
    QSize m_size;
    QImage m_last;
};

} // namespace

std::unique_ptr<ScreenFrames> openPortalScreenFrames(
    const QRect& area, const QRect& display, ScreenFramesProblem* problem)
{
    if (std::optional<Sharing> kept = takeKeptSharing()) {
        kept->stream->setCut(area.translated(-kept->monitor.topLeft()), kept->monitor.size());
        kept->stream->setActive(true);
        if (kept->stream->waitForFrame(firstPictureMs))
            return std::make_unique<PortalFrames>(std::move(*kept), area.size());
        // The kept stream sends nothing any more: a session of its own, as for a first part.
        endSharing(*kept);
    }
    PortalScreenCast::Result cast = PortalScreenCast::start(portalTimeoutMs);
    if (cast.outcome != PortalScreenCast::Outcome::started) {
        qWarning("Screen sharing did not start: %s", qPrintable(cast.detail));
        *problem = problemOf(cast.outcome);
        return nullptr;
    }
    const PortalScreenCast::Session& session = *cast.session;
    const auto giveUp = [&](ScreenFramesProblem why) -> std::unique_ptr<ScreenFrames> {
        PortalScreenCast::close(session.handle);
        *problem = why;
        return nullptr;
    };
    QString detail;
    std::unique_ptr<PipeWireVideoStream> stream = PipeWireVideoStream::open(session.remote, session.node, &detail);
    if (!stream) {
        qWarning("The screen stream did not open: %s", qPrintable(detail));
        return giveUp(ScreenFramesProblem::streamUnopened);
    }
    const QRect monitor(
        session.position.value_or(display.topLeft()), session.size.isEmpty() ? display.size() : session.size);
    stream->setCut(area.translated(-monitor.topLeft()), monitor.size());

    // A stream that gives nothing, or only black while the screen is not, would make a black file.
    if (!stream->waitForFrame(firstPictureMs)) {
        stream.reset();
        return giveUp(ScreenFramesProblem::noPicture);
    }
    QElapsedTimer blackFor;
    blackFor.start();
    while (isBlack(stream->takeFrame(), QRect(QPoint(), area.size())) && blackFor.elapsed() < firstPictureMs) {
        if (!stream->waitForFrame(int(firstPictureMs - blackFor.elapsed())))
            break;
    }
    QImage first = stream->takeFrame();
    if (isBlack(first, first.rect()) && screenShowsSomething(area).value_or(false)) {
        stream.reset();
        return giveUp(ScreenFramesProblem::onlyBlack);
    }
    return std::make_unique<PortalFrames>(Sharing { session.handle, std::move(stream), monitor }, area.size());
}

void endKeptPortalSharing()
{
    if (std::optional<Sharing> kept = takeKeptSharing())
        endSharing(*kept);
}
