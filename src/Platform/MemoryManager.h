// The engine's memory manager: every engine allocation names its source file and line.
//
// Requests of 1 to 256 bytes and of exactly 16384 bytes are served from cell pools; every other size is a
// block of the runtime heap behind a 16-byte guarded header (size, two magic words, a reserved word). Free
// takes back either kind and hands pointers the manager does not know to the runtime heap. Allocation,
// reallocation, freeing and IsManaged are thread-safe behind the lock "MemoryManagerMutex".
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

class MemoryManager {
  public:
    // size 0 gives null; with clear set the returned bytes are zeroed. Sizes that do not fit the 32-bit
    // header give null; a runtime-heap failure ends the program through OutOfMemory.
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

    // Bytes the block can hold without moving: the cell size of a pool cell, the requested size of a
    // header block, 0 for a pointer the manager does not know.
    static size_t UsableSize(const void* p);
    // True when a pool of the manager owns the address.
    static bool IsPoolCell(const void* p);
    // Shows the "Out of Memory!" box (not in a headless run), reports "Out of Memory allocating %zu bytes" on
    // standard output and ends the program with -1.
    [[noreturn]] static void OutOfMemory(size_t size);
    // Makes allocation failures of operator new end the program through OutOfMemory. Runs at start-up.
    static void InstallOutOfMemoryHandler();

    // Console lines of the manager (the realloc warning, DumpTotal) go to this output; the default
    // writes to standard output. Returns the previous output; null restores the default.
    typedef void (*TConsoleOutput)(const char* text);
    static TConsoleOutput SetConsoleOutput(TConsoleOutput output);
};

#define MEM_ALLOC(size, clear) MemoryManager::Alloc((size), __FILE__, __LINE__, (clear))
#define MEM_REALLOC(p, size) MemoryManager::Realloc((p), (size), __FILE__, __LINE__)
#define MEM_FREE(p) MemoryManager::Free(p)

// A growable text in the runtime heap (not the manager's pools). length excludes the terminating zero.
struct TextBuffer {
    char* buffer = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;
};

void TextBuffer_Printf(TextBuffer* tb, const char* format, ...) __attribute__((format(printf, 2, 3)));
void TextBuffer_VPrintf(TextBuffer* tb, const char* format, va_list args);
// Appends a zero-terminated text; null is ignored.
void TextBuffer_Append(TextBuffer* tb, const char* text);
// Frees the text and clears the three fields.
void TextBuffer_Free(TextBuffer* tb);

// The current call stack as text, one line per frame ("%i: %s - 0x%X\r\n", numbered down to 0), without
// this function's own frame. The result comes from the runtime heap (free it with free()); null when empty.
char* CaptureCallStack();
