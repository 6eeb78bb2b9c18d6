// POSIX file-system layer under the file sandbox: literal operating-system names, no mapping.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Platform_Files {

std::string CurrentDirectory();          // no trailing separator (except for "/")
std::string ExecutableDirectory();       // ends with '/'
std::string TempDirectory();             // $TMPDIR or /tmp, no trailing separator

bool IsRegularFile(const char* path);    // follows symbolic links
bool IsDirectory(const char* path);      // follows symbolic links
bool Exists(const char* path);
bool IsDevice(const char* path);         // a character or block device (follows symbolic links)
bool IsReadable(const char* path);       // the process may read it
bool IsExecutable(const char* path);     // the process may run it
bool IsWritable(const char* path);       // the process may write it
bool IsSymbolicLink(const char* path);   // the name itself is a link

// Attribute bits as the script constants name them: read-only 1, hidden 2, directory 16, archive 32.
// -1 when the name does not exist.
int Attributes(const char* path);

bool CreateDirectory(const char* path);  // one level; true when it exists afterwards
// Deletes a folder and everything below it. Symbolic links inside are removed as links, never followed.
bool DeleteTree(const char* path);
bool DeleteFile(const char* path);
bool Rename(const char* from, const char* to); // false when the destination exists (it is never replaced)

// Writes the bytes to a new uniquely named file beside path and renames it into place; false on any failure
// (the old file, if any, is then left untouched).
bool WriteFileAtomic(const char* path, const void* data, size_t size);

// A file written over time (a recording) that replaces path only when it is complete: the bytes go to a new
// uniquely named file beside path ("<path>.partXXXXXX"), and path is not touched until CommitPartFile. A program
// ended before the commit leaves path as it was and the part file with what was written.
struct PartFile {
    std::FILE* file = nullptr;
    std::string temp;   // the part file's name
    std::string target; // the name it replaces (where a link at path points)
};
// False (nothing made) when the part file cannot be made or path names a folder.
bool OpenPartFile(const char* path, PartFile* out);
// Closes the part file, makes its bytes durable and renames it over its target; false when a step fails, and then
// the part file stays under its own name with its bytes. The record is emptied either way.
bool CommitPartFile(PartFile* part);
// Closes the part file and leaves it under its own name with what was written; the target is not touched. The
// record is emptied.
void ClosePartFile(PartFile* part);

// Operations on a name relative to a root folder (the save area) that never follow a symbolic link below the
// root: a link met on the way, or as the name itself, makes them fail (a link is deleted as a link). ".." is
// refused. Writes and renames create the missing folders on the way.
int OpenParentUnder(const char* root, const char* relative, std::string* leaf, bool create); // folder fd or -1
bool WriteFileAtomicUnder(const char* root, const char* relative, const void* data, size_t size);
bool DeleteFileUnder(const char* root, const char* relative);
bool DeleteTreeUnder(const char* root, const char* relative);
bool CreateDirectoryUnder(const char* root, const char* relative);
bool RenameUnder(const char* root, const char* from, const char* to); // never replaces

struct DirEntry {
    std::string name;
    bool isDirectory;
    int attributes;
};
// Entries of a folder except "." and "..", in the order the system gives them; false when it cannot be read.
bool ListDirectory(const char* path, std::vector<DirEntry>& out);

} // namespace Platform_Files
