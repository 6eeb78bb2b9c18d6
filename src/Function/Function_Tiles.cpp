// The old-style tile builtins over the current room's live tiles, and the surface depth switch.
#include "Function/Function_Tiles.h"
#include "Background/Background_Main.h"
#include "Function/Function_Builtin.h"
#include "Function/Function_Graphics.h"
#include "Room/Room_Class.h"
#include <vector>

// Gives scripts the tile builtins, which work on the tiles of Run_CurrentRoom, and holds the
// switch for surface depth buffers. Scripts name a tile by its id, while the room stores tiles by
// index, so the builtins translate between the two through FindTile. The single-tile getters and
// setters go through TileArg, which raises the error for an unknown id. The layer builtins take a
// depth instead and hand the work to the room. Without a current room nothing is changed.
// InitFunctions_Tiles must run before scripts can call these by name.
bool g_SurfaceDepthEnabled = true;

namespace {
using namespace builtin;

// The tile of the current room with the id of argument 0; null (with the error raised) when there is none.
RoomTile* TileArg(QNValue* args) {
    // A missing room is treated like an unknown id: both give index -1 and the same error.
    CGameRoom* room = Run_CurrentRoom;
    int index = room ? room->FindTile(I(args, 0)) : -1;
    if (index < 0) {
        Error_Report("Tile does not exist.", false);
        return nullptr;
    }
    // This points into the room's own tile array, so callers use it at once and do not keep it
    // past adding or deleting tiles.
    return &room->tiles[index];
}

BUILTIN(tile_add) {
    ARGS(8);
    // A missing background and a missing current room both stop here, with the same message and -1
    // as the value for the script.
    if (!Present(Background_Exists(I(args, 0)) && Run_CurrentRoom, "Background does not exist.", result, -1)) return;
    // Zeroes every field first, so those not set below, the id among them, start from a known
    // value.
    RoomTile t{};
    t.background = I(args, 0);
    t.left = I(args, 1);
    t.top = I(args, 2);
    t.width = I(args, 3);
    t.height = I(args, 4);
    t.x = F(args, 5);
    t.y = F(args, 6);
    t.depth = F(args, 7);
    // Scale, blend and alpha have no arguments here; these values draw the tile at its own size,
    // untinted and opaque.
    t.xscale = t.yscale = 1;
    t.blend = 0xFFFFFF;
    t.alpha = 1;
    t.visible = true;
    int index = Run_CurrentRoom->AddLiveTile(t);
    // AddLiveTile returns an index, but the script must get the id, which is read back from the
    // stored tile because the local one never had it set.
    Real(result, Run_CurrentRoom->tiles[index].id);
}
BUILTIN(tile_delete) {
    ARGS(1);
    // TileArg serves only as the check that raises the error; DeleteTile wants an index, so the id
    // is looked up again.
    if (TileArg(args)) Run_CurrentRoom->DeleteTile(Run_CurrentRoom->FindTile(I(args, 0)));
}
BUILTIN(tile_exists) {
    ARGS(1);
    // Asks the room directly instead of using TileArg, so testing an unknown id raises no error.
    Real(result, Run_CurrentRoom && Run_CurrentRoom->FindTile(I(args, 0)) >= 0 ? 1 : 0);
}
// Each getter evaluates its expression on a local that must be called t. An unknown id raises the
// error and yields 0, which a script cannot tell from a stored 0 except by calling tile_exists.
#define TILE_GETTER(name, expr)                                                                                     \
    BUILTIN(name) {                                                                                                 \
        ARGS(1);                                                                                                    \
        RoomTile* t = TileArg(args);                                                                                \
        Real(result, t ? (double)(expr) : 0.0);                                                                     \
    }
TILE_GETTER(tile_get_x, t->x)
TILE_GETTER(tile_get_y, t->y)
TILE_GETTER(tile_get_left, t->left)
TILE_GETTER(tile_get_top, t->top)
TILE_GETTER(tile_get_width, t->width)
TILE_GETTER(tile_get_height, t->height)
TILE_GETTER(tile_get_depth, t->depth)
TILE_GETTER(tile_get_visible, t->visible ? 1 : 0)
TILE_GETTER(tile_get_xscale, t->xscale)
TILE_GETTER(tile_get_yscale, t->yscale)
TILE_GETTER(tile_get_blend, t->blend)
TILE_GETTER(tile_get_alpha, t->alpha)
TILE_GETTER(tile_get_background, t->background)
#undef TILE_GETTER

BUILTIN(tile_set_position) {
    ARGS(3);
    // The comma joins both assignments into one statement, so both stay under the null test.
    if (RoomTile* t = TileArg(args)) t->x = F(args, 1), t->y = F(args, 2);
}
BUILTIN(tile_set_visible) {
    ARGS(2);
    if (RoomTile* t = TileArg(args)) t->visible = B(args, 1);
}
BUILTIN(tile_set_background) {
    ARGS(2);
    if (RoomTile* t = TileArg(args)) t->background = I(args, 1);
}
BUILTIN(tile_set_region) {
    ARGS(5);
    if (RoomTile* t = TileArg(args)) t->left = I(args, 1), t->top = I(args, 2), t->width = I(args, 3), t->height = I(args, 4);
}
BUILTIN(tile_set_depth) {
    ARGS(2);
    if (RoomTile* t = TileArg(args)) t->depth = F(args, 1);
}
BUILTIN(tile_set_scale) {
    ARGS(3);
    if (RoomTile* t = TileArg(args)) t->xscale = F(args, 1), t->yscale = F(args, 2);
}
BUILTIN(tile_set_blend) {
    ARGS(2);
    if (RoomTile* t = TileArg(args)) t->blend = I(args, 1);
}
BUILTIN(tile_set_alpha) {
    ARGS(2);
    if (RoomTile* t = TileArg(args)) t->alpha = F(args, 1);
}
// Gives the upper bound for tile_get_id: with a count of 3, the indices 0 to 2 are valid.
BUILTIN(tile_get_count) { Real(result, Run_CurrentRoom ? Run_CurrentRoom->tileCount : 0); }
BUILTIN(tile_get_id) {
    ARGS(1);
    CGameRoom* r = Run_CurrentRoom;
    int i = I(args, 0);
    // Turns a position in the tile array into an id; an index outside the array, or no room, gives
    // -1.
    Real(result, (r && i >= 0 && i < r->tileCount) ? r->tiles[i].id : -1);
}
BUILTIN(tile_get_ids) {
    CGameRoom* r = Run_CurrentRoom;
    // With no room or no tiles the result is left as it came in, and no array is made.
    if (!r || r->tileCount <= 0) return;
    if (argc != 0) return Error_Report("Incorrect argument count", false);
    std::vector<double> ids;
    for (int i = 0; i < r->tileCount; i++) ids.push_back(r->tiles[i].id);
    QNValue_SetRealArray(&result, (int)ids.size(), ids.data());
}
BUILTIN(tile_get_ids_at_depth) {
    ARGS(1);
    CGameRoom* r = Run_CurrentRoom;
    if (!r || r->tileCount <= 0) return;
    // The match is exact, so 10.5 does not find tiles at 10. The argument goes through the same F
    // conversion as the depths stored by tile_add and tile_set_depth, so equal script values
    // compare equal.
    double depth = (double)F(args, 0);
    std::vector<double> ids;
    for (int i = 0; i < r->tileCount; i++)
        if ((double)r->tiles[i].depth == depth) ids.push_back(r->tiles[i].id);
    // No tile at that depth: an empty array (not a placeholder id).
    QNValue_SetRealArray(&result, (int)ids.size(), ids.data());
}
BUILTIN(tile_layer_hide) {
    ARGS(1);
    if (Run_CurrentRoom) Run_CurrentRoom->HideTileLayer(F(args, 0));
}
BUILTIN(tile_layer_show) {
    ARGS(1);
    if (Run_CurrentRoom) Run_CurrentRoom->ShowTileLayer(F(args, 0));
}
BUILTIN(tile_layer_delete) {
    ARGS(1);
    if (Run_CurrentRoom) Run_CurrentRoom->DeleteTileLayer(F(args, 0));
}
BUILTIN(tile_layer_shift) {
    ARGS(3);
    if (Run_CurrentRoom) Run_CurrentRoom->ShiftTileLayer(F(args, 0), F(args, 1), F(args, 2));
}
BUILTIN(tile_layer_delete_at) {
    ARGS(3);
    if (Run_CurrentRoom) Run_CurrentRoom->DeleteTileLayerAt(F(args, 0), F(args, 1), F(args, 2));
}
BUILTIN(tile_layer_find) {
    ARGS(3);
    CGameRoom* r = Run_CurrentRoom;
    int i = r ? r->FindTileAt(F(args, 0), F(args, 1), F(args, 2)) : -1;
    // The index is negative whenever there is no room, so r is only followed when it is set.
    Real(result, i >= 0 ? r->tiles[i].id : -1);
}
BUILTIN(tile_layer_depth) {
    ARGS(2);
    if (Run_CurrentRoom) Run_CurrentRoom->SetTileLayerDepth(F(args, 0), F(args, 1));
}
BUILTIN(surface_depth_disable) {
    ARGS(1);
    // The builtin speaks of disabling while the flag means enabled, so the value is inverted here
    // and again in the getter: passing true stores false, and the getter then returns 1.
    g_SurfaceDepthEnabled = !B(args, 0);
}
BUILTIN(surface_get_depth_disable) { Real(result, g_SurfaceDepthEnabled ? 0 : 1); }
} // namespace

