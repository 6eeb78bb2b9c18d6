// The source tree's layering, read from the include lines of every file under src/ and game/: each module includes
// only the modules below it in src/Modules.txt (the include lines listed in src/Modules_Exceptions.txt aside, a list
// that only shrinks), no two modules include each other by any path, and only the operating-system layer (src/os)
// includes SDL or POSIX headers.
#include "Layout_Modules.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
struct Include {
    std::string file; // relative to the tree's root: src/... or game/...
    int line;
    std::string target;
    bool angled;
};

std::vector<Include> IncludesUnder(const fs::path& root, const fs::path& dir) {
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> out;
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c" && ext != ".inc")) continue;
        std::ifstream in(e.path());
        std::string text;
        int n = 0;
        while (std::getline(in, text)) {
            ++n;
            if (text.find("include") == std::string::npos) continue; // the expression is slow on every line
            std::smatch m;
            if (std::regex_search(text, m, include))
                out.push_back({fs::relative(e.path(), root).generic_string(), n, m[2].str(), m[1].str() == "<"});
        }
    }
    return out;
}

const fs::path kRoot = fs::path(TESSARA_SOURCE_DIR);
const fs::path kSource = kRoot / "src";

// "src/Code/VM_Exec.cpp" -> "Code"; every file under game/ is the module "game".
std::string ModuleOfFile(const std::string& file) {
    if (file.rfind("game/", 0) == 0) return "game";
    std::string rest = file.substr(4);
    return rest.substr(0, rest.find('/'));
}

// The module an include names: a path from src/ ("Code/Code_Main.h"), or one relative to the including file that
// leads into another module. Empty for libraries and for files of the includer's own module.
std::string ModuleOfInclude(const Include& inc) {
    fs::path beside = (kRoot / inc.file).parent_path() / inc.target;
    if (!inc.angled && fs::exists(beside)) {
        std::string rel = fs::relative(fs::weakly_canonical(beside), kRoot).generic_string();
        if (rel.rfind("src/", 0) == 0 || rel.rfind("game/", 0) == 0) return ModuleOfFile(rel);
        return "";
    }
    size_t slash = inc.target.find('/');
    if (slash == std::string::npos) return "";
    std::string first = inc.target.substr(0, slash);
    if (fs::is_directory(kSource / first) && fs::exists(kSource / inc.target)) return first;
    return "";
}

// src/Modules.txt: the layer of each module (0 is the lowest).
std::map<std::string, int> ReadOrder() { return layout::ReadOrder(kSource); }

// src/Modules_Exceptions.txt: "file included-path" pairs, the include lines the order does not allow yet.
std::set<std::pair<std::string, std::string>> ReadExceptions() {
    return layout::ReadPairs(kSource / "Modules_Exceptions.txt");
}

// Every include from one module into another.
struct Edge {
    Include inc;
    std::string from, to;
};

// Read once for all the tests of the program.
const std::vector<Include>& SourceIncludes() {
    static const std::vector<Include> includes = IncludesUnder(kRoot, kSource);
    return includes;
}

std::vector<Edge> ReadModuleEdges() {
    std::vector<Include> all = SourceIncludes();
    std::vector<Include> game = IncludesUnder(kRoot, kRoot / "game");
    all.insert(all.end(), game.begin(), game.end());
    std::vector<Edge> out;
    for (const Include& inc : all) {
        std::string from = ModuleOfFile(inc.file), to = ModuleOfInclude(inc);
        if (!to.empty() && to != from) out.push_back({inc, from, to});
    }
    return out;
}

const std::vector<Edge>& ModuleEdges() {
    static const std::vector<Edge> edges = ReadModuleEdges();
    return edges;
}

std::string Where(const Edge& e) {
    return e.inc.file + ":" + std::to_string(e.inc.line) + " includes " + e.inc.target + " (" + e.from + " -> " +
           e.to + ")";
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}
} // namespace

TEST(Layout, EveryModuleHasItsPlaceInTheOrder) {
    std::map<std::string, int> order = ReadOrder();
    ASSERT_FALSE(order.empty()) << "src/Modules.txt is missing or empty";
    std::vector<std::string> faults;
    for (const auto& e : fs::directory_iterator(kSource)) {
        std::string module = e.path().filename().string();
        if (e.is_directory() && !order.count(module)) faults.push_back(module + " is not in src/Modules.txt");
    }
    for (const auto& [module, layer] : order)
        if (module != "game" && !fs::is_directory(kSource / module))
            faults.push_back(module + " in src/Modules.txt is no folder of src/");
    EXPECT_TRUE(faults.empty()) << Lines(faults);
}

