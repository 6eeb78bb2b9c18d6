// Whether the system may back a mapping with large pages, as it reports in /proc/self/smaps.
#pragma once
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

// 1 when the mapping holding p may be backed by large pages, 0 when not; -1 when the system cannot tell (or large
// pages are off on this machine).
inline int LargePagesEligible(const void* p) {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(mode, modes);
    if (modes.empty() || modes.find("[never]") != std::string::npos) return -1;
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    auto a = reinterpret_cast<uintptr_t>(p);
    while (std::getline(maps, line)) {
        unsigned long long first, last;
        char dash;
        std::istringstream head(line);
        if (line.find(':') > line.find(' ') && head >> std::hex >> first >> dash >> last && dash == '-') {
            inside = a >= first && a < last;
            continue;
        }
        if (inside && line.rfind("THPeligible:", 0) == 0) return std::stoi(line.substr(12));
    }
    return -1;
}
