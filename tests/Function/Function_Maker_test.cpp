/*
 * Runs the Maker builtins by name through Call and checks the returned value, the error log, the
 * printed console lines and the files left in the sandbox. The MakerTest fixture puts recorders in
 * place of the console and the URL launcher, so printed text and opened URLs collect in lists that
 * are emptied before each test. The achievement cache, pause signal, GUI size and script queue are
 * driven through their own functions, with the tests calling the frame steps by hand. Since
 * registration happens once per process and much of the state is global, a test has to set up the
 * globals it reads and put back those it changes.
 */
#include "../TestSupport/BuiltinCall.h"
#include "../TestSupport/FileSandboxFixture.h"
#include "Code/Code_Constant.h"
#include "Function/Function_Maker.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Async.h"
#include "IO/IO_Main.h"
#include "IO/IO_Services.h"
#include "Room/Room_GUI.h"
#include "Run/Run_Subsystems.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Digest.h"
#include "Variable/Variable_BuiltIn.h"
#include "Runner/Runner_Main.h"
#include "os/OS_Display.h"
#include "os/OS_Window.h"
#include <map>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <set>

// PlayerBuiltins clears this before its calls, so a true value there can only come from
// qng_player_run accepting a game to start.
extern bool g_GameChangePending;

namespace {

// The recording launcher is a lambda without captures, so the list it fills must be reachable
// without one. It lives for the whole process, which is why SetUp clears it.
std::vector<std::string>& Launched() {
    static std::vector<std::string> l;
    return l;
}
// The recording launcher hands this back as its own result. A test sets it to a value other than 0
// to act out a launcher that fails.
int g_launchResult = 0;

// SetUp and TearDown must stay a matched pair: the handlers saved by the first are the ones the
// second puts back. Tests may swap the launcher or the post hook in between without restoring
// them.
class MakerTest : public FileSandboxTest {
protected:
    // The base fixture goes first, and the recorders are installed only after the builtins are
    // registered, so console output from registration never reaches Lines().
    void SetUp() override {
        FileSandboxTest::SetUp();
        // A local static runs its initializer once, so the builtins are registered by the first
        // test of the process and stay in the registry for the later ones.
        static bool registered = [] {
            MakerFunctions_Register();
            Win8Functions_Register();
            InitPushFunctions();
            return true;
        }();
        (void)registered;
        ErrorLog::Install();
        Lines().clear();
        Launched().clear();
        g_launchResult = 0;
        // The setter gives back the console that was in place, and TearDown needs it. The lambda
        // stores one list entry per console call, so a test can compare the exact sequence of
        // calls.
        oldConsole = Maker_SetConsole([](const char* t) { Lines().push_back(t); });
        oldLauncher = OpenURL_SetLauncher([](const std::string& url) {
            Launched().push_back(url);
            return g_launchResult;
        });
        // Leaves the cache empty, the service unavailable and no post hook, so that the
        // achievement tests start from the same state in whatever order they run. A test that
        // wants posts has to switch the service on itself.
        AchievementCache_Clear();
        Achievements_SetAvailable(false);
        AchievementCache_SetPostHook(nullptr);
        OSPause_Reset();
    }
    // Undoes SetUp with the base fixture last, while the handlers saved in this object are still
    // at hand. The service availability and the pause state are left alone here, because the next
    // SetUp resets both.
    void TearDown() override {
        Maker_SetConsole(oldConsole);
        OpenURL_SetLauncher(oldLauncher);
        AchievementCache_Clear();
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        FileSandboxTest::TearDown();
    }
    // Compares whole entries, so the expected text must include its closing newline. A match
    // anywhere in the list counts, whatever was printed before or after it.
    static bool Printed(const std::string& s) {
        for (auto& l : Lines())
            if (l == s) return true;
        return false;
    }
    // Both saved handlers are written in SetUp and read in TearDown, and hold nothing meaningful
    // outside that span.
    TMakerConsole oldConsole;
    TUrlLauncher oldLauncher;
};

// Gives the expected digest for inputs whose hash is not written out in a table. The length comes
// from the string object, so zero bytes inside the input are hashed too, which the UTF-16 cases
// need.
std::string Md5Of(const std::string& bytes) {
    MD5Context c;
    MD5_Init(&c);
    MD5_Update(&c, bytes.data(), bytes.size());
    MD5_Final(&c);
    // 32 hex digits and the closing zero.
    char hex[33];
    MD5_DigestToHex(&c, hex);
    return hex;
}

// ---- fixed answers of the family ----------------------------------------------------------------------------

TEST_F(MakerTest, FixedAnswersOfTheFamily) {
    // The text flag decides which expected field counts: str when it is true, number when it is
    // false. The other field is just a filler in that row.
    struct Case {
        const char* name;
        std::vector<Arg> args;
        bool text;
        double number;
        const char* str;
    };
    std::vector<Case> cases = {
        {"achievement_available", {}, false, 0, ""},
        {"Quon_AchievementsAvailable", {}, false, 0, ""},
        {"achievement_load_progress", {}, false, 0, ""},
        {"achievement_get_info", {"x"}, false, 0, ""},
        {"achievement_login_status", {}, false, 0, ""},
        {"openfeint_accept_challenge", {}, true, 0, ""},
        {"facebook_status", {}, true, 0, "IDLE"},
        {"facebook_user_id", {}, true, 0, ""},
        {"facebook_login", {1, 2}, false, 0, ""},
        {"ads_interstitial_available", {}, false, 0, ""},
        {"ads_get_display_width", {0}, false, 0, ""},
        {"xboxone_get_user_count", {}, false, -1, ""},
        {"psn_tick", {}, false, -1, ""},
        {"video_open", {"movie"}, false, -1, ""},
        {"push_get_first_local_notification", {0}, false, -1, ""},
        {"push_local_notification", {1, 2, "t", "d"}, false, 0, ""},
        {"win8_search_disable", {}, false, 0, ""},
        {"extension_stubfunc_real", {}, false, 0, ""},
        {"extension_stubfunc_string", {}, true, 0, ""},
        {"url_get_domain", {}, true, 0, "localhost"},
        {"code_is_compiled", {}, false, 1, ""},
        {"Quon_GetPlatform", {}, false, 0, ""},
        {"Quon_GetDevice", {}, false, -1, ""},
        {"Quon_GetCPUDetails", {}, false, 0, ""},
        {"device_get_tilt_z", {}, false, 0, ""},
        {"device_is_keypad_open", {}, false, 0, ""},
        {"os_request_permission", {"p"}, false, 0, ""},
        {"os_lock_orientation", {1}, false, 0, ""},
        {"os_is_paused", {}, false, 0, ""},
    };
    // The kind is checked as well as the value, so a builtin that answers the number 0 where a
    // text is due fails even if the text would read as empty.
    for (auto& c : cases) {
        Result r = Call(c.name, c.args);
        if (c.text) {
            EXPECT_EQ(r.Kind(), VALUE_STRING) << c.name;
            EXPECT_EQ(r.Text(), c.str) << c.name;
        } else {
            EXPECT_EQ(r.Kind(), VALUE_REAL) << c.name;
            EXPECT_EQ(r.Num(), c.number) << c.name;
        }
    }
    // Builtins that answer nothing leave the result as the call path made it.
    for (const char* name : {"achievement_login", "achievement_reset", "openfeint_start", "ads_set_reward_callback"})
        EXPECT_EQ(Call(name).Kind(), VALUE_UNDEFINED) << name;
    // The error log has not been cleared since SetUp, so this covers every call above: an
    // unsupported service may print to the console but must not raise a runtime error.
    EXPECT_TRUE(ErrorLog::Texts().empty());
    EXPECT_TRUE(Printed("Windows8 functionality not supported\n"));
    EXPECT_TRUE(Printed("Push notification functionality not supported on this platform\n"));
}

// An argc of -1 means a variable number of arguments: analytics_event_ext has it and is called
// with three and with four in the next test. Such builtins have to check the count themselves.
TEST_F(MakerTest, RegistryFlagsAndCounts) {
    struct Case {
        const char* name;
        int argc, flag;
    } cases[] = {{"kxl_release_mode", 1, 1},       {"application_surface_enable", 1, 1},
                 {"application_get_position", 0, 0}, {"xboxone_fire_event", -1, 1},
                 {"analytics_event_ext", -1, 0},    {"winphone_tile_cycle_images", -1, 0},
                 {"Quon_DisableAds", 0, 0},         {"facebook_post_message", 7, 0}};
    for (auto& c : cases) {
        int id = -1;
        // This must be an ASSERT, because id stays -1 when the lookup fails and would then index
        // the registry.
        ASSERT_TRUE(Code_Function_Find(c.name, &id)) << c.name;
        EXPECT_EQ(Code_Function_Entry(id)->argc, c.argc) << c.name;
        EXPECT_EQ(Code_Function_Entry(id)->flag, c.flag) << c.name;
    }
    // Aliases share the implementation of the plain name.
    for (auto [a, b] : {std::pair{"url_open", "Quon_OpenURL"}, {"achievement_post", "Quon_PostAchievement"},
                        {"os_is_paused", "Quon_OSPauseEvent"}, {"virtual_key_add", "Quon_AddVirtualKey"}}) {
        int ia, ib;
        ASSERT_TRUE(Code_Function_Find(a, &ia) && Code_Function_Find(b, &ib)) << a;
        // Comparing the function pointers proves that an alias cannot drift from its plain name,
        // which comparing results for a few arguments would not.
        EXPECT_EQ(Code_Function_Entry(ia)->f, Code_Function_Entry(ib)->f) << a;
    }
    // The family's own groups take the registry's places first, the shared stubs last of them; the object
    // runtime's builtins follow.
    int lastStub = -1, objectRuntime = -1;
    ASSERT_TRUE(Code_Function_Find("video_set_volume", &lastStub) && Code_Function_Find("@@typeof@@", &objectRuntime));
    // Registry ids are handed out in order of registration, so a greater id means a later place.
    // Moving the registration of either group can break this.
    EXPECT_GT(objectRuntime, lastStub);
    // No name of the family is entered twice.
    std::set<std::string> names;
    // insert() reports false in second when the name is already in the set, so the message names
    // the entry that came in twice.
    for (int i = 0; i < Code_Function_Count(); ++i)
        EXPECT_TRUE(names.insert(Code_Function_Entry(i)->name).second) << Code_Function_Entry(i)->name;
}

// The rows sit at the edges of what is accepted. Advertising slot 4 passes while 5 and -1 do not.
// Tile images pass with 2 arguments but not with 0 or 10. For analytics, a lone string after the
// last pair, as in "ev", "key", 1, "odd", is accepted, while a pair that starts with a number is
// not.
TEST_F(MakerTest, ArgumentChecksOfTheStubsAndPosts) {
    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* error; // null: none expected
    } cases[] = {
        {"ads_disable", {5}, "Illegal advertising slot number"},
        {"ads_disable", {4}, nullptr},
        {"ads_move", {0, 0, -1}, "Illegal advertising slot number"},
        {"analytics_event_ext", {"ev", "key", 1, "odd"}, nullptr},
        {"analytics_event_ext", {"ev", 1, 2}, "malformed analytics parameter must be string, number pair"},
        {"winphone_tile_cycle_images", {}, "Illegal argument count"},
        {"winphone_tile_cycle_images", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, "Illegal argument count"},
        {"winphone_tile_cycle_images", {"a", "b"}, nullptr},
        {"achievement_post", {"ach", 10}, nullptr},
        {"achievement_post", {10, "ach"}, "Illegal argument type"},
        {"achievement_post", {"ach"}, "Illegal argument count"},
        {"achievement_increment", {"ach", "5"}, "Illegal argument type"},
        {"achievement_post_score", {"board", 1, 2}, "Illegal argument count"},
        {"cloud_string_save", {1, 2}, "Illegal argument type"},
        {"cloud_string_save", {"x"}, "Illegal argument count"},
    };
    for (auto& c : cases) {
        // Cleared for each row, since the check below wants exactly one error, not merely the
        // expected one among others.
        ErrorLog::Texts().clear();
        Result r = Call(c.name, c.args);
        if (c.error) EXPECT_EQ(ErrorLog::Texts(), std::vector<std::string>{c.error}) << c.name;
        else EXPECT_TRUE(ErrorLog::Texts().empty()) << c.name << ": " << ErrorLog::Texts().front();
    }
    // A post with proper arguments still answers 0 while no achievement service is available.
    EXPECT_EQ(Call("achievement_post", {"ach", 1}).Num(), 0);

