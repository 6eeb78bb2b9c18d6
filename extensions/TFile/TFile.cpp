// TFile: the file-access extension the editor and its scripts call for files outside the save area: names, folders,
// text and binary files by handle, folder searches and ini files. Functions answer the real 1 for success (or true)
// and 0 otherwise, or the value asked for; a bad handle answers 0 or the empty text. TF_get_status tells why the
// last call failed (the empty text when it succeeded).
#include "TFile_Core.h"
#include "TFile_Open.h"
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

// C linkage keeps the names unmangled so they can be looked up by name, and default visibility
// exports them even when the library is built with hidden symbols.
#define TF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// One status for all functions, replaced by each call that goes through Record. Asking for it does
// not change it.
std::string g_status;
std::string g_text; // the last text answered: the caller copies it before the next call

// Records how a call ended: `ok`, or failed with errno's reason.
void Record(bool ok, const char* what) {
    // Success wipes an earlier failure. A failed delete of a missing file reads "file_delete: "
    // and the system's text for the error, or "file_delete: failed" when errno is 0. errno must
    // still be what the file call left.
    if (ok) {
        g_status.clear();
        return;
    }
    g_status = std::string(what) + ": " + (errno ? std::strerror(errno) : "failed");
}

// Every call starts with errno cleared, so a refusal without a system error reads as "failed".
double Real(bool ok, const char* what) {
    // For functions whose only answer is yes or no: the same flag sets both the status and the
    // returned number.
    Record(ok, what);
    return ok ? 1 : 0;
}

// The returned pointer refers to g_text, so it holds only until the next function that answers
// text. The text is stored even when ok is false.
const char* Text(bool ok, std::string text, const char* what) {
    Record(ok, what);
    g_text = std::move(text);
    return g_text.c_str();
}

// Unlike Real, this passes the value on even when the call failed, so callers see whatever the
// file function gave, such as a negative size.
double Value(double value, bool ok, const char* what) {
    Record(ok, what);
    return value;
}

// For the open functions: only a handle above 0 counts as opened, and any other value is returned
// as it is and recorded as a failure.
double OrNull(double handle, const char* what) { return Value(handle, handle > 0, what); }
} // namespace

// Must come first in a function. Successful library calls do not reset errno, so an old error
// would otherwise be given as the reason, and TF_VALUE, which judges by errno alone, would report
// a failure that did not happen.
#define TF_START errno = 0
// A function answering 1 when `call` succeeds and 0 when it fails.
#define TF_BOOL(name, params, call) \
    TF_EXPORT double TF_##name params { \
        TF_START; \
        return Real(call, #name); \
    }
// A function answering the value `call` gives; it failed when errno was set.
#define TF_VALUE(name, params, call) \
    TF_EXPORT double TF_##name params { \
        TF_START; \
        double value = call; \
        return Value(value, errno == 0, #name); \
    }

// Skips TF_START and Record, so it can be asked repeatedly. The pointer is good until a later call
// changes the status.
TF_EXPORT const char* TF_get_status() { return g_status.c_str(); }

// The name is pasted after TF_ to make the exported function and also becomes the prefix of its
// status text. The parameter list is in parentheses so that its commas do not split the macro's
// arguments.
TF_BOOL(set_working_directory, (const char* name), TFile::SetWorkingDirectory(name))
TF_EXPORT const char* TF_get_working_directory() {
    TF_START;
    std::string cwd = TFile::GetWorkingDirectory();
    // An empty path is the sign of failure here; no working directory is ever empty.
    return Text(!cwd.empty(), cwd, "get_working_directory");
}

TF_EXPORT double TF_file_get_attributes(const char* name) {
    TF_START;
    int attributes = TFile::FileGetAttributes(name);
    // 0 is a valid answer meaning no attributes set, so only a negative number counts as failure.
    return Value(attributes, attributes >= 0, "file_get_attributes");
}
TF_EXPORT double TF_file_set_attributes(const char* name, double attributes) {
    TF_START;
    // Converting a NaN or a double outside the range of int is undefined behaviour, so such values
    // become 0. Fractions are cut off: 3.9 gives 3.
    int bits = std::isfinite(attributes) && std::fabs(attributes) < 2147483647.0 ? (int)attributes : 0;
    return Real(TFile::FileSetAttributes(name, bits), "file_set_attributes");
}
// A plain "no" is recorded like a failure, so the status is not empty after asking for a file that
// does not exist.
TF_BOOL(file_exists, (const char* name), TFile::FileExists(name))
TF_EXPORT double TF_file_get_size(const char* name) {
    TF_START;
    double size = TFile::FileGetSize(name);
    // An empty file has size 0 and is a success; only a negative size is a failure.
    return Value(size, size >= 0, "file_get_size");
}
// These change the disk and answer 1 or 0; the reason for a 0 is in the status until the next call
// replaces it.
TF_BOOL(file_delete, (const char* name), TFile::FileDelete(name))
TF_BOOL(file_rename, (const char* from, const char* to), TFile::FileRename(from, to))
TF_BOOL(file_move, (const char* from, const char* to), TFile::FileMove(from, to))
TF_BOOL(file_copy, (const char* from, const char* to), TFile::FileCopy(from, to))

