#include "Support/Support_Zip.h"
#include "IO/LoadSave.h"
#include <string>
#include <vector>
#include <zip.h>

namespace {
// The entry name as a relative path inside the destination, or "" when it would lead outside it.
std::string SafeEntryName(const char* name) {
    if (!name || !*name) return {};
    std::string s(name);
    for (char& c : s)
        if (c == '\\') c = '/';
    if (s[0] == '/' || (s.size() > 1 && s[1] == ':')) return {};
    std::string out;
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos) j = s.size();
        std::string part = s.substr(i, j - i);
        if (part == "..") return {};
        if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + part;
        i = j + 1;
    }
    return out;
}
} // namespace

int RunCommand_Unzip(const char* archive, const char* destination) {
    int err = 0;
    zip_t* z = (archive && *archive) ? zip_open(archive, ZIP_RDONLY, &err) : nullptr;
    if (!z) {
        LoadSave_Console("Unable to open %s for decompression\n", archive ? archive : "");
        return 0;
    }
    zip_int64_t count = zip_get_num_entries(z, 0);
    std::string dest = destination ? destination : "";
    long long total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(z, (zip_uint64_t)i, 0);
        zip_stat_t st;
        if (!raw || zip_stat_index(z, (zip_uint64_t)i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size == 0)
            continue;
        std::string name = SafeEntryName(raw);
        if (name.empty()) {
            LoadSave_Console("UNZIP: refusing entry outside the target folder: %s\n", raw);
            continue;
        }
        if ((long long)st.size > kUnzipMaxEntryBytes) {
            LoadSave_Console("UNZIP: entry too large: %s\n", raw);
            continue;
        }
        if (total + (long long)st.size > kUnzipMaxTotalBytes) {
            LoadSave_Console("UNZIP: archive unpacks to more than %lld bytes: stopping at %s\n", kUnzipMaxTotalBytes,
                             raw);
            break;
        }
        total += (long long)st.size;
        zip_file_t* f = zip_fopen_index(z, (zip_uint64_t)i, 0);
        if (!f) continue;
        std::vector<char> data((size_t)st.size);
        zip_uint64_t got = 0;
        while (got < st.size) {
            zip_int64_t n = zip_fread(f, data.data() + got, st.size - got);
            if (n <= 0) break;
            got += (zip_uint64_t)n;
        }
        zip_fclose(f);
        if (got < st.size) {
            LoadSave_Console("read underflow detected\n");
            continue;
        }
        std::string path = dest + "/" + name;
        if (!LoadSave_WriteSaveFile(path.c_str(), data.data(), data.size()))
            LoadSave_Console("UNZIP: Failed to write compressed file entry :o\n");
    }
    zip_discard(z);
    return (int)count;
}
