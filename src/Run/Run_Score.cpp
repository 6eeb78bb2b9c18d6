/*
 * Keeps the highscore table in memory, converts it to and from the bytes of its file, and offers
 * it to scripts as builtins. The builtins check their argument count and then work on two
 * file-local objects, the table and the display settings. Highscore_Add inserts by rank and marks
 * the table as changed, which is what makes Highscore_SaveIfChanged write it. Drawing goes through
 * replaceable text hooks.
 */
#include "Run/Run_Score.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "IO/IO_Main.h"
#include "Support/LoadSave.h"
#include "Font/Font_Text.h"
#include "Platform/MemoryManager.h"
#if __has_include("Variable/Variable_BuiltIn.h")
#include "Variable/Variable_BuiltIn.h"
#define HIGHSCORE_HAS_RUNVARS 1
#endif
#include <cstring>
#include <optional>

namespace {
// An entry without a name differs from one with an empty name: Highscore_GetName gives null for
// the first and "" for the second. The file stores both as length 0, so an empty name comes back
// as no name.
struct Entry {
    std::optional<std::string> name;
    int32_t score = 0;
};
Entry g_table[HIGHSCORE_PLACES];
// Set by Highscore_Add alone. Clearing the table or setting an entry directly leaves it as it was,
// so those alone do not cause a save.
bool g_changed = false;
// The text subsystem's drawing and measuring with the current text settings.
void DrawWithText(float x, float y, const char* text) { GR_Text_Draw(x, y, text, -1, -1); }
float WidthWithText(const char* text) { return (float)GR_Text_Width(text, -1); }
HighscoreTextHooks g_text{DrawWithText, WidthWithText};

// Of these, the table uses nobody: Highscore_Clear copies it into the entries, so a new text shows
// up only after the next clear.
struct Settings {
    int background = -1;
    bool border = true;
    int backColour = 15793151, colour1 = 255, colour2 = 0;
    std::string fontName = "Times New Roman";
    int fontSize = 12;
    std::string caption = "Top Ten Players", nobody = "<nobody>", escape = "press <Escape> to close";
} g_settings;

// Lowest byte first whatever the machine's byte order: 10 is written as 0A 00 00 00.
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += (char)((v >> (8 * i)) & 0xFF);
}
// The caller must have checked that four bytes are left.
uint32_t Get32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
} // namespace

void Highscore_Clear() {
    for (Entry& e : g_table) e = Entry{g_settings.nobody, 0};
}
void Highscore_Reset() { Highscore_Clear(); }
bool Highscore_Changed() { return g_changed; }

void Highscore_SetEntry(int place, const char* name, int32_t score) {
    if (place < 1 || place > HIGHSCORE_PLACES) return;
    g_table[place - 1] = Entry{std::string(name ? name : ""), score};
}
int32_t Highscore_GetScore(int place) { return (place < 1 || place > HIGHSCORE_PLACES) ? 0 : g_table[place - 1].score; }
const char* Highscore_GetName(int place) {
    if (place < 1 || place > HIGHSCORE_PLACES || !g_table[place - 1].name) return nullptr;
    return g_table[place - 1].name->c_str();
}

// Counts on the table being in descending order. Equal scores keep their place ahead of the new
// one: with 50, 40, 40, 10 a new 40 becomes fourth and the 10 moves to fifth. A score no higher
// than the tenth changes nothing, so 0 never enters a freshly cleared table.
void Highscore_Add(const char* name, int32_t score) {
    int p = 0;
    while (p < HIGHSCORE_PLACES && g_table[p].score >= score) ++p;
    if (p == HIGHSCORE_PLACES) return;
    // Runs from the bottom up, so that each entry is copied before it is overwritten; the last one
    // drops out.
    for (int i = HIGHSCORE_PLACES - 1; i > p; --i) g_table[i] = g_table[i - 1];
    g_table[p] = Entry{std::string(name ? name : ""), score};
    g_changed = true;
}

std::string Highscore_Encode() {
    std::string s = "HISC";
    // Holds the place of the total length, which is known only once the records are written and is
    // filled in below.
    Put32(s, 0);
    for (const Entry& e : g_table) {
        int32_t n = e.name ? (int32_t)e.name->size() : 0;
        Put32(s, (uint32_t)n);
        if (n > 0) {
            s += *e.name;
            // A name of 5 bytes is padded to 8 with three bytes; one of 4 bytes gets none.
            s.append((size_t)(((n + 3) & ~3) - n), (char)0xF0);
        }
        Put32(s, (uint32_t)e.score);
    }
    uint32_t total = (uint32_t)s.size();
    for (int i = 0; i < 4; ++i) s[4 + i] = (char)((total >> (8 * i)) & 0xFF);
    return s;
}

