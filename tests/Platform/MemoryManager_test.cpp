#include "Platform/MemoryManager.h"
#include "Platform/Platform_Bucket.h"
#include "os/OS_Memory.h"
#include "os/OS_System.h"
#include "os/OS_Window.h"
#include "../TestSupport/LargePages.h"
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <new>
#include <string>
#include <thread>
#include <vector>
#include <sys/mman.h>

namespace {

std::string g_consoleText;
void CaptureConsole(const char* text) {
    g_consoleText += text;
}

struct ConsoleCapture {
    MemoryManager::TConsoleOutput previous;
    ConsoleCapture() : previous(MemoryManager::SetConsoleOutput(CaptureConsole)) { g_consoleText.clear(); }
    ~ConsoleCapture() { MemoryManager::SetConsoleOutput(previous); }
};

bool AllZero(const void* p, size_t from, size_t to) {
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = from; i < to; ++i)
        if (b[i] != 0) return false;
    return true;
}

// Made during static construction: the manager is already initialised by then.
void* const g_staticCell = MEM_ALLOC(16, false);

TEST(MemoryManager, PoolsAreOnBeforeStaticConstruction) {
    EXPECT_TRUE(MemoryManager::IsPoolCell(g_staticCell));
    EXPECT_NE(std::get_new_handler(), nullptr);
}

TEST(MemoryManagerDeathTest, OutOfMemoryEndsTheProgramWithMinusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(MemoryManager::OutOfMemory(123), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(std::get_new_handler()(), testing::ExitedWithCode(255), "");
}

// With a display the failure is shown in a box before the program ends (the stand-in box writes what it shows).
TEST(MemoryManagerDeathTest, OutOfMemoryShowsItsBoxUnlessHeadless) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto box = [](const char* title, const char* text, const std::vector<std::string>&, int) {
        std::fprintf(stderr, "box [%s] [%s]\n", title, text);
        return 0;
    };
    auto run = [&](bool headless) {
        Platform_System::SetHeadless(headless);
        pwin::SetMessageBoxHook(box);
        MemoryManager::OutOfMemory(123);
    };
    EXPECT_EXIT(run(false), testing::ExitedWithCode(255), "box \\[Fatal Memory Error\\] \\[Out of Memory!\\]");
    EXPECT_EXIT(run(true), testing::ExitedWithCode(255), "^$") << "headless: no box";
}

TEST(MemoryManager, ChoosesPoolOrHeaderBlockBySize) {
    struct Case {
        size_t size;
        size_t cell; // 0: a header block
    };
    const Case cases[] = {{1, 8},    {8, 8},     {9, 16},        {16, 16},   {17, 32},   {33, 64},
                          {64, 64},  {65, 128},  {129, 256},     {256, 256}, {257, 0},   {300, 0},
                          {4096, 0}, {16383, 0}, {16384, 16384}, {16385, 0}, {100000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        int64_t before = MemoryManager::TotalHeaderBytes();
        void* p = MEM_ALLOC(c.size, true);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(AllZero(p, 0, c.size));
        if (c.cell) {
            EXPECT_TRUE(MemoryManager::IsPoolCell(p));
            EXPECT_FALSE(MemoryManager::IsManaged(p));
            EXPECT_EQ(MemoryManager::UsableSize(p), c.cell);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.cell, 0u) << "cells are aligned to their size";
            EXPECT_EQ(MemoryManager::TotalHeaderBytes(), before) << "pool cells are not counted";
        } else {
            EXPECT_FALSE(MemoryManager::IsPoolCell(p));
            EXPECT_TRUE(MemoryManager::IsManaged(p));
            EXPECT_EQ(MemoryManager::UsableSize(p), c.size);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            EXPECT_EQ(MemoryManager::TotalHeaderBytes(), before + (int64_t)c.size);
        }
        std::memset(p, 0xAB, c.size);
        MEM_FREE(p);
        EXPECT_EQ(MemoryManager::TotalHeaderBytes(), before);
    }
}

