// File builtins: text and binary files through the sandbox, the older single-file functions, file and folder
// tests, file search, file-name splitting, program parameters and the INI builtins.
#include "Function/Function_File.h"
#include "IO/IniFile.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "Support/Support_Async.h"
#include "Support/LoadSave.h"
#include "IO/LoadSaveFOpen.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_File.h"
#include "Code/Code_Decimal.h"
#include "os/OS_Files.h"
#include "os/OS_System.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Length of both handle tables. The searches for a free slot start at 1, so scripts receive
// handles 1 to 31 and can have at most 31 text files and 31 binary files open at once. Text slot 0
// is kept for the single-file functions further down.
constexpr int kSlots = 32;

// A text handle. An open slot owns its file until it is closed. Slot 0 differs: its file stays
// null because its contents live in g_legacy, so there only state tells whether something is open.
struct TextSlot {
    std::string name;
    int state = 0; // 0 free, 1 reading, 2 writing
    LoadSaveFile* file = nullptr;
};
TextSlot g_text[kSlots];

// A binary handle. Mode 0 is a valid mode, so it cannot mark a free slot; inUse does that. The
// mapped name is kept because file_bin_rewrite opens the same path again.
struct BinSlot {
    std::string name;
    int mode = 0; // 0 read, 1 write, 2 read and write
    LoadSaveFile* file = nullptr;
    bool inUse = false;
};
BinSlot g_bin[kSlots];

// The one running file search. index is the position of the name returned last; once the names run
// out it is set to names.size(), so that further calls keep answering "".
struct FindState {
    std::vector<std::string> names;
    size_t index = 0;
    bool active = false;
} g_find;

// Filled by FileFunctions_SetParameters in argv order, so entry 0 is argv[0].
std::vector<std::string> g_params;

// The single open INI file, owned here and null when none is open. Opening another one flushes and
// deletes this one first.
IniFile* g_ini = nullptr;

// Passes through a C string, so text after an embedded zero byte does not reach the script.
void SetText(QNValue& r, const std::string& s) { QNValue_SetString(&r, s.c_str()); }

// Copies the argument and turns a null string into "", so callers need no null test and hold their
// own text.
std::string Arg(QNValue* args, int i) {
    const char* s = QNGetString(args, i);
    return s ? s : "";
}

// The name to read: the save area's copy first, then the program folder's; "" when in neither.
std::string MapForRead(const char* name) {
    // A file in the save area hides the one of the same name in the program folder; reversing the
    // tests would make a script read the original again after it has saved a changed copy.
    if (LoadSave_SaveFileExists(name)) return LoadSave_MapSavePath(name);
    if (LoadSave_BundleFileExists(name)) return LoadSave_MapBundlePath(name);
    return {};
}

// Finds the lowest free slot but does not mark it: the caller fills the slot only after its open
// has worked, so a failed open leaves it free. The opening builtins set their result to -1
// beforehand and simply return when this gives -1.
int FreeTextSlot() {
    for (int i = 1; i < kSlots; ++i)
        if (g_text[i].state == 0) return i;
    Error_Report("Cannot open another file (maximum exceeded).", false);
    return -1;
}

// Starts at 1 like the text search, in step with BinArg, which refuses handle 0.
int FreeBinSlot() {
    for (int i = 1; i < kSlots; ++i)
        if (!g_bin[i].inUse) return i;
    Error_Report("Cannot open another file (maximum exceeded).", false);
    return -1;
}

// ---- text files ----

void F_file_text_open_read(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    // Failure is stored first, so every early return below already answers -1; the slot number
    // replaces it only at the end.
    QNValue_SetReal(&r, -1);
    std::string name = Arg(args, 0);
    // The slot is looked for before the file is opened, so a full table leaves no open file behind
    // that nobody would close.
    int slot = FreeTextSlot();
    if (slot < 0) return;
    std::string mapped = MapForRead(name.c_str());
    LoadSaveFile* f = mapped.empty() ? nullptr : LoadSave_fopen(mapped.c_str(), "rt");
    if (!f) {
        LoadSave_Console("ERROR!!! :: Failed to open file: %s\n", name.c_str());
        return;
    }
    g_text[slot] = {mapped, 1, f};
    QNValue_SetReal(&r, slot);
}

// Opens a save-area text file for writing; appending first copies the program folder's file into the save
// area when the save area has none yet, so that the new lines follow its text.
void OpenTextForWrite(QNValue& r, QNValue* args, bool append) {
    QNValue_SetReal(&r, -1);
    std::string name = Arg(args, 0);
    int slot = FreeTextSlot();
    if (slot < 0) return;
    // Writing maps the name to the save area alone. An empty result means that no path was given
    // for the name, and the open then counts as failed.
    std::string mapped = LoadSave_MapSavePath(name.c_str());
    LoadSaveFile* f = nullptr;
    if (!mapped.empty()) {
        // All three conditions matter. Without the save-area test, a second append would copy the
        // program folder's file over the lines added by the first one.
        if (append && !LoadSave_SaveFileExists(name.c_str()) && LoadSave_BundleFileExists(name.c_str())) {
            size_t n = 0;
            if (uint8_t* d = LoadSave_ReadBundleFile(name.c_str(), &n)) {
                LoadSave_WriteSaveFile(mapped.c_str(), d, n);
                // The block read from the program folder belongs to this function and goes back
                // through MEM_FREE.
                MEM_FREE(d);
            }
        }
        // Runs before the open, so that a name such as "a/b.txt" does not depend on the folder "a"
        // being there already.
        File_CreatePathForFile(mapped.c_str());
        f = LoadSave_fopen(mapped.c_str(), append ? "a+" : "w");
    }
    if (!f) {
        LoadSave_Console("ERROR!!! :: Failed to open file: %s\n", mapped.c_str());
        return;
    }
    g_text[slot] = {mapped, 2, f};
    QNValue_SetReal(&r, slot);
}

