// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PrivateBus.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// No <servicedir>: no name can be activated.
QByteArray configFor(const QString& socket)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
        + QFile::encodeName(socket.toHtmlEscaped())
        + "</listen>\n"
          "  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n"
          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
          "    <allow eavesdrop=\"true\"/>\n"
          "    <allow own=\"*\"/>\n"
          "  </policy>\n"
          "</busconfig>\n";
}

// What the daemon writes on its address pipe, up to the newline; empty after `timeoutMs`.
QByteArray readLine(int fd, int timeoutMs)
{
    QByteArray line;
    pollfd wanted { fd, POLLIN, 0 };
    while (!line.endsWith('\n') && ::poll(&wanted, 1, timeoutMs) > 0) {
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        line.append(buffer, got);
    }
    return line.endsWith('\n') ? line.trimmed() : QByteArray();
}

} // namespace

PrivateBus::PrivateBus(const QString& folder, const QString& name)
    : m_socket(folder + "/" + name)
{
    const QString configPath = m_socket + ".conf";
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(configFor(m_socket)) < 0 || !config.flush()) {
        m_problem = "cannot write " + configPath;
        return;
    }
    config.close();
    const QByteArray configArgument = "--config-file=" + QFile::encodeName(configPath);
    const QByteArray logPath = QFile::encodeName(m_socket + ".log");
    int address[2] = { -1, -1 };
    if (::pipe2(address, O_CLOEXEC) != 0) {
        m_problem = "cannot make a pipe";
        return;
    }
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // Ends with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(address[1], 3);
        const int devNull = ::open("/dev/null", O_RDWR);
        const int log = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(log, 2);
        for (int fd = 4; fd < 1024; ++fd)
            ::close(fd);
        ::execlp("dbus-daemon", "dbus-daemon", configArgument.constData(), "--nofork", "--nopidfile",
            "--print-address=3", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(address[1]);
    if (m_pid < 0) {
        ::close(address[0]);
        m_problem = "cannot start dbus-daemon";
        return;
    }
    m_address = QString::fromLocal8Bit(readLine(address[0], 10000));
    ::close(address[0]);
    if (m_address.isEmpty())
        m_problem = "dbus-daemon did not start (is the dbus-daemon package installed?)";
}

PrivateBus::~PrivateBus()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    }
}

QString PrivateBus::addressOrNowhere() const
{
    return m_address.isEmpty() ? "unix:path=" + m_socket + ".missing" : m_address;
}
