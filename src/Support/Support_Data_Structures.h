// Data structures behind the ds_* builtins: lists, stacks, queues, maps, grids and priority queues, their id
// tables, the shared lock, value comparison and the hexadecimal text forms.
#pragma once
#include "Code/Code_Main.h"
#include "Code/Code_Operators.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------------------------------------------
// Value comparison

// Tolerance for numbers in every data-structure search, sort, key lookup, minimum and maximum. The comparison
// itself (CompareValues) is the value layer's (Code/Code_Operators.h).
extern double g_DsPrecision;

// ---------------------------------------------------------------------------------------------------------------
// Cell helpers shared by the structures

constexpr uint32_t DS_MARK_LIST = 0x40000000u;
constexpr uint32_t DS_MARK_MAP = 0x80000000u;
constexpr uint32_t DS_MARK_BITS = 0xFFFF0000u;

// Kinds whose cells own nothing: copying is a 16-byte move and releasing does nothing.
inline bool Ds_IsPlainKind(uint32_t kindWord) {
    uint32_t k = kindWord & KIND_MASK;
    if (k >= 32) return k == VALUE_UNSET;
    return ((1u << k) & ((1u << VALUE_REAL) | (1u << VALUE_UNDEFINED) | (1u << VALUE_INT32) | (1u << VALUE_INT64) |
                         (1u << VALUE_NULL) | (1u << VALUE_BOOL))) != 0;
}
// Releases what the cell holds (marks ignored) and leaves it undefined.
void Ds_Release(QNValue* v);
// Releases dst, then stores a reference-counted copy of src (kind word copied whole, marks included).
void Ds_Assign(QNValue* dst, const QNValue* src);
inline void Ds_SetReal(QNValue* v, double d) {
    Ds_Release(v);
    v->val = d;
    v->flags = 0;
    v->kind = VALUE_REAL;
}
inline void Ds_SetUndefined(QNValue* v) { Ds_Release(v); }
// The entry's nested structure id and mark, when it counts as marked (a number carrying a mark bit).
// Returns 0 (none), DS_MARK_LIST or DS_MARK_MAP.
uint32_t Ds_EntryMark(const QNValue* v);

// Visitor through which the collector reaches the values a structure holds.
typedef void (*TDsValueVisitor)(const QNValue* value, void* context);

// ---------------------------------------------------------------------------------------------------------------
// Sequence containers

class CDS_List {
public:
    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const QNValue* v);
    void Insert(int index, const QNValue* v);
    // out (optional) receives a copy of the previous entry. A position beyond the end extends the list, by at
    // most kMaxSetGrowth entries; false (and nothing changed) for a negative or farther position.
    static constexpr int kMaxSetGrowth = 1 << 20;
    bool Set(int index, const QNValue* v, QNValue* out = nullptr);
    void Replace(int index, const QNValue* v);
    void Delete(int index);
    QNValue* GetEntry(int index) { return (index >= 0 && index < m_count) ? &m_entries[index] : nullptr; }
    int FindIndex(const QNValue* v) const;
    int Size() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    void Sort(bool ascending);
    void Shuffle();
    void Clear();
    void Copy(const CDS_List* src);
    void Mark(TDsValueVisitor visit, void* ctx) const;
    std::string WriteText() const;
    bool ReadText(const char* text, bool legacy);

    int Capacity() const { return m_capacity; }

private:
    bool Grow(int minCapacity, int step);
    int m_count = 0;
    int m_capacity = 0;
    QNValue* m_entries = nullptr;
    bool m_clearing = false;
    friend class DsNesting;
};

class CDS_Stack {
public:
    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const QNValue* v);
    QNValue* Pop() { return m_count > 0 ? &m_entries[--m_count] : nullptr; }
    QNValue* Top() { return m_count > 0 ? &m_entries[m_count - 1] : nullptr; }
    // The entry `below` places under the top, or null.
    QNValue* Below(int below) { return below >= 0 && below < m_count ? &m_entries[m_count - 1 - below] : nullptr; }
    int Size() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    void Clear();
    void Copy(const CDS_Stack* src);
    void Mark(TDsValueVisitor visit, void* ctx) const;
    std::string WriteText() const;
    bool ReadText(const char* text, bool legacy);