void F_file_text_open_write(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    OpenTextForWrite(r, args, false);
}

void F_file_text_open_append(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    OpenTextForWrite(r, args, true);
}

void F_file_text_open_from_string(QNValue& r, CInstance*, CInstance*, int argc, QNValue* args) {
    QNValue_SetReal(&r, -1);
    // Tests the kind itself instead of converting: a number gives the console message and -1, it
    // is not turned into text. The mask removes bits of kind that are not part of the type.
    if (argc < 1 || (args[0].kind & KIND_MASK) != VALUE_STRING) {
        LoadSave_Console("ERROR!!! :: wrong type for filename\n");
        return;
    }
    int slot = FreeTextSlot();
    if (slot < 0) return;
    const char* t = QNValue_GetCString(&args[0]);
    // The slot's name is only a label here, not a path. State 1 lets the same reading builtins
    // work on the text as on a file; a null string is opened with length 0.
    g_text[slot] = {"FileFromString", 1, LoadSave_fopenMemory(t, t ? std::strlen(t) : 0, true)};
    QNValue_SetReal(&r, slot);
}

void F_file_text_close(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    int slot = QNGetInt32(args, 0);
    // Slot 0 is refused, so the file of the single-file functions cannot be closed through this
    // builtin. A number outside 1 to 31 gives an error, while closing a slot that is already free
    // does nothing.
    if (slot < 1 || slot >= kSlots) {
        Error_Report("Trying to close text file that has not been opened.", false);
        return;
    }
    TextSlot& s = g_text[slot];
    if (s.state == 0) return;
    LoadSave_fclose(s.file);
    // Both fields must be cleared: FreeTextSlot looks at state, while FileTable_ResetText closes
    // whatever file is not null and would close this one a second time.
    s.file = nullptr;
    s.state = 0;
}

// The open text slot in the wanted state, or null after the message.
LoadSaveFile* TextSlotArg(QNValue* args, int state) {
    int slot = QNGetInt32(args, 0);
    // The range test comes first because the others index the table with the script's number. A
    // handle opened for writing is refused for reading and the other way round. On null the
    // builtins return without touching their result.
    if (slot < 1 || slot >= kSlots || g_text[slot].state != state || !g_text[slot].file) {
        Error_Report(state == 1 ? "File is not opened for reading." : "File not opened for writing.", false);
        return nullptr;
    }
    return g_text[slot].file;
}

void F_file_text_read_string(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    LoadSaveFile* f = TextSlotArg(args, 1);
    if (!f) return;
    std::string s;
    IBuffer* b = f->data;
    // Stops in front of the line end and leaves it unread. With "ab\ncd" the first call gives
    // "ab", and further calls give "" until file_text_readln takes the "\n"; the next call then
    // gives "cd".
    while (b->m_Position < b->m_Size) {
        uint8_t c = b->m_pData[b->m_Position];
        if (c == '\r' || c == '\n') break;
        // A byte 0xFF is stepped over without entering the result; it does not occur in valid
        // UTF-8.
        if (c != 0xFF) s += (char)c;
        ++b->m_Position;
    }
    SetText(r, s);
}

void F_file_text_readln(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    LoadSaveFile* f = TextSlotArg(args, 1);
    if (!f) return;
    std::string s;
    IBuffer* b = f->data;
    // Takes the rest of the line together with its LF, and a CR before it stays in the text too. A
    // last line without LF ends at the end of the buffer, and at that end the result is "".
    while (b->m_Position < b->m_Size) {
        uint8_t c = b->m_pData[b->m_Position++];
        s += (char)c;
        if (c == '\n') break;
    }
    SetText(r, s);
}

void F_file_text_read_real(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    LoadSaveFile* f = TextSlotArg(args, 1);
    if (!f) return;
    // Starts at 0, which is the answer when the read stores no number.
    double d = 0;
    LoadSave_freadreal(f, &d);
    QNValue_SetReal(&r, d);
}

void F_file_text_eof(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    LoadSaveFile* f = TextSlotArg(args, 1);
    if (f) QNValue_SetReal(&r, LoadSave_feof(f) ? 1 : 0);
}

void F_file_text_eoln(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    LoadSaveFile* f = TextSlotArg(args, 1);
    if (f) QNValue_SetReal(&r, LoadSave_feoln(f) ? 1 : 0);
}

void F_file_text_write_string(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    LoadSaveFile* f = TextSlotArg(args, 2);
    if (f) LoadSave_fputs(f, QNGetString(args, 1));
}

