/*
 * Implements the builtin variables that scripts read and write, as small getters and setters over
 * instance fields, the shared g_RunVars record, and the argument and event globals. Each pair is
 * registered by name, and a null setter is passed for a variable that is only read.
 * InitBuiltinVariables resets the registry, then registers the instance variables and after them
 * the global ones. Variables that other modules implement arrive through BuiltinVariable_Provide
 * and are looked up while registration runs, so they have to be provided before it. Setters
 * convert the written value first, then store it in a field or pass it to a method of the
 * instance.
 */
#include "Variable/Variable_BuiltIn.h"
#include "Base/Base_Console.h"
#include "Variable/Variable_Input.h"
#include "Base/Base_AsyncEvent.h"
#include "Code/VM_Error.h"
#include "IO/IO_Main.h"
#include "IO/IO_Services.h"
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_File.h"
#include "Support/Support_Various.h"
#include "Variable/Variable_Access.h"
#include <array>
#include <chrono>
#include <utility>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>

// The shared record behind most global variables. Its caption and error strings are counted
// references held as raw pointers, so they change only through SetShared and RunVariables_Reset.
RunVariables g_RunVars;

// The four string references are given back first, because assigning a fresh record would
// overwrite the pointers without releasing them.
void RunVariables_Reset() {
    for (QNString* s : {g_RunVars.captionScore, g_RunVars.captionLives, g_RunVars.captionHealth, g_RunVars.errorLast})
        if (s) QNString_Release(s);
    // The assignment fills the same object, so the address of asyncLoad held by the asynchronous
    // event hooks stays valid.
    g_RunVars = RunVariables{};
}
bool (*g_pfnBackgroundSize)(int32_t, int32_t*, int32_t*) = nullptr;

// Connects modules that cannot call this one directly: each gets function pointers, or the address
// of a field of g_RunVars, which lives as long as the program.
void Variable_InstallHooks() {
    // The asynchronous events of HTTP, file requests and the network are performed through these.
    g_AsyncEventHooks.loadMap = &g_RunVars.asyncLoad;
    g_AsyncEventHooks.performAll = [](int32_t subtype) { PerformEvent_All(EVENT_OTHER, subtype); };
    // The input layer registers the input variables through this when it starts (IO_Init).
    IO_SetVariableRegistration(Variable_RegisterInputVariables);
    // The interpreter reads and writes the variables of the instances a target denotes through these.
    g_VariableTargetHooks = {Variable_GetValueByTarget, Variable_SetValueByTarget, Variable_GetSlotByTarget,
                             Variable_SetSlotByTarget, Variable_TargetObjectName};
}

namespace {
// The pair another module gave for one name, kept until RegisterProvided hands it to the registry.
struct ProvidedVariable {
    TBuiltinGetter getter;
    TBuiltinSetter setter;
};
// The map is made on the first call, so a module can provide variables even during static
// initialisation, whatever order the source files are initialised in.
std::unordered_map<std::string, ProvidedVariable>& Provided() {
    static std::unordered_map<std::string, ProvidedVariable> provided;
    return provided;
}
// A variable another module gives takes its place here (nothing but the name when none was given); one not
// writable here is registered without its setter.
void RegisterProvided(const char* name, bool writable = true) {
    // The lookup happens once, at registration. A pair provided later changes the map but not what
    // has been registered, until the variables are registered again.
    auto it = Provided().find(name);
    if (it == Provided().end()) RegisterBuiltinVariable(name, nullptr, nullptr);
    else RegisterBuiltinVariable(name, it->second.getter, writable ? it->second.setter : nullptr);
}
} // namespace

// The order is tied to kPhysicsWritable, which is indexed the same way: entries 0 to 12, up to
// phy_active, are writable, and phy_mass onwards is read-only. A name inserted here needs its flag
// at the same place there.
const char* const kPhysicsVariableNames[28] = {
    "phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity", "phy_linear_velocity_x",
    "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y", "phy_angular_damping", "phy_linear_damping",
    "phy_bullet", "phy_fixed_rotation", "phy_active", "phy_mass", "phy_inertia", "phy_com_x", "phy_com_y",
    "phy_speed", "phy_dynamic", "phy_kinematic", "phy_sleeping", "phy_position_xprevious",
    "phy_position_yprevious", "phy_collision_points", "phy_collision_x", "phy_collision_y", "phy_col_normal_x",
    "phy_col_normal_y"};
// Providing a name a second time replaces the earlier pair.
void BuiltinVariable_Provide(const char* name, TBuiltinGetter getter, TBuiltinSetter setter) {
    Provided()[name] = {getter, setter};
}

// ---------------------------------------------------------------------------------------------------------
// Conversions of written values

