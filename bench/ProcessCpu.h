#pragma once
// What a user pays, read from /proc: the CPU time of whole processes (our
// program, the X server, the compositor, a peer tool), so that work moved to
// the X server or the compositor is counted too.

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench {

struct ProcessTimes {
    double cpuSeconds = 0; // user + system, threads that ended included
    long minorFaults = 0;
};

// Nothing (zeros) for a process that is gone or a pid of 0.
inline ProcessTimes processTimes(int pid)
{
    if (pid <= 0)
        return {};
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(file, text);
    const size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return {};
    // After the name: state (field 3) ... minflt (10) ... utime (14), stime (15).
    std::istringstream fields(text.substr(nameEnd + 2));
    std::vector<std::string> values(13);
    for (std::string& value : values)
        fields >> value;
    const double tick = double(sysconf(_SC_CLK_TCK));
    ProcessTimes times;
    times.minorFaults = std::stol(values[7]);
    times.cpuSeconds = (std::stod(values[11]) + std::stod(values[12])) / tick;
    return times;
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
    explicit CpuMeter(std::vector<int> pids) : m_pids(std::move(pids)) {}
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
            spent.push_back({now.cpuSeconds - m_start[i].cpuSeconds, now.minorFaults - m_start[i].minorFaults});
        }
        return spent;
    }

private:
    std::vector<int> m_pids;
    std::vector<ProcessTimes> m_start;
};

} // namespace bench