private:
    int m_count = 0;
    int m_capacity = 0;
    QNValue* m_entries = nullptr;
};

class CDS_Queue {
public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const QNValue* v);
    QNValue* Dequeue();
    QNValue* Head() { return m_head < m_tail ? &m_entries[m_head] : nullptr; }
    QNValue* Tail() { return m_head < m_tail ? &m_entries[m_tail - 1] : nullptr; }
    // The entry `after` places behind the head, or null.
    QNValue* After(int after) { return after >= 0 && after < m_tail - m_head ? &m_entries[m_head + after] : nullptr; }
    int Size() const { return m_tail - m_head; }
    bool IsEmpty() const { return m_head == m_tail; }
    void Clear();
    void Copy(const CDS_Queue* src);
    void Mark(TDsValueVisitor visit, void* ctx) const;
    std::string WriteText() const;
    bool ReadText(const char* text, bool legacy);

    int HeadIndex() const { return m_head; }
    int TailIndex() const { return m_tail; }
    int SlotCount() const { return m_slots; }

private:
    int m_tail = 0;
    int m_head = 0;
    int m_slots = 0;
    QNValue* m_entries = nullptr;
};

// ---------------------------------------------------------------------------------------------------------------
// Maps

struct DsMapNode {
    DsMapNode* prev;
    DsMapNode* next;
    uint32_t hash;
    QNValue key;
    QNValue value;
};

class CDS_Map {
public:
    explicit CDS_Map(int buckets = 256);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    static uint32_t KeyHash(const QNValue* key);
    DsMapNode* Find(const QNValue* key) const;
    bool Exists(const QNValue* key) const { return Find(key) != nullptr; }
    bool Add(const QNValue* key, const QNValue* value);
    void Set(const QNValue* key, const QNValue* value, QNValue* out = nullptr);
    bool Replace(const QNValue* key, const QNValue* value);
    bool Delete(const QNValue* key);
    int Size() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    DsMapNode* FindFirst() const;
    DsMapNode* FindLast() const;
    DsMapNode* FindNext(const QNValue* key) const;
    DsMapNode* FindPrevious(const QNValue* key) const;
    void Clear();
    void Copy(const CDS_Map* src);
    void Mark(TDsValueVisitor visit, void* ctx) const;
    bool AddKeyValue(const char* key, double number, const char* text);
    std::string WriteText() const;
    bool ReadText(const char* text, bool legacy);

    int BucketCount() const { return m_mask + 1; }
    // Next node in map order, or null.
    DsMapNode* NextInOrder(const DsMapNode* n) const;

private:
    struct Bucket {
        DsMapNode* first;
        DsMapNode* last;
    };
    void Append(uint32_t hash, const QNValue* key, const QNValue* value);
    void Unlink(DsMapNode* n);
    void FreeAllEntries(bool followMarks);
    Bucket* m_buckets = nullptr;
    int m_mask = 0;
    int m_count = 0;
    bool m_clearing = false;
    friend class DsNesting;
};

