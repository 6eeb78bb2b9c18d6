// File-system support for the engine: path splitting, literal-name tests, folder chains and processes.
// Nothing here applies the sandbox; callers map names first.
#pragma once
#include <string>
#include <vector>

// Path text ("\" and "/" both separate folders).
std::string File_GetDirectory(const char* name);  // before the last separator; "" when none or it is first
std::string File_GetName(const char* name);       // after the last separator, or the whole name
std::string File_GetExtension(const char* name);  // from the last '.', dot included, or ""
std::string File_GetDrive(const char* name);      // "C:" style drive part; "" on this system
void File_TrimTrailingBackslash(std::string& name);
bool File_IsDotEntry(const char* name);

// Literal names.
bool File_Exists(const char* name);
bool File_DirectoryExists(const char* name);
bool File_CreateDirectory(const char* name);
bool File_CreateDirectoryChain(const char* name);
void File_CreatePathForFile(const char* fileName);
// Deletes a folder with everything in it; symbolic links inside are removed, never followed.
bool File_DeleteDirectory(const char* name);
std::string File_GetCurrentDirectory();
// Reads the temporary folder afresh and keeps it; File_TempDirectory gives the kept text (empty before the first
// read).
const std::string& File_GetTempDirectory();
const std::string& File_TempDirectory();
// Called once at shut-down; there is nothing of the file module to release.
void File_Shutdown();

// Splits an argument text into words: white space separates, double quotes group, \" is a quote.
std::vector<std::string> File_SplitArguments(const char* text);

// Starts a program with an argument vector (never through a shell), in folder dir when given. With wait set,
// waits 50 ms at a time until the program ends, the window messages pumped after each wait
// (Support_SetMessagePump). False when it could not be started.
bool File_CreateProcess(const char* program, const char* arguments, const char* dir, bool wait);
// Opens a document: an executable file is started with the parameters, anything else goes to xdg-open.
bool File_ShellExecute(const char* file, const char* parameters, const char* dir);
