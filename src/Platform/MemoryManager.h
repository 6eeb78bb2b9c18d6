// The engine's memory manager: every engine allocation names its source file and line.
#pragma once
#include <cstddef>
#include <cstdint>

class MemoryManager {
public:
    // size 0 gives null; with clear set the returned bytes are zeroed.
    static void* Alloc(size_t size, const char* file, int line, bool clear);
    // Blocks never shrink; memory beyond the old size is zeroed.
    static void* Realloc(void* p, size_t size, const char* file, int line);
    static void* ReallocPtr(void** pp, size_t size, const char* file, int line);
    static void Free(void* p);
    static bool IsManaged(const void* p);
    static void Init();
    static void DumpTotal();
    static int64_t TotalHeaderBytes();
    static void ScopeBegin(const char*) {}
    static void ScopeEnd() {}
};

#define MEM_ALLOC(size, clear) MemoryManager::Alloc((size), __FILE__, __LINE__, (clear))
#define MEM_REALLOC(p, size) MemoryManager::Realloc((p), (size), __FILE__, __LINE__)
#define MEM_FREE(p) MemoryManager::Free(p)