// ---------------------------------------------------------------------------------------------------------------
// Grids
//
// Cells live in blocks of DS_GRID_BLOCK consecutive cells of the row-major array (cell (x, y) is element
// x + y * width), and the blocks in directories of DS_GRID_DIRECTORY consecutive blocks. Both are reference
// counted: a copy shares every directory; a write first gives the writer its own copy of a shared directory (which
// still shares the blocks it names) and then of a shared block. Whole-grid copies are cheap, and a history of
// copies costs memory in proportion to what changed: a block is a short run of one row, so a brush stroke splits
// off little more than the runs it paints, and a directory is a few rows' worth of block addresses. New and
// cleared grids share one directory naming one block filled with the value.
//
// A block whose cells are all plain numbers (kind real, no flags) keeps only the numbers: half the memory, and
// readers that want numbers take them without looking at kinds. Storing anything else in such a block turns it
// into a block of full cells first; what a cell reads back is the same either way.
//
// A block of numbers is written as 8-byte doubles. When a grid's blocks come to be shared (a copy, an undo
// snapshot) or a whole block is written at once (an image read in, a paint), its numbers are sealed into the
// smallest form that gives every one of them back bit for bit: whole numbers 0 .. 255, 0 .. 65535 or 0 .. 2^24 - 1
// (a colour) in one, two or three bytes, or 255ths (an alpha) in one byte; and a block whose cells all hold one
// number becomes the one block of that number every grid shares. A number that does not fit what a block holds
// makes it a block of doubles again.

constexpr int DS_GRID_BLOCK_SHIFT = 5;
constexpr int DS_GRID_BLOCK = 1 << DS_GRID_BLOCK_SHIFT;
constexpr int DS_GRID_DIRECTORY_SHIFT = 7;
constexpr int DS_GRID_DIRECTORY = 1 << DS_GRID_DIRECTORY_SHIFT;
constexpr int64_t DS_GRID_MAX_CELLS = int64_t(1) << 28;

// How a block keeps its cells.
enum DsBlockKind : uint8_t {
    DS_BLOCK_CELLS = 0,   // full cells
    DS_BLOCK_DOUBLES = 1, // numbers as doubles
    DS_BLOCK_U8 = 2,      // whole numbers 0 .. 255, a byte each
    DS_BLOCK_U16 = 3,     // whole numbers 0 .. 65535, two bytes each
    DS_BLOCK_U24 = 4,     // whole numbers 0 .. 2^24 - 1, three bytes each
    DS_BLOCK_255THS = 5,  // k / 255 for k in 0 .. 255, the byte k each
    DS_BLOCK_KINDS = 6
};
constexpr uint8_t DS_BLOCK_CELL_BYTES[DS_BLOCK_KINDS] = {16, 8, 1, 2, 3, 1};
// The number each byte of a block of 255ths stands for.
extern const std::array<double, 256> g_DsByte255ths;

// A block's cells: `cells`, `nums`, or the bytes of a sealed kind (`bytes`), as far as its kind needs. Blocks come
// from slabs of one kind each, which keep every block's reference count and flags apart from its cells: a scan over
// the cells reads nothing else, and blocks made one after another lie one after another. Blocks of full cells and
// of doubles lie on cache-line boundaries.
struct DsGridBlock {
    union {
        QNValue cells[DS_GRID_BLOCK];
        double nums[DS_GRID_BLOCK];
        uint8_t bytes[DS_GRID_BLOCK * 3];
    };
    DsBlockKind Kind() const;
    // The block holds numbers (of any kind), not full cells.
    bool Numbers() const { return Kind() != DS_BLOCK_CELLS; }
    // The block holds its numbers as doubles in `nums`.
    bool Doubles() const { return Kind() == DS_BLOCK_DOUBLES; }
};

// Number k of a sealed block (neither full cells nor doubles).
inline double Ds_SealedNumber(const DsGridBlock* b, DsBlockKind kind, int k) {
    const uint8_t* p = b->bytes;
    switch (kind) {
    case DS_BLOCK_U8: return p[k];
    case DS_BLOCK_U16: return (double)(p[2 * k] | (uint32_t)p[2 * k + 1] << 8);
    case DS_BLOCK_U24: return (double)(p[3 * k] | (uint32_t)p[3 * k + 1] << 8 | (uint32_t)p[3 * k + 2] << 16);
    default: return g_DsByte255ths[p[k]];
    }
}
// The DS_GRID_BLOCK numbers of a block of numbers (of any kind): its own for doubles, else written into `scratch`.
const double* Ds_BlockNumbers(const DsGridBlock* b, double* scratch);
// Number k of a block of numbers (of any kind).
inline double Ds_BlockNumber(const DsGridBlock* b, int k) {
    const DsBlockKind kind = b->Kind();
    return kind == DS_BLOCK_DOUBLES ? b->nums[k] : Ds_SealedNumber(b, kind, k);
}

