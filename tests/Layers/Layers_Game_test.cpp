// The layer test game (game/): a layer-format room packed by kxform, started and drawn through its layers and
// the cameras of its two views (the frame must match its committed image pixel for pixel), with the view and
// camera builtins and values at the limits.
#include "../TestSupport/LayerGameFixture.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Room/Room_LayerDraw.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Background/Background_Class.h"
#include "Code/Code_Object.h"
#include "Room/Room_GUI.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Run/Run_Error.h"
#include "Run/Run_GameSave.h"
#include "Run/Run_Loop.h"
#include "Function/Function_Resources.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

CompiledGameLink* LayerGame_FillLink(CompiledGameLink* link);

namespace {
int g_layerWalkCount = 0;
CInstance* g_layerWalkSelf = nullptr;
std::vector<bool> g_layerWalkShaded; // whether a shader was set at each run of the counting script

class LayerGame : public LayerGameTest {
protected:
    LayerGame() : LayerGameTest(LayerGame_FillLink) {}
    // The room drawn into the application surface, and that surface's pixels read back (ARGB, rows top first).
    struct Frame {
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
    };
    Frame DrawnFrame() {
        DrawRoom();
        GraphicsFlush();
        Frame f;
        f.w = GR_Surface_GetWidth(g_ApplicationSurface);
        f.h = GR_Surface_GetHeight(g_ApplicationSurface);
        uint32_t* px = GR_Surface_ReadPixels(g_ApplicationSurface, 0, 0, f.w, f.h);
        f.pixels.assign(px, px + (size_t)f.w * f.h);
        MEM_FREE(px);
        return f;
    }
    // The game's layer_count script counts its runs through this.
    void RegisterMore() override {
        int id = -1;
        if (!Code_Function_Find("layer_walk_count", &id))
            Code_Function_RegisterTakingObjects("layer_walk_count", [](QNValue&, CInstance* self, CInstance*, int, QNValue*) {
                ++g_layerWalkCount;
                g_layerWalkSelf = self;
                g_layerWalkShaded.push_back(GR_Shader_Current() != nullptr);
            }, 0, 1);
    }
};
} // namespace

// A layer's script that destroys its layer and makes another in its place (its record serves the new one) leaves
// the walk over the room's layers as it was: every layer the room had is drawn once, the new one from the next
// frame on, and a begin script of the frame's deepest layer runs once a frame.
TEST_F(LayerGame, ALayerRemadeByItsOwnScriptLeavesTheDrawWalkAsItWas) {
    StartRoom();
    Call("layer_script_begin", {"Background", Script_Find("layer_count")});
    Call("layer_script_end", {"Tiles", Script_Find("layer_count")});
    g_layerWalkCount = 0;
    DrawRoom(); // every walk of the frame (each view's draw events) runs both scripts once
    const int perFrame = g_layerWalkCount;
    ASSERT_GT(perFrame, 0);
    Call("layer_script_begin", {"Front", Script_Find("layer_rebuild")});
    // The new Front, deepest from then on, remakes itself first in each walk, and the rest are walked once.
    for (int frame = 0; frame < 3; ++frame) {
        g_layerWalkCount = 0;
        DrawRoom();
        EXPECT_EQ(g_layerWalkCount, perFrame) << frame;
    }
    // The same with more layers than the walk holds in place.
    for (int k = 0; k < 40; ++k) Call("layer_create", {2000 + k});
    g_layerWalkCount = 0;
    DrawRoom();
    EXPECT_EQ(g_layerWalkCount, perFrame);
    EXPECT_TRUE(ErrorLog::Texts().empty());
    RoomLayer* front = Layer_FindById(Run_CurrentRoom, (int32_t)Call("layer_get_id", {"Front"}).Num());
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->depth, 5000);
    EXPECT_EQ(Run_CurrentRoom->layers.tail, front);
}