TEST(MemoryManager, ZeroSizesAndNullPointers) {
    EXPECT_EQ(MEM_ALLOC(0, true), nullptr);
    EXPECT_EQ(MEM_REALLOC(nullptr, 0), nullptr);
    MEM_FREE(nullptr);
    EXPECT_FALSE(MemoryManager::IsManaged(nullptr));
    void* p = nullptr;
    EXPECT_NE(MemoryManager::ReallocPtr(&p, 40, __FILE__, __LINE__), nullptr);
    EXPECT_TRUE(AllZero(p, 0, 40)) << "a realloc from null is cleared";
    MEM_FREE(p);
}

TEST(MemoryManager, ImpossibleSizesGiveNullAndKeepTheOldBlock) {
    EXPECT_EQ(MEM_ALLOC(0xFFFFFFFFull - 16, false), nullptr);
    EXPECT_EQ(MEM_ALLOC(0x100000000ull, false), nullptr);
    EXPECT_EQ(MEM_ALLOC(SIZE_MAX, false), nullptr);
    auto* p = static_cast<char*>(MEM_ALLOC(300, false));
    std::strcpy(p, "kept");
    EXPECT_EQ(MEM_REALLOC(p, 0x100000000ull), nullptr);
    EXPECT_STREQ(p, "kept");
    EXPECT_EQ(MemoryManager::UsableSize(p), 300u);
    MEM_FREE(p);
}