constexpr size_t DS_GRID_SLAB_BYTES = 64 * 1024;

// What a slab keeps of each of its blocks.
struct DsGridBlockInfo {
    int32_t refs;      // directory entries naming the block
    uint8_t holdsRefs; // some cell may own a string, array or other counted payload
    uint8_t sealed;    // its numbers are in their smallest form (not written since)
    uint8_t shared;    // the one block of its number that grids share
    uint8_t pad;
};

struct DsGridSlabRun;

// A slab: DS_GRID_SLAB_BYTES aligned to its size, this record first, then what it keeps of each block (one
// DsGridBlockInfo per slot), then its blocks.
struct DsGridSlab {
    uint8_t kind;       // the DsBlockKind of its blocks
    uint8_t slotShift;  // log2 of its block size, 0 for a size that is no power of two
    uint16_t used;      // blocks handed out
    int32_t freeSlot;   // first slot of the chain of freed slots (linked through their cells), -1 when none
    int32_t freshSlot;  // first slot never handed out
    int32_t slots;      // slots in the slab
    DsGridSlab* prev;   // slabs of the kind with free slots
    DsGridSlab* next;
    DsGridSlabRun* run; // the run of slabs it was cut from
    DsGridBlockInfo* Info() { return reinterpret_cast<DsGridBlockInfo*>(this + 1); }
};

inline const DsGridSlab* Ds_SlabOf(const DsGridBlock* b) {
    return reinterpret_cast<const DsGridSlab*>(reinterpret_cast<uintptr_t>(b) & ~(uintptr_t)(DS_GRID_SLAB_BYTES - 1));
}
inline DsBlockKind DsGridBlock::Kind() const { return (DsBlockKind)Ds_SlabOf(this)->kind; }
// Bytes a block of each kind counts for: its cells and what its slab keeps of it.
constexpr size_t Ds_BlockBytes(DsBlockKind kind) {
    return DS_BLOCK_CELL_BYTES[kind] * (size_t)DS_GRID_BLOCK + sizeof(DsGridBlockInfo);
}
constexpr size_t DS_GRID_NUMBER_BLOCK_BYTES = Ds_BlockBytes(DS_BLOCK_DOUBLES);
constexpr size_t DS_GRID_CELL_BLOCK_BYTES = Ds_BlockBytes(DS_BLOCK_CELLS);

// DS_GRID_DIRECTORY blocks in order; entries past the grid's last block name the shared block of zeros (or the
// fill block) and are never read.
struct DsGridDirectory {
    int32_t refs; // grids naming the directory
    int32_t pad;
    DsGridBlock* blocks[DS_GRID_DIRECTORY];
};

// A cell a block of numbers can hold: kind real with no flags.
inline bool Ds_IsNumberCell(const QNValue& v) { return v.kind == VALUE_REAL && v.flags == 0; }

