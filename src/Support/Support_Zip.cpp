/*
 * Unpacks a zip archive one entry at a time, holding each whole entry in memory before
 * LoadSave_WriteSaveFile stores it. RunCommand_Unzip puts the entry's name through SafeEntryName
 * and its claimed size through two limits before it allocates a buffer. A refused name or an
 * oversized entry skips just that entry, while passing the total limit ends the loop. Once the
 * archive is open, every path leads to the one Close at the end.
 */
#include "Support/Support_Zip.h"
#include "Support/LoadSave.h"
#include "os/OS_Zip.h"
#include <cstdint>
#include <string>
#include <vector>

namespace {
// The entry name as a relative path inside the destination, or "" when it would lead outside it.
std::string SafeEntryName(const char* name) {
    if (!name || !*name) return {};
    std::string s(name);
    for (char& c : s)
        if (c == '\\') c = '/';
    // Backslashes are already slashes here, so "\dir\x" is caught as absolute and "C:\x" by its
    // colon.
    if (s[0] == '/' || (s.size() > 1 && s[1] == ':')) return {};
    std::string out;
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos) j = s.size();
        std::string part = s.substr(i, j - i);
        if (part == "..") return {};
        // Empty and "." parts vanish: "a//b/./c" becomes "a/b/c", and a trailing slash adds
        // nothing.
        if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + part;
        i = j + 1;
    }
    return out;
}
} // namespace

int RunCommand_Unzip(const char* archive, const char* destination) {
    // Without the zip library no archive opens; why is said once.
    static bool s_toldMissing = false;
    std::string missing = Platform_Zip::Load();
    if (!missing.empty() && !s_toldMissing) {
        s_toldMissing = true;
        LoadSave_Console("UNZIP: %s\n", missing.c_str());
    }
    Platform_Zip::Archive* z = (archive && *archive) ? Platform_Zip::Open(archive) : nullptr;
    if (!z) {
        LoadSave_Console("Unable to open %s for decompression\n", archive ? archive : "");
        return 0;
    }
    int64_t count = Platform_Zip::EntryCount(z);
    std::string dest = destination ? destination : "";
    long long total = 0;
    for (int64_t i = 0; i < count; ++i) {
        const char* raw = Platform_Zip::EntryName(z, i);
        uint64_t size = 0;
        if (!raw || !Platform_Zip::EntrySize(z, i, &size) || size == 0) continue;
        std::string name = SafeEntryName(raw);
        if (name.empty()) {
            LoadSave_Console("UNZIP: refusing entry outside the target folder: %s\n", raw);
            continue;
        }
        // Sizes are compared unsigned: a claimed 64-bit size past 2^63 must not pass as a negative number.
        if (size > (uint64_t)kUnzipMaxEntryBytes) {
            LoadSave_Console("UNZIP: entry too large: %s\n", raw);
            continue;
        }
        // The entry limit above keeps this sum far from overflow. With 900 MiB counted, a 200 MiB
        // entry makes 1100, over 1024, and the loop stops even if later entries would fit.
        if ((uint64_t)total + size > (uint64_t)kUnzipMaxTotalBytes) {
            LoadSave_Console("UNZIP: archive unpacks to more than %lld bytes: stopping at %s\n", kUnzipMaxTotalBytes,
                             raw);
            break;
        }
        // Counted before the read, so an entry that then fails still uses up its share of the
        // total.
        total += (long long)size;
        std::vector<char> data((size_t)size);
        if (Platform_Zip::ReadEntry(z, i, data.data(), size) < size) {
            LoadSave_Console("read underflow detected\n");
            continue;
        }
        std::string path = dest + "/" + name;
        if (!LoadSave_WriteSaveFile(path.c_str(), data.data(), data.size()))
            LoadSave_Console("UNZIP: Failed to write compressed file entry :o\n");
    }
    Platform_Zip::Close(z);
    // Counts all entries listed in the archive, skipped and failed ones included.
    return (int)count;
}