void F_file_text_write_real(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    LoadSaveFile* f = TextSlotArg(args, 2);
    if (!f) return;
    char t[64];
    // Six significant digits and a space that keeps consecutive numbers apart: 0.5 is written as
    // "0.5 " and 1234567 as "1.23457e+06 ", so larger or finer values are rounded.
    std::snprintf(t, sizeof t, "%g ", QNGetReal(args, 1));
    LoadSave_fputs(f, t);
}

void F_file_text_writeln(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    LoadSaveFile* f = TextSlotArg(args, 2);
    if (f) LoadSave_fputs(f, "\n");
}

// ---- binary files ----

void F_file_bin_open(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    QNValue_SetReal(&r, -1);
    std::string name = Arg(args, 0);
    int mode = QNGetInt32(args, 1);
    int slot = FreeBinSlot();
    if (slot < 0) return;
    // The save area's file comes first, then the program folder's. When neither has one, the save
    // path is used, which gives a write mode the place for its new file.
    std::string mapped = LoadSave_SaveFileExists(name.c_str())     ? LoadSave_MapSavePath(name.c_str())
                         : LoadSave_BundleFileExists(name.c_str()) ? LoadSave_MapBundlePath(name.c_str())
                                                                   : LoadSave_MapSavePath(name.c_str());
    LoadSaveFile* f = nullptr;
    // A mode outside 0 to 2 leaves f null and is answered like a failed open, with the console
    // message and -1. Folders are made only for the modes that write.
    if (!mapped.empty() && mode >= 0 && mode <= 2) {
        if (mode != 0) File_CreatePathForFile(mapped.c_str());
        f = LoadSave_fopen(mapped.c_str(), mode == 0 ? "rb" : mode == 1 ? "wb" : "rw");
    }
    if (!f) {
        LoadSave_Console("Error opening binary file %s\n", name.c_str());
        return;
    }
    g_bin[slot] = {mapped, mode, f, true};
    QNValue_SetReal(&r, slot);
}

// Range test first, then inUse, as the number comes straight from the script. The caller supplies
// the message. The pointer leads into the static table, so changes made through it are changes to
// the slot.
BinSlot* BinArg(QNValue* args, const char* message) {
    int slot = QNGetInt32(args, 0);
    if (slot < 1 || slot >= kSlots || !g_bin[slot].inUse) {
        Error_Report(message, false);
        return nullptr;
    }
    return &g_bin[slot];
}

void F_file_bin_rewrite(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    BinSlot* s = BinArg(args, "Trying to rewrite unopened file.");
    if (!s) return;
    // The old file is closed before the same path is opened with "wb+", which empties it. Mode
    // becomes 1, so from here on file_bin_read_byte reports an error for this handle and
    // file_bin_write_byte is accepted.
    LoadSave_fclose(s->file);
    s->file = LoadSave_fopen(s->name.c_str(), "wb+");
    s->mode = 1;
}

void F_file_bin_close(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    BinSlot* s = BinArg(args, "Trying to close unopened file.");
    if (!s) return;
    LoadSave_fclose(s->file);
    // Cleared along with inUse because FileTable_ResetBinary closes any file pointer that is not
    // null, whatever inUse says.
    s->file = nullptr;
    s->inUse = false;
}

void F_file_bin_seek(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    BinSlot* s = BinArg(args, "File is not opened.");
    if (s) LoadSave_fseek(s->file, QNGetInt32(args, 1), 0);
}

void F_file_bin_position(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    BinSlot* s = BinArg(args, "File is not opened.");
    if (s) QNValue_SetReal(&r, LoadSave_ftell(s->file));
}

void F_file_bin_size(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    BinSlot* s = BinArg(args, "File is not opened.");
    if (s) QNValue_SetReal(&r, LoadSave_fsize(s->file));
}

void F_file_bin_read_byte(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    BinSlot* s = BinArg(args, "File is not opened.");
    if (!s) return;
    uint8_t c = 0;
    // Mode 1 is refused before the file is touched. A refused or failed read gives 0 after the
    // message, so the value alone does not tell it from a real zero byte.
    if (s->mode == 1 || LoadSave_fread(&c, 1, 1, s->file) != 1) {
        Error_Report("Error reading byte.", false);
        c = 0;
    }
    QNValue_SetReal(&r, c);
}

void F_file_bin_write_byte(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    BinSlot* s = BinArg(args, "File is not opened.");
    // Writing to a handle opened for reading is ignored without a message.
    if (!s || s->mode == 0) return;
    // Keeps the low eight bits only: 255 stays 255, 256 becomes 0 and -1 becomes 255.
    uint8_t c = (uint8_t)QNGetInt32(args, 1);
    LoadSave_fwrite(&c, 1, 1, s->file);
}

// ---- the older single-file functions (literal names, outside the sandbox) ----

// The one file of the family, held in memory: a file read is read whole when opened; a file written reaches the
// disk when it is closed (file_close, the next open, game end), through a temporary name renamed into place, so an
// interrupted program never leaves it half written.
struct LegacyFile {
    std::string data;
    // The next byte to read or, while writing, the place where text is inserted. Writing starts at
    // the end of data and moves on by the length written, so it stays at the end.
    size_t pos = 0;
} g_legacy;

