/*
 * Keeps the table of named constants that script code can refer to, and turns a name into a value.
 * Names and values sit in two parallel lists: every addition goes through Code_Constant_Add, which
 * appends one entry to each, so an index means the same constant in both. Code_Constant_Init fills
 * in the built-in names and then runs an optional extras hook, while Code_Constant_Prepare adds
 * the names held in the options. Duplicates are accepted, and both lookups scan from the end, so
 * the latest entry for a name wins. Code_Constant_ResolveName also asks a set of resource lookup
 * hooks before it turns to the table. Code_Constant_Free releases the entries but leaves the hooks
 * in place.
 */
#include "Code/Code_Constant.h"
#include "Base/Base_Common.h"
#include "Platform/MemoryManager.h"
#include "Option/Option_Main.h"
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Each pointer is a copy made by CopyName and owned by this list until Code_Constant_Free hands it
// back to MemoryManager.
std::vector<char*> g_names;
// Runs parallel to g_names: g_values[i] belongs to g_names[i]. Adding to or removing from one list
// alone would pair later names with the wrong values.
std::vector<QNValue> g_values;
// Indexed by ConstantResourceKind. A null slot means no hook is set, and Code_Constant_ResolveName
// skips it, except for the script slot, which falls back to Script_Find.
TResourceFind g_resources[CONSTANT_RESOURCE_KINDS] = {};
// Read once per Code_Constant_Init call, so it has to be set before that call to have an effect.
TConstantExtras g_extras = nullptr;
// Receives the text about a rejected constant name. While it is null, the text goes to stderr
// instead.
TShowMessage g_message = nullptr;

// Gives consecutive values by position: names[i] gets first + i. The order of the strings is
// therefore part of the data, and inserting a name in the middle of an array renumbers everything
// after it.
void AddSeq(const char* const* names, int count, double first) {
    for (int i = 0; i < count; ++i) Code_Constant_AddReal(names[i], first + i);
}
// Takes the count from the array type, so a name appended to an array is picked up without a
// separate number to update. Part of an array has to go through the pointer form above, as the os
// list does.
template <size_t N> void AddSeq(const char* const (&names)[N], double first) { AddSeq(names, (int)N, first); }

// Used where values have gaps, repeat or run out of order, so that position alone can't give the
// number.
struct Pair {
    const char* name;
    double value;
};
template <size_t N> void AddPairs(const Pair (&pairs)[N]) {
    for (const Pair& p : pairs) Code_Constant_AddReal(p.name, p.value);
}

void AddAudio() {
    static const Pair audio[] = {{"audio_falloff_none", 0},
                                 {"audio_falloff_inverse_distance", 1},
                                 {"audio_falloff_inverse_distance_clamped", 2},
                                 {"audio_falloff_linear_distance", 3},
                                 {"audio_falloff_linear_distance_clamped", 4},
                                 {"audio_falloff_exponent_distance", 5},
                                 {"audio_falloff_exponent_distance_clamped", 6},
                                 {"audio_old_system", 0},
                                 {"audio_new_system", 1},
                                 {"audio_mono", 0},
                                 {"audio_stereo", 1},
                                 {"audio_3d", 2}};
    AddPairs(audio);
}

