// The file sandbox: roots, allow-lists, the two mappings and the whole-file operations.
#include "Support/LoadSave.h"
#include "Base/Base_Console.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_File.h"
#include "os/OS_Files.h"
#include "os/OS_System.h"
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
// A prefix entry admits its folder and whatever lies below it; a non-prefix entry admits just the
// one exact name.
struct AllowEntry {
    std::string path;
    bool prefix;
};

struct Roots {
    std::string projectName = "Cobblewick";
    std::string programDir; // ends with '/'
    bool programDirSet = false;
    std::string workingDir;
    bool workingDirSet = false;
    std::string saveRoot;
    bool saveRootKnown = false;
    bool roaming = false;
    std::vector<AllowEntry> lists[2];
};

// Built on the first call, so static initialisers elsewhere can use it in any order. The getters
// hand out pointers into these strings, which a later set or recompute can invalidate.
Roots& R() {
    static Roots r;
    return r;
}

TLoadSaveConsoleSink g_sink = nullptr;

// The folder text without its final separator, for component comparisons.
std::string Trimmed(const std::string& dir) {
    // The size test below keeps "/" from shrinking to an empty string, which Under and the
    // directory setters would not recognise as the root.
    std::string s = dir;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// True when full lies in root (whole components); rest receives what follows root and its separator.
bool Under(const std::string& full, const std::string& rootDir, std::string* rest) {
    // An unknown root contains nothing. Without this test an empty save root would match every
    // absolute name.
    if (rootDir.empty()) return false;
    std::string root = Trimmed(rootDir);
    // "/" already ends in its separator, so the general check further down would look for a second
    // one and refuse "/a".
    if (root == "/") {
        if (full.empty() || full[0] != '/') return false;
        if (rest) *rest = full.substr(1);
        return true;
    }
    // A full name shorter than root fails here too, which keeps the index below in range.
    if (full.compare(0, root.size(), root) != 0) return false;
    if (full.size() == root.size()) {
        if (rest) rest->clear();
        return true;
    }
    // With root "/a/b", the name "/a/bc" matches the first four characters but is refused because
    // 'c' follows; "/a/b/c" passes and leaves "c".
    if (full[root.size()] != '/') return false;
    if (rest) *rest = full.substr(root.size() + 1);
    return true;
}

// Copies a mapped name with its terminator or, when it does not fit, leaves "" rather than a cut
// name: four bytes need a size of 5. An empty (refused) name is stored as well, but reported as
// false.
bool Store(char* dst, size_t size, const std::string& s) {
    if (!dst || size == 0) return false;
    if (s.size() + 1 > size) {
        dst[0] = 0;
        return false;
    }
    std::memcpy(dst, s.c_str(), s.size() + 1);
    return !s.empty();
}
} // namespace

// ---- console ----

void LoadSave_Console(const char* fmt, ...) {
    char text[2048 + 256];
    va_list ap;
    va_start(ap, fmt);
    // Longer lines are cut to fit the buffer, terminator included.
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The finished text is passed as an argument, so a '%' in a file name is not read as a format
    // a second time.
    if (g_sink) g_sink(text);
    else g_MainConsole.Output("%s", text);
}

// Returns the sink it replaces so that the caller can put it back; null sends the lines to
// g_MainConsole again.
TLoadSaveConsoleSink LoadSave_SetConsoleSink(TLoadSaveConsoleSink sink) {
    TLoadSaveConsoleSink old = g_sink;
    g_sink = sink;
    return old;
}

// ---- roots ----

std::string LoadSave_DataHome() {
    const char* xdg = Platform_System::GetEnv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return Trimmed(xdg);
    std::string h = Platform_System::HomeDirectory();
    if (h.empty()) return {};
    return Trimmed(h) + "/.local/share";
}

const char* LoadSave_GetProjectName() { return R().projectName.c_str(); }

// Null acts as an empty name, which gives an empty save root: the save mapping then accepts
// allow-listed names only.
void LoadSave_SetProjectName(const char* name) {
    R().projectName = name ? name : "";
    R().saveRootKnown = false;
}

void LoadSave_SetProgramDirectory(const char* dir) {
    R().programDir = dir ? Trimmed(LoadSave_FullName(dir)) : "";
    // The mapping appends the remaining name straight to this text, so it has to end in exactly
    // one '/'.
    if (R().programDir != "/") R().programDir += '/';
    // Null leaves the flag false, so the next get falls back to the executable's folder.
    R().programDirSet = dir != nullptr;
}

