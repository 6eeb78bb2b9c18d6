/*
 * Turns the extension chunk of a data file into package records, defines their functions as DLL
 * functions and routes calls to them by function id. Loading fills the package table; preparing
 * then derives from it two tables indexed by id, and a call looks its id up there and passes the
 * stored DLL id on. Loading clears all of these tables, so nothing can be called until preparing
 * has run again. Installation hooks the load, prepare, reset, lookup and call steps into the rest
 * of the program.
 */
#include "Extension/Extension_Main.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Call.h"
#include "Extension/Extension_Class.h"
#include "Function/Function_Misc.h"
#include "Object/Object_Main.h"
#include "Run/Run_Error.h"
#include "Run/Run_Loop.h"
#include "Base/Base_DataFile.h"
#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Script.h"
#include "Support/Support_Library.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {
// Libraries load from beside the program, then from beside the game file.
std::vector<std::string> LibraryFolders() {
    // The slash stays on the folder; a path without a slash gives an empty text.
    std::string program = GetRunnerPath();
    size_t slash = program.find_last_of('/');
    return {slash == std::string::npos ? std::string() : program.substr(0, slash + 1), g_Load.gameDir};
}
bool ExtensionCallsOff() { return g_Switches.ext; }

std::vector<std::unique_ptr<CExtensionPackage>> g_packages; // empty slots are null
int32_t g_largestId = 0;
std::vector<int32_t> g_callKind; // 0: a DLL function; -1: no function has this id
std::vector<int32_t> g_dllId;    // the DLL function id (-1 when its definition failed)

// Ids index the dispatch tables: they stay small.
constexpr int32_t kMaxFunctionId = 0xFFFFF;
const char* const kIgnoredPackage = "QuonGames";

bool Ignored(const CExtensionPackage* p) {
    return p->name.Get() && std::strcmp(p->name.Get(), kIgnoredPackage) == 0;
}

bool Text(const DataView& file, uint32_t off, const char** out, const char* what) {
    if (file.Text(off, out)) return true;
    return Runner_Damaged("EXTN: %s names a text outside the file", what);
}

// A record of `head` words then `count` words, all inside the file.
bool Record(const DataView& file, uint32_t off, uint32_t head, int32_t* count, const char* what) {
    if (!file.In(off, head * 4)) return Runner_Damaged("EXTN: %s at offset %u lies outside the file", what, off);
    file.I32(off + (head - 1) * 4, count);
    // Dividing the space left avoids multiplying an unchecked count, and the test of the head
    // above keeps the subtraction from wrapping. With a file of 100 bytes, a record at 40 and 4
    // head words, (100 - 40 - 16) / 4 allows at most 11 entries.
    if (*count < 0 || (uint32_t)*count > (file.size - off - head * 4) / 4)
        return Runner_Damaged("EXTN: %s at offset %u claims %d entries the file cannot hold", what, off, *count);
    return true;
}

// Goes over the files in table order and runs each one's named function, giving a script one
// temporary instance for both instance arguments. A script of that name wins over an extension
// function, which is sought in the file's own package only. The pass ends at the first failed
// script or unknown name, so later files are not run.
bool RunPass(bool init) {
    for (const auto& package : g_packages) {
        if (!package) continue;
        for (const auto& file : package->files) {
            if (!file) continue;
            const CExtensionText& nameText = init ? file->initName : file->finalName;
            if (nameText.Empty()) continue;
            const char* name = nameText.Get();
            CInstance* temp = new CInstance(0, 0, 0, 0, false);
            int script = Script_Find(name);
            QNValue result = QNValue_MakeUndefined();
            bool ok = true;
            if (script >= 0) {
                if (!Script_Perform(script, temp, temp, 0, &result, nullptr)) {
                    Error_Display(Error_LastText(), true);
                    ok = false;
                }
            } else if (CExtensionFunction* f = package->FindFunction(name)) {
                Extension_Call(f->id, 0, nullptr, &result);
            } else {
                char text[600];
                std::snprintf(text, sizeof text,
                              init ? "Could not locate initialization function %s" : "Could not locate finalization function %s",
                              name);
                Error_Display(text, true);
                ok = false;
            }
            QNValue_Free(&result);
            delete temp;
            if (!ok) return false;
        }
    }
    return true;
}

void CallFromCode(int index, int argc, QNValue* args, QNValue* result) { Extension_Call(index, argc, args, result); }
} // namespace

