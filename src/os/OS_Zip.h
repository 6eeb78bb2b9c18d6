// Reading zip archives over libzip, which is loaded by the first archive opened rather than at program start.
#pragma once
#include <cstdint>
#include <string>

namespace Platform_Zip {

// Loads the zip library; the empty text once it is there, otherwise why it cannot be used. Later calls give the
// first call's answer.
std::string Load();

struct Archive;
// The archive at path opened for reading (loading the library first); null when it cannot be opened.
Archive* Open(const char* path);
int64_t EntryCount(Archive* a);
// The entry's name as stored; null when the entry has none.
const char* EntryName(Archive* a, int64_t index);
// The entry's uncompressed size; false when the archive does not give it.
bool EntrySize(Archive* a, int64_t index, uint64_t* size);
// Reads the entry from its start into out, at most size bytes; the bytes read (fewer when the entry is shorter
// or cannot be read).
uint64_t ReadEntry(Archive* a, int64_t index, void* out, uint64_t size);
void Close(Archive* a);

} // namespace Platform_Zip
