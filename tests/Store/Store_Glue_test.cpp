#include "Store/Store_Backend.h"
#include "Function/Function_Data_Structures.h"
#include "IO/IO_Async.h"
#include "Support/Support_Data_Structures.h"
#include "../TestSupport/BuiltinCall.h"
#include "../TestSupport/FileSandboxFixture.h"
#include <deque>
#include <fstream>
#include <map>
#include <vector>

namespace {

// A scripted back end: records what the glue asks, answers from its fields, and delivers the queued messages to
// the registered callbacks inside RunCallbacks, in the order they were queued.
struct FakeStore : Store::Backend {
    bool loads = true, starts = true, friends = true, utils = true;
    std::vector<std::string> calls;
    std::map<Store::CCallbackBase*, int> callbacks;
    std::deque<std::pair<int, std::vector<uint8_t>>> queued;
    std::map<uint64_t, std::string> knownNames;
    uint64_t steamId = 0x0110000100abcdefULL;

    bool Load(std::string& failure) override {
        if (!loads) failure = "Error loading the store client library";
        return loads;
    }
    bool Start(std::string& failure) override {
        if (!starts) failure = "the store client is not running";
        return starts;
    }
    void RunCallbacks() override {
        while (!queued.empty()) {
            auto [id, bytes] = queued.front();
            queued.pop_front();
            for (auto& [object, cbId] : callbacks)
                if (cbId == id) object->Run(bytes.data());
        }
    }
    void Shutdown() override { calls.push_back("Shutdown"); }
    void Free() override {}
    void RegisterCallback(Store::CCallbackBase* o, int id) override { callbacks[o] = id; }
    void UnregisterCallback(Store::CCallbackBase* o) override { callbacks.erase(o); }
    void RegisterCallResult(Store::CCallbackBase*, uint64_t) override {}
    void UnregisterCallResult(Store::CCallbackBase*, uint64_t) override {}
    bool HasFriends() override { return friends; }
    bool HasUtils() override { return utils; }
    bool BLoggedOn() override { return true; }
    uint64_t GetSteamID() override { return steamId; }
    std::string GetPersonaName() override { return "Marl"; }
    std::string GetFriendPersonaName(uint64_t u) override { return knownNames[u]; }
    bool RequestUserInformation(uint64_t u, bool) override { return !knownNames.count(u); }
    void ActivateGameOverlay(const char* d) override { calls.push_back(std::string("overlay ") + d); }
    void ActivateGameOverlayToUser(const char* d, uint64_t u) override {
        calls.push_back("user " + std::string(d) + " " + std::to_string(u));
    }
    void ActivateGameOverlayToWebPage(const char* url) override { calls.push_back(std::string("web ") + url); }
    void ActivateGameOverlayToStore(uint32_t app, int f) override {
        calls.push_back("store " + std::to_string(app) + " " + std::to_string(f));
    }
    bool IsOverlayEnabled() override { return true; }
    uint32_t GetAppID() override { return 4000000000u; }
    std::string GetCurrentGameLanguage() override { return "english"; }
    std::string GetAvailableGameLanguages() override { return "english,german"; }
    void HookScreenshots(bool h) override { calls.push_back(h ? "hook" : "unhook"); }
    uint32_t AddScreenshotToLibrary(const char* path, const char*, int w, int h) override {
        calls.push_back("shot " + std::string(path) + " " + std::to_string(w) + "x" + std::to_string(h));
        return 0xfffffff0u;
    }
    void Queue(int id, uint8_t byte) { queued.push_back({id, {byte}}); }
};

FakeStore* g_fake = nullptr;
std::vector<std::map<std::string, std::string>> g_events;

void Capture(int subtype) {
    std::map<std::string, std::string> e{{"subtype", std::to_string(subtype)}};
    if (CDS_Map* m = DsMap_Get(Async_GetLoadMap()))
        for (DsMapNode* n = m->FindFirst(); n; n = m->NextInOrder(n)) {
            const char* k = QNValue_GetCString(&n->key);
            if (!k) continue;
            if (const char* v = QNValue_GetCString(&n->value)) e[k] = v;
            else if ((n->value.kind & KIND_MASK) == VALUE_INT64) e[k] = std::to_string((uint64_t)n->value.v64);
            else e[k] = std::to_string((long long)ValueToReal(&n->value));
        }
    g_events.push_back(e);
}

class StoreGlue : public FileSandboxTest {
protected:
    void SetUp() override {
        FileSandboxTest::SetUp();
        static bool registered = false;
        if (!registered) {
            Store::SetAppId(0);
            Store::RegisterBuiltins();
            registered = true;
        }
        ErrorLog::Install();
        Async_SetEventRunner(Capture);
        g_events.clear();
    }
    void TearDown() override {
        Store::ResetForTests();
        Store::SetBackendFactory(nullptr);
        Store::SetAppId(0);
        Async_EndAll();
        Async_SetEventRunner(nullptr);
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        FileSandboxTest::TearDown();
    }
    void StartFake(int appId = 480) {
        Store::SetBackendFactory([] {
            auto f = std::make_unique<FakeStore>();
            g_fake = f.get();
            return f;
        });
        Store::SetAppId(appId);
        Store::Init();
    }
};

} // namespace