bool Extension_Load(const DataView& file, uint32_t body, uint32_t length) {
    // The old tables go first and the new packages grow in a local vector until the whole chunk
    // has been read, so a refused file leaves no packages at all rather than half of them.
    Extension_Free();
    int32_t n;
    if (!file.List(body, body + length, &n)) return Runner_Damaged("EXTN: the package count does not fit the chunk");
    // Every record the chunk names takes at least four words of the file: a file whose offsets name the same
    // records over and over cannot make more objects than that.
    uint64_t budget = file.size / 16 + 1;
    // Charged before each package, file and function record is read; a file of 1600 bytes pays for
    // 1600 / 16 + 1 = 101 records in all.
    auto spend = [&]() {
        if (budget == 0) return Runner_Damaged("EXTN: the packages name more records than the file can hold");
        --budget;
        return true;
    };
    std::vector<std::unique_ptr<CExtensionPackage>> packages((size_t)n);
    for (int32_t p = 0; p < n; ++p) {
        uint32_t off;
        file.U32(body + 4 + 4 * (uint32_t)p, &off);
        // Offset 0 leaves a package slot null, while for a file or a function below it leaves the
        // empty record made by the resize. Extension_Prepare relies on this and tests only
        // packages for null.
        if (off == 0) continue;
        int32_t files;
        const char *name, *second, *third;
        if (!spend() || !Record(file, off, 4, &files, "a package")) return false;
        uint32_t w[3];
        for (int i = 0; i < 3; ++i) file.U32(off + 4 * i, &w[i]);
        if (!Text(file, w[0], &name, "a package") || !Text(file, w[1], &second, "a package") ||
            !Text(file, w[2], &third, "a package"))
            return false;
        auto package = std::make_unique<CExtensionPackage>();
        package->name.Set(name);
        package->second.Set(second);
        package->third.Set(third);
        package->ResizeFiles(files);
        for (int32_t j = 0; j < files; ++j) {
            uint32_t foff;
            // The file offsets follow the package's 4 head words, hence 16 bytes; in the same way
            // functions start 20 bytes into a file record and argument types 24 bytes into a
            // function record. Record has already checked that the whole list lies in the file.
            file.U32(off + 16 + 4 * (uint32_t)j, &foff);
            if (foff == 0) continue;
            int32_t functions, kind;
            if (!spend() || !Record(file, foff, 5, &functions, "a file")) return false;
            uint32_t t[3];
            for (int i = 0; i < 3; ++i) file.U32(foff + 4 * i, &t[i]);
            const char *fileName, *finalName, *initName;
            if (!Text(file, t[0], &fileName, "a file") || !Text(file, t[1], &finalName, "a file") ||
                !Text(file, t[2], &initName, "a file"))
                return false;
            file.I32(foff + 12, &kind);
            CExtensionFile& f = *package->files[(size_t)j];
            f.fileName.Set(fileName);
            f.finalName.Set(finalName);
            f.initName.Set(initName);
            f.kind = kind;
            f.ResizeFunctions(functions);
            for (int32_t k = 0; k < functions; ++k) {
                uint32_t goff;
                file.U32(foff + 20 + 4 * (uint32_t)k, &goff);
                if (goff == 0) continue;
                int32_t args, id, fkind, ret;
                uint32_t nameOff, externalOff;
                if (!spend() || !Record(file, goff, 6, &args, "a function")) return false;
                file.U32(goff, &nameOff);
                file.I32(goff + 4, &id);
                file.I32(goff + 8, &fkind);
                file.I32(goff + 12, &ret);
                file.U32(goff + 16, &externalOff);
                const char *fname, *external;
                if (!Text(file, nameOff, &fname, "a function") || !Text(file, externalOff, &external, "a function"))
                    return false;
                // The id sizes the dispatch tables, so a bad one is refused before they are built:
                // the limit caps them at 1048576 entries.
                if (id < 0 || id > kMaxFunctionId)
                    return Runner_Damaged("EXTN: function \"%s\" has the id %d", fname ? fname : "", id);
                CExtensionFunction& fn = *f.functions[(size_t)k];
                fn.name.Set(fname);
                fn.id = id;
                fn.kind = fkind;
                fn.returnType = ret;
                fn.externalName.Set(external);
                fn.argCount = args;
                // Types past the 16th are not read, though argCount keeps the full number: with 20
                // arguments, 16 types are stored and ArgType answers real for the rest.
                for (int32_t a = 0; a < std::min(args, (int32_t)CExtensionFunction::kMaxArguments); ++a) {
                    int32_t type;
                    file.I32(goff + 24 + 4 * (uint32_t)a, &type);
                    fn.SetArgType(a, type);
                }
            }
        }
        packages[(size_t)p] = std::move(package);
    }
    g_packages = std::move(packages);
    return true;
}

