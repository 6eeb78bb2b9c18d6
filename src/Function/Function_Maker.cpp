// The maker family's registration and the stubs of services this platform does not have: advertising, ratings,
// clickables, the social network, analytics, Windows Phone tiles, Windows 8 charms and tiles, push
// notifications, console services and video playback. Each accepts its arguments and gives a fixed answer, so
// that a game written for several platforms runs here unchanged.
#include "Function/Function_Maker_Internal.h"
#include "Javascript/Javascript_Object.h"
#include "Platform/Platform_Mutex.h"
#include "Room/Room_GUI.h"
#include "Base/Base_Console.h"
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {
// Holds the output hook for Console. Null means no hook is installed, and text then goes to
// g_MainConsole. It changes only through Maker_SetConsole.
TMakerConsole g_console = nullptr;
} // namespace

// Swaps the hook and hands back the previous one, so a caller can capture output for a while and
// then restore what was there. Passing null switches back to the engine's main console.
TMakerConsole Maker_SetConsole(TMakerConsole console) {
    TMakerConsole old = g_console;
    g_console = console;
    return old;
}

namespace maker {

// Formats once into a local buffer and sends the finished text to a single destination, the hook
// or the main console, never both. It adds no line break, so callers end their own text with one.
void Console(const char* fmt, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf cuts the text to fit and always terminates it, so at most 2047 characters get
    // through and a longer message loses its tail instead of overrunning the buffer.
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The hook receives finished text and not a format. The main console takes a format, so the
    // text goes there through "%s"; otherwise a percent sign inside a message would be read as a
    // format directive.
    if (g_console) g_console(text);
    else g_MainConsole.Output("%s", text);
}

// An argument the script did not pass counts as 0 and is never read from the array. Only the upper
// bound is tested, so i must not be negative. With argc 2, i = 1 reads the second argument and i =
// 2 gives 0.
int32_t Int(int argc, const QNValue* args, int i) { return i < argc ? QNGetInt32(args, i) : 0; }
// Never returns null: a missing argument and a null string both become an empty text, so callers
// can use the result without a test of their own.
const char* Text(int argc, const QNValue* args, int i) {
    const char* t = i < argc ? QNGetString(args, i) : nullptr;
    return t ? t : "";
}

namespace {

// ---- advertising, ratings and clickables ----------------------------------------------------------------------

void CheckAdSlot(int argc, const QNValue* args, int i) {
    // Slots 0 to 4 are accepted, while -1 and 5 raise the error. Because Int turns a missing
    // argument into 0, a call without a slot passes the check as slot 0.
    int slot = Int(argc, args, i);
    if (slot < 0 || slot > 4) Error("Illegal advertising slot number");
}
// The values are dropped, but each argument present still goes through QNGetInt32, so a value that
// cannot be read as an integer is treated as in any builtin that uses it. The i < argc test ends
// the loop early on a short call.
MAKER_FN(F_ads_enable) {
    for (int i = 0; i < 3 && i < argc; ++i) Int(argc, args, i);
}
// Registered with five arguments, of which only the first two are read; the other three are
// accepted untouched.
MAKER_FN(F_Quon_EnableAds) {
    for (int i = 0; i < 2 && i < argc; ++i) Int(argc, args, i);
}
MAKER_FN(F_ads_disable) { CheckAdSlot(argc, args, 0); }
// The slot is the third argument here, not the first as in the other slot functions, and it is
// checked before the other two are read.
MAKER_FN(F_ads_move) {
    CheckAdSlot(argc, args, 2);
    Int(argc, args, 0);
    Int(argc, args, 1);
}
// Serves both the width and the height query, since no advert is ever shown and both sizes are 0.
// The slot is still checked first.
MAKER_FN(F_ads_get_display_size) {
    CheckAdSlot(argc, args, 0);
    SetReal(result, 0);
}
// Reads the first argument only. ads_setup is registered with two, and its second one is ignored.
MAKER_FN(F_ReadText1) { Text(argc, args, 0); }
// Leaves result as the caller prepared it, unlike F_Zero, which writes a number. Choosing between
// the two in a registration decides whether the script gets an explicit answer.
MAKER_FN(F_Nothing) {}
MAKER_FN(F_Zero) { SetReal(result, 0); }
// The answer of the shared console service stubs and of the push notification queries. Like F_Zero
// and F_EmptyText it reads no argument, so arguments of any type and number are accepted.
MAKER_FN(F_MinusOne) { SetReal(result, -1); }
MAKER_FN(F_EmptyText) { SetText(result, ""); }
MAKER_FN(F_shop_leave_rating) {
    for (int i = 0; i < 4 && i < argc; ++i) Text(argc, args, i);
}

} // namespace

// The last number in each registration is the argument count the builtin is declared with. It is
// independent of what the handler reads, because the handlers guard every read with argc.
void RegisterAdsAndRatings() {
    Code_Function_Register("ads_enable", F_ads_enable, 3);
    Code_Function_Register("Quon_EnableAds", F_Quon_EnableAds, 5);
    // Registered without an argument, yet it reads a slot like ads_disable: a call without one checks slot 0.
    Code_Function_Register("Quon_DisableAds", F_ads_disable, 0);
    Code_Function_Register("ads_disable", F_ads_disable, 1);
    Code_Function_Register("ads_move", F_ads_move, 3);
    // Both names share one handler, which is possible only because the answer does not depend on
    // which was called.
    Code_Function_Register("ads_get_display_width", F_ads_get_display_size, 1);
    Code_Function_Register("ads_get_display_height", F_ads_get_display_size, 1);
    Code_Function_Register("ads_event", F_ReadText1, 1);
    Code_Function_Register("ads_event_preload", F_ReadText1, 1);
    Code_Function_Register("ads_setup", F_ReadText1, 2);
    Code_Function_Register("ads_set_reward_callback", F_Nothing, 1);
    Code_Function_Register("ads_interstitial_available", F_Zero, 0);
    Code_Function_Register("ads_interstitial_display", F_Zero, 0);
    Code_Function_Register("ads_engagement_available", F_Zero, 1);
    Code_Function_Register("ads_engagement_active", F_Zero, 1);
    Code_Function_Register("ads_engagement_launch", F_Nothing, 1);
    // The names are string literals and live as long as the program, so the registered pointers
    // stay valid after this function returns. The same holds for the other name tables.
    static const struct {
        const char* name;
        int argc;
    } clickables[] = {{"clickable_add", 6},      {"clickable_add_ext", 8}, {"clickable_change", 4},
                      {"clickable_change_ext", 5}, {"clickable_delete", 1}, {"clickable_exists", 1},
                      {"clickable_set_style", 2}};
    // All of these leave their result untouched, including clickable_add and clickable_exists.
    for (const auto& c : clickables) Code_Function_Register(c.name, F_Nothing, c.argc);
    Code_Function_Register("Quon_LeaveRating", F_shop_leave_rating, 4);
    Code_Function_Register("shop_leave_rating", F_shop_leave_rating, 4);
}

// ---- the social network ---------------------------------------------------------------------------------------

namespace {
// The status is fixed and does not react to facebook_login or facebook_logout, so a script that
// polls it sees the same text on every call.
MAKER_FN(F_facebook_status) { SetText(result, "IDLE"); }
// Reads its arguments the way the service would (texts and integers), then answers 0.
template <int Texts, int Ints> void ReadThenZero(QNValue& result, CInstance*, CInstance*, int argc, QNValue* args) {
    // Texts come first and integers follow straight after. ReadThenZero<2, 2> reads arguments 0
    // and 1 as texts, then 2 and 3 as integers; with <0, 2> this loop does not run at all. Missing
    // arguments are harmless, as Text and Int test argc.
    for (int i = 0; i < Texts; ++i) Text(argc, args, i);
    for (int i = Texts; i < Texts + Ints; ++i) Int(argc, args, i);
    SetReal(result, 0);
}
// Reads in the same order as ReadThenZero<4, 1> would: four texts, then an integer at index 4.
MAKER_FN(F_facebook_send_invite) {
    for (int i = 0; i < 4; ++i) Text(argc, args, i);
    Int(argc, args, 4);
    SetReal(result, 0);
}
} // namespace

// For each ReadThenZero entry the two template numbers add up to the registered argument count,
// for example 1 + 2 = 3 for facebook_dialog. Keep them in step when changing one, or some
// arguments go unread.
void RegisterSocial() {
    Code_Function_Register("facebook_init", F_Zero, 0);
    Code_Function_Register("facebook_login", ReadThenZero<0, 2>, 2);
    Code_Function_Register("facebook_status", F_facebook_status, 0);
    Code_Function_Register("facebook_graph_request", ReadThenZero<2, 2>, 4);
    Code_Function_Register("facebook_dialog", ReadThenZero<1, 2>, 3);
    Code_Function_Register("facebook_post_message", ReadThenZero<7, 0>, 7);
    Code_Function_Register("facebook_send_invite", F_facebook_send_invite, 5);
    Code_Function_Register("facebook_launch_offerwall", F_Zero, 1);
    // The user id and the access token are texts, so they answer with an empty string and not with
    // 0; a script that joins them to other text gets the type it expects.
    Code_Function_Register("facebook_user_id", F_EmptyText, 0);
    Code_Function_Register("facebook_accesstoken", F_EmptyText, 0);
    Code_Function_Register("facebook_logout", F_Zero, 0);
    Code_Function_Register("facebook_check_permission", F_Zero, 1);
    Code_Function_Register("facebook_request_read_permissions", F_Zero, 1);
    Code_Function_Register("facebook_request_publish_permissions", F_Zero, 1);
}

// ---- analytics ----------------------------------------------------------------------------------------------

namespace {
MAKER_FN(F_analytics_event) { Text(argc, args, 0); }
// Checks the argument types by hand, because it takes any number of arguments: an event name
// followed by pairs of string and number.
MAKER_FN(F_analytics_event_ext) {
    // A call without arguments ends quietly here, without an error.
    if (argc < 1) return;
    Text(argc, args, 0);
    // Pairs start at index 1, after the event name. With argc 5 the loop checks arguments 1 and 2,
    // then 3 and 4. Testing i + 1 against argc keeps the read of the pair's second half inside the
    // array.
    for (int i = 1; i + 1 < argc; i += 2) {
        // The first bad pair raises the error and ends the call, so at most one error is reported
        // per call.
        if (!IsString(args[i]) || !IsNumber(args[i + 1])) {
            Error("malformed analytics parameter must be string, number pair");
            return;
        }
    }
    // The event and its pairs go to the platform's analytics hook, which does nothing here.
}
} // namespace

void RegisterAnalytics() {
    Code_Function_Register("analytics_event", F_analytics_event, 1);
    // The -1 stands for a variable number of arguments, which is why the handler looks at argc
    // itself.
    Code_Function_Register("analytics_event_ext", F_analytics_event_ext, -1);
}

// ---- Windows Phone tiles ------------------------------------------------------------------------------------

namespace {
// Ends with its own line break, so it is printed through a bare "%s".
const char* const kWinPhoneLine = "Windows Phone functionality not supported on this platform\n";

// The name serves twice, as the registered builtin name and as the key by which the shared handler
// finds its usage word.
struct TileText {
    const char* name;
    const char* usage;
};
// Both the registration loop and the usage message read this table, so a new row is enough to add
// another builtin that takes a single text.
const TileText kTileTexts[] = {
    {"winphone_tile_title", "title"},
    {"winphone_tile_back_title", "title"},
    {"winphone_tile_back_content", "content"},
    {"winphone_tile_back_content_wide", "content"},
    {"winphone_tile_front_image", "filename"},
    {"winphone_tile_front_image_small", "filename"},
    {"winphone_tile_front_image_wide", "filename"},
    {"winphone_tile_back_image", "filename"},
    {"winphone_tile_back_image_wide", "filename"},
    {"winphone_tile_icon_image", "filename"},
    {"winphone_tile_small_icon_image", "filename"},
    {"winphone_tile_small_background_image", "filename"},
};

// One handler stands behind every name in kTileTexts. It learns which of them was called from
// g_pCurrentBuiltin, and needs that only for the usage message. The answer is set first, so both
// ways out give 0.
MAKER_FN(F_winphone_tile_text) {
    SetReal(result, 0);
    // The fallback matters because a std::string is built from this pointer below, and building
    // one from null is undefined.
    const char* name = g_pCurrentBuiltin ? g_pCurrentBuiltin->name : "";
    if (argc != 1 || !IsString(args[0])) {
        // Names are compared by content through std::string, not by pointer. If no row matches,
        // nothing is printed and the call still answers 0.
        for (const TileText& t : kTileTexts)
            if (std::string(name) == t.name) Console("incorrect arguments to %s( %s )\n", t.name, t.usage);
        return;
    }
    Console("%s", kWinPhoneLine);
}
// Answers 0 whatever the arguments are, whereas F_winphone_unset prints the same line and leaves
// the result alone.
MAKER_FN(F_winphone_zero) {
    Console("%s", kWinPhoneLine);
    SetReal(result, 0);
}
MAKER_FN(F_winphone_unset) { Console("%s", kWinPhoneLine); }
// Accepts one to nine file names. Being registered with a variable count, it has to enforce that
// range itself.
MAKER_FN(F_winphone_tile_cycle_images) {
    SetReal(result, 0);
    // The order of the tests matters: argc is known to be at least 1 before args[0] is looked at.
    // Only the first argument has to be a string; later ones of another type are skipped and do
    // not make the call fail.
    if (argc >= 1 && argc <= 9 && IsString(args[0])) {
        std::vector<std::string> names;
        for (int i = 0; i < argc; ++i)
            if (IsString(args[i])) names.push_back(QNValue_GetCString(&args[i]));
        Console("%s", kWinPhoneLine);
        return;
    }
    // A refused call gives both a usage line on the console and a script error. The result was
    // already set to 0 at the top.
    Console("incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
    Error("Illegal argument count");
}
} // namespace

void RegisterWindowsPhone() {
    // Each row takes exactly one text, hence the fixed count of 1.
    for (const TileText& t : kTileTexts) Code_Function_Register(t.name, F_winphone_tile_text, 1);
    Code_Function_Register("winphone_tile_wide_content", F_winphone_zero, 2);
    Code_Function_Register("winphone_tile_count", F_winphone_unset, 1);
    Code_Function_Register("winphone_tile_background_color", F_winphone_unset, 1);
    Code_Function_Register("winphone_tile_background_colour", F_winphone_unset, 1);
    Code_Function_Register("winphone_tile_cycle_images", F_winphone_tile_cycle_images, -1);
}

// ---- extension placeholders ---------------------------------------------------------------------------------

void RegisterExtensionPlaceholders() {
    // The two placeholders differ only in the type of their answer, a number or a text.
    Code_Function_Register("extension_stubfunc_real", F_Zero, 0);
    Code_Function_Register("extension_stubfunc_string", F_EmptyText, 0);
}

// ---- console and other platform services ----------------------------------------------------------------------

namespace {
// A builtin name and its declared argument count. Win8Functions_Register uses this type for its
// own table as well.
struct StubName {
    const char* name;
    int argc;
};
// Marks a builtin that takes a variable number of arguments, the same -1 that analytics_event_ext
// is registered with.
constexpr int ANY = -1;
// Every name here gets the same handler, F_MinusOne, so a row carries nothing but the name and the
// count. A builtin that needs another answer, or has to look at its arguments, cannot be a row of
// this table.
const StubName kSharedStubs[] = {
    {"ps4_share_screenshot_enable", 1}, {"ps4_share_video_enable", 1}, {"xboxone_get_user_count", 0},
    {"xboxone_get_user", 1}, {"xboxone_get_activating_user", 1}, {"xboxone_user_is_active", 1},
    {"xboxone_user_is_guest", 1}, {"xboxone_user_is_signed_in", 1}, {"xboxone_user_is_remote", 1},
    {"xboxone_gamedisplayname_for_user", 1}, {"xboxone_appdisplayname_for_user", 1},
    {"xboxone_user_id_for_user", 1}, {"xboxone_agegroup_for_user", 1}, {"xboxone_gamerscore_for_user", 1},
    {"xboxone_reputation_for_user", 1}, {"xboxone_user_for_pad", 1}, {"xboxone_pad_count_for_user", 1},
    {"xboxone_pad_for_user", 2}, {"xboxone_sponsor_for_user", 2}, {"xboxone_show_account_picker", 2},
    {"xboxone_sprite_add_from_gamerpicture", 4}, {"xboxone_show_profile_card_for_user", 2},
    {"xboxone_generate_player_session_id", 0}, {"xboxone_set_savedata_user", 1},
    {"xboxone_get_savedata_user", 0}, {"xboxone_get_file_error", 0}, {"xboxone_was_terminated", 0},
    {"xboxone_is_suspending", 0}, {"xboxone_is_constrained", 0}, {"xboxone_suspend", 0},
    {"xboxone_show_help", 1}, {"xboxone_check_privilege", 3}, {"xboxone_fire_event", ANY},
    {"xboxone_get_stats_for_user", ANY}, {"xboxone_stats_setup", 2}, {"xboxone_stats_set_stat_real", 3},
    {"xboxone_stats_set_stat_int", 3}, {"xboxone_stats_set_stat_string", 3}, {"xboxone_stats_delete_stat", 2},
    {"xboxone_stats_get_stat", 2}, {"xboxone_stats_get_stat_names", 1}, {"xboxone_stats_add_user", 1},
    {"xboxone_stats_remove_user", 1}, {"xboxone_stats_flush_user", 2}, {"xboxone_stats_get_leaderboard", 6},
    {"xboxone_stats_get_social_leaderboard", 7}, {"xboxone_achievements_set_progress", 3},
    {"xboxone_set_rich_presence", 3}, {"xboxone_matchmaking_create", 4}, {"xboxone_matchmaking_find", 3},
    {"xboxone_matchmaking_start", 1}, {"xboxone_matchmaking_stop", 1},
    {"xboxone_matchmaking_session_get_users", 1}, {"xboxone_matchmaking_session_leave", 1},
    {"xboxone_matchmaking_send_invites", 3}, {"xboxone_matchmaking_set_joinable_session", 2},
    {"xboxone_matchmaking_join_invite", 4}, {"xboxone_matchmaking_join_session", 3},
    {"xboxone_chat_add_user_to_channel", 2}, {"xboxone_chat_remove_user_from_channel", 2},
    {"xboxone_chat_set_muted", 1}, {"xboxone_set_service_configuration_id", 1},
    {"xboxone_read_player_leaderboard", 4}, {"xboxlive_get_user_count", 0}, {"xboxlive_get_user", 1},
    {"xboxlive_get_activating_user", 1}, {"xboxlive_user_is_active", 1}, {"xboxlive_user_is_guest", 1},
    {"xboxlive_user_is_signed_in", 1}, {"xboxlive_user_is_signing_in", 1}, {"xboxlive_user_is_remote", 1},
    {"xboxlive_gamedisplayname_for_user", 1}, {"xboxlive_appdisplayname_for_user", 1},
    {"xboxlive_gamertag_for_user", ANY}, {"xboxlive_user_id_for_user", 1}, {"xboxlive_agegroup_for_user", 1},
    {"xboxlive_gamerscore_for_user", 1}, {"xboxlive_reputation_for_user", 1}, {"xboxlive_user_for_pad", 1},
    {"xboxlive_pad_count_for_user", 1}, {"xboxlive_pad_for_user", 2}, {"xboxlive_sponsor_for_user", 2},
    {"xboxlive_show_account_picker", 2}, {"xboxlive_sprite_add_from_gamerpicture", 4},
    {"xboxlive_show_profile_card_for_user", 2}, {"xboxlive_generate_player_session_id", 0},
    {"xboxlive_read_player_leaderboard", 4}, {"xboxlive_set_savedata_user", 1},
    {"xboxlive_get_savedata_user", 0}, {"xboxlive_get_file_error", 0}, {"uwp_was_terminated", 0},
    {"uwp_is_suspending", 0}, {"uwp_is_constrained", 0}, {"uwp_suspend", 0}, {"uwp_show_help", 1},
    {"uwp_check_privilege", 3}, {"xboxlive_fire_event", ANY}, {"xboxlive_get_stats_for_user", ANY},
    {"xboxlive_stats_setup", 2}, {"xboxlive_stats_set_stat_real", 3}, {"xboxlive_stats_set_stat_int", 3},
    {"xboxlive_stats_set_stat_string", 3}, {"xboxlive_stats_delete_stat", 2}, {"xboxlive_stats_get_stat", 2},
    {"xboxlive_stats_get_stat_names", 1}, {"xboxlive_stats_add_user", 1}, {"xboxlive_stats_remove_user", 1},
    {"xboxlive_stats_flush_user", 2}, {"xboxlive_stats_get_leaderboard", 6},
    {"xboxlive_stats_get_social_leaderboard", 7}, {"xboxlive_achievements_set_progress", 3},
    {"xboxlive_set_rich_presence", 3}, {"xboxlive_matchmaking_create", 4}, {"xboxlive_matchmaking_find", 3},
    {"xboxlive_matchmaking_start", 1}, {"xboxlive_matchmaking_stop", 1},
    {"xboxlive_matchmaking_session_get_users", 1}, {"xboxlive_matchmaking_session_leave", 1},
    {"xboxlive_matchmaking_send_invites", 3}, {"xboxlive_matchmaking_set_joinable_session", 2},
    {"xboxlive_matchmaking_join_invite", 4}, {"xboxlive_matchmaking_join_session", 3},
    {"xboxlive_chat_add_user_to_channel", 2}, {"xboxlive_chat_remove_user_from_channel", 2},
    {"xboxlive_chat_set_muted", 2}, {"xboxlive_set_service_configuration_id", 1},
    {"psn_get_leaderboard_score_range", 4}, {"psn_default_user_name", 0}, {"psn_name_for_pad", 1},
    {"psn_unlock_trophy", 2}, {"psn_get_trophy_unlock_state", 1}, {"psn_init_np_libs", 3},
    {"psn_exit_np_libs", 0}, {"psn_get_leaderboard_score", 2}, {"psn_post_leaderboard_score", 3},
    {"psn_post_leaderboard_score_comment", 4}, {"psn_check_np_availability", 2}, {"psn_tick_error_dialog", 0},
    {"psn_get_friends_scores", 4}, {"psn_name_for_user", 1}, {"psn_default_user", 0}, {"psn_user_for_pad", 1},
    {"matchmaking_reset_create_params", 0}, {"matchmaking_add_create_param", 2},
    {"matchmaking_session_create", 2}, {"matchmaking_session_get_users", 1},
    {"matchmaking_session_get_owner", 1}, {"matchmaking_session_set_closed", 1},
    {"matchmaking_session_set_open", 1}, {"matchmaking_session_set_hidden", 1},
    {"matchmaking_reset_find_params", 0}, {"matchmaking_add_find_param", 3}, {"matchmaking_session_find", 0},
    {"matchmaking_session_join", 1}, {"matchmaking_session_leave", 1}, {"matchmaking_session_update", 1},
    {"matchmaking_start", 2}, {"matchmaking_stop", 0}, {"matchmaking_session_invite_start", 1},
    {"matchmaking_send_invites_no_ui", 4}, {"matchmaking_send_invites", 3}, {"matchmaking_tick_invites", 0},
    {"matchmaking_join_invite", 1}, {"psn_set_content_restriction", 1}, {"psn_load_modules", 0},
    {"psn_get_avatar_url", 1}, {"psn_get_tus_data", 2}, {"psn_set_tus_data", 4}, {"psn_get_tus_variable", 2},
    {"psn_set_tus_variable", 3}, {"psn_delete_tus_data", 2}, {"psn_content_restriction_add", 2},
    {"psn_net_check", 1}, {"psn_setup_trophies", 0}, {"psn_tick", 0}, {"psn_init_trophy", 1},
    {"psn_np_status", 1}, {"psn_show_error_dialog", 1}, {"psn_check_free_space", 2}, {"video_open", 1},
    {"video_close", 0}, {"video_draw", 0}, {"video_set_volume", 1},
};
// Counts the rows at compile time by dividing the table's size by that of one row. A row added or
// lost by accident stops the build; a deliberate change must update the number here too.
static_assert(sizeof kSharedStubs / sizeof kSharedStubs[0] == 183, "the shared stub table has 183 names");
} // namespace

void RegisterSharedStubs() {
    // Passes a fourth argument of 1, which the other registrations here leave out. Keep it when
    // moving a name between this table and another group.
    for (const StubName& s : kSharedStubs) Code_Function_Register(s.name, F_MinusOne, s.argc, 1);
}

// ---- the family's locks -----------------------------------------------------------------------------------------

namespace {
// These objects exist from program start but are not ready for use until CreateLocks has run.
Mutex g_achievementLock, g_callbackLock;
} // namespace
// Returns a reference to the one object, so all callers lock the same mutex. The same goes for
// CallbackLock.
Mutex& AchievementLock() { return g_achievementLock; }
Mutex& CallbackLock() { return g_callbackLock; }

// Can be called again: a lock that already exists is kept, so a second registration does not
// replace a mutex that may be in use.
void CreateLocks() {
    if (!g_achievementLock.IsCreated()) g_achievementLock.Create("comsachievementcache");
    if (!g_callbackLock.IsCreated()) g_callbackLock.Create("comskxlcallbacks");
}

} // namespace maker

// ---- Windows 8 and push notifications -----------------------------------------------------------------------------

namespace {
// Defined outside the maker namespace, so the helpers are named in full. It ignores its arguments
// and prints its message on every call, so a script that calls it each step fills the console.
MAKER_FN(F_win8_stub) {
    maker::Console("Windows8 functionality not supported\n");
    maker::SetReal(result, 0);
}
MAKER_FN(F_push_local_notification) {
    maker::Console("Push notification functionality not supported on this platform\n");
    maker::SetReal(result, 0);
}
} // namespace

// MakerFunctions_Register does not call this, nor InitPushFunctions; each needs a call of its own
// for its names to exist.
void Win8Functions_Register() {
    static const maker::StubName names[] = {
        {"win8_livetile_tile_notification", 4}, {"win8_livetile_tile_clear", 0},
        {"win8_livetile_badge_notification", 1}, {"win8_livetile_badge_clear", 0},
        {"win8_livetile_queue_enable", 1}, {"win8_appbar_enable", 1}, {"win8_appbar_add_element", 6},
        {"win8_appbar_remove_element", 1}, {"win8_share_image", 3}, {"win8_share_screenshot", 2},
        {"win8_share_file", 3}, {"win8_share_url", 3}, {"win8_share_text", 3}, {"win8_settingscharm_add_entry", 2},
        {"win8_settingscharm_add_html_entry", 3}, {"win8_settingscharm_add_xaml_entry", 4},
        {"win8_settingscharm_set_xaml_property", 4}, {"win8_settingscharm_get_xaml_property", 3},
        {"win8_settingscharm_remove_entry", 1}, {"win8_search_enable", 1}, {"win8_search_disable", 0},
        {"win8_search_add_suggestions", 1}, {"win8_device_touchscreen_available", 0},
        {"win8_secondarytile_pin", 8}, {"win8_secondarytile_delete", 1},
        {"win8_secondarytile_badge_notification", 2}, {"win8_livetile_notification_begin", 1},
        {"win8_livetile_notification_secondary_begin", 2}, {"win8_livetile_notification_expiry", 1},
        {"win8_livetile_notification_tag", 1}, {"win8_livetile_notification_text_add", 1},
        {"win8_livetile_notification_image_add", 1}, {"win8_livetile_notification_end", 0}};
    // All names answer 0, including those that add or query something, such as
    // win8_device_touchscreen_available.
    for (const auto& n : names) Code_Function_Register(n.name, F_win8_stub, n.argc);
}

// Sending a notification prints a message and answers 0, while the two queries and the cancel call
// answer -1 silently.
void InitPushFunctions() {
    Code_Function_Register("push_local_notification", F_push_local_notification, 4);
    // F_MinusOne is visible here as maker::F_MinusOne, although it sits in an unnamed namespace,
    // because both are in the same source file. It does not touch its argument, so whatever the
    // script passes in comes back unchanged.
    Code_Function_Register("push_get_first_local_notification", maker::F_MinusOne, 1);
    Code_Function_Register("push_get_next_local_notification", maker::F_MinusOne, 1);
    Code_Function_Register("push_cancel_local_notification", maker::F_MinusOne, 1);
}

// ---- registration -------------------------------------------------------------------------------------------------

void MakerFunctions_Register() {
    // Every game's data starts with the GUI layer at its reset values, following the back buffer.
    GUI_Reset();
    // The locks are created before the achievement cache is touched and before any builtin is
    // registered, so no script call can reach a lock that does not exist yet.
    maker::CreateLocks();
    // Clearing comes before loading, so that the cache holds only what the load brings in; the
    // other way round the loaded entries would be lost.
    AchievementCache_Clear();
    AchievementCache_Load();
    // The platform's achievement set-up: no online service here.
    Achievements_SetAvailable(false);
    using namespace maker;
    // From here on, each call adds one group of builtins. The unqualified names resolve through
    // the using directive above.
    RegisterVirtualKeys();
    RegisterAchievements();
    RegisterCloud();
    RegisterUrls();
    RegisterAdsAndRatings();
    RegisterSystemInfo();
    RegisterConfigAndLocale();
    RegisterDisplay();
    RegisterAchievementMapping();
    RegisterMouseTiltKeypad();
    RegisterSocial();
    RegisterPauseAndFocus();
    RegisterEncodings();
    RegisterNetworkPowerOrientation();
    RegisterAnalytics();
    RegisterWindowsPhone();
    RegisterReleaseMode();
    RegisterApplicationSurface();
    RegisterPlayer();
    RegisterExtensionPlaceholders();
    // Adds the console, matchmaking and video names that answer -1, after the groups with handlers
    // of their own.
    RegisterSharedStubs();
    JS_RegisterBuiltins();
}