void LoadSave_SetWorkingDirectory(const char* dir) {
    R().workingDirSet = dir != nullptr;
    R().workingDir = dir ? Trimmed(LoadSave_FullName(dir)) : "";
    if (dir && R().workingDir != "/") R().workingDir += '/';
}

const char* LoadSave_GetProgramDirectory() {
    if (!R().programDirSet) {
        R().programDir = Platform_Files::ExecutableDirectory();
        R().programDirSet = true;
    }
    return R().programDir.c_str();
}

const char* LoadSave_GetWorkingDirectory() { return R().workingDirSet ? R().workingDir.c_str() : nullptr; }

void LoadSave_SetRoamingSaveArea(bool roaming) {
    R().roaming = roaming;
    R().saveRootKnown = false;
}

// Computed once and kept until the project name, the roaming choice or a reset clears
// saveRootKnown, so a later change of the environment alone has no effect.
const char* LoadSave_GetSaveRoot() {
    if (!R().saveRootKnown) {
        // The application-data folder the environment names; unset (or not an absolute name here): the data home.
        const char* named = Platform_System::GetEnv(R().roaming ? "APPDATA" : "LOCALAPPDATA");
        std::string home = (named && named[0] == '/') ? Trimmed(named) : LoadSave_DataHome();
        // A home of "/home/me/.local/share" and the project "Demo" give
        // "/home/me/.local/share/Demo/".
        R().saveRoot = (home.empty() || R().projectName.empty()) ? "" : home + "/" + R().projectName + "/";
        R().saveRootKnown = true;
        LoadSave_Console("SavePrePend = %s\n", R().saveRoot.c_str());
    }
    return R().saveRoot.c_str();
}

// The project name and the console sink survive a reset.
void LoadSave_ResetRoots() {
    R().saveRootKnown = false;
    R().roaming = false;
    R().programDirSet = false;
    R().workingDirSet = false;
    R().lists[0].clear();
    R().lists[1].clear();
}

// ---- allow-lists ----

void SandboxAllowList_Add(SandboxList list, const char* path, bool prefix) {
    if (!path) return;
    // Stored in FullName form because Contains compares plain text.
    R().lists[list].insert(R().lists[list].begin(), AllowEntry{LoadSave_FullName(path), prefix});
}

// Expects a name already in FullName form and does not convert it, unlike ContainsPrefix below.
bool SandboxAllowList_Contains(SandboxList list, const char* fullName) {
    if (!fullName) return false;
    std::string full = fullName;
    for (const AllowEntry& e : R().lists[list]) {
        if (e.prefix ? Under(full, e.path, nullptr) : full == e.path) return true;
    }
    return false;
}

// Exact entries are ignored here, so a single chosen file does not count as an allowed folder.
bool SandboxAllowList_ContainsPrefix(SandboxList list, const char* path) {
    if (!path) return false;
    std::string full = LoadSave_FullName(path);
    for (const AllowEntry& e : R().lists[list])
        if (e.prefix && Under(full, e.path, nullptr)) return true;
    return false;
}

bool LoadSave_AllowTempLocation(const char* dir) {
    std::string full = LoadSave_FullName(dir);
    // Only a folder in the system's temporary folder: "/" or the home folder would switch the sandbox off.
    if (full.empty() || !Under(full, Platform_Files::TempDirectory(), nullptr)) {
        LoadSave_Console("Error! not allowing temporary location '%s'\n", dir ? dir : "");
        return false;
    }
    // The save mapping consults the write list for reading as well, so files written there can be
    // read back through LoadSave_ReadSaveFile.
    SandboxAllowList_Add(eSandbox_Write, full.c_str(), true);
    return true;
}

// ---- mapping ----

std::string LoadSave_FullName(const char* name) {
    if (!name || !*name) return {};
    std::string s(name);
    for (char& c : s)
        if (c == '\\') c = '/';
    // From the current folder "/work", the name "a\..\b//c/" becomes "/work/a/../b//c/" and then
    // folds to "/work/b/c/". The folding works on text alone and does not resolve links.
    if (s[0] != '/') s = Platform_Files::CurrentDirectory() + "/" + s;
    // A final separator is kept, so "/a/b" and "/a/b/" remain different names to an exact
    // allow-list entry.
    bool trailing = s.size() > 1 && s.back() == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos) j = s.size();
        std::string part = s.substr(i, j - i);
        if (part == "..") {
            // At the top there is nothing left to remove, so "/../x" becomes "/x".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (auto& p : parts) out += "/" + p;
    if (out.empty()) return "/";
    if (trailing) out += '/';
    return out;
}

