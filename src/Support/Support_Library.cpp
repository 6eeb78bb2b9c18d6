/*
 * Keeps a table of functions from shared libraries and calls them through libffi with script
 * values as arguments. DLL_Define turns a library name into a file in the host's folders, opens or
 * reuses that library, looks up the symbol and prepares the call; the id it returns is the
 * record's index, which DLL_Call takes. Arguments are converted at call time by the kinds fixed at
 * definition. DLL_Free marks records as released but leaves them in place, so other ids do not
 * shift. The host hooks must be set before the first definition, because the search folders come
 * from them.
 */
#include "Support/Support_Library.h"
#include "Code/Code_Main.h"
#include "Support/LoadSave.h"
#include "Support/Support_Async.h"
#include "Base/Base_Console.h"
#include "Support/Support_Data_Structures.h"
#include "os/OS_Files.h"
#include "os/OS_Library.h"
#include "os/OS_System.h"
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ffi.h>
#include <memory>
#include <vector>

// One defined function. Records of the same path share one module handle, so a release has to
// clear it in each of them.
struct DLLFunction {
    std::string path;      // resolved path: the key for reusing a loaded library and for DLL_Free
    void* module = nullptr; // null once released
    std::string symbol;
    void* entry = nullptr;
    int32_t stdcall = 0;    // found only under the decorated name
    int32_t argCount = 0;
    int32_t argKinds[DLL_MAX_ARGUMENTS] = {};
    int32_t resultKind = 0;
    // The call's shape, prepared once at definition: calls build no frame description.
    ffi_cif cif;
    // The prepared cif keeps a pointer to this array, so it must stay at the same address for as
    // long as the record is called.
    ffi_type* types[DLL_MAX_ARGUMENTS] = {};
};

namespace {
// Indexed by function id, so single records are not erased. Each record is a separate allocation
// because its cif points into it and must survive growth of the vector.
std::vector<std::unique_ptr<DLLFunction>> g_functions;
DLLHostHooks g_host;

bool IsRegularFile(const std::string& path) { return Platform_Files::IsRegularFile(path.c_str()); }

// The folder's real path ending in '/', or "" when it does not exist.
std::string RealFolder(const std::string& folder) {
    // The closing '/' lets folder paths be compared by prefix: "/a/save/" is not a prefix of
    // "/a/save2/".
    std::string r = Platform_System::RealPath(folder);
    if (r.empty()) return r;
    if (r.back() != '/') r += '/';
    return r;
}

bool EndsWithDll(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = (char)std::tolower((unsigned char)c);
    return tail == ".dll";
}

// The real form of an argument: numbers as they are (non-finite ones as 0), texts and objects by their numeric
// reading, other kinds 0.
double RealForm(QNValue* v) {
    // The mask leaves just the kind, so other bits stored in the field do not affect the choice.
    switch (v->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return std::isfinite(v->val) ? v->val : 0.0;
    case VALUE_INT32:
        return v->v32;
    case VALUE_INT64:
        return (double)v->v64;
    case VALUE_STRING:
    case VALUE_OBJECT: {
        double d = ValueToReal(v);
        // A text can also read as a non-finite number, so the check is repeated after the
        // conversion.
        return std::isfinite(d) ? d : 0.0;
    }
    default:
        return 0.0;
    }
}

// The pointer form: a string's own UTF-8 text, the memory a pointer value's handle names, null for the rest.
const void* PointerForm(const QNValue* v) {
    switch (v->kind & KIND_MASK) {
    case VALUE_STRING:
        return QNValue_GetCString(v);
    case VALUE_PTR:
        return g_host.pointerOf ? g_host.pointerOf(v->v64) : nullptr;
    default:
        return nullptr;
    }
}

// Hands the library four function addresses by calling its entry with a fixed signature. The order
// (post event, create map, add real, add string) is part of the contract with the library and
// cannot change.
void RegisterCallbacks(void* entry) {
    typedef void (*TRegister)(void*, void*, void*, void*);
    reinterpret_cast<TRegister>(entry)(reinterpret_cast<void*>(&Async_PostEvent),
                                       reinterpret_cast<void*>(&DsMap_CreateFromPairs),
                                       reinterpret_cast<void*>(&DsMap_AddRealLocked),
                                       reinterpret_cast<void*>(&DsMap_AddStringLocked));
}
} // namespace

