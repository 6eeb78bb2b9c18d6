/*
 * Gives callers numbered handles to text and binary files, one running folder search and one ini
 * file, all kept in a single global state. Opening stores an entry in a shared table and returns
 * its number; later calls look that number up together with the expected kind, so a text handle
 * fails in a binary call. A text file written whole goes to a temporary name and takes its real
 * name at close. The ini is read into memory when opened, edited there, and written back at close
 * or when the state is destroyed, provided something changed.
 */
#include "TFile_Open.h"
#include "TFile_Core.h"
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
enum Kind { KIND_TEXT, KIND_BIN };

// Text files use `text`, binary files use `fd`. `temp` is filled just for a file written whole; an
// appended file has `writing` set but `temp` empty, which is how CloseFile tells the two apart.
struct OpenFile {
    Kind kind;
    FILE* text = nullptr; // text files
    bool writing = false;
    std::string path, temp; // a text file written whole: its name and the temporary name it is written under
    int fd = -1;            // binary files
};

// Once an ini is open, sections[0] exists and holds the lines above the first header, even if
// there are none. Code that handles it specially compares addresses, because a "[]" header further
// down also has an empty name.
struct Ini {
    struct Line {
        std::string raw;        // the line as read; empty once the key's value is set
        std::string key, value; // a key line's key and value
        bool isKey = false;
    };
    struct Section {
        std::string name; // empty for the lines before the first section
        std::vector<Line> lines;
    };
    bool open = false, changed = false;
    std::string path;
    std::vector<Section> sections;
};

struct State {
    std::map<long long, OpenFile> files;
    // Starts at 1 because the open functions return 0 for failure.
    long long next = 1;
    DIR* find = nullptr;
    std::string findPattern;
    Ini ini;
    ~State(); // the library unloads: files are closed and the ini written
};
State g_state;

bool Refuse(int error) {
    errno = error;
    return false;
}

// Handles arrive as doubles, so fractions, NaN and values above 2^53, where doubles no longer hold
// each whole number, are turned away before the cast. The pointer leads into the map and is valid
// until that entry is erased.
OpenFile* Find(double handle, Kind kind) {
    if (!std::isfinite(handle) || handle < 1 || handle > 9007199254740992.0 || handle != std::floor(handle)) {
        errno = EBADF;
        return nullptr;
    }
    auto it = g_state.files.find((long long)handle);
    if (it == g_state.files.end() || it->second.kind != kind) {
        errno = EBADF;
        return nullptr;
    }
    return &it->second;
}

// Numbers are not reused after a close, so a stale handle fails in Find instead of reaching a
// newer file.
double Add(OpenFile file) {
    long long handle = g_state.next++;
    g_state.files.emplace(handle, std::move(file));
    return (double)handle;
}

// A file written whole is flushed, synced and closed before the rename, so the target name never
// points to half-written contents. If a step fails, the temporary file is removed and the old
// target stays as it was.
bool CloseFile(OpenFile& f) {
    if (f.kind == KIND_BIN) return close(f.fd) == 0;
    bool ok = true;
    if (f.writing) ok = fflush(f.text) == 0 && fsync(fileno(f.text)) == 0;
    // fclose stands left of `&& ok` so that the stream is released even when the flush or sync
    // failed.
    ok = fclose(f.text) == 0 && ok;
    if (f.temp.empty()) return ok;
    if (ok && rename(f.temp.c_str(), f.path.c_str()) == 0) return true;
    int error = errno;
    unlink(f.temp.c_str());
    return Refuse(error);
}

bool Close(double handle, Kind kind) {
    OpenFile* f = Find(handle, kind);
    if (!f) return false;
    bool ok = CloseFile(*f);
    // The entry goes even when closing failed, as its stream or descriptor can't be used again.
    g_state.files.erase((long long)handle);
    return ok;
}

// Text and binary files count towards the same limit; the folder search and the ini do not.
bool RoomForAnother() { return (int)g_state.files.size() < TFile::kMaxOpenFiles || Refuse(EMFILE); }

FILE* Reading(double handle) {
    OpenFile* f = Find(handle, KIND_TEXT);
    return f && !f->writing ? f->text : nullptr;
}

FILE* Writing(double handle) {
    OpenFile* f = Find(handle, KIND_TEXT);
    return f && f->writing ? f->text : nullptr;
}

// Looks at the next character without consuming it. One character of pushback is what C
// guarantees, so read it before pushing anything else back.
int Peek(FILE* f) {
    int c = fgetc(f);
    if (c != EOF) ungetc(c, f);
    return c;
}

