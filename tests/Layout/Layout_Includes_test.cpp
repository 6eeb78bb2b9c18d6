// The source tree's layering, read from the include lines of every file under src/: lower layers never include
// upper ones, and only the operating-system layer (src/os) includes SDL or POSIX headers.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
struct Include {
    std::string file; // relative to src/
    int line;
    std::string target;
    bool angled;
};

std::vector<Include> IncludesUnder(const fs::path& src) {
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> out;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
        std::ifstream in(e.path());
        std::string text;
        int n = 0;
        while (std::getline(in, text)) {
            ++n;
            std::smatch m;
            if (std::regex_search(text, m, include))
                out.push_back({fs::relative(e.path(), src).generic_string(), n, m[2].str(), m[1].str() == "<"});
        }
    }
    return out;
}

std::string ModuleOf(const std::string& path) { return path.substr(0, path.find('/')); }

const fs::path kSource = fs::path(TESSARA_SOURCE_DIR) / "src";
} // namespace

TEST(Layout, LowerLayersNeverIncludeUpperOnes) {
    // Each lower module with the modules it may include besides its own; every other module of src/ is above it.
    // (The bitmap reads from a memory stream and the INI file from the save area: both are leaf services.)
    const std::map<std::string, std::set<std::string>> below = {
        {"os", {}},
        {"Platform", {"os", "Base", "Support"}},
        {"Base", {"os", "Platform", "IO"}},
    };
    // Modules that drive the program: the layers under them never include them.
    const std::set<std::string> driving = {"Run", "Runner", "Function", "Room"};
    std::map<std::string, std::set<std::string>> forbidden = {
        {"Code", {"Run", "Runner", "Function"}},
        {"Graphics_API", driving},
        {"Graphics", driving},
        {"IO", driving},
        {"Support", driving},
    };
    for (const auto& [module, allowed] : below) {
        for (const auto& e : fs::directory_iterator(kSource)) {
            std::string other = e.path().filename().string();
            if (e.is_directory() && other != module && !allowed.count(other)) forbidden[module].insert(other);
        }
    }
    std::vector<std::string> faults;
    for (const Include& inc : IncludesUnder(kSource)) {
        if (inc.angled || inc.target.find('/') == std::string::npos) continue;
        auto rule = forbidden.find(ModuleOf(inc.file));
        if (rule != forbidden.end() && rule->second.count(ModuleOf(inc.target)))
            faults.push_back(inc.file + ":" + std::to_string(inc.line) + " includes " + inc.target);
    }
    EXPECT_TRUE(faults.empty()) << [&] {
        std::string s;
        for (const std::string& f : faults) s += f + "\n";
        return s;
    }();
}

TEST(Layout, OnlyTheOperatingSystemLayerIncludesSystemHeaders) {
    // SDL, POSIX and the system's own headers; the C and C++ standard libraries and the general libraries
    // (zlib, libpng, json-c ...) are not the operating system.
    static const std::regex system(
        R"(^(SDL.*|SDL2/.*|unistd\.h|sys/.*|fcntl\.h|dirent\.h|dlfcn\.h|pthread\.h|signal\.h|csignal|spawn\.h|)"
        R"(curl/.*|poll\.h|termios\.h|pwd\.h|grp\.h|glob\.h|fnmatch\.h|ftw\.h|libgen\.h|sched\.h|semaphore\.h|)"
        R"(execinfo\.h|strings\.h|netdb\.h|arpa/.*|netinet/.*|utime\.h|syslog\.h|X11/.*|wordexp\.h)$)");
    std::vector<std::string> faults;
    for (const Include& inc : IncludesUnder(kSource)) {
        if (!inc.angled || ModuleOf(inc.file) == "os") continue;
        if (std::regex_match(inc.target, system))
            faults.push_back(inc.file + ":" + std::to_string(inc.line) + " includes <" + inc.target + ">");
    }
    EXPECT_TRUE(faults.empty()) << [&] {
        std::string s;
        for (const std::string& f : faults) s += f + "\n";
        return s;
    }();
}