void InitFunctions_Tiles() {
// The name is used twice, as the script's string and as the F_ function: REG(tile_add, 8, 0)
// registers "tile_add" with F_tile_add and 8 arguments. The count should agree with the ARGS check
// in the body.
#define REG(name, n, flag) Code_Function_Register(#name, F_##name, n, flag)
    REG(tile_add, 8, 0);
    REG(tile_delete, 1, 0);
    REG(tile_exists, 1, 0);
    REG(tile_get_x, 1, 0);
    REG(tile_get_y, 1, 0);
    REG(tile_get_left, 1, 0);
    REG(tile_get_top, 1, 0);
    REG(tile_get_width, 1, 0);
    REG(tile_get_height, 1, 0);
    REG(tile_get_depth, 1, 0);
    REG(tile_get_visible, 1, 0);
    REG(tile_get_xscale, 1, 0);
    REG(tile_get_yscale, 1, 0);
    REG(tile_get_blend, 1, 0);
    REG(tile_get_alpha, 1, 0);
    REG(tile_get_background, 1, 0);
    REG(tile_set_position, 3, 0);
    REG(tile_set_visible, 2, 0);
    REG(tile_set_background, 2, 0);
    REG(tile_set_region, 5, 0);
    REG(tile_set_depth, 2, 0);
    REG(tile_set_scale, 3, 0);
    REG(tile_set_blend, 2, 1);
    REG(tile_set_alpha, 2, 0);
    REG(tile_get_count, 0, 0);
    REG(tile_get_id, 1, 0);
    REG(tile_get_ids, 0, 0);
    REG(tile_get_ids_at_depth, 1, 0);
    REG(tile_layer_hide, 1, 0);
    REG(tile_layer_show, 1, 0);
    REG(tile_layer_delete, 1, 0);
    REG(tile_layer_shift, 3, 0);
    REG(tile_layer_delete_at, 3, 0);
    REG(tile_layer_find, 3, 0);
    REG(tile_layer_depth, 2, 0);
    REG(surface_depth_disable, 1, 1);
    REG(surface_get_depth_disable, 0, 1);
#undef REG
}
