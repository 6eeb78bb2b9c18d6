// The store client glue: start-up, the per-frame callback pump, shut-down, and the user, overlay, screenshot and
// application builtins. Everything runs on the main thread; the library answers only inside Backend::RunCallbacks.
// The other families (cloud files, stats and leaderboards, workshop) live in files of their own.
#include "Base/Base_Console.h"
#include "Function/Function_Builtin.h"
#include "Function/Function_Data_Structures.h"
#include "Support/Support_Async.h"
#include "Support/LoadSave.h"
#include "Store/Store_Glue.h"
#include <map>
#include <set>

namespace Store {
namespace {

// Set as the last step of a successful start and cleared by Shutdown. The builtins test it before
// they touch g_backend.
bool g_bSteamInitialised = false;
// Makes a failed start final: Init returns early while it is set, and only ResetForTests clears
// it.
bool g_startFailed = false;
// Set by Init when there is an application id; only ResetForTests clears it. Without it Init makes
// no back end.
bool g_enabled = false;
// Zero or positive, as SetAppId turns negative ids into 0.
int32_t g_appId = 0;
// The interfaces fetched from the client at start-up (null: not fetched).
void* g_interfaces[kInterfaceCount] = {};
// Held from the start attempt in Init until FreeLibrary; null at other times.
std::unique_ptr<Backend> g_backend;
// When empty, Init uses MakeLibraryBackend.
std::function<std::unique_ptr<Backend>()> g_factory;

struct GameOverlayActivated_t {
    uint8_t m_bActive;
};
// The content is not read; the arrival of the message is the whole signal.
struct ScreenshotRequested_t {
    uint8_t unused;
};

// The callback captures this, so the object must stay at one address. It is therefore held by
// unique_ptr and neither copied nor moved.
struct CSteamFriendsCallbacks {
    bool overlayActive = false;
    CCallback<GameOverlayActivated_t> overlay{kGameOverlayActivated, [this](const GameOverlayActivated_t& m) {
                                                  overlayActive = m.m_bActive != 0;
                                                  g_MainConsole.Output(overlayActive ? "Steam overlay now active\n"
                                                                                     : "Steam overlay now inactive\n");
                                              }};
};
struct ScreenshotCallbacks {
    // Latched by the callback and cleared when steam_is_screenshot_requested reads it.
    bool requested = false;
    CCallback<ScreenshotRequested_t> screenshot{kScreenshotRequested,
                                                [this](const ScreenshotRequested_t&) { requested = true; }};
};
// Both exist only while the library runs: StartFamilies makes them, and Shutdown destroys them
// before it shuts the back end down.
std::unique_ptr<CSteamFriendsCallbacks> g_friends;
std::unique_ptr<ScreenshotCallbacks> g_screenshots;

// Can be called with no back end held, as ResetForTests does after Shutdown. Clearing the
// interfaces makes HasInterface answer false from here on.
void FreeLibrary() {
    if (g_backend) g_backend->Free();
    g_backend.reset();
    for (void*& i : g_interfaces) i = nullptr;
}

// Fetches every interface in order with the user and pipe handles, the client asked afresh for each; false at the
// first one missing (it and those after it stay null).
bool FetchInterfaces(Backend& b) {
    if (!b.Client()) return false;
    int32_t user = b.GetHSteamUser(), pipe = b.GetHSteamPipe();
    for (int i = 0; i < kInterfaceCount; ++i) {
        void* client = b.Client();
        g_interfaces[i] = client ? b.GetInterface(client, i == kUtilsInterface ? 0 : user, pipe, kInterfaceVersions[i])
                                 : nullptr;
        // The slot is written before this test, so the missing interface is stored as null. If
        // index 6 (kAppsInterface) is missing, 0 to 5 stay usable and 6 to 19 are null.
        if (!g_interfaces[i]) return false;
    }
    return true;
}

// The text goes through "%s" so that a percent sign in a library message is not read as a format;
// a null text prints nothing.
void WarningHook(int32_t, const char* text) { g_MainConsole.Output("%s", text ? text : ""); }

// The application id beside the client's other files: decimal digits, no line end, in the save area.
void WriteAppIdFile() {
    std::string path = LoadSave_MapSavePath("steam_appid.txt");
    g_MainConsole.Output("steamfile:%s\n", path.c_str());
    std::string digits = std::to_string(g_appId);
    // Writes the digits without a terminating zero: id 480 gives three bytes. A failure is only
    // reported, and the start goes on.
    if (path.empty() || !LoadSave_WriteSaveFile("steam_appid.txt", digits.data(), digits.size()))
        g_MainConsole.Output("Failed to open %s\n", path.c_str());
}

// Needs g_backend held and started. It runs before g_bSteamInitialised is set, so Initialised()
// still answers false inside these calls.
void StartFamilies() {
    g_MainConsole.Output("Steam - Steam_UserStats_Init()\n");
    UserStats_Init();
    g_MainConsole.Output("Steam - Steam_RemoteStorage_Init()\n");
    RemoteStorage_Init();
    g_MainConsole.Output("Steam - Steam_Screenshots_Init()\n");
    g_screenshots = std::make_unique<ScreenshotCallbacks>();
    g_backend->HookScreenshots(true);
    g_MainConsole.Output("Steam - Steam_Friends_Init()\n");
    g_friends = std::make_unique<CSteamFriendsCallbacks>();
    g_MainConsole.Output("Steam - Steam_UGC_Init()\n");
    UGC_Init();
}

// Every live call result: the constructor enters it and the destructor removes it.
// CallResults_DropAll uses the set to delete those left at shut-down.
std::set<CCallResultBase*> g_callResults;

} // namespace

// Dereferences without a test, so it may be called only while a back end is held; callers check
// Initialised() first.
Backend& Api() { return *g_backend; }

CCallResultBase::CCallResultBase() { g_callResults.insert(this); }
CCallResultBase::~CCallResultBase() {
    // The back end may already be gone when an object dies late, hence the test. While a call is
    // pending, the library must be told before the object disappears, or it would answer into
    // freed memory.
    if (pending && g_backend) g_backend->UnregisterCallResult(this, pending);
    g_callResults.erase(this);
}
// Ties the object to one call at a time. Arm(7) followed by Arm(9) unregisters 7 and registers 9;
// Arm(0) only drops the pending call. A back end must be held.
void CCallResultBase::Arm(uint64_t call) {
    if (pending) g_backend->UnregisterCallResult(this, pending);
    pending = call;
    if (call) g_backend->RegisterCallResult(this, call);
}
// Each delete removes the object from the set through its destructor, so the loop takes begin()
// afresh and ends when the set is empty. The objects must come from new, and one with another
// owner must be destroyed before this runs, or it would be deleted twice.
void CallResults_DropAll() {
    while (!g_callResults.empty()) delete *g_callResults.begin();
}

void SetBackendFactory(std::function<std::unique_ptr<Backend>()> factory) { g_factory = std::move(factory); }
void SetAppId(int32_t appId) { g_appId = appId > 0 ? appId : 0; }

// Indexed by StoreInterface, so the order must match that enum: FetchInterfaces asks for entry i
// and stores the answer in g_interfaces[i].
const char* const kInterfaceVersions[kInterfaceCount] = {
    "SteamUser018",
    "SteamFriends015",
    "SteamUtils007",
    "SteamMatchMaking009",
    "SteamMatchMakingServers002",
    "STEAMUSERSTATS_INTERFACE_VERSION011",
    "STEAMAPPS_INTERFACE_VERSION007",
    "SteamNetworking005",
    "STEAMREMOTESTORAGE_INTERFACE_VERSION013",
    "STEAMSCREENSHOTS_INTERFACE_VERSION002",
    "STEAMHTTP_INTERFACE_VERSION002",
    "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001",
    "SteamController003",
    "STEAMUGC_INTERFACE_VERSION007",
    "STEAMAPPLIST_INTERFACE_VERSION001",
    "STEAMMUSIC_INTERFACE_VERSION001",
    "STEAMMUSICREMOTE_INTERFACE_VERSION001",
    "STEAMHTMLSURFACE_INTERFACE_VERSION_003",
    "STEAMINVENTORY_INTERFACE_V001",
    "STEAMVIDEO_INTERFACE_V001",
};
bool Initialised() { return g_bSteamInitialised; }

namespace {
// Starts the loaded library: the client, its interfaces, the warning hook and the families.
bool StartLibrary(std::string& failure) {
    g_MainConsole.Output("Steam - SteamAPI_InitSafe\n");
    std::string reason;
    if (!g_backend->Start(reason)) {
        g_MainConsole.Output("SteamAPI_InitSafe() failed\n");
        // Init prints this fixed text; the reason the back end gave stays in the local variable.
        failure = "Steam must be running to play this game (SteamAPI_InitSafe() failed)";
        return false;
    }
    FetchInterfaces(*g_backend); // a missing interface leaves what uses it out; the start goes on
    g_MainConsole.Output("Steam - SteamClient()->SetWarningMessageHook()\n");
    g_backend->SetWarningMessageHook(WarningHook);
    StartFamilies();
    // Set only after the families are up, so a builtin or Pump that sees the flag finds everything
    // in place.
    g_bSteamInitialised = true;
    g_MainConsole.Output("g_bSteamInitialised being set to true");
    return true;
}
} // namespace

bool HasInterface(StoreInterface which) {
    // The range is tested before the array is read, so kInterfaceCount or a negative value answers
    // false.
    return which >= 0 && which < kInterfaceCount && g_interfaces[which] != nullptr;
}

// Makes at most one start: a running or failed glue returns at once. Without an application id
// nothing is loaded. Otherwise the back end is made, loaded and started, and a failure in either
// step ends in the common tail that marks the failure and frees the back end. After a normal
// Shutdown neither flag is set, so Init can start again.
void Init() {
    if (g_bSteamInitialised || g_startFailed) {
        g_MainConsole.Output("Steam already initialised\n");
        return;
    }
    if (g_appId > 0) {
        g_enabled = true;
        WriteAppIdFile();
    }
    if (!g_enabled) return;
    g_MainConsole.Output("Steam_Init\n");
    g_backend = g_factory ? g_factory() : MakeLibraryBackend();
    std::string failure;
    if (g_backend->Load(failure)) {
        bool ok = StartLibrary(failure);
        g_MainConsole.Output("Steam_Init\n");
        if (ok) {
            g_MainConsole.Output("LoadSteamLib and _steamInit both ok\n");
            return;
        }
    } else {
        g_MainConsole.Output("Failed LoadSteamLib() call: %s\n", failure.c_str());
    }
    // Reached when Load or Start failed. The back end is freed without a Shutdown call, because it
    // never started.
    g_startFailed = true;
    if (!failure.empty()) g_MainConsole.Output("SteamInit failed: %s\n", failure.c_str());
    else g_MainConsole.Output("SteamInit failed with no msg\n");
    FreeLibrary();
}

// Called once per frame; does nothing until the start has succeeded. Answers are delivered first,
// so a stats store that becomes pending during them goes out in the same pump. The result is
// handed to UserStats_StoreSent, which decides whether StorePending stays true.
void Pump() {
    if (!g_bSteamInitialised) return;
    g_backend->RunCallbacks();
    if (UserStats_StorePending()) {
        g_MainConsole.Output("StoreStats called\n");
        UserStats_StoreSent(g_backend->StoreStats()); // a refused store is sent again next frame
    }
}

// The order matters. The families release their own objects first, then CallResults_DropAll
// deletes the call results still waiting; both need the back end to unregister. Only then is the
// library shut down and freed. Does nothing when the glue is not running, so a second call is
// harmless.
void Shutdown() {
    if (!g_bSteamInitialised) return;
    g_MainConsole.Output("Steam_Shutdown\n");
    UserStats_Shutdown();
    RemoteStorage_Shutdown();
    g_screenshots.reset();
    g_friends.reset();
    UGC_Shutdown();
    CallResults_DropAll();
    g_backend->Shutdown();
    g_bSteamInitialised = false;
    FreeLibrary();
}

void ResetForTests() {
    // Does nothing after a failed start, so the flags are cleared separately below. The
    // application id and the back end factory are kept for the next Init.
    Shutdown();
    FreeLibrary();
    g_startFailed = false;
    g_enabled = false;
}

// ---- builtins ----
namespace {
using namespace builtin;

// The script picks one by index, 0 "Friends" to 5 "Achievements". The upper bound in
// steam_activate_overlay must follow the length of this list.
constexpr const char* kOverlayDialogs[] = {"Friends",  "Community",         "Players",
                                           "Settings", "OfficialGameGroup", "Achievements"};

BUILTIN(steam_initialised) { Real(result, g_bSteamInitialised ? 1 : 0); }

BUILTIN(steam_activate_overlay) {
    ARGS(1);
    int index = I(args, 0);
    if (!g_bSteamInitialised) return Real(result, -1);
    // An index outside the list or a missing friends interface answers 0, while -1 is kept for a
    // store that is not started.
    if (index < 0 || index > 5 || !HasInterface(kFriendsInterface) || !g_backend->HasFriends()) return Real(result, 0);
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
    // The user id is read as a 64-bit integer, because a double holds whole numbers exactly only
    // up to 2^53.
    g_backend->ActivateGameOverlayToUser(dialog ? dialog : "", (uint64_t)QNGetInt64(args, 1));
    Real(result, 1);
}
BUILTIN(steam_activate_overlay_store) {
    ARGS(1);
    if (!g_bSteamInitialised) return Real(result, 0);
    g_backend->ActivateGameOverlayToStore(U(args, 0), 0);
    Real(result, 1);
}
BUILTIN(steam_is_overlay_enabled) {
    if (!g_bSteamInitialised) return Real(result, -1);
    Real(result, HasInterface(kUtilsInterface) && g_backend->HasUtils() && g_backend->IsOverlayEnabled() ? 1 : 0);
}
BUILTIN(steam_is_overlay_activated) {
    if (!g_bSteamInitialised) return Real(result, -1);
    // Reports the state from the latest overlay message; 0 until one has arrived.
    Real(result, g_friends && g_friends->overlayActive ? 1 : 0);
}
BUILTIN(steam_get_persona_name) {
    if (!g_bSteamInitialised) return Text(result, "");
    // "Unknown" means the store runs without the friends interface; "" means it does not run.
    if (!HasInterface(kFriendsInterface) || !g_backend->HasFriends()) return Text(result, "Unknown");
    Text(result, g_backend->GetPersonaName().c_str());
}
BUILTIN(steam_get_user_persona_name) {
    ARGS(1);
    if (!g_bSteamInitialised) return Real(result, 0);
    uint64_t user = (uint64_t)QNGetInt64(args, 0);
    if (g_backend->RequestUserInformation(user, true)) return Real(result, Async_TakeId());
    // No request was needed, so the name is read at once and posted as an event. The event carries
    // the same id the script gets back, which lets it match the two.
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
    // Returned as a 64-bit integer rather than a real, to keep every digit of the id.
    Int64Result(result, (int64_t)g_backend->GetSteamID());
}
BUILTIN(steam_get_user_account_id) {
    if (!g_bSteamInitialised) return Real(result, -1);
    // Keeps the low 32 bits: 0x0110000100000005 gives 5. The unsigned type keeps large values
    // positive, so 0xffffffff becomes 4294967295 and not -1.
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
    // Reading takes the request: two calls in a row give 1 and then 0, and several requests
    // between two reads count as one.
    if (g_screenshots) g_screenshots->requested = false;
    Real(result, requested ? 1 : 0);
}
BUILTIN(steam_send_screenshot) {
    ARGS(3);
    if (!g_bSteamInitialised) return Real(result, -1);
    const char* name = S(args, 0);
    if (!name) name = "";
    std::string path;
    // The save area's copy wins over the one beside the program. If neither exists the path stays
    // empty and is refused below, as is one of 1024 characters or more.
    if (LoadSave_SaveFileExists(name)) path = LoadSave_MapSavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_MapBundlePath(name);
    if (path.empty() || path.size() >= 1024) {
        g_MainConsole.Output("steam_send_screenshot: failed to find file %s\n", name);
        return Real(result, -1);
    }
    // A size is a whole number of pixels the integer range holds; anything else is refused.
    float w = F(args, 1), h = F(args, 2);
    // Written as a test for what is valid, so that NaN, which fails every comparison, is refused
    // too. The upper bound keeps the casts to int defined; a width of 640.7 is sent as 640.
    if (!(w >= 0 && w < 2147483648.0f && h >= 0 && h < 2147483648.0f)) {
        g_MainConsole.Output("steam_send_screenshot: size %g x %g is out of range\n", (double)w, (double)h);
        return Real(result, -1);
    }
    uint32_t handle = g_backend->AddScreenshotToLibrary(path.c_str(), nullptr, (int)w, (int)h);
    Real(result, (double)handle);
}

} // namespace

void Int64Result(QNValue& r, int64_t v) { QNValue_SetInt64(&r, v); }

// Each entry pairs the script name with its routine and argument count. The order does not matter
// here; kRegistrationOrder sets it.
void AddUserBuiltins(std::vector<StoreBuiltin>& out) {
#define ENTRY(name, n) out.push_back({#name, F_##name, n})
    ENTRY(steam_activate_overlay, 1);
    ENTRY(steam_is_overlay_enabled, 0);
    ENTRY(steam_is_overlay_activated, 0);
    ENTRY(steam_get_persona_name, 0);
    ENTRY(steam_initialised, 0);
    ENTRY(steam_is_screenshot_requested, 0);
    ENTRY(steam_send_screenshot, 3);
    ENTRY(steam_is_user_logged_on, 0);
    ENTRY(steam_get_user_steam_id, 0);
    ENTRY(steam_current_game_language, 1);
    ENTRY(steam_available_languages, 1);
    ENTRY(steam_activate_overlay_browser, 1);
    ENTRY(steam_activate_overlay_user, 2);
    ENTRY(steam_activate_overlay_store, 1);
    ENTRY(steam_get_user_persona_name, 1);
    ENTRY(steam_get_app_id, 0);
    ENTRY(steam_get_user_account_id, 0);
#undef ENTRY
}

// Every store builtin, in the order the registry numbers them.
constexpr const char* kRegistrationOrder[] = {
    "steam_activate_overlay", "steam_is_overlay_enabled", "steam_is_overlay_activated", "steam_get_persona_name",
    "steam_initialised", "steam_is_cloud_enabled_for_app", "steam_is_cloud_enabled_for_account",
    "steam_file_persisted", "steam_get_quota_total", "steam_get_quota_free", "steam_file_write",
    "steam_file_write_file", "steam_file_read", "steam_file_delete", "steam_file_exists", "steam_file_size",
    "steam_file_share", "steam_publish_workshop_file", "steam_is_screenshot_requested", "steam_send_screenshot",
    "steam_is_user_logged_on", "steam_get_user_steam_id", "steam_current_game_language",
    "steam_available_languages", "steam_activate_overlay_browser", "steam_activate_overlay_user",
    "steam_activate_overlay_store", "steam_get_user_persona_name", "steam_set_achievement",
    "steam_get_achievement", "steam_clear_achievement", "steam_set_stat_int", "steam_set_stat_float",
    "steam_set_stat_avg_rate", "steam_get_stat_int", "steam_get_stat_float", "steam_get_stat_avg_rate",
    "steam_reset_all_stats", "steam_reset_all_stats_achievements", "steam_stats_ready", "steam_create_leaderboard",
    "steam_upload_score", "steam_download_scores_around_user", "steam_download_scores",
    "steam_download_friends_scores", "steam_upload_score_buffer", "steam_upload_score_ext",
    "steam_upload_score_buffer_ext", "steam_get_app_id", "steam_get_user_account_id", "steam_ugc_download",
    "steam_ugc_create_item", "steam_ugc_start_item_update", "steam_ugc_set_item_title",
    "steam_ugc_set_item_description", "steam_ugc_set_item_visibility", "steam_ugc_set_item_tags",
    "steam_ugc_set_item_content", "steam_ugc_set_item_preview", "steam_ugc_submit_item_update",
    "steam_ugc_get_item_update_progress", "steam_ugc_subscribe_item", "steam_ugc_unsubscribe_item",
    "steam_ugc_num_subscribed_items", "steam_ugc_get_subscribed_items", "steam_ugc_get_item_install_info",
    "steam_ugc_get_item_update_info", "steam_ugc_request_item_details", "steam_ugc_create_query_user",
    "steam_ugc_create_query_user_ex", "steam_ugc_create_query_all", "steam_ugc_create_query_all_ex",
    "steam_ugc_query_set_cloud_filename_filter", "steam_ugc_query_set_match_any_tag",
    "steam_ugc_query_set_search_text", "steam_ugc_query_set_ranked_by_trend_days",
    "steam_ugc_query_add_required_tag", "steam_ugc_query_add_excluded_tag",
    "steam_ugc_query_set_return_long_description", "steam_ugc_query_set_return_total_only",
    "steam_ugc_query_set_allow_cached_response", "steam_ugc_send_query"};
// Stops the build when a name is added or lost without changing the count. It also catches a
// forgotten comma, which would join two names into one and leave 81.
static_assert(sizeof kRegistrationOrder / sizeof kRegistrationOrder[0] == 82);

// Starts the glue, collects the entries of the four families and registers them in the fixed
// order. Registration does not depend on the start having succeeded, so scripts find the names
// either way.
void RegisterBuiltins() {
    Init();
    std::vector<StoreBuiltin> all;
    AddUserBuiltins(all);
    AddCloudBuiltins(all);
    AddStatsBuiltins(all);
    AddWorkshopBuiltins(all);
    std::map<std::string, const StoreBuiltin*> byName;
    // The map points into all, so nothing may be added to the vector after this, or the pointers
    // could dangle. If two entries share a name, the later one wins.
    for (const StoreBuiltin& b : all) byName[b.name] = &b;
    for (const char* name : kRegistrationOrder) {
        // Throws when no family supplies a listed name, so the list and the ENTRY tables must
        // change together. An entry missing from the list is left unregistered without a message.
        const StoreBuiltin* b = byName.at(name);
        Code_Function_Register(b->name, b->routine, b->argc, 0);
    }
}

} // namespace Store
