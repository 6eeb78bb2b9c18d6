// The builtin variables of the room being run: its size, caption, speed and persistence, its backgrounds and
// views, an instance's depth and layer, and the room index with the first and last rooms. The registry
// (Variable/Variable_BuiltIn.cpp) takes them in its own order.
#include "Room/Room_Variables.h"
#include "Code/VM_Error.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Support/Support_Various.h"
#include "Base/Base_Common.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_BuiltIn.h"
#include <cmath>
#include <cstdio>
#include <cstring>

// Script-visible room variables are served here by getter and setter pairs that mostly work
// straight on the running room, with no copy in between. A getter puts its result in out; a setter
// converts v, stores it and reports whether the write was accepted. Without a room, the getters of
// room fields give 0 or an empty text and their setters accept the value and drop it. Depth, layer
// and room do more than store a field: they also notify the layer code, queue the instance or
// record a room change. Room_ProvideVariables ties each pair to its script name, and a variable
// has to be listed there to be reachable by that name.
double Room_GameSpeed() {
    // The timer is asked before the room is looked at, so with this data the rate does not depend
    // on a room being there.
    if (IsVersion2) return FrameRateTimer_GetFPS();
    return Run_CurrentRoom ? Run_CurrentRoom->speed : 0;
}

namespace {
using namespace builtin_access;

// Fetched anew at each use and possibly null, so the accessors below test it before they reach
// into the room.
inline CGameRoom* Room() { return Run_CurrentRoom; }

IG(G_depth) return Real(out, i->depth); END
IS(S_depth)
    float d = Flt(v);
    // Writing the depth already held ends here: the layers are not told and nothing is queued.
    if (d == i->depth) return true;
    // Stored before the layer call, which is handed only the room and the instance and not the new
    // number.
    i->depth = d;
    Layer_InstanceDepthChanged(Run_CurrentRoom, i);
    // The unique push is used because a script may set the depth of one instance many times over.
    PendingArray_PushUnique(&DepthChangeArray, i);
    return true;
END

// The layer an instance is on; automatic layers, made for a depth, are not named to scripts.
IG(G_layer)
    RoomLayer* l = i->onLayer ? Layer_FindById(Run_CurrentRoom, i->layerId) : nullptr;
    // -1 also stands for an instance whose onLayer is 0 and for a layer id that the current room
    // no longer has.
    return Real(out, l && !l->automatic ? l->id : -1);
END
IS(S_layer)
    Layer_RemoveInstance(Run_CurrentRoom, i);
    // Cut towards zero, not rounded as most numbers here are: 3.9 gives layer 3 and -0.5 gives
    // layer 0.
    i->layerId = TruncToInt32(std::trunc(Num(v)));
    // If no layer has the new id, this stays 0 and G_layer answers -1, although layerId keeps the
    // number asked for.
    i->onLayer = 0;
    if (RoomLayer* l = Layer_FindById(Run_CurrentRoom, i->layerId)) Layer_AddInstance(Run_CurrentRoom, l, i);
    return true;
END

GG(G_room) return Real(out, g_RunVars.roomIndex); END
GS(S_room)
    int32_t r = Rounded(v);
    // Only a request is recorded. g_RunVars.roomIndex is left alone, so reading room straight
    // afterwards still gives the old index.
    Run_RoomChangeRequest = r;
    g_RunVars.transitionKind = 0;
    if (!Room_Exists(r)) {
        char text[64];
        // The longest number, -2147483648, makes a text of 35 characters and its zero, which fits
        // the 64 bytes.
        std::snprintf(text, sizeof text, "Unexisting room number: %d", r);
        Error_Report(text, true);
        // Replaces the index that has no room once the report returns, so that it does not stay
        // behind as the request.
        Run_RoomChangeRequest = -400;
    }
    return true;
END
GG(G_room_first) return Real(out, Room_GetFirst()); END
GG(G_room_last) return Real(out, Room_GetLast()); END

GG(G_room_width) return Real(out, Room() ? Room()->width : 0); END
GS(S_room_width) if (Room()) Room()->width = Rounded(v); return true; END
GG(G_room_height) return Real(out, Room() ? Room()->height : 0); END
GS(S_room_height) if (Room()) Room()->height = Rounded(v); return true; END
GG(G_room_caption) return Text(out, Room() && Room()->caption ? Room()->caption : ""); END
GS(S_room_caption)
    if (!Room()) return true;
    MemoryManager::Free(Room()->caption);
    // When the value yields no text the caption stays null, which G_room_caption reads as an empty
    // text.
    Room()->caption = nullptr;
    if (const char* t = QNValue_GetCString(v)) {
        size_t n = std::strlen(t);
        // The room owns its caption, a private copy from MemoryManager, since the next write frees
        // it there. The extra byte is for the closing zero: "hi" takes 3.
        Room()->caption = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
        std::memcpy(Room()->caption, t, n + 1);
    }
    return true;
END
// With layer-format data the game runs at the frame-rate timer's rate, which room_speed reads and sets (the number
// itself, not rounded); older games run at the room's speed.
GG(G_room_speed) return Real(out, Room_GameSpeed()); END
GS(S_room_speed)
    int32_t n = Rounded(v);
    // The test is on the rounded number, so 0.4 counts as 0 and is refused.
    if (n < 1) {
        Error_Report("Trying to set the room speed to a value <= 0.", false);
        // The one setter here that returns false; the speed in force is left untouched.
        return false;
    }
    // Writing 29.97 hands 29.97 to the timer, while an older game's room gets 30.
    if (IsVersion2) FrameRateTimer_SetTarget(Num(v));
    else if (Room()) Room()->speed = n;
    return true;
END
GG(G_room_persistent) return Real(out, Room() && Room()->persistent ? 1 : 0); END
GS(S_room_persistent) if (Room()) Room()->persistent = Flag(v); return true; END
GG(G_background_color) return Real(out, Room() ? (uint32_t)Room()->colour : 0); END
GS(S_background_color) if (Room()) Room()->colour = Rounded(v); return true; END
GG(G_background_showcolor) return Real(out, Room() && Room()->showColour ? 1 : 0); END
GS(S_background_showcolor) if (Room()) Room()->showColour = Flag(v); return true; END

#define BG_FIELD(var, expr, set)                                                                              \
    GG(G_background_##var) if (!Room()) return Real(out, 0); RoomBackground& b = Room()->backgrounds[Slot8(index)]; \
    return Real(out, expr); END                                                                               \
    GS(S_background_##var) if (!Room()) return true; RoomBackground& b = Room()->backgrounds[Slot8(index)]; set; \
    return true; END
BG_FIELD(visible, b.visible, b.visible = Flag(v))
BG_FIELD(foreground, b.foreground, b.foreground = Flag(v))
BG_FIELD(index, b.index, b.index = Rounded(v))
BG_FIELD(x, b.x, b.x = Flt(v))
BG_FIELD(y, b.y, b.y = Flt(v))
BG_FIELD(htiled, b.htiled, b.htiled = Flag(v))
BG_FIELD(vtiled, b.vtiled, b.vtiled = Flag(v))
BG_FIELD(xscale, b.xscale, b.xscale = Flt(v))
BG_FIELD(yscale, b.yscale, b.yscale = Flt(v))
BG_FIELD(hspeed, b.hspeed, b.hspeed = Flt(v))
BG_FIELD(vspeed, b.vspeed, b.vspeed = Flt(v))
BG_FIELD(blend, b.blend, b.blend = Rounded(v))
BG_FIELD(alpha, b.alpha, b.alpha = Flt(v))
GG(G_background_width)
    int32_t w = 0, h = 0;
    // The size is that of the background the slot shows, without the slot's scale. It stays 0 when
    // there is no room or the hook is not set.
    if (Room() && g_pfnBackgroundSize) g_pfnBackgroundSize(Room()->backgrounds[Slot8(index)].index, &w, &h);
    return Real(out, w);
END
GG(G_background_height)
    int32_t w = 0, h = 0;
    // Asked again at each read, so a change of background_index shows at once.
    if (Room() && g_pfnBackgroundSize) g_pfnBackgroundSize(Room()->backgrounds[Slot8(index)].index, &w, &h);
    return Real(out, h);
END
GG(G_view_enabled) return Real(out, Room() && Room()->viewsEnabled ? 1 : 0); END
GS(S_view_enabled) if (Room()) Room()->viewsEnabled = Flag(v); return true; END

#define VIEW_FIELD(var, expr, set)                                                                          \
    GG(G_view_##var) if (!Room()) return Real(out, 0); RoomView& w = Room()->views[Slot8(index)];          \
    return Real(out, expr); END                                                                             \
    GS(S_view_##var) if (!Room()) return true; RoomView& w = Room()->views[Slot8(index)]; set; return true; END
VIEW_FIELD(visible, w.visible, w.visible = Flag(v))
VIEW_FIELD(xview, w.xview, w.xview = Flt(v))
VIEW_FIELD(yview, w.yview, w.yview = Flt(v))
VIEW_FIELD(wview, w.wview, w.wview = Flt(v))
VIEW_FIELD(hview, w.hview, w.hview = Flt(v))
VIEW_FIELD(xport, w.xport, w.xport = Rounded(v))
VIEW_FIELD(yport, w.yport, w.yport = Rounded(v))
VIEW_FIELD(wport, w.wport, w.wport = Rounded(v))
VIEW_FIELD(hport, w.hport, w.hport = Rounded(v))
VIEW_FIELD(angle, w.angle, w.angle = Flt(v))
VIEW_FIELD(hborder, w.hborder, w.hborder = Rounded(v))
VIEW_FIELD(vborder, w.vborder, w.vborder = Rounded(v))
VIEW_FIELD(hspeed, w.hspeed, w.hspeed = Rounded(v))
VIEW_FIELD(vspeed, w.vspeed, w.vspeed = Rounded(v))
VIEW_FIELD(object, w.object, w.object = Rounded(v))
VIEW_FIELD(surface_id, w.surfaceId, w.surfaceId = Rounded(v))
VIEW_FIELD(camera, w.cameraId, w.cameraId = Rounded(v))
} // namespace

// The order of these calls does not matter, as the registry arranges the variables itself. A null
// setter is given where there is no function to write the variable.
void Room_ProvideVariables() {
    BuiltinVariable_Provide("depth", G_depth, S_depth);
    BuiltinVariable_Provide("layer", G_layer, S_layer);
    BuiltinVariable_Provide("room", G_room, S_room);
    BuiltinVariable_Provide("room_first", G_room_first, nullptr);
    BuiltinVariable_Provide("room_last", G_room_last, nullptr);
    BuiltinVariable_Provide("room_width", G_room_width, S_room_width);
    BuiltinVariable_Provide("room_height", G_room_height, S_room_height);
    BuiltinVariable_Provide("room_caption", G_room_caption, S_room_caption);
    BuiltinVariable_Provide("room_speed", G_room_speed, S_room_speed);
    BuiltinVariable_Provide("room_persistent", G_room_persistent, S_room_persistent);
    // The getter casts the colour to unsigned, so 0xFF000000 reads as 4278190080 and not as a
    // negative number.
    BuiltinVariable_Provide("background_color", G_background_color, S_background_color);
    BuiltinVariable_Provide("background_showcolor", G_background_showcolor, S_background_showcolor);
    // Both spellings share the same functions, so what is written through one is read through the
    // other.
    BuiltinVariable_Provide("background_colour", G_background_color, S_background_color);
    BuiltinVariable_Provide("background_showcolour", G_background_showcolor, S_background_showcolor);
    // The functions of the background slots come from BG_FIELD, except for width and height; a new
    // field needs a line there and one here.
    BuiltinVariable_Provide("background_visible", G_background_visible, S_background_visible);
    BuiltinVariable_Provide("background_foreground", G_background_foreground, S_background_foreground);
    BuiltinVariable_Provide("background_index", G_background_index, S_background_index);
    BuiltinVariable_Provide("background_x", G_background_x, S_background_x);
    BuiltinVariable_Provide("background_y", G_background_y, S_background_y);
    // Width and height have no setter because they are looked up from the background and not
    // stored in the slot.
    BuiltinVariable_Provide("background_width", G_background_width, nullptr);
    BuiltinVariable_Provide("background_height", G_background_height, nullptr);
    BuiltinVariable_Provide("background_htiled", G_background_htiled, S_background_htiled);
    BuiltinVariable_Provide("background_vtiled", G_background_vtiled, S_background_vtiled);
    BuiltinVariable_Provide("background_xscale", G_background_xscale, S_background_xscale);
    BuiltinVariable_Provide("background_yscale", G_background_yscale, S_background_yscale);
    BuiltinVariable_Provide("background_hspeed", G_background_hspeed, S_background_hspeed);
    BuiltinVariable_Provide("background_vspeed", G_background_vspeed, S_background_vspeed);
    BuiltinVariable_Provide("background_blend", G_background_blend, S_background_blend);
    BuiltinVariable_Provide("background_alpha", G_background_alpha, S_background_alpha);
    // One switch for the whole room, whereas the view variables after it pick a view by index.
    BuiltinVariable_Provide("view_enabled", G_view_enabled, S_view_enabled);
    BuiltinVariable_Provide("view_visible", G_view_visible, S_view_visible);
    BuiltinVariable_Provide("view_xview", G_view_xview, S_view_xview);
    BuiltinVariable_Provide("view_yview", G_view_yview, S_view_yview);
    BuiltinVariable_Provide("view_wview", G_view_wview, S_view_wview);
    BuiltinVariable_Provide("view_hview", G_view_hview, S_view_hview);
    // The port fields are rounded on writing, unlike the view's position and size above: 10.6
    // arrives here as 11.
    BuiltinVariable_Provide("view_xport", G_view_xport, S_view_xport);
    BuiltinVariable_Provide("view_yport", G_view_yport, S_view_yport);
    BuiltinVariable_Provide("view_wport", G_view_wport, S_view_wport);
    BuiltinVariable_Provide("view_hport", G_view_hport, S_view_hport);
    BuiltinVariable_Provide("view_angle", G_view_angle, S_view_angle);
    BuiltinVariable_Provide("view_hborder", G_view_hborder, S_view_hborder);
    BuiltinVariable_Provide("view_vborder", G_view_vborder, S_view_vborder);
    // View speeds are rounded too, so 0.4 becomes 0, while background_hspeed is written through
    // Flt.
    BuiltinVariable_Provide("view_hspeed", G_view_hspeed, S_view_hspeed);
    BuiltinVariable_Provide("view_vspeed", G_view_vspeed, S_view_vspeed);
    // The object, surface and camera numbers are stored as given after rounding; the setters do
    // not look up whether they exist.
    BuiltinVariable_Provide("view_object", G_view_object, S_view_object);
    BuiltinVariable_Provide("view_surface_id", G_view_surface_id, S_view_surface_id);
    BuiltinVariable_Provide("view_camera", G_view_camera, S_view_camera);
}