// The order of the groups only matters when a name occurs twice, because lookups take the last
// entry. Values need not be unique: many groups restart at 0, so a number only has meaning within
// its own group.
void AddBuiltinConstants() {
    double pi;
    // This is pi rounded to single precision and widened to double, about 3.14159274 rather than
    // 3.14159265. Writing the bits out fixes the exact value, and memcpy moves them into the
    // double without breaking aliasing rules. Replacing it with a full-precision pi would change
    // the results of scripts that use it.
    const uint64_t piBits = 0x400921FB60000000ull;
    std::memcpy(&pi, &piBits, sizeof pi);
    // The instance keywords take negative numbers, with -6 left unused between global and local.
    static const Pair logic[] = {{"self", -1}, {"other", -2}, {"all", -3}, {"noone", -4}, {"global", -5},
                                 {"local", -7}, {"true", 1}, {"false", 0}};
    AddPairs(logic);
    Code_Constant_AddReal("pi", pi);
    static const char* const prim[] = {"pr_pointlist", "pr_linelist", "pr_linestrip", "pr_trianglelist",
                                       "pr_trianglestrip", "pr_trianglefan"};
    AddSeq(prim, 1);
    // Colours are packed with red in the low byte, then green, then blue. For example, c_red is
    // 255 and c_blue is 16711680 (0xFF0000), while c_orange is 4235519 (0x40A0FF), which means red
    // 255, green 160, blue 64.
    static const Pair colours[] = {
        {"c_aqua", 16776960},  {"c_black", 0},         {"c_blue", 16711680},  {"c_dkgray", 4210752},
        {"c_fuchsia", 16711935}, {"c_gray", 8421504},  {"c_green", 32768},    {"c_lime", 65280},
        {"c_ltgray", 12632256}, {"c_maroon", 128},     {"c_navy", 8388608},   {"c_olive", 32896},
        {"c_purple", 8388736}, {"c_red", 255},         {"c_silver", 12632256}, {"c_teal", 8421376},
        {"c_white", 16777215}, {"c_yellow", 65535},    {"c_orange", 4235519}};
    AddPairs(colours);
    // Two numberings share this table: bm_normal to bm_subtract run from 0 to 3, and the blend
    // factors start again at bm_zero = 1. So bm_add and bm_zero are both 1, and what the number
    // means depends on where it is used.
    static const Pair blend[] = {
        {"bm_normal", 0},         {"bm_add", 1},           {"bm_max", 2},           {"bm_subtract", 3},
        {"bm_zero", 1},           {"bm_one", 2},           {"bm_src_color", 3},     {"bm_src_colour", 3},
        {"bm_inv_src_color", 4},  {"bm_inv_src_colour", 4}, {"bm_src_alpha", 5},    {"bm_inv_src_alpha", 6},
        {"bm_dest_alpha", 7},     {"bm_inv_dest_alpha", 8}, {"bm_dest_color", 9},   {"bm_dest_colour", 9},
        {"bm_inv_dest_colour", 10}, {"bm_src_alpha_sat", 11}};
    AddPairs(blend);
    static const Pair filter[] = {{"tf_point", 0}, {"tf_linear", 1}, {"tf_anisotropic", 2},
                                  {"mip_off", 0},  {"mip_on", 1},    {"mip_markedonly", 2}};
    AddPairs(filter);
    AddAudio();
    static const Pair align[] = {{"fa_left", 0}, {"fa_center", 1}, {"fa_right", 2},
                                 {"fa_top", 0},  {"fa_middle", 1}, {"fa_bottom", 2}};
    AddPairs(align);
    static const Pair mouse[] = {{"mb_any", -1}, {"mb_none", 0}, {"mb_left", 1}, {"mb_right", 2}, {"mb_middle", 3}};
    AddPairs(mouse);
    static const Pair keys[] = {
        {"vk_nokey", 0},      {"vk_anykey", 1},     {"vk_enter", 13},       {"vk_return", 13},
        {"vk_shift", 16},     {"vk_control", 17},   {"vk_alt", 18},         {"vk_escape", 27},
        {"vk_space", 32},     {"vk_backspace", 8},  {"vk_tab", 9},          {"vk_pause", 19},
        {"vk_printscreen", 44}, {"vk_left", 37},    {"vk_right", 39},       {"vk_up", 38},
        {"vk_down", 40},      {"vk_home", 36},      {"vk_end", 35},         {"vk_delete", 46},
        {"vk_insert", 45},    {"vk_pageup", 33},    {"vk_pagedown", 34}};
    AddPairs(keys);
    // Scratch buffer for the generated names below. It can be reused at once because
    // Code_Constant_Add stores its own copy. The longest result, ev_global_gesture_rotate_start,
    // takes 30 characters plus the terminator.
    char name[64];
    // The loop starts at 1, so the offset is 111: vk_f1 becomes 112 and vk_f12 becomes 123.
    for (int i = 1; i <= 12; ++i) {
        std::snprintf(name, sizeof name, "vk_f%d", i);
        Code_Constant_AddReal(name, 111 + i);
    }
    // Digits start at 0 here, giving vk_numpad0 = 96 up to vk_numpad9 = 105.
    for (int i = 0; i <= 9; ++i) {
        std::snprintf(name, sizeof name, "vk_numpad%d", i);
        Code_Constant_AddReal(name, 96 + i);
    }
    static const Pair keys2[] = {{"vk_divide", 111}, {"vk_multiply", 106}, {"vk_subtract", 109}, {"vk_add", 107},
                                 {"vk_decimal", 110}, {"vk_lshift", 160},  {"vk_lcontrol", 162}, {"vk_lalt", 164},
                                 {"vk_rshift", 161}, {"vk_rcontrol", 163}, {"vk_ralt", 165}};
    AddPairs(keys2);
    static const char* const gamepad[] = {"gp_face1",     "gp_face2",      "gp_face3",      "gp_face4",
                                          "gp_shoulderl", "gp_shoulderr",  "gp_shoulderlb", "gp_shoulderrb",
                                          "gp_select",    "gp_start",      "gp_stickl",     "gp_stickr",
                                          "gp_padu",      "gp_padd",       "gp_padl",       "gp_padr",
                                          "gp_axislh",    "gp_axislv",     "gp_axisrh",     "gp_axisrv"};
    // Twenty names in a row, so gp_face1 is 32769 and the last, gp_axisrv, is 32788.
    AddSeq(gamepad, 32769);
    // ev_clean_up and ev_cleanup are two spellings of the same event, both 12.
    static const Pair events[] = {{"ev_create", 0},    {"ev_destroy", 1},     {"ev_clean_up", 12}, {"ev_step", 3},
                                  {"ev_alarm", 2},     {"ev_keyboard", 5},    {"ev_mouse", 6},     {"ev_collision", 4},
                                  {"ev_other", 7},     {"ev_draw", 8},        {"ev_keypress", 9},  {"ev_keyrelease", 10},
                                  {"ev_trigger", 11},  {"ev_cleanup", 12},    {"ev_gesture", 13},  {"ev_pre_create", 14}};
    AddPairs(events);
    static const char* const mouseEv[] = {"ev_left_button",  "ev_right_button",  "ev_middle_button",  "ev_no_button",
                                          "ev_left_press",   "ev_right_press",   "ev_middle_press",   "ev_left_release",
                                          "ev_right_release", "ev_middle_release", "ev_mouse_enter",  "ev_mouse_leave",
                                          "ev_global_press", "ev_global_release"};
    // Position decides the value: ev_left_button is 0, ev_no_button is 3 and ev_global_release is
    // 13. The joystick numbers that follow begin at 16, leaving 14 and 15 free.
    AddSeq(mouseEv, 0);
    static const Pair joy1[] = {{"ev_joystick1_left", 16}, {"ev_joystick1_right", 17}, {"ev_joystick1_up", 18},
                                {"ev_joystick1_down", 19}};
    AddPairs(joy1);
    // Buttons count from 1, so they take 21 to 28. The value 20, between ev_joystick1_down and the
    // first button, is not used.
    for (int i = 1; i <= 8; ++i) {
        std::snprintf(name, sizeof name, "ev_joystick1_button%d", i);
        Code_Constant_AddReal(name, 20 + i);
    }
    static const Pair joy2[] = {{"ev_joystick2_left", 31}, {"ev_joystick2_right", 32}, {"ev_joystick2_up", 33},
                                {"ev_joystick2_down", 34}};
    AddPairs(joy2);
    // Same layout as the first joystick, shifted up by 15: the directions are 31 to 34 and the
    // buttons 36 to 43.
    for (int i = 1; i <= 8; ++i) {
        std::snprintf(name, sizeof name, "ev_joystick2_button%d", i);
        Code_Constant_AddReal(name, 35 + i);
    }
    static const char* const globalMouse[] = {
        "ev_global_left_button",  "ev_global_right_button",  "ev_global_middle_button",
        "ev_global_left_press",   "ev_global_right_press",   "ev_global_middle_press",
        "ev_global_left_release", "ev_global_right_release", "ev_global_middle_release"};
    // Covers 50 to 58. The wheel events are added separately because they start at 60, after a
    // gap.
    AddSeq(globalMouse, 50);
    Code_Constant_AddReal("ev_mouse_wheel_up", 60);
    Code_Constant_AddReal("ev_mouse_wheel_down", 61);
    static const char* const other[] = {"ev_outside",       "ev_boundary",      "ev_game_start", "ev_game_end",
                                        "ev_room_start",    "ev_room_end",      "ev_no_more_lives",
                                        "ev_animation_end", "ev_end_of_path",   "ev_no_more_health"};
    AddSeq(other, 0);
    // Continues directly after the ten names above, which end at 9: ev_user0 is 10 and ev_user15
    // is 25. An eleventh name in that array would collide with ev_user0.
    for (int i = 0; i <= 15; ++i) {
        std::snprintf(name, sizeof name, "ev_user%d", i);
        Code_Constant_AddReal(name, 10 + i);
    }
    Code_Constant_AddReal("ev_close_button", 30);
    static const char* const step[] = {"ev_step_normal", "ev_step_begin", "ev_step_end"};
    AddSeq(step, 0);
    static const char* const gestures[] = {"tap",           "double_tap",   "drag_start",  "dragging",  "drag_end",
                                           "flick",         "pinch_start",  "pinch_in",    "pinch_out", "pinch_end",
                                           "rotate_start",  "rotating",     "rotate_end"};
    // The bound 13 is the length of gestures and is repeated in the next loop. Both must change
    // together with the array, or names are left out or read past its end.
    for (int i = 0; i < 13; ++i) {
        std::snprintf(name, sizeof name, "ev_gesture_%s", gestures[i]);
        Code_Constant_AddReal(name, i);
    }
    // The same gestures in the same order, moved up by 64, so ev_gesture_flick is 5 and
    // ev_global_gesture_flick is 69.
    for (int i = 0; i < 13; ++i) {
        std::snprintf(name, sizeof name, "ev_global_gesture_%s", gestures[i]);
        Code_Constant_AddReal(name, 64 + i);
    }
    static const Pair async[] = {{"ev_async", 62},          {"ev_dialog", 63},          {"ev_gui", 64},
                                 {"ev_iap", 66},            {"ev_cloud", 67},           {"ev_networking", 68},
                                 {"ev_steam", 69},          {"ev_social", 70},          {"ev_push_notification", 71},
                                 {"ev_save_load", 72},      {"ev_audio_recording", 73}, {"ev_audio_playback", 74},
                                 {"ev_system_event", 75}};
    AddPairs(async);
    static const Pair ext[] = {{"ty_real", 0}, {"ty_string", 1}, {"dll_cdecl", 0}, {"dll_stdcall", 1}};
    AddPairs(ext);
    // Each attribute is a separate bit, so they can be combined: fa_readonly plus fa_hidden is 3.
    // They share the fa_ prefix with the alignment constants above but no names.
    static const Pair attrs[] = {{"fa_readonly", 1}, {"fa_hidden", 2},     {"fa_sysfile", 4},
                                 {"fa_volumeid", 8}, {"fa_directory", 16}, {"fa_archive", 32}};
    AddPairs(attrs);
    // Apart from cr_default, the cursor numbers count downwards, and -5 is skipped, which is why
    // they are written as pairs.
    static const Pair cursors[] = {
        {"cr_default", 0},     {"cr_none", -1},       {"cr_arrow", -2},      {"cr_cross", -3},
        {"cr_beam", -4},       {"cr_size_nesw", -6},  {"cr_size_ns", -7},    {"cr_size_nwse", -8},
        {"cr_size_we", -9},    {"cr_uparrow", -10},   {"cr_hourglass", -11}, {"cr_drag", -12},
        {"cr_nodrop", -13},    {"cr_hsplit", -14},    {"cr_vsplit", -15},    {"cr_multidrag", -16},
        {"cr_sqlwait", -17},   {"cr_no", -18},        {"cr_appstart", -19},  {"cr_help", -20},
        {"cr_handpoint", -21}, {"cr_size_all", -22}};
    AddPairs(cursors);
    static const char* const shapes[] = {"pt_shape_pixel",  "pt_shape_disk",   "pt_shape_square", "pt_shape_line",
                                         "pt_shape_star",   "pt_shape_circle", "pt_shape_ring",   "pt_shape_sphere",
                                         "pt_shape_flare",  "pt_shape_spark",  "pt_shape_explosion",
                                         "pt_shape_cloud",  "pt_shape_smoke",  "pt_shape_snow"};
    AddSeq(shapes, 0);
    // Several independent groups, each counting from 0: distribution, shape, force, deflection and
    // change.
    static const Pair ps[] = {{"ps_distr_linear", 0},     {"ps_distr_gaussian", 1},  {"ps_distr_invgaussian", 2},
                              {"ps_shape_rectangle", 0},  {"ps_shape_ellipse", 1},   {"ps_shape_diamond", 2},
                              {"ps_shape_line", 3},       {"ps_force_constant", 0},  {"ps_force_linear", 1},
                              {"ps_force_quadratic", 2},  {"ps_deflect_vertical", 0}, {"ps_deflect_horizontal", 1},
                              {"ps_change_all", 0},       {"ps_change_shape", 1},    {"ps_change_motion", 2}};
    AddPairs(ps);
    static const char* const effects[] = {"ef_explosion", "ef_ring",  "ef_ellipse", "ef_firework",
                                          "ef_smoke",     "ef_smokeup", "ef_star",  "ef_spark",
                                          "ef_flare",     "ef_cloud", "ef_rain",    "ef_snow"};
    AddSeq(effects, 0);
    static const char* const display[] = {"display_landscape", "display_portrait", "display_landscape_flipped",
                                          "display_portrait_flipped"};
    AddSeq(display, 0);
    Code_Constant_AddReal("os_unknown", -1);
    Code_Constant_AddReal("os_win32", 0);
    static const char* const os[] = {"os_windows", "os_macosx", "os_psp",     "os_ios",   "os_android",
                                     "os_symbian", "os_linux",  "os_winphone", "os_tizen", "os_win8native",
                                     "os_wiiu",    "os_3ds",    "os_psvita",  "os_bb10",  "os_ps4",
                                     "os_xboxone", "os_ps3",    "os_xbox360", "os_uwp"};
    // os_windows is 0, the same as os_win32. The remaining 18 names follow from 1, so os_macosx is
    // 1 and os_uwp is 18. The count passed with os + 1 must stay one less than the array length
    // when a platform is added.
    Code_Constant_AddReal(os[0], 0);
    AddSeq(os + 1, 18, 1);
    // The entries are not in numeric order: phy_joint_angle is 8 but comes before
    // phy_joint_motor_speed, which is 7. Turning this into a plain sequence would swap the two.
    static const Pair joints[] = {
        {"phy_joint_anchor_1_x", 0},        {"phy_joint_anchor_1_y", 1},       {"phy_joint_anchor_2_x", 2},
        {"phy_joint_anchor_2_y", 3},        {"phy_joint_reaction_force_x", 4}, {"phy_joint_reaction_force_y", 5},
        {"phy_joint_reaction_torque", 6},   {"phy_joint_angle", 8},            {"phy_joint_motor_speed", 7},
        {"phy_joint_motor_torque", 9},      {"phy_joint_max_motor_torque", 10}, {"phy_joint_translation", 11},
        {"phy_joint_speed", 12},            {"phy_joint_motor_force", 13},     {"phy_joint_max_motor_force", 14},
        {"phy_joint_length_1", 15},         {"phy_joint_length_2", 16},        {"phy_joint_damping_ratio", 17},
        {"phy_joint_frequency", 18}};
    AddPairs(joints);
    // Powers of two, so several can be active in one number: shapes, joints and collision pairs
    // together make 1 + 2 + 64 = 67.
    static const Pair debug[] = {{"phy_debug_render_shapes", 1},      {"phy_debug_render_joints", 2},
                                 {"phy_debug_render_coms", 4},        {"phy_debug_render_aabb", 8},
                                 {"phy_debug_render_obb", 16},        {"phy_debug_render_core_shapes", 32},
                                 {"phy_debug_render_collision_pairs", 64}};
    AddPairs(debug);
    AddAudio();
    static const char* const matrices[] = {"matrix_view", "matrix_projection", "matrix_world"};
    AddSeq(matrices, 0);
    static const char* const overlays[] = {"ov_friends",  "ov_community", "ov_players",
                                           "ov_settings", "ov_gamegroup", "ov_achievements"};
    AddSeq(overlays, 0);
    // Sort order and display type are numbered separately, both from 0.
    static const Pair boards[] = {{"lb_sort_none", 0},   {"lb_sort_ascending", 1}, {"lb_sort_descending", 2},
                                  {"lb_disp_none", 0},   {"lb_disp_numeric", 1},   {"lb_disp_time_sec", 2},
                                  {"lb_disp_time_ms", 3}};
    AddPairs(boards);
    static const Pair ugc[] = {{"ugc_result_success", 1},     {"ugc_filetype_community", 0},
                               {"ugc_filetype_microtrans", 1}, {"ugc_visibility_public", 0},
                               {"ugc_visibility_friends_only", 1}, {"ugc_visibility_private", 2}};
    AddPairs(ugc);
    static const char* const query[] = {"ugc_query_RankedByVote",
                                        "ugc_query_RankedByPublicationDate",
                                        "ugc_query_AcceptedForGameRankedByAcceptanceDate",
                                        "ugc_query_RankedByTrend",
                                        "ugc_query_FavoritedByFriendsRankedByPublicationDate",
                                        "ugc_query_CreatedByFriendsRankedByPublicationDate",
                                        "ugc_query_RankedByNumTimesReported",
                                        "ugc_query_CreatedByFollowedUsersRankedByPublicationDate",
                                        "ugc_query_NotYetRated",
                                        "ugc_query_RankedByTotalVotesAsc",
                                        "ugc_query_RankedByVotesUp",
                                        "ugc_query_RankedByTextSearch"};
    AddSeq(query, 0);
    static const char* const sortorder[] = {"ugc_sortorder_CreationOrderDesc",    "ugc_sortorder_CreationOrderAsc",
                                            "ugc_sortorder_TitleAsc",             "ugc_sortorder_LastUpdatedDesc",
                                            "ugc_sortorder_SubscriptionDateDesc", "ugc_sortorder_VoteScoreDesc",
                                            "ugc_sortorder_ForModeration"};
    AddSeq(sortorder, 0);
    static const char* const lists[] = {"ugc_list_Published",     "ugc_list_VotedOn",    "ugc_list_VotedUp",
                                        "ugc_list_VotedDown",     "ugc_list_WillVoteLater", "ugc_list_Favorited",
                                        "ugc_list_Subscribed",    "ugc_list_UsedOrPlayed", "ugc_list_Followed"};
    AddSeq(lists, 0);
    static const char* const match[] = {"ugc_match_Items",           "ugc_match_Items_Mtx",
                                        "ugc_match_Items_ReadyToUse", "ugc_match_Collections",
                                        "ugc_match_Artwork",         "ugc_match_Videos",
                                        "ugc_match_Screenshots",     "ugc_match_AllGuides",
                                        "ugc_match_WebGuides",       "ugc_match_IntegratedGuides",
                                        "ugc_match_UsableInGame",    "ugc_match_ControllerBindings"};
    AddSeq(match, 0);
    Code_Constant_AddReal("timezone_local", 0);
    Code_Constant_AddReal("timezone_utc", 1);
    static const char* const buffers[] = {"buffer_fixed", "buffer_grow",    "buffer_wrap",
                                          "buffer_fast",  "buffer_vbuffer", "buffer_network"};
    AddSeq(buffers, 0);
    static const char* const types[] = {"buffer_u8",  "buffer_s8",  "buffer_u16",  "buffer_s16",    "buffer_u32",
                                        "buffer_s32", "buffer_f16", "buffer_f32",  "buffer_f64",    "buffer_bool",
                                        "buffer_string", "buffer_u64", "buffer_text"};
    // Buffer types start at 1, unlike the buffer kinds above: buffer_u8 is 1 and buffer_text is
    // 13.
    AddSeq(types, 1);
    static const char* const seek[] = {"buffer_seek_start", "buffer_seek_relative", "buffer_seek_end"};
    AddSeq(seek, 0);
}

