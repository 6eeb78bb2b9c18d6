// The module order and its exception lists as both layout tests read them: src/Modules.txt (a line of modules a
// layer, lowest first), src/Modules_Exceptions.txt and src/Modules_LinkExceptions.txt (two words a line; '#' starts
// a comment).
#pragma once
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace layout {

inline std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line.substr(0, line.find('#')));
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The layer of each module (0 is the lowest).
inline std::map<std::string, int> ReadOrder(const std::filesystem::path& source) {
    std::ifstream in(source / "Modules.txt");
    std::map<std::string, int> layer;
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        for (const std::string& m : words) layer[m] = n;
        ++n;
    }
    return layer;
}

// The two-word lines of one of the exception lists.
inline std::set<std::pair<std::string, std::string>> ReadPairs(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::set<std::pair<std::string, std::string>> out;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> words = Words(line);
        if (words.size() == 2) out.insert({words[0], words[1]});
    }
    return out;
}

} // namespace layout