// A layer's shader is reset after the layer on every way out of it: also when the layer's own begin script destroys
// it, which ends that layer's drawing early.
TEST_F(LayerGame, ALayerShaderIsResetWhenTheLayersScriptDestroysIt) {
    StartRoom();
    const int shader = GR_Shader_FindByName("sh_plain");
    ASSERT_GE(shader, 0);
    Call("layer_shader", {"Front", shader});
    DrawRoom();
    EXPECT_EQ(GR_Shader_Current(), nullptr);
    Call("layer_shader", {"Front", shader});
    Call("layer_script_begin", {"Front", Script_Find("layer_rebuild")});
    DrawRoom();
    EXPECT_EQ(GR_Shader_Current(), nullptr);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// A layer with a shader and both scripts but no elements: in each walk the shader is set, both scripts run under
// it, and the shader is reset after.
TEST_F(LayerGame, AnEmptyLayerStillSetsItsShaderAndRunsBothScripts) {
    StartRoom();
    const int shader = GR_Shader_FindByName("sh_plain");
    ASSERT_GE(shader, 0);
    double layer = Call("layer_create", {-20, "Empty"}).Num();
    Call("layer_shader", {layer, shader});
    Call("layer_script_begin", {layer, Script_Find("layer_count")});
    Call("layer_script_end", {layer, Script_Find("layer_count")});
    g_layerWalkCount = 0;
    g_layerWalkShaded.clear();
    DrawRoom();
    ASSERT_GT(g_layerWalkCount, 0);
    EXPECT_EQ(g_layerWalkCount % 2, 0) << "a begin and an end script in each walk";
    EXPECT_EQ(g_layerWalkShaded, std::vector<bool>(g_layerWalkCount, true));
    EXPECT_EQ(GR_Shader_Current(), nullptr);
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

// A view that starts left of a tilemap draws from its first column, as a view over the map's left part does; one
// beyond the map's right edge draws no column.
TEST_F(LayerGame, ATilemapDrawsOnlyTheColumnsAViewReaches) {
    StartRoom();
    CGameRoom* room = Run_CurrentRoom;
    for (RoomLayer* l = room->layers.head; l; l = l->next) l->visible = l->name == "Tiles";
    const int surface = GR_Surface_Create(160, 120, -1);
    ASSERT_GE(surface, 0);
    auto drawn = [&](int left, int64_t* calls) {
        GR_Surface_SetTarget(0, surface);
        GR_Draw_Clear(0xFF000000u);
        GR_Transform_SetView2D((float)left, 0, 160, 120, 0);
        const int32_t rect[4] = {left, 0, left + 160, 120};
        const int64_t before = DebugOverlay_DrawCallCount;
        Layer_DrawAll(room, rect);
        GraphicsFlush();
        *calls = DebugOverlay_DrawCallCount - before;
        GR_Surface_ResetTarget();
        uint32_t* px = GR_Surface_ReadPixels(surface, 0, 0, 160, 120);
        std::vector<uint32_t> v(px, px + 160 * 120);
        MEM_FREE(px);
        return v;
    };
    int64_t calls = 0;
    const std::vector<uint32_t> atZero = drawn(0, &calls);
    ASSERT_GT(calls, 0);
    const std::vector<uint32_t> leftOf = drawn(-100, &calls);
    int differ = 0, lit = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 60; ++x) {
            differ += leftOf[(size_t)y * 160 + 100 + x] != atZero[(size_t)y * 160 + x];
            lit += atZero[(size_t)y * 160 + x] != 0xFF000000u;
        }
    EXPECT_GT(lit, 0);
    EXPECT_EQ(differ, 0) << "the map's left part seen from a view that starts left of it";
    drawn(room->width + 50, &calls);
    EXPECT_EQ(calls, 0) << "beyond the map's right edge";
    GR_Surface_Free(surface, false);
}

// A stretched background is drawn at the scale that makes its sprite as large as the room: the same frame as the
// sprite drawn at those scales outright.
TEST_F(LayerGame, AStretchedBackgroundTakesTheRoomsSize) {
    StartRoom();
    CGameRoom* room = Run_CurrentRoom;
    CSprite* s = Sprite_Get(Sprite_Find("spr_bg"));
    ASSERT_NE(s, nullptr);
    double layer = Call("layer_create", {-100}).Num();
    double bg = Call("layer_background_create", {layer, Sprite_Find("spr_bg")}).Num();
    Call("layer_background_stretch", {bg, 1});
    const std::vector<uint32_t> stretched = DrawnFrame().pixels;
    Call("layer_background_stretch", {bg, 0});
    Call("layer_background_xscale", {bg, (double)room->width / s->width});
    Call("layer_background_yscale", {bg, (double)room->height / s->height});
    EXPECT_TRUE(DrawnFrame().pixels == stretched);
    Call("layer_background_xscale", {bg, 1});
    Call("layer_background_yscale", {bg, 1});
    EXPECT_FALSE(DrawnFrame().pixels == stretched);
}

TEST_F(LayerGame, KxformWritesLayersTilesetsAndViewCameras) {
    ASSERT_TRUE(IsVersion2);
    CGameRoom* data = Room_Get(0);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->layers.count, 5);
    // Ascending depth from the head: Front 0, Instances 100, Assets 300, Tiles 500, Background 1000.
    std::vector<std::string> names;
    for (RoomLayer* l = data->layers.head; l; l = l->next) names.push_back(l->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Front", "Instances", "Assets", "Tiles", "Background"}));
    RoomLayer* assets = Layer_FindByName(data, "Assets");
    ASSERT_EQ(assets->count, 3);
    EXPECT_EQ(assets->head->kind, LAYER_ELEMENT_SPRITE); // sprites in reverse file order, then the tile
    EXPECT_FALSE(assets->head->named);
    EXPECT_EQ(assets->head->next->name, "tree");
    EXPECT_EQ(assets->tail->kind, LAYER_ELEMENT_TILE);
    LayerElement* map = Layer_FindByName(data, "Tiles")->head;
    ASSERT_EQ(map->kind, LAYER_ELEMENT_TILEMAP);
    EXPECT_EQ(map->width, 20);
    EXPECT_EQ(map->tiles[1], 0x10000001u);
    CBackground* tiles = Background_Get(map->tileset);
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->tileWidth, 16);
    EXPECT_EQ(tiles->tileCount, 4);
    EXPECT_EQ(tiles->columns, 4);
    // Every view of the room has a camera of its own, besides the default camera.
    EXPECT_NE(data->views[0].cameraId, -1);
    EXPECT_NE(data->views[0].cameraId, data->views[1].cameraId);
    EXPECT_NE(data->views[0].cameraId, g_DefaultCameraId);
    EXPECT_TRUE(data->viewsEnabled);
}