// Makes the table independent of the caller's string, which may be a stack buffer that is about to
// be overwritten. The size includes the terminator, so an empty name still takes one byte.
char* CopyName(const char* s) {
    size_t n = std::strlen(s) + 1;
    char* p = static_cast<char*>(MemoryManager::Alloc(n, "Code_Constant", __LINE__, false));
    std::memcpy(p, s, n);
    return p;
}
} // namespace

// Appends without clearing, so a second call without Code_Constant_Free in between adds all the
// built-in names again. The extras run last, which lets them replace a built-in: a later entry
// with the same name is found first.
void Code_Constant_Init() {
    AddBuiltinConstants();
    if (g_extras) g_extras();
}

// The single point where the two lists grow. A null name is stored as an empty string rather than
// skipped, which keeps the lists the same length.
void Code_Constant_Add(const char* name, const QNValue& value) {
    g_names.push_back(CopyName(name ? name : ""));
    QNValue cell;
    // Gives the destination a defined, undefined-kind state, so QNValue_Copy does not work on an
    // uninitialised value.
    cell.v64 = 0;
    cell.flags = 0;
    cell.kind = VALUE_UNDEFINED;
    // The copy runs with a null entry on the GC context stack. The pop must stay paired with this
    // push, or whatever runs later would find the wrong entry on top.
    GCContextStack_Push(nullptr);
    QNValue_Copy(&cell, &value);
    GCContextStack_Pop();
    // The element stored here is the one Code_Constant_Free later passes to QNValue_Free, which is
    // why the local cell gets no such call.
    g_values.push_back(cell);
}