TEST(MemoryManager, ReallocNeverShrinksAndClearsTheGrowth) {
    // Header block: shrinking keeps the pointer, growing moves the contents and zeroes the rest.
    auto* hb = static_cast<unsigned char*>(MEM_ALLOC(1000, false));
    std::memset(hb, 0x5A, 1000);
    EXPECT_EQ(MEM_REALLOC(hb, 500), hb);
    EXPECT_EQ(MEM_REALLOC(hb, 0), hb);
    EXPECT_EQ(MEM_REALLOC(hb, 1000), hb);
    auto* grown = static_cast<unsigned char*>(MEM_REALLOC(hb, 2000));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(MemoryManager::UsableSize(grown), 2000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(grown[i], 0x5A) << i;
    EXPECT_TRUE(AllZero(grown, 1000, 2000));
    MEM_FREE(grown);

    // A 100-byte header block grows into a 256-byte cell: the bytes past the old size are zero.
    auto* small = static_cast<unsigned char*>(MEM_ALLOC(100, false));
    std::memset(small, 0x11, 100);
    EXPECT_EQ(MEM_REALLOC(small, 50), small);
    // 100 bytes is a 128-byte cell; growing to 200 moves it into the 256-byte pool.
    auto* moved = static_cast<unsigned char*>(MEM_REALLOC(small, 200));
    ASSERT_NE(moved, small);
    EXPECT_EQ(MemoryManager::UsableSize(moved), 256u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(moved[i], 0x11) << i;
    EXPECT_TRUE(AllZero(moved, 128, 200)) << "beyond the old cell the bytes are zero";
    MEM_FREE(moved);

    // A pool cell keeps its place up to its cell size and moves to the next pool beyond it.
    auto* cell = static_cast<unsigned char*>(MEM_ALLOC(16, false));
    std::memset(cell, 0x22, 16);
    EXPECT_EQ(MEM_REALLOC(cell, 10), cell);
    auto* next = static_cast<unsigned char*>(MEM_REALLOC(cell, 20));
    EXPECT_EQ(MemoryManager::UsableSize(next), 32u);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(next[i], 0x22) << i;
    EXPECT_TRUE(AllZero(next, 16, 32));
    // From a cell into a header block and back into the 16384 pool.
    auto* big = static_cast<unsigned char*>(MEM_REALLOC(next, 5000));
    EXPECT_TRUE(MemoryManager::IsManaged(big));
    EXPECT_EQ(big[0], 0x22);
    auto* large = static_cast<unsigned char*>(MEM_REALLOC(big, 16384));
    EXPECT_TRUE(MemoryManager::IsPoolCell(large));
    EXPECT_EQ(large[15], 0x22);
    EXPECT_TRUE(AllZero(large, 5000, 16384));
    MEM_FREE(large);
}

// An image-sized block lies on pages of its own from a large-page boundary (its header first), which the system may
// back with large pages: filling it then costs a few page faults instead of one per 4 KB. Otherwise it is a block
// like any other, and freeing it gives its memory back.
TEST(MemoryManager, LargeBlocksLieOnLargePagesOfTheirOwn) {
    constexpr size_t kLargePage = size_t{2} << 20;
    const size_t sizes[] = {Platform_Memory::kLargeBlockBytes - 16, (size_t{6} << 20) + 123, size_t{16} << 20};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        // The heap is read with nothing else between: the system allocator's figure also moves with the blocks
        // other code makes and frees (the file reading below does, and a block it frees may lower the figure as a
        // block passes from a thread's cache to an arena), and the smallest size leaves only 16 bytes of room. The
        // address checker's figure sums counts each thread keeps, so a few bytes another thread frees meanwhile may
        // come off it: a page of slack, far below the block.
        constexpr uint64_t kOthersMeanwhile = 4096;
        uint64_t before = Platform_System::HeapBytesInUse();
        auto* p = static_cast<unsigned char*>(MEM_ALLOC(size, true));
        uint64_t during = Platform_System::HeapBytesInUse();
        ASSERT_NE(p, nullptr);
        EXPECT_GE(during + kOthersMeanwhile, before + size);
        EXPECT_EQ((reinterpret_cast<uintptr_t>(p) - 16) % kLargePage, 0u);
        int eligible = LargePagesEligible(p);
        if (eligible >= 0) {
            EXPECT_EQ(eligible, 1);
        }
        EXPECT_TRUE(MemoryManager::IsManaged(p));
        EXPECT_EQ(MemoryManager::UsableSize(p), size);
        EXPECT_TRUE(AllZero(p, 0, size));
        std::memset(p, 0x3C, size);
        auto* grown = static_cast<unsigned char*>(MEM_REALLOC(p, size + kLargePage));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(grown[0], 0x3C);
        EXPECT_EQ(grown[size - 1], 0x3C);
        EXPECT_TRUE(AllZero(grown, size, size + kLargePage));
        MEM_FREE(grown);
        EXPECT_LT(Platform_System::HeapBytesInUse(), before + size);
    }
}

// Large blocks given back are kept for the next ones asked for (split at a large-page boundary when larger): whatever
// the freed one held, a block handed out reads as zero, starts on a large-page boundary, can be written whole and is
// counted while in use only.
TEST(MemoryManager, LargeBlocksMadeFromFreedOnesReadAsZero) {
    constexpr size_t kLargePage = Platform_Memory::kLargePageBytes;
    const size_t sizes[] = {kLargePage, (size_t{4} << 20) + 123, 1, (size_t{3} << 20) - 5};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        auto* old = static_cast<unsigned char*>(Platform_Memory::AllocLargeBlock(size_t{8} << 20));
        ASSERT_NE(old, nullptr);
        std::memset(old, 0xA5, size_t{8} << 20);
        Platform_Memory::FreeLargeBlock(old, size_t{8} << 20);
        const uint64_t before = Platform_Memory::LargeBlockBytesInUse();
        std::vector<unsigned char*> blocks;
        for (int i = 0; i < 3; ++i) {
            auto* p = static_cast<unsigned char*>(Platform_Memory::AllocLargeBlock(size));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kLargePage, 0u);
            EXPECT_TRUE(AllZero(p, 0, size));
            std::memset(p, 0x5A, size);
            blocks.push_back(p);
        }
        EXPECT_GE(Platform_Memory::LargeBlockBytesInUse(), before + 3 * size);
        for (unsigned char* p : blocks) Platform_Memory::FreeLargeBlock(p, size);
        EXPECT_EQ(Platform_Memory::LargeBlockBytesInUse(), before);
    }
}

