// The layering at link level: every symbol a module's object files take from another module is defined in a module
// below it in src/Modules.txt. Includes alone miss a function declared in a lower header and defined above it; the
// runtime's object files show every such use. The symbol tables are read from the object files of the module
// libraries in the build folder (ELF, as the compiler writes them). A use against the order is allowed while its pair of modules is still
// listed in src/Modules_Exceptions.txt (an include between them remains to be broken) or while the symbol itself is
// listed in src/Modules_LinkExceptions.txt, a list that, like the other, only shrinks.
#include "Layout_Modules.h"
#include <gtest/gtest.h>
#include <cxxabi.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Apart from the include test's helpers of the same names (the two files may be compiled as one unit).
namespace links {
const fs::path kRoot = fs::path(TESSARA_SOURCE_DIR);
const fs::path kSource = kRoot / "src";
const fs::path kObjects = fs::path(TESSARA_RUNTIME_OBJECTS);

std::map<std::string, int> ReadOrder() { return layout::ReadOrder(kSource); }

// The pairs of modules that src/Modules_Exceptions.txt still lets include against the order ("src/Code/VM_Exec.cpp
// Object/Object_Main.h" gives Code -> Object).
std::set<std::pair<std::string, std::string>> ExceptedPairs() {
    std::set<std::pair<std::string, std::string>> out;
    for (const auto& [file, target] : layout::ReadPairs(kSource / "Modules_Exceptions.txt")) {
        if (file.rfind("src/", 0) != 0) continue;
        out.insert({file.substr(4, file.find('/', 4) - 4), target.substr(0, target.find('/'))});
    }
    return out;
}

// src/Modules_LinkExceptions.txt: "module symbol" a line, the mangled symbol a module takes from above it.
std::set<std::pair<std::string, std::string>> ExceptedSymbols() {
    return layout::ReadPairs(kSource / "Modules_LinkExceptions.txt");
}

// The global symbols an ELF object defines and the ones it leaves undefined.
struct Symbols {
    std::set<std::string> defined, undefined;
};

template <typename T> T Read(const std::string& bytes, uint64_t at) {
    T v{};
    if (at + sizeof(T) <= bytes.size()) std::memcpy(&v, bytes.data() + at, sizeof(T));
    return v;
}

// Bytes [at, at + size) of the file; empty when they are not all there.
std::string ReadPart(std::ifstream& in, uint64_t at, uint64_t size) {
    std::string bytes(size, '\0');
    in.clear();
    in.seekg((std::streamoff)at);
    if (!in.read(bytes.data(), (std::streamsize)size)) return {};
    return bytes;
}

// Only the header, the section table and the symbol table with its names are read: the objects of a build with
// debugging information are large.
bool ReadSymbols(const fs::path& file, Symbols* out, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    std::string header = ReadPart(in, 0, 64);
    if (header.size() < 64 || header.compare(0, 4, "\x7f" "ELF") != 0 || header[4] != 2 || header[5] != 1) {
        *error = file.string() + " is no 64-bit little-endian ELF object";
        return false;
    }
    uint64_t tableAt = Read<uint64_t>(header, 0x28);
    uint16_t entrySize = Read<uint16_t>(header, 0x3A), sections = Read<uint16_t>(header, 0x3C);
    std::string table = ReadPart(in, tableAt, (uint64_t)entrySize * sections);
    if (table.empty() || entrySize < 64) {
        *error = file.string() + " has a damaged section table";
        return false;
    }
    for (uint16_t i = 0; i < sections; ++i) {
        uint64_t at = (uint64_t)i * entrySize;
        if (Read<uint32_t>(table, at + 4) != 2) continue; // SHT_SYMTAB
        uint32_t link = Read<uint32_t>(table, at + 0x28);
        uint64_t entry = Read<uint64_t>(table, at + 0x38);
        std::string symbols = ReadPart(in, Read<uint64_t>(table, at + 0x18), Read<uint64_t>(table, at + 0x20));
        uint64_t namesAt = (uint64_t)link * entrySize;
        std::string names = link < sections ? ReadPart(in, Read<uint64_t>(table, namesAt + 0x18),
                                                       Read<uint64_t>(table, namesAt + 0x20))
                                            : std::string();
        if (entry < 24 || symbols.empty() || names.empty()) {
            *error = file.string() + " has a damaged symbol table";
            return false;
        }
        for (uint64_t s = entry; s + 24 <= symbols.size(); s += entry) {
            uint32_t name = Read<uint32_t>(symbols, s);
            uint8_t binding = Read<uint8_t>(symbols, s + 4) >> 4;
            uint16_t section = Read<uint16_t>(symbols, s + 6);
            if (!name || name >= names.size() || (binding != 1 && binding != 2)) continue; // global and weak only
            std::string text(names.c_str() + name);
            (section == 0 ? out->undefined : out->defined).insert(text);
        }
    }
    return true;
}

std::string Demangled(const std::string& name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string out = status == 0 && text ? text : name;
    std::free(text);
    return out;
}

struct ObjectFile {
    std::string module, name;
    Symbols symbols;
};
} // namespace links