void Code_Constant_AddReal(const char* name, double value) {
    QNValue v;
    v.val = value;
    v.flags = 0;
    v.kind = VALUE_REAL;
    Code_Constant_Add(name, v);
}

// Accepts an ASCII letter or underscore followed by letters, digits or underscores: "x1" passes,
// "1x" and "a-b" fail, and so do null and empty names. The ranges are spelled out so that the
// result does not depend on the C locale, and bytes above 127 are rejected.
bool Code_Constant_IsValidName(const char* name) {
    if (!name || !*name) return false;
    auto alpha = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha((unsigned char)name[0])) return false;
    for (const char* p = name + 1; *p; ++p)
        if (!alpha((unsigned char)*p) && !(*p >= '0' && *p <= '9')) return false;
    return true;
}

// Returns true once the trimmed name is in the table. A bad name is reported and leaves the table
// as it was.
bool Code_Constant_Define(const char* name, const char*) {
    std::string n = name ? name : "";
    // b and e close in on the text from both sides, dropping spaces and control characters (codes
    // up to 32). With "  lives\t", b stops at 2 and e at 7, which leaves "lives". The unsigned
    // cast keeps bytes above 127 from counting as negative and being trimmed. For blank input b
    // meets e, and the empty result then fails the name check.
    size_t b = 0, e = n.size();
    while (b < e && (unsigned char)n[b] <= 32) ++b;
    while (e > b && (unsigned char)n[e - 1] <= 32) --e;
    n = n.substr(b, e - b);
    if (Code_Constant_IsValidName(n.c_str())) {
        Code_Constant_AddReal(n.c_str(), 0.0);
        return true;
    }
    char text[512];
    // snprintf cuts the message to fit the buffer, so a very long name is shortened in the report
    // instead of overrunning it.
    std::snprintf(text, sizeof text, "Constant name %s  is not valid.", n.c_str());
    if (g_message) g_message(text);
    else std::fprintf(stderr, "%s\n", text);
    return false;
}

