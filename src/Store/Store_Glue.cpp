// The store client glue: start-up, the per-frame callback pump, shut-down, and the user, overlay, screenshot and
// application builtins. Everything runs on the main thread; the library answers only inside Backend::RunCallbacks.
#include "Base/Base_Console.h"
#include "Function/Function_Builtin.h"
#include "Function/Function_Data_Structures.h"
#include "IO/IO_Async.h"
#include "IO/LoadSave.h"
#include "Store/Store_Backend.h"

namespace Store {
namespace {

bool g_bSteamInitialised = false;
bool g_startFailed = false;
int32_t g_appId = 0;
std::unique_ptr<Backend> g_backend;
std::function<std::unique_ptr<Backend>()> g_factory;

// A standing subscription to one callback id, registered for as long as it lives.
template <typename Message>
class CCallback : public CCallbackBase {
public:
    CCallback(int callbackId, std::function<void(const Message&)> handler) : handler(std::move(handler)) {
        id = callbackId;
        g_backend->RegisterCallback(this, id);
        flags |= 1;
    }
    ~CCallback() override {
        if (flags & 1) g_backend->UnregisterCallback(this);
    }
    void Run(const void* message, bool, uint64_t) override { Run(message); }
    void Run(const void* message) override { handler(*static_cast<const Message*>(message)); }
    int GetCallbackSizeBytes() override { return sizeof(Message); }

private:
    std::function<void(const Message&)> handler;
};

struct GameOverlayActivated_t {
    uint8_t m_bActive;
};
struct ScreenshotRequested_t {
    uint8_t unused;
};

struct CSteamFriendsCallbacks {
    bool overlayActive = false;
    CCallback<GameOverlayActivated_t> overlay{kGameOverlayActivated, [this](const GameOverlayActivated_t& m) {
                                                  overlayActive = m.m_bActive != 0;
                                                  g_MainConsole.Output(overlayActive ? "Steam overlay now active\n"
                                                                                     : "Steam overlay now inactive\n");
                                              }};
};
struct ScreenshotCallbacks {
    bool requested = false;
    CCallback<ScreenshotRequested_t> screenshot{kScreenshotRequested,
                                                [this](const ScreenshotRequested_t&) { requested = true; }};
};
std::unique_ptr<CSteamFriendsCallbacks> g_friends;
std::unique_ptr<ScreenshotCallbacks> g_screenshots;

void FreeLibrary() {
    if (g_backend) g_backend->Free();
    g_backend.reset();
}

bool StartFamilies() {
    g_MainConsole.Output("Steam - Steam_Screenshots_Init()\n");
    g_screenshots = std::make_unique<ScreenshotCallbacks>();
    g_backend->HookScreenshots(true);
    g_MainConsole.Output("Steam - Steam_Friends_Init()\n");
    g_friends = std::make_unique<CSteamFriendsCallbacks>();
    return true;
}

} // namespace

void SetBackendFactory(std::function<std::unique_ptr<Backend>()> factory) { g_factory = std::move(factory); }
void SetAppId(int32_t appId) { g_appId = appId > 0 ? appId : 0; }
bool Initialised() { return g_bSteamInitialised; }

void Init() {
    if (g_bSteamInitialised || g_startFailed) {
        g_MainConsole.Output("Steam already initialised\n");
        return;
    }
    if (g_appId <= 0) return;
    g_MainConsole.Output("Steam_Init\n");
    g_backend = g_factory ? g_factory() : MakeLibraryBackend();
    std::string failure;
    bool ok = g_backend->Load(failure);
    if (ok) {
        g_MainConsole.Output("Steam - SteamAPI_InitSafe\n");
        ok = g_backend->Start(failure);
        if (ok) {
            StartFamilies();
            g_bSteamInitialised = true;
            g_MainConsole.Output("g_bSteamInitialised being set to true");
            return;
        }
    } else {
        g_MainConsole.Output("Failed LoadSteamLib() call: %s\n", failure.c_str());
    }
    g_startFailed = true;
    if (!failure.empty()) g_MainConsole.Output("SteamInit failed: %s\n", failure.c_str());
    else g_MainConsole.Output("SteamInit failed with no msg\n");
    FreeLibrary();
}

void Pump() {
    if (!g_bSteamInitialised) return;
    g_backend->RunCallbacks();
}

void Shutdown() {
    if (!g_bSteamInitialised) return;
    g_MainConsole.Output("Steam_Shutdown\n");
    g_screenshots.reset();
    g_friends.reset();
    g_backend->Shutdown();
    g_bSteamInitialised = false;
    FreeLibrary();
}

void ResetForTests() {
    Shutdown();
    FreeLibrary();
    g_startFailed = false;
}

// ---- builtins ----
namespace {
using namespace builtin;

constexpr const char* kOverlayDialogs[] = {"Friends",  "Community",         "Players",
                                           "Settings", "OfficialGameGroup", "Achievements"};

void Int64Result(QNValue& r, int64_t v) { QNValue_SetInt64(&r, v); }

BUILTIN(steam_initialised) { Real(result, g_bSteamInitialised ? 1 : 0); }

BUILTIN(steam_activate_overlay) {
    ARGS(1);
    int index = I(args, 0);
    if (!g_bSteamInitialised) return Real(result, -1);
    if (index < 0 || index > 5 || !g_backend->HasFriends()) return Real(result, 0);
    g_backend->ActivateGameOverlay(kOverlayDialogs[index]);
    Real(result, 1);
}
BUILTIN(steam_activate_overlay_browser) {
    ARGS(1);
    if (!g_bSteamInitialised) return Real(result, 0);
    const char* url = S(args, 0);
    g_backend->ActivateGameOverlayToWebPage(url ? url : "");
    Real(result, 1);
}
BUILTIN(steam_activate_overlay_user) {
    ARGS(2);
    if (!g_bSteamInitialised) return Real(result, 0);
    const char* dialog = S(args, 0);
    g_backend->ActivateGameOverlayToUser(dialog ? dialog : "", (uint64_t)QNGetInt64(args, 1));
    Real(result, 1);
}
BUILTIN(steam_activate_overlay_store) {
    ARGS(1);
    if (!g_bSteamInitialised) return Real(result, 0);
    g_backend->ActivateGameOverlayToStore((uint32_t)I(args, 0), 0);
    Real(result, 1);
}
BUILTIN(steam_is_overlay_enabled) {
    if (!g_bSteamInitialised) return Real(result, -1);
    Real(result, g_backend->HasUtils() && g_backend->IsOverlayEnabled() ? 1 : 0);
}
BUILTIN(steam_is_overlay_activated) {
    if (!g_bSteamInitialised) return Real(result, -1);
    Real(result, g_friends && g_friends->overlayActive ? 1 : 0);
}
BUILTIN(steam_get_persona_name) {
    if (!g_bSteamInitialised) return Text(result, "");
    if (!g_backend->HasFriends()) return Text(result, "Unknown");
    Text(result, g_backend->GetPersonaName().c_str());
}
BUILTIN(steam_get_user_persona_name) {
    ARGS(1);
    if (!g_bSteamInitialised) return Real(result, 0);
    uint64_t user = (uint64_t)QNGetInt64(args, 0);
    if (g_backend->RequestUserInformation(user, true)) return Real(result, Async_TakeId());
    int id = Async_TakeId();
    std::string name = g_backend->GetFriendPersonaName(user);
    int map = DsMap_Create();
    DsMap_AddString(map, "event_type", "user_persona_name");
    DsMap_AddInt(map, "id", id);
    DsMap_AddString(map, "persona_name", name.c_str());
    DsMap_AddInt64(map, "steamid", (int64_t)user);
    Async_PostEvent(map, eAsyncEvent_Steam);
    Real(result, id);
}
BUILTIN(steam_is_user_logged_on) {
    if (!g_bSteamInitialised) return Real(result, -1);
    Real(result, g_backend->BLoggedOn() ? 1 : 0);
}
BUILTIN(steam_get_user_steam_id) {
    if (!g_bSteamInitialised) return Int64Result(result, -1);
    Int64Result(result, (int64_t)g_backend->GetSteamID());
}
BUILTIN(steam_get_user_account_id) {
    if (!g_bSteamInitialised) return Real(result, -1);
    Real(result, (double)(uint32_t)(g_backend->GetSteamID() & 0xffffffffu));
}
BUILTIN(steam_get_app_id) {
    if (!g_bSteamInitialised) return Real(result, -1);
    Real(result, (double)g_backend->GetAppID());
}
BUILTIN(steam_current_game_language) {
    if (!g_bSteamInitialised) return Text(result, "");
    Text(result, g_backend->GetCurrentGameLanguage().c_str());
}
BUILTIN(steam_available_languages) {
    if (!g_bSteamInitialised) return Text(result, "");
    Text(result, g_backend->GetAvailableGameLanguages().c_str());
}
BUILTIN(steam_is_screenshot_requested) {
    if (!g_bSteamInitialised) return Real(result, -1);
    bool requested = g_screenshots && g_screenshots->requested;
    if (g_screenshots) g_screenshots->requested = false;
    Real(result, requested ? 1 : 0);
}
BUILTIN(steam_send_screenshot) {
    ARGS(3);
    if (!g_bSteamInitialised) return Real(result, -1);
    const char* name = S(args, 0);
    if (!name) name = "";
    std::string path;
    if (LoadSave_SaveFileExists(name)) path = LoadSave_MapSavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_MapBundlePath(name);
    if (path.empty() || path.size() >= 1024) {
        g_MainConsole.Output("steam_send_screenshot: failed to find file %s\n", name);
        return Real(result, -1);
    }
    uint32_t handle = g_backend->AddScreenshotToLibrary(path.c_str(), nullptr, (int)F(args, 1), (int)F(args, 2));
    Real(result, (double)handle);
}

} // namespace

void RegisterBuiltins() {
    Init();
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 0)
    REG(steam_activate_overlay, 1);
    REG(steam_is_overlay_enabled, 0);
    REG(steam_is_overlay_activated, 0);
    REG(steam_get_persona_name, 0);
    REG(steam_initialised, 0);
    REG(steam_is_screenshot_requested, 0);
    REG(steam_send_screenshot, 3);
    REG(steam_is_user_logged_on, 0);
    REG(steam_get_user_steam_id, 0);
    REG(steam_current_game_language, 1);
    REG(steam_available_languages, 1);
    REG(steam_activate_overlay_browser, 1);
    REG(steam_activate_overlay_user, 2);
    REG(steam_activate_overlay_store, 1);
    REG(steam_get_user_persona_name, 1);
    REG(steam_get_app_id, 0);
    REG(steam_get_user_account_id, 0);
#undef REG
}

} // namespace Store
