// The file operations of the TFile library. Names are UTF-8 and take '\' as well as '/' as the separator.
#pragma once

namespace TFile {
bool FileExists(const char* name);      // a regular file (not a folder)
bool DirectoryExists(const char* name);
// Creates the folder and any missing folders above it; true when the folder exists afterwards.
bool DirectoryCreate(const char* name);
// Copies a regular file's contents and permission bits, replacing the target; the target is written under a
// temporary name in its folder and renamed into place. Copying a file onto itself leaves it as it is.
bool FileCopy(const char* from, const char* to);
// Moves a regular file, replacing the target. Across file systems it is copied, then the original deleted (and
// the copy removed again when the original cannot be). Moving a file onto itself leaves it in place.
typedef int (*TRename)(const char* from, const char* to);
bool FileMove(const char* from, const char* to, TRename renameFile = nullptr);
}
