// TFile: the file-access extension the editor calls to test, create, copy and move files outside its save area.
// Every function answers the real 1 for success (or true) and 0 otherwise.
#include "TFile_Core.h"

#define TF_EXPORT extern "C" __attribute__((visibility("default")))

TF_EXPORT double TF_file_exists(const char* name) { return TFile::FileExists(name) ? 1 : 0; }
TF_EXPORT double TF_directory_exists(const char* name) { return TFile::DirectoryExists(name) ? 1 : 0; }
TF_EXPORT double TF_directory_create(const char* name) { return TFile::DirectoryCreate(name) ? 1 : 0; }
TF_EXPORT double TF_file_copy(const char* from, const char* to) { return TFile::FileCopy(from, to) ? 1 : 0; }
TF_EXPORT double TF_file_move(const char* from, const char* to) { return TFile::FileMove(from, to) ? 1 : 0; }

// The same functions under the names scripts call them by.
TF_EXPORT double tf_file_exists(const char* name) { return TF_file_exists(name); }
TF_EXPORT double tf_directory_exists(const char* name) { return TF_directory_exists(name); }
TF_EXPORT double tf_directory_create(const char* name) { return TF_directory_create(name); }
TF_EXPORT double tf_file_copy(const char* from, const char* to) { return TF_file_copy(from, to); }
TF_EXPORT double tf_file_move(const char* from, const char* to) { return TF_file_move(from, to); }
