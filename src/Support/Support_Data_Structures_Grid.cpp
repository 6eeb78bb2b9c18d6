// Grids (cells in shared, copy-on-write blocks) and priority queues.
#include "Support/Support_Data_Structures.h"
#include "Code/Code_Main.h"
#include "Support/Support_Random.h"
#include "Platform/MemoryManager.h"
#include "os/OS_Memory.h"
#include <string>
#include <algorithm>
#include <unordered_map>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

// A run of slabs on pages of its own (see TakeSlabMemory).
struct DsGridSlabRun {
    char* base;
    uint32_t freeMask;   // its slabs not in use
    DsGridSlabRun* prev; // runs with slabs not in use
    DsGridSlabRun* next;
};

namespace {
constexpr int32_t kImmortalRefs = 1 << 30;
int64_t g_liveBlocks = 0;
int64_t g_liveBlockBytes = 0;
int64_t g_liveDirectoryBytes = 0;

int64_t g_slabCount = 0;

DsGridSlab* MutableSlab(const DsGridBlock* b) { return const_cast<DsGridSlab*>(Ds_SlabOf(b)); }
int SlotOf(const DsGridBlock* b, const DsGridSlab* s) {
    const uint32_t offset = (uint32_t)(reinterpret_cast<uintptr_t>(b) & (DS_GRID_SLAB_BYTES - 1));
    // Blocks of three-byte numbers are 96 bytes long.
    return s->slotShift ? (int)(offset >> s->slotShift) : (int)((offset >> DS_GRID_BLOCK_SHIFT) / 3);
}
DsGridBlockInfo& Info(const DsGridBlock* b) {
    DsGridSlab* s = MutableSlab(b);
    return s->Info()[SlotOf(b, s)];
}
int32_t& Refs(const DsGridBlock* b) { return Info(b).refs; }
size_t BlockBytes(const DsGridBlock* b) { return Ds_BlockBytes(b->Kind()); }
size_t SlotBytes(DsBlockKind kind) { return (size_t)DS_BLOCK_CELL_BYTES[kind] * DS_GRID_BLOCK; }

// The slabs of each kind that have free slots; new blocks come from the first. Grids live on the main thread.
struct SlabKind {
    DsGridSlab* free = nullptr;
};
SlabKind g_slabKinds[DS_BLOCK_KINDS];

void Unlink(SlabKind& kind, DsGridSlab* s) {
    if (s->prev) s->prev->next = s->next;
    else kind.free = s->next;
    if (s->next) s->next->prev = s->prev;
    s->prev = s->next = nullptr;
}
void LinkFirst(SlabKind& kind, DsGridSlab* s) {
    s->prev = nullptr;
    s->next = kind.free;
    if (kind.free) kind.free->prev = s;
    kind.free = s;
}

// Slabs are cut from runs of kDsGridSlabRunBytes that start on a large-page boundary and may be backed by one large page
// (Platform_Memory::AllocLargeBlock): writing a big grid for the first time then costs a page fault per run instead
// of one per 4 KB. A run goes back to the system once none of its slabs is in use, unless it is the only run with
// slabs to spare.
constexpr size_t kDsGridSlabRunBytes = size_t{2} << 20;
constexpr int kSlabsPerRun = (int)(kDsGridSlabRunBytes / DS_GRID_SLAB_BYTES);
static_assert(kSlabsPerRun == 32, "a run's free slabs are one 32-bit mask");
DsGridSlabRun* g_runsWithFreeSlabs = nullptr;

void UnlinkRun(DsGridSlabRun* r) {
    if (r->prev) r->prev->next = r->next;
    else g_runsWithFreeSlabs = r->next;
    if (r->next) r->next->prev = r->prev;
    r->prev = r->next = nullptr;
}
void LinkRunFirst(DsGridSlabRun* r) {
    r->prev = nullptr;
    r->next = g_runsWithFreeSlabs;
    if (g_runsWithFreeSlabs) g_runsWithFreeSlabs->prev = r;
    g_runsWithFreeSlabs = r;
}

void* TakeSlabMemory(DsGridSlabRun*& run) {
    DsGridSlabRun* r = g_runsWithFreeSlabs;
    if (!r) {
        // Not cleared: a slab's record and a block's cells are written before they are read.
        void* base = Platform_Memory::AllocLargeBlock(kDsGridSlabRunBytes, false);
        if (!base) return nullptr;
        r = static_cast<DsGridSlabRun*>(std::malloc(sizeof(DsGridSlabRun)));
        if (!r) {
            Platform_Memory::FreeLargeBlock(base, kDsGridSlabRunBytes);
            return nullptr;
        }
        r->base = static_cast<char*>(base);
        r->freeMask = 0xFFFFFFFFu;
        r->prev = r->next = nullptr;
        LinkRunFirst(r);
#if defined(__SANITIZE_ADDRESS__)
        ASAN_POISON_MEMORY_REGION(base, kDsGridSlabRunBytes);
#endif
    }
    // The lowest free slab: slabs taken one after another lie one after another.
    int i = __builtin_ctz(r->freeMask);
    r->freeMask &= ~(1u << i);
    if (r->freeMask == 0) UnlinkRun(r);
    run = r;
    char* slab = r->base + (size_t)i * DS_GRID_SLAB_BYTES;
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(slab, DS_GRID_SLAB_BYTES);
#endif
    return slab;
}

void GiveSlabMemory(DsGridSlab* s) {
    DsGridSlabRun* r = s->run;
    int i = (int)((reinterpret_cast<char*>(s) - r->base) / (ptrdiff_t)DS_GRID_SLAB_BYTES);
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(s, DS_GRID_SLAB_BYTES);
#endif
    if (r->freeMask == 0) LinkRunFirst(r);
    r->freeMask |= 1u << i;
    if (r->freeMask == 0xFFFFFFFFu && (g_runsWithFreeSlabs != r || r->next)) {
        UnlinkRun(r);
#if defined(__SANITIZE_ADDRESS__)
        ASAN_UNPOISON_MEMORY_REGION(r->base, kDsGridSlabRunBytes);
#endif
        Platform_Memory::FreeLargeBlock(r->base, kDsGridSlabRunBytes);
        std::free(r);
    }
}

DsGridSlab* NewSlab(DsBlockKind kind) {
    DsGridSlabRun* run = nullptr;
    auto* s = static_cast<DsGridSlab*>(TakeSlabMemory(run));
    if (!s) return nullptr;
    static_assert(sizeof(double) * DS_GRID_BLOCK == 256 && sizeof(QNValue) * DS_GRID_BLOCK == 512);
    s->run = run;
    s->kind = kind;
    const size_t slot = SlotBytes(kind);
    s->slotShift = (slot & (slot - 1)) == 0 ? (uint8_t)__builtin_ctzll(slot) : 0;
    s->slots = (int32_t)(DS_GRID_SLAB_BYTES / slot);
    s->used = 0;
    s->freeSlot = -1;
    // The first slots hold this record and what it keeps of each block.
    s->freshSlot = (int32_t)((sizeof(DsGridSlab) + sizeof(DsGridBlockInfo) * (size_t)s->slots + slot - 1) / slot);
    s->prev = s->next = nullptr;
    ++g_slabCount;
    return s;
}

DsGridBlock* BlockAt(DsGridSlab* s, int slot) {
    return reinterpret_cast<DsGridBlock*>(reinterpret_cast<char*>(s) + (size_t)slot * SlotBytes((DsBlockKind)s->kind));
}

// A block of the kind, not filled: from the first slab of its kind with a free slot, a freed slot before one
// never used.
DsGridBlock* NewBlock(DsBlockKind blockKind) {
    SlabKind& kind = g_slabKinds[blockKind];
    DsGridSlab* s = kind.free;
    if (!s) {
        s = NewSlab(blockKind);
        if (!s) return nullptr;
        LinkFirst(kind, s);
    }
    int slot;
    if (s->freeSlot >= 0) {
        slot = s->freeSlot;
        std::memcpy(&s->freeSlot, BlockAt(s, slot), sizeof(int32_t));
    } else {
        slot = s->freshSlot++;
    }
    ++s->used;
    if (s->freeSlot < 0 && s->freshSlot >= s->slots) Unlink(kind, s);
    DsGridBlockInfo& info = s->Info()[slot];
    info.refs = 1;
    info.holdsRefs = 0;
    info.sealed = 0;
    info.shared = 0;
    DsGridBlock* b = BlockAt(s, slot);
    ++g_liveBlocks;
    g_liveBlockBytes += (int64_t)BlockBytes(b);
    return b;
}

// The one block of each number that grids share (see SealedBlock), by the number's bits. Never destroyed, so a
// grid released at the very end of the process still finds it.
std::unordered_map<uint64_t, DsGridBlock*>& OneNumberBlocks() {
    static auto* blocks = new std::unordered_map<uint64_t, DsGridBlock*>();
    return *blocks;
}
uint64_t BitsOf(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// Gives the block's slot back; an emptied slab is freed unless it is the only one of its kind with free slots.
void FreeBlock(DsGridBlock* b) {
    DsGridSlab* s = MutableSlab(b);
    SlabKind& kind = g_slabKinds[s->kind];
    --g_liveBlocks;
    g_liveBlockBytes -= (int64_t)BlockBytes(b);
    const bool wasFull = s->freeSlot < 0 && s->freshSlot >= s->slots;
    int slot = SlotOf(b, s);
    if (s->Info()[slot].shared) OneNumberBlocks().erase(BitsOf(Ds_BlockNumber(b, 0)));
    std::memcpy(b, &s->freeSlot, sizeof(int32_t));
    s->freeSlot = slot;
    --s->used;
    if (wasFull) LinkFirst(kind, s);
    if (s->used == 0 && (kind.free != s || s->next)) {
        Unlink(kind, s);
        GiveSlabMemory(s);
        --g_slabCount;
    }
}

// The block every new grid starts with: all cells the number 0. It is never written nor freed, and not counted.
DsGridBlock* ZeroBlock() {
    static DsGridBlock* z = [] {
        DsGridBlock* b = NewBlock(DS_BLOCK_DOUBLES);
        if (!b) MemoryManager::OutOfMemory(DS_GRID_SLAB_BYTES);
        std::memset(b->nums, 0, sizeof b->nums);
        Refs(b) = kImmortalRefs;
        Info(b).sealed = 1;
        --g_liveBlocks;
        g_liveBlockBytes -= (int64_t)DS_GRID_NUMBER_BLOCK_BYTES;
        return b;
    }();
    return z;
}

void ReleaseBlock(DsGridBlock* b) {
    if (!b) return;
    DsGridBlockInfo& info = Info(b);
    if (info.refs >= kImmortalRefs) return;
    if (--info.refs > 0) return;
    if (info.holdsRefs)
        for (QNValue& c : b->cells) Ds_Release(&c);
    FreeBlock(b);
}

void RetainBlock(DsGridBlock* b) {
    int32_t& refs = Refs(b);
    if (refs < kImmortalRefs) ++refs;
}

// Whether a block may be written in place: one directory entry names it. The block of a number that grids share
// is taken out of their reach first.
bool Writable(DsGridBlock* b) {
    DsGridBlockInfo& info = Info(b);
    if (info.refs != 1) return false;
    if (info.shared) {
        OneNumberBlocks().erase(BitsOf(Ds_BlockNumber(b, 0)));
        info.shared = 0;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Sealed numbers

bool IsWhole24(double v) { return v >= 0.0 && v < 16777216.0 && (double)(uint32_t)v == v && !std::signbit(v); }
// The byte k of a number that is k / 255 bit for bit, or -1.
int Byte255ths(double v) {
    if (!(v >= 0.0 && v <= 1.0)) return -1;
    const int k = (int)(v * 255.0 + 0.5);
    return BitsOf(g_DsByte255ths[(size_t)k]) == BitsOf(v) ? k : -1;
}

// The smallest kind that gives back each of the numbers bit for bit.
DsBlockKind SmallestKind(const double* n) {
    uint32_t bits = 0;
    bool whole = true, ths = true;
    for (int i = 0; i < DS_GRID_BLOCK; ++i) {
        if (whole && IsWhole24(n[i])) bits |= (uint32_t)n[i];
        else whole = false;
        ths = ths && Byte255ths(n[i]) >= 0;
        if (!whole && !ths) return DS_BLOCK_DOUBLES;
    }
    if (whole) return bits < 256 ? DS_BLOCK_U8 : bits < 65536 ? DS_BLOCK_U16 : DS_BLOCK_U24;
    return DS_BLOCK_255THS;
}

// Whether a block of the kind can hold the number.
bool Holds(DsBlockKind kind, double v) {
    switch (kind) {
    case DS_BLOCK_DOUBLES: return true;
    case DS_BLOCK_U8: return IsWhole24(v) && v < 256.0;
    case DS_BLOCK_U16: return IsWhole24(v) && v < 65536.0;
    case DS_BLOCK_U24: return IsWhole24(v);
    case DS_BLOCK_255THS: return Byte255ths(v) >= 0;
    default: return false;
    }
}

// Number k of a block of numbers becomes v, which the block's kind holds.
void PutNumber(DsGridBlock* b, DsBlockKind kind, int k, double v) {
    uint8_t* p = b->bytes;
    switch (kind) {
    case DS_BLOCK_DOUBLES: b->nums[k] = v; return;
    case DS_BLOCK_U8: p[k] = (uint8_t)v; return;
    case DS_BLOCK_U16: {
        const uint32_t u = (uint32_t)v;
        p[2 * k] = (uint8_t)u;
        p[2 * k + 1] = (uint8_t)(u >> 8);
        return;
    }
    case DS_BLOCK_U24: {
        const uint32_t u = (uint32_t)v;
        p[3 * k] = (uint8_t)u;
        p[3 * k + 1] = (uint8_t)(u >> 8);
        p[3 * k + 2] = (uint8_t)(u >> 16);
        return;
    }
    case DS_BLOCK_255THS: p[k] = (uint8_t)Byte255ths(v); return;
    default: return;
    }
}

bool OneNumber(const double* n) {
    const uint64_t first = BitsOf(n[0]);
    for (int i = 1; i < DS_GRID_BLOCK; ++i)
        if (BitsOf(n[i]) != first) return false;
    return true;
}

// A block holding the numbers (one reference the caller's) in the given kind: the block of zeros or the shared
// block of their number when they are all one number, else a new block. Null when memory ran out.
DsGridBlock* SealedBlock(const double* n, bool one, DsBlockKind kind) {
    if (one) {
        if (BitsOf(n[0]) == 0) return ZeroBlock();
        auto found = OneNumberBlocks().find(BitsOf(n[0]));
        if (found != OneNumberBlocks().end()) {
            RetainBlock(found->second);
            return found->second;
        }
    }
    DsGridBlock* b = NewBlock(kind);
    if (!b) return nullptr;
    if (kind == DS_BLOCK_DOUBLES) std::memcpy(b->nums, n, sizeof b->nums);
    else
        for (int i = 0; i < DS_GRID_BLOCK; ++i) PutNumber(b, kind, i, n[i]);
    Info(b).sealed = 1;
    if (one) {
        Info(b).shared = 1;
        OneNumberBlocks()[BitsOf(n[0])] = b;
    }
    return b;
}
DsGridBlock* SealedBlock(const double* n) { return SealedBlock(n, OneNumber(n), SmallestKind(n)); }

// The directory every new grid starts with: all its entries the block of zeros. It is never written nor freed.
DsGridDirectory* ZeroDirectory() {
    static DsGridDirectory* z = [] {
        auto* d = static_cast<DsGridDirectory*>(std::calloc(1, sizeof(DsGridDirectory)));
        d->refs = kImmortalRefs;
        for (DsGridBlock*& b : d->blocks) b = ZeroBlock();
        return d;
    }();
    return z;
}

// Directories come from batches of kDirectoryBatch and go back to a chain of free ones (through their first entry)
// for the next made: a paint over a large image after an undo snapshot makes its own copy of every directory, and
// the heap handing out hundreds of them one by one cost more than the paint. The batches are kept: at most as many
// directories as were ever alive at once, and a directory names 128 blocks of cells, whose memory is 32 times its own.
constexpr int kDirectoryBatch = 64;
DsGridDirectory* g_freeDirectories = nullptr;

// A directory of its own, its entries not filled.
DsGridDirectory* NewDirectory() {
    if (!g_freeDirectories) {
        auto* batch = static_cast<DsGridDirectory*>(MEM_ALLOC(sizeof(DsGridDirectory) * kDirectoryBatch, false));
        if (!batch) return nullptr;
        for (int i = kDirectoryBatch - 1; i >= 0; --i) {
            batch[i].blocks[0] = reinterpret_cast<DsGridBlock*>(g_freeDirectories);
            g_freeDirectories = &batch[i];
        }
    }
    DsGridDirectory* d = g_freeDirectories;
    g_freeDirectories = reinterpret_cast<DsGridDirectory*>(d->blocks[0]);
    d->refs = 1;
    d->pad = 0;
    g_liveDirectoryBytes += (int64_t)sizeof(DsGridDirectory);
    return d;
}

void ReleaseDirectory(DsGridDirectory* d) {
    if (!d || d->refs >= kImmortalRefs) return;
    if (--d->refs > 0) return;
    for (DsGridBlock* b : d->blocks) ReleaseBlock(b);
    g_liveDirectoryBytes -= (int64_t)sizeof(DsGridDirectory);
    d->blocks[0] = reinterpret_cast<DsGridBlock*>(g_freeDirectories);
    g_freeDirectories = d;
}

void RetainDirectory(DsGridDirectory* d) {
    if (d->refs < kImmortalRefs) ++d->refs;
}

bool IsString(const QNValue& v) { return v.kind == VALUE_STRING; }

constexpr std::array<double, 256> Make255ths() {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) t[(size_t)i] = (double)i / 255.0;
    return t;
}


double RealOf(const QNValue& v) { return QNGetReal(const_cast<QNValue*>(&v), 0); }
} // namespace

const std::array<double, 256> g_DsByte255ths = Make255ths();

const double* Ds_BlockNumbers(const DsGridBlock* b, double* scratch) {
    const DsBlockKind kind = b->Kind();
    const uint8_t* p = b->bytes;
    switch (kind) {
    case DS_BLOCK_DOUBLES: return b->nums;
    case DS_BLOCK_U8:
        for (int i = 0; i < DS_GRID_BLOCK; ++i) scratch[i] = p[i];
        return scratch;
    case DS_BLOCK_U16:
        for (int i = 0; i < DS_GRID_BLOCK; ++i) scratch[i] = (double)(p[2 * i] | (uint32_t)p[2 * i + 1] << 8);
        return scratch;
    case DS_BLOCK_U24:
        for (int i = 0; i < DS_GRID_BLOCK; ++i)
            scratch[i] = (double)(p[3 * i] | (uint32_t)p[3 * i + 1] << 8 | (uint32_t)p[3 * i + 2] << 16);
        return scratch;
    case DS_BLOCK_255THS:
        for (int i = 0; i < DS_GRID_BLOCK; ++i) scratch[i] = g_DsByte255ths[p[i]];
        return scratch;
    default:
        for (int i = 0; i < DS_GRID_BLOCK; ++i) scratch[i] = RealOf(b->cells[i]);
        return scratch;
    }
}

int64_t CDS_Grid::LiveBlockCount() { return g_liveBlocks; }
int64_t CDS_Grid::LiveBlockBytes() { return g_liveBlockBytes; }
int64_t CDS_Grid::LiveDirectoryBytes() { return g_liveDirectoryBytes; }
int64_t CDS_Grid::LiveSlabBytes() { return g_slabCount * (int64_t)DS_GRID_SLAB_BYTES; }

CDS_Grid::CDS_Grid(int width, int height) {
    if (!ValidSize(width, height)) width = height = 0;
    SetSize(width, height);
}

CDS_Grid::~CDS_Grid() { ReleaseBlocks(); }

void CDS_Grid::ReleaseBlocks() {
    Forget();
    for (int i = 0; i < m_dirCount; ++i) ReleaseDirectory(m_dirs[i]);
    MEM_FREE(m_dirs);
    m_dirs = nullptr;
    m_dirCount = 0;
    m_blockCount = 0;
}

void CDS_Grid::SetSize(int width, int height) {
    ReleaseBlocks();
    if (!ValidSize(width, height) || width == 0 || height == 0) {
        m_width = ValidSize(width, height) ? width : 0;
        m_height = ValidSize(width, height) ? height : 0;
        return;
    }
    int64_t cells = (int64_t)width * height;
    int count = (int)((cells + DS_GRID_BLOCK - 1) >> DS_GRID_BLOCK_SHIFT);
    int dirs = (count + DS_GRID_DIRECTORY - 1) >> DS_GRID_DIRECTORY_SHIFT;
    m_dirs = static_cast<DsGridDirectory**>(MEM_ALLOC(sizeof(DsGridDirectory*) * (size_t)dirs, false));
    if (!m_dirs) {
        m_width = m_height = 0;
        return;
    }
    m_blockCount = count;
    m_dirCount = dirs;
    m_width = width;
    m_height = height;
    for (int i = 0; i < dirs; ++i) m_dirs[i] = ZeroDirectory();
}

// A write the inline path does not take: the block is not the one last written, or the write is not of a plain
// number into a block of doubles. The block becomes this grid's own (its directory first), a block of doubles
// when its kind does not hold the number, and then the one last written.
void CDS_Grid::SetCellSlow(size_t i, const QNValue* v) {
    size_t k = i >> DS_GRID_BLOCK_SHIFT;
    DsGridDirectory*& d = m_dirs[k >> DS_GRID_DIRECTORY_SHIFT];
    if (d->refs != 1) d = UnshareDirectory(d);
    DsGridBlock*& b = d->blocks[k & (DS_GRID_DIRECTORY - 1)];
    const int j = (int)(i & (DS_GRID_BLOCK - 1));
    DsBlockKind kind = b->Kind();
    if (kind != DS_BLOCK_CELLS && Ds_IsNumberCell(*v)) {
        if (!Holds(kind, v->val)) {
            DsGridBlock* n = NewBlock(DS_BLOCK_DOUBLES);
            if (!n) return; // out of memory: the write is dropped rather than crash
            double scratch[DS_GRID_BLOCK];
            std::memcpy(n->nums, Ds_BlockNumbers(b, scratch), sizeof n->nums);
            ReleaseBlock(b);
            b = n;
            kind = DS_BLOCK_DOUBLES;
        } else if (!Writable(b)) {
            b = Unshare(b);
        }
        PutNumber(b, kind, j, v->val);
        Info(b).sealed = 0;
    } else {
        SetSlow(b, j, v);
        kind = b->Kind();
    }
    if (m_readIndex == k) {
        m_readBlock = b;
        m_readKind = kind;
    }
    // Out of memory a block may still be shared: then it is not remembered for writing; nor is a block of another
    // kind than doubles, which the inline path does not write.
    if (d->refs == 1 && Refs(b) == 1 && kind == DS_BLOCK_DOUBLES) {
        m_writeIndex = k;
        m_writeBlock = b;
    } else {
        m_writeIndex = SIZE_MAX;
        m_writeBlock = nullptr;
    }
}

DsGridDirectory* CDS_Grid::UnshareDirectory(DsGridDirectory* d) {
    DsGridDirectory* n = NewDirectory();
    if (!n) return d; // out of memory: keep writing through the shared directory rather than crash
    for (int i = 0; i < DS_GRID_DIRECTORY; ++i) {
        n->blocks[i] = d->blocks[i];
        RetainBlock(n->blocks[i]);
    }
    ReleaseDirectory(d);
    return n;
}

DsGridBlock* CDS_Grid::Unshare(DsGridBlock* b) {
    const DsBlockKind kind = b->Kind();
    DsGridBlock* n = NewBlock(kind);
    if (!n) return b; // out of memory: keep writing into the shared block rather than crash
    if (kind != DS_BLOCK_CELLS) {
        std::memcpy(static_cast<void*>(n), static_cast<const void*>(b), SlotBytes(kind));
    } else if (Info(b).holdsRefs) {
        for (int i = 0; i < DS_GRID_BLOCK; ++i) {
            n->cells[i] = QNValue_MakeUndefined();
            Ds_Assign(&n->cells[i], &b->cells[i]);
        }
        Info(n).holdsRefs = 1;
    } else {
        std::memcpy(n->cells, b->cells, sizeof n->cells);
    }
    ReleaseBlock(b);
    return n;
}

// A write the inline path does not take: into a block of full cells, or of something other than a plain number
// into a block of numbers, which first becomes a block of full cells (the writer's own).
void CDS_Grid::SetSlow(DsGridBlock*& b, int k, const QNValue* v) {
    if (b->Numbers()) {
        DsGridBlock* n = NewBlock(DS_BLOCK_CELLS);
        if (!n) return; // out of memory: the write is dropped rather than crash
        double scratch[DS_GRID_BLOCK];
        const double* numbers = Ds_BlockNumbers(b, scratch);
        for (int i = 0; i < DS_GRID_BLOCK; ++i) n->cells[i] = QNValue_MakeReal(numbers[i]);
        ReleaseBlock(b);
        b = n;
    } else if (!Writable(b)) {
        b = Unshare(b);
    }
    QNValue& c = b->cells[k];
    if (Ds_IsPlainKind(c.kind) && Ds_IsPlainKind(v->kind)) {
        c = *v;
        return;
    }
    if (!Ds_IsPlainKind(v->kind)) Info(b).holdsRefs = 1;
    Ds_Assign(&c, v);
}

void CDS_Grid::FillShared(const QNValue* v) {
    if (m_dirCount == 0) return;
    Forget();
    static const QNValue zero{};
    DsGridDirectory* d;
    if (std::memcmp(v, &zero, sizeof zero) == 0) {
        d = ZeroDirectory();
    } else {
        // A block of doubles even where a smaller kind holds the number: the one block is shared by every cell,
        // and writes into it after the clear take the inline path.
        DsGridBlock* b = NewBlock(Ds_IsNumberCell(*v) ? DS_BLOCK_DOUBLES : DS_BLOCK_CELLS);
        if (!b) return;
        d = NewDirectory();
        if (!d) {
            ReleaseBlock(b);
            return;
        }
        if (b->Numbers()) {
            for (double& n : b->nums) n = v->val;
        } else if (Ds_IsPlainKind(v->kind)) {
            for (QNValue& c : b->cells) c = *v;
        } else {
            for (QNValue& c : b->cells) {
                c = QNValue_MakeUndefined();
                Ds_Assign(&c, v);
            }
            Info(b).holdsRefs = 1;
        }
        Refs(b) = DS_GRID_DIRECTORY;
        for (DsGridBlock*& e : d->blocks) e = b;
        d->refs = m_dirCount;
    }
    for (int i = 0; i < m_dirCount; ++i) ReleaseDirectory(m_dirs[i]);
    for (int i = 0; i < m_dirCount; ++i) m_dirs[i] = d;
}

void CDS_Grid::Clear(const QNValue* v) {
    QNValue keep = QNValue_MakeUndefined();
    Ds_Assign(&keep, v); // v may be one of this grid's cells
    FillShared(&keep);
    Ds_Release(&keep);
}

bool CDS_Grid::FillNumbers(void (*fill)(void* ctx, int64_t first, int count, double* out), void* ctx) {
    if (m_blockCount == 0) return true;
    const int64_t cells = (int64_t)m_width * m_height;
    std::vector<DsGridDirectory*> dirs((size_t)m_dirCount, nullptr);
    auto drop = [&] {
        for (DsGridDirectory* d : dirs) ReleaseDirectory(d);
        return false;
    };
    DsGridBlock* last = nullptr;
    double numbers[DS_GRID_BLOCK], lastNumbers[DS_GRID_BLOCK];
    for (int d = 0; d < m_dirCount; ++d) {
        DsGridDirectory* dir = NewDirectory();
        if (!dir) return drop();
        for (DsGridBlock*& e : dir->blocks) e = ZeroBlock(); // past the last block: never read
        dirs[(size_t)d] = dir;
        const int end = std::min(m_blockCount, (d + 1) * DS_GRID_DIRECTORY);
        for (int k = d * DS_GRID_DIRECTORY; k < end; ++k) {
            const int64_t first = (int64_t)k << DS_GRID_BLOCK_SHIFT;
            const int count = (int)std::min<int64_t>(DS_GRID_BLOCK, cells - first);
            std::memset(numbers, 0, sizeof numbers);
            fill(ctx, first, count, numbers);
            DsGridBlock* b;
            if (last && std::memcmp(lastNumbers, numbers, sizeof numbers) == 0) {
                b = last;
                RetainBlock(b);
            } else {
                b = SealedBlock(numbers);
                if (!b) return drop();
                std::memcpy(lastNumbers, numbers, sizeof numbers);
            }
            dir->blocks[k & (DS_GRID_DIRECTORY - 1)] = b;
            last = b;
        }
    }
    Forget();
    for (int i = 0; i < m_dirCount; ++i) {
        ReleaseDirectory(m_dirs[i]);
        m_dirs[i] = dirs[(size_t)i];
    }
    return true;
}

bool CDS_Grid::SetBlockNumbers(int k, const double* numbers, const DsGridBlock** reuse) {
    DsGridDirectory*& d = m_dirs[k >> DS_GRID_DIRECTORY_SHIFT];
    DsGridBlock* old = d->blocks[k & (DS_GRID_DIRECTORY - 1)];
    const size_t bytes = sizeof old->nums;
    double scratch[DS_GRID_BLOCK];
    if (old->Numbers() && std::memcmp(Ds_BlockNumbers(old, scratch), numbers, bytes) == 0) {
        *reuse = old;
        return true;
    }
    DsGridBlock* n = const_cast<DsGridBlock*>(*reuse);
    if (n && n->Numbers() && std::memcmp(Ds_BlockNumbers(n, scratch), numbers, bytes) == 0) {
        if (d->refs != 1) d = UnshareDirectory(d);
        if (d->refs != 1) return false;
        RetainBlock(n);
    } else {
        if (d->refs != 1) d = UnshareDirectory(d);
        if (d->refs != 1) return false;
        n = SealedBlock(numbers);
        if (!n) return false;
    }
    // The blocks remembered for reading and writing may be the one replaced.
    Forget();
    DsGridBlock*& b = d->blocks[k & (DS_GRID_DIRECTORY - 1)];
    ReleaseBlock(b);
    b = n;
    *reuse = n;
    return true;
}

void CDS_Grid::SealDirectory(int d) const {
    DsGridDirectory* dir = m_dirs[d];
    if (dir->refs != 1) return;
    const int end = std::min(DS_GRID_DIRECTORY, m_blockCount - d * DS_GRID_DIRECTORY);
    double scratch[DS_GRID_BLOCK];
    for (int i = 0; i < end; ++i) {
        DsGridBlock*& b = dir->blocks[i];
        DsGridBlockInfo& info = Info(b);
        if (info.refs != 1 || info.sealed || info.shared) continue;
        const DsBlockKind kind = b->Kind();
        if (kind == DS_BLOCK_CELLS) continue;
        const double* numbers = Ds_BlockNumbers(b, scratch);
        const bool one = OneNumber(numbers);
        const DsBlockKind smallest = SmallestKind(numbers);
        if (!one && smallest == kind) {
            info.sealed = 1;
            continue;
        }
        DsGridBlock* n = SealedBlock(numbers, one, smallest);
        if (!n) return; // out of memory: the blocks stay as they are
        ReleaseBlock(b);
        b = n;
    }
}

void CDS_Grid::Copy(const CDS_Grid* src) {
    if (src == this) return;
    // Both grids' directories are shared from here on; the blocks the source alone holds are sealed first.
    Forget();
    src->Forget();
    if (src->m_blockCount == m_blockCount && m_blockCount > 0) {
        // The same number of blocks: only the directories that differ change hands (a copy of a grid that changed
        // a little since the last copy touches only those).
        for (int i = 0; i < m_dirCount; ++i)
            if (m_dirs[i] != src->m_dirs[i]) {
                src->SealDirectory(i);
                RetainDirectory(src->m_dirs[i]);
                ReleaseDirectory(m_dirs[i]);
                m_dirs[i] = src->m_dirs[i];
            }
        m_width = src->m_width;
        m_height = src->m_height;
        return;
    }
    ReleaseBlocks();
    m_width = src->m_width;
    m_height = src->m_height;
    if (src->m_dirCount == 0) return;
    m_dirs = static_cast<DsGridDirectory**>(MEM_ALLOC(sizeof(DsGridDirectory*) * (size_t)src->m_dirCount, false));
    if (!m_dirs) {
        m_width = m_height = 0;
        return;
    }
    m_blockCount = src->m_blockCount;
    m_dirCount = src->m_dirCount;
    for (int i = 0; i < m_dirCount; ++i) {
        src->SealDirectory(i);
        m_dirs[i] = src->m_dirs[i];
        RetainDirectory(m_dirs[i]);
    }
}

void CDS_Grid::Resize(int width, int height) {
    if (!ValidSize(width, height)) return;
    CDS_Grid n(width, height);
    int w = std::min(width, m_width), h = std::min(height, m_height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            QNValue c = Get(x, y);
            n.SetCell(x, y, &c);
        }
    std::swap(m_dirs, n.m_dirs);
    std::swap(m_dirCount, n.m_dirCount);
    std::swap(m_blockCount, n.m_blockCount);
    Forget();
    std::swap(m_width, n.m_width);
    std::swap(m_height, n.m_height);
}

size_t CDS_Grid::UnsharedBlockBytes() const {
    size_t n = 0;
    for (int d = 0; d < m_dirCount; ++d) {
        if (m_dirs[d]->refs != 1) continue;
        int end = std::min(DS_GRID_DIRECTORY, m_blockCount - d * DS_GRID_DIRECTORY);
        for (int i = 0; i < end; ++i)
            if (Refs(m_dirs[d]->blocks[i]) == 1) n += BlockBytes(m_dirs[d]->blocks[i]);
    }
    return n;
}

void CDS_Grid::CellOp(int op, int x, int y, const QNValue* v) {
    switch (op) {
    case 1: SetCell(x, y, v); return;
    case 2: {
        const QNValue c = Get(x, y);
        if (IsString(c) && IsString(*v)) {
            const char* a = QNValue_GetCString(&c);
            const char* b = QNValue_GetCString(v);
            std::string joined = std::string(a ? a : "") + (b ? b : "");
            QNValue s = QNValue_MakeUndefined();
            QNValue_SetString(&s, joined.c_str());
            SetCell(x, y, &s);
            Ds_Release(&s);
        } else if (!IsString(c) && !IsString(*v)) {
            QNValue r = QNValue_MakeUndefined();
            r.kind = VALUE_REAL;
            r.val = RealOf(c) + RealOf(*v);
            SetCell(x, y, &r);
        } else {
            SetCell(x, y, v);
        }
        return;
    }
    case 3: {
        const QNValue c = Get(x, y);
        if (IsString(c) || IsString(*v)) return;
        QNValue r = QNValue_MakeUndefined();
        r.kind = VALUE_REAL;
        r.val = RealOf(c) * RealOf(*v);
        SetCell(x, y, &r);
        return;
    }
    default: return;
    }
}

void CDS_Grid::CellOpChecked(int id, int op, int x, int y, const QNValue* v) {
    if (!InBounds(x, y)) {
        Ds_Console("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", id, x, y, m_width, m_height);
        return;
    }
    CellOp(op, x, y, v);
}

template <class F> void CDS_Grid::VisitRegion(int x1, int y1, int x2, int y2, F f) const {
    int xa = std::max(0, std::min(x1, x2)), xb = std::min(m_width - 1, std::max(x1, x2));
    int ya = std::max(0, std::min(y1, y2)), yb = std::min(m_height - 1, std::max(y1, y2));
    for (int x = xa; x <= xb; ++x)
        for (int y = ya; y <= yb; ++y)
            if (!f(x, y)) return;
}

template <class F> void CDS_Grid::VisitDisk(double cx, double cy, double r, F f) const {
    double fx0 = std::floor(cx - r), fx1 = std::ceil(cx + r), fy0 = std::floor(cy - r), fy1 = std::ceil(cy + r);
    if (!(fx0 <= fx1) || !(fy0 <= fy1)) return; // NaN
    // Clamped to the grid while still floating point: a disk that misses the grid visits nothing.
    double dxa = std::max(0.0, fx0), dxb = std::min((double)m_width - 1, fx1);
    double dya = std::max(0.0, fy0), dyb = std::min((double)m_height - 1, fy1);
    if (!(dxa <= dxb) || !(dya <= dyb)) return;
    int xa = (int)dxa, xb = (int)dxb, ya = (int)dya, yb = (int)dyb;
    for (int x = xa; x <= xb; ++x)
        for (int y = ya; y <= yb; ++y)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                if (!f(x, y)) return;
}

void CDS_Grid::RegionOp(int op, int x1, int y1, int x2, int y2, const QNValue* v) {
    QNValue keep = QNValue_MakeUndefined();
    Ds_Assign(&keep, v);
    VisitRegion(x1, y1, x2, y2, [&](int x, int y) {
        CellOp(op, x, y, &keep);
        return true;
    });
    Ds_Release(&keep);
}

void CDS_Grid::DiskOp(int op, double cx, double cy, double r, const QNValue* v) {
    QNValue keep = QNValue_MakeUndefined();
    Ds_Assign(&keep, v);
    VisitDisk(cx, cy, r, [&](int x, int y) {
        CellOp(op, x, y, &keep);
        return true;
    });
    Ds_Release(&keep);
}

void CDS_Grid::GridRegionOp(int op, const CDS_Grid* s, int x1, int y1, int x2, int y2, int x, int y) {
    // Worked out in 64 bits: corners and targets may be anywhere in the integer range.
    int64_t sx0 = std::max(0, std::min(x1, x2)), sx1 = std::min(s->m_width - 1, std::max(x1, x2));
    int64_t sy0 = std::max(0, std::min(y1, y2)), sy1 = std::min(s->m_height - 1, std::max(y1, y2));
    int64_t tx = x, ty = y;
    if (tx < 0) {
        sx0 -= tx;
        tx = 0;
    }
    if (ty < 0) {
        sy0 -= ty;
        ty = 0;
    }
    if (tx + (sx1 - sx0) > m_width - 1) sx1 = sx0 + m_width - 1 - tx;
    if (ty + (sy1 - sy0) > m_height - 1) sy1 = sy0 + m_height - 1 - ty;
    if (sx0 > sx1 || sy0 > sy1) return;
    x = (int)tx;
    y = (int)ty;
    const bool rightToLeft = sx0 < x, bottomToTop = sy0 < y;
    QNValue tmp = QNValue_MakeUndefined();
    for (int ci = 0; ci <= sx1 - sx0; ++ci) {
        int i = rightToLeft ? sx1 - ci : sx0 + ci;
        for (int cj = 0; cj <= sy1 - sy0; ++cj) {
            int j = bottomToTop ? sy1 - cj : sy0 + cj;
            int dx = x + i - sx0, dy = y + j - sy0;
            if (!s->InBounds(i, j) || !InBounds(dx, dy)) continue;
            const QNValue c = s->Get(i, j);
            Ds_Assign(&tmp, &c);
            CellOp(op, dx, dy, &tmp);
        }
    }
    Ds_Release(&tmp);
}

double CDS_Grid::RegionSum(int x1, int y1, int x2, int y2) const {
    double sum = 0;
    VisitRegion(x1, y1, x2, y2, [&](int x, int y) {
        sum += RealOf(Get(x, y));
        return true;
    });
    return sum;
}

namespace {
// Sum and count of the plain-number cells a walk over the grid reaches; walk(f) calls f(x, y) for each cell.
template <class Walk> double SumNumbers(const CDS_Grid& g, Walk walk, int64_t* count = nullptr) {
    double sum = 0;
    int64_t n = 0;
    walk([&](int x, int y) {
        const QNValue c = g.Get(x, y);
        if (c.kind == 0) {
            sum += c.val;
            ++n;
        }
        return true;
    });
    if (count) *count = n;
    return sum;
}

template <class Walk> double MeanOfNumbers(const CDS_Grid& g, Walk walk) {
    int64_t n = 0;
    double sum = SumNumbers(g, walk, &n);
    return n ? sum / (double)n : 0;
}

// The column (or the row) of the cell a walk over the grid reaches first that equals v; -1 when none does.
template <class Walk> double FirstMatch(const CDS_Grid& g, Walk walk, const QNValue* v, bool row) {
    int found = -1;
    walk([&](int x, int y) {
        const QNValue c = g.Get(x, y);
        if (CompareValues(&c, v, g_DsPrecision) == 0) found = row ? y : x;
        return found < 0;
    });
    return found;
}
} // namespace

double CDS_Grid::RegionMean(int x1, int y1, int x2, int y2) const {
    return MeanOfNumbers(*this, [&](auto cell) { VisitRegion(x1, y1, x2, y2, cell); });
}

double CDS_Grid::DiskSum(double cx, double cy, double r) const {
    return SumNumbers(*this, [&](auto cell) { VisitDisk(cx, cy, r, cell); });
}

double CDS_Grid::DiskMean(double cx, double cy, double r) const {
    return MeanOfNumbers(*this, [&](auto cell) { VisitDisk(cx, cy, r, cell); });
}

void CDS_Grid::MinMax(QNValue* result, bool max, bool disk, int x1, int y1, int x2, int y2, double cx, double cy,
                      double r, const char* warning) const {
    // The best cell so far, as a plain copy (the grid is not written meanwhile).
    QNValue best{};
    bool found = false, mixed = false;
    auto visit = [&](int x, int y) {
        const QNValue c = Get(x, y);
        if (!found) {
            best = c;
            found = true;
            return true;
        }
        if (g_DsChecksEnabled && (IsString(best) != IsString(c))) mixed = true;
        int cmp = CompareValues(&best, &c, g_DsPrecision);
        if (max ? cmp < 0 : cmp > 0) best = c;
        return true;
    };
    if (disk) VisitDisk(cx, cy, r, visit);
    else VisitRegion(x1, y1, x2, y2, visit);
    if (!found) return;
    if (mixed) Ds_Console("%s", warning);
    Ds_Assign(result, &best);
}

void CDS_Grid::RegionMax(QNValue* result, int x1, int y1, int x2, int y2) const {
    MinMax(result, true, false, x1, y1, x2, y2, 0, 0, 0,
           "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
}
void CDS_Grid::RegionMin(QNValue* result, int x1, int y1, int x2, int y2) const {
    MinMax(result, false, false, x1, y1, x2, y2, 0, 0, 0,
           "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n");
}
void CDS_Grid::DiskMax(QNValue* result, double x, double y, double r) const {
    MinMax(result, true, true, 0, 0, 0, 0, x, y, r,
           "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
}
void CDS_Grid::DiskMin(QNValue* result, double x, double y, double r) const {
    MinMax(result, false, true, 0, 0, 0, 0, x, y, r,
           "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n");
}

double CDS_Grid::RegionValueExists(int x1, int y1, int x2, int y2, const QNValue* v) const {
    return RegionValueX(x1, y1, x2, y2, v) >= 0 ? 1 : 0;
}
double CDS_Grid::RegionValueX(int x1, int y1, int x2, int y2, const QNValue* v) const {
    return FirstMatch(*this, [&](auto cell) { VisitRegion(x1, y1, x2, y2, cell); }, v, false);
}
double CDS_Grid::RegionValueY(int x1, int y1, int x2, int y2, const QNValue* v) const {
    return FirstMatch(*this, [&](auto cell) { VisitRegion(x1, y1, x2, y2, cell); }, v, true);
}
double CDS_Grid::DiskValueExists(double cx, double cy, double r, const QNValue* v) const {
    return DiskValueX(cx, cy, r, v) >= 0 ? 1 : 0;
}
double CDS_Grid::DiskValueX(double cx, double cy, double r, const QNValue* v) const {
    return FirstMatch(*this, [&](auto cell) { VisitDisk(cx, cy, r, cell); }, v, false);
}
double CDS_Grid::DiskValueY(double cx, double cy, double r, const QNValue* v) const {
    return FirstMatch(*this, [&](auto cell) { VisitDisk(cx, cy, r, cell); }, v, true);
}

void CDS_Grid::SortColumn(int column, bool ascending) {
    if (column < 0 || column >= m_width || m_height <= 1) return;
    std::vector<int> rows((size_t)m_height);
    for (int i = 0; i < m_height; ++i) rows[(size_t)i] = i;
    const int dir = ascending ? 1 : -1;
    // A merge sort: comparisons of mixed kinds need not form a strict order, and the sort must stay in bounds.
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const QNValue ca = Get(column, a), cb = Get(column, b);
        return CompareValues(&ca, &cb, g_DsPrecision) * dir < 0;
    });
    CDS_Grid n(m_width, m_height);
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            const QNValue c = Get(x, rows[(size_t)y]);
            n.SetCell(x, y, &c);
        }
    std::swap(m_dirs, n.m_dirs);
    std::swap(m_dirCount, n.m_dirCount);
    std::swap(m_blockCount, n.m_blockCount);
    Forget();
}

void CDS_Grid::Shuffle() {
    if (m_width <= 0 || m_height <= 0) return;
    QNValue tmp = QNValue_MakeUndefined();
    const int64_t n = (int64_t)m_width * m_height * 8;
    for (int64_t k = 0; k < n; ++k) {
        int x1 = Random_Int(m_width), x2 = Random_Int(m_width);
        int y1 = Random_Int(m_height), y2 = Random_Int(m_height);
        if (x1 == x2 && y1 == y2) continue;
        const QNValue first = Get(x1, y1);
        Ds_Assign(&tmp, &first);
        const QNValue second = Get(x2, y2); // tmp keeps the first cell's payload alive through the swap
        SetCell(x1, y1, &second);
        SetCell(x2, y2, &tmp);
    }
    Ds_Release(&tmp);
}

void CDS_Grid::Mark(TDsValueVisitor visit, void* ctx) const {
    if (m_width <= 0) return;
    // Blocks of numbers hold nothing to visit.
    const int64_t cells = (int64_t)m_width * m_height;
    for (int b = 0; b < m_blockCount; ++b) {
        const DsGridBlock* block = Block(b);
        if (block->Numbers()) continue;
        int64_t first = (int64_t)b << DS_GRID_BLOCK_SHIFT;
        int n = (int)std::min<int64_t>(DS_GRID_BLOCK, cells - first);
        for (int k = 0; k < n; ++k) visit(&block->cells[k], ctx);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// CDS_Priority

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Add(const QNValue* v, const QNValue* priority) {
    if (m_count >= m_capacity) {
        int cap = m_count + 16;
        if (cap > (1 << 27)) return;
        auto* nv = static_cast<QNValue*>(MEM_REALLOC(m_values, sizeof(QNValue) * (size_t)cap));
        if (!nv) return;
        m_values = nv;
        auto* np = static_cast<QNValue*>(MEM_REALLOC(m_priorities, sizeof(QNValue) * (size_t)cap));
        if (!np) return;
        m_priorities = np;
        m_capacity = cap;
    }
    Ds_Assign(&m_values[m_count], v);
    Ds_Assign(&m_priorities[m_count], priority);
    ++m_count;
}

void CDS_Priority::ChangePriority(const QNValue* v, const QNValue* priority) {
    for (int i = 0; i < m_count; ++i)
        if (CompareValues(&m_values[i], v, g_DsPrecision) == 0) {
            Ds_Assign(&m_priorities[i], priority);
            return;
        }
}

QNValue* CDS_Priority::FindPriority(const QNValue* v) {
    for (int i = 0; i < m_count; ++i)
        if (CompareValues(&m_values[i], v, g_DsPrecision) == 0) return &m_priorities[i];
    return nullptr;
}

int CDS_Priority::Best(bool max) const {
    if (m_count == 0) return -1;
    int b = 0;
    for (int i = 1; i < m_count; ++i) {
        int c = CompareValues(&m_priorities[i], &m_priorities[b], g_DsPrecision);
        if (max ? c > 0 : c < 0) b = i;
    }
    return b;
}

QNValue* CDS_Priority::FindMin() {
    int b = Best(false);
    return b < 0 ? nullptr : &m_values[b];
}
QNValue* CDS_Priority::FindMax() {
    int b = Best(true);
    return b < 0 ? nullptr : &m_values[b];
}

void CDS_Priority::DeleteAt(int b, QNValue* result) {
    if (result) Ds_Assign(result, &m_values[b]);
    Ds_Release(&m_values[b]);
    Ds_Release(&m_priorities[b]);
    int last = m_count - 1;
    if (b != last) {
        // The last entry moves into the gap; the vacated cells hold no reference afterwards.
        m_values[b] = m_values[last];
        m_priorities[b] = m_priorities[last];
    }
    std::memset(&m_values[last], 0, sizeof(QNValue));
    std::memset(&m_priorities[last], 0, sizeof(QNValue));
    --m_count;
}

void CDS_Priority::DeleteValue(const QNValue* v) {
    for (int i = 0; i < m_count; ++i)
        if (CompareValues(&m_values[i], v, g_DsPrecision) == 0) {
            DeleteAt(i, nullptr);
            return;
        }
}

void CDS_Priority::DeleteMin(QNValue* result) {
    Ds_SetReal(result, 0);
    int b = Best(false);
    if (b >= 0) DeleteAt(b, result);
}
void CDS_Priority::DeleteMax(QNValue* result) {
    Ds_SetReal(result, 0);
    int b = Best(true);
    if (b >= 0) DeleteAt(b, result);
}

void CDS_Priority::Clear() {
    for (int i = 0; i < m_capacity; ++i) {
        Ds_Release(&m_values[i]);
        Ds_Release(&m_priorities[i]);
    }
    MEM_FREE(m_values);
    MEM_FREE(m_priorities);
    m_values = m_priorities = nullptr;
    m_count = m_capacity = 0;
}

void CDS_Priority::Copy(const CDS_Priority* src) {
    if (!src) {
        Clear();
        return;
    }
    if (src == this) return;
    if (src->m_capacity > m_capacity) {
        auto* nv = static_cast<QNValue*>(MEM_REALLOC(m_values, sizeof(QNValue) * (size_t)src->m_capacity));
        if (!nv) return;
        m_values = nv;
        auto* np = static_cast<QNValue*>(MEM_REALLOC(m_priorities, sizeof(QNValue) * (size_t)src->m_capacity));
        if (!np) return;
        m_priorities = np;
    }
    for (int i = src->m_capacity; i < m_capacity; ++i) {
        Ds_Release(&m_values[i]);
        Ds_Release(&m_priorities[i]);
    }
    for (int i = 0; i < src->m_capacity; ++i) {
        Ds_Assign(&m_values[i], &src->m_values[i]);
        Ds_Assign(&m_priorities[i], &src->m_priorities[i]);
    }
    m_capacity = src->m_capacity;
    m_count = src->m_count;
}

void CDS_Priority::Mark(TDsValueVisitor visit, void* ctx) const {
    for (int i = 0; i < m_count; ++i) {
        visit(&m_values[i], ctx);
        visit(&m_priorities[i], ctx);
    }
}
