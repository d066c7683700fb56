// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kwin/KWinScreenshot.h"

#include "platform/SessionBusAsk.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

using ScreenGrab::ServiceProblem;

const QString service = QStringLiteral("org.kde.KWin");
const QString path = QStringLiteral("/org/kde/KWin/ScreenShot2");
const QString interface = QStringLiteral("org.kde.KWin.ScreenShot2");
// KWin's answer to a program whose desktop entry does not list the interface.
const QString notAuthorized = QStringLiteral("org.kde.KWin.ScreenShot2.Error.NoAuthorized");

// One request: KWin answers the call with the picture's layout and writes its raw pixels into
// the pipe we hand it, then closes it; the picture is whole when both have come.
class Request : public QObject {
    Q_OBJECT
public:
    Request(std::function<void(const KWinScreenshot::Result&)> onDone, int timeoutMs)
        : QObject(qApp)
        , m_onDone(std::move(onDone))
    {
        QTimer::singleShot(timeoutMs, this, [this] { finish({ {}, ServiceProblem::noAnswer }); });
    }

    ~Request() override
    {
        if (m_pipe >= 0)
            close(m_pipe);
    }

    void start(const QRect& area)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        int ends[2];
        if (!bus.isConnected() || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            finishLater({ {}, ServiceProblem::unavailable });
            return;
        }
        m_pipe = ends[0];
        m_reader = new QSocketNotifier(m_pipe, QSocketNotifier::Read, this);
        connect(m_reader, &QSocketNotifier::activated, this, &Request::readPixels);

        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CaptureArea"));
        const QVariantMap options { { QStringLiteral("include-cursor"), false },
            { QStringLiteral("native-resolution"), true } };
        call << area.x() << area.y() << uint(area.width()) << uint(area.height()) << options
             << QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]));
        // The message holds a copy of the writing end: ours goes now, so KWin's close is the end.
        close(ends[1]);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
            answer->deleteLater();
            const QDBusPendingReply<QVariantMap> reply = *answer;
            if (reply.isError()) {
                const bool refused
                    = reply.error().name() == notAuthorized || reply.error().type() == QDBusError::AccessDenied;
                finish({ {}, refused ? ServiceProblem::refused : ServiceProblem::unavailable });
                return;
            }
            m_layout = reply.value();
            m_answered = true;
            finishIfWhole();
        });
    }

private:
    void readPixels()
    {
        char block[65536];
        for (;;) {
            const ssize_t count = read(m_pipe, block, sizeof block);
            if (count > 0) {
                m_pixels.append(block, count);
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && errno == EAGAIN)
                return;
            // The end of the pixels, or a pipe that broke: either way nothing more comes.
            m_reader->setEnabled(false);
            m_ended = true;
            finishIfWhole();
            return;
        }
    }

    void finishIfWhole()
    {
        if (!m_answered || !m_ended)
            return;
        const int width = m_layout.value(QStringLiteral("width")).toInt();
        const int height = m_layout.value(QStringLiteral("height")).toInt();
        const qsizetype stride = m_layout.value(QStringLiteral("stride")).toLongLong();
        const auto format = QImage::Format(m_layout.value(QStringLiteral("format")).toInt());
        const bool known = format > QImage::Format_Invalid && format < QImage::NImageFormats;
        if (width <= 0 || height <= 0 || !known
            || stride < qsizetype(width) * QImage::toPixelFormat(format).bitsPerPixel() / 8
            || m_pixels.size() < stride * height) {
            finish({ {}, ServiceProblem::unreadable });
            return;
        }
        const QImage view(reinterpret_cast<const uchar*>(m_pixels.constData()), width, height, stride, format);
        finish({ view.convertToFormat(QImage::Format_RGB32), ServiceProblem::none });
    }

    void finishLater(KWinScreenshot::Result result)
    {
        QTimer::singleShot(0, this, [this, result] { finish(result); });
    }

    void finish(const KWinScreenshot::Result& result)
    {
        if (m_done)
            return;
        m_done = true;
        m_onDone(result);
        deleteLater();
    }

    std::function<void(const KWinScreenshot::Result&)> m_onDone;
    int m_pipe = -1;
    QSocketNotifier* m_reader = nullptr;
    QByteArray m_pixels;
    QVariantMap m_layout;
    bool m_answered = false;
    bool m_ended = false;
    bool m_done = false;
};

} // namespace

namespace KWinScreenshot {

void takeArea(const QRect& area, std::function<void(const Result&)> onDone, int timeoutMs)
{
    (new Request(std::move(onDone), timeoutMs))->start(area);
}

bool available()
{
    static SessionBusAsk::RecentAnswer recent;
    return recent([] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return SessionBusAsk::property(bus, service, path, interface, QStringLiteral("Version")).has_value();
    });
}

} // namespace KWinScreenshot

#include "KWinScreenshot.moc"
