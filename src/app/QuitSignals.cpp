// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array handledSignals { SIGTERM, SIGINT, SIGHUP };

// The handler may only write to a pipe; the notifier reads it on the main thread.
int wakeFds[2] = { -1, -1 };

void wake(int)
{
    const char byte = 1;
    // A full pipe loses the byte harmlessly, as unread ones already wake the notifier.
    [[maybe_unused]] const ssize_t written = write(wakeFds[1], &byte, 1);
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    if (pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signals keep their default action
    m_notifier = std::make_unique<QSocketNotifier>(wakeFds[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        ssize_t count = 0;
        // Reads until the non-blocking pipe is empty; onQuit runs once per byte.
        while ((count = read(wakeFds[0], bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < count && onQuit; ++i)
                onQuit();
        }
    });
    // Installed last, when the pipe is ready for the handler.
    struct sigaction action {};
    action.sa_handler = wake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handledSignals)
        sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    // Handlers go first, so none can write to a closed descriptor.
    for (const int signal : handledSignals)
        std::signal(signal, SIG_DFL);
    m_notifier.reset();
    close(wakeFds[0]);
    close(wakeFds[1]);
    wakeFds[0] = wakeFds[1] = -1;
}
