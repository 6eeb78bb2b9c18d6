// The file operations of the TFile library. Names are UTF-8 and take '\' as well as '/' as the separator.
#pragma once
#include <string>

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

// The name with every '\' turned into '/'.
std::string Normal(const char* name);
// Writes a whole file under a temporary name in its folder, synced, then renamed into place.
bool WriteWholeFile(const std::string& path, const std::string& contents);

// Attribute bits as scripts know them.
enum { ATTR_READONLY = 1, ATTR_HIDDEN = 2, ATTR_DIRECTORY = 16, ATTR_ARCHIVE = 32 };
// The attributes of a file or folder (hidden: the name starts with '.'; archive: a regular file); -1 when there is
// none of that name.
int FileGetAttributes(const char* name);
// Only the read-only bit can be set or cleared: it takes away or gives back the owner's write permission.
bool FileSetAttributes(const char* name, int attributes);
double FileGetSize(const char* name);   // a regular file's size in bytes, -1 for anything else
bool FileDelete(const char* name);      // a file or a symbolic link, never a folder
// Renames a file or folder; an existing target is never replaced.
bool FileRename(const char* from, const char* to);
bool DirectoryRename(const char* from, const char* to);
// Deletes a folder with everything in it. Symbolic links are removed as links: what they point to is never
// entered nor deleted, even when a link replaces a folder while the delete runs.
bool DirectoryDelete(const char* name);
// Copies a folder's tree into the target folder (made when missing; files there of the same names are replaced).
// Symbolic links are copied as links, never followed. A target inside the source is refused.
bool DirectoryCopy(const char* from, const char* to);
// Moves a folder to a name that does not exist yet; across file systems it is copied, then the original deleted.
bool DirectoryMove(const char* from, const char* to, TRename renameFolder = nullptr);
bool SetWorkingDirectory(const char* name);
std::string GetWorkingDirectory();
}