class CDS_Grid {
public:
    CDS_Grid(int width, int height);
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Sizes must have been validated with ValidSize; invalid sizes give a grid without cells.
    static bool ValidSize(int64_t width, int64_t height) {
        return width >= 0 && height >= 0 && width * height <= DS_GRID_MAX_CELLS;
    }
    void SetSize(int width, int height);
    void Free() { SetSize(0, 0); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool InBounds(int x, int y) const { return (unsigned)x < (unsigned)m_width && (unsigned)y < (unsigned)m_height; }

    // Unchecked cell access; the caller has checked the coordinates. The cell comes as a plain copy: what it
    // holds stays the grid's (valid until the cell is written), so it is neither released nor kept as is.
    QNValue Get(int x, int y) const {
        size_t i = (size_t)y * (size_t)m_width + (size_t)x;
        size_t k = i >> DS_GRID_BLOCK_SHIFT;
        if (k != m_readIndex) Remember(k);
        const int j = (int)(i & (DS_GRID_BLOCK - 1));
        if (m_readKind == DS_BLOCK_DOUBLES) return QNValue_MakeReal(m_readBlock->nums[j]);
        if (m_readKind == DS_BLOCK_CELLS) return m_readBlock->cells[j];
        return QNValue_MakeReal(Ds_SealedNumber(m_readBlock, m_readKind, j));
    }
    void SetCell(int x, int y, const QNValue* v) {
        size_t i = (size_t)y * (size_t)m_width + (size_t)x;
        if ((i >> DS_GRID_BLOCK_SHIFT) == m_writeIndex && Ds_IsNumberCell(*v)) {
            m_writeBlock->nums[i & (DS_GRID_BLOCK - 1)] = v->val;
            return;
        }
        SetCellSlow(i, v);
    }
    void CellOp(int op, int x, int y, const QNValue* v);
    void CellOpChecked(int id, int op, int x, int y, const QNValue* v);
    void Clear(const QNValue* v);
    // Every cell becomes a plain number, a block at a time in row-major order: fill(ctx, first, count, out) writes
    // the numbers of cells first .. first + count - 1 into out. Each block is sealed as it is written: one whose
    // numbers are, bit for bit, those of the block before it, or all one number, shares that block or the grids'
    // block of that number (a run of one colour costs one block). False, the grid unchanged, when memory ran out.
    bool FillNumbers(void (*fill)(void* ctx, int64_t first, int count, double* out), void* ctx);
    // The cells of block k become the numbers given, all DS_GRID_BLOCK of them (those past the
    // grid's last cell are never read): the block stays where they are its own numbers bit for bit, the block
    // *reuse is shared where they are that block's (a run of blocks of one value costs one block), else a sealed
    // block holds them, and *reuse names what the grid holds at k now. False, the block unchanged, when memory
    // ran out.
    bool SetBlockNumbers(int k, const double* numbers, const DsGridBlock** reuse);
    void Copy(const CDS_Grid* src);
    void Resize(int width, int height);
    void RegionOp(int op, int x1, int y1, int x2, int y2, const QNValue* v);
    void DiskOp(int op, double x, double y, double r, const QNValue* v);
    void GridRegionOp(int op, const CDS_Grid* src, int x1, int y1, int x2, int y2, int x, int y);
    double RegionSum(int x1, int y1, int x2, int y2) const;
    double RegionMean(int x1, int y1, int x2, int y2) const;
    void RegionMax(QNValue* result, int x1, int y1, int x2, int y2) const;
    void RegionMin(QNValue* result, int x1, int y1, int x2, int y2) const;
    double DiskSum(double x, double y, double r) const;
    double DiskMean(double x, double y, double r) const;
    void DiskMax(QNValue* result, double x, double y, double r) const;
    void DiskMin(QNValue* result, double x, double y, double r) const;
    double RegionValueExists(int x1, int y1, int x2, int y2, const QNValue* v) const;
    double RegionValueX(int x1, int y1, int x2, int y2, const QNValue* v) const;
    double RegionValueY(int x1, int y1, int x2, int y2, const QNValue* v) const;
    double DiskValueExists(double x, double y, double r, const QNValue* v) const;
    double DiskValueX(double x, double y, double r, const QNValue* v) const;
    double DiskValueY(double x, double y, double r, const QNValue* v) const;
    void SortColumn(int column, bool ascending);
    void Shuffle();
    void Mark(TDsValueVisitor visit, void* ctx) const;
    std::string WriteText() const;
    bool ReadText(const char* text, bool legacy);

    // The cell blocks in row-major order. A block shared with another grid is never written in place, so two
    // grids holding the same block at an index hold the same cells there; the same holds for directories, whose
    // directory d names blocks d * DS_GRID_DIRECTORY onwards.
    int BlockCount() const { return m_blockCount; }
    const DsGridBlock* Block(int b) const { return m_dirs[b >> DS_GRID_DIRECTORY_SHIFT]->blocks[b & (DS_GRID_DIRECTORY - 1)]; }
    int DirectoryCount() const { return m_dirCount; }
    const DsGridDirectory* Directory(int d) const { return m_dirs[d]; }

    // Bytes of cell blocks this grid holds alone (not shared with another grid).
    size_t UnsharedBlockBytes() const;
    // Blocks alive in all grids, and their bytes; directories' bytes apart.
    static int64_t LiveBlockCount();
    static int64_t LiveBlockBytes();
    static int64_t LiveDirectoryBytes();
    // Bytes of the slabs the blocks come from, used or not.
    static int64_t LiveSlabBytes();

private:
    DsGridBlock* Unshare(DsGridBlock* b);
    DsGridDirectory* UnshareDirectory(DsGridDirectory* d);
    void SetCellSlow(size_t i, const QNValue* v);
    // Forgets the blocks remembered for reading and writing: their directories were shared or replaced.
    void Forget() const {
        m_readIndex = m_writeIndex = SIZE_MAX;
        m_readBlock = m_writeBlock = nullptr;
        m_readKind = DS_BLOCK_CELLS;
    }
    void Remember(size_t k) const {
        m_readIndex = k;
        m_readBlock = m_dirs[k >> DS_GRID_DIRECTORY_SHIFT]->blocks[k & (DS_GRID_DIRECTORY - 1)];
        m_readKind = m_readBlock->Kind();
    }
    void SetSlow(DsGridBlock*& b, int k, const QNValue* v);
    // Seals the blocks of directory d that this grid alone holds and that were written since they were sealed.
    void SealDirectory(int d) const;
    void ReleaseBlocks();
    void FillShared(const QNValue* v);
    void MinMax(QNValue* result, bool max, bool disk, int x1, int y1, int x2, int y2, double cx, double cy,
                double r, const char* warning) const;
    template <class F> void VisitRegion(int x1, int y1, int x2, int y2, F f) const;
    template <class F> void VisitDisk(double x, double y, double r, F f) const;

    int m_width = 0;
    int m_height = 0;
    int m_blockCount = 0;
    int m_dirCount = 0;
    DsGridDirectory** m_dirs = nullptr;
    // Row scans read and write one block many times over: the block last read (and its kind), and the block of
    // doubles last written, which this grid alone holds (in a directory it alone holds) until a copy shares it.
    mutable size_t m_readIndex = SIZE_MAX;
    mutable const DsGridBlock* m_readBlock = nullptr;
    mutable DsBlockKind m_readKind = DS_BLOCK_CELLS;
    mutable size_t m_writeIndex = SIZE_MAX;
    mutable DsGridBlock* m_writeBlock = nullptr;
};

// ---------------------------------------------------------------------------------------------------------------
// Priority queues

class CDS_Priority {
public:
    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const QNValue* v, const QNValue* priority);
    void ChangePriority(const QNValue* v, const QNValue* priority);
    QNValue* FindPriority(const QNValue* v);
    QNValue* FindMin();
    QNValue* FindMax();
    void DeleteValue(const QNValue* v);
    void DeleteMin(QNValue* result);
    void DeleteMax(QNValue* result);
    // The value and priority at a storage position, or null.
    QNValue* ValueAt(int i) { return i >= 0 && i < m_count ? &m_values[i] : nullptr; }
    QNValue* PriorityAt(int i) { return i >= 0 && i < m_count ? &m_priorities[i] : nullptr; }
    int Size() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    void Clear();
    void Copy(const CDS_Priority* src);
    void Mark(TDsValueVisitor visit, void* ctx) const;
    std::string WriteText() const;
    bool ReadText(const char* text, bool legacy);

private:
    int Best(bool max) const;
    void DeleteAt(int b, QNValue* result);
    int m_count = 0;
    int m_capacity = 0; // both arrays share one capacity
    QNValue* m_values = nullptr;
    QNValue* m_priorities = nullptr;
};

