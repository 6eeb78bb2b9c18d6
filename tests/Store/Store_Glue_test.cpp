#include "StoreFixture.h"
#include <cmath>
#include <fstream>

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
    EXPECT_EQ(g_fake->calls, (std::vector<std::string>{"request stats", "hook", "overlay Friends", "overlay Achievements",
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
    EXPECT_EQ(fake->callbacks.size(), 8u); // overlay, screenshots, three stats and three workshop callbacks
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
    ASSERT_EQ(g_fake->calls.size(), 4u); // after "request stats" and "hook"
    EXPECT_EQ(g_fake->calls[2], "shot " + LoadSave_MapSavePath("both.png") + " 64x32");
    EXPECT_EQ(g_fake->calls[3], "shot " + LoadSave_MapBundlePath("bundle_only.png") + " 8x8");
    // Sizes no integer holds are refused before the store sees them.
    for (double bad : {1e300, -1.0, 3e9, (double)INFINITY}) {
        EXPECT_EQ(Call("steam_send_screenshot", {"both.png", bad, 32}).Num(), -1) << bad;
        EXPECT_EQ(Call("steam_send_screenshot", {"both.png", 32, bad}).Num(), -1) << bad;
    }
    EXPECT_EQ(g_fake->calls.size(), 4u);
}

// Start-up writes the application id into the save area, fetches the client's twenty interfaces by their versions
// (the utilities with the pipe handle only), hands the client its warning hook and announces every step.
TEST_F(StoreGlue, StartUpWritesTheIdFetchesTheInterfacesAndAnnouncesItsSteps) {
    StartFake(480);
    ASSERT_TRUE(Store::Initialised());
    const std::string idFile = LoadSave_MapSavePath("steam_appid.txt");
    EXPECT_EQ(idFile.substr(0, saveRoot.size()), saveRoot) << "in the save area";
    EXPECT_FALSE(FileExists(program + "/steam_appid.txt")) << "never beside the program";
    EXPECT_EQ(ReadFile(idFile), "480") << "the digits, no line end";
    std::vector<std::string> expected;
    for (int i = 0; i < Store::kInterfaceCount; ++i)
        expected.push_back(std::string(Store::kInterfaceVersions[i]) + (i == Store::kUtilsInterface ? " 0 3" : " 7 3"));
    EXPECT_EQ(g_fake->interfaceRequests, expected);
    EXPECT_EQ(g_fake->interfaceRequests.front(), "SteamUser018 7 3");
    EXPECT_EQ(g_fake->interfaceRequests.back(), "STEAMVIDEO_INTERFACE_V001 7 3");
    // In this order (the families add lines of their own between them).
    const std::vector<std::string> steps = {"steamfile:" + idFile + "\n",
                                            "Steam_Init\n",
                                            "Steam - SteamAPI_InitSafe\n",
                                            "Steam - SteamClient()->SetWarningMessageHook()\n",
                                            "Steam - Steam_UserStats_Init()\n",
                                            "Steam - Steam_RemoteStorage_Init()\n",
                                            "Steam - Steam_Screenshots_Init()\n",
                                            "Steam - Steam_Friends_Init()\n",
                                            "Steam - Steam_UGC_Init()\n",
                                            // no line end: the next line follows on
                                            "g_bSteamInitialised being set to trueSteam_Init\n",
                                            "LoadSteamLib and _steamInit both ok\n"};
    size_t at = 0;
    for (const std::string& step : steps) {
        size_t found = g_console.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "in order in:\n" << g_console;
        at = found + step.size();
    }
    ASSERT_NE(g_fake->warningHook, nullptr);
    g_fake->warningHook(1, "client warning\n");
    EXPECT_TRUE(Printed("client warning\n"));
    Store::Init();
    EXPECT_EQ(Count("Steam already initialised\n"), 1u);
}

// A missing interface leaves it and the ones after it out; the start goes on and what uses them answers as without
// them.
TEST_F(StoreGlue, AMissingInterfaceLeavesItAndTheRestOut) {
    StartFake(480, [](FakeStore& f) { f.missingInterfaces.insert("SteamFriends015"); });
    ASSERT_TRUE(Store::Initialised());
    EXPECT_EQ(g_fake->interfaceRequests, (std::vector<std::string>{"SteamUser018 7 3", "SteamFriends015 7 3"}));
    for (int i = 0; i < Store::kInterfaceCount; ++i)
        EXPECT_EQ(Store::HasInterface((Store::StoreInterface)i), i == Store::kUserInterface) << i;
    EXPECT_EQ(Call("steam_get_persona_name").Text(), "Unknown");
    EXPECT_EQ(Call("steam_activate_overlay", {0}).Num(), 0);
    EXPECT_EQ(Call("steam_is_overlay_enabled").Num(), 0);
    EXPECT_EQ(Call("steam_is_user_logged_on").Num(), 1) << "the user interface is there";
}

// Failures of the start: an id file that cannot be written is reported and the start goes on; a client that does
// not start ends it with the texts of the start-up.
TEST_F(StoreGlue, StartUpFailuresAreReported) {
    const std::string idFile = LoadSave_MapSavePath("steam_appid.txt");
    ASSERT_EQ(std::system(("mkdir -p '" + idFile + "/x'").c_str()), 0); // a folder stands in the file's place
    StartFake(480);
    EXPECT_TRUE(Printed("Failed to open " + idFile + "\n")) << g_console;
    EXPECT_TRUE(Store::Initialised());
    EXPECT_TRUE(FileExists(idFile + "/x")) << "what stood there is left alone";
    Store::ResetForTests();
    g_console.clear();
    StartFake(480, [](FakeStore& f) { f.starts = false; });
    EXPECT_FALSE(Store::Initialised());
    EXPECT_NE(g_console.find("Steam - SteamAPI_InitSafe\nSteamAPI_InitSafe() failed\nSteam_Init\n"
                             "SteamInit failed: Steam must be running to play this game (SteamAPI_InitSafe() failed)\n"),
              std::string::npos)
        << g_console;
    // The product's own back end finds no client library beside the program: the texts of a library not loaded.
    Store::ResetForTests();
    g_console.clear();
    Store::SetBackendFactory(nullptr);
    Store::SetAppId(480);
    Store::Init();
    EXPECT_FALSE(Store::Initialised());
    EXPECT_TRUE(Printed("Steam_Init\nERROR: Failed to load steam_api.dll error ")) << g_console;
    EXPECT_TRUE(Printed("Failed LoadSteamLib() call: Error loading steam_api.dll\n"
                        "SteamInit failed: Error loading steam_api.dll\n"))
        << g_console;
    // Without an application id nothing is written and nothing starts.
    Store::ResetForTests();
    ASSERT_EQ(std::system(("rm -rf '" + idFile + "'").c_str()), 0);
    g_console.clear();
    StartFake(0);
    EXPECT_FALSE(Store::Initialised());
    EXPECT_FALSE(FileExists(idFile));
    EXPECT_EQ(g_console, "");
}

// The product's back end with a client library that lacks an entry point it can do without: the missing name is
// reported, the library loads, and the start goes on to the client's own start (which this build refuses).
TEST_F(StoreGlue, AClientLibraryWithoutAnOptionalEntryPointStillLoads) {
    Store::SetBackendFactory(nullptr);
    Store::SetLibraryFolder(STORE_LIBRARY_FOLDER);
    Store::SetAppId(480);
    g_console.clear();
    Store::Init();
    Store::SetLibraryFolder("");
    EXPECT_TRUE(Printed("Steam_Init\nERROR: Failed to find function SteamAPI_UnregisterCallResult error ")) << g_console;
    EXPECT_EQ(Count("ERROR: Failed to find function"), 1u) << g_console;
    EXPECT_FALSE(Printed("Failed LoadSteamLib() call")) << g_console;
    EXPECT_FALSE(Printed("ERROR: Failed to load steam_api.dll")) << g_console;
    EXPECT_TRUE(Printed("Steam - SteamAPI_InitSafe\nSteamAPI_InitSafe() failed\n")) << g_console;
    EXPECT_FALSE(Store::Initialised());
}

TEST_F(StoreGlue, EveryRegisteredBuiltinAnswersNeutrallyWhileTheStoreIsOff) {
    // Each of the 82 builtins, called with its registered number of arguments (numbers 0 and, in a second pass,
    // texts), without an application id: the family's neutral answer; numbers raise no runtime error (texts may,
    // where a flag is read before the store is asked).
    Store::SetAppId(0);
    Store::Init();
    ASSERT_FALSE(Store::Initialised());
    const std::set<std::string> zero = {"steam_initialised", "steam_activate_overlay_browser",
                                        "steam_activate_overlay_user", "steam_activate_overlay_store",
                                        "steam_get_user_persona_name"};
    const std::set<std::string> text = {"steam_get_persona_name", "steam_current_game_language",
                                        "steam_available_languages", "steam_file_read"};
    const std::set<std::string> int64 = {"steam_get_user_steam_id", "steam_ugc_create_query_user",
                                         "steam_ugc_create_query_user_ex", "steam_ugc_create_query_all",
                                         "steam_ugc_create_query_all_ex"};
    const std::set<std::string> none = {"steam_reset_all_stats", "steam_reset_all_stats_achievements",
                                        "steam_ugc_start_item_update"};
    int seen = 0;
    for (int i = 0; i < Code_Function_Count(); ++i) {
        const BuiltinFunctionEntry* e = Code_Function_Entry(i);
        std::string name = e->name;
        if (name.rfind("steam_", 0) != 0) continue;
        ++seen;
        for (bool texts : {false, true}) {
            std::vector<Arg> args;
            for (int a = 0; a < e->argc; ++a) args.push_back(texts ? Arg("a") : Arg(0));
            Result r = Call(name.c_str(), args);
            if (zero.count(name)) {
                EXPECT_EQ(r.Kind(), (uint32_t)VALUE_REAL) << name;
                EXPECT_EQ(r.Num(), 0) << name;
            } else if (text.count(name)) {
                EXPECT_EQ(r.Kind(), (uint32_t)VALUE_STRING) << name;
                EXPECT_EQ(r.Text(), "") << name;
            } else if (int64.count(name)) {
                EXPECT_EQ(r.Kind(), (uint32_t)VALUE_INT64) << name;
                EXPECT_EQ(r.v.v64, -1) << name;
            } else if (none.count(name)) {
                EXPECT_EQ(r.Kind(), (uint32_t)VALUE_UNDEFINED) << name;
            } else {
                EXPECT_EQ(r.Kind(), (uint32_t)VALUE_REAL) << name;
                EXPECT_EQ(r.Num(), -1) << name;
            }
            if (!texts) EXPECT_TRUE(ErrorLog::Texts().empty()) << name << ": " << ErrorLog::Texts().front();
            ErrorLog::Texts().clear();
        }
    }
    EXPECT_EQ(seen, 82);
}