// Must write before it resets, since the write needs the name in slot 0 and the bytes in g_legacy.
// Both are then emptied even if the write failed, in which case the text is dropped after the
// message. With nothing open, the call changes nothing.
void CloseLegacy() {
    if (g_text[0].state == 2 && !Platform_Files::WriteFileAtomic(g_text[0].name.c_str(), g_legacy.data.data(),
                                                                  g_legacy.data.size()))
        LoadSave_Console("Error! unable to write file '%s'\n", g_text[0].name.c_str());
    g_legacy = LegacyFile{};
    g_text[0] = TextSlot{};
}

// The literal file's bytes, false when it cannot be read.
bool ReadLegacy(const char* name, std::string& out) {
    size_t n = 0;
    uint8_t* d = LoadSave_ReadWholeFile(name, &n);
    if (!d) return false;
    // Copies by length, so zero bytes in the file are kept. The block is then freed here, and out
    // stays as it was when the read fails.
    out.assign(reinterpret_cast<char*>(d), n);
    MEM_FREE(d);
    return true;
}

// The literal name with a backslash read as a folder separator.
std::string LegacyName(const char* name) {
    std::string n = name ? name : "";
    std::replace(n.begin(), n.end(), '\\', '/');
    return n;
}

void F_file_open_read(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    std::string name = LegacyName(QNGetString(args, 0));
    // Has to come before the read: it puts a file still open for writing on the disk, so that
    // opening the same name sees the new text, and it empties g_legacy for the bytes to come.
    CloseLegacy();
    // A failed open gives no message here. Slot 0 stays in state 0, so the next reading call
    // reports that no file is open.
    if (!File_Exists(name.c_str()) || !ReadLegacy(name.c_str(), g_legacy.data)) return;
    g_text[0] = {name, 1, nullptr};
}

// A name a file can be written under: not a folder, in a folder that exists and may be written.
bool LegacyWritable(const std::string& name) {
    if (name.empty() || Platform_Files::IsDirectory(name.c_str())) return false;
    std::string dir = File_GetDirectory(name.c_str());
    // A name without a folder part still needs a folder to test: "x" is checked against "." and
    // "/x" against "/".
    if (dir.empty()) dir = name[0] == '/' ? "/" : ".";
    return Platform_Files::IsDirectory(dir.c_str()) && Platform_Files::IsWritable(dir.c_str());
}

void OpenLegacyWrite(QNValue* args, bool append, const char* message) {
    const char* name = QNGetString(args, 0);
    // Tested before CloseLegacy, so a null name leaves the file opened earlier as it is. The later
    // failures come after that file has been closed.
    if (!name) {
        Error_Report(message, false);
        return;
    }
    std::string n = LegacyName(name);
    // Closing first also lets an append to the file that was just being written find its full text
    // on the disk.
    CloseLegacy();
    if (!LegacyWritable(n)) {
        Error_Report(message, false);
        return;
    }
    // A file that does not exist yet skips the read, so an append then begins with no text, like a
    // plain write.
    if (append && Platform_Files::IsRegularFile(n.c_str()) && !ReadLegacy(n.c_str(), g_legacy.data)) {
        Error_Report(message, false); // the old text could not be read: it is not replaced by the new lines alone
        return;
    }
    // 0 for a new file, the length of the old text when appending.
    g_legacy.pos = g_legacy.data.size();
    // Nothing has been written to the disk by now; an existing file keeps its old contents until
    // CloseLegacy replaces it.
    g_text[0] = {n, 2, nullptr};
}

void F_file_open_write(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    OpenLegacyWrite(args, false, "Error opening file for writing.");
}
void F_file_open_append(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    OpenLegacyWrite(args, true, "Error opening file for appending.");
}
void F_file_close(QNValue&, CInstance*, CInstance*, int, QNValue*) { CloseLegacy(); }

// Tests state alone, as slot 0 never holds a file pointer. The message is a parameter because
// file_eof words it differently from the reading builtins.
bool LegacyReading(const char* message) {
    if (g_text[0].state == 1) return true;
    Error_Report(message, false);
    return false;
}

bool LegacyWriting() {
    if (g_text[0].state == 2) return true;
    Error_Report("File not opened for writing.", false);
    return false;
}

void F_file_eof(QNValue& r, CInstance*, CInstance*, int, QNValue*) {
    if (!LegacyReading("File is not opened for reading.")) return;
    // An empty file is at its end right after opening.
    QNValue_SetReal(&r, g_legacy.pos >= g_legacy.data.size() ? 1 : 0);
}

// Reads up to 1,024 characters of a line; a CR LF, CR or LF ends it and is kept as LF when keepEnd is set.
std::string LegacyLine(bool keepEnd) {
    const std::string& d = g_legacy.data;
    size_t& p = g_legacy.pos;
    std::string s;
    // Unlike file_text_read_string, this consumes the line end even when it is not kept:
    // "ab\r\ncd" gives "ab" and then "cd". A line of 1,500 characters comes back as 1,024 and then
    // 476. A line of exactly 1,024 leaves its line end for the next call.
    while (s.size() < 1024 && p < d.size()) {
        char c = d[p++];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && p < d.size() && d[p] == '\n') ++p;
            if (keepEnd) s += '\n';
            break;
        }
        s += c;
    }
    return s;
}