// A name the system could not take whole: refused, never cut (a cut name could land in another folder).
static bool TooLong(const char* name) {
    if (std::strlen(name) <= kMaxFileNameBytes) return false;
    LoadSave_Console("Error! file name too long (%zu bytes)\n", std::strlen(name));
    return true;
}

// Tries the save area, the read list, the current folder and the working directory in that order;
// the last two are moved into the program's folder. With "/work" as current folder and
// "/games/demo/" as program, "img/a.png" becomes "/games/demo/img/a.png".
std::string LoadSave_MapBundlePath(const char* name) {
    if (!name || !*name || TooLong(name)) return {};
    std::string full = LoadSave_FullName(name);
    std::string saveRoot = LoadSave_GetSaveRoot();
    std::string program = LoadSave_GetProgramDirectory();
    std::string rest;
    if (Under(full, saveRoot, nullptr)) return full;
    if (SandboxAllowList_Contains(eSandbox_Read, full.c_str())) return full;
    if (Under(full, Platform_Files::CurrentDirectory(), &rest)) {
        // When the program's folder lies inside the current folder, a name already in it must stay
        // as it is: "/work/game/a.png" would otherwise become "/work/game/game/a.png".
        if (Under(full, program, nullptr)) return full;
        return program + rest;
    }
    const char* wd = LoadSave_GetWorkingDirectory();
    if (wd && Under(full, wd, &rest)) return program + rest;
    return {};
}

// The save-area mapping; a refused name is reported only when the caller is about to write.
static std::string MapSavePath(const char* name, bool forWriting) {
    if (!name || !*name || TooLong(name)) return {};
    // Folding comes before any comparison, so "../x" from "/work" is judged as "/x" and does not
    // pass as a name below "/work".
    std::string full = LoadSave_FullName(name);
    std::string saveRoot = LoadSave_GetSaveRoot();
    std::string rest;
    // Mapping a mapped name gives it back unchanged. If the current folder contains the save root,
    // skipping this test would nest the save path inside itself.
    if (Under(full, saveRoot, nullptr)) return full;
    if (SandboxAllowList_Contains(eSandbox_Write, full.c_str())) return full;
    // With no save root there is nothing to prepend, and the bare rest would be a relative name.
    if (!saveRoot.empty()) {
        if (Under(full, Platform_Files::CurrentDirectory(), &rest)) return saveRoot + rest;
        const char* wd = LoadSave_GetWorkingDirectory();
        if (wd && Under(full, wd, &rest)) return saveRoot + rest;
    }
    if (forWriting) LoadSave_Console("Error! not allowing save with filename '%s'\n", full.c_str());
    return {};
}

std::string LoadSave_MapSavePath(const char* name) { return MapSavePath(name, true); }

std::string LoadSave_MapSavePathForReading(const char* name) { return MapSavePath(name, false); }

bool LoadSave_MapBundlePath(char* dst, size_t size, const char* name) {
    return Store(dst, size, LoadSave_MapBundlePath(name));
}

bool LoadSave_MapSavePath(char* dst, size_t size, const char* name) {
    return Store(dst, size, LoadSave_MapSavePath(name));
}

// ---- whole files ----

