// Large blocks on pages of their own.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Platform_Memory {

// Blocks of at least kLargeBlockBytes, on pages of their own that start on a large-page boundary and are asked to
// be backed by the system's large pages where they span them whole: such a block is filled with a few page faults
// instead of one per 4 KB. Freed blocks are kept, a few images' worth, for the next ones asked for (memory the
// system has backed already); the rest goes back to the system. With clear the memory reads as zero until written;
// without, a block made from a kept one holds what its last user left there (for callers that write every byte
// before reading it). Null when the system refuses the memory.
constexpr size_t kLargeBlockBytes = size_t{4} << 20;
// The system's large page.
constexpr size_t kLargePageBytes = size_t{2} << 20;
void* AllocLargeBlock(size_t bytes, bool clear = true);
// Backs up to `bytes` of large pages (in chunks of kBackedAheadChunkBytes, no more than the kept blocks may hold)
// and keeps them for the next blocks asked for, which then find memory the system has already backed and cleared:
// each fresh large page costs its first writer a fault and the system's clearing of it, often more than a
// millisecond. Such a block reads as zero without being cleared again. Kept blocks are given back as freed ones
// are (the oldest first once more would be kept).
constexpr size_t kBackedAheadChunkBytes = size_t{6} << 20;
void BackLargeBlocks(size_t bytes);
// The same on a thread of its own, returning at once (for a program about to make its first images while it
// readies other things): blocks asked for before a chunk is ready are made as usual.
void BackLargeBlocksAhead(size_t bytes);
// Stops backing ahead and gives back every block kept, freed ones too, and the heap's free pages (once a program's
// start is over: its images are made, and what the start freed is not what a program at rest should hold).
void GiveBackKept();
// Gives a block from AllocLargeBlock back to the system; bytes as asked for.
void FreeLargeBlock(void* p, size_t bytes);
// The bytes such blocks hold now.
uint64_t LargeBlockBytesInUse();
// The bytes kept for the next blocks (freed ones and those backed ahead).
uint64_t LargeBlockBytesKept();
// Backs the whole pages inside bytes from p, mapped already, with memory in one request, as the first write to
// each would, leaving what they hold unchanged: a buffer of small pages about to be written whole then costs no
// page fault per 4 KB. False when the system cannot (the pages are then backed at their first write, as before).
bool BackPagesForWriting(void* p, size_t bytes);
// Gives the whole pages inside bytes from p (private memory of this process's own, such as a large block) that hold
// only zero bytes back to the system: they read as zero again, backed afresh when next written. For an image written
// once whose empty parts would otherwise hold memory. The bytes given back.
size_t GiveBackZeroPages(void* p, size_t bytes);

} // namespace Platform_Memory
