#include "os/OS_Library.h"
#include <dlfcn.h>

namespace {
thread_local std::string t_lastError;
void Remember() {
    const char* e = dlerror();
    t_lastError = e ? e : "";
}
} // namespace

namespace Platform_Library {
void* Open(const char* path) {
    if (!path || !*path) return nullptr;
    // Symbols stay private to the library: two extensions may export the same names.
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h) Remember();
    return h;
}

void* Symbol(void* library, const char* name) {
    if (!library || !name) return nullptr;
    dlerror();
    void* p = dlsym(library, name);
    if (!p) Remember();
    return p;
}

void Close(void* library) {
    if (library) dlclose(library);
}

std::string LastError() { return t_lastError; }
} // namespace Platform_Library