void F_file_read_string(QNValue& r, CInstance*, CInstance*, int, QNValue*) {
    if (LegacyReading("File not opened for reading.")) SetText(r, LegacyLine(false));
}
void F_file_readln(QNValue& r, CInstance*, CInstance*, int, QNValue*) {
    if (LegacyReading("File not opened for reading.")) SetText(r, LegacyLine(true));
}
void F_file_read_real(QNValue& r, CInstance*, CInstance*, int, QNValue*) {
    if (!LegacyReading("File not opened for reading.")) return;
    const std::string& d = g_legacy.data;
    // White space is skipped first, line ends included, so a number may stand on a later line. The
    // shared position then moves past the number's text only and stops at whatever follows it.
    size_t p = g_legacy.pos;
    while (p < d.size() && std::isspace((unsigned char)d[p])) ++p;
    size_t used = Code_DecimalPrefixLength(d.data() + p, d.size() - p);
    g_legacy.pos = p + used;
    QNValue_SetReal(&r, Code_DecimalValue(d.data() + p, used));
}

void LegacyWrite(const std::string& text) {
    g_legacy.data.insert(g_legacy.pos, text);
    g_legacy.pos += text.size();
}
void F_file_write_string(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    if (LegacyWriting()) LegacyWrite(Arg(args, 0));
}
void F_file_write_real(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    if (!LegacyWriting()) return;
    char t[512];
    // Four decimals, padded on the left to at least ten characters: 3.5 becomes "    3.5000". A
    // longer number widens the field, and even the largest double, with 309 digits before the
    // point, fits the buffer.
    std::snprintf(t, sizeof t, "%10.4f", QNGetReal(args, 0));
    LegacyWrite(t);
}
void F_file_writeln(QNValue&, CInstance*, CInstance*, int, QNValue*) {
    if (LegacyWriting()) LegacyWrite("\n");
}

// ---- tests on names ----

void F_file_exists(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    std::string n = Arg(args, 0);
    QNValue_SetReal(&r, (LoadSave_BundleFileExists(n.c_str()) || LoadSave_SaveFileExists(n.c_str())) ? 1 : 0);
}

void F_file_delete(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    std::string n = Arg(args, 0);
    // Only the save area is changed. A file that exists just in the program folder answers 1 to
    // file_exists but 0 here.
    QNValue_SetReal(&r, (LoadSave_SaveFileExists(n.c_str()) && LoadSave_DeleteSaveFile(n.c_str())) ? 1 : 0);
}

void F_file_rename(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    std::string a = Arg(args, 0), b = Arg(args, 1);
    bool ok = false;
    if (LoadSave_SaveFileExists(a.c_str())) ok = LoadSave_RenameSaveFile(a.c_str(), b.c_str());
    QNValue_SetReal(&r, ok ? 1 : 0);
}

// Answers 0 for success and -1 for failure, unlike file_delete and file_rename, which use 1 and 0.
void F_file_copy(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    QNValue_SetReal(&r, -1);
    std::string src = Arg(args, 0), dst = Arg(args, 1);
    std::string from = MapForRead(src.c_str());
    size_t n = 0;
    uint8_t* data = from.empty() ? nullptr : LoadSave_ReadWholeFile(from.c_str(), &n);
    // Second way to the source, taken when the name was not mapped or the mapped file could not be
    // read.
    if (!data) data = LoadSave_ReadBundleFile(src.c_str(), &n);
    if (!data) {
        LoadSave_Console("Unable to open source file %s\n", src.c_str());
        return;
    }
    std::string to = LoadSave_MapSavePath(dst.c_str());
    bool ok = false;
    if (!to.empty()) {
        File_CreatePathForFile(to.c_str());
        // The source is entirely in memory by now, so the destination may even be the same file.
        ok = Platform_Files::WriteFileAtomic(to.c_str(), data, n);
    }
    // Freed before the outcome is tested, so that both ways out release it.
    MEM_FREE(data);
    if (!ok) {
        LoadSave_Console("Unable to open destination file %s\n", dst.c_str());
        return;
    }
    QNValue_SetReal(&r, 0);
}

void F_directory_exists(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    std::string n = Arg(args, 0);
    std::string s = LoadSave_MapSavePathForReading(n.c_str()), b = LoadSave_MapBundlePath(n.c_str());
    QNValue_SetReal(&r, (File_DirectoryExists(s.c_str()) || File_DirectoryExists(b.c_str())) ? 1 : 0);
}

void F_directory_create(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    QNValue_SetReal(&r, LoadSave_CreateSaveDirectory(Arg(args, 0).c_str()) ? 1 : 0);
}

void F_directory_destroy(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    LoadSave_DeleteSaveDirectory(Arg(args, 0).c_str());
}

void F_file_attributes(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    std::string n = Arg(args, 0);
    int a = Platform_Files::Attributes(LoadSave_MapSavePathForReading(n.c_str()).c_str());
    // A negative value means that nothing was found in the save area, and only then is the program
    // folder asked.
    if (a < 0) a = Platform_Files::Attributes(LoadSave_MapBundlePath(n.c_str()).c_str());
    // 0x37 keeps the bits 1, 2, 4, 16 and 32 and drops the rest: 40, which is 32 + 8, gives 32. A
    // missing file gives 0, the same as a file with none of these bits.
    QNValue_SetReal(&r, a < 0 ? 0 : (a & 0x37));
}