bool Highscore_Decode(const uint8_t* data, size_t size) {
    g_changed = false;
    if (!data || size < 8 || std::memcmp(data, "HISC", 4) != 0) return false;
    uint32_t total = Get32(data + 4);
    if (size < total) return false;
    // Reading stops at the length the header states, so bytes after it are ignored.
    size_t end = total, pos = 8;
    for (int place = 0; place < HIGHSCORE_PLACES; ++place) {
        // Running out of data ends the loop but not in failure: the places read so far are
        // replaced, the rest keep their old entries, and the result is still true.
        if (pos + 4 > end) break;
        int32_t n = (int32_t)Get32(data + pos);
        // Checked before the padding is worked out, so that n + 3 cannot overflow and no negative
        // length becomes a huge size.
        if (n > 256 || n < 0) break;
        size_t padded = (size_t)((n + 3) & ~3);
        // The whole record must fit before any of it is taken: a 5-byte name needs 4 + 8 + 4 = 16
        // bytes.
        if (pos + 4 + padded + 4 > end) break;
        pos += 4;
        std::optional<std::string> name;
        if (n > 0) name = std::string(reinterpret_cast<const char*>(data + pos), (size_t)n);
        pos += padded;
        g_table[place] = Entry{name, (int32_t)Get32(data + pos)};
        pos += 4;
    }
    return true;
}

bool Highscore_ReadFile(const char* name) {
    size_t size = 0;
    uint8_t* data = LoadSave_ReadSaveFile(name, &size);
    bool ok = Highscore_Decode(data, size);
    // Decoding has copied the names into the table, so the buffer can go.
    MemoryManager::Free(data);
    g_changed = false;
    return ok;
}

bool Highscore_WriteFile(const char* name) {
    std::string bytes = Highscore_Encode();
    bool ok = LoadSave_WriteSaveFile(name, bytes.data(), bytes.size());
    g_changed = false;
    return ok;
}

// The table has no window of its own here: a game draws it with draw_highscore.
void Highscore_Show() {}

void Highscore_Load() { Highscore_ReadFile("hiscore.dat"); }
void Highscore_SaveIfChanged() {
    if (g_changed) Highscore_WriteFile("hiscore.dat");
}

void Highscore_SetTextHooks(const HighscoreTextHooks& hooks) {
    g_text.draw = hooks.draw ? hooks.draw : DrawWithText;
    g_text.width = hooks.width ? hooks.width : WidthWithText;
}

void Highscore_Draw(int x1, int y1, int x2, int y2) {
    // The difference is taken in 64 bits, so extreme coordinates cannot overflow. From 0 to 205
    // the step is 20 and the rows start at 0, 20 and so on to 180.
    int step = (int)(((int64_t)y2 - y1) / 10);
    int64_t y = y1;
    for (int p = 1; p <= HIGHSCORE_PLACES; ++p, y += step) {
        // A nameless entry still has its score drawn.
        if (const char* n = Highscore_GetName(p))
            if (g_text.draw) g_text.draw((float)x1, (float)y, n);
        char score[256];
        std::snprintf(score, sizeof score, "%d", Highscore_GetScore(p));
        float w = g_text.width ? g_text.width(score) : 0.0f;
        // Right-aligned: a score 30 wide with x2 at 200 starts at 170.
        if (g_text.draw) g_text.draw((float)x2 - w, (float)y, score);
    }
}

