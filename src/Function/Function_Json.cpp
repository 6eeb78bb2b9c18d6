// JSON, CSV and zip builtins: json_encode, json_decode, load_csv, zip_unzip.
#include "Function/Function_Json.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "Function/Function_Data_Structures.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Json.h"
#include "Support/Support_Various.h"
#include "Support/Support_Zip.h"
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// Takes the map id from argument 0. The converter's success flag isn't examined, so the result is
// whatever text it wrote, or an empty string if it wrote none.
void F_json_encode(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    std::string text;
    // NaN and the infinities have no JSON spelling: null, as every JSON writer gives them.
    JsonConvert_MapToText(QNGetInt32(args, 0), text, true);
    QNValue_SetString(&r, text.c_str());
}

void F_json_decode(QNValue& r, CInstance*, CInstance*, int argc, QNValue* args) {
    std::string text;
    // Only a string is decoded as it stands. Another kind is turned into number text first.
    if (argc > 0 && (args[0].kind & KIND_MASK) == VALUE_STRING) {
        const char* t = QNValue_GetCString(&args[0]);
        text = t ? t : "";
    } else {
        char buf[64];
        // Two decimals are kept, so 3.14159 is decoded from "3.14" and 5 from "5.00". Text past 63
        // characters is cut to fit the buffer.
        std::snprintf(buf, sizeof buf, "%.2f", QNGetReal(args, 0));
        text = buf;
    }
    QNValue_SetReal(&r, JsonConvert_Decode(text.c_str()));
}

void F_load_csv(QNValue& r, CInstance*, CInstance*, int argc, QNValue* args) {
    // Stored before the check so that a rejected argument leaves -1 as the result.
    QNValue_SetReal(&r, -1);
    if (argc < 1 || (args[0].kind & KIND_MASK) != VALUE_STRING) {
        Error_Report("load_csv - parameter should be a filename", false);
        return;
    }
    QNValue_SetReal(&r, Support_LoadCsvGrid(QNValue_GetCString(&args[0])));
}

void F_zip_unzip(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    const char* a = QNGetString(args, 0);
    std::string archive = a ? a : "";
    const char* d = QNGetString(args, 1);
    std::string dest = d ? d : "";
    // A save file hides a bundle file of the same name. A name found in neither place is mapped as
    // a save path.
    std::string mapped = LoadSave_SaveFileExists(archive.c_str())     ? LoadSave_MapSavePath(archive.c_str())
                         : LoadSave_BundleFileExists(archive.c_str()) ? LoadSave_MapBundlePath(archive.c_str())
                                                                      : LoadSave_MapSavePath(archive.c_str());
    std::string target = LoadSave_MapSavePath(dest.c_str());
    QNValue_SetReal(&r, target.empty() && !mapped.empty() ? 0 : RunCommand_Unzip(mapped.c_str(), target.c_str()));
}
// The secure map builtins reach the converter through these.
char* MapToSecureText(int mapId) {
    std::string text;
    if (!JsonConvert_MapToText(mapId, text)) return nullptr;
    // The extra byte holds the terminator. Nothing here keeps the pointer, so the block passes to
    // the caller.
    char* p = static_cast<char*>(MEM_ALLOC(text.size() + 1, false));
    std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

int SecureTextToMap(const char* text) { return text ? JsonConvert_TextToMap(text, -1) : -1; }
} // namespace

// The order matters: map to text first, text to map second. Calling it again stores the same two
// pointers.
void Json_InstallDsHooks() { g_DsJsonHooks = {MapToSecureText, SecureTextToMap}; }

void InitFunctions_Json() {
    Json_InstallDsHooks();
// Builds both the script name and the F_ function from one token, so the two must match.
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 1)
    REG(json_encode, 1);
    REG(json_decode, 1);
    REG(load_csv, 1);
    REG(zip_unzip, 2);
#undef REG
}