std::string DLL_ResolvePath(const char* name) {
    if (!name) return std::string();
    std::string n(name);
    for (char& c : n)
        if (c == '\\') c = '/';
    // Only the part after the last slash is kept: "ext\Foo.dll" becomes "Foo.dll", which is then
    // looked for as "Foo.so", "libFoo.so" and "Foo.dll", in that order.
    size_t slash = n.find_last_of('/');
    if (slash != std::string::npos) n = n.substr(slash + 1);
    if (n.empty() || n == "." || n == "..") return std::string();
    std::vector<std::string> names;
    if (EndsWithDll(n)) {
        std::string stem = n.substr(0, n.size() - 4);
        names = {stem + ".so", "lib" + stem + ".so"};
    }
    names.push_back(n);
    // Never from the save area, even when the game file lies there.
    std::string saveArea = RealFolder(LoadSave_GetSaveRoot());
    std::vector<std::string> folders;
    for (const std::string& f : g_host.folders ? g_host.folders() : std::vector<std::string>()) {
        std::string real = RealFolder(f);
        // Both sides are real paths, so a link that leads into the save area is skipped too, as is
        // a folder that does not exist.
        if (real.empty() || (!saveArea.empty() && real.compare(0, saveArea.size(), saveArea) == 0)) continue;
        if (std::find(folders.begin(), folders.end(), real) == folders.end()) folders.push_back(real);
    }
    // Folders are the outer loop, so any spelling found in an earlier folder wins over a better
    // spelling in a later one.
    for (const std::string& folder : folders) {
        for (const std::string& candidate : names)
            if (IsRegularFile(folder + candidate)) return folder + candidate;
    }
    return std::string();
}

int DLL_Define(const char* path, const char* symbol, int callType, int argCount, const int* kinds,
               bool resultIsString) {
    (void)callType;
    const char* sym = symbol ? symbol : "";
    // Checked before anything is stored, since the record's argument arrays hold exactly
    // DLL_MAX_ARGUMENTS entries.
    if (argCount > DLL_MAX_ARGUMENTS) {
        g_MainConsole.Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n", sym,
                             argCount);
        return -1;
    }
    if (argCount < 0) argCount = 0;
    // Null kinds means that all arguments are reals, so there is nothing to refuse in that case.
    if (argCount > 4 && kinds)
        for (int i = 0; i < argCount; ++i)
            if (kinds[i] != 0) {
                g_MainConsole.Output(
                    "ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n",
                    sym);
                return -1;
            }
    std::string resolved = DLL_ResolvePath(path);
    // The module of the last record of this path (null when that one was released).
    void* module = nullptr;
    // The loop runs to the end so that the newest record decides. After a release and a new
    // definition, record 0 holds null and record 1 the live handle, and the live one is reused.
    for (const auto& f : g_functions)
        if (!resolved.empty() && f->path == resolved) module = f->module;
    if (!module) {
        if (resolved.empty()) {
            g_DebugConsole.Output("LoadLibraryA failed with error code %d\n", ENOENT);
            return -1;
        }
        module = Platform_Library::Open(resolved.c_str());
        if (!module) {
            g_DebugConsole.Output("LoadLibraryA failed with error code %d\n", ENOEXEC);
            g_DebugConsole.Output("%s\n", Platform_Library::LastError().c_str());
            return -1;
        }
    }
    auto f = std::make_unique<DLLFunction>();
    f->path = resolved;
    f->module = module;
    f->symbol = sym;
    f->entry = Platform_Library::Symbol(module, sym);
    if (!f->entry) {
        // The decorated name carries the size of the arguments in bytes, 8 for a real and 4 for a
        // string: "Add" with two reals is looked up as "_Add@16", with one real and one string as
        // "_Add@12".
        int bytes = 0;
        for (int i = 0; i < argCount; ++i) bytes += (kinds && kinds[i]) ? 4 : 8;
        char decorated[512];
        std::snprintf(decorated, sizeof decorated, "_%s@%d", sym, bytes);
        f->entry = Platform_Library::Symbol(module, decorated);
        f->stdcall = 1;
    }
    if (!f->entry) return -1;
    f->argCount = argCount;
    for (int i = 0; i < argCount; ++i) {
        f->argKinds[i] = (kinds && kinds[i]) ? 1 : 0;
        f->types[i] = f->argKinds[i] ? &ffi_type_pointer : &ffi_type_double;
    }
    f->resultKind = resultIsString ? 1 : 0;
    // The types chosen here must match the cells DLL_Call fills: a double for a real, a pointer
    // for a string.
    if (ffi_prep_cif(&f->cif, FFI_DEFAULT_ABI, (unsigned)argCount, resultIsString ? &ffi_type_pointer : &ffi_type_double,
                     f->types) != FFI_OK)
        return -1;
    g_functions.push_back(std::move(f));
    int id = (int)g_functions.size() - 1;
    // Any symbol containing this text is called at once, during its definition, and not just when
    // a script calls it. The record is already in the table by then.
    if (std::strstr(sym, "RegisterCallbacks")) RegisterCallbacks(g_functions[id]->entry);
    return id;
}