// ---------------------------------------------------------------------------------------------------------------
// Id tables and the lock

enum DsKind { ds_type_map = 1, ds_type_list = 2, ds_type_stack = 3, ds_type_queue = 4, ds_type_grid = 5,
              ds_type_priority = 6 };

template <class T> struct DsIdTable {
    int capacity = 0;
    T** slots = nullptr;
    int count = 0;
    // Every slot below this one is taken: the search for a free id starts here, so making many structures one
    // after another does not scan the taken ids again each time.
    int firstFree = 0;

    // Lowest free id first; the table grows by 16 slots and never shrinks.
    int NewId();
    T* Get(int id) const { return (id >= 0 && id < count) ? slots[id] : nullptr; }
    bool Inside(int id) const { return id >= 0 && id < count; }
    // Empties a slot (the structure is the caller's to delete); its id is free again.
    void Free(int id) {
        slots[id] = nullptr;
        if (id < firstFree) firstFree = id;
    }
};

extern DsIdTable<CDS_Map> g_DsMaps;
extern DsIdTable<CDS_List> g_DsLists;
extern DsIdTable<CDS_Stack> g_DsStacks;
extern DsIdTable<CDS_Queue> g_DsQueues;
extern DsIdTable<CDS_Grid> g_DsGrids;
extern DsIdTable<CDS_Priority> g_DsPriorities;

