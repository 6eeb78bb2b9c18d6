/*
 * Turns manifest text into the bytes of a game file and puts the engine's global state back
 * between tests. The text RoundTripManifest returns is in the form BuildFromText takes, and Word
 * reads single values out of a built file. The engine's tables are shared by the whole process, so
 * a test that loads a game needs ResetEngine to keep its names and codes from the next test.
 */
#include "Runner_TestUtil.h"
#include "Build.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Runner/Runner_Load.h"
#include "Code/Code_Script.h"
#include <cstring>

std::vector<uint8_t> BuildFromText(const std::string& manifest, const Units& units) {
    return BuildGame(ParseManifest(manifest, "test", "."), ScanText(units));
}

void ResetEngine() {
    FreeLoadedGame();
    Runner_UseLink(nullptr);
    Code_Function_Free();
    Code_Function_SetScriptLookup(nullptr);
    Code_Variable_Reset();
    Code_Constant_Free();
    Script_ClearForLoad();
    // These two are plain global flags, not tables, so they are cleared by hand.
    IsVersion2 = false;
    ObjectRuntimeEnabled = false;
}

// Copies the bytes, so the offset need not be aligned. The caller keeps at + 4 within the file.
uint32_t Word(const std::vector<uint8_t>& file, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, file.data() + at, 4);
    return v;
}

std::string RoundTripManifest(int version) {
    // Everything inside the raw string is manifest input, the # lines included. The instructions
    // of kxl_main start at 0, 8, 16 and 24, and the references and the nested entry's offset of 16
    // name such starts, so they must move along with any change to the bytes.
    std::string text = "version " + std::to_string(version) + R"(
game_name "RoundTrip"
config "Release"
display_name "Round Trip"
file_name "roundtrip"
game_id 4242
last_instance_id 100500
last_tile_id 10000500
header_words 1 2 3 4
major 1
window 800 600
info_flags 0x10001
kept_words 1 2 3 4 5 6 7
steam_id 77
debugger_port 6510
room_order 2 0 1
option_flags 0x2004
option_scale 90
window_colour 0x123456
display_mode 2 3 1
option_text "hello"
constant "@@SleepMargin" "3"
constant "@@DrawColour" "0x00FF00"
constant "VersionMajor" "4"
constant "my_const" "12"
language_entries "greeting" "farewell"
language "English" "en" "Hello" "Bye"
language "Deutsch" "de" "Hallo" "Tschuess"
# 8-byte instructions: an instruction word, then an operand word whose top nibble is kept (push.v, call.i,
# push.i, push.i; call.i, push.i).
code kxl_main locals=2 args=1 flags=1 bytes=000005c0000000A0_010002d9000000B0_000002c0000000C0_000002c0000000D0
code kxl_other bytes=000002d9000000E0_000002c0000000F0
code kxl_nested shares=kxl_main offset=16 args=2
script main_script code=kxl_main
script other_script code=kxl_other
global_init kxl_other
variable score -5 0
variable hp -1 0
variable tmp -7 0
variable_ref score kxl_main 0
variable_ref score kxl_main 16
variable_ref hp kxl_other 8
function draw_it
function_ref draw_it kxl_main 8
function_ref main_script kxl_other 0
locals kxl_main "tmp" "count"
path pth_square closed=0 precision=3
point pth_square 0 0
point pth_square 100 0 50
point pth_square 100 100
path pth_smooth kind=1
timeline tl_empty
timeline tl_steps
moment tl_steps 30 kxl_main
moment tl_steps 5 kxl_other
)";
    // Older files number the call instruction 0xDA (the loader renumbers it), and cannot share bytecode between
    // entries: the nested entry is code of its own there (push.i 0, exit in the older numbering).
    for (size_t at; version < 15 && (at = text.find("02d9")) != std::string::npos;) text.replace(at, 4, "02da");
    // Must match the manifest line letter for letter: otherwise find returns npos and replace
    // throws std::out_of_range.
    const std::string nested = "code kxl_nested shares=kxl_main offset=16 args=2";
    if (version < 15) text.replace(text.find(nested), nested.size(), "code kxl_nested bytes=000002c0000000000000029e");
    return text;
}