// Stops at the first name that is refused. Names accepted before it stay in the table, so a false
// result does not mean that nothing was added.
bool Code_Constant_Prepare() {
    const auto& names = g_Options.constantNames;
    const auto& values = g_Options.constantValues;
    // The two option lists may differ in length; the bounds check avoids reading past the end of a
    // shorter value list.
    for (size_t i = 0; i < names.size(); ++i)
        if (!Code_Constant_Define(names[i], i < values.size() ? values[i] : "")) return false;
    return true;
}

// Compares through Text_EqualNoCase, whereas Code_Constant_ResolveName needs an exact match, so
// the two can disagree about the same name. The returned pointer refers into g_values: a later
// addition may move the storage and Code_Constant_Free ends it, so use or copy the value before
// either.
const QNValue* Code_Constant_Find(const char* name) {
    if (!name) return nullptr;
    for (size_t i = g_names.size(); i-- > 0;)
        if (Text_EqualNoCase(g_names[i], name)) return &g_values[i];
    return nullptr;
}

// Resources come before constants, so a resource hides a constant of the same name. Among
// resources, the lowest kind whose hook knows the name wins.
bool Code_Constant_ResolveName(const char* name, QNValue* out) {
    // Filled in before anything can fail, so the caller gets a real -1 along with a false result.
    // The old contents of out are overwritten without being released, so it should not hold a
    // value that still needs freeing.
    out->val = -1.0;
    out->flags = 0;
    out->kind = VALUE_REAL;
    if (!name) return false;
    for (int k = 0; k < CONSTANT_RESOURCE_KINDS; ++k) {
        TResourceFind f = g_resources[k];
        // Scripts can be resolved without any registration, and a hook set for this kind replaces
        // Script_Find.
        if (k == CONSTANT_RESOURCE_SCRIPT && !f) f = Script_Find;
        if (!f) continue;
        int index = f(name);
        // Index 0 is a valid resource, so only a negative result counts as not found and moves on
        // to the next kind.
        if (index >= 0) {
            out->val = index;
            return true;
        }
    }
    // Scans backwards, so a redefined constant gives its newest value. The match is
    // case-sensitive: "True" does not find "true".
    for (size_t i = g_names.size(); i-- > 0;)
        if (std::strcmp(g_names[i], name) == 0) {
            QNValue_Copy(out, &g_values[i]);
            return true;
        }
    return false;
}