// ---- file search ----

void SearchMask(const std::string& mapped, int attrs) {
    if (mapped.empty()) return;
    size_t slash = mapped.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : mapped.substr(0, slash));
    std::string pattern = slash == std::string::npos ? mapped : mapped.substr(slash + 1);
    // Taken literally, "*.*" would ask for a dot and leave out names without an extension.
    if (pattern == "*.*") pattern = "*";
    std::vector<Platform_Files::DirEntry> entries;
    if (!Platform_Files::ListDirectory(dir.c_str(), entries)) return;
    // Makes the order independent of how the folder was listed. Each call sorts its own folder, so
    // the names of the save area come before those of the program folder.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    for (auto& e : entries) {
        if (File_IsDotEntry(e.name.c_str()) || !Platform_System::MatchesPattern(pattern.c_str(), e.name.c_str())) continue;
        // Bit 16 of attrs admits folders and plays no part in choosing files. With 0 or 16 all
        // files are taken; with 2 only files that have bit 2; with 18 those files and the folders
        // as well.
        bool take;
        if (e.isDirectory) take = (attrs & 16) != 0;
        else take = (attrs & ~16) == 0 || (e.attributes & attrs & 0x37) != 0;
        if (!take) continue;
        // The two calls of one search share the list, so a name present in both areas is returned
        // once.
        if (std::find(g_find.names.begin(), g_find.names.end(), e.name) == g_find.names.end())
            g_find.names.push_back(e.name);
    }
}

void F_file_find_first(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    std::string mask = Arg(args, 0);
    int attrs = QNGetInt32(args, 1);
    // Starts from nothing, so a search that was not closed does not leak its names into this one.
    g_find = FindState{};
    SearchMask(LoadSave_MapSavePathForReading(mask.c_str()), attrs);
    SearchMask(LoadSave_MapBundlePath(mask.c_str()), attrs);
    g_find.active = !g_find.names.empty();
    SetText(r, g_find.active ? g_find.names[0] : "");
}

void F_file_find_next(QNValue& r, CInstance*, CInstance*, int, QNValue*) {
    // With three names, the first call gives entry 0 and the next two give entries 1 and 2. After
    // that index is set to 3, the test fails for good and each further call answers "".
    if (g_find.active && g_find.index + 1 < g_find.names.size()) SetText(r, g_find.names[++g_find.index]);
    else {
        if (g_find.active) g_find.index = g_find.names.size();
        SetText(r, "");
    }
}

void F_file_find_close(QNValue&, CInstance*, CInstance*, int, QNValue*) {
    if (g_find.active) g_find = FindState{};
}

// ---- names ----

size_t LastSep(const std::string& s) {
    size_t a = s.rfind('/'), b = s.rfind('\\');
    // npos is the largest size_t, so taking the maximum without these two tests would answer npos
    // whenever one kind of separator is absent.
    if (a == std::string::npos) return b;
    if (b == std::string::npos) return a;
    return std::max(a, b);
}

// The folder part of a name (without its final separator); a bare name is looked up to find its folder.
std::string FolderOf(const std::string& name, bool* found) {
    // A name with a separator is cut as it stands, without a look at the disk. found tells an
    // empty folder from no folder: "/x" gives "" with true, while a bare name that exists in
    // neither area gives "" with false.
    size_t i = LastSep(name);
    *found = true;
    if (i != std::string::npos) return name.substr(0, i);
    std::string mapped = MapForRead(name.c_str());
    i = LastSep(mapped);
    if (mapped.empty() || i == std::string::npos) {
        *found = false;
        return {};
    }
    return mapped.substr(0, i);
}

void F_filename_name(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    SetText(r, File_GetName(Arg(args, 0).c_str()));
}

// The folder of the first argument, with or without the separator after it; "" when it names none.
void SetFolderOf(QNValue& r, int argc, QNValue* args, const char* builtin, bool withSeparator) {
    const char* n = argc > 0 ? QNGetString(args, 0) : nullptr;
    if (!n) {
        VM_Error("null string passed to %s", builtin);
        return;
    }
    bool found;
    std::string dir = FolderOf(n, &found);
    // A folder at the root keeps its separator: the folder of "/x" is "/".
    if (found && !withSeparator && dir.empty() && LastSep(n) == 0) dir = std::string(1, n[0]);
    // The separator added is "/" whichever kind the name used: "a\b.txt" gives "a/" with it and
    // "a" without.
    SetText(r, !found ? "" : withSeparator ? dir + "/" : dir);
}

void F_filename_path(QNValue& r, CInstance*, CInstance*, int argc, QNValue* args) {
    SetFolderOf(r, argc, args, "filename_path", true);
}

void F_filename_dir(QNValue& r, CInstance*, CInstance*, int argc, QNValue* args) {
    SetFolderOf(r, argc, args, "filename_dir", false);
}

void F_filename_drive(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    SetText(r, File_GetDrive(Arg(args, 0).c_str()));
}

void F_filename_ext(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    SetText(r, File_GetExtension(Arg(args, 0).c_str()));
}