TEST(Layout, ModulesIncludeOnlyTheModulesBelowThem) {
    std::map<std::string, int> order = ReadOrder();
    auto exceptions = ReadExceptions();
    std::set<std::pair<std::string, std::string>> used;
    std::vector<std::string> faults;
    for (const Edge& e : ModuleEdges()) {
        if (!order.count(e.from) || !order.count(e.to)) continue; // reported by the test above
        if (order.at(e.to) < order.at(e.from)) continue;
        if (exceptions.count({e.inc.file, e.inc.target})) {
            used.insert({e.inc.file, e.inc.target});
            continue;
        }
        faults.push_back(Where(e) + (order.at(e.to) == order.at(e.from) ? ": a module beside it" : ": a module above it"));
    }
    EXPECT_TRUE(faults.empty()) << "Includes against the order of src/Modules.txt (a lower module that must call up "
                                   "is given a hook at start-up; a type both need moves down):\n"
                                << Lines(faults);
    // The exceptions stay true: one that no longer occurs (or is allowed by the order now) leaves the list.
    std::vector<std::string> stale;
    for (const auto& ex : exceptions)
        if (!used.count(ex)) stale.push_back(ex.first + " " + ex.second);
    EXPECT_TRUE(stale.empty()) << "src/Modules_Exceptions.txt lists includes that no longer go against the order; "
                                  "remove them:\n"
                               << Lines(stale);
}

TEST(Layout, NoCircleBetweenModules) {
    // The module graph without the known exceptions has no cycle (Tarjan's strongly connected components).
    std::map<std::string, int> order = ReadOrder();
    auto exceptions = ReadExceptions();
    std::map<std::string, std::map<std::string, std::vector<std::string>>> graph;
    for (const Edge& e : ModuleEdges()) {
        if (exceptions.count({e.inc.file, e.inc.target})) continue;
        graph[e.from][e.to].push_back(Where(e));
        graph[e.to];
    }
    std::map<std::string, int> index, low;
    std::map<std::string, bool> onStack;
    std::vector<std::string> stack;
    std::vector<std::vector<std::string>> circles;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack[v] = true;
        for (const auto& [w, lines] : graph[v]) {
            if (!index.count(w)) {
                visit(w);
                low[v] = std::min(low[v], low[w]);
            } else if (onStack[w]) {
                low[v] = std::min(low[v], index[w]);
            }
        }
        if (low[v] != index[v]) return;
        std::vector<std::string> component;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            onStack[w] = false;
            component.push_back(w);
        } while (w != v);
        if (component.size() > 1) circles.push_back(component);
    };
    for (const auto& [v, out] : graph)
        if (!index.count(v)) visit(v);
    std::vector<std::string> faults;
    for (const auto& circle : circles) {
        std::set<std::string> in(circle.begin(), circle.end());
        std::string names;
        for (const std::string& m : circle) names += " " + m;
        faults.push_back("Modules that include each other:" + names + "; the includes that close the circle:");
        // Inside a circle, the includes that go against the order are the ones to break.
        for (const std::string& m : circle)
            for (const auto& [to, lines] : graph[m])
                if (in.count(to) && (!order.count(m) || !order.count(to) || order.at(to) >= order.at(m)))
                    for (const std::string& l : lines) faults.push_back("  " + l);
    }
    EXPECT_TRUE(faults.empty()) << Lines(faults);
}

TEST(Layout, OnlyTheOperatingSystemLayerIncludesSystemHeaders) {
    // SDL, POSIX and the system's own headers; the C and C++ standard libraries and the general libraries
    // (zlib, libpng, json-c ...) are not the operating system.
    static const std::regex system(
        R"(^(SDL.*|SDL2/.*|unistd\.h|sys/.*|fcntl\.h|dirent\.h|dlfcn\.h|pthread\.h|signal\.h|csignal|spawn\.h|)"
        R"(curl/.*|poll\.h|termios\.h|pwd\.h|grp\.h|glob\.h|fnmatch\.h|ftw\.h|libgen\.h|sched\.h|semaphore\.h|)"
        R"(execinfo\.h|strings\.h|netdb\.h|arpa/.*|netinet/.*|utime\.h|syslog\.h|X11/.*|wordexp\.h)$)");
    std::vector<std::string> faults;
    for (const Include& inc : SourceIncludes()) {
        if (!inc.angled || ModuleOfFile(inc.file) == "os") continue;
        if (std::regex_match(inc.target, system))
            faults.push_back(inc.file + ":" + std::to_string(inc.line) + " includes <" + inc.target + ">");
    }
    EXPECT_TRUE(faults.empty()) << [&] {
        std::string s;
        for (const std::string& f : faults) s += f + "\n";
        return s;
    }();
}

// The handler form of the builtins (BUILTIN, BUILTIN_OTHER) is written in one header: a module with its own form
// would clash with another's when units are compiled together in one batch, and the two could drift apart.
TEST(Layout, TheBuiltinHandlerFormIsDefinedOnce) {
    static const std::regex define(R"(^\s*#\s*define\s+(BUILTIN|BUILTIN_OTHER)\b)");
    std::vector<std::string> found;
    for (const fs::path& dir : {kSource, kRoot / "game"})
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".inc")) continue;
            std::ifstream in(e.path());
            std::string text;
            for (int n = 1; std::getline(in, text); ++n)
                if (text.find("define") != std::string::npos && std::regex_search(text, define))
                    found.push_back(fs::relative(e.path(), kRoot).generic_string() + ":" + std::to_string(n));
        }
    EXPECT_EQ(found, (std::vector<std::string>{"src/Code/Code_BuiltinHandler.h:6", "src/Code/Code_BuiltinHandler.h:8"}))
        << Lines(found);
}