TF_EXPORT const char* TF_file_find_first(const char* pattern) {
    TF_START;
    std::string name = TFile::FindFirst(pattern);
    // No match gives the empty text and counts as failure, so a script can test the name itself.
    return Text(!name.empty(), name, "file_find_first");
}
// Takes no handle: it goes on with the search that TFile holds since file_find_first. The end of
// the search is the empty name, which is also recorded as a failure.
TF_EXPORT const char* TF_file_find_next() {
    TF_START;
    std::string name = TFile::FindNext();
    return Text(!name.empty(), name, "file_find_next");
}
TF_BOOL(file_find_close, (), TFile::FindClose())

TF_EXPORT double TF_file_text_open_write(const char* name) {
    TF_START;
    // The three text open functions differ only in the mode they pass; each answers the handle
    // that the file_text functions below take.
    return OrNull(TFile::TextOpen(name, TFile::TEXT_WRITE), "file_text_open_write");
}
TF_EXPORT double TF_file_text_open_read(const char* name) {
    TF_START;
    return OrNull(TFile::TextOpen(name, TFile::TEXT_READ), "file_text_open_read");
}
TF_EXPORT double TF_file_text_open_append(const char* name) {
    TF_START;
    return OrNull(TFile::TextOpen(name, TFile::TEXT_APPEND), "file_text_open_append");
}
// Handles arrive as doubles, the number type of the callers, and go on to TFile unconverted.
TF_BOOL(file_text_close, (double handle), TFile::TextClose(handle))
TF_BOOL(file_text_write_string, (double handle, const char* text), TFile::TextWriteString(handle, text))
TF_BOOL(file_text_write_real, (double handle, double value), TFile::TextWriteReal(handle, value))
TF_BOOL(file_text_writeln, (double handle), TFile::TextWriteln(handle))
TF_EXPORT const char* TF_file_text_read_string(double handle) {
    TF_START;
    std::string line;
    // An empty line and a failed read both answer the empty text; only the status tells them
    // apart.
    bool ok = TFile::TextReadString(handle, &line);
    return Text(ok, line, "file_text_read_string");
}
// Any number may be a proper result here, 0 included, so the value cannot show a failure. TFile
// has to set errno for one to be recorded.
TF_VALUE(file_text_read_real, (double handle), TFile::TextReadReal(handle))
TF_BOOL(file_text_readln, (double handle), TFile::TextReadln(handle))
TF_VALUE(file_text_eof, (double handle), TFile::TextEof(handle))
TF_VALUE(file_text_eoln, (double handle), TFile::TextEoln(handle))

TF_EXPORT double TF_file_bin_open(const char* name, double mode) {
    TF_START;
    // The mode is passed on as the double it came in as; it is not checked or converted here.
    return OrNull(TFile::BinOpen(name, mode), "file_bin_open");
}
// Writing, closing and seeking answer 1 or 0, while reading a byte, the position and the size
// answer the value itself, with errno deciding whether they failed.
TF_BOOL(file_bin_close, (double handle), TFile::BinClose(handle))
TF_BOOL(file_bin_write_byte, (double handle, double value), TFile::BinWriteByte(handle, value))
TF_VALUE(file_bin_read_byte, (double handle), TFile::BinReadByte(handle))
TF_BOOL(file_bin_seek, (double handle, double position), TFile::BinSeek(handle, position))
TF_VALUE(file_bin_position, (double handle), TFile::BinPosition(handle))
TF_VALUE(file_bin_size, (double handle), TFile::BinSize(handle))

TF_BOOL(directory_exists, (const char* name), TFile::DirectoryExists(name))
TF_BOOL(directory_create, (const char* name), TFile::DirectoryCreate(name))
TF_BOOL(directory_rename, (const char* from, const char* to), TFile::DirectoryRename(from, to))
TF_BOOL(directory_delete, (const char* name), TFile::DirectoryDelete(name))
TF_BOOL(directory_move, (const char* from, const char* to), TFile::DirectoryMove(from, to))
TF_BOOL(directory_copy, (const char* from, const char* to), TFile::DirectoryCopy(from, to))

TF_BOOL(ini_open, (const char* name), TFile::IniOpen(name))
TF_BOOL(ini_close, (), TFile::IniClose())
TF_BOOL(ini_write_string, (const char* section, const char* key, const char* value),
        TFile::IniWriteString(section, key, value))
TF_BOOL(ini_write_real, (const char* section, const char* key, double value),
        TFile::IniWriteString(section, key, TFile::NumberText(value).c_str()))
