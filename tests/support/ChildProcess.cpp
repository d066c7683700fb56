// SPDX-License-Identifier: GPL-3.0-or-later
// A program started for a test: its log, the display number it reports, and stopping it.

#include "support/X11Harness.h"

#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

ChildProcess::ChildProcess(const QStringList& arguments, const QString& logFile, bool displayFd)
{
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<QByteArray> argumentBytes;
    for (const QString& argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    const QByteArray logPath = logFile.toLocal8Bit();

    int pipeFds[2] = {-1, -1};
    if (displayFd && pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe for -displayfd");

    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("cannot start " + arguments.value(0).toStdString());
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        const int devNull = open("/dev/null", O_RDONLY);
        const int log = open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(devNull, 0);
        dup2(log, 1);
        dup2(log, 2);
        if (displayFd)
            dup2(pipeFds[1], 3); // dup2 clears close-on-exec on the copy
        for (int fd = displayFd ? 4 : 3; fd < 1024; ++fd)
            close(fd);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (displayFd) {
        close(pipeFds[1]);
        m_displayPipe = pipeFds[0];
    }
}

ChildProcess::~ChildProcess()
{
    stop();
    if (m_displayPipe >= 0)
        close(m_displayPipe);
}

bool ChildProcess::running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == 0)
        return true;
    m_pid = -1;
    return false;
}

int ChildProcess::readDisplayNumber(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray text;
    while (clock.elapsed() < timeoutMs && running()) {
        pollfd entry{m_displayPipe, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0)
            continue;
        char buffer[32];
        const ssize_t count = read(m_displayPipe, buffer, sizeof buffer);
        if (count <= 0)
            break;
        text.append(buffer, count);
        if (text.contains('\n'))
            break;
    }
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    return ok ? number : -1;
}

void ChildProcess::stop(int graceMs)
{
    if (!running())
        return;
    kill(m_pid, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < graceMs) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        usleep(10000);
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

int ChildProcess::wait(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_pid > 0 && clock.elapsed() < timeoutMs) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        usleep(5000);
    }
    return -1;
}