void F_filename_change_ext(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    const char* n = QNGetString(args, 0);
    if (!n) {
        SetText(r, "");
        return;
    }
    std::string name = n, ext = Arg(args, 1);
    // From the last dot on, the old ending goes, its dot included, and ext follows as given:
    // "save.dat" with ".bak" gives "save.bak", and an empty ext just removes the ending. Without
    // any dot one is put in if ext lacks it, so "save" with "bak" also gives "save.bak".
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) SetText(r, name.substr(0, dot) + ext);
    else SetText(r, name + (!ext.empty() && ext[0] != '.' ? "." : "") + ext);
}

void F_parameter_count(QNValue& r, CInstance*, CInstance*, int, QNValue*) { QNValue_SetReal(&r, (double)g_params.size()); }

void F_parameter_string(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    int i = QNGetInt32(args, 0);
    // An index below 0 or past the last entry gives "".
    SetText(r, (i >= 0 && i < (int)g_params.size()) ? g_params[i] : "");
}

void F_environment_get_variable(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    std::string n = Arg(args, 0);
    const char* v = Platform_System::GetEnv(n.c_str());
    // A value from the environment wins; the data folder answers for LOCALAPPDATA, a Windows
    // variable, only where the environment has none.
    if (v) SetText(r, v);
    else if (n == "LOCALAPPDATA") SetText(r, LoadSave_DataHome());
    else SetText(r, "");
}

// ---- processes ----

void F_execute_program(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    std::string prog = Arg(args, 0), params = Arg(args, 1);
    bool wait = QNGetBool(args, 2);
    if (!File_CreateProcess(prog.c_str(), params.c_str(), nullptr, wait)) {
        LoadSave_Console("Cannot execute %s\n", prog.c_str());
        QNValue_SetReal(&r, -1);
        return;
    }
    QNValue_SetReal(&r, 0);
}

void F_execute_shell(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    QNValue_SetReal(&r, 0);
    const char* f = QNGetString(args, 0);
    if (!f) return;
    std::string file = f, params = Arg(args, 1);
    if (!File_ShellExecute(file.c_str(), params.c_str(), nullptr)) {
        LoadSave_Console("Cannot execute %s\n", file.c_str());
        QNValue_SetReal(&r, -1);
    }
}

// ---- INI files ----

void CloseIni() {
    if (!g_ini) return;
    // Deleting alone does not write, as FileFunctions_CloseIni relies on, so the flush has to come
    // first.
    g_ini->Flush();
    delete g_ini;
    g_ini = nullptr;
}

void F_ini_open(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    std::string n = Arg(args, 0);
    // Closing comes before the new object is made, so opening the same file again finds the
    // changes made so far.
    CloseIni();
    g_ini = new IniFile(n.c_str());
}

void F_ini_open_from_string(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    const char* t = QNGetString(args, 0);
    std::string text = t ? t : "";
    CloseIni();
    // Made without a name and filled from the text; a script gets the changed text back as the
    // result of ini_close.
    g_ini = new IniFile();
    g_ini->OpenFromString(text.c_str());
}

void F_ini_close(QNValue& r, CInstance*, CInstance*, int, QNValue*) {
    if (!g_ini) {
        QNValue_SetString(&r, nullptr);
        return;
    }
    // The flushed text is kept in a local copy because the object is deleted before the result is
    // set.
    std::string text = g_ini->Flush();
    delete g_ini;
    g_ini = nullptr;
    SetText(r, text);
}

bool IniOpen(const char* message) {
    if (g_ini) return true;
    Error_Report(message, false);
    return false;
}

void F_ini_read_string(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    if (!IniOpen("Trying to read from undefined INI file")) return;
    std::string s = Arg(args, 0), k = Arg(args, 1);
    IniFile::Key* key = g_ini->FindKey(s.c_str(), k.c_str());
    // The default is used only when the key is missing; a key with an empty value gives "".
    if (key) SetText(r, key->value);
    else SetText(r, Arg(args, 2));
}

void F_ini_read_real(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    // Does not use IniOpen because, unlike ini_read_string, it still answers the default when no
    // INI file is open.
    if (!g_ini) {
        Error_Report("Trying to read from undefined INI file", false);
        QNValue_SetReal(&r, QNGetReal(args, 2));
        return;
    }
    std::string s = Arg(args, 0), k = Arg(args, 1);
    IniFile::Key* key = g_ini->FindKey(s.c_str(), k.c_str());
    QNValue_SetReal(&r, key ? Code_LeadingDecimal(key->value.c_str()) : QNGetReal(args, 2));
}

void F_ini_write_string(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    if (!IniOpen("Trying to read from undefined INI file")) return;
    std::string s = Arg(args, 0), k = Arg(args, 1), v = Arg(args, 2);
    g_ini->WriteString(s.c_str(), k.c_str(), v.c_str());
}

void F_ini_write_real(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    if (!IniOpen("Trying to read from undefined INI file")) return;
    std::string s = Arg(args, 0), k = Arg(args, 1);
    char t[512];
    // Stored as text with six decimals: 0.1 becomes "0.100000", and digits beyond the sixth are
    // rounded away. The buffer has room for the largest double.
    std::snprintf(t, sizeof t, "%f", QNGetReal(args, 2));
    g_ini->WriteString(s.c_str(), k.c_str(), t);
}