void DsMutex_Lock();
void DsMutex_Unlock();
struct DsMutexHold {
    DsMutexHold() { DsMutex_Lock(); }
    ~DsMutexHold() { DsMutex_Unlock(); }
    DsMutexHold(const DsMutexHold&) = delete;
    DsMutexHold& operator=(const DsMutexHold&) = delete;
};

int DsMap_NewId();
int DsList_NewId();
int DsStack_Create();
// Negative or too large sizes give a grid without cells (and a console line).
int DsGrid_Create(int width, int height);
int DsQueue_NewId();
int DsPriority_NewId();
CDS_Stack** DsStack_GetTable(int* count);
CDS_Queue** DsQueue_GetTable(int* count);
CDS_Priority** DsPriority_GetTable(int* count);
CDS_Grid** DsGrid_GetTable(int* count);

// Destroys a list or map by id (nested marked structures with it) and frees the id; false when there is none.
bool DsList_DestroyId(int id);
bool DsMap_DestroyId(int id);

// ---------------------------------------------------------------------------------------------------------------
// Result maps and engine-side wrappers

int DsMap_CreateFromPairs(int count, ...);
bool DsMap_AddReal(int id, const char* key, double value);
CDS_Map* DsMap_Get(int id);
bool DsMap_AddRealLocked(int id, const char* key, double value);
bool DsMap_AddStringLocked(int id, const char* key, const char* text);
void Ds_DestroyAll();
// Run at the end of Ds_DestroyAll: the request layers reset async_load and the network event map id there.
extern void (*g_pfnDsAfterDestroyAll)();
// Lets the garbage collector mark the script objects held in every structure (once, at start-up).
void Ds_InstallCollectorRoots();

// ---------------------------------------------------------------------------------------------------------------
// Reporting. Runtime errors of the builtins and console lines go through these; tests may install hooks.

void Ds_Error(const char* message, bool fatal = false);
void Ds_Console(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
typedef void (*TDsTextHook)(const char* text);
TDsTextHook Ds_SetErrorHook(TDsTextHook hook);
TDsTextHook Ds_SetConsoleHook(TDsTextHook hook);

// Run-time checks of the direct grid accessors and the mixed-kind warnings (on unless release mode).
extern bool g_DsChecksEnabled;
