/*
 * Reads zip archives through function pointers looked up in a library opened at run time. Load
 * does the lookup once and keeps the outcome as text, empty on success. Open goes through Load
 * first, so the functions taking an Archive call through g_api without checking it again. An
 * Archive is a zip_t pointer under another name, cast on the way out and back.
 */
#include "os/OS_Zip.h"
#include <dlfcn.h>
#include <mutex>
#include <zip.h>

namespace Platform_Zip {
namespace {
// libzip brings the system's cryptography library with it, whose loading and start-up every program start would
// otherwise pay for; few games extract archives.
constexpr const char* kLibraryName = "libzip.so.4";

struct Api {
    zip_t* (*open)(const char*, int, int*);
    zip_int64_t (*numEntries)(zip_t*, zip_flags_t);
    const char* (*getName)(zip_t*, zip_uint64_t, zip_flags_t);
    int (*statIndex)(zip_t*, zip_uint64_t, zip_flags_t, zip_stat_t*);
    zip_file_t* (*fopenIndex)(zip_t*, zip_uint64_t, zip_flags_t);
    zip_int64_t (*fread)(zip_file_t*, void*, zip_uint64_t);
    int (*fclose)(zip_file_t*);
    void (*discard)(zip_t*);
};

// LoadLibrary returns normally on failure too, so a failed load is not tried again.
std::once_flag g_load;
Api g_api{};
std::string g_loadError; // empty once the library is loaded

// The caller's chain of calls stops at the first missing symbol, so the error names that one.
template <typename F> bool Find(void* lib, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(lib, name));
    if (!*out) g_loadError = std::string("the zip library ") + kLibraryName + " lacks " + name;
    return *out != nullptr;
}

void LoadLibrary() {
    void* lib = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        g_loadError = std::string("the zip library ") + kLibraryName + " cannot be loaded (" + (why ? why : "not found") +
                      "); install libzip to extract archives";
        return;
    }
    // Filled locally and copied to g_api only when complete, so a failed lookup leaves no pointers
    // into the closed library.
    Api a{};
    if (!Find(lib, "zip_open", &a.open) || !Find(lib, "zip_get_num_entries", &a.numEntries) ||
        !Find(lib, "zip_get_name", &a.getName) || !Find(lib, "zip_stat_index", &a.statIndex) ||
        !Find(lib, "zip_fopen_index", &a.fopenIndex) || !Find(lib, "zip_fread", &a.fread) ||
        !Find(lib, "zip_fclose", &a.fclose) || !Find(lib, "zip_discard", &a.discard)) {
        dlclose(lib);
        return;
    }
    // The handle stays open, since these pointers lead into the library.
    g_api = a;
    g_loadError.clear();
}

zip_t* Zip(Archive* a) { return reinterpret_cast<zip_t*>(a); }
} // namespace

std::string Load() {
    std::call_once(g_load, LoadLibrary);
    return g_loadError;
}

Archive* Open(const char* path) {
    if (!path || !*path || !Load().empty()) return nullptr;
    int err = 0;
    return reinterpret_cast<Archive*>(g_api.open(path, ZIP_RDONLY, &err));
}

int64_t EntryCount(Archive* a) { return a ? (int64_t)g_api.numEntries(Zip(a), 0) : 0; }

// The text belongs to the archive: copy it before Close.
const char* EntryName(Archive* a, int64_t index) {
    return a && index >= 0 ? g_api.getName(Zip(a), (zip_uint64_t)index, 0) : nullptr;
}

bool EntrySize(Archive* a, int64_t index, uint64_t* size) {
    zip_stat_t st;
    if (!a || index < 0 || g_api.statIndex(Zip(a), (zip_uint64_t)index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return false;
    *size = st.size;
    return true;
}

uint64_t ReadEntry(Archive* a, int64_t index, void* out, uint64_t size) {
    if (!a || index < 0) return 0;
    zip_file_t* f = g_api.fopenIndex(Zip(a), (zip_uint64_t)index, 0);
    if (!f) return 0;
    uint64_t got = 0;
    // One read may give less than asked. With size 100 and a 60-byte entry, a read of 60 is
    // followed by one giving 0, and 60 is returned.
    while (got < size) {
        zip_int64_t n = g_api.fread(f, static_cast<char*>(out) + got, size - got);
        if (n <= 0) break;
        got += (uint64_t)n;
    }
    g_api.fclose(f);
    return got;
}

void Close(Archive* a) {
    if (a) g_api.discard(Zip(a));
}

} // namespace Platform_Zip