// Cuts blanks at both ends and keeps those inside: " a b\t" gives a = 1, b = 3 and so "a b". A
// string of blanks alone finds no start and gives an empty string.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Lines that were not set are written from `raw`, so comments and spacing survive: " Speed = 5"
// stays as it is, but becomes "Speed=7" once set to 7. `changed` is cleared after a successful
// write, so a failed one can be tried again.
bool WriteIni() {
    Ini& ini = g_state.ini;
    if (!ini.changed) return true;
    std::string text;
    for (const Ini::Section& s : ini.sections) {
        if (&s != &ini.sections.front() || !s.name.empty()) text += "[" + s.name + "]\n";
        for (const Ini::Line& l : s.lines) text += (l.raw.empty() && l.isKey ? l.key + "=" + l.value : l.raw) + "\n";
    }
    if (!TFile::WriteWholeFile(ini.path, text)) return false;
    ini.changed = false;
    return true;
}

// Files still open for whole writing are renamed into place here, just as an explicit close would
// do.
State::~State() {
    for (auto& f : files) CloseFile(f.second);
    if (find) closedir(find);
    if (ini.open) WriteIni();
}
} // namespace

namespace TFile {
// Whole numbers below 1e15 are printed without fraction or exponent. Others get 15 significant
// digits, which hides binary rounding: 0.1 + 0.2 gives "0.3", and 1e15 gives "1e+15".
std::string NumberText(double value) {
    char text[64];
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        snprintf(text, sizeof text, "%.0f", value);
    else
        snprintf(text, sizeof text, "%.15g", value);
    return text;
}

double TextOpen(const char* name, TextMode mode) {
    std::string path = Normal(name);
    if (path.empty()) return Refuse(ENOENT), 0;
    if (!RoomForAnother()) return 0;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Refuse(EISDIR), 0;
    OpenFile f;
    f.kind = KIND_TEXT;
    f.writing = mode != TEXT_READ;
    if (mode == TEXT_WRITE) {
        f.path = path;
        // The temporary file sits in the target's folder, so the rename at close stays within one
        // file system.
        f.temp = path + ".tfwrite-XXXXXX";
        int fd = mkostemp(&f.temp[0], O_CLOEXEC);
        if (fd < 0) return 0;
        // mkostemp creates the file readable and writable by its owner alone, so the mode of the
        // file being replaced is carried over, or 0644 used for a new one.
        fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
        f.text = fdopen(fd, "w");
        if (!f.text) {
            close(fd);
            unlink(f.temp.c_str());
            return 0;
        }
    } else {
        // Appending goes straight to the real file, without a temporary name. The "e" sets
        // close-on-exec.
        f.text = fopen(path.c_str(), mode == TEXT_READ ? "re" : "ae");
        if (!f.text) return 0;
    }
    return Add(std::move(f));
}

bool TextClose(double handle) { return Close(handle, KIND_TEXT); }

bool TextWriteString(double handle, const char* text) {
    FILE* f = Writing(handle);
    return f && fputs(text ? text : "", f) >= 0;
}

bool TextWriteReal(double handle, double value) {
    FILE* f = Writing(handle);
    return f && fputs(NumberText(value).c_str(), f) >= 0;
}

bool TextWriteln(double handle) {
    FILE* f = Writing(handle);
    return f && fputc('\n', f) != EOF;
}

// Stops before the line end and leaves it unread, so calling again gives an empty string until
// TextReadln moves on. At the end of the file it also succeeds with an empty string.
bool TextReadString(double handle, std::string* line) {
    line->clear();
    FILE* f = Reading(handle);
    if (!f) return false;
    for (int c = Peek(f); c != EOF && c != '\n' && c != '\r'; c = Peek(f)) *line += (char)fgetc(f);
    return true;
}

double TextReadReal(double handle) {
    FILE* f = Reading(handle);
    if (!f) return 0;
    int c;
    while ((c = Peek(f)) == ' ' || c == '\t' || c == '\n' || c == '\r') fgetc(f);
    std::string number;
    while ((c = Peek(f)) != EOF && number.size() < 64 && std::strchr("+-0123456789.eE", c)) number += (char)fgetc(f);
    // strtod takes the longest valid start: "12-5" is consumed whole but gives 12. No digits give
    // 0, and so does an overflow such as 1e999, through the finite test.
    double value = std::strtod(number.c_str(), nullptr);
    return std::isfinite(value) ? value : 0;
}

bool TextReadln(double handle) {
    FILE* f = Reading(handle);
    if (!f) return false;
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n' && c != '\r') {}
    // Takes "\r\n" as one line end; otherwise the "\n" would show up as an extra empty line.
    if (c == '\r' && Peek(f) == '\n') fgetc(f);
    return true;
}

double TextEof(double handle) {
    FILE* f = Reading(handle);
    return f && Peek(f) == EOF ? 1 : 0;
}

double TextEoln(double handle) {
    FILE* f = Reading(handle);
    if (!f) return 0;
    int c = Peek(f);
    return c == EOF || c == '\n' || c == '\r' ? 1 : 0;
}

double BinOpen(const char* name, double mode) {
    std::string path = Normal(name);
    // Indexed by mode: 0 reads, 1 writes, 2 does both. Without O_TRUNC an existing file keeps its
    // contents, and writing overwrites from the start.
    static const int flags[3] = {O_RDONLY, O_WRONLY | O_CREAT, O_RDWR | O_CREAT};
    if (path.empty() || !(mode == 0 || mode == 1 || mode == 2)) return Refuse(EINVAL), 0;
    if (!RoomForAnother()) return 0;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Refuse(EISDIR), 0;
    OpenFile f;
    f.kind = KIND_BIN;
    f.fd = open(path.c_str(), flags[(int)mode] | O_CLOEXEC, 0644);
    if (f.fd < 0) return 0;
    return Add(std::move(f));
}

bool BinClose(double handle) { return Close(handle, KIND_BIN); }

bool BinWriteByte(double handle, double value) {
    OpenFile* f = Find(handle, KIND_BIN);
    // Wraps the value into 0 to 255: 300 becomes 44 and -1 becomes 255. fmod comes first because
    // casting a double too large for long long is undefined.
    unsigned char byte = std::isfinite(value) ? (unsigned char)((long long)std::fmod(value, 256.0) & 255) : 0;
    return f && write(f->fd, &byte, 1) == 1;
}

// Returns -1 at the end of the file, but 0 for an error, which looks the same as a zero byte.
double BinReadByte(double handle) {
    OpenFile* f = Find(handle, KIND_BIN);
    if (!f) return 0;
    unsigned char byte;
    ssize_t n = read(f->fd, &byte, 1);
    return n == 1 ? byte : n == 0 ? -1 : 0;
}

bool BinSeek(double handle, double position) {
    OpenFile* f = Find(handle, KIND_BIN);
    if (!f) return false;
    // The upper bound keeps the cast to off_t in range. A fraction is cut off by that cast.
    if (!std::isfinite(position) || position < 0 || position > 9e15) return Refuse(EINVAL);
    return lseek(f->fd, (off_t)position, SEEK_SET) >= 0;
}

double BinPosition(double handle) {
    OpenFile* f = Find(handle, KIND_BIN);
    off_t at = f ? lseek(f->fd, 0, SEEK_CUR) : -1;
    return at < 0 ? 0 : (double)at;
}

double BinSize(double handle) {
    OpenFile* f = Find(handle, KIND_BIN);
    struct stat st;
    return f && fstat(f->fd, &st) == 0 ? (double)st.st_size : 0;
}

// Ends a running search, then splits at the last slash: "saves\*.sav" searches "saves" for
// "*.sav". Wildcards therefore work in the last part alone. Without a slash the current folder is
// searched.
std::string FindFirst(const char* pattern) {
    FindClose();
    std::string p = Normal(pattern);
    size_t slash = p.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    g_state.findPattern = slash == std::string::npos ? p : p.substr(slash + 1);
    if (g_state.findPattern == "*.*") g_state.findPattern = "*"; // every name, with a dot or without
    if (g_state.findPattern.empty()) return Refuse(ENOENT), "";
    g_state.find = opendir(folder.c_str());
    return g_state.find ? FindNext() : "";
}

// Returns bare names, without the folder, and includes subfolders. The search stays open after the
// last match, until FindClose or the next FindFirst.
std::string FindNext() {
    if (!g_state.find) return Refuse(EBADF), "";
    while (struct dirent* e = readdir(g_state.find)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        if (fnmatch(g_state.findPattern.c_str(), e->d_name, 0) == 0) return e->d_name;
    }
    errno = ENOENT;
    return "";
}

bool FindClose() {
    if (!g_state.find) return Refuse(EBADF);
    closedir(g_state.find);
    g_state.find = nullptr;
    return true;
}

// Saves and closes an ini that is still open, then parses into a local object that replaces the
// global one at the end, so a failed open leaves no half-read ini behind.
bool IniOpen(const char* name) {
    if (g_state.ini.open) IniClose();
    Ini ini;
    ini.path = Normal(name);
    if (ini.path.empty()) return Refuse(ENOENT);
    ini.sections.push_back(Ini::Section());
    FILE* f = fopen(ini.path.c_str(), "re");
    // A missing file counts as an empty ini; the file is created on writing, if a key was set.
    if (!f && errno != ENOENT) return false;
    struct stat st;
    if (f && (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
        fclose(f);
        return Refuse(EISDIR);
    }
    std::string line;
    for (int c = f ? fgetc(f) : EOF;; c = fgetc(f)) {
        if (c != EOF && c != '\n') {
            line += (char)c;
            continue;
        }
        // Also ends the loop for a missing file before fgetc could see a null stream. A last line
        // without a newline is not empty, so it is still handled below.
        if (c == EOF && line.empty()) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = Trim(line);
        Ini::Line l;
        l.raw = line;
        size_t eq = t.find('=');
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            ini.sections.push_back(Ini::Section());
            ini.sections.back().name = Trim(t.substr(1, t.size() - 2));
        } else {
            // Comment lines and lines without "=" are kept through `raw` alone. The first "="
            // splits: "a=b=c" gives key "a" and value "b=c".
            if (eq != std::string::npos && t[0] != ';' && t[0] != '#') {
                l.isKey = true;
                l.key = Trim(t.substr(0, eq));
                l.value = Trim(t.substr(eq + 1));
            }
            ini.sections.back().lines.push_back(l);
        }
        line.clear();
        if (c == EOF) break;
    }
    if (f) fclose(f);
    ini.open = true;
    g_state.ini = std::move(ini);
    return true;
}

bool IniClose() {
    if (!g_state.ini.open) return Refuse(EBADF);
    bool ok = WriteIni();
    g_state.ini = Ini();
    return ok;
}

bool IniWriteString(const char* section, const char* key, const char* value) {
    Ini& ini = g_state.ini;
    std::string k = Trim(key ? key : ""), s = Trim(section ? section : "");
    if (!ini.open) return Refuse(EBADF);
    // Refuses names that would not read back the same: a key "a=b" would return as key "a".
    if (k.empty() || k.find_first_of("=\n\r") != std::string::npos || s.find_first_of("[]\n\r") != std::string::npos)
        return Refuse(EINVAL);
    std::string v = value ? value : "";
    for (char& c : v)
        if (c == '\n' || c == '\r') c = ' '; // one line per key
    Ini::Section* found = nullptr;
    // Keeps the first section of that name when there are several.
    for (Ini::Section& sec : ini.sections)
        if (Same(sec.name, s.c_str()) && (&sec != &ini.sections.front() || s.empty())) found = found ? found : &sec;
    if (!found) {
        ini.sections.push_back(Ini::Section());
        ini.sections.back().name = s;
        found = &ini.sections.back();
    }
    ini.changed = true;
    size_t after = 0; // just after the last key line
    for (size_t i = 0; i < found->lines.size(); ++i) {
        Ini::Line& l = found->lines[i];
        if (!l.isKey) continue;
        if (Same(l.key, k.c_str())) {
            l.value = Trim(v);
            // An empty `raw` makes WriteIni build the line from key and value. The key keeps the
            // spelling it has in the file.
            l.raw.clear();
            return true;
        }
        after = i + 1;
    }
    Ini::Line l;
    l.isKey = true;
    l.key = k;
    l.value = Trim(v);
    // Placing a new key after the last existing one keeps trailing blank lines and comments below
    // it: for "a=1" followed by a blank line, `after` is 1 and the key goes between them. In a
    // section without keys it goes first.
    found->lines.insert(found->lines.begin() + (long)after, l);
    return true;
}

// Sees values set since the ini was opened, saved or not. Sections sharing a name are searched in
// file order and the first match wins, ignoring case; `value` is left untouched when nothing
// matches.
bool IniReadString(const char* section, const char* key, std::string* value) {
    const Ini& ini = g_state.ini;
    if (!ini.open) return Refuse(EBADF);
    std::string s = Trim(section ? section : ""), k = Trim(key ? key : "");
    for (const Ini::Section& sec : ini.sections) {
        if (!Same(sec.name, s.c_str()) || (&sec == &ini.sections.front() && !s.empty())) continue;
        for (const Ini::Line& l : sec.lines)
            if (l.isKey && Same(l.key, k.c_str())) {
                *value = l.value;
                return true;
            }
    }
    return Refuse(ENOENT);
}
} // namespace TFile