uint8_t* LoadSave_ReadWholeFile(const char* osName, size_t* size, size_t limit) {
    // Cleared first, so each failing return below leaves a size of 0.
    if (size) *size = 0;
    // A refused name arrives as "" from the mapping functions and ends here. Testing the type
    // before opening keeps fopen from blocking on a pipe.
    if (!osName || !*osName || !Platform_Files::IsRegularFile(osName)) return nullptr;
    FILE* f = std::fopen(osName, "rb");
    if (!f) return nullptr;
    // The stream uses this buffer until it is closed, so fclose has to run on each path before the
    // vector goes out of scope.
    std::vector<char> iobuf(32768);
    setvbuf(f, iobuf.data(), _IOFBF, iobuf.size());
    long length = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    if (length < 0 || (size_t)length > std::min(limit, kMaxWholeFileBytes) || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    size_t n = (size_t)length;
    // An empty file still gets a one-byte block, so null means failure and not "no data". No
    // terminator is added after the contents.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(n ? n : 1, false));
    size_t got = block ? std::fread(block, 1, n, f) : 0;
    std::fclose(f);
    // A short read counts as failure; a partly filled block is not returned.
    if (!block || got != n) {
        MEM_FREE(block);
        return nullptr;
    }
    if (size) *size = n;
    return block;
}

FILE* LoadSave_OpenFileUtf8(const char* osName, const char* mode) {
    if (!osName || !*osName || !mode) return nullptr;
    return std::fopen(osName, mode);
}

uint8_t* LoadSave_ReadSaveFile(const char* name, size_t* size, size_t limit) {
    std::string m = LoadSave_MapSavePathForReading(name);
    return LoadSave_ReadWholeFile(m.c_str(), size, limit);
}

uint8_t* LoadSave_ReadBundleFile(const char* name, size_t* size) {
    std::string m = LoadSave_MapBundlePath(name);
    return LoadSave_ReadWholeFile(m.c_str(), size);
}

// The part of a mapped name below the save root; false for a name elsewhere (one the user chose in a dialog).
// Names in the save area are written and deleted relative to its root without following links inside it.
static bool InSaveArea(const std::string& mapped, std::string* rest) {
    // rest must not be null. The save root itself gives false, because nothing remains below it to
    // name.
    return Under(mapped, LoadSave_GetSaveRoot(), rest) && !rest->empty();
}

bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t size) {
    std::string m = LoadSave_MapSavePath(name);
    if (m.empty()) return false;
    std::string rest;
    if (InSaveArea(m, &rest)) {
        // The root may not exist before the first save, and the write that follows works relative
        // to it.
        File_CreateDirectoryChain(LoadSave_GetSaveRoot());
        return Platform_Files::WriteFileAtomicUnder(LoadSave_GetSaveRoot(), rest.c_str(), data, size);
    }
    File_CreatePathForFile(m.c_str());
    return Platform_Files::WriteFileAtomic(m.c_str(), data, size);
}

// Uses the quiet mapping, so asking about a refused name prints nothing. A folder or an unreadable
// file gives false.
bool LoadSave_SaveFileExists(const char* name) {
    std::string m = LoadSave_MapSavePathForReading(name);
    return Platform_Files::IsRegularFile(m.c_str()) && Platform_Files::IsReadable(m.c_str());
}

// Also finds files in the save area and on the read list, since the bundle mapping returns those
// names unchanged.
bool LoadSave_BundleFileExists(const char* name) {
    std::string m = LoadSave_MapBundlePath(name);
    return Platform_Files::IsRegularFile(m.c_str()) && Platform_Files::IsReadable(m.c_str());
}

bool LoadSave_DeleteSaveFile(const char* name) {
    std::string m = LoadSave_MapSavePath(name), rest;
    if (InSaveArea(m, &rest)) return Platform_Files::DeleteFileUnder(LoadSave_GetSaveRoot(), rest.c_str());
    return Platform_Files::DeleteFile(m.c_str());
}

bool LoadSave_RenameSaveFile(const char* from, const char* to) {
    std::string a = LoadSave_MapSavePath(from), b = LoadSave_MapSavePath(to), ra, rb;
    if (a.empty() || b.empty()) return false;
    // The relative rename needs both names below the root; if just one is there, the full names
    // are used.
    if (InSaveArea(a, &ra) && InSaveArea(b, &rb))
        return Platform_Files::RenameUnder(LoadSave_GetSaveRoot(), ra.c_str(), rb.c_str());
    return Platform_Files::Rename(a.c_str(), b.c_str());
}

bool LoadSave_CreateSaveDirectory(const char* name) {
    std::string m = LoadSave_MapSavePath(name), rest;
    if (m.empty()) return false;
    if (InSaveArea(m, &rest)) {
        File_CreateDirectoryChain(LoadSave_GetSaveRoot());
        return Platform_Files::CreateDirectoryUnder(LoadSave_GetSaveRoot(), rest.c_str());
    }
    return File_CreateDirectoryChain(m.c_str()) && File_DirectoryExists(m.c_str());
}

bool LoadSave_DeleteSaveDirectory(const char* name) {
    std::string m = LoadSave_MapSavePath(name);
    // A refused name must stop here, before an empty path can reach the folder deletion.
    if (m.empty()) return false;
    // The save area itself is never destroyed, whatever name reaches it ("." or the save folder's own name).
    if (Trimmed(m) == Trimmed(LoadSave_GetSaveRoot())) {
        LoadSave_Console("Error! not destroying the save area itself ('%s')\n", name);
        return false;
    }
    std::string rest;
    if (InSaveArea(m, &rest)) return Platform_Files::DeleteTreeUnder(LoadSave_GetSaveRoot(), rest.c_str());
    return File_DeleteDirectory(m.c_str());
}

void LoadSave_OnOptionsLoaded() {}