TEST_F(LayerGame, TheRoomDrawsThroughItsLayersAndTwoFollowingCameras) {
    StartRoom();
    CGameRoom* room = Run_CurrentRoom;
    // The running copy's views have cameras of their own, which follow their instances.
    ASSERT_NE(room->views[0].cameraId, Room_Get(0)->views[0].cameraId);
    CInstance* front = nullptr;
    for (CInstance* i = room->activeList.head; i; i = i->next)
        if (i->layerId == Call("layer_get_id", {"Front"}).Num()) front = i;
    ASSERT_NE(front, nullptr);
    EXPECT_FLOAT_EQ(front->depth, 0);
    Call("layer_script_begin", {"Front", Script_Find("front_begin")});
    DrawRoom();
    GraphicsFlush();
    CCamera* left = CCameraManager::GetCamera(room->views[0].cameraId);
    CCamera* right = CCameraManager::GetCamera(room->views[1].cameraId);
    EXPECT_FLOAT_EQ(left->viewX, 0);  // centred on x = 40, held inside the room
    EXPECT_FLOAT_EQ(right->viewX, 202); // the foe at 250 keeps 32 pixels of border to the right edge
    // Putting the application surface back shows the back buffer through the default camera.
    EXPECT_EQ(CCameraManager::GetActiveCamera(), CCameraManager::GetCamera(g_DefaultCameraId));
    ExpectGolden(g_ApplicationSurface, "layers_room", "Layers");
}

TEST_F(LayerGame, AVectorSpriteDrawsGradientsABitmapFillAndClipLayers) {
    // kxform's kind-1 record: the size, box and mask come from the vector data (the record asks for precise).
    CSprite* s = Sprite_Get(Sprite_Find("spr_shapes"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, SPRITE_KIND_VECTOR);
    EXPECT_TRUE(s->vectorFromDataFile);
    EXPECT_EQ(s->frameCount, 2);
    EXPECT_EQ(s->width, 64);
    EXPECT_EQ(s->bboxRight, 64);
    EXPECT_EQ(s->MaskCount(), 1);
    EXPECT_EQ(s->xOrigin, 32);
    int spr = Sprite_Find("spr_shapes");
    int target = GR_Surface_Create(160, 120, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target));
    GR_Draw_Clear(0x303030);
    // Frame 0: a linear gradient square, a clip disc over a radial disc and a checker band, an outline; frame 1:
    // the band tinted, a half-size radial disc and the outline.
    Call("draw_sprite", {spr, 0, 40, 40});
    Call("draw_sprite_ext", {spr, 1, 118, 40, 1, 1, 0, 0xFFFFFF, 1});
    // Anti-aliased, smaller, turned and tinted; then stretched and tiled copies.
    Call("draw_enable_swf_aa", {1});
    Call("draw_sprite_ext", {spr, 0, 30, 95, 0.5, 0.5, 30, 0xA0FFFF, 1});
    Call("draw_sprite_stretched", {spr, -1, 52, 76, 40, 40});
    Call("draw_enable_swf_aa", {0});
    // draw_shape: the clip disc opens a layer (depths up to 3) that masks the checker band, then -2 closes it.
    Call("draw_shape", {spr, -1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1});
    Call("draw_shape", {spr, 1, 1, 3, 104, 76, 0.6, 0.6, 0, 0xFFFFFF, 0, 1});
    Call("draw_shape", {spr, 4, 2, 0, 104, 76, 0.6, 0.6, 0, 0xFFFFFF, 0, 1});
    Call("draw_shape", {spr, -2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1});
    Call("draw_shape", {spr, 5, 4, 0, 104, 76, 0.6, 0.6, 0, 0x4040FF, 0, 1});
    GraphicsFlush();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    ExpectGolden(target, "vector_sprite", "Layers");
    GR_Surface_Free(target, true);
}

