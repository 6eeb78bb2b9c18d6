/*
 * Collects the marked definitions and references from C++ sources by plain text search, without
 * preprocessing them. ScanUnits puts the file list in order and loads it, ScanText runs ScanOne
 * over each unit, and ScanOne searches the output of StripComments. One result and one group of
 * name sets are shared by all units of a call, so duplicates and conflicts are found across files
 * as well as inside one.
 */
#include "Scan.h"
#include "Manifest.h"
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

std::string StripComments(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0, n = s.size();
    while (i < n) {
        char c = s[i];
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            i += 2;
            while (i < n && !(s[i] == '*' && i + 1 < n && s[i + 1] == '/')) {
                // Line breaks inside a block comment are copied out so that the line numbers in
                // later errors still fit the source.
                if (s[i] == '\n') out += '\n';
                ++i;
            }
            i += 2;
        } else if (c == '"' || c == '\'') {
            // Raw strings are not used by compiled units; ordinary literals end at an unescaped quote.
            char q = c;
            // The literal becomes one blank. A marker given a quoted name, such as
            // KXL_OBJECT("x"), is therefore left with an empty argument and is refused by ScanOne.
            out += ' ';
            ++i;
            while (i < n && s[i] != q) {
                // The backslash and the character after it are passed over together, so an escaped
                // quote does not end the literal.
                if (s[i] == '\\') ++i;
                else if (s[i] == '\n') out += '\n';
                ++i;
            }
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

namespace {
bool IsIdent(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

void AddUnique(std::vector<std::string>& list, std::set<std::string>& seen, const std::string& name) {
    if (seen.insert(name).second) list.push_back(name);
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The resource markers and the kind of resource each names.
const char* ResourceKind(const std::string& marker) {
    static const char* const kKinds[][2] = {{"KXL_OBJECT", "object"}, {"KXL_SPRITE", "sprite"},
                                            {"KXL_FONT", "font"},     {"KXL_ROOM", "room"},
                                            {"KXL_BACKGROUND", "background"}, {"KXL_SCRIPT_INDEX", "script"}};
    for (const auto& k : kKinds)
        if (marker == k[0]) return k[1];
    return nullptr;
}

// `defined` holds the full names of script and event functions. The `seen` sets are, by index: 0
// builtins, 1 globals, 2 instances, 3 builtin variables, 4 resources.
void ScanOne(const std::string& name, const std::string& source, ScanResult& r, std::set<std::string>& defined,
             std::set<std::string> seen[5]) {
    std::string code = StripComments(source);
    static const char* const kMarkers[] = {"KXL_SCRIPT", "KXL_EVENT",  "KXL_BUILTIN_VAR", "KXL_BUILTIN",
                                           "KXL_GLOBAL", "KXL_INSTANCE", "KXL_OBJECT", "KXL_SPRITE",
                                           "KXL_FONT",   "KXL_ROOM", "KXL_BACKGROUND", "KXL_SCRIPT_INDEX"};
    size_t i = 0;
    int line = 1;
    size_t lineStart = 0;
    while (i < code.size()) {
        if (code[i] == '\n') {
            ++line;
            lineStart = ++i;
            continue;
        }
        // A marker has to start a word, so MY_KXL_OBJECT is not taken for KXL_OBJECT.
        if (code[i] != 'K' || (i > 0 && IsIdent(code[i - 1]))) {
            ++i;
            continue;
        }
        const char* marker = nullptr;
        for (const char* m : kMarkers) {
            size_t len = std::char_traits<char>::length(m);
            // The character after the match must end the word. KXL_BUILTIN thus does not match the
            // front of KXL_BUILTIN_VAR, and the order of the table does not matter.
            if (code.compare(i, len, m) == 0 && !IsIdent(i + len < code.size() ? code[i + len] : ' ')) {
                marker = m;
                break;
            }
        }
        if (!marker) {
            ++i;
            continue;
        }
        std::string where = name + ":" + std::to_string(line);
        // A line that defines the markers themselves is not a use.
        size_t firstNonBlank = code.find_first_not_of(" \t", lineStart);
        if (firstNonBlank != std::string::npos && code[firstNonBlank] == '#') {
            i += std::char_traits<char>::length(marker);
            continue;
        }
        size_t p = i + std::char_traits<char>::length(marker);
        while (p < code.size() && (code[p] == ' ' || code[p] == '\t')) ++p;
        if (p >= code.size() || code[p] != '(') throw BuildError(where + ": " + marker + " without its arguments");
        // The first closing parenthesis ends the list. A nested call leaves its "(" inside an
        // argument, which then fails the plain-name test below.
        size_t close = code.find(')', p);
        if (close == std::string::npos) throw BuildError(where + ": " + marker + " is not closed");
        std::vector<std::string> args;
        std::stringstream ss(code.substr(p + 1, close - p - 1));
        std::string a;
        while (std::getline(ss, a, ',')) args.push_back(Trim(a));
        // The test for empty arguments is separate because all_of is true for an empty string.
        for (const std::string& arg : args)
            if (arg.empty() || !std::all_of(arg.begin(), arg.end(), IsIdent))
                throw BuildError(where + ": " + marker + " takes plain names");
        std::string m = marker;
        if (m == "KXL_EVENT") {
            if (args.size() != 3) throw BuildError(where + ": KXL_EVENT takes an object, an event and a subtype");
            ScannedEvent e{args[0], args[1], args[2]};
            // Events and scripts are definitions, so a repeat is an error. The other markers are
            // references and may recur; only their first use is recorded.
            if (!defined.insert(e.Function()).second) throw BuildError(where + ": " + e.Function() + " is defined twice");
            r.events.push_back(e);
        } else {
            if (args.size() != 1) throw BuildError(where + ": " + m + " takes one name");
            if (m == "KXL_SCRIPT") {
                if (!defined.insert("kxl_Script_" + args[0]).second)
                    throw BuildError(where + ": script " + args[0] + " is defined twice");
                r.scripts.push_back(args[0]);
            } else if (const char* kind = ResourceKind(m)) {
                ScannedResource res{kind, args[0], where};
                // The key includes the kind, so an object and a sprite of the same name are both
                // kept.
                if (seen[4].insert(res.Record()).second) r.resources.push_back(res);
            } else if (m == "KXL_BUILTIN") {
                AddUnique(r.builtins, seen[0], args[0]);
            } else if (m == "KXL_GLOBAL") {
                // Both this branch and the KXL_INSTANCE one test the other's set, since either use
                // of a name may come first.
                if (seen[2].count(args[0])) throw BuildError(where + ": " + args[0] + " is used as an instance variable too");
                AddUnique(r.globals, seen[1], args[0]);
            } else if (m == "KXL_INSTANCE") {
                if (seen[1].count(args[0])) throw BuildError(where + ": " + args[0] + " is used as a global variable too");
                AddUnique(r.instances, seen[2], args[0]);
            } else {
                // Only KXL_BUILTIN_VAR gets this far. A marker added to kMarkers without its own
                // branch would be recorded here too.
                AddUnique(r.builtinVars, seen[3], args[0]);
            }
        }
        i = close + 1;
    }
}
} // namespace

ScanResult ScanText(const std::vector<std::pair<std::string, std::string>>& units) {
    ScanResult r;
    std::set<std::string> defined, seen[5];
    for (const auto& u : units) ScanOne(u.first, u.second, r, defined, seen);
    return r;
}

ScanResult ScanUnits(std::vector<std::string> files) {
    // Sorting makes the discovery order independent of how the files were listed, and unique needs
    // it to bring equal paths together. A path listed twice would otherwise fail as a double
    // definition if it defines anything.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    std::vector<std::pair<std::string, std::string>> units;
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        if (!in) throw BuildError("cannot read the compiled unit " + f);
        std::stringstream ss;
        ss << in.rdbuf();
        units.emplace_back(f, ss.str());
    }
    return ScanText(units);
}