namespace {
// The common signature of the builtins. Both instances are unnamed because no highscore builtin
// depends on who calls it.
#define HS_FN(name) void name(QNValue& result, CInstance*, CInstance*, int argc, QNValue* args)
HS_FN(F_Show) {
    if (!QNHaveArgs(argc, 1, "highscore_show")) return;
    QNGetInt32(args, 0);
    Highscore_Show();
    IO_Clear();
}
HS_FN(F_ShowExt) {
    if (!QNHaveArgs(argc, 7, "highscore_show_ext")) return;
    QNGetInt32(args, 0);
    g_settings.background = QNGetInt32(args, 1);
    g_settings.border = QNGetBool(args, 2);
    g_settings.colour1 = QNGetInt32(args, 3);
    g_settings.colour2 = QNGetInt32(args, 4);
    const char* f = QNGetString(args, 5);
    g_settings.fontName = f ? f : "";
    g_settings.fontSize = QNGetInt32(args, 6);
    Highscore_Show();
    IO_Clear();
}
HS_FN(F_SetBackground) {
    if (QNHaveArgs(argc, 1, "highscore_set_background")) g_settings.background = QNGetInt32(args, 0);
}
HS_FN(F_SetBorder) {
    if (QNHaveArgs(argc, 1, "highscore_set_border")) g_settings.border = QNGetBool(args, 0);
}
HS_FN(F_SetColors) {
    if (!QNHaveArgs(argc, 3, "highscore_set_colors")) return;
    g_settings.backColour = QNGetInt32(args, 0);
    g_settings.colour1 = QNGetInt32(args, 1);
    g_settings.colour2 = QNGetInt32(args, 2);
}
// A null name leaves the size unchanged too, whereas highscore_show_ext stores an empty font name
// and goes on.
HS_FN(F_SetFont) {
    if (!QNHaveArgs(argc, 2, "highscore_set_font")) return;
    const char* name = QNGetString(args, 0);
    if (!name) return;
    g_settings.fontName = name;
    g_settings.fontSize = QNGetInt32(args, 1);
}
HS_FN(F_SetStrings) {
    if (!QNHaveArgs(argc, 3, "highscore_set_strings")) return;
    const char* a = QNGetString(args, 0);
    const char* b = QNGetString(args, 1);
    const char* c = QNGetString(args, 2);
    g_settings.caption = a ? a : "";
    g_settings.nobody = b ? b : "";
    g_settings.escape = c ? c : "";
}
HS_FN(F_Clear) { Highscore_Clear(); }
HS_FN(F_Add) {
    if (!QNHaveArgs(argc, 2, "highscore_add")) return;
    Highscore_Add(QNGetString(args, 0), QNGetInt32(args, 1));
}
// Without the builtin variables' header the score stays 0, which can enter the table only above
// negative scores.
HS_FN(F_AddCurrent) {
    int32_t score = 0;
#ifdef HIGHSCORE_HAS_RUNVARS
    score = g_RunVars.score;
#endif
    Highscore_Add("DEFAULT", score);
    IO_Clear();
}
HS_FN(F_Value) {
    QNValue_SetReal(&result, QNHaveArgs(argc, 1, "highscore_value") ? Highscore_GetScore(QNGetInt32(args, 0)) : 0);
}
// Scripts get "" for a bad place, a nameless entry and an empty name alike.
HS_FN(F_Name) {
    const char* n = QNHaveArgs(argc, 1, "highscore_name") ? Highscore_GetName(QNGetInt32(args, 0)) : nullptr;
    QNValue_SetString(&result, n ? n : "");
}
HS_FN(F_Draw) {
    if (!QNHaveArgs(argc, 4, "draw_highscore")) return;
    Highscore_Draw(QNGetInt32(args, 0), QNGetInt32(args, 1), QNGetInt32(args, 2), QNGetInt32(args, 3));
}
} // namespace

// These names are separate from the ones the functions pass to QNHaveArgs, so renaming a builtin
// means changing both.
void Highscore_RegisterBuiltins() {
    Code_Function_Register("highscore_show", F_Show, 1);
    Code_Function_Register("highscore_set_background", F_SetBackground, 1);
    Code_Function_Register("highscore_set_border", F_SetBorder, 1);
    Code_Function_Register("highscore_set_font", F_SetFont, 3);
    Code_Function_Register("highscore_set_strings", F_SetStrings, 3);
    Code_Function_Register("highscore_set_colors", F_SetColors, 3);
    Code_Function_Register("highscore_show_ext", F_ShowExt, 7);
    Code_Function_Register("highscore_clear", F_Clear, 0);
    Code_Function_Register("highscore_add", F_Add, 2);
    Code_Function_Register("highscore_add_current", F_AddCurrent, 0);
    Code_Function_Register("highscore_value", F_Value, 1);
    Code_Function_Register("highscore_name", F_Name, 1);
    Code_Function_Register("draw_highscore", F_Draw, 4);
}