// An image index far outside the integer range (a script may set any number) draws the frame the sprite wraps
// it to, for instances on layers and for sprite and background elements alike.
TEST_F(LayerGame, ImageIndicesBeyondTheIntegerRangeDrawAWrappedFrame) {
    StartRoom();
    CGameRoom* room = Run_CurrentRoom;
    std::vector<double> sprites, backgrounds;
    for (RoomLayer* l = room->layers.head; l; l = l->next)
        for (LayerElement* e = l->head; e; e = e->next) {
            if (e->kind == LAYER_ELEMENT_SPRITE) sprites.push_back(e->id);
            if (e->kind == LAYER_ELEMENT_BACKGROUND) backgrounds.push_back(e->id);
        }
    ASSERT_FALSE(sprites.empty());
    ASSERT_FALSE(backgrounds.empty());
    auto drawWith = [&](const std::vector<float>& indices) {
        size_t k = 0;
        for (CInstance* i = room->activeList.head; i; i = i->next) {
            i->imageIndex = indices[k++ % indices.size()];
            i->imageSpeed = 0;
        }
        for (double e : sprites)
            Call("layer_sprite_index", {e, (double)indices[k++ % indices.size()]});
        for (double e : backgrounds)
            Call("layer_background_index", {e, (double)indices[k++ % indices.size()]});
        return DrawnFrame().pixels;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Every sprite of the room has one frame: any index wraps to frame 0.
    std::vector<uint32_t> huge = drawWith({1e30f, -1e30f, inf, -inf, std::nanf(""), 3e9f});
    std::vector<uint32_t> first = drawWith({0});
    EXPECT_TRUE(huge == first);
}

// The view and camera builtins as scripts call them: views of the current room, cameras made, changed, read
// and destroyed, with their argument checks; a begin script that destroys its own camera leaves the view
// drawn as the default camera shows it.
TEST_F(LayerGame, ViewAndCameraBuiltins) {
    StartRoom();
    CGameRoom* room = Run_CurrentRoom;
    // Views: an index outside 0..7 addresses view 0 in the setters; values are rounded to the nearest integer
    // and held to the integer range.
    Call("view_set_xport", {9, 12.6});
    EXPECT_EQ(room->views[0].xport, 13);
    Call("view_set_wport", {1, 1e30});
    EXPECT_EQ(room->views[1].wport, 2147483647);
    Call("view_set_hport", {1, -std::numeric_limits<double>::infinity()});
    EXPECT_EQ(Call("view_get_hport", {1}).Num(), -2147483648.0);
    Call("view_set_yport", {1, 3e9});
    EXPECT_EQ(room->views[1].yport, 2147483647);
    Call("view_set_wport", {1, 80});
    Call("view_set_hport", {1, 120});
    Call("view_set_yport", {1, 0});
    Call("view_set_xport", {0, 0});
    // A view getter without its index is refused; it reads nothing.
    ErrorLog::Texts().clear();
    Result none = Call("view_get_xport");
    EXPECT_EQ(none.Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_TRUE(ErrorLog::Has("view_get_xport() - wrong number of arguments"));
    Call("layer_set_target_room");
    EXPECT_TRUE(ErrorLog::Has("layer_set_target_room() - wrong number of arguments"));
    EXPECT_EQ(Call("layer_get_target_room").Num(), -1);

    // Cameras: created with a view, changed and read; wrong counts give the builtin's own error (shown, not
    // fatal) and the default.
    RunnerSwitches saved = g_Switches;
    g_Switches.noErrors = true;
    double cam = Call("camera_create_view", {10, 20, 80, 60}).Num();
    ASSERT_GE(cam, 0);
    EXPECT_EQ(Call("camera_get_view_speed_x", {cam}).Num(), -1);
    EXPECT_EQ(Call("camera_get_view_target", {cam}).Num(), -1);
    Call("camera_set_view_pos", {cam, 5, 6});
    EXPECT_EQ(Call("camera_get_view_x", {cam}).Num(), 5);
    EXPECT_EQ(Call("camera_get_view_height", {cam}).Num(), 60);
    ErrorLog::Texts().clear();
    EXPECT_EQ(Call("camera_get_view_x", {cam, 1}).Num(), -1);
    EXPECT_STREQ(Error_LastText(), "camera_get_view_x() - wrong number of arguments");
    EXPECT_EQ(Call("camera_create_view", {1, 2, 3}).Num(), -1);
    EXPECT_STREQ(Error_LastText(), "camera_create_view() - must have at least 4 arguments");
    g_Switches = saved;
    Error_ResetState();
    Call("camera_set_view_mat", {cam, 3});
    EXPECT_TRUE(ErrorLog::Has("camera_set_view_mat() - array invalid (has it been created properly?)"));
    Result short_;
    double few[4] = {1, 0, 0, 1};
    QNValue_SetRealArray(&short_.v, 4, few);
    Call("camera_set_proj_mat", {cam, Arg::Value(short_.v)});
    EXPECT_TRUE(ErrorLog::Has("camera_set_proj_mat() - must be 16 entries in array"));
    EXPECT_EQ(Call("camera_get_view_mat", {9999}).Num(), -1);
    EXPECT_EQ(Call("camera_get_view_mat", {cam}).Kind(), (uint32_t)VALUE_ARRAY);

    // Destroying the active camera leaves none active.
    CCameraManager::SetActive((int)cam);
    EXPECT_EQ(Call("camera_get_active").Num(), cam);
    Call("camera_destroy", {cam});
    EXPECT_EQ(Call("camera_get_active").Num(), -1);
    EXPECT_EQ(Call("camera_get_view_x", {cam}).Num(), -1);

    // A room's viewport reads as five numbers; a room index that names nothing reads as five zeros.
    int id = -1;
    if (!Code_Function_Find("room_get_viewport", &id)) InitFunctions_Resources();
    Call("room_set_viewport", {Run_CurrentRoomIndex(), 1, 1, 7, 8, 90, 60});
    std::vector<double> port, none5;
    for (int roomIndex : {Run_CurrentRoomIndex(), 999, -1}) {
        Result r = Call("room_get_viewport", {roomIndex, 1});
        ASSERT_EQ(r.Kind(), (uint32_t)VALUE_ARRAY) << roomIndex;
        std::vector<double> v;
        for (int i = 0; QNArray_GetElementPtr(&r.v, i); ++i) v.push_back(ValueToReal(QNArray_GetElementPtr(&r.v, i)));
        if (roomIndex == Run_CurrentRoomIndex()) port = v;
        else EXPECT_EQ(v, std::vector<double>(5, 0.0)) << roomIndex;
    }
    EXPECT_EQ(port, (std::vector<double>{1, 7, 8, 90, 60}));

    // A begin script that destroys the camera it runs for: the room still draws, the next frame without it.
    int script = Script_Find("destroy_active_camera");
    ASSERT_GE(script, 0);
    int left = room->views[0].cameraId;
    Call("camera_set_begin_script", {left, script});
    DrawRoom();
    GraphicsFlush();
    EXPECT_EQ(CCameraManager::GetCamera(left), nullptr);
    EXPECT_NE(CCameraManager::GetCamera(room->views[1].cameraId), nullptr);
    DrawRoom();
    GraphicsFlush();
}

// Places, scales and frames a script may set to anything: a tilemap far away, a tile frame of infinity, a camera
// rectangle beyond the integer range and a GUI scale near zero are drawn (or found empty) without an integer
// conversion out of range.
TEST_F(LayerGame, PlacesAndScalesAtTheLimitsDraw) {
    StartRoom();
    CGameRoom* room = Run_CurrentRoom;
    double map = Call("layer_tilemap_get_id", {"Tiles"}).Num();
    ASSERT_GE(map, 0);
    const double inf = std::numeric_limits<double>::infinity();
    for (double x : {1e30, -1e30, 3e9}) {
        Call("tilemap_x", {map, x});
        DrawRoom();
        Call("draw_tilemap", {map, x, x});
    }
    Call("tilemap_x", {map, 0});
    int tileset = Background_Find("bg_tiles");
    ASSERT_GE(tileset, 0);
    ErrorLog::Texts().clear();
    Call("draw_tile", {tileset, 1, inf, 0, 0});
    Call("draw_tile", {tileset, 1, std::nan(""), 0, 0});
    EXPECT_TRUE(ErrorLog::Texts().empty());
    // A camera placed beyond the integer range: its view rectangle is held to the range.
    int cam = room->views[0].cameraId;
    Call("camera_set_view_target", {cam, -1});
    Call("camera_set_view_pos", {cam, 1e30, -1e30});
    int32_t rect[4];
    double corners[4][2];
    ASSERT_TRUE(Camera_ViewArea(cam, corners, rect));
    EXPECT_EQ(rect[0], 2147483647);
    EXPECT_EQ(rect[1], -2147483647 - 1);
    // A GUI scale near zero: the GUI layer's view bounds are held to the integer range.
    GUI_SetMaximise(2, 1e-30f, 1e-30f, 0, 0);
    DrawRoom();
    GraphicsFlush();
    GUI_Reset();
    // Ports at the ends of the integer range: their extent and the viewports scaled from it.
    Call("view_set_xport", {0, 1e30});
    Call("view_set_wport", {0, 1e30});
    Call("view_set_xport", {1, 2147483600.0});
    Call("view_set_wport", {1, 10});
    DrawRoom();
    GraphicsFlush();
}

// A camera with a target follows it once a frame: centred when its border takes half the view or more, else kept
// a border away from the view's edges, then held inside the room, then moved at most its speed (a negative speed
// does not limit it). Without a target, a moved view rebuilds the matrices at the next update.
TEST_F(LayerGame, CamerasFollowTheirTargetWithinBordersRoomAndSpeed) {
    StartRoom();
    CGameRoom* room = Run_CurrentRoom;
    CInstance* target = room->activeList.head;
    ASSERT_NE(target, nullptr);
    const int savedWidth = room->width, savedHeight = room->height;
    struct Case {
        const char* what;
        float startX, viewW, border, speed;
        int roomWidth;
        double targetX, expectX;
    } cases[] = {
        {"border half the view: centred", 0, 200, 100, -1, 1000, 100.7, 0},
        {"centred, then held in a narrow room", 0, 200, 100, -1, 150, 100.7, -50},
        {"right edge kept a border away", 0, 100, 10, -1, 1000, 500, 410},
        {"right move limited by the speed", 0, 100, 10, 2, 1000, 500, 2},
        {"left move limited by the speed", 400, 100, 10, 3, 1000, 100, 397},
        {"left edge kept a border away", 400, 100, 10, -1, 1000, 100, 90},
        {"target inside the borders: no move", 40, 100, 10, -1, 1000, 90.5, 40},
    };
    for (const Case& c : cases) {
        room->width = c.roomWidth;
        room->height = 1000;
        target->x = (float)c.targetX;
        target->y = 50;
        target->bboxDirty = true;
        double cam = Call("camera_create_view", {c.startX, 0, c.viewW, 100, 0, (double)target->id, c.speed, c.speed,
                                                 c.border, 0})
                         .Num();
        ASSERT_GE(cam, 0) << c.what;
        CCameraManager::GetCamera((int)cam)->Update();
        EXPECT_FLOAT_EQ(Call("camera_get_view_x", {cam}).Num(), c.expectX) << c.what;
        // The matrices are rebuilt around the new view: the view matrix moves the centre to the origin.
        Result view = Call("camera_get_view_mat", {cam});
        QNValue* m12 = QNArray_GetElementPtr(&view.v, 12);
        ASSERT_NE(m12, nullptr);
        EXPECT_NEAR(m12->val, -(c.expectX + c.viewW / 2), 1e-3) << c.what;
        Call("camera_destroy", {cam});
    }
    // Without a target the matrices stay until the view is moved; the next update then rebuilds them.
    double cam = Call("camera_create_view", {0, 0, 200, 100}).Num();
    CCamera* c = CCameraManager::GetCamera((int)cam);
    c->Update();
    EXPECT_NEAR(c->view.m[12], -100, 1e-3);
    Call("camera_set_view_pos", {cam, 50, 60});
    EXPECT_NEAR(c->view.m[12], -100, 1e-3);
    c->Update();
    EXPECT_NEAR(c->view.m[12], -150, 1e-3);
    EXPECT_NEAR(c->view.m[13], -110, 1e-3);
    Call("camera_destroy", {cam});
    room->width = savedWidth;
    room->height = savedHeight;
}

// A saved game holds each camera's target and scripts (begin, update, end, as the saved game lays them out), and a
// load brings them back.
TEST_F(LayerGame, ASavedGameKeepsEachCamerasScripts) {
    StartRoom();
    double cam = Call("camera_create_view", {10, 20, 80, 60}).Num();
    ASSERT_GE(cam, 0);
    Call("camera_set_view_target", {cam, 7770});
    Call("camera_set_begin_script", {cam, 7771});
    Call("camera_set_end_script", {cam, 7772});
    Call("camera_set_update_script", {cam, 7773});
    std::vector<uint8_t> saved = GameSave_Write();
    ASSERT_FALSE(saved.empty());
    std::vector<uint8_t> record;
    for (int32_t n : {7770, 7771, 7773, 7772})
        for (int b = 0; b < 4; ++b) record.push_back((uint8_t)((uint32_t)n >> (8 * b)));
    EXPECT_NE(std::search(saved.begin(), saved.end(), record.begin(), record.end()), saved.end());

    Call("camera_set_begin_script", {cam, -1});
    Call("camera_set_end_script", {cam, -1});
    Call("camera_set_update_script", {cam, -1});
    std::string why;
    ASSERT_TRUE(GameSave_Load(saved.data(), saved.size(), &why)) << why;
    EXPECT_EQ(Call("camera_get_view_target", {cam}).Num(), 7770);
    EXPECT_EQ(Call("camera_get_begin_script", {cam}).Num(), 7771);
    EXPECT_EQ(Call("camera_get_end_script", {cam}).Num(), 7772);
    EXPECT_EQ(Call("camera_get_update_script", {cam}).Num(), 7773);
    Call("camera_destroy", {cam});
}

// Background elements of a room's data and made by a script: only the data's one carries the layer's name, and
// one made later goes to the head of the layer, so the data's tiled background is drawn over it.
TEST_F(LayerGame, AMadeBackgroundGoesUnderTheDataBackgroundOfItsLayer) {
    StartRoom();
    double layer = Call("layer_get_id", {"Background"}).Num();
    double data = Call("layer_background_get_id", {"background"}).Num();
    ASSERT_NE(data, -1);
    EXPECT_EQ(Call("layer_background_get_id", {layer}).Num(), data);
    auto frame = [&] { return DrawnFrame().pixels; };
    std::vector<uint32_t> before = frame();
    double made = Call("layer_background_create", {layer, Sprite_Find("spr_hero")}).Num();
    ASSERT_NE(made, -1);
    EXPECT_EQ(Call("layer_background_get_id", {layer}).Num(), data);
    Result all = Call("layer_get_all_elements", {layer});
    ASSERT_NE(QNArray_GetElementPtr(&all.v, 0), nullptr);
    EXPECT_EQ(ValueToReal(QNArray_GetElementPtr(&all.v, 0)), made);
    Call("layer_background_htiled", {made, 1});
    Call("layer_background_vtiled", {made, 1});
    EXPECT_TRUE(frame() == before);
    // With the data's background hidden the made one shows.
    Call("layer_background_visible", {data, 0});
    EXPECT_FALSE(frame() == before);
    // Destroyed, the made one leaves the data's background as the layer's only element.
    Call("layer_background_destroy", {made});
    Call("layer_background_visible", {data, 1});
    EXPECT_TRUE(frame() == before);
    EXPECT_EQ(Call("layer_background_exists", {layer, made}).Num(), 0);
    EXPECT_EQ(Call("layer_background_exists", {layer, data}).Num(), 1);
}

// A background without a sprite fills the whole target with its colour, whatever each view shows: a half-transparent
// red over the frame leaves no pixel without red.
TEST_F(LayerGame, ABackgroundWithoutASpriteFillsTheWholeTargetWithItsColour) {
    StartRoom();
    double layer = Call("layer_create", {-10000, "Veil"}).Num();
    double bg = Call("layer_background_create", {layer, -1}).Num();
    ASSERT_NE(bg, -1);
    Call("layer_background_blend", {bg, 0x0000FF});
    Call("layer_background_alpha", {bg, 0.5});
    Frame f = DrawnFrame();
    int without = 0;
    for (uint32_t p : f.pixels) without += ((p >> 16) & 0xFF) < 0x7F; // ARGB: red in bits 16..23
    EXPECT_EQ(without, 0) << "of " << f.pixels.size() << " pixels";
}

// A background layer without a sprite fills the view with its colour. Under a shader its corners carry texture
// coordinates, (0, 0) at the bottom left to (1, 1) at the top right, and the white texture, so a shader that
// multiplies its texel with the vertex colour fills in that colour and one that shows the coordinates shades from
// black at the bottom left to red at the right and green at the top; without a shader the colour fills it.
TEST_F(LayerGame, AColourBackgroundUnderAShaderHasTheWhiteTextureAndCoordinates) {
    StartRoom();
    double layer = Call("layer_create", {-100}).Num();
    double fill = Call("layer_background_create", {layer, -1}).Num();
    ASSERT_NE(fill, -1);
    Call("layer_background_blend", {fill, 0x30A050}); // 0xBBGGRR
    auto frame = [&] {
        Frame f = DrawnFrame();
        return std::make_tuple(f.pixels, f.w, f.h);
    };
    for (const char* shader : {"sh_plain", ""}) {
        SCOPED_TRACE(shader);
        Call("layer_shader", {layer, *shader ? GR_Shader_FindByName(shader) : -1});
        auto [image, w, h] = frame();
        for (int at : {0, w * h / 2 + w / 4, w * h - 1}) EXPECT_EQ(image[at], 0xFF50A030u) << "at " << at;
    }
    const int coords = GR_Shader_FindByName("sh_coords");
    ASSERT_GE(coords, 0);
    Call("layer_shader", {layer, coords});
    auto [image, w, h] = frame();
    auto red = [&](int x, int y) { return (int)(image[(size_t)y * w + x] >> 16 & 0xFF); };
    auto green = [&](int x, int y) { return (int)(image[(size_t)y * w + x] >> 8 & 0xFF); };
    EXPECT_LT(red(0, h - 1), 8);
    EXPECT_LT(green(0, h - 1), 8);
    EXPECT_GT(red(w - 1, h / 2), 247);
    EXPECT_GT(green(w / 2, 0), 247);
    // Each of the room's two side-by-side views is filled over its own port: the middle of the left one is halfway.
    EXPECT_NEAR(red(w / 4, h / 2), 128, 8);
    EXPECT_NEAR(green(w / 4, h / 2), 128, 8);
    EXPECT_LT(red(w / 2, h / 2), 8);
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

// A camera's update script runs once a frame in place of following, for the manager's bare instance, or for the
// global object when the game runs with script objects (what it sets on self then lasts).
TEST_F(LayerGame, ACameraUpdateScriptRunsForTheGlobalObjectWithScriptObjects) {
    StartRoom();
    int cam = Run_CurrentRoom->views[0].cameraId;
    ASSERT_GE(cam, 0);
    Call("camera_set_update_script", {cam, Script_Find("layer_count")});
    QNObjectBase* savedGlobal = g_pGlobalObject;
    const bool savedRuntime = ObjectRuntimeEnabled;
    QNObjectBase* global = QNObjectBase_Alloc(4, VALUE_UNSET, true);
    g_pGlobalObject = global;
    for (bool objects : {false, true}) {
        SCOPED_TRACE(objects ? "script objects" : "no script objects");
        ObjectRuntimeEnabled = objects;
        g_layerWalkCount = 0;
        g_layerWalkSelf = nullptr;
        DrawRoom();
        EXPECT_EQ(g_layerWalkCount, 1);
        ASSERT_NE(g_layerWalkSelf, nullptr);
        if (objects) EXPECT_EQ(g_layerWalkSelf, reinterpret_cast<CInstance*>(global));
        else EXPECT_NE(g_layerWalkSelf, reinterpret_cast<CInstance*>(global));
    }
    ObjectRuntimeEnabled = savedRuntime;
    g_pGlobalObject = savedGlobal;
    QNObjectBase_Free(global);
}

// A saved game loaded in the middle of a room keeps the room's cameras running their scripts: the update script
// of a view's camera runs in the frames after the load as it did before.
TEST_F(LayerGame, CameraScriptsRunOnAfterASavedGameIsLoaded) {
    StartRoom();
    int cam = Run_CurrentRoom->views[0].cameraId;
    ASSERT_GE(cam, 0);
    Call("camera_set_update_script", {cam, Script_Find("layer_count")});
    g_layerWalkCount = 0;
    DrawRoom();
    ASSERT_EQ(g_layerWalkCount, 1);
    std::vector<uint8_t> saved = GameSave_Write();
    ASSERT_FALSE(saved.empty());
    std::string why;
    ASSERT_TRUE(GameSave_Load(saved.data(), saved.size(), &why)) << why;
    int loaded = Run_CurrentRoom->views[0].cameraId;
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Call("camera_get_update_script", {loaded}).Num(), Script_Find("layer_count"));
    g_layerWalkCount = 0;
    DrawRoom();
    EXPECT_EQ(g_layerWalkCount, 1);
}
