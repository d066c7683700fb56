// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TabletPen.h"

#include <QByteArray>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace {

// The inputtest driver's messages, version 1.1 of its protocol: each begins
// with its whole length and its type. The layout is the driver's C structs'.
constexpr std::int32_t clientVersionMessage = 0, syncMessage = 1, motionMessage = 2, buttonMessage = 4;
constexpr std::int32_t versionAnswer = 0, syncAnswer = 1;

struct Header {
    std::uint32_t length = 0;
    std::int32_t type = 0;
};

struct Valuators {
    std::uint32_t hasUnaccelerated = 0;
    std::uint8_t mask[8] = {};
    double values[64] = {};
    double unaccelerated[64] = {};
};

struct VersionMessage {
    Header header;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
};

struct MotionMessage {
    Header header;
    std::uint32_t absolute = 1;
    Valuators valuators;
};

struct ButtonMessage {
    Header header;
    std::int32_t absolute = 1;
    std::int32_t button = 1;
    std::uint32_t press = 0;
    Valuators valuators;
};

// The axes of an absolute pointer with pressure: x and y from 0 to 65535,
// then two scroll axes, then the pressure from 0 to 1000.
constexpr int xAxis = 0, yAxis = 1, pressureAxis = 4;
constexpr double axisMax = 65535, pressureMax = 1000;

void setAxis(Valuators& valuators, int axis, double value)
{
    valuators.mask[axis / 8] |= std::uint8_t(1u << (axis % 8));
    valuators.values[axis] = value;
}

bool receiveAll(int socket, void* into, size_t size)
{
    auto* bytes = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = recv(socket, bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

} // namespace

std::unique_ptr<TabletPen> TabletPen::connect(const QString& socketPath, QSize root)
{
    const QByteArray path = socketPath.toLocal8Bit();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return nullptr;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<TabletPen> pen(new TabletPen(fd, root));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return nullptr;
    VersionMessage hello;
    hello.header = { sizeof hello, clientVersionMessage };
    hello.major = 1;
    hello.minor = 1;
    VersionMessage answer;
    if (!pen->send(&hello, sizeof hello) || !receiveAll(fd, &answer, sizeof answer)
        || answer.header.type != versionAnswer || answer.major != 1)
        return nullptr;
    return pen;
}

TabletPen::TabletPen(int socket, QSize root)
    : m_socket(socket)
    , m_root(root)
{
}

TabletPen::~TabletPen()
{
    if (m_socket >= 0)
        close(m_socket);
}

bool TabletPen::send(const void* message, size_t size)
{
    const auto* bytes = static_cast<const char*>(message);
    while (size > 0) {
        const ssize_t sent = ::send(m_socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= size_t(sent);
    }
    return true;
}

namespace {

Valuators placed(QPoint at, QSize root, std::optional<double> pressure)
{
    Valuators valuators;
    setAxis(valuators, xAxis, std::round(at.x() * axisMax / std::max(1, root.width() - 1)));
    setAxis(valuators, yAxis, std::round(at.y() * axisMax / std::max(1, root.height() - 1)));
    if (pressure)
        setAxis(valuators, pressureAxis, std::round(std::clamp(*pressure, 0.0, 1.0) * pressureMax));
    return valuators;
}

} // namespace

bool TabletPen::moveTo(QPoint at, double pressure)
{
    MotionMessage message;
    message.header = { sizeof message, motionMessage };
    message.valuators = placed(at, m_root, pressure);
    return send(&message, sizeof message);
}

bool TabletPen::button(QPoint at, double pressure, bool down)
{
    ButtonMessage message;
    message.header = { sizeof message, buttonMessage };
    message.press = down ? 1 : 0;
    message.valuators = placed(at, m_root, pressure);
    return send(&message, sizeof message);
}

bool TabletPen::press(QPoint at, double pressure)
{
    return button(at, pressure, true);
}

bool TabletPen::release(QPoint at)
{
    return button(at, 0, false);
}

bool TabletPen::sync()
{
    Header message { sizeof(Header), syncMessage };
    Header answer;
    return send(&message, sizeof message) && receiveAll(m_socket, &answer, sizeof answer) && answer.type == syncAnswer;
}