// Invalidates every pointer handed out by Code_Constant_Find and Code_Constant_Name. Both lists
// are emptied together, after which Code_Constant_Init can fill them afresh.
void Code_Constant_Free() {
    for (char* n : g_names) MemoryManager::Free(n);
    // Iterates by reference so that QNValue_Free acts on the stored values and not on copies.
    for (QNValue& v : g_values) {
        QNValue_Free(&v);
    }
    g_names.clear();
    g_values.clear();
}

// Counts entries, not distinct names, so a name added twice counts twice.
int Code_Constant_Count() { return (int)g_names.size(); }
// Returns the table's own string, or null when the index is out of range. The caller must not free
// it, but later additions do not move it, since only the list of pointers is reallocated.
const char* Code_Constant_Name(int index) {
    return (index >= 0 && (size_t)index < g_names.size()) ? g_names[index] : nullptr;
}

// An out-of-range kind is ignored. Passing null removes the hook, which for scripts brings
// Script_Find back.
void Code_Constant_SetResourceLookup(ConstantResourceKind kind, TResourceFind f) {
    if (kind >= 0 && kind < CONSTANT_RESOURCE_KINDS) g_resources[kind] = f;
}
// Reports only what was registered: the script kind gives null while Script_Find is standing in
// for it.
TResourceFind Code_Constant_GetResourceLookup(ConstantResourceKind kind) {
    return (kind >= 0 && kind < CONSTANT_RESOURCE_KINDS) ? g_resources[kind] : nullptr;
}
void Code_Constant_SetExtras(TConstantExtras f) { g_extras = f; }
void Code_Constant_SetMessageHook(TShowMessage f) { g_message = f; }