    // The rows above have printed to the console too, so the list is emptied before each
    // comparison that demands the complete output.
    Lines().clear();
    // A number where a title text belongs leads to a usage line on the console and the result 0.
    Result r = Call("winphone_tile_title", {5});
    EXPECT_EQ(r.Num(), 0);
    EXPECT_EQ(Lines(), std::vector<std::string>{"incorrect arguments to winphone_tile_title( title )\n"});
    Lines().clear();
    Call("winphone_tile_back_image", {"img.png"});
    EXPECT_EQ(Lines(), std::vector<std::string>{"Windows Phone functionality not supported on this platform\n"});
    Lines().clear();
    Call("achievement_event", {"e"});
    EXPECT_EQ(Lines(), std::vector<std::string>{"Calling F_Quon_AchievementEvent\n"});
}

// ---- hashes and encodings -------------------------------------------------------------------------------------

TEST_F(MakerTest, DigestsAndBase64OfTexts) {
    // expected is a std::string and not a pointer because some rows hold the result of Md5Of,
    // which has to outlive the building of the table.
    struct Case {
        const char* name;
        const char* arg;
        std::string expected;
    } cases[] = {
        {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1_string_utf8", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"md5_string_unicode", "abc", Md5Of(std::string("a\0b\0c\0", 6))},
        // A two-byte UTF-8 character is one 16-bit unit.
        {"md5_string_unicode", "\xC3\xA9", Md5Of(std::string("\xE9\0", 2))},
        // A sequence cut by the end of the text is read no further than the text.
        {"md5_string_unicode", "a\xE2", Md5Of(std::string("a\0\0\0", 4))},
        {"base64_encode", "abc", "YWJj"},
        {"base64_encode", "ab", "YWI="},
        {"base64_encode", "", ""},
        {"base64_decode", "YWJj", "abc"},
        {"base64_decode", "YWI=", "ab"},
        {"base64_decode", "YW*Jj", "a"}, // stops at the first character outside the alphabet
    };
    // In the last row Y and W are the values 24 and 22, twelve bits in all. They give one whole
    // byte, 24 * 4 + 1 = 97, the letter a, and the four bits left over are dropped when the star
    // ends the decoding.
    for (auto& c : cases) EXPECT_EQ(Call(c.name, {c.arg}).Text(), c.expected) << c.name << "(" << c.arg << ")";
    // SHA-1 of the UTF-16 form of abc.
    SHA1Context s;
    SHA1_Init(&s);
    // The length is passed by hand because the text holds zero bytes: three characters as 16-bit
    // units, low byte first, make 6 bytes.
    SHA1_Update(&s, "a\0b\0c\0", 6);
    SHA1_Final(&s);
    char hex[41];
    SHA1_DigestToHex(&s, hex);
    EXPECT_EQ(Call("sha1_string_unicode", {"abc"}).Text(), hex);
    // A number argument is digested as its text.
    EXPECT_EQ(Call("md5_string_utf8", {7}).Text(), Md5Of("7"));
    // Base64 of 48 MB is the longest text, 64 MB; of a byte more, a runtime error and no text.
    const std::string most((size_t(1) << 26) / 4 * 3, 'q');
    // Base64 turns each 3 bytes into 4 characters, so 50331648 bytes become exactly 67108864. One
    // byte more would need another group of 4, which passes the limit.
    EXPECT_EQ(Call("base64_encode", {most}).Text().size(), size_t(1) << 26);
    EXPECT_TRUE(ErrorLog::Texts().empty());
    // Past the limit the result is an empty text and not a shortened one, and the error names the
    // builtin and the limit in bytes.
    EXPECT_EQ(Call("base64_encode", {most + "q"}).Text(), "");
    EXPECT_EQ(ErrorLog::Texts(), std::vector<std::string>{"FATAL base64_encode :: the result would be longer than 67108864 bytes"});
}

TEST_F(MakerTest, DigestsOfFilesInTheSaveAreaAndBesideTheProgram) {
    std::string big(5000, 'q'); // streamed in several pieces
    WriteFile(saveRoot + "saved.bin", big);
    WriteFile(program + "/bundled.txt", "abc");
    WriteFile(program + "/both.txt", "bundle");
    WriteFile(saveRoot + "both.txt", "saved");
    EXPECT_EQ(Call("md5_file", {"saved.bin"}).Text(), Md5Of(big));
    EXPECT_EQ(Call("md5_file", {"bundled.txt"}).Text(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Call("sha1_file", {"bundled.txt"}).Text(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Call("md5_file", {"both.txt"}).Text(), Md5Of("saved")); // the save area wins
    // A file found in neither place gives an empty text, and the last check shows that this is no
    // runtime error.
    EXPECT_EQ(Call("md5_file", {"missing.txt"}).Text(), "");
    EXPECT_EQ(Call("sha1_file", {"missing.txt"}).Text(), "");
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

// ---- URLs -----------------------------------------------------------------------------------------------------

TEST_F(MakerTest, UrlsOpenThroughTheLauncherOnly) {
    // Both pages must exist before the calls: a name without a scheme is accepted only when it
    // refers to a saved or included file.
    WriteFile(saveRoot + "page.html", "<p>");
    WriteFile(saveRoot + "50% off#1.html", "<p>");
    EXPECT_EQ(Call("url_open", {"https://example.org/a"}).Num(), 0);
    EXPECT_EQ(Call("url_open_full", {"mailto:someone@example.org", "_blank", "opts"}).Num(), 0);
    EXPECT_EQ(Call("url_open_ext", {"http://example.org", "_self"}).Num(), 0);
    EXPECT_EQ(Call("url_open", {"page.html"}).Num(), 0);
    EXPECT_EQ(Call("url_open", {"50% off#1.html"}).Num(), 0);
    // Has to be an ASSERT, since the checks below index the list up to 4.
    ASSERT_EQ(Launched().size(), 5u);
    // The percent sign, the spaces and the hash are escaped as %25, %20 and %23. Left as it is,
    // the hash would start a fragment and cut the file name short.
    EXPECT_EQ(Launched()[4], "file://" + saveRoot + "50%25%20off%231.html");
    EXPECT_EQ(Launched()[0], "https://example.org/a");
    EXPECT_EQ(Launched()[1], "mailto:someone@example.org");
    EXPECT_EQ(Launched()[2], "http://example.org");
    EXPECT_EQ(Launched()[3], "file://" + saveRoot + "page.html");
    // Backslashes become slashes, and a run of slashes one slash but for the two after the scheme.
    EXPECT_EQ(Call("url_open", {"https:\\\\example.org\\a//b\\\\c"}).Num(), 0);
    EXPECT_EQ(Launched().back(), "https://example.org/a/b/c");
    EXPECT_TRUE(ErrorLog::Texts().empty());

    // Emptied so that the check after the loop can show that no refused call reached the launcher.
    Launched().clear();
    struct Case {
        std::vector<Arg> args;
        const char* error;
    } refused[] = {
        {{"nothing_here.txt"}, "Protocol missing from URL. Should start with http, https, mailto etc or reference a "
                               "saved or included file."},
        {{"FILE:///etc/passwd"}, "file URI protocol not support."},
        {{5}, "Illegal argument type"},
        {{"http://a", "b"}, "Illegal argument count"},
        {{"javascript:alert(1)"}, "Could not launch openUrl"},
    };
    // The upper-case FILE row shows that the scheme is matched without regard to case. The
    // javascript row has a scheme, so it gets past the missing-protocol check, yet it must still
    // be turned away before the launcher.
    for (auto& c : refused) {
        ErrorLog::Texts().clear();
        Result r = Call("url_open", c.args);
        EXPECT_TRUE(ErrorLog::Has(c.error)) << c.error;
        EXPECT_NE(r.Num(), 0.5);
    }
    EXPECT_TRUE(Launched().empty());
    // A launcher that fails (a desktop without xdg-open) gives 1 and is no runtime error: the game goes on.
    g_launchResult = 1;
    // The last refused row left its error in the log, which would otherwise fail the check below.
    ErrorLog::Texts().clear();
    EXPECT_EQ(Call("url_open", {"http://example.org"}).Num(), 1);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts().front();
}

TEST_F(MakerTest, UrlOpenStartsTheDesktopHandlerWithoutWaitingForIt) {
    // A handler that stays open (as a browser does) and writes nothing until it is done: url_open must return at
    // once, and the handler must still have been started with the URL.
    std::string bin = root + "/bin";
    std::filesystem::create_directories(bin);
    // The script writes its first argument to the file opened and then lets sleep take over its
    // process, so the handler stays alive for about ten seconds. That is twice the limit checked
    // below, so a call that waits for it cannot pass.
    WriteFile(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" > \"" + root + "/opened\"\nexec sleep 10 >/dev/null 2>&1\n");
    // The file needs the execute right, or the shell search would pass over it and could pick an
    // installed xdg-open.
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    // Copied into a string before setenv, because the pointer from getenv may no longer be valid
    // once the variable changes.
    std::string oldPath = path ? path : "";
    // The sandbox directory goes to the front, so this xdg-open is found before an installed one,
    // while sh and sleep are still found through the old entries.
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    OpenURL_SetLauncher(nullptr); // the real launcher
    auto start = std::chrono::steady_clock::now();
    Result r = Call("url_open", {"https://example.org/page"});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Put back before any check, so that a failure further down cannot leave the changed path to
    // later tests.
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(r.Num(), 0);
    EXPECT_LT(seconds, 5.0) << "url_open waited for the handler to end";
    std::string opened;
    // The handler runs on its own, so its file may not exist yet when url_open returns. The loop
    // tries up to 500 times with 10 ms between tries, about 5 seconds, and also goes on when the
    // file exists but its line has not been written.
    for (int i = 0; i < 500 && opened.empty(); i++) {
        std::ifstream in(root + "/opened");
        std::getline(in, opened);
        if (opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(opened, "https://example.org/page");
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

// ---- achievement cache ------------------------------------------------------------------------------------------

std::string CacheRecord(int kind, const std::string& name, const std::string& value) {
    // Builds one record as the cache file holds it: the kind in 4 bytes with the lowest first, the
    // name, a zero byte, then the value's raw bytes. The value carries no length, so it must be 4
    // bytes for the next record to start where the loader expects it.
    std::string r;
    for (int i = 0; i < 4; ++i) r += (char)((kind >> (8 * i)) & 0xFF);
    r += name;
    r += '\0';
    r += value;
    return r;
}

TEST_F(MakerTest, AchievementCacheSurvivesAStartAndAShutDownByteForByte) {
    // The sizes are 4 + 1 + 1 + 4 = 10 and 4 + 2 + 1 + 4 = 11, hence the 21 checked below. The
    // second value is given with its length because it starts with zero bytes.
    std::string file = CacheRecord(1, "a", "\x01\x02\x03\x04") + CacheRecord(2, "bc", std::string("\0\0\x80\x3f", 4));
    ASSERT_EQ(file.size(), 21u);
    WriteFile(saveRoot + "playerachievementcache.dat", file);
    AchievementCache_Load();
    // The head and its next pointer are followed below, so the test has to stop here if the two
    // entries are not there.
    ASSERT_EQ(AchievementCache_Count(), 2);
    EXPECT_EQ(AchievementCache_Head()->name, "a");
    EXPECT_EQ(AchievementCache_Head()->next->kind, 2);
    // A frame step does nothing while no service is available.
    MakerFunctions_Step();
    EXPECT_EQ(AchievementCache_Count(), 2);
    // Shutting down has to leave the file exactly as it was loaded and the list empty. The second
    // round shows that nothing changes over repeated runs either.
    MakerFunctions_Shutdown();
    EXPECT_EQ(ReadFile(saveRoot + "playerachievementcache.dat"), file);
    EXPECT_EQ(AchievementCache_Count(), 0);
    AchievementCache_Load(); // the next run
    EXPECT_EQ(AchievementCache_Count(), 2);
    MakerFunctions_Shutdown();
    EXPECT_EQ(ReadFile(saveRoot + "playerachievementcache.dat"), file);

    // A file cut inside its third record loads the two whole ones.
    AchievementCache_Clear();
    // The first 8 bytes of the third record are its kind, the name def and the zero, so the cut
    // falls just before the value.
    WriteFile(saveRoot + "playerachievementcache.dat", file + CacheRecord(3, "def", "\x01\x02").substr(0, 8));
    AchievementCache_Load();
    EXPECT_EQ(AchievementCache_Count(), 2);
    // A name without its zero ends the load too.
    AchievementCache_Clear();
    // 4 bytes of kind and 12 letters fill the 16 bytes, so the search for the closing zero comes
    // to the end of the file. The load must stop there without adding an entry.
    WriteFile(saveRoot + "playerachievementcache.dat", std::string("\x01\0\0\0abcdefghijkl", 16));
    AchievementCache_Load();
    EXPECT_EQ(AchievementCache_Count(), 0);
}

TEST_F(MakerTest, AchievementWorkerPostsRetriesAndEmptiesTheFile) {
    // Static because the hook is a lambda without captures. The list therefore outlives the test
    // and is cleared before use.
    static std::vector<std::string> posted;
    posted.clear();
    // The hook only notes the name and never reports an outcome. The test plays the service's part
    // by setting the state to ACH_POSTED or ACH_FAILED itself.
    AchievementCache_SetPostHook([](int32_t, const char* name, const uint8_t*) { posted.push_back(name); });
    uint8_t v[4] = {1, 0, 0, 0};
    ASSERT_TRUE(AchievementCache_Add(1, "first", v));
    ASSERT_TRUE(AchievementCache_Add(3, "second", v));
    std::string path = saveRoot + "playerachievementcache.dat";
    // Each record has 4 bytes of kind, 1 zero and 4 bytes of value, 9 in all. With names of 5 and
    // 6 letters the file holds 18 + 11 = 29 bytes.
    EXPECT_EQ(ReadFile(path).size(), 2 * 9 + 5 + 6u); // written at each addition
    // Only now may a step post anything. The two additions above were made while the service was
    // off and were still stored.
    Achievements_SetAvailable(true);

    AchievementCache_Step(); // idle: posts the head
    EXPECT_EQ(posted, std::vector<std::string>{"first"});
    EXPECT_EQ(AchievementCache_State(), ACH_POSTING);
    AchievementCache_Step(); // still posting
    // While a post is under way a step must not send the head again, or the service would receive
    // it twice.
    EXPECT_EQ(posted.size(), 1u);
    AchievementCache_SetState(ACH_FAILED);
    AchievementCache_Step(); // the failed post goes to the back and the worker waits
    EXPECT_EQ(AchievementCache_State(), ACH_WAITING);
    EXPECT_EQ(AchievementCache_WaitCounter(), 600);
    // The failed entry moved behind the other one, so a single post that keeps failing cannot
    // block the rest of the queue.
    EXPECT_EQ(AchievementCache_Head()->name, "second");
    // The counter stood at 600 and each waiting step takes one off. The last of these steps only
    // returns to idle, and the next post takes a further step.
    for (int i = 0; i < 600; ++i) AchievementCache_Step();
    EXPECT_EQ(AchievementCache_State(), ACH_IDLE);
    AchievementCache_Step();
    EXPECT_EQ(posted.back(), "second");
    AchievementCache_SetState(ACH_POSTED);
    AchievementCache_Step(); // posted: removed
    EXPECT_EQ(AchievementCache_Count(), 1);
    // The entry that failed first is now the only one left. This step posts it again, and the next
    // one removes it after the state is set to posted.
    AchievementCache_Step();
    AchievementCache_SetState(ACH_POSTED);
    AchievementCache_Step();
    EXPECT_EQ(AchievementCache_Count(), 0);
    // Every post went out: the file must not bring them back at the next start.
    EXPECT_FALSE(FileExists(path));

    // Entries of an unknown kind are dropped, followed by the back-off.
    ASSERT_TRUE(AchievementCache_Add(9, "odd", v));
    // Kind 9 was accepted by the addition and is sorted out only here, when its turn to be posted
    // comes.
    AchievementCache_Step();
    EXPECT_EQ(AchievementCache_Count(), 0);
    EXPECT_EQ(AchievementCache_State(), ACH_WAITING);
}

// The file holds 2100 records, more than the cache takes. Loading keeps 2049 and ignores the
// others, and an addition to the full cache returns false and leaves the count unchanged.
TEST_F(MakerTest, AchievementCacheHoldsAtMost2049Entries) {
    std::string file;
    for (int i = 0; i < 2100; ++i) file += CacheRecord(1, "n", "abcd");
    WriteFile(saveRoot + "playerachievementcache.dat", file);
    AchievementCache_Load();
    EXPECT_EQ(AchievementCache_Count(), 2049);
    uint8_t v[4] = {};
    EXPECT_FALSE(AchievementCache_Add(1, "n", v));
    EXPECT_EQ(AchievementCache_Count(), 2049);
}

// ---- cloud ------------------------------------------------------------------------------------------------------

TEST_F(MakerTest, CloudRequestsAnswerTheNextRequestId) {
    // Asks for the id the next request would get. The calls below all answer this same number, so
    // none of them may use an id up.
    double next = Async_NextId();
    EXPECT_EQ(Call("cloud_string_save", {"data", "desc"}).Num(), next);
    EXPECT_EQ(Call("cloud_string_save", {"data", "desc"}).Num(), next);
    EXPECT_EQ(Call("cloud_synchronise").Num(), next);
    WriteFile(saveRoot + "slot.sav", "saved game");
    EXPECT_EQ(Call("cloud_file_save", {"slot.sav", "desc"}).Num(), next);
    // A file that cannot be opened answers 0 and prints a console line with the name as it was
    // passed.
    EXPECT_EQ(Call("cloud_file_save", {"absent.sav", "desc"}).Num(), 0);
    EXPECT_TRUE(Printed("ERROR!!! :: Failed to open file: absent.sav\n"));
}

TEST_F(MakerTest, CloudCompletionMapsTheRequest) {
    // The response holds two texts in a row, and the status decides their roles. Below zero the
    // first is the error, above zero the first is the result, and at zero the first is the
    // description and the second the result.
    struct Case {
        int status;
        const char* error;
        const char* resultText;
        const char* description;
    } cases[] = {{-1, "first", nullptr, nullptr}, {1, nullptr, "first", nullptr}, {0, nullptr, "second", "first"}};
    for (auto& c : cases) {
        auto* req = new HTTP_REQ_CONTEXT(nullptr, 32, Cloud_Completion, nullptr, nullptr, true);
        // 5 letters, a zero, 6 letters and a zero make the 13 bytes, well within the buffer of 32
        // requested above.
        std::memcpy(req->m_pData, "first\0second\0", 13);
        req->m_HttpStatus = c.status;
        int map = -1;
        EXPECT_EQ(Cloud_Completion(req, nullptr, &map), 67);
        CDS_Map* m = DsMap_Get(map);
        ASSERT_NE(m, nullptr);
        auto text = [&](const char* key) -> std::string {
            QNValue k = QNValue_MakeUndefined();
            QNValue_MakeString(&k, key);
            const DsMapNode* node = m->Find(&k);
            QNValue_Free(&k);
            if (!node) return "<none>";
            const QNValue* v = &node->value;
            if ((v->kind & KIND_MASK) == VALUE_STRING) return QNValue_GetCString(v);
            return std::to_string((int)v->val);
        };
        EXPECT_EQ(text("status"), std::to_string(c.status));
        EXPECT_EQ(text("id"), std::to_string(req->m_ID));
        // A text that does not apply to the status is still present in the map, as the number 0.
        EXPECT_EQ(text("errorString"), c.error ? c.error : "0");
        EXPECT_EQ(text("resultString"), c.resultText ? c.resultText : "0");
        EXPECT_EQ(text("description"), c.description ? c.description : "0");
        // Each round owns its map and its request. They are released only after the checks, which
        // still read both.
        DsMap_DestroyId(map);
        Async_RemoveRequest(req);
    }
}

// ---- OS, device, pause ------------------------------------------------------------------------------------------

TEST_F(MakerTest, PauseSignalLastsOneFramePerDeactivation) {
    // A signal is only noted here. Extras_Tick turns it into the paused state that os_is_paused
    // reports, and the next tick without a new signal ends that state.
    OSPause_Signal();
    OSPause_Signal(); // two in one frame: one paused frame
    Subsystem::Extras_Tick();
    EXPECT_EQ(Call("os_is_paused").Num(), 1);
    Subsystem::Extras_Tick();
    EXPECT_EQ(Call("os_is_paused").Num(), 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Pause event has been registered for this frame\n",
                                                 "Pause event has been unregistered\n"}));
    // A deactivation during the paused frame keeps it one more frame.
    Lines().clear();
    OSPause_Signal();
    Subsystem::Extras_Tick();
    OSPause_Signal();
    Subsystem::Extras_Tick();
    EXPECT_EQ(Call("os_is_paused").Num(), 1);
    Subsystem::Extras_Tick();
    EXPECT_EQ(Call("os_is_paused").Num(), 0);
    // Two paused frames and one return make three lines. Had the pause lapsed between the ticks,
    // the second line would be the unregistered one.
    EXPECT_EQ(Lines().size(), 3u);
    EXPECT_EQ(Lines()[1], "Pause event has been registered for this frame\n");
}

TEST_F(MakerTest, InformationBuiltinsAndReleaseMode) {
    // The result is the id of a new map that belongs to the caller, so the test destroys it.
    Result info = Call("os_get_info");
    CDS_Map* m = DsMap_Get((int)info.Num());
    ASSERT_NE(m, nullptr);
    QNValue key = QNValue_MakeUndefined();
    QNValue_MakeString(&key, "udid");
    const DsMapNode* udid = m->Find(&key);
    QNValue_Free(&key);
    ASSERT_NE(udid, nullptr);
    // This check has to come before the map is destroyed, because udid points to a node inside it.
    EXPECT_EQ(QNValue_GetCString(&udid->value), Platform_GetMachineGuid());
    DsMap_DestroyId((int)info.Num());

    // The displays stand for the video adapters: five entries for each, numbered from 0, and none past the last.
    ASSERT_TRUE(pwin::VideoAvailable());
    int adapters = pwin::DisplayCount();
    ASSERT_GE(adapters, 1);
    Result adapterInfo = Call("os_get_info");
    m = DsMap_Get((int)adapterInfo.Num());
    ASSERT_NE(m, nullptr);
    // The entries are copied out as text so that the map can be destroyed before the checks, and a
    // check that fails then leaves no map behind.
    std::map<std::string, std::string> entries;
    for (DsMapNode* n = m->FindFirst(); n; n = m->NextInOrder(n)) {
        const char* text = QNValue_GetCString(&n->value);
        // An entry without a string is written as its number with six decimals, which is why the
        // driver versions below are compared with std::to_string(0.0).
        entries[QNValue_GetCString(&n->key)] = text ? text : std::to_string(ValueToReal(&n->value));
    }
    DsMap_DestroyId((int)adapterInfo.Num());
    // Five entries for each adapter and one for udid: two displays, for example, give 11. The
    // exact size also rules out an entry for an adapter past the last.
    EXPECT_EQ(entries.size(), (size_t)adapters * 5 + 1);
    for (int i = 0; i < adapters; ++i) {
        std::string k = "video_adapter_" + std::to_string(i) + "_";
        EXPECT_EQ(entries[k + "name"], pwin::DisplayName(i)) << i;
        EXPECT_EQ(entries[k + "device_name"], pwin::VideoDriverName()) << i;
        EXPECT_EQ(entries[k + "driver_version_high"], std::to_string(0.0)) << i;
        EXPECT_EQ(entries[k + "driver_version_low"], std::to_string(0.0)) << i;
        EXPECT_EQ(entries[k + "device_identifier"], "{00000000-0000-0000-0000-000000000000}") << i;
    }

    std::string lang = Call("os_get_language").Text();
    EXPECT_TRUE(lang == "--" || (lang.size() >= 2 && lang.size() <= 3)) << lang;
    // The two declarators are evaluated from left to right, so t1 is read first. Equal values are
    // allowed, because both calls may fall on the same tick.
    double t1 = Call("get_timer").Num(), t2 = Call("Quon_GetTimer").Num();
    EXPECT_GE(t2, t1);
    EXPECT_EQ(Call("os_get_config").Kind(), VALUE_STRING);

    // The release mode is global, so the value found here is put back at the end.
    bool saved = g_ReleaseMode;
    // 0.5 already counts as true here and 0.49 as false. ApplicationSurfaceSwitches shows a
    // different edge for application_surface_enable, where 0.5 still counts as false.
    Call("kxl_release_mode", {0.5});
    EXPECT_TRUE(g_ReleaseMode);
    Call("kxl_release_mode", {0.49});
    EXPECT_FALSE(g_ReleaseMode);
    // Without their argument: the wrong-number-of-arguments error (the release mode stays).
    for (const char* name : {"kxl_release_mode", "os_powersave_enable", "os_lock_orientation"}) {
        ErrorLog::Texts().clear();
        Call(name, {});
        EXPECT_EQ(ErrorLog::Texts(), std::vector<std::string>{std::string(name) + "() - wrong number of arguments"});
    }
    // The call with 0.49 left the mode false, and the call without an argument must not have
    // touched it.
    EXPECT_FALSE(g_ReleaseMode);
    Run_SetReleaseMode(saved);
}

TEST_F(MakerTest, ConstantsAndVariables) {
    // Old constants are dropped first, and the extra ones are hooked in before Init, which builds
    // the table with them.
    Code_Constant_Free();
    Code_Constant_SetExtras(MakerConstants_Add);
    Code_Constant_Init();
    struct Case {
        const char* name;
        double value;
    } cases[] = {{"os_windows", 0},        {"os_win32", 0},           {"os_psp", 2},
                 {"os_amazon", 19},        {"os_llvm_winphone", 65543}, {"device_tablet", 2},
                 {"device_emulator", 256}, {"browser_not_a_browser", -1}, {"browser_ie_mobile", 10},
                 {"achievement_challenge_launched", 1011}, {"asset_timeline", 8}, {"ds_type_map", 1},
                 {"ds_type_priority", 6},  {"fb_login_forcing_safari", 5}, {"leaderboard_type_time_mins_secs", 1}};
    for (auto& c : cases) {
        const QNValue* v = Code_Constant_Find(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->val, c.value) << c.name;
    }
    Code_Constant_Free();

    InitBuiltinVariables();
    MakerVariables_Register();
    // The browser size variables report the back buffer, so a known size is set before they are
    // read.
    g_GR.backBufferWidth = 640;
    g_GR.backBufferHeight = 480;
    // Reads a variable through its registered getter as a plain variable without an index, and
    // also checks that it is read-only. The tests on e keep an unknown name from being followed as
    // a null pointer, and the value then stays undefined.
    auto read = [](const char* name) {
        QNValue v = QNValue_MakeUndefined();
        const BuiltinVariableEntry* e = BuiltinVariable_Get(FindBuiltinVariable(name));
        EXPECT_TRUE(e && e->getter && e->getter(nullptr, ARRAY_INDEX_NO_INDEX, &v)) << name;
        EXPECT_FALSE(e && e->canSet) << name;
        return v.val;
    };
    EXPECT_EQ(read("os_type"), 0);
    EXPECT_EQ(read("os_device"), -1);
    EXPECT_EQ(read("os_browser"), -1);
    EXPECT_EQ(read("browser_width"), 640);
    EXPECT_EQ(read("browser_height"), 480);
    EXPECT_EQ(read("os_version"), Platform_GetOSVersion());
    EXPECT_GT(read("os_version"), 65536); // a major version of at least 1
    ClearBuiltinVariables();
}

// ---- display, input and player ----------------------------------------------------------------------------------

TEST_F(MakerTest, GuiSizeFollowsTheBackBufferUntilSet) {
    g_GR.backBufferWidth = 640;
    g_GR.backBufferHeight = 480;
    // Drops any GUI size set earlier, so that the width answers with the back buffer's 640.
    GUI_Reset();
    EXPECT_EQ(Call("display_get_gui_width").Num(), 640);
    EXPECT_EQ(Call("display_set_gui_size", {320, 240}).Num(), 0);
    EXPECT_EQ(Call("display_get_gui_width").Num(), 320);
    EXPECT_EQ(Call("display_get_gui_height").Num(), 240);
    // Half-size GUI on the full back buffer: window points map at half scale.
    float gx, gy;
    // The factor is 320 / 640 across and 240 / 480 down, so 100 becomes 50 and 51 becomes 25.5.
    // The fraction is kept here, while the device mouse builtins round down.
    GUI_MapWindowPoint(100, 51, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, 50);
    EXPECT_FLOAT_EQ(gy, 25.5f);
    // Maximising replaces the fixed size: the width is the back buffer's again, and the scale of 2
    // shows only in the mapping, where 100 / 2 = 50.
    EXPECT_EQ(Call("display_set_gui_maximise", {2, 2}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("display_get_gui_width").Num(), 640);
    EXPECT_TRUE(g_GuiSettings.maximise);
    // The call passed two scales and no offsets, and the unset marker keeps that apart from an
    // offset of 0.
    EXPECT_EQ(g_GuiSettings.offsetX, GUI_OFFSET_UNSET);
    GUI_MapWindowPoint(100, 50, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, 50);
    GUI_Reset();
}

TEST_F(MakerTest, DeviceMiceAndVirtualKeys) {
    // Neither recording nor playback may be active, so the mouse position comes from the move
    // reported below.
    IO_SetRecordFile(nullptr);
    IO_SetPlaybackFile(nullptr);
    IO_Init();
    g_GR.backBufferWidth = 640;
    g_GR.backBufferHeight = 480;
    GUI_Reset();
    IO_OnMouseMove(101, 61);
    IO_StartStep();
    EXPECT_EQ(Call("device_mouse_raw_x", {0}).Num(), 101);
    EXPECT_EQ(Call("Quon_MouseYRaw", {0}).Num(), 61);
    // Device 10 does not exist. The raw position answers 0 for it, while the GUI position further
    // down leaves the result undefined.
    EXPECT_EQ(Call("device_mouse_raw_x", {10}).Num(), 0);
    Call("display_set_gui_size", {320, 240});
    EXPECT_EQ(Call("device_mouse_x_to_gui", {0}).Num(), 50); // floor(50.5)
    // 61 * 240 / 480 is 30.5, rounded down to 30.
    EXPECT_EQ(Call("device_mouse_y_to_gui", {0}).Num(), 30);
    EXPECT_EQ(Call("device_mouse_x_to_gui", {10}).Kind(), VALUE_UNDEFINED);

    EXPECT_EQ(Call("virtual_key_add", {10, 20, 30, 40, 65}).Num(), 1);
    EXPECT_EQ(Call("virtual_key_add", {0, 0, 5, 5, 66}).Num(), 2);
    // Handles start at 1 and slots at 0, so handle 1 is slot 0. The arguments are a position and a
    // size, while the slot keeps the far corner: 10 + 30 = 40 and 20 + 40 = 60.
    VirtualButton& b = IO_VirtualButtons()[0];
    EXPECT_EQ(b.x2, 40);
    EXPECT_EQ(b.y2, 60);
    EXPECT_EQ(b.key, 65);
    EXPECT_EQ(b.flags, 1);
    Call("virtual_key_show", {1});
    // Bit 1 marks a slot in use and bit 2 a shown button. Showing turns 1 into 3, and hiding
    // clears only the second bit, so the slot stays taken.
    EXPECT_EQ(b.flags, 3);
    Call("virtual_key_hide", {1});
    EXPECT_EQ(b.flags, 1);
    EXPECT_TRUE(ErrorLog::Texts().empty());
    // 0 and 129 fall just outside the handles, which begin at 1.
    for (int bad : {0, 129}) {
        ErrorLog::Texts().clear();
        Call("virtual_key_show", {bad});
        EXPECT_EQ(ErrorLog::Texts(), std::vector<std::string>{"Illegal virtual key handle"}) << bad;
    }
    Call("virtual_key_delete", {1});
    EXPECT_EQ(b.flags, 0);
    // The second button still holds its slot, so the answer 1 shows that the lowest free slot is
    // taken and not the next one after the last.
    EXPECT_EQ(Call("virtual_key_add", {1, 1, 1, 1, 1}).Num(), 1); // the freed slot is used again
    IO_Shutdown();
    GUI_Reset();
}

TEST_F(MakerTest, ShownVirtualKeysAreDrawnAtTheEndOfTheFrame) {
    IO_SetRecordFile(nullptr);
    IO_SetPlaybackFile(nullptr);
    IO_Init();
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 32, 0));
    ASSERT_TRUE(Start_Frame());
    GUI_Reset();
    Call("display_set_gui_size", {32, 16}); // GUI units are two pixels of the back buffer
    // The frame is drawn into a surface of the back buffer's size, from which the pixels can be
    // read back.
    int surface = GR_Surface_Create(64, 32, -1);
    GR_Surface_SetTarget(0, surface);
    // Draws one frame and returns its pixels. The clear wipes what the last frame left,
    // IO_EndFrame draws the buttons, and the flush must come before the read so that batched
    // drawing has reached the surface.
    auto frame = [&] {
        GR_Draw_Clear(0xFF000000u);
        Subsystem::IO_EndFrame();
        GraphicsFlush();
        uint32_t* p = GR_Surface_ReadPixels(surface, 0, 0, 64, 32);
        // The pixels are copied because the buffer returned by the read belongs to the caller and
        // is released on the next line.
        std::vector<uint32_t> pixels(p, p + 64 * 32);
        MEM_FREE(p);
        return pixels;
    };
    Call("virtual_key_add", {2, 1, 4, 3, 65});  // hidden: never drawn
    int shown = (int)Call("virtual_key_add", {10, 4, 6, 2, 66}).Num();
    EXPECT_EQ(frame(), std::vector<uint32_t>(64 * 32, 0xFF000000u));
    Call("virtual_key_show", {shown});
    auto expectShown = [&](const char* how) {
        std::vector<uint32_t> pixels = frame();
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                // The button at 10, 4 with size 6 by 2 covers x 20 to 31 and y 8 to 11 once
                // doubled. The far edges are not included.
                bool inside = x >= 20 && x < 32 && y >= 8 && y < 12;
                // An ASSERT in a lambda leaves only the lambda, so a mismatch reports one pixel
                // and not all 2048, and the test goes on to its clean-up.
                ASSERT_EQ(pixels[y * 64 + x], inside ? 0xFFFFFFFFu : 0xFF000000u) << how << " " << x << "," << y;
            }
    };
    expectShown("shown");
    // The table saved, emptied (nothing drawn) and loaded again: the loaded button is shown.
    std::vector<int32_t> saved;
    // The table is written as a plain run of integers with no names, so loading depends on reading
    // them back in the same order.
    IO_VirtualButtons_Save([](void* ctx, int, int32_t v) { static_cast<std::vector<int32_t>*>(ctx)->push_back(v); }, &saved);
    IO_VirtualButton_DeleteAll();
    EXPECT_EQ(frame(), std::vector<uint32_t>(64 * 32, 0xFF000000u));
    // Plays the saved integers back one by one and reports failure once they run out, so a load
    // that asks for more than was saved returns false.
    struct Reader {
        std::vector<int32_t>* values;
        size_t at = 0;
    } reader{&saved};
    ASSERT_TRUE(IO_VirtualButtons_Load(
        [](void* ctx, int, int32_t* v) {
            auto* r = static_cast<Reader*>(ctx);
            if (r->at >= r->values->size()) return false;
            *v = (*r->values)[r->at++];
            return true;
        },
        &reader));
    expectShown("loaded");
    // Taken down in the reverse order of the setup: the target is given up before the frame ends,
    // and the textures are freed while the device still exists.
    GR_Surface_ResetTarget();
    End_Frame(false);
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    IO_Shutdown();
    GUI_Reset();
}

TEST_F(MakerTest, ApplicationSurfaceSwitches) {
    // Exactly 0.5 still switches the surface off, and 0.51 switches it on.
    Call("application_surface_enable", {0.5});
    EXPECT_EQ(Call("application_surface_is_enabled").Num(), 0);
    Call("application_surface_enable", {0.51});
    EXPECT_EQ(Call("application_surface_is_enabled").Num(), 1);
    g_GR.backBufferWidth = 640;
    g_GR.backBufferHeight = 480;
    // The four elements are the corner 0, 0 followed by the size of the back buffer, 640 by 480.
    Result pos = Call("application_get_position");
    ASSERT_EQ(pos.Kind(), VALUE_ARRAY);
    double expected[4] = {0, 0, 640, 480};
    for (int i = 0; i < 4; ++i) {
        QNValue v = QNValue_MakeUndefined();
        ASSERT_TRUE(QNValue_GetWithIndex(&v, &pos.v, i));
        EXPECT_EQ(v.val, expected[i]) << i;
    }
}

TEST_F(MakerTest, PlayerBuiltins) {
    EXPECT_EQ(Call("qng_player_restarted").Num(), g_FirstPass ? 0 : 1);
    EXPECT_EQ(Call("qng_player_launch_args").Text(), "");
    // The scheme with its slashes and the closing slash are cut off, while the slash between level
    // and 7 stays.
    CommandLine_Parse("kxplayer://level/7/");
    EXPECT_EQ(Call("qng_player_launch_args").Text(), "level/7");
    CommandLine_Free();

    // The accepted call below needs a game file of this name beside the program.
    WriteFile(program + "/other.win", "FORM");
    g_GameChangePending = false;
    // A quote would break out of the quoted name on the next run's command line.
    Call("qng_player_run", {"x\" -debugoutput \"/tmp/y", "saves", 0, 0});
    EXPECT_FALSE(g_GameChangePending);
    // The same call with a plain name that exists is accepted. It only marks the change as
    // pending, so the test itself goes on.
    Call("qng_player_run", {"other.win", "otherSaves", 0, 0});
    EXPECT_TRUE(g_GameChangePending);
    EXPECT_TRUE(Printed("Launching game from qng_player_run..\n"));
    // Cleared so that no later test finds a game change waiting.
    g_GameChangePending = false;
}

TEST_F(MakerTest, ScriptCallQueueIsDrained) {
    int q = DsQueue_NewId();
    ASSERT_GE(q, 0);
    // The id from DsQueue_NewId is an index into the slots, and the queue object has to be put
    // there by hand before values can be added.
    CDS_Queue* queue = g_DsQueues.slots[q] = new CDS_Queue();
    for (Arg a : std::vector<Arg>{"not a script", -1, 5, 2, 10, "x", 3, 0}) {
        queue->Enqueue(&a.v);
        QNValue_Free(&a.v);
    }
    ScriptCallQueue_SetQueue(q);
    // None of the numbers leads to a script that runs, yet the queue must end up empty, or the
    // same entries would come back at the next frame.
    Subsystem::Extras_PendingCallbacks();
    EXPECT_TRUE(queue->IsEmpty());
    // A script index or argument count far past the integer range (the queue is a script's) is held to it: no
    // script runs and the queue drains.
    for (Arg a : std::vector<Arg>{1e300, 0, 5, 1e300, "arg"}) {
        queue->Enqueue(&a.v);
        QNValue_Free(&a.v);
    }
    // The count 1e300 follows the index 5 with a single value behind it, so the drain has to end
    // when the queue runs empty and not when the count is reached.
    Subsystem::Extras_PendingCallbacks();
    EXPECT_TRUE(queue->IsEmpty());
    // Detached before Ds_DestroyAll, so that the processor does not keep the id of a queue that is
    // gone.
    ScriptCallQueue_SetQueue(-1);
    ScriptCallQueue_Process(); // no queue: nothing to do
    Ds_DestroyAll();
}

} // namespace
