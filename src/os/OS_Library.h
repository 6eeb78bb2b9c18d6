// Shared libraries opened by path: the extension layer's loader (dlopen underneath).
#pragma once
#include <string>

namespace Platform_Library {
// Opens the library at an absolute path; null on failure (LastError tells why).
void* Open(const char* path);
// The address of an exported symbol, or null.
void* Symbol(void* library, const char* name);
void Close(void* library);
// The loader's text for the last failure of this thread (empty when none).
std::string LastError();
}