TEST(Layout, ModulesCallOnlyTheModulesBelowThem) {
    // The module libraries' objects: <objects>/kiln_<module>.dir/src/<module>/<file>.o
    std::vector<fs::path> folders;
    if (fs::is_directory(links::kObjects))
        for (const auto& d : fs::directory_iterator(links::kObjects)) {
            std::string name = d.path().filename().string();
            if (name.rfind("kiln_", 0) == 0 && d.path().extension() == ".dir" && fs::is_directory(d.path() / "src"))
                folders.push_back(d.path() / "src");
        }
    ASSERT_FALSE(folders.empty()) << "no module objects under " << links::kObjects.string();
    std::map<std::string, int> order = links::ReadOrder();
    std::vector<links::ObjectFile> objects;
    std::vector<std::string> errors;
    for (const fs::path& folder : folders) {
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            if (!e.is_regular_file() || e.path().extension() != ".o") continue;
            std::string rel = fs::relative(e.path(), folder).generic_string();
            // An object whose source is gone (moved or removed since the folder was built) is not part of the library.
            if (!fs::exists(links::kSource / rel.substr(0, rel.size() - 2))) continue;
            links::ObjectFile object{rel.substr(0, rel.find('/')), "src/" + rel.substr(0, rel.size() - 2), {}};
            std::string error;
            if (!links::ReadSymbols(e.path(), &object.symbols, &error)) errors.push_back(error);
            objects.push_back(std::move(object));
        }
    }
    ASSERT_TRUE(errors.empty()) << errors.front();
    ASSERT_GT(objects.size(), 100u) << "too few object files under " << links::kObjects.string();

    // Where each symbol is defined: modules and the first file of each.
    std::map<std::string, std::map<std::string, std::string>> definedIn;
    for (const links::ObjectFile& o : objects)
        for (const std::string& s : o.symbols.defined) definedIn[s].emplace(o.module, o.name);

    auto pairs = links::ExceptedPairs();
    auto listed = links::ExceptedSymbols();
    std::set<std::pair<std::string, std::string>> used;
    std::vector<std::string> faults;
    for (const links::ObjectFile& o : objects) {
        if (!order.count(o.module)) continue; // the include test names a module without a place
        for (const std::string& s : o.symbols.undefined) {
            auto d = definedIn.find(s);
            if (d == definedIn.end()) continue; // a library's symbol
            bool below = false;
            for (const auto& [module, file] : d->second)
                if (module == o.module || (order.count(module) && order.at(module) < order.at(o.module))) below = true;
            if (below) continue;
            if (listed.count({o.module, s})) {
                used.insert({o.module, s});
                continue;
            }
            bool excepted = false;
            for (const auto& [module, file] : d->second) excepted = excepted || pairs.count({o.module, module});
            if (excepted) continue;
            const auto& [module, file] = *d->second.begin();
            faults.push_back(o.name + " uses " + links::Demangled(s) + " (" + s + "), defined in " + file + " (" +
                             o.module + " -> " + module + ")");
        }
    }
    std::string text;
    for (const std::string& f : faults) text += f + "\n";
    EXPECT_TRUE(faults.empty()) << "Calls against the order of src/Modules.txt (a lower module that must call up is "
                                   "given a hook at start-up; a function both need moves down):\n"
                                << text;
    std::string stale;
    for (const auto& l : listed)
        if (!used.count(l)) stale += l.first + " " + l.second + "\n";
    EXPECT_TRUE(stale.empty()) << "src/Modules_LinkExceptions.txt lists uses that no longer go against the order; "
                                  "remove them:\n"
                               << stale;
}
