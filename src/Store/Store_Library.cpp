// The product's back end: the store client library, looked for beside the program. Without it every store builtin
// gives its neutral answer.
#include "Base/Base_Console.h"
#include "Store/Store_Backend.h"
#include "os/OS_Library.h"
#include "os/OS_System.h"
#include <cerrno>

namespace Store {
namespace {

// LibraryFolder() supplies the directory in front of this name, so the loader gets a path with a
// slash in it and opens that one file instead of searching its usual directories.
constexpr const char* kLibraryName = "libstore_api.so";

// One function the library is probed for. A missing required one makes Load fail; a missing
// optional one costs a console line.
struct EntryPoint {
    const char* name;
    bool required;
};
constexpr EntryPoint kEntryPoints[] = {
    {"SteamAPI_Init", true},
    {"SteamAPI_InitSafe", true},
    {"SteamClient", true},
    {"SteamAPI_RunCallbacks", true},
    {"SteamAPI_Shutdown", true},
    {"SteamAPI_GetHSteamUser", true},
    {"SteamAPI_GetHSteamPipe", true},
    {"SteamAPI_RegisterCallback", true},
    {"SteamAPI_UnregisterCallback", false},
    {"SteamAPI_RegisterCallResult", false},
    {"SteamAPI_UnregisterCallResult", false},
};

// Empty means no folder was set, and LibraryFolder() then falls back to the program's own.
std::string g_libraryFolder;

// Cuts the executable's path at its last slash: "/opt/game/run" gives "/opt/game", and a path
// without a slash gives ".".
std::string ProgramFolder() {
    std::string path = Platform_System::ExecutablePath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string LibraryFolder() { return g_libraryFolder.empty() ? ProgramFolder() : g_libraryFolder; }

class LibraryBackend : public Backend {
public:
    // Opens the library and checks that each listed entry point is present. On false, failure
    // holds the reason; if the library opened but lacks a required function, the handle stays open
    // until Free().
    bool Load(std::string& failure) override {
        std::string path = LibraryFolder() + "/" + kLibraryName;
        // Cleared first, so that the number printed below cannot be left over from an earlier
        // call.
        errno = 0;
        library = Platform_Library::Open(path.c_str());
        if (!library) {
            // The loader's own words follow the line that names the library by its usual name.
            g_MainConsole.Output("ERROR: Failed to load steam_api.dll error %d\n", errno);
            g_MainConsole.Output("%s\n", Platform_Library::LastError().c_str());
            failure = "Error loading steam_api.dll";
            return false;
        }
        bool found = true;
        for (const EntryPoint& e : kEntryPoints) {
            errno = 0;
            // Only the presence of the symbol matters here; its address is not kept.
            if (Platform_Library::Symbol(library, e.name)) continue;
            g_MainConsole.Output("ERROR: Failed to find function %s error %d\n", e.name, errno);
            // The loop goes on after a miss, so the console lists every absent function in one
            // run.
            if (e.required) found = false;
        }
        if (!found) failure = "Failed to find steam api functions";
        return found;
    }
    // The library's interfaces are objects of its own layout, which this build does not carry: a library that
    // loads is still not started, and the glue stays off.
    bool Start(std::string& failure) override {
        failure = "The store client interfaces are not supported by this build";
        return false;
    }
    void RunCallbacks() override {}
    void Shutdown() override {}
    // May be called more than once: the handle is cleared after closing, so the destructor's own
    // call finds nothing left to close.
    void Free() override {
        if (library) Platform_Library::Close(library);
        library = nullptr;
    }
    ~LibraryBackend() override { Free(); }

    // From here on the overrides do nothing or return false, 0 or an empty string, in keeping with
    // a Start() that refuses.
    void RegisterCallback(CCallbackBase*, int) override {}
    void UnregisterCallback(CCallbackBase*) override {}
    void RegisterCallResult(CCallbackBase*, uint64_t) override {}
    void UnregisterCallResult(CCallbackBase*, uint64_t) override {}
    bool HasFriends() override { return false; }
    bool HasUtils() override { return false; }
    bool BLoggedOn() override { return false; }
    uint64_t GetSteamID() override { return 0; }
    std::string GetPersonaName() override { return {}; }
    std::string GetFriendPersonaName(uint64_t) override { return {}; }
    bool RequestUserInformation(uint64_t, bool) override { return false; }
    void ActivateGameOverlay(const char*) override {}
    void ActivateGameOverlayToUser(const char*, uint64_t) override {}
    void ActivateGameOverlayToWebPage(const char*) override {}
    void ActivateGameOverlayToStore(uint32_t, int) override {}
    bool IsOverlayEnabled() override { return false; }
    uint32_t GetAppID() override { return 0; }
    std::string GetCurrentGameLanguage() override { return {}; }
    std::string GetAvailableGameLanguages() override { return {}; }
    void HookScreenshots(bool) override {}
    uint32_t AddScreenshotToLibrary(const char*, const char*, int, int) override { return 0; }

private:
    void* library = nullptr;
};

} // namespace

std::unique_ptr<Backend> MakeLibraryBackend() { return std::make_unique<LibraryBackend>(); }
// Takes effect at the next Load(), which reads the folder anew; a library already open is not
// affected.
void SetLibraryFolder(const std::string& folder) { g_libraryFolder = folder; }

} // namespace Store