bool Extension_Prepare() {
    // Ignored packages are dropped before the ids are gathered, so they take no part in the
    // tables. The slot stays as null, which keeps the other packages' positions.
    for (auto& package : g_packages) {
        if (!package) continue;
        if (Ignored(package.get())) {
            package.reset();
            continue;
        }
        for (const auto& file : package->files)
            for (const auto& c : file->constants)
                if (c->name.Get()) Code_Constant_Define(c->name.Get(), c->value.Get() ? c->value.Get() : "0");
    }
    // Starting from 0 gives the tables at least one entry; ids 3 and 7 give 8 entries, of which 3
    // and 7 are filled below and the rest keep -1.
    g_largestId = 0;
    for (const auto& package : g_packages)
        if (package)
            for (const auto& file : package->files)
                for (const auto& fn : file->functions) g_largestId = std::max(g_largestId, fn->id);
    g_callKind.assign((size_t)g_largestId + 1, -1);
    g_dllId.assign((size_t)g_largestId + 1, -1);
    for (const auto& package : g_packages) {
        if (!package) continue;
        for (const auto& file : package->files)
            for (const auto& fn : file->functions) {
                if (!fn->name.Get()) continue; // a slot the chunk left empty (offset 0)
                fn->package = package.get();
                int kinds[CExtensionFunction::kMaxArguments] = {};
                for (int a = 0; a < CExtensionFunction::kMaxArguments; ++a)
                    kinds[a] = fn->ArgType(a) == CExtensionFunction::TYPE_STRING ? 1 : 0;
                int id = DLL_Define(file->fileName.Get(), fn->externalName.Get(), fn->kind == 12 ? 0 : 1, fn->argCount,
                                    kinds, fn->returnType == CExtensionFunction::TYPE_STRING);
                // When two functions share an id, the later one takes the entry. A failed
                // definition is still marked callable, so Extension_Call passes its -1 to DLL_Call
                // and returns true.
                g_dllId[(size_t)fn->id] = id;
                g_callKind[(size_t)fn->id] = 0;
            }
    }
    return true;
}

int Extension_FindFunctionId(const char* name) {
    if (!name) return -1;
    for (const auto& package : g_packages) {
        // The ignored package is tested here too, as it is still in the table until
        // Extension_Prepare has run.
        if (!package || Ignored(package.get())) continue;
        if (CExtensionFunction* f = package->FindFunction(name)) return f->id;
    }
    return -1;
}

bool Extension_CallById(int functionId, int argc, QNValue* args, QNValue* result) {
    // The base is taken off to get the table index: 500007 becomes 7. An id below the base turns
    // negative and is refused by Extension_Call.
    return Extension_Call(functionId - FUNCTION_ID_EXTENSION_BASE, argc, args, result);
}

bool Extension_Call(int index, int argc, QNValue* args, QNValue* result) {
    // After Extension_Free the largest id is 0 while the tables are empty, so index 0 passes the
    // first bounds and only the size test stops it.
    if (index < 0 || index > g_largestId || (size_t)index >= g_callKind.size() || g_callKind[(size_t)index] != 0)
        return false;
    DLL_Call(g_dllId[(size_t)index], argc, args, result);
    return true;
}

bool Extension_RunInitFunctions() { return RunPass(true); }
bool Extension_RunFinalFunctions() { return RunPass(false); }

void Extension_Free() {
    g_packages.clear();
    g_largestId = 0;
    g_callKind.clear();
    g_dllId.clear();
}

int Extension_PackageCount() { return (int)g_packages.size(); }
CExtensionPackage* Extension_Package(int slot) {
    return (slot >= 0 && slot < (int)g_packages.size()) ? g_packages[(size_t)slot].get() : nullptr;
}
int Extension_LargestId() { return g_largestId; }
int Extension_DllFunctionId(int index) {
    return (index >= 0 && (size_t)index < g_dllId.size()) ? g_dllId[(size_t)index] : -1;
}

void Extension_Install() {
    // Later calls do nothing, so the reset hook is not added twice.
    static bool installed = false;
    if (installed) return;
    installed = true;
    Runner_SetChunkReader("EXTN", Extension_Load);
    Runner_AddResetHook(Extension_Free);
    Runner_SetPrepareStep(PREPARE_EXTENSIONS, Extension_Prepare);
    Code_Function_SetExtensionLookup(Extension_FindFunctionId);
    VM_SetExtensionCaller(CallFromCode);
    g_DllHooks.define = DLL_Define;
    g_DllHooks.call = DLL_Call;
    g_DllHooks.freeLibrary = DLL_Free;
    DLL_SetHostHooks({LibraryFolders, ExtensionCallsOff,
                      [](int64_t payload) -> void* { return Buffer_FromAddressHandle(payload); }});
}