// Memory backed ahead (a program's start does it on a thread while it readies other things) is kept for the next
// large blocks asked for: a request takes what it needs of a backed chunk and the rest serves the next one, all of
// it reading as zero without being cleared. A block freed after use among them is cleared again for the next caller
// that wants zeros.
TEST(MemoryManager, LargeBlocksBackedAheadServeTheNextRequestsAsZero) {
    constexpr size_t kImage = size_t{4} << 20, kRun = Platform_Memory::kLargePageBytes;
    static_assert(Platform_Memory::kBackedAheadChunkBytes == kImage + kRun, "a chunk holds an image and a run");
    // Whatever earlier tests left kept goes first: small blocks that no request below fits into.
    std::vector<void*> small;
    for (int i = 0; i < 64; ++i) small.push_back(Platform_Memory::AllocLargeBlock(1));
    for (void* p : small) Platform_Memory::FreeLargeBlock(p, 1);

    Platform_Memory::BackLargeBlocks(2 * Platform_Memory::kBackedAheadChunkBytes);
    auto* image = static_cast<unsigned char*>(Platform_Memory::AllocLargeBlock(kImage));
    auto* run = static_cast<unsigned char*>(Platform_Memory::AllocLargeBlock(kRun));
    ASSERT_NE(image, nullptr);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run, image + kImage) << "the run is not the rest of the chunk the image came from";
    EXPECT_TRUE(AllZero(image, 0, kImage));
    EXPECT_TRUE(AllZero(run, 0, kRun));
    std::memset(image, 0xA5, kImage);
    Platform_Memory::FreeLargeBlock(image, kImage);
    // The freed image is the smallest kept block that holds a run: it is handed out again, cleared.
    auto* again = static_cast<unsigned char*>(Platform_Memory::AllocLargeBlock(kRun));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again, image);
    EXPECT_TRUE(AllZero(again, 0, kRun));
    Platform_Memory::FreeLargeBlock(again, kRun);
    Platform_Memory::FreeLargeBlock(run, kRun);
}

// Once a program's start is over, every kept block goes back, those backed ahead and those freed after use alike;
// blocks in use stay as they are, and freeing them keeps them again.
TEST(MemoryManager, EverythingKeptIsGivenBackAfterTheStart) {
    constexpr size_t kImage = size_t{4} << 20;
    Platform_Memory::BackLargeBlocks(Platform_Memory::kBackedAheadChunkBytes);
    auto* used = static_cast<unsigned char*>(Platform_Memory::AllocLargeBlock(kImage));
    void* freed = Platform_Memory::AllocLargeBlock(kImage);
    ASSERT_NE(used, nullptr);
    ASSERT_NE(freed, nullptr);
    std::memset(used, 0x5A, kImage);
    Platform_Memory::FreeLargeBlock(freed, kImage);
    ASSERT_GE(Platform_Memory::LargeBlockBytesKept(), kImage);
    Platform_Memory::GiveBackKept();
    EXPECT_EQ(Platform_Memory::LargeBlockBytesKept(), 0u);
    EXPECT_EQ(used[0], 0x5A);
    EXPECT_EQ(used[kImage - 1], 0x5A);
    Platform_Memory::FreeLargeBlock(used, kImage);
    EXPECT_GE(Platform_Memory::LargeBlockBytesKept(), kImage);
}

