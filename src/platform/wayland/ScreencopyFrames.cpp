// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/ScreencopyFrames.h"

#include "platform/wayland/ScreencopyConnection.h"

#include <QElapsedTimer>

namespace {

constexpr int firstPictureMs = 2000;

using State = ScreencopyConnection::State;

class ScreencopyFrames final : public ScreenFrames {
public:
    ScreencopyFrames(std::unique_ptr<ScreencopyConnection> connection, const QRect& region, QSize size)
        : m_connection(std::move(connection))
        , m_region(region)
        , m_size(size)
    {
        askForNext(false);
    }

    // Waits at most `milliseconds` for the frame asked for; whether it came.
    bool waitForFrame(int milliseconds)
    {
        QElapsedTimer waited;
        waited.start();
        while (m_connection->state() == State::waiting) {
            const int left = milliseconds - int(waited.elapsed());
            if (left <= 0 || !m_connection->dispatch(left))
                break;
        }
        return m_connection->state() == State::ready;
    }

    // A frame that failed counts as a change: the next picture then says the display is gone.
    bool changed() override
    {
        m_connection->dispatch(0);
        return m_connection->state() != State::waiting;
    }
    bool waitForDrawing(int milliseconds) override
    {
        waitForFrame(milliseconds);
        return m_connection->state() != State::waiting;
    }
    QImage picture() override
    {
        if (m_connection->state() == State::failed)
            return {};
        if (m_connection->state() == State::ready) {
            m_last = m_connection->picture();
            // An output whose frames have more pixels than its coordinates (a scale above 1).
            if (m_last.size() != m_size)
                m_last = m_last.scaled(m_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            askForNext(true);
        }
        return m_last;
    }

private:
    void askForNext(bool afterChange) { m_connection->capture(m_region, true, afterChange); }

    std::unique_ptr<ScreencopyConnection> m_connection;
    QRect m_region;
    QSize m_size;
    QImage m_last;
};

} // namespace

std::unique_ptr<ScreenFrames> openScreencopyFrames(
    const QRect& area, const QRect& display, ScreenFramesProblem* problem)
{
    std::unique_ptr<ScreencopyConnection> connection = ScreencopyConnection::open();
    if (!connection || !connection->chooseOutput(QString(), display.topLeft())) {
        *problem = ScreenFramesProblem::noFrame;
        return nullptr;
    }
    const QRect region = area.translated(-connection->outputPosition());
    auto frames = std::make_unique<ScreencopyFrames>(std::move(connection), region, area.size());
    if (!frames->waitForFrame(firstPictureMs)) {
        *problem = ScreenFramesProblem::noFrame;
        return nullptr;
    }
    return frames;
}
