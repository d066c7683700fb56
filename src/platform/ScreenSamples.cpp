// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ScreenSamples.h"

#include "platform/PlatformLoader.h"
#include "platform/ScreenGrab.h"
#include "platform/pipewire/PipeWireVideoStream.h"
#include "platform/portal/PortalScreenCast.h"
#include "platform/x11/X11Grab.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>
#include <optional>
#include <thread>

namespace {

// Scene detection looks every 0.6 s; more frames would only cost the desktop and us.
constexpr int framesPerSecond = 2;
// A kept answer starts at once; a revoked one makes the desktop ask, and the user may take a while.
constexpr int portalTimeoutMs = 120000;

void answerLater(std::function<void(const QImage&)> onDone, QImage image)
{
    QTimer::singleShot(0, qApp, [onDone = std::move(onDone), image = std::move(image)] { onDone(image); });
}

// A started screen cast: its session and the stream of the shared monitor.
struct Cast {
    QString session;
    std::unique_ptr<PipeWireVideoStream> stream;
    std::optional<QPoint> position; // the monitor's place on the desktop, when the portal told it
    QSize size; // the monitor's size on the desktop; empty when not told

    ~Cast()
    {
        stream.reset();
        PortalScreenCast::close(session);
    }
};

// The monitor shared before for a recording, read as a stream of its own while scene detection
// looks. The portal's handshake blocks, so it runs on a thread of its own.
class CastSampler {
public:
    static CastSampler& sampler();

    QImage picture(const QRect& display, QSize size)
    {
        if (m_cast && m_cast->stream->ended())
            m_cast.reset();
        if (!m_cast) {
            // After a failure, only a new grant (a recording shared a monitor again) is worth a try.
            if (!m_opening && (!m_failedWith || *m_failedWith != PortalScreenCast::keptToken()))
                open();
            return {};
        }
        if (m_cast->stream->hasNewFrame())
            m_frame = m_cast->stream->takeFrame();
        else if (display == m_sampleOf && size == m_sample.size())
            return m_sample;
        m_sample = cut(display, size);
        m_sampleOf = display;
        return m_sample;
    }

    void release()
    {
        ++m_generation;
        m_cast.reset();
        m_frame = QImage();
        m_sample = QImage();
    }

private:
    void open()
    {
        m_opening = true;
        const int generation = ++m_generation;
        std::thread([generation] {
            auto cast = std::make_shared<std::unique_ptr<Cast>>();
            const PortalScreenCast::Result result
                = PortalScreenCast::start(portalTimeoutMs, PortalScreenCast::Pointer::hidden);
            if (result.outcome == PortalScreenCast::Outcome::started) {
                const PortalScreenCast::Session& session = *result.session;
                QString why;
                auto stream = PipeWireVideoStream::open(session.remote, session.node, &why, framesPerSecond);
                if (stream)
                    *cast = std::unique_ptr<Cast>(
                        new Cast { session.handle, std::move(stream), session.position, session.size });
                else {
                    qWarning("The shared monitor's stream did not open: %s", qPrintable(why));
                    PortalScreenCast::close(session.handle);
                }
            } else {
                qWarning("Screen sharing for scene detection did not start: %s", qPrintable(result.detail));
            }
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [generation, cast] { sampler().opened(generation, std::move(*cast)); });
        }).detach();
    }

    void opened(int generation, std::unique_ptr<Cast> cast)
    {
        m_opening = false;
        if (generation != m_generation)
            return; // let go of meanwhile: the cast closes with `cast`
        if (!cast) {
            m_failedWith = PortalScreenCast::keptToken();
            return;
        }
        m_failedWith.reset();
        m_cast = std::move(cast);
    }

    // The display's part of the last frame at `size`; null while there is no frame or the display
    // is not on the shared monitor.
    [[nodiscard]] QImage cut(const QRect& display, QSize size) const
    {
        if (m_frame.isNull())
            return {};
        const QRect monitor(
            m_cast->position.value_or(QPoint()), m_cast->size.isEmpty() ? m_frame.size() : m_cast->size);
        if (!monitor.contains(display))
            return {};
        const double sx = double(m_frame.width()) / monitor.width();
        const double sy = double(m_frame.height()) / monitor.height();
        const QRect part = QRectF((display.x() - monitor.x()) * sx, (display.y() - monitor.y()) * sy,
            display.width() * sx, display.height() * sy)
                               .toAlignedRect()
                               .intersected(m_frame.rect());
        const QImage shown = part == m_frame.rect() ? m_frame : m_frame.copy(part);
        return shown.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    std::unique_ptr<Cast> m_cast;
    bool m_opening = false;
    int m_generation = 0;
    std::optional<QString> m_failedWith; // the kept token when the last start failed
    QImage m_frame;
    QImage m_sample;
    QRect m_sampleOf;
};

CastSampler& CastSampler::sampler()
{
    static CastSampler instance;
    return instance;
}

} // namespace

namespace ScreenSamples {

bool holdOurWindows()
{
    return PlatformLoader::xSeesOnlyXPrograms();
}

void image(const ScreenInfo& screen, const std::vector<quint32>& excluding, QSize size,
    std::function<void(const QImage&)> onDone)
{
    if (!holdOurWindows()) {
        ScreenGrab::image(screen, excluding, QSizeF(size), std::move(onDone));
        return;
    }
    const std::optional<quint32> output = ScreenGrab::displayID(screen);
    const std::optional<QRect> display = output ? X11Grab::outputRect(*output) : std::nullopt;
    if (!display || size.isEmpty()) {
        answerLater(std::move(onDone), QImage());
        return;
    }
    answerLater(std::move(onDone), CastSampler::sampler().picture(*display, size));
}

void release()
{
    CastSampler::sampler().release();
}

} // namespace ScreenSamples