// Opening a 1024 x 1024 image gives back its large blocks before it asks for the same ones again: the decoded pixels
// (a block of the manager), the sprite's texture and two surfaces, the two grids' slab runs. All of them are kept,
// and the next open is served from them alone: a block asked for without zeros still holds what its last user left
// (fresh memory would read as zero); one asked for with zeros reads as zero.
TEST(MemoryManager, AnImageOpensBlocksAreAllKeptForTheNextOpen) {
    constexpr size_t kImage = size_t{4} << 20, kRun = Platform_Memory::kLargePageBytes;
    constexpr unsigned char kLeft = 0xA5;
    // Whatever earlier tests left kept goes first: small blocks that no request below fits into.
    std::vector<void*> small;
    for (int i = 0; i < 64; ++i) small.push_back(Platform_Memory::AllocLargeBlock(1));
    for (void* p : small) Platform_Memory::FreeLargeBlock(p, 1);

    struct Open {
        unsigned char* pixels;
        unsigned char* images[3];
        unsigned char* runs[8];
    };
    auto open = [](bool clear) {
        Open o{};
        o.pixels = static_cast<unsigned char*>(MEM_ALLOC(kImage, clear));
        for (auto*& p : o.images) p = static_cast<unsigned char*>(Platform_Memory::AllocLargeBlock(kImage, clear));
        for (auto*& p : o.runs) p = static_cast<unsigned char*>(Platform_Memory::AllocLargeBlock(kRun, clear));
        return o;
    };
    auto close = [](const Open& o) {
        MEM_FREE(o.pixels);
        for (auto* p : o.images) Platform_Memory::FreeLargeBlock(p, kImage);
        for (auto* p : o.runs) Platform_Memory::FreeLargeBlock(p, kRun);
    };
    auto left = [&](const unsigned char* p, size_t size) { return p[0] == kLeft && p[size / 2] == kLeft && p[size - 1] == kLeft; };
    auto fill = [&](const Open& o) {
        std::memset(o.pixels, kLeft, kImage);
        for (auto* p : o.images) std::memset(p, kLeft, kImage);
        for (auto* p : o.runs) std::memset(p, kLeft, kRun);
    };

    Open first = open(true);
    ASSERT_NE(first.pixels, nullptr);
    for (auto* p : first.images) ASSERT_NE(p, nullptr);
    for (auto* p : first.runs) ASSERT_NE(p, nullptr);
    fill(first);
    close(first);

    Open again = open(false);
    EXPECT_TRUE(left(again.pixels, kImage)) << "fresh memory for the decoded pixels";
    for (auto* p : again.images) EXPECT_TRUE(left(p, kImage)) << "fresh memory for a texture or surface";
    for (auto* p : again.runs) EXPECT_TRUE(left(p, kRun)) << "fresh memory for a slab run";
    fill(again);
    close(again);

    Open cleared = open(true);
    EXPECT_TRUE(AllZero(cleared.pixels, 0, kImage));
    for (auto* p : cleared.images) EXPECT_TRUE(AllZero(p, 0, kImage));
    for (auto* p : cleared.runs) EXPECT_TRUE(AllZero(p, 0, kRun));
    close(cleared);
}

TEST(MemoryManager, ReallocOfAForeignPointerIsRefused) {
    ConsoleCapture capture;
    void* foreign = std::malloc(64);
    EXPECT_EQ(MEM_REALLOC(foreign, 128), nullptr);
    EXPECT_EQ(g_consoleText, "Why are we reallocing a block that we didn't alloc?!\n");
    EXPECT_FALSE(MemoryManager::IsManaged(foreign));
    EXPECT_EQ(MemoryManager::UsableSize(foreign), 0u);
    // Free hands foreign pointers to the runtime heap (the leak checker would report it otherwise).
    MEM_FREE(foreign);
    static char text[32] = "not from any heap";
    EXPECT_FALSE(MemoryManager::IsManaged(text + 16));
}

TEST(MemoryManager, PoolsGrowByPagesAndReuseFreedCells) {
    // More 8-byte cells than one page holds.
    const int n = 16383 * 2 + 10;
    std::vector<uint64_t*> cells;
    cells.reserve(n);
    for (int i = 0; i < n; ++i) {
        auto* c = static_cast<uint64_t*>(MEM_ALLOC(8, false));
        ASSERT_TRUE(MemoryManager::IsPoolCell(c));
        *c = (uint64_t)i;
        cells.push_back(c);
    }
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(*cells[i], (uint64_t)i) << "cells overlap";
    for (int i = 0; i < n; i += 2)
        MEM_FREE(cells[i]);
    // The last freed cell is handed out first, and clear zeroes it.
    void* again = MEM_ALLOC(7, true);
    EXPECT_EQ(again, cells[n - 2]);
    EXPECT_EQ(*static_cast<uint64_t*>(again), 0u);
    cells[n - 2] = static_cast<uint64_t*>(again);
    for (int i = 1; i < n; i += 2)
        ASSERT_EQ(*cells[i], (uint64_t)i);
    for (int i = 1; i < n; i += 2)
        MEM_FREE(cells[i]);
    MEM_FREE(again);

    // The 16384-byte pool holds 15 cells a page.
    std::vector<void*> large;
    for (int i = 0; i < 40; ++i) {
        large.push_back(MEM_ALLOC(16384, false));
        std::memset(large.back(), i, 16384);
    }
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(static_cast<unsigned char*>(large[i])[16383], (unsigned char)i);
    for (void* p : large)
        MEM_FREE(p);
}