TEST_F(StoreGlue, WithoutTheStoreEveryBuiltinGivesItsNeutralAnswer) {
    // No application id, then an application id with no client library beside the program.
    for (int appId : {0, 480}) {
        Store::ResetForTests();
        Store::SetAppId(appId);
        Store::Init();
        EXPECT_FALSE(Store::Initialised());
        EXPECT_EQ(Call("steam_initialised").Num(), 0);
        for (const char* minusOne :
             {"steam_is_overlay_enabled", "steam_is_overlay_activated", "steam_is_user_logged_on",
              "steam_get_user_account_id", "steam_get_app_id", "steam_is_screenshot_requested"})
            EXPECT_EQ(Call(minusOne).Num(), -1) << minusOne;
        EXPECT_EQ(Call("steam_activate_overlay", {1}).Num(), -1);
        EXPECT_EQ(Call("steam_activate_overlay_browser", {"http://x"}).Num(), 0);
        EXPECT_EQ(Call("steam_activate_overlay_user", {"steamid", 5}).Num(), 0);
        EXPECT_EQ(Call("steam_activate_overlay_store", {10}).Num(), 0);
        EXPECT_EQ(Call("steam_get_user_persona_name", {5}).Num(), 0);
        EXPECT_EQ(Call("steam_send_screenshot", {"a.png", 10, 10}).Num(), -1);
        Result id = Call("steam_get_user_steam_id");
        EXPECT_EQ(id.Kind(), (uint32_t)VALUE_INT64);
        EXPECT_EQ(id.v.v64, -1);
        Result name = Call("steam_get_persona_name");
        EXPECT_EQ(name.Kind(), (uint32_t)VALUE_STRING);
        EXPECT_EQ(name.Text(), "");
        EXPECT_EQ(Call("steam_current_game_language", {0}).Text(), "");
    }
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

TEST_F(StoreGlue, AFailedStartUpStaysOffAndIsNotRetried) {
    Store::SetBackendFactory([] {
        auto f = std::make_unique<FakeStore>();
        f->starts = false;
        return f;
    });
    Store::SetAppId(480);
    Store::Init();
    EXPECT_FALSE(Store::Initialised());
    Store::SetBackendFactory([] { return std::make_unique<FakeStore>(); });
    Store::Init();
    EXPECT_FALSE(Store::Initialised());
    EXPECT_EQ(Call("steam_initialised").Num(), 0);
}

TEST_F(StoreGlue, UserOverlayAndAppBuiltinsAnswerFromTheStore) {
    StartFake();
    ASSERT_TRUE(Store::Initialised());
    EXPECT_EQ(Call("steam_initialised").Num(), 1);
    EXPECT_EQ(Call("steam_is_user_logged_on").Num(), 1);
    EXPECT_EQ(Call("steam_get_persona_name").Text(), "Marl");
    Result id = Call("steam_get_user_steam_id");
    EXPECT_EQ(id.Kind(), (uint32_t)VALUE_INT64);
    EXPECT_EQ((uint64_t)id.v.v64, g_fake->steamId);
    EXPECT_EQ(Call("steam_get_user_account_id").Num(), (double)0x00abcdefu);
    EXPECT_EQ(Call("steam_get_app_id").Num(), 4000000000.0);
    EXPECT_EQ(Call("steam_current_game_language", {0}).Text(), "english");
    EXPECT_EQ(Call("steam_available_languages", {0}).Text(), "english,german");
    EXPECT_EQ(Call("steam_is_overlay_enabled").Num(), 1);

    struct Case {
        int index;
        double result;
    };
    for (Case c : std::vector<Case>{{0, 1}, {5, 1}, {6, 0}, {-1, 0}})
        EXPECT_EQ(Call("steam_activate_overlay", {c.index}).Num(), c.result) << c.index;
    EXPECT_EQ(Call("steam_activate_overlay_browser", {"https://example.org"}).Num(), 1);
    EXPECT_EQ(Call("steam_activate_overlay_store", {77}).Num(), 1);
    EXPECT_EQ(g_fake->calls, (std::vector<std::string>{"hook", "overlay Friends", "overlay Achievements",
                                                        "web https://example.org", "store 77 0"}));

    g_fake->friends = false;
    g_fake->utils = false;
    EXPECT_EQ(Call("steam_get_persona_name").Text(), "Unknown");
    EXPECT_EQ(Call("steam_activate_overlay", {0}).Num(), 0);
    EXPECT_EQ(Call("steam_is_overlay_enabled").Num(), 0);
}

TEST_F(StoreGlue, OverlayAndScreenshotCallbacksArriveInTheFramePump) {
    StartFake();
    EXPECT_EQ(Call("steam_is_overlay_activated").Num(), 0);
    g_fake->Queue(Store::kGameOverlayActivated, 1);
    g_fake->Queue(Store::kScreenshotRequested, 0);
    g_fake->Queue(Store::kScreenshotRequested, 0);
    // Nothing is seen before the pump runs.
    EXPECT_EQ(Call("steam_is_screenshot_requested").Num(), 0);
    Store::Pump();
    EXPECT_EQ(Call("steam_is_overlay_activated").Num(), 1);
    EXPECT_EQ(Call("steam_is_screenshot_requested").Num(), 1); // two requests before a read count as one
    EXPECT_EQ(Call("steam_is_screenshot_requested").Num(), 0);
    g_fake->Queue(Store::kGameOverlayActivated, 0);
    Store::Pump();
    EXPECT_EQ(Call("steam_is_overlay_activated").Num(), 0);

    // Shut-down unregisters the standing callbacks and turns every builtin back to neutral.
    FakeStore* fake = g_fake;
    EXPECT_EQ(fake->callbacks.size(), 2u);
    Store::Shutdown();
    EXPECT_FALSE(Store::Initialised());
    EXPECT_EQ(Call("steam_is_overlay_activated").Num(), -1);
}

TEST_F(StoreGlue, PersonaNamesOfOtherUsersComeBackAsAnEventWithTheRequestId) {
    StartFake();
    g_fake->knownNames[42] = "Tobin";
    int first = (int)Call("steam_get_user_persona_name", {42}).Num();
    int second = (int)Call("steam_get_user_persona_name", {42}).Num();
    int unknown = (int)Call("steam_get_user_persona_name", {43}).Num();
    EXPECT_NE(first, second);
    EXPECT_NE(second, unknown);
    EXPECT_TRUE(g_events.empty());
    Async_ProcessList();
    ASSERT_EQ(g_events.size(), 2u); // the unknown name is fetched by the store: no event from the glue
    EXPECT_EQ(g_events[0].at("subtype"), "69");
    EXPECT_EQ(g_events[0].at("event_type"), "user_persona_name");
    EXPECT_EQ(g_events[0].at("id"), std::to_string(first));
    EXPECT_EQ(g_events[0].at("persona_name"), "Tobin");
    EXPECT_EQ(g_events[0].at("steamid"), "42");
    EXPECT_EQ(g_events[1].at("id"), std::to_string(second));
}

TEST_F(StoreGlue, ScreenshotsPreferTheSaveAreaFileAndRefuseMissingOnes) {
    StartFake();
    std::ofstream(program + "/both.png") << "bundle";
    std::ofstream(program + "/bundle_only.png") << "bundle";
    ASSERT_TRUE(LoadSave_WriteSaveFile("both.png", "save", 4));
    EXPECT_EQ(Call("steam_send_screenshot", {"both.png", 64.7, 32}).Num(), (double)0xfffffff0u);
    EXPECT_EQ(Call("steam_send_screenshot", {"bundle_only.png", 8, 8}).Num(), (double)0xfffffff0u);
    EXPECT_EQ(Call("steam_send_screenshot", {"missing.png", 8, 8}).Num(), -1);
    ASSERT_EQ(g_fake->calls.size(), 3u);
    EXPECT_EQ(g_fake->calls[1], "shot " + LoadSave_MapSavePath("both.png") + " 64x32");
    EXPECT_EQ(g_fake->calls[2], "shot " + LoadSave_MapBundlePath("bundle_only.png") + " 8x8");
}
