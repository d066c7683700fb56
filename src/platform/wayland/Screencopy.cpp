// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/Screencopy.h"

#include "platform/wayland/ScreencopyConnection.h"
#include "platform/wayland/WaylandGlobals.h"

#include "wlr-screencopy-unstable-v1-client.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

// A frame normally comes within one refresh; a compositor that shows nothing (a blanked
// output) may hold the request, which then gives up.
constexpr int frameTimeoutMs = 5000;

// One still frame read on the main thread as the compositor's answer arrives.
class ScreencopyRequest final : public QObject {
public:
    ScreencopyRequest(std::unique_ptr<ScreencopyConnection> connection, std::function<void(const QImage&)> onDone)
        : m_connection(std::move(connection))
        , m_onDone(std::move(onDone))
        , m_notifier(m_connection->fd(), QSocketNotifier::Read)
    {
        m_timeout.setSingleShot(true);
        QObject::connect(&m_timeout, &QTimer::timeout, this, [this] { finish(QImage()); });
        QObject::connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
        m_connection->capture(std::nullopt, false, false);
        m_timeout.start(frameTimeoutMs);
    }

private:
    void readEvents()
    {
        m_connection->dispatch(0);
        if (m_connection->state() == ScreencopyConnection::State::ready)
            finish(m_connection->picture());
        else if (m_connection->state() == ScreencopyConnection::State::failed)
            finish(QImage());
    }

    // Hands the picture over once and lets the request go in a later turn, as a listener of its
    // own connection may be what runs this.
    void finish(const QImage& image)
    {
        if (!m_onDone)
            return;
        m_timeout.stop();
        m_notifier.setEnabled(false);
        QTimer::singleShot(0, qApp, [onDone = std::exchange(m_onDone, nullptr), image] { onDone(image); });
        deleteLater();
    }

    std::unique_ptr<ScreencopyConnection> m_connection;
    std::function<void(const QImage&)> m_onDone;
    QSocketNotifier m_notifier;
    QTimer m_timeout;
};

} // namespace

bool waylandOffersScreencopy()
{
    return waylandOffers(zwlr_screencopy_manager_v1_interface.name);
}

void screencopyOutput(const QString& outputName, QPoint outputPosition, std::function<void(const QImage&)> onDone)
{
    std::unique_ptr<ScreencopyConnection> connection = ScreencopyConnection::open();
    if (!connection || !connection->chooseOutput(outputName, outputPosition)) {
        QTimer::singleShot(0, qApp, [onDone = std::move(onDone)] { onDone(QImage()); });
        return;
    }
    new ScreencopyRequest(std::move(connection), std::move(onDone));
}