TEST(MemoryManager, ThreadsAllocateAndFreeConcurrently) {
    std::atomic<int> failures{0};
    int64_t before = MemoryManager::TotalHeaderBytes();
    auto worker = [&](int seed) {
        const size_t sizes[] = {3, 16, 40, 100, 250, 300, 16384, 20000};
        std::vector<std::pair<unsigned char*, size_t>> live;
        for (int i = 0; i < 4000; ++i) {
            size_t size = sizes[(i * 7 + seed) % 8];
            auto* p = static_cast<unsigned char*>(MEM_ALLOC(size, false));
            std::memset(p, (unsigned char)seed, size);
            live.push_back({p, size});
            if (i % 3 == 2) {
                auto [q, qs] = live[live.size() / 2];
                if (q[0] != (unsigned char)seed || q[qs - 1] != (unsigned char)seed) ++failures;
                MEM_FREE(q);
                live.erase(live.begin() + (long)(live.size() / 2));
            }
        }
        for (auto [p, s] : live) {
            if (p[s - 1] != (unsigned char)seed) ++failures;
            MEM_FREE(p);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t)
        threads.emplace_back(worker, t);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(MemoryManager::TotalHeaderBytes(), before);
}

TEST(MemoryManager, DumpTotalReportsLiveHeaderBlocks) {
    ConsoleCapture capture;
    int64_t base = MemoryManager::TotalHeaderBytes();
    void* p = MEM_ALLOC(300, false);
    void* cell = MEM_ALLOC(16, false);
    MemoryManager::DumpTotal();
    char expected[96];
    std::snprintf(expected, sizeof expected, "Total memory used = %d(0x%08lx) bytes\n", (int)(base + 300),
                  (unsigned long)(base + 300));
    EXPECT_EQ(g_consoleText, expected);
    MEM_FREE(p);
    MEM_FREE(cell);
}

TEST(CellPool, UntrackedPoolOwnsOnlyItsPages) {
    static CBucket<32, 4096, 0> pool;
    EXPECT_EQ(pool.CellSize(), 32);
    EXPECT_EQ(pool.CellsPerPage(), 4096 / 32 - 1);
    std::vector<void*> cells;
    for (int i = 0; i < 200; ++i)
        cells.push_back(pool.AllocCell(true));
    EXPECT_EQ(pool.InUse(), 200);
    EXPECT_EQ(pool.FreeCount(), 2 * 127 - 200);
    for (void* c : cells) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 32, 0u);
        EXPECT_FALSE(MemoryManager::IsPoolCell(c)) << "untracked pages stay out of the manager's table";
    }
    int outside = 0;
    EXPECT_FALSE(pool.FreeCell(&outside));
    void* managed = MEM_ALLOC(32, false);
    EXPECT_FALSE(pool.FreeCell(managed));
    MEM_FREE(managed);
    EXPECT_EQ(pool.InUse(), 200);
    for (void* c : cells)
        EXPECT_TRUE(pool.FreeCell(c));
    EXPECT_EQ(pool.InUse(), 0);
    EXPECT_EQ(pool.FreeCount(), 2 * 127);
    pool.CheckFreeList();
}

// A page's cells are handed out from its highest down, a cell given back before any not yet used, and a page is
// used up before the next is taken; the counts include the cells not yet handed out.
TEST(CellPool, HandsOutAPageFromItsHighestCellDownAndFreedCellsFirst) {
    static CBucket<64, 4096, 0> pool;
    const int perPage = pool.CellsPerPage();
    // The pool lives as long as the program (its pages are never returned): a run after the first finds the cells
    // the one before left, so it first takes every cell still free, and its own cells come from a new page.
    while (pool.FreeCount() > 0) pool.AllocCell(false);
    const int before = pool.InUse();
    std::vector<uintptr_t> cells;
    for (int i = 0; i < 3; ++i) cells.push_back(reinterpret_cast<uintptr_t>(pool.AllocCell(false)));
    EXPECT_EQ(cells[1], cells[0] - 64);
    EXPECT_EQ(cells[2], cells[1] - 64);
    EXPECT_EQ(pool.FreeCount(), perPage - 3);
    EXPECT_TRUE(pool.FreeCell(reinterpret_cast<void*>(cells[1])));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.AllocCell(true)), cells[1]);
    uintptr_t last = cells[2];
    for (int i = 3; i < perPage; ++i) {
        uintptr_t c = reinterpret_cast<uintptr_t>(pool.AllocCell(false));
        ASSERT_EQ(c, last - 64) << "cell " << i;
        last = c;
    }
    EXPECT_EQ(pool.FreeCount(), 0);
    void* next = pool.AllocCell(false);
    EXPECT_TRUE(pool.Owns(next));
    EXPECT_EQ(pool.FreeCount(), perPage - 1);
    EXPECT_EQ(pool.InUse() - before, perPage + 1);
    EXPECT_TRUE(pool.FreeCell(next));
    pool.CheckFreeList();
}

