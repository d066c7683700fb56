// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a user pays, read from /proc: the CPU time of whole processes (our
// program, the X server, the compositor, a peer tool), so that work moved to
// the X server or the compositor is counted too.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench {

struct ProcessTimes {
    double cpuSeconds = 0; // user + system, threads that ended included
    long minorFaults = 0;
    long contextSwitches = 0; // of the threads alive now: how often the process slept and woke
};

// The fields of a /proc stat file after the name: state (field 3) ... minflt
// (10) ... utime (14), stime (15); empty for a task that is gone.
inline std::vector<std::string> statFields(const std::filesystem::path& file)
{
    std::ifstream stat(file);
    std::string text;
    std::getline(stat, text);
    const size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return {};
    std::istringstream fields(text.substr(nameEnd + 2));
    std::vector<std::string> values(13);
    for (std::string& value : values)
        fields >> value;
    return values;
}

inline double cpuSecondsOf(const std::vector<std::string>& fields)
{
    return (std::stod(fields[11]) + std::stod(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

inline std::filesystem::path tasksOf(int pid)
{
    return "/proc/" + std::to_string(pid) + "/task";
}

inline long contextSwitches(int pid)
{
    long switches = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasksOf(pid), error)) {
        std::ifstream status(task.path() / "status");
        std::string key;
        long value = 0;
        while (status >> key) {
            if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
                status >> value;
                switches += value;
            }
        }
    }
    return switches;
}

// Nothing (zeros) for a process that is gone or a pid of 0.
inline ProcessTimes processTimes(int pid)
{
    if (pid <= 0)
        return {};
    const std::vector<std::string> fields = statFields("/proc/" + std::to_string(pid) + "/stat");
    if (fields.empty())
        return {};
    return { cpuSecondsOf(fields), std::stol(fields[7]), contextSwitches(pid) };
}

// CPU seconds of the threads of `pid` named `name` (as /proc shows the name).
inline double threadCpuSeconds(int pid, const std::string& name)
{
    double seconds = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasksOf(pid), error)) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        const std::vector<std::string> fields
            = taskName == name ? statFields(task.path() / "stat") : std::vector<std::string> {};
        if (!fields.empty())
            seconds += cpuSecondsOf(fields);
    }
    return seconds;
}

// A figure against its anchor; 0 when the anchor is 0.
inline double ratio(double ours, double anchor)
{
    return anchor > 0 ? ours / anchor : 0;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// CPU seconds each of `pids` spends between begin() and end().
class CpuMeter {
public:
    explicit CpuMeter(std::vector<int> pids)
        : m_pids(std::move(pids))
    {
    }
    void begin()
    {
        m_start.clear();
        for (int pid : m_pids)
            m_start.push_back(processTimes(pid));
    }
    [[nodiscard]] std::vector<ProcessTimes> end() const
    {
        std::vector<ProcessTimes> spent;
        for (size_t i = 0; i < m_pids.size(); ++i) {
            const ProcessTimes now = processTimes(m_pids[i]);
            spent.push_back({ now.cpuSeconds - m_start[i].cpuSeconds, now.minorFaults - m_start[i].minorFaults,
                now.contextSwitches - m_start[i].contextSwitches });
        }
        return spent;
    }

private:
    std::vector<int> m_pids;
    std::vector<ProcessTimes> m_start;
};

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them:
// a figure measured on a busy machine says how busy.
inline std::string loadAverages()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

inline std::string commOf(int pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

inline int parentOf(int pid)
{
    const std::vector<std::string> fields = statFields("/proc/" + std::to_string(pid) + "/stat");
    return fields.size() > 1 ? std::stoi(fields[1]) : 0;
}

// This process's descendants (a rig's services) whose name is one of `names`.
inline std::vector<int> ourServices(const std::vector<std::string>& names)
{
    std::vector<int> found;
    const int self = getpid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const int pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0 || std::find(names.begin(), names.end(), commOf(pid)) == names.end())
            continue;
        for (int up = parentOf(pid); up > 1; up = parentOf(up)) {
            if (up == self) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

inline double cpuOf(const std::vector<int>& pids)
{
    double seconds = 0;
    for (int pid : pids)
        seconds += processTimes(pid).cpuSeconds;
    return seconds;
}

} // namespace bench
