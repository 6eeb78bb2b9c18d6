// The list of entry points whose subsystem is not built yet must match the entry points that do nothing.
#include "Run/Run_Subsystems.h"
#include <gtest/gtest.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {
// Reads the source of the entry points as plain text, sorts the functions found there by what
// their bodies do, and compares the result with the list compiled into the program. Each line goes
// through ParseDefinition, and Neutral then judges the body of a one-line definition. The matching
// is textual: a definition counts only if it starts in the first column with a known return type
// and has its opening brace on the same line. A file that cannot be opened reads as an empty
// string, which the test asserts against.
std::string ReadSource(const char* relative) {
    std::ifstream f(std::string(TESSARA_SOURCE_DIR) + "/" + relative);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A definition at the start of a line: "type Name(...) {", with its body and trailing comment when it is all on
// this line.
struct Definition {
    std::string name, body;
    // The body is filled in only when oneLine is true; otherwise it stays empty and must not be
    // judged.
    bool oneLine = false, commented = false;
};
bool ParseDefinition(const std::string& line, Definition* d) {
    static const char* const kTypes[] = {"bool ", "void ", "int ", "int32_t ", "int64_t ", "double ",
                                         "const char* ", "CInstance* "};
    size_t at = std::string::npos;
    // Searching backwards from position 0 matches only at the line start, and the space ending
    // each type keeps "int " from matching "int32_t ".
    for (const char* t : kTypes)
        if (line.rfind(t, 0) == 0) at = std::string(t).size();
    if (at == std::string::npos) return false;
    size_t paren = line.find('(', at);
    if (paren == std::string::npos) return false;
    d->name = line.substr(at, paren - at);
    // Rejects qualified names such as A::B, since a colon is not in the set.
    if (d->name.empty() || d->name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
                               std::string::npos)
        return false;
    size_t open = line.find(") {", paren);
    if (open == std::string::npos) return false;
    size_t comment = line.find(" //", open);
    // Skips the three characters of ") {". For "bool F() { return false; } // why" the rest is
    // "return false; }", so the body becomes "return false;".
    std::string rest = Trim(line.substr(open + 3, comment == std::string::npos ? std::string::npos : comment - open - 3));
    d->oneLine = !rest.empty() && rest.back() == '}';
    d->body = d->oneLine ? Trim(rest.substr(0, rest.size() - 1)) : std::string();
    d->commented = comment != std::string::npos;
    return true;
}

bool Neutral(const std::string& body) {
    for (const char* b : {"", "return false;", "return true;", "return 0;", "return -1;", "return nullptr;"})
        if (body == b) return true;
    return false;
}
} // namespace

TEST(SubsystemEntryPoints, TheEmptyListNamesExactlyTheEntryPointsThatDoNothing) {
    std::set<std::string> listed;
    for (const char* const* p = Subsystem::EmptyEntryPoints(); *p; ++p)
        EXPECT_TRUE(listed.insert(*p).second) << *p << " is listed twice";

    std::set<std::string> defined, nothing, explained, forwarding;
    for (const char* file : {"src/Run/Run_Subsystems.cpp", "src/Run/Run_Subsystems_Graphics.cpp"}) {
        std::istringstream in(ReadSource(file));
        ASSERT_FALSE(in.str().empty()) << file;
        for (std::string line; std::getline(in, line);) {
            Definition d;
            if (!ParseDefinition(line, &d)) continue;
            defined.insert(d.name);
            // A body that runs over several lines only proves that the name exists.
            if (!d.oneLine) continue;
            if (!Neutral(d.body)) forwarding.insert(d.name);
            else (d.commented ? explained : nothing).insert(d.name);
        }
    }
    for (const std::string& name : listed) {
        EXPECT_TRUE(defined.count(name)) << name << " is listed but is no entry point";
        EXPECT_FALSE(explained.count(name)) << name << " says why it needs nothing, yet is listed as empty";
        EXPECT_FALSE(forwarding.count(name)) << name << " is listed as empty but forwards to its subsystem";
    }
    // An entry point that does nothing is either waiting for its subsystem (listed) or says why it needs nothing.
    for (const std::string& name : nothing) EXPECT_TRUE(listed.count(name)) << name << " does nothing but is not listed";
}