void CorruptTheFreeListAndCheck() {
    static CBucket<16, 1024, 0> pool;
    void* a = pool.AllocCell(false);
    pool.FreeCell(a);
    static long stray[2];
    *static_cast<void**>(a) = stray; // a freed cell overwritten by a stray write
    pool.CheckFreeList();
}

TEST(CellPoolDeathTest, CorruptFreeListStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Under the sanitizer the stray write itself is caught first.
    EXPECT_DEATH(CorruptTheFreeListAndCheck(), "free list corrupt|use-after-poison");
}

// A window's pixel buffer is backed whole before its first copy: the pages inside the span are backed in one
// request and nothing the buffer holds changes, inside or around them; a span without a whole page, or none at
// all, is left to its first write. Fresh memory still reads as zero.
TEST(MemoryManager, PagesBackedForWritingKeepWhatTheyHold) {
    constexpr size_t kBlock = size_t{2} << 20, kPage = 4096;
    struct Case {
        const char* name;
        size_t from, bytes;
        bool backed;
    } cases[] = {
        {"whole block", 0, kBlock, true},
        {"starting and ending inside pages", 100, 5 * kPage + 7, true},
        {"one page exactly", kPage, kPage, true},
        {"inside one page", kPage + 1, kPage - 2, false},
        {"nothing", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* p = static_cast<unsigned char*>(Platform_Memory::AllocLargeBlock(kBlock, false));
        ASSERT_NE(p, nullptr);
        for (size_t i = 0; i < kBlock; ++i) p[i] = (unsigned char)(i * 7 + 3);
        EXPECT_EQ(Platform_Memory::BackPagesForWriting(p + c.from, c.bytes), c.backed);
        size_t changed = 0;
        for (size_t i = 0; i < kBlock; ++i) changed += p[i] != (unsigned char)(i * 7 + 3);
        EXPECT_EQ(changed, 0u);
        Platform_Memory::FreeLargeBlock(p, kBlock);
    }
    EXPECT_FALSE(Platform_Memory::BackPagesForWriting(nullptr, kBlock));
    // Memory never written, from the system: it reads as zero after it is backed.
    std::vector<void*> kept;
    for (int i = 0; i < 64; ++i) kept.push_back(Platform_Memory::AllocLargeBlock(1));
    for (void* k : kept) Platform_Memory::FreeLargeBlock(k, 1);
    auto* fresh = static_cast<unsigned char*>(Platform_Memory::AllocLargeBlock(size_t{8} << 20, false));
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(Platform_Memory::BackPagesForWriting(fresh, size_t{8} << 20));
    EXPECT_TRUE(AllZero(fresh, 0, size_t{8} << 20));
    Platform_Memory::FreeLargeBlock(fresh, size_t{8} << 20);
}

// The whole pages that hold only zero bytes go back to the system (no longer resident), every byte reading as
// before; a page with one byte set anywhere in it, and a page only partly inside the range, stay.
TEST(MemoryManager, ZeroPagesGoBackAndStillReadAsZero) {
    constexpr size_t kBlock = size_t{2} << 20, kPage = 4096, kPages = kBlock / kPage;
    // Page k: zero when k % 3 == 0, else one byte set, at the page's start, middle or end in turn.
    auto byteAt = [](size_t i) -> unsigned char {
        const size_t k = i / kPage, at = (k % 9 == 1) ? 0 : (k % 9 == 2) ? kPage / 2 : kPage - 1;
        return (k % 3 != 0 && i % kPage == at) ? (unsigned char)(1 + k % 200) : 0;
    };
    struct Case {
        const char* name;
        size_t from, bytes;
        size_t given; // pages
    } cases[] = {
        {"whole block", 0, kBlock, kPages / 3 + 1},
        {"from inside page 0 to inside page 7", 10, 7 * kPage, 2}, // pages 3 and 6
        {"inside one zero page", 3 * kPage + 1, kPage - 2, 0},
        {"nothing", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* p = static_cast<unsigned char*>(Platform_Memory::AllocLargeBlock(kBlock, false));
        ASSERT_NE(p, nullptr);
        for (size_t i = 0; i < kBlock; ++i) p[i] = byteAt(i);
        EXPECT_EQ(Platform_Memory::GiveBackZeroPages(p + c.from, c.bytes), c.given * kPage);
        std::vector<unsigned char> resident(kPages);
        ASSERT_EQ(mincore(p, kBlock, resident.data()), 0);
        size_t gone = 0;
        for (size_t k = 0; k < kPages; ++k) gone += !(resident[k] & 1);
        EXPECT_EQ(gone, c.given);
        size_t changed = 0;
        for (size_t i = 0; i < kBlock; ++i) changed += p[i] != byteAt(i);
        EXPECT_EQ(changed, 0u);
        // A page given back is written again like any other.
        p[3 * kPage + 5] = 42;
        EXPECT_EQ(p[3 * kPage + 5], 42);
        Platform_Memory::FreeLargeBlock(p, kBlock);
    }
    EXPECT_EQ(Platform_Memory::GiveBackZeroPages(nullptr, kBlock), 0u);
}

TEST(TextBuffer, AppendsAndFormatsAcrossGrowth) {
    TextBuffer tb;
    TextBuffer_Append(&tb, nullptr);
    EXPECT_EQ(tb.length, 0);
    TextBuffer_Append(&tb, "abc");
    EXPECT_STREQ(tb.buffer, "abc");
    std::string expected = "abc";
    for (int i = 0; i < 300; ++i) {
        TextBuffer_Printf(&tb, "%d:%s;", i, i % 50 == 0 ? std::string(500, 'x').c_str() : "y");
        expected += std::to_string(i) + ":" + (i % 50 == 0 ? std::string(500, 'x') : "y") + ";";
    }
    TextBuffer_Append(&tb, "end");
    expected += "end";
    EXPECT_EQ(tb.length, (int32_t)expected.size());
    EXPECT_EQ(std::string(tb.buffer), expected);
    EXPECT_GT(tb.capacity, tb.length);
    TextBuffer_Free(&tb);
    EXPECT_EQ(tb.buffer, nullptr);
    EXPECT_EQ(tb.capacity, 0);
    EXPECT_EQ(tb.length, 0);
    TextBuffer_Printf(&tb, "%s", "");
    EXPECT_STREQ(tb.buffer, "");
    TextBuffer_Free(&tb);
}

TEST(CaptureCallStack, ListsFramesCountingDownToZero) {
    char* stack = CaptureCallStack();
    ASSERT_NE(stack, nullptr);
    std::string text(stack);
    std::free(stack);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // The last line is frame 0 and the first names the highest number.
    size_t lastStart = text.rfind("\r\n", text.size() - 3);
    lastStart = lastStart == std::string::npos ? 0 : lastStart + 2;
    EXPECT_EQ(text.compare(lastStart, 3, "0: "), 0) << text;
    int first = std::atoi(text.c_str());
    int lines = 0;
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
        ++lines;
    EXPECT_EQ(first, lines - 1);
    EXPECT_NE(text.find(" - 0x"), std::string::npos);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
namespace {
void WriteAfterFree() {
    auto* cell = static_cast<volatile char*>(MEM_ALLOC(24, false));
    MEM_FREE((void*)cell);
    cell[4] = 1;
}

TEST(MemoryManagerDeathTest, FreedPoolCellsArePoisonedUnderTheSanitizer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(WriteAfterFree(), "use-after-poison");
}
} // namespace
#endif