void F_ini_key_exists(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    if (!IniOpen("Trying to read from undefined INI file")) return;
    std::string s = Arg(args, 0), k = Arg(args, 1);
    QNValue_SetReal(&r, g_ini->FindKey(s.c_str(), k.c_str()) ? 1 : 0);
}

void F_ini_section_exists(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    if (!IniOpen("Trying to read from undefined INI file")) return;
    QNValue_SetReal(&r, g_ini->FindSection(Arg(args, 0).c_str()) ? 1 : 0);
}

void F_ini_key_delete(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    if (!IniOpen("Trying to change undefined INI file")) return;
    std::string s = Arg(args, 0), k = Arg(args, 1);
    g_ini->DeleteKey(s.c_str(), k.c_str());
}

void F_ini_section_delete(QNValue&, CInstance*, CInstance*, int, QNValue* args) {
    if (!IniOpen("Trying to change undefined INI file")) return;
    g_ini->DeleteSection(Arg(args, 0).c_str());
}
} // namespace

// Starts at 1 because slot 0 has no file to close; CloseLegacy empties that one and writes its
// text if it was open for writing.
void FileTable_ResetText() {
    for (int i = 1; i < kSlots; ++i) {
        if (g_text[i].file) LoadSave_fclose(g_text[i].file);
        g_text[i] = TextSlot{};
    }
    CloseLegacy();
}

void FileTable_ResetBinary() {
    for (BinSlot& s : g_bin) {
        if (s.file) LoadSave_fclose(s.file);
        s = BinSlot{};
    }
}

// Works on the binary table only; open text files and the single-file state are handled by
// FileTable_ResetText.
void FileTable_CloseAll() {
    for (BinSlot& s : g_bin) {
        if (s.inUse && s.file) LoadSave_fclose(s.file);
        s = BinSlot{};
    }
    Async_EndAll();
}

void FileFunctions_SetParameters(int argc, const char* const* argv) {
    // A second call replaces the list instead of adding to it. A null entry is kept as "" so that
    // the later ones keep their index.
    g_params.clear();
    for (int i = 0; i < argc; ++i) g_params.push_back(argv[i] ? argv[i] : "");
}

void FileFunctions_CloseIni() {
    // Without the flush that CloseIni does, so changes not yet written are lost. Deleting null is
    // harmless.
    delete g_ini;
    g_ini = nullptr;
}

void InitFunctions_File() {
    // Both tables are emptied before the registration, so handles left from an earlier run are
    // closed and invalid.
    FileTable_ResetBinary();
    FileTable_ResetText();
// Builds the script name and the function name from the same word, so a builtin called x must be
// written as F_x, and a misspelt line does not compile. n is the number of arguments given to the
// registration.
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 1)
    REG(file_text_open_read, 1);
    REG(file_text_open_write, 1);
    REG(file_text_open_append, 1);
    REG(file_text_open_from_string, 1);
    REG(file_text_close, 1);
    REG(file_text_read_string, 1);
    REG(file_text_readln, 1);
    REG(file_text_read_real, 1);
    REG(file_text_eof, 1);
    REG(file_text_eoln, 1);
    REG(file_text_write_string, 2);
    REG(file_text_write_real, 2);
    REG(file_text_writeln, 1);
    REG(file_bin_open, 2);
    REG(file_bin_rewrite, 1);
    REG(file_bin_close, 1);
    REG(file_bin_seek, 2);
    REG(file_bin_position, 1);
    REG(file_bin_size, 1);
    REG(file_bin_read_byte, 1);
    REG(file_bin_write_byte, 2);
    REG(file_open_read, 1);
    REG(file_open_write, 1);
    REG(file_open_append, 1);
    REG(file_close, 0);
    REG(file_eof, 0);
    REG(file_read_string, 0);
    REG(file_readln, 0);
    REG(file_read_real, 0);
    REG(file_write_string, 1);
    REG(file_write_real, 1);
    REG(file_writeln, 0);
    REG(file_exists, 1);
    REG(file_delete, 1);
    REG(file_rename, 2);
    REG(file_copy, 2);
    REG(directory_exists, 1);
    REG(directory_create, 1);
    REG(directory_destroy, 1);
    REG(file_attributes, 2);
    REG(file_find_first, 2);
    REG(file_find_next, 0);
    REG(file_find_close, 0);
    REG(filename_name, 1);
    REG(filename_path, 1);
    REG(filename_dir, 1);
    REG(filename_drive, 1);
    REG(filename_ext, 1);
    REG(filename_change_ext, 2);
    REG(parameter_count, 0);
    REG(parameter_string, 1);
    REG(environment_get_variable, 1);
    REG(execute_program, 3);
    REG(execute_shell, 2);
    REG(ini_open, 1);
    REG(ini_open_from_string, 1);
    REG(ini_close, 0);
    REG(ini_read_string, 3);
    REG(ini_read_real, 3);
    REG(ini_write_string, 3);
    REG(ini_write_real, 3);
    REG(ini_key_exists, 2);
    REG(ini_section_exists, 1);
    REG(ini_key_delete, 2);
    REG(ini_section_delete, 1);
#undef REG
}