namespace {
using namespace builtin_access;

// Stores a string in a caption or error slot by sharing its record. A value that is not a string,
// or has no record, leaves the slot as it was.
void SetShared(QNString** slot, const QNValue* v) {
    if (v->kind != VALUE_STRING || !v->str) return;
    // The new reference is taken before the old one is released. When a slot is assigned its own
    // string, with a count of 1, the count goes 1, 2, 1; the other order would reach 0 and free
    // the record still in use.
    v->str->IncRef();
    if (*slot) QNString_Release(*slot);
    *slot = v->str;
}

// Folds an index outside 0 to 11 onto alarm 0, so alarm[12] and alarm[-1] both mean alarm[0].
inline int32_t Slot12(int32_t index) { return (index < 0 || index > 11) ? 0 : index; }

// False when the instance has no sprite, when no sprite service is installed, or when the service
// refuses the index. The info is meaningful only after true; the size and offset getters give 0
// otherwise.
bool SpriteGeom(CInstance* i, SpriteInfo* s) {
    return i->spriteIndex >= 0 && g_InstanceServices.spriteInfo && g_InstanceServices.spriteInfo(i->spriteIndex, s);
}

// An instance variable that is a plain field: read as a number, written through the conversion.
#define INST_FIELD(var, field, convert)                                                                       \
    IG(G_##var) return Real(out, i->field); END                                                               \
    IS(S_##var) i->field = convert(v); return true; END
// The same for a field the instance sets through a method of its own.
#define INST_SETTER(var, field, setter, convert)                                                              \
    IG(G_##var) return Real(out, i->field); END                                                               \
    IS(S_##var) i->setter(convert(v)); return true; END

// Instance variables ----------------------------------------------------------------------------------------
IG(G_x) return Real(out, i->x); END
IS(S_x) i->SetPosition(Flt(v), i->y); return true; END
IG(G_y) return Real(out, i->y); END
IS(S_y) i->SetPosition(i->x, Flt(v)); return true; END
INST_FIELD(xprevious, xprevious, Flt)
INST_FIELD(yprevious, yprevious, Flt)
INST_FIELD(xstart, xstart, Flt)
INST_FIELD(ystart, ystart, Flt)
INST_SETTER(hspeed, hspeed, SetHSpeed, Flt)
INST_SETTER(vspeed, vspeed, SetVSpeed, Flt)
INST_SETTER(direction, direction, SetDirection, Flt)
INST_SETTER(speed, speed, SetSpeed, Flt)
INST_FIELD(friction, friction, Flt)
INST_FIELD(gravity, gravity, Flt)
INST_FIELD(gravity_direction, gravityDirection, Flt)
IG(G_object_index) return Real(out, i->objectIndex); END
IG(G_id) return Real(out, i->id); END
IG(G_alarm) return Real(out, i->GetAlarm(Slot12(index))); END
IS(S_alarm) i->SetAlarm(Slot12(index), FloatRounded(v)); return true; END
INST_FIELD(solid, solid, NonZero)
INST_FIELD(visible, visible, NonZero)
INST_FIELD(persistent, persistent, NonZero)
IG(G_bbox_left) if (i->bboxDirty) i->Compute_BoundingBox(true); return Real(out, i->bbox[0]); END
IG(G_bbox_right) if (i->bboxDirty) i->Compute_BoundingBox(true); return Real(out, i->bbox[2]); END
IG(G_bbox_top) if (i->bboxDirty) i->Compute_BoundingBox(true); return Real(out, i->bbox[1]); END
IG(G_bbox_bottom) if (i->bboxDirty) i->Compute_BoundingBox(true); return Real(out, i->bbox[3]); END
IG(G_sprite_index) return Real(out, i->spriteIndex); END
IS(S_sprite_index)
    int32_t s = ValueToInt32(const_cast<QNValue*>(v));
    // The whole index goes to the instance's method instead of into the field. The conversion is
    // ValueToInt32, not the float rounding that mask_index uses.
    i->SetSpriteIndex(s);
    return true;
END
INST_FIELD(image_index, imageIndex, Flt)
IG(G_image_single) return Real(out, i->imageSpeed != 0 ? -1.0 : (double)i->imageIndex); END
IS(S_image_single)
    double n = Num(v);
    // A negative value starts the animation at speed 1 and keeps the current image. Any other
    // value stops it on that image: writing 2.5 sets the index to 2.5 and the speed to 0, and then
    // reads back as 2.5. While the speed is not 0 the variable reads as -1.
    if (n < 0) i->imageSpeed = 1;
    else { i->imageIndex = (float)n; i->imageSpeed = 0; }
    return true;
END
IG(G_image_number) return Real(out, i->GetImageNumber()); END
IG(G_sprite_width) SpriteInfo s; return Real(out, SpriteGeom(i, &s) ? s.width * (double)i->xscale : 0.0); END
IG(G_sprite_height) SpriteInfo s; return Real(out, SpriteGeom(i, &s) ? s.height * (double)i->yscale : 0.0); END
IG(G_sprite_xoffset) SpriteInfo s; return Real(out, SpriteGeom(i, &s) ? s.xorigin * (double)i->xscale : 0.0); END
IG(G_sprite_yoffset) SpriteInfo s; return Real(out, SpriteGeom(i, &s) ? s.yorigin * (double)i->yscale : 0.0); END
INST_SETTER(image_xscale, xscale, SetImageXScale, Flt)
INST_SETTER(image_yscale, yscale, SetImageYScale, Flt)
INST_SETTER(image_angle, angle, SetImageAngle, Flt)
INST_FIELD(image_alpha, alpha, Flt)
IG(G_image_blend) return Real(out, (uint32_t)i->blend); END
IS(S_image_blend) i->blend = FloatRounded(v); return true; END
INST_FIELD(image_speed, imageSpeed, Flt)
INST_SETTER(mask_index, maskIndex, SetMaskIndex, FloatRounded)
IG(G_path_index) return Real(out, i->pathIndex); END
INST_SETTER(path_position, pathPosition, SetPathPosition, Flt)
INST_SETTER(path_positionprevious, pathPositionPrevious, SetPathPositionPrevious, Flt)
INST_SETTER(path_speed, pathSpeed, SetPathSpeed, Flt)
INST_FIELD(path_scale, pathScale, Flt)
INST_FIELD(path_orientation, pathOrientation, Flt)
INST_FIELD(path_endaction, pathEndAction, FloatRounded)
INST_FIELD(timeline_index, timelineIndex, FloatRounded)
INST_FIELD(timeline_position, timelinePosition, Flt)
INST_FIELD(timeline_speed, timelineSpeed, Flt)
INST_FIELD(timeline_running, timelineRunning, Flag)
INST_FIELD(timeline_loop, timelineLoop, Flag)
GG(G_async_load) return Real(out, g_RunVars.asyncLoad); END
GG(G_event_data) return Real(out, g_RunVars.eventData); END
GG(G_display_aa) return Real(out, g_RunVars.displayAA); END
GG(G_delta_time) return Real(out, (double)g_RunVars.deltaTime); END
GG(G_webgl_enabled) return Real(out, 1); END

// Global variables -----------------------------------------------------------------------------------------
GG(G_argument_relative) return Real(out, g_ActionRelative ? 1 : 0); END
GG(G_argument)
    int32_t k = index == ARRAY_INDEX_NO_INDEX ? 0 : index;
    // Reading argument without an index means argument 0. Any other index that was not passed is
    // reported as an error, unlike the numbered names argument0 to argument15, which then read as
    // undefined without a report.
    if (k < 0 || k >= g_CurrentArguments.count) {
        Error_Report("illegal access of argument, argument is not provided to script", true);
        // Freeing the result leaves it undefined, the same way G_undefined produces its value.
        // Returning true tells the caller that a result was delivered.
        QNValue_Free(out);
        return true;
    }
    QNValue_Assign(out, g_CurrentArguments.Arg(k));
    return true;
END
GS(S_argument)
    int32_t k = (index < 0 || index > 15) ? 0 : index;
    // An index outside 0 to 15 has become 0 above, while one inside that range but past the
    // arguments passed is dropped. With three arguments, argument[20] writes argument 0 and
    // argument[5] writes nothing.
    if (k < g_CurrentArguments.count) QNValue_Assign(g_CurrentArguments.Arg(k), v);
    return true;
END
template <int N> bool G_argumentN(QNObjectBase*, int32_t index, QNValue* out) {
    // The array index is passed on, so argument2[3] reads element 3 of the array held in argument
    // 2.
    if (g_CurrentArguments.count > N) return QNValue_GetWithIndex(out, g_CurrentArguments.Arg(N), index);
    QNValue_Free(out);
    return true;
}
template <int N> bool S_argumentN(QNObjectBase*, int32_t index, const QNValue* v) {
    // A write to an argument that was not passed is ignored, because there is no value in the
    // argument list to hold it.
    if (N < g_CurrentArguments.count) QNValue_SetWithIndex(g_CurrentArguments.Arg(N), v, index);
    return true;
}
GG(G_argument_count) QNValue_SetReal(out, g_CurrentArguments.count); return true; END
GG(G_debug_mode) QNValue_SetReal(out, g_RunVars.debugMode ? 1 : 0); return true; END
GG(G_pointer_invalid) QNValue_Free(out); out->kind = VALUE_PTR; out->v64 = -1; return true; END
GG(G_pointer_null) QNValue_Free(out); out->kind = VALUE_PTR; out->ptr = nullptr; return true; END
GG(G_undefined) QNValue_Free(out); return true; END
GG(G_transition_kind) return Real(out, g_RunVars.transitionKind); END
GS(S_transition_kind)
    g_RunVars.transitionKind = Rounded(v);
    g_MainConsole.Output("BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    // Whatever was written, the variable reads as 0 afterwards, and the message above is printed
    // for each write.
    g_RunVars.transitionKind = 0;
    return true;
END
GG(G_transition_steps) return Real(out, 0); END
GS(S_transition_steps) return true; END
GG(G_score) return Real(out, g_RunVars.score); END
GS(S_score) g_RunVars.score = Rounded(v); return true; END
GG(G_lives) return Real(out, g_RunVars.lives); END
GS(S_lives)
    int32_t old = g_RunVars.lives;
    // Stored before the event runs, so its handlers see the new number and may set it again.
    g_RunVars.lives = Rounded(v);
    // The event fires only when the value passes from above 0 to below 1. Going from 3 to 0 fires
    // it, while going on from 0 to -1 does not.
    if (old > 0 && g_RunVars.lives < 1) PerformEvent_All(EVENT_OTHER, 6);
    return true;
END
GG(G_health) return Real(out, g_RunVars.health); END
GS(S_health)
    double old = g_RunVars.health;
    // Health keeps its fraction where lives is rounded. Writing 0.4 leaves health above 0 and
    // fires nothing, but the same write to lives rounds to 0 and does fire its event.
    g_RunVars.health = Num(v);
    // As with lives, only the passage from above 0 to 0 or less counts, so repeated damage at 0
    // performs nothing more.
    if (old > 0 && g_RunVars.health <= 0) PerformEvent_All(EVENT_OTHER, 9);
    return true;
END
GG(G_game_id) return Real(out, g_RunVars.gameId); END
GG(G_game_guid) return Text(out, ""); END
GG(G_game_display_name)
    return Text(out, g_RunVars.displayName.empty() ? "Made with Kilnworks: Hearth" : g_RunVars.displayName.c_str());
END
GG(G_game_project_name) return Text(out, g_RunVars.projectName.c_str()); END
GG(G_game_save_id) return Text(out, g_RunVars.saveId.c_str()); END
GG(G_working_directory) return Text(out, g_RunVars.workingDirectory.c_str()); END
GG(G_temp_directory) return Text(out, File_TempDirectory().c_str()); END
GG(G_program_directory) return Text(out, g_RunVars.programDirectory.c_str()); END
GG(G_instance_count) return Real(out, g_CurrentRoomInstances ? g_CurrentRoomInstances->activeList.count : 0); END
GG(G_instance_id)
    CInstance* i = g_CurrentRoomInstances && index >= 0 ? g_CurrentRoomInstances->activeList.head : nullptr;
    // Walks the active list from its head, so index 0 is the first instance and the cost grows
    // with the index. Creating or destroying instances during a script's loop can shift which
    // instance an index names.
    for (int32_t k = 0; i && k < index; ++k) i = i->next;
    // A negative index, an index past the list's end, or having no current room instances gives
    // -4.
    return Real(out, i ? i->id : -4);
END
GG(G_view_current) return Real(out, g_RunVars.viewCurrent); END
GG(G_mouse_x) return Real(out, g_RunVars.mouseX); END
GG(G_mouse_y) return Real(out, g_RunVars.mouseY); END
GG(G_mouse_button) return Real(out, g_RunVars.mouseButton); END
GS(S_mouse_button) int32_t b = Rounded(v); if (b >= 1 && b <= 3) g_RunVars.mouseButton = b; return true; END
GG(G_mouse_lastbutton) return Real(out, g_RunVars.mouseLastButton); END
GS(S_mouse_lastbutton) int32_t b = Rounded(v); if (b >= 1 && b <= 3) g_RunVars.mouseLastButton = b; return true; END
GG(G_keyboard_key) return Real(out, g_RunVars.keyboardKey); END
GS(S_keyboard_key) int32_t k = Rounded(v); if (k >= 0 && k <= 255) g_RunVars.keyboardKey = k; return true; END
GG(G_keyboard_lastkey) return Real(out, g_RunVars.keyboardLastKey); END
GS(S_keyboard_lastkey) g_RunVars.keyboardLastKey = Rounded(v); return true; END
GG(G_keyboard_lastchar)
    char buf[5] = {0};
    // The stored character is a 16-bit code and is written out as UTF-8. Such a code needs at most
    // three bytes, so the zeroed buffer always keeps its terminator.
    uint16_t c = g_RunVars.keyboardLastChar;
    // One byte below 0x80, two below 0x800, three otherwise. 0xE9 becomes C3 A9, and 0x20AC
    // becomes E2 82 AC.
    if (c < 0x80) buf[0] = (char)c;
    else if (c < 0x800) { buf[0] = (char)(0xC0 | (c >> 6)); buf[1] = (char)(0x80 | (c & 0x3F)); }
    else { buf[0] = (char)(0xE0 | (c >> 12)); buf[1] = (char)(0x80 | ((c >> 6) & 0x3F)); buf[2] = (char)(0x80 | (c & 0x3F)); }
    return Text(out, buf);
END
GS(S_keyboard_lastchar)
    const char* t = QNValue_GetCString(v);
    // Only the first byte of the string is used: "Abc" stores 65, and an empty string stores 0. A
    // value that is not a string changes nothing.
    if (v->kind == VALUE_STRING) g_RunVars.keyboardLastChar = (uint16_t)(int16_t)(int8_t)(t ? t[0] : 0);
    return true;
END
GG(G_keyboard_string) return Text(out, g_RunVars.keyboardString.c_str()); END
GS(S_keyboard_string)
    const char* t = v->kind == VALUE_STRING ? QNValue_GetCString(v) : nullptr;
    // Builds the copy separately and stores it at the end. A value that is not a string has no
    // text to copy, so it empties keyboard_string.
    std::string s;
    int chars = 0;
    // The limit counts characters, not bytes, so text is not cut in the middle of a multi-byte
    // character at the 1024th. The result can therefore take up to 4096 bytes.
    for (const char* p = t; p && *p && chars < 1024; ++chars) {
        // The first byte gives the length of the sequence: 0x41 is one byte, 0xC3 begins two, 0xE2
        // three and 0xF0 four.
        int n = ((unsigned char)*p < 0x80) ? 1 : ((unsigned char)*p >= 0xF0) ? 4 : ((unsigned char)*p >= 0xE0) ? 3 : 2;
        // The check for the terminator ends a sequence that the string cuts short, so the copy
        // never runs past the end.
        for (int k = 0; k < n && *p; ++k) s += *p++;
    }
    g_RunVars.keyboardString = s;
    return true;
END
GG(G_cursor_sprite) return Real(out, g_RunVars.cursorSprite); END
GS(S_cursor_sprite) g_RunVars.cursorSprite = Rounded(v); return true; END
GG(G_show_score) return Real(out, g_RunVars.showScore); END
GS(S_show_score) g_RunVars.showScore = Flag(v); g_RunVars.captionSet = true; return true; END
GG(G_show_lives) return Real(out, g_RunVars.showLives); END
GS(S_show_lives) g_RunVars.showLives = Flag(v); return true; END
GG(G_show_health) return Real(out, g_RunVars.showHealth); END
GS(S_show_health) g_RunVars.showHealth = Flag(v); return true; END
GG(G_caption_score) return Shared(out, g_RunVars.captionScore); END
GS(S_caption_score) SetShared(&g_RunVars.captionScore, v); return true; END
GG(G_caption_lives) return Shared(out, g_RunVars.captionLives); END
GS(S_caption_lives) SetShared(&g_RunVars.captionLives, v); return true; END
GG(G_caption_health) return Shared(out, g_RunVars.captionHealth); END
GS(S_caption_health) SetShared(&g_RunVars.captionHealth, v); return true; END
GG(G_fps) return Real(out, g_RunVars.fps); END
GG(G_fps_real) return Real(out, g_RunVars.fpsReal); END
// Milliseconds on the engine's timer, which starts with the program (not with the first read).
GG(G_current_time) return Real(out, (double)(Timer_GetMicroseconds() / 1000)); END
// The current time in the date time zone (date_set_timezone).
std::tm Now() {
    // Each date getter calls this again, so parts read one after another can straddle a change of
    // second or day and need not belong to one moment.
    std::tm tm{};
    Date_GetCurrentTm(&tm);
    return tm;
}
// tm_year counts from 1900 and tm_mon from 0, hence the additions here and for the month: a
// tm_year of 100 reads as 2000 and a tm_mon of 0 as 1. The weekday is passed on unchanged, with 0
// for Sunday.
GG(G_current_year) return Real(out, Now().tm_year + 1900); END
GG(G_current_month) return Real(out, Now().tm_mon + 1); END
GG(G_current_day) return Real(out, Now().tm_mday); END
GG(G_current_weekday) return Real(out, Now().tm_wday); END
GG(G_current_hour) return Real(out, Now().tm_hour); END
GG(G_current_minute) return Real(out, Now().tm_min); END
GG(G_current_second) return Real(out, Now().tm_sec); END
GG(G_event_type) return Real(out, g_CurrentEventType); END
GG(G_event_number) return Real(out, g_CurrentEventSubtype); END
GG(G_event_object) return Real(out, g_CurrentEventObject); END
GG(G_event_action) return Real(out, g_RunVars.eventAction); END
GG(G_secure_mode) return Real(out, 0); END
GG(G_error_occurred) return Real(out, g_VMErrorOccurred ? 1 : 0); END
GS(S_error_occurred) g_VMErrorOccurred = Num(v) >= 0.5; return true; END
GG(G_error_last) return Shared(out, g_RunVars.errorLast); END
GS(S_error_last) SetShared(&g_RunVars.errorLast, v); return true; END
GG(G_application_surface) return Real(out, g_RunVars.applicationSurface); END
GG(G_font_texture_page_size)
    QNValue_Free(out);
    // The kind is set by hand, so whatever the result held has to be freed first. This getter
    // gives a 64-bit integer, where most numeric getters give a real.
    out->kind = VALUE_INT64;
    out->v64 = g_RunVars.fontTexturePageSize;
    return true;
END
GS(S_font_texture_page_size) g_RunVars.fontTexturePageSize = (int32_t)ValueToInt64(const_cast<QNValue*>(v)); return true; END
GG(G_os_type) return Real(out, 0); END
GG(G_os_device) return Real(out, -1); END
GG(G_os_version) return Real(out, -1); END
GG(G_os_browser) return Real(out, -1); END
GG(G_browser_width) return Real(out, g_RunVars.browserWidth); END
GG(G_browser_height) return Real(out, g_RunVars.browserHeight); END

// Which physics variables are writable.
const bool kPhysicsWritable[28] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Forwards to G_argumentN without change; the getter table in RegisterGlobalVariables is filled
// with these.
template <int N> bool G_argN(QNObjectBase* o, int32_t i, QNValue* out) { return G_argumentN<N>(o, i, out); }
} // namespace

// Has to run before RegisterGlobalVariables, whose first step starts the global part of the
// registry. A few names here, such as async_load and delta_time, ignore the instance and read
// g_RunVars, yet are registered in this part.
void RegisterInstanceVariables() {
    // Writing one coordinate calls SetPosition with the other unchanged. The value is narrowed to
    // float first, so 16777217 is stored as 16777216.
    RegisterBuiltinVariable("x", G_x, S_x);
    RegisterBuiltinVariable("y", G_y, S_y);
    // The previous and start positions are plain fields: writing them does not go through
    // SetPosition and does not move the instance.
    RegisterBuiltinVariable("xprevious", G_xprevious, S_xprevious);
    RegisterBuiltinVariable("yprevious", G_yprevious, S_yprevious);
    RegisterBuiltinVariable("xstart", G_xstart, S_xstart);
    RegisterBuiltinVariable("ystart", G_ystart, S_ystart);
    // These four are read from their fields but written through methods of the instance, so a new
    // setter should call the method too and not store into the field.
    RegisterBuiltinVariable("hspeed", G_hspeed, S_hspeed);
    RegisterBuiltinVariable("vspeed", G_vspeed, S_vspeed);
    RegisterBuiltinVariable("direction", G_direction, S_direction);
    RegisterBuiltinVariable("speed", G_speed, S_speed);
    RegisterBuiltinVariable("friction", G_friction, S_friction);
    RegisterBuiltinVariable("gravity", G_gravity, S_gravity);
    RegisterBuiltinVariable("gravity_direction", G_gravity_direction, S_gravity_direction);
    // object_index and id have no setter, so a script can read what an instance is but not change
    // it through these names.
    RegisterBuiltinVariable("object_index", G_object_index, nullptr);
    RegisterBuiltinVariable("id", G_id, nullptr);
    RegisterBuiltinVariable("alarm", G_alarm, S_alarm);
    // solid, visible and persistent count any number that rounds to something other than 0 as
    // true: -3 gives 1, and 0.4 gives 0.
    RegisterBuiltinVariable("solid", G_solid, S_solid);
    RegisterBuiltinVariable("visible", G_visible, S_visible);
    RegisterBuiltinVariable("persistent", G_persistent, S_persistent);
    // The implementation comes from another module. When none was provided, just the name is
    // registered, with neither getter nor setter.
    RegisterProvided("depth");
    // The box is worked out on demand: each of the four getters recomputes it when bboxDirty is
    // set. The array order is left, top, right, bottom, so right is element 2 and top element 1.
    RegisterBuiltinVariable("bbox_left", G_bbox_left, nullptr);
    RegisterBuiltinVariable("bbox_right", G_bbox_right, nullptr);
    RegisterBuiltinVariable("bbox_top", G_bbox_top, nullptr);
    RegisterBuiltinVariable("bbox_bottom", G_bbox_bottom, nullptr);
    RegisterBuiltinVariable("sprite_index", G_sprite_index, S_sprite_index);
    RegisterBuiltinVariable("image_index", G_image_index, S_image_index);
    RegisterBuiltinVariable("image_single", G_image_single, S_image_single);
    RegisterBuiltinVariable("image_number", G_image_number, nullptr);
    // Size and offset are the sprite's own numbers times the instance's scale, sign included: a
    // sprite 32 wide at xscale -2 reads as -64.
    RegisterBuiltinVariable("sprite_width", G_sprite_width, nullptr);
    RegisterBuiltinVariable("sprite_height", G_sprite_height, nullptr);
    RegisterBuiltinVariable("sprite_xoffset", G_sprite_xoffset, nullptr);
    RegisterBuiltinVariable("sprite_yoffset", G_sprite_yoffset, nullptr);
    RegisterBuiltinVariable("image_xscale", G_image_xscale, S_image_xscale);
    RegisterBuiltinVariable("image_yscale", G_image_yscale, S_image_yscale);
    RegisterBuiltinVariable("image_angle", G_image_angle, S_image_angle);
    RegisterBuiltinVariable("image_alpha", G_image_alpha, S_image_alpha);
    // Written values pass through float, which holds integers exactly up to 16777216, so a 24-bit
    // colour such as 16777215 is kept whole. Reading goes through uint32, so a stored -1 reads as
    // 4294967295.
    RegisterBuiltinVariable("image_blend", G_image_blend, S_image_blend);
    RegisterBuiltinVariable("image_speed", G_image_speed, S_image_speed);
    RegisterBuiltinVariable("mask_index", G_mask_index, S_mask_index);
    // Without a setter, writing the name cannot switch the path, though the position, speed, scale
    // and orientation below are writable.
    RegisterBuiltinVariable("path_index", G_path_index, nullptr);
    RegisterBuiltinVariable("path_position", G_path_position, S_path_position);
    RegisterBuiltinVariable("path_positionprevious", G_path_positionprevious, S_path_positionprevious);
    RegisterBuiltinVariable("path_speed", G_path_speed, S_path_speed);
    RegisterBuiltinVariable("path_scale", G_path_scale, S_path_scale);
    RegisterBuiltinVariable("path_orientation", G_path_orientation, S_path_orientation);
    RegisterBuiltinVariable("path_endaction", G_path_endaction, S_path_endaction);
    // The index is rounded and stored without checking that such a timeline exists, so code that
    // uses it must allow for one that does not.
    RegisterBuiltinVariable("timeline_index", G_timeline_index, S_timeline_index);
    RegisterBuiltinVariable("timeline_position", G_timeline_position, S_timeline_position);
    RegisterBuiltinVariable("timeline_speed", G_timeline_speed, S_timeline_speed);
    // These flags need a value that rounds above 0: 0.6 gives 1, while 0.4 and -3 give 0. That
    // differs from solid and visible, where -3 counts as true.
    RegisterBuiltinVariable("timeline_running", G_timeline_running, S_timeline_running);
    RegisterBuiltinVariable("timeline_loop", G_timeline_loop, S_timeline_loop);
    RegisterBuiltinVariable("async_load", G_async_load, nullptr);
    RegisterBuiltinVariable("event_data", G_event_data, nullptr);
    // Names and flags are paired by position. For a read-only entry the provided setter is
    // dropped, even when the physics module gave one.
    for (int k = 0; k < 28; ++k) RegisterProvided(kPhysicsVariableNames[k], kPhysicsWritable[k]);
    RegisterBuiltinVariable("display_aa", G_display_aa, nullptr);
    RegisterBuiltinVariable("delta_time", G_delta_time, nullptr);
    RegisterBuiltinVariable("webgl_enabled", G_webgl_enabled, nullptr);
    RegisterProvided("layer");
}

// The operating system entries answer with constants, 0 for the type and -1 for the others, while
// the browser size comes from g_RunVars. None of them can be written.
void RegisterPlatformVariables() {
    RegisterBuiltinVariable("os_type", G_os_type, nullptr);
    RegisterBuiltinVariable("os_device", G_os_device, nullptr);
    RegisterBuiltinVariable("os_version", G_os_version, nullptr);
    RegisterBuiltinVariable("os_browser", G_os_browser, nullptr);
    RegisterBuiltinVariable("browser_width", G_browser_width, nullptr);
    RegisterBuiltinVariable("browser_height", G_browser_height, nullptr);
}

void RegisterGlobalVariables() {
    // Has to come before the first registration below, since it separates the global names from
    // the instance names already in the registry.
    BuiltinVariable_StartGlobals();
    RegisterBuiltinVariable("argument_relative", G_argument_relative, nullptr);
    RegisterBuiltinVariable("argument", G_argument, S_argument);
    // The argument number is a template parameter and has to be known at compile time. These two
    // tables turn the loop's k into the matching function, so entry k must be the instance for N =
    // k in both.
    static const TBuiltinGetter argGet[16] = {
        G_argN<0>, G_argN<1>, G_argN<2>, G_argN<3>, G_argN<4>, G_argN<5>, G_argN<6>, G_argN<7>,
        G_argN<8>, G_argN<9>, G_argN<10>, G_argN<11>, G_argN<12>, G_argN<13>, G_argN<14>, G_argN<15>};
    static const TBuiltinSetter argSet[16] = {
        S_argumentN<0>, S_argumentN<1>, S_argumentN<2>, S_argumentN<3>, S_argumentN<4>, S_argumentN<5>,
        S_argumentN<6>, S_argumentN<7>, S_argumentN<8>, S_argumentN<9>, S_argumentN<10>, S_argumentN<11>,
        S_argumentN<12>, S_argumentN<13>, S_argumentN<14>, S_argumentN<15>};
    for (int k = 0; k < 16; ++k) {
        // The longest name, "argument15", takes 11 bytes with its terminator. The buffer is used
        // again on each pass, so the registry must not rely on the pointer after the call.
        char name[16];
        std::snprintf(name, sizeof name, "argument%d", k);
        RegisterBuiltinVariable(name, argGet[k], argSet[k]);
    }
    RegisterBuiltinVariable("argument_count", G_argument_count, nullptr);
    RegisterBuiltinVariable("debug_mode", G_debug_mode, nullptr);
    // Both pointer values free the result before setting its kind. The invalid pointer has all
    // bits set through v64 = -1, which makes it differ from the null one.
    RegisterBuiltinVariable("pointer_invalid", G_pointer_invalid, nullptr);
    RegisterBuiltinVariable("pointer_null", G_pointer_null, nullptr);
    RegisterBuiltinVariable("undefined", G_undefined, nullptr);
    RegisterProvided("room");
    RegisterProvided("room_first");
    RegisterProvided("room_last");
    RegisterBuiltinVariable("transition_kind", G_transition_kind, S_transition_kind);
    // Reads as 0 and accepts writes without storing them, so scripts that set it still run.
    RegisterBuiltinVariable("transition_steps", G_transition_steps, S_transition_steps);
    // Rounded to an integer and held to the int32 range, so 2.6 reads back as 3 and 1e12 as
    // 2147483647.
    RegisterBuiltinVariable("score", G_score, S_score);
    RegisterBuiltinVariable("lives", G_lives, S_lives);
    RegisterBuiltinVariable("health", G_health, S_health);
    RegisterBuiltinVariable("game_id", G_game_id, nullptr);
    RegisterBuiltinVariable("game_guid", G_game_guid, nullptr);
    RegisterBuiltinVariable("game_display_name", G_game_display_name, nullptr);
    RegisterBuiltinVariable("game_project_name", G_game_project_name, nullptr);
    RegisterBuiltinVariable("game_save_id", G_game_save_id, nullptr);
    RegisterBuiltinVariable("working_directory", G_working_directory, nullptr);
    RegisterBuiltinVariable("temp_directory", G_temp_directory, nullptr);
    RegisterBuiltinVariable("program_directory", G_program_directory, nullptr);
    // Counts the active list only, and reads as 0 while there are no current room instances. It is
    // the upper bound for the index of instance_id, whose valid indices run from 0 to one less.
    RegisterBuiltinVariable("instance_count", G_instance_count, nullptr);
    RegisterBuiltinVariable("instance_id", G_instance_id, nullptr);
    RegisterProvided("room_width");
    RegisterProvided("room_height");
    RegisterProvided("room_caption");
    RegisterProvided("room_speed");
    RegisterProvided("room_persistent");
    // The two spellings are separate registrations, so a module has to provide both color and
    // colour; providing one does not serve the other.
    RegisterProvided("background_color");
    RegisterProvided("background_showcolor");
    RegisterProvided("background_colour");
    RegisterProvided("background_showcolour");
    RegisterProvided("background_visible");
    RegisterProvided("background_foreground");
    RegisterProvided("background_index");
    RegisterProvided("background_x");
    RegisterProvided("background_y");
    RegisterProvided("background_width");
    RegisterProvided("background_height");
    RegisterProvided("background_htiled");
    RegisterProvided("background_vtiled");
    RegisterProvided("background_xscale");
    RegisterProvided("background_yscale");
    RegisterProvided("background_hspeed");
    RegisterProvided("background_vspeed");
    RegisterProvided("background_blend");
    RegisterProvided("background_alpha");
    RegisterProvided("view_enabled");
    // Registered directly amid the provided view names, because its value lives in g_RunVars.
    // Scripts can read it but not set it.
    RegisterBuiltinVariable("view_current", G_view_current, nullptr);
    RegisterProvided("view_visible");
    RegisterProvided("view_xview");
    RegisterProvided("view_yview");
    RegisterProvided("view_wview");
    RegisterProvided("view_hview");
    RegisterProvided("view_xport");
    RegisterProvided("view_yport");
    RegisterProvided("view_wport");
    RegisterProvided("view_hport");
    RegisterProvided("view_angle");
    RegisterProvided("view_hborder");
    RegisterProvided("view_vborder");
    RegisterProvided("view_hspeed");
    RegisterProvided("view_vspeed");
    RegisterProvided("view_object");
    RegisterProvided("view_surface_id");
    RegisterProvided("view_camera");
    RegisterBuiltinVariable("mouse_x", G_mouse_x, nullptr);
    RegisterBuiltinVariable("mouse_y", G_mouse_y, nullptr);
    // A write outside 1 to 3 is ignored and the old button stays, so a script cannot set this to
    // 0. The same holds for mouse_lastbutton.
    RegisterBuiltinVariable("mouse_button", G_mouse_button, S_mouse_button);
    RegisterBuiltinVariable("mouse_lastbutton", G_mouse_lastbutton, S_mouse_lastbutton);
    // Writes are accepted from 0 to 255 and ignored otherwise, so 0 can be used to clear the key.
    // keyboard_lastkey has no such limit and takes any rounded int32 value.
    RegisterBuiltinVariable("keyboard_key", G_keyboard_key, S_keyboard_key);
    RegisterBuiltinVariable("keyboard_lastkey", G_keyboard_lastkey, S_keyboard_lastkey);
    RegisterBuiltinVariable("keyboard_lastchar", G_keyboard_lastchar, S_keyboard_lastchar);
    RegisterBuiltinVariable("keyboard_string", G_keyboard_string, S_keyboard_string);
    RegisterBuiltinVariable("cursor_sprite", G_cursor_sprite, S_cursor_sprite);
    // Writing this also sets captionSet, even when the value is 0; show_lives and show_health
    // change only their own flag.
    RegisterBuiltinVariable("show_score", G_show_score, S_show_score);
    RegisterBuiltinVariable("show_lives", G_show_lives, S_show_lives);
    RegisterBuiltinVariable("show_health", G_show_health, S_show_health);
    // A caption with no string yet reads as an empty string. Reads hand out the shared record, and
    // writes replace it through SetShared.
    RegisterBuiltinVariable("caption_score", G_caption_score, S_caption_score);
    RegisterBuiltinVariable("caption_lives", G_caption_lives, S_caption_lives);
    RegisterBuiltinVariable("caption_health", G_caption_health, S_caption_health);
    RegisterBuiltinVariable("fps", G_fps, nullptr);
    RegisterBuiltinVariable("fps_real", G_fps_real, nullptr);
    RegisterBuiltinVariable("current_time", G_current_time, nullptr);
    RegisterBuiltinVariable("current_year", G_current_year, nullptr);
    RegisterBuiltinVariable("current_month", G_current_month, nullptr);
    RegisterBuiltinVariable("current_day", G_current_day, nullptr);
    RegisterBuiltinVariable("current_weekday", G_current_weekday, nullptr);
    RegisterBuiltinVariable("current_hour", G_current_hour, nullptr);
    RegisterBuiltinVariable("current_minute", G_current_minute, nullptr);
    RegisterBuiltinVariable("current_second", G_current_second, nullptr);
    // The four event names read the event state as it is at that moment. The timeline check in
    // TimeLine_Prepare sets the type, number and object too, with the moment's step as the number.
    RegisterBuiltinVariable("event_type", G_event_type, nullptr);
    RegisterBuiltinVariable("event_number", G_event_number, nullptr);
    RegisterBuiltinVariable("event_object", G_event_object, nullptr);
    RegisterBuiltinVariable("event_action", G_event_action, nullptr);
    RegisterBuiltinVariable("secure_mode", G_secure_mode, nullptr);
    // Written values from 0.5 up set the flag and smaller ones clear it, negative ones included.
    // It is the same global that the getter reports, so a script can clear it by writing 0.
    RegisterBuiltinVariable("error_occurred", G_error_occurred, S_error_occurred);
    RegisterBuiltinVariable("error_last", G_error_last, S_error_last);
    RegisterBuiltinVariable("application_surface", G_application_surface, nullptr);
    // Written through a 64-bit conversion, then narrowed to the int32 field; reading widens it
    // again.
    RegisterBuiltinVariable("font_texture_page_size", G_font_texture_page_size, S_font_texture_page_size);
    // Called after the registry has passed to its global part, so the platform names become global
    // variables.
    RegisterPlatformVariables();
}

// The message output is set before anything is registered, so a table that overflows during the
// calls below can already be reported.
void InitBuiltinVariables() {
    // A registration past the table's end is a fault of the program itself: the player sees it in a message box.
    BuiltinVariable_SetMessageOutput([](const char* text) { Platform_ShowMessage(text); });
    // The variable-name registry asks the registry which names are builtin.
    Code_Variable_SetBuiltinLookup(FindBuiltinVariable, BuiltinVariable_NameOrNull);
    // Clears earlier registrations, so a second start does not add each name twice. The provided
    // pairs are kept in a map of their own and are picked up again by the two calls below.
    BuiltinVariable_ResetRegistry();
    RegisterInstanceVariables();
    RegisterGlobalVariables();
}