void DLL_SetHostHooks(const DLLHostHooks& hooks) { g_host = hooks; }

bool DLL_Call(int id, int argCount, QNValue* args, QNValue* result) {
    // The result is reset before the arguments are read, so the result cell must not be one of the
    // argument cells.
    QNValue_SetReal(result, 0);
    if (id < 0 || id >= (int)g_functions.size()) return false;
    DLLFunction& f = *g_functions[id];
    // The count must match exactly because the cif was prepared for that many arguments. The
    // module check keeps the stale entry address of a released library from being called.
    if (argCount != f.argCount || !f.module) return false;
    if (g_host.callsOff && g_host.callsOff()) return false;
    double reals[DLL_MAX_ARGUMENTS];
    const void* pointers[DLL_MAX_ARGUMENTS];
    // libffi takes the address of each argument's value, so a string's slot points at the cell
    // holding its pointer and not at the text. Each index fills either reals or pointers, by its
    // kind.
    void* slots[DLL_MAX_ARGUMENTS];
    for (int i = 0; i < argCount; ++i) {
        if (f.argKinds[i]) {
            pointers[i] = PointerForm(&args[i]);
            slots[i] = &pointers[i];
        } else {
            reals[i] = RealForm(&args[i]);
            slots[i] = &reals[i];
        }
    }
    if (f.resultKind) {
        ffi_arg text = 0; // a pointer comes back in a full register-sized cell
        ffi_call(&f.cif, FFI_FN(f.entry), &text, slots);
        // The library keeps its buffer: the text is copied. A null text reads as the empty string.
        const char* p = reinterpret_cast<const char*>((uintptr_t)text);
        QNValue_SetString(result, p ? p : "");
    } else {
        double d = 0;
        ffi_call(&f.cif, FFI_FN(f.entry), &d, slots);
        QNValue_SetReal(result, d);
    }
    return true;
}

void DLL_Free(const char* path) {
    if (!path) return;
    // Scripts name the library as they defined it; the records hold the resolved path.
    std::string resolved = DLL_ResolvePath(path);
    bool released = false;
    for (auto& f : g_functions) {
        // A record matches by the path as given or by its resolved form; records already released
        // are passed over.
        if ((f->path != path && (resolved.empty() || f->path != resolved)) || !f->module) continue;
        // The matching records share one handle, so it is closed once and then cleared in all of
        // them.
        if (!released) Platform_Library::Close(f->module);
        released = true;
        f->module = nullptr;
    }
}

int DLL_FunctionCount() { return (int)g_functions.size(); }
// The text belongs to the record and is valid until DLL_FreeTable. An unknown id gives null.
const char* DLL_FunctionPath(int id) {
    return (id >= 0 && id < (int)g_functions.size()) ? g_functions[id]->path.c_str() : nullptr;
}
bool DLL_FunctionIsStdcall(int id) {
    return id >= 0 && id < (int)g_functions.size() && g_functions[id]->stdcall != 0;
}
// Ids given out earlier become unknown, and the next definition starts again at 0.
void DLL_FreeTable() { g_functions.clear(); }
