/*
 * Splits path text, tests and makes folders, and starts programs through Platform_Files and
 * Platform_Process. The path helpers work on the text alone and take a null name as empty, while
 * the folder calls ask the file system. Folder chains are built from the outermost folder inwards
 * by recursion. Both process calls turn their argument text into words with File_SplitArguments
 * and hand Spawn a vector. The one state kept between calls is g_tempDir, which stays empty until
 * File_GetTempDirectory has run.
 */
#include "Support/Support_File.h"
#include "os/OS_Files.h"
#include "os/OS_Process.h"
#include "Support/Support_Various.h"
#include "os/OS_Threads.h"
#include <cstring>

namespace {
std::string g_tempDir;

// Index of the later of the two kinds of separator, so "a\b/c" gives 3; npos when the name has
// neither.
size_t LastSeparator(const char* s) {
    const char* a = std::strrchr(s, '/');
    const char* b = std::strrchr(s, '\\');
    const char* p = a > b ? a : b;
    return p ? (size_t)(p - s) : std::string::npos;
}
} // namespace

std::string File_GetDirectory(const char* name) {
    if (!name) return {};
    size_t i = LastSeparator(name);
    if (i == std::string::npos || i == 0) return {};
    return std::string(name, i);
}

std::string File_GetName(const char* name) {
    if (!name) return {};
    size_t i = LastSeparator(name);
    return i == std::string::npos ? std::string(name) : std::string(name + i + 1);
}

std::string File_GetExtension(const char* name) {
    if (!name) return {};
    const char* dot = std::strrchr(name, '.');
    return dot ? std::string(dot) : std::string();
}

std::string File_GetDrive(const char* name) {
    // Only names written for another system carry a drive letter; report it as that system's splitter would.
    if (name && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':')
        return std::string(name, 2);
    return {};
}

// Drops one separator at most, and a text of a single character is kept so that "/" does not
// become empty.
void File_TrimTrailingBackslash(std::string& name) {
    if (name.size() >= 2 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
}

bool File_IsDotEntry(const char* name) {
    return name && (!std::strcmp(name, ".") || !std::strcmp(name, ".."));
}

bool File_Exists(const char* name) {
    // Anything that is there but a folder or a device.
    if (Platform_Files::Attributes(name) == -1) return false;
    return !Platform_Files::IsDirectory(name) && !Platform_Files::IsDevice(name);
}

bool File_DirectoryExists(const char* name) { return Platform_Files::IsDirectory(name); }

bool File_CreateDirectory(const char* name) { return Platform_Files::CreateDirectory(name); }

// Makes the missing parents first, then the folder itself. An existing folder ends the recursion
// with true, and a parent that fails stops the chain before anything below it is tried.
bool File_CreateDirectoryChain(const char* name) {
    if (!name || !*name) return false;
    std::string s(name);
    for (char& c : s)
        if (c == '\\') c = '/';
    File_TrimTrailingBackslash(s);
    if (s.size() <= 2 || File_DirectoryExists(s.c_str())) return true;
    std::string parent = File_GetDirectory(s.c_str());
    // File_GetDirectory gives "" for a separator in first place, so the root is put back here:
    // "/data" has the parent "/", which the length test above accepts.
    if (parent.empty() && s[0] == '/') parent = "/";
    if (parent != s) {
        if (parent.empty() || !File_CreateDirectoryChain(parent.c_str())) return false;
    }
    return File_CreateDirectory(s.c_str());
}

void File_CreatePathForFile(const char* fileName) {
    if (!fileName) return;
    std::string s(fileName);
    size_t i = s.rfind('\\');
    if (i == std::string::npos) i = s.rfind('/');
    if (i == std::string::npos) return;
    s.resize(i);
    if (s.empty()) return;
    File_CreateDirectoryChain(s.c_str());
}

bool File_DeleteDirectory(const char* name) {
    if (!name) return false;
    std::string s(name);
    for (char& c : s)
        if (c == '\\') c = '/';
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return Platform_Files::DeleteTree(s.c_str());
}

std::string File_GetCurrentDirectory() { return Platform_Files::CurrentDirectory(); }

// Returns a reference to the kept text, so a later call also changes what earlier references show.
// The text ends with "/", ready for a file name to be appended.
const std::string& File_GetTempDirectory() {
    g_tempDir = Platform_Files::TempDirectory() + "/";
    return g_tempDir;
}

const std::string& File_TempDirectory() { return g_tempDir; }

void File_Shutdown() {}

// Walks the text once, collecting the current word in cur. For example, a "b c" "" gives three
// words: a, b c and an empty one. A quote left open runs to the end of the text.
std::vector<std::string> File_SplitArguments(const char* text) {
    std::vector<std::string> out;
    if (!text) return out;
    std::string cur;
    bool inWord = false, quoted = false;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        // Tested before the plain quote, so \" adds a quote character without opening or closing a
        // group. A backslash before another character is kept as it stands.
        if (c == '\\' && p[1] == '"') {
            cur += '"';
            inWord = true;
            ++p;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            // inWord rather than the length of cur decides, so "" yields an empty word while a run
            // of spaces yields none.
            if (inWord) out.push_back(cur);
            cur.clear();
            inWord = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    if (inWord) out.push_back(cur);
    return out;
}

bool File_CreateProcess(const char* program, const char* arguments, const char* dir, bool wait) {
    if (!program || !*program) return false;
    std::vector<std::string> argv{program};
    for (auto& a : File_SplitArguments(arguments)) argv.push_back(a);
    int pid = Platform_Process::Spawn(argv, dir);
    if (pid <= 0) return false;
    if (!wait) {
        // Nobody waits for this process later, so it is detached at once.
        Platform_Process::Detach(pid);
        return true;
    }
    // The window keeps taking its messages while the game waits: each 50 ms wait pumps them.
    while (Platform_Process::IsRunning(pid)) Thread_SleepMicroseconds(50000);
    // True says that the program was started; its exit code is not looked at, even after waiting.
    return true;
}

bool File_ShellExecute(const char* file, const char* parameters, const char* dir) {
    if (!file || !*file) return false;
    std::vector<std::string> argv;
    // A bare name is the file in the current folder (never a program of the same name found on the search path),
    // and a name that begins with "-" is never read as an option of the opener.
    std::string name = file;
    if (name.find('/') == std::string::npos && Platform_Files::Exists(file)) name = "./" + name;
    if (Platform_Files::IsRegularFile(file) && Platform_Files::IsExecutable(file)) {
        argv.push_back(name);
        for (auto& a : File_SplitArguments(parameters)) argv.push_back(a);
    } else {
        // Reached with a leading "-" when the name holds a "/" or is not in the current folder;
        // "-d/x" becomes "./-d/x". The parameters are not used on this branch.
        if (name[0] == '-') name = "./" + name;
        argv = {"xdg-open", name};
    }
    int pid = Platform_Process::Spawn(argv, dir);
    if (pid <= 0) return false;
    Platform_Process::Detach(pid);
    return true;
}