// A key that is missing (or no ini open) answers the default.
TF_EXPORT const char* TF_ini_read_string(const char* section, const char* key, const char* fallback) {
    TF_START;
    std::string value;
    bool ok = TFile::IniReadString(section, key, &value);
    // Falling back to the default is not a failure, so the status is cleared either way. A null
    // default becomes the empty text, since a std::string cannot be built from a null pointer.
    return Text(true, ok ? value : std::string(fallback ? fallback : ""), "ini_read_string");
}
TF_EXPORT double TF_ini_read_real(const char* section, const char* key, double fallback) {
    TF_START;
    std::string value;
    // Stays null unless strtod runs, which is how a missing key is told from one whose text was
    // parsed.
    char* end = nullptr;
    double d = TFile::IniReadString(section, key, &value) ? std::strtod(value.c_str(), &end) : 0;
    // The text must begin with a finite number: "12abc" gives 12, while "abc", where strtod moves
    // nowhere, and "inf" give the default.
    bool number = end && end != value.c_str() && std::isfinite(d);
    return Value(number ? d : fallback, true, "ini_read_real");
}

// The same functions under the names scripts call them by.
#define TF_ALIAS(type, name, params, args) TF_EXPORT type tf_##name params { return TF_##name args; }
// Written out by hand because its name differs from that of the function it calls, which TF_ALIAS
// cannot express.
TF_EXPORT const char* tf_get_error() { return TF_get_status(); }
// Each alias only forwards, so errno, the status and the text buffer are shared with the TF_
// functions. The status shows the same name whichever spelling was called. A new function above
// needs its own line here to be reachable by scripts under the tf_ name.
TF_ALIAS(double, set_working_directory, (const char* a), (a))
TF_ALIAS(const char*, get_working_directory, (), ())
TF_ALIAS(double, file_get_attributes, (const char* a), (a))
TF_ALIAS(double, file_set_attributes, (const char* a, double b), (a, b))
TF_ALIAS(double, file_exists, (const char* a), (a))
TF_ALIAS(double, file_get_size, (const char* a), (a))
TF_ALIAS(double, file_delete, (const char* a), (a))
TF_ALIAS(double, file_rename, (const char* a, const char* b), (a, b))
TF_ALIAS(double, file_move, (const char* a, const char* b), (a, b))
TF_ALIAS(double, file_copy, (const char* a, const char* b), (a, b))
TF_ALIAS(const char*, file_find_first, (const char* a), (a))
TF_ALIAS(const char*, file_find_next, (), ())
TF_ALIAS(double, file_find_close, (), ())
TF_ALIAS(double, file_text_open_write, (const char* a), (a))
TF_ALIAS(double, file_text_open_read, (const char* a), (a))
TF_ALIAS(double, file_text_open_append, (const char* a), (a))
TF_ALIAS(double, file_text_close, (double a), (a))
TF_ALIAS(double, file_text_write_string, (double a, const char* b), (a, b))
TF_ALIAS(double, file_text_write_real, (double a, double b), (a, b))
TF_ALIAS(double, file_text_writeln, (double a), (a))
TF_ALIAS(const char*, file_text_read_string, (double a), (a))
TF_ALIAS(double, file_text_read_real, (double a), (a))
TF_ALIAS(double, file_text_readln, (double a), (a))
TF_ALIAS(double, file_text_eof, (double a), (a))
TF_ALIAS(double, file_text_eoln, (double a), (a))
TF_ALIAS(double, file_bin_open, (const char* a, double b), (a, b))
TF_ALIAS(double, file_bin_close, (double a), (a))
TF_ALIAS(double, file_bin_write_byte, (double a, double b), (a, b))
TF_ALIAS(double, file_bin_read_byte, (double a), (a))
TF_ALIAS(double, file_bin_seek, (double a, double b), (a, b))
TF_ALIAS(double, file_bin_position, (double a), (a))
TF_ALIAS(double, file_bin_size, (double a), (a))
TF_ALIAS(double, directory_exists, (const char* a), (a))
TF_ALIAS(double, directory_create, (const char* a), (a))
TF_ALIAS(double, directory_rename, (const char* a, const char* b), (a, b))
TF_ALIAS(double, directory_delete, (const char* a), (a))
TF_ALIAS(double, directory_move, (const char* a, const char* b), (a, b))
TF_ALIAS(double, directory_copy, (const char* a, const char* b), (a, b))
TF_ALIAS(double, ini_open, (const char* a), (a))
TF_ALIAS(double, ini_close, (), ())
TF_ALIAS(double, ini_write_string, (const char* a, const char* b, const char* c), (a, b, c))
TF_ALIAS(double, ini_write_real, (const char* a, const char* b, double c), (a, b, c))
TF_ALIAS(const char*, ini_read_string, (const char* a, const char* b, const char* c), (a, b, c))
TF_ALIAS(double, ini_read_real, (const char* a, const char* b, double c), (a, b, c))
