// Room layers in a running layer-format game: layers built from room data, the running copy, instances on
// layers through room start, depth changes, activation and destruction, and the layer builtins called the way
// compiled code calls them.
#include "../TestSupport/BuiltinCall.h"
#include "Background/Background_Class.h"
#include "Background/Background_Main.h"
#include "Base/Base_Common.h"
#include "Base/Base_Console.h"
#include "Function/Function_Layers.h"
#include "Function/Function_Misc.h"
#include "Support/LoadSave.h"
#include "Support/Support_Various.h"
#include "Object/Object_Class.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_LayerDraw.h"
#include "Room/Room_SaveStream.h"
#include "Room/Room_Main.h"
#include "Run/Run_Error.h"
#include "Run/Run_GameSave.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Main.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Main.h"
#include "Variable/Variable_Main.h"
#include "TestGame.h"
#include "Variable/Variable_BuiltIn.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

void MotionInstance_Register();

namespace {
std::vector<std::string> g_console;
bool Connected() { return true; }
void Send(const char* text) { g_console.push_back(text); }
const ConsoleTap kTap{Connected, Send};

bool ConsoleHas(const std::string& s) {
    for (auto& t : g_console)
        if (t.find(s) != std::string::npos) return true;
    return false;
}

std::vector<int32_t> ElementIds(RoomLayer* l) {
    std::vector<int32_t> v;
    for (LayerElement* e = l->head; e; e = e->next) v.push_back(e->kind == LAYER_ELEMENT_INSTANCE ? e->instanceId : e->id);
    return v;
}
std::vector<int32_t> Depths(CGameRoom* room) {
    std::vector<int32_t> v;
    for (RoomLayer* l = room->layers.head; l; l = l->next) v.push_back(l->depth);
    return v;
}
std::vector<double> Numbers(const Result& r) {
    std::vector<double> v;
    if ((r.v.kind & KIND_MASK) != VALUE_ARRAY) return v;
    for (int i = 0;; ++i) {
        QNValue* e = QNArray_GetElementPtr(const_cast<QNValue*>(&r.v), i);
        if (!e) break;
        v.push_back(ValueToReal(e));
    }
    return v;
}
bool Write(CInstance* o, const char* name, double d) {
    QNValue v = QNValue_MakeReal(d);
    return Variable_SetValue(o, FindBuiltinVariable(name), ARRAY_INDEX_NO_INDEX, &v);
}

// A little-endian image of room layer data, written as the data file holds it.
struct Bytes {
    std::vector<uint8_t> b = std::vector<uint8_t>(16, 0); // offset 0 means none: keep it unused
    uint32_t Here() const { return (uint32_t)b.size(); }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
    }
    void F32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    uint32_t Text(const char* s) {
        uint32_t at = Here();
        while (*s) b.push_back((uint8_t)*s++);
        b.push_back(0);
        return at;
    }
    void Patch(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
    }
    // A layer record head: name offset, id, type, depth, x, y, hspeed, vspeed, visible.
    void Head(uint32_t name, int32_t id, int32_t type, int32_t depth) {
        U32(name);
        U32((uint32_t)id);
        U32((uint32_t)type);
        U32((uint32_t)depth);
        for (int i = 0; i < 4; ++i) F32(0);
        U32(1);
    }
};

class LayersTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestGame::Log().clear();
        Console_Configure("", "", true);
        int id;
        if (!Code_Function_Find("instance_create", &id)) MotionInstance_Register();
        if (!Code_Function_Find("layer_get_id", &id)) InitFunctions_Layers();
        if (FindBuiltinVariable("depth") < 0) InitBuiltinVariables();
        Subsystem::Timer_Init();
        Error_Install();
        g_Switches = RunnerSwitches{};
        g_Switches.noErrors = true;
        savedVersion = IsVersion2;
        IsVersion2 = true;
        g_console.clear();
        Console_SetTap(&kTap);
        Layer_ResetSystem();
    }
    void TearDown() override {
        Console_SetTap(nullptr);
        TestGame::Uninstall();
        Layer_ResetSystem();
        IsVersion2 = savedVersion;
        RunningFlag = 0;
        Run_RoomChangeRequest = -1;
        Error_ResetState();
        Main_ClearPostedQuit();
        g_VMErrorOccurred = false;
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
    }
    void Start(const TestGame::Game& g, std::function<void()> prepare = nullptr) {
        TestGame::Build(g);
        if (prepare) prepare();
        RunningFlag = 0;
        g_Switches.manualVSync = true;
        Run_Start();
    }
    void Frames(int n) {
        for (int i = 0; i < n && RunningFlag; ++i) Run_Frame();
    }
    // A running room of two instances of one object, the second moved to depth 50, on an automatic layer of its
    // own: that layer, or null when the room did not come out so.
    RoomLayer* StartTwoInstancesSecondAtDepth50(CInstance** a, CInstance** b) {
        TestGame::Game g;
        g.objects.push_back({"obj", {}});
        g.rooms = {{"rm", 60, {{0, 10, 10}, {0, 20, 20}}, nullptr}};
        Start(g);
        CGameRoom* room = Run_CurrentRoom;
        if (!room) return nullptr;
        *a = Instance_Find(room->storedInstances[0].id);
        *b = Instance_Find(room->storedInstances[1].id);
        if (!*a || !*b || !Write(*b, "depth", 50)) return nullptr;
        RoomLayer* own = Layer_FindById(room, (*b)->layerId);
        return own && own->automatic && own->depth == 50 && own->count == 1 && (*a)->layerId != own->id ? own : nullptr;
    }
    bool savedVersion = false;
};
} // namespace

TEST_F(LayersTest, LayerListKeepsDepthOrderIdsAndAutomaticMerges) {
    CGameRoom room;
    g_Layers.highestDataLayerId = 50;
    RoomLayer* a = Layer_Create(&room, 100, "Alpha");
    RoomLayer* b = Layer_Create(&room, 0, nullptr);
    RoomLayer* c = Layer_Create(&room, 100, "Gamma");
    RoomLayer* d = Layer_Create(&room, -5, nullptr);
    EXPECT_EQ(a->id, 51);
    EXPECT_EQ(c->id, 53);
    EXPECT_EQ(Depths(&room), (std::vector<int32_t>{-5, 0, 100, 100}));
    EXPECT_EQ(room.layers.head, d);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(Layer_FindAtDepth(&room, 100, false), a);
    EXPECT_EQ(Layer_FindByName(&room, "gAMMA"), c);
    EXPECT_EQ(Layer_FindByName(&room, ""), nullptr);

    // Towards a smaller depth a layer becomes the first of its new depth; towards a greater one the last.
    Layer_SetDepth(&room, c, 0, false);
    EXPECT_EQ(room.layers.head->next, c);
    Layer_SetDepth(&room, c, 100, false);
    EXPECT_EQ(room.layers.tail, c);

    // Automatic layers merge only on the way down the list, the moved elements at the tail.
    RoomLayer* x = Layer_CreateAutomatic(&room, 10);
    RoomLayer* y = Layer_CreateAutomatic(&room, 20);
    LayerElement* ex = LayerElement_Take(LAYER_ELEMENT_SPRITE);
    LayerElement* ey = LayerElement_Take(LAYER_ELEMENT_SPRITE);
    int32_t idx = Layer_AddElement(&room, x, ex, false), idy = Layer_AddElement(&room, y, ey, false);
    int32_t yId = y->id;
    Layer_SetDepth(&room, y, 10, true);
    EXPECT_EQ(Layer_FindById(&room, yId), y) << "moving up never merges";
    Layer_SetDepth(&room, x, 10, true); // no change
    Layer_SetDepth(&room, y, 20, true);
    int32_t xId = x->id;
    Layer_SetDepth(&room, x, 20, true);
    EXPECT_EQ(Layer_FindById(&room, xId), nullptr);
    EXPECT_EQ(ElementIds(y), (std::vector<int32_t>{idy, idx}));
    RoomLayer* owner = nullptr;
    EXPECT_EQ(Layer_FindElementById(&room, idx, &owner), ex);
    EXPECT_EQ(owner, y);
}

TEST_F(LayersTest, RoomDataBuildsLayersAndARefusedListLeavesNoLayer) {
    Bytes d;
    uint32_t name = d.Text("Instances"), assets = d.Text("Assets"), sname = d.Text("tree");
    // tile records and sprite records of the assets layer
    uint32_t t1 = d.Here();
    for (int32_t v : {1, 2, 3, 4, 5, 6, 7, 8, 9}) d.U32((uint32_t)v);
    d.F32(1), d.F32(1), d.U32(0x80FF0000);
    uint32_t t2 = d.Here();
    for (int32_t v : {10, 20, 3, 0, 0, 8, 8, 0, 0}) d.U32((uint32_t)v);
    d.F32(2), d.F32(2), d.U32(0xFFFFFFFF);
    uint32_t s1 = d.Here();
    d.U32(sname), d.U32(4), d.U32(30), d.U32(40);
    for (int i = 0; i < 2; ++i) d.F32(1);
    d.U32(0xFF00FF00), d.F32(1), d.U32(0), d.F32(0), d.F32(0);
    uint32_t s2 = d.Here();
    d.U32(0), d.U32(5), d.U32(0), d.U32(0);
    for (int i = 0; i < 2; ++i) d.F32(1);
    d.U32(0xFFFFFFFF), d.F32(1), d.U32(0), d.F32(0), d.F32(0);
    uint32_t tileList = d.Here();
    d.U32(2), d.U32(t1), d.U32(t2);
    uint32_t spriteList = d.Here();
    d.U32(2), d.U32(s1), d.U32(s2);
    uint32_t l1 = d.Here();
    d.Head(name, 7, 2, 100);
    d.U32(3), d.U32(100001), d.U32(100002), d.U32(100003);
    uint32_t l2 = d.Here();
    d.Head(assets, 50, 3, 200);
    d.U32(tileList), d.U32(spriteList);
    uint32_t l3 = d.Here();
    d.Head(0, 9, 4, 300);
    d.U32(2), d.U32(2), d.U32(1);
    d.U32(0x10000005), d.U32(6);
    uint32_t list = d.Here();
    d.U32(3), d.U32(l1), d.U32(l2), d.U32(l3);

    CGameRoom room;
    const char* error = nullptr;
    ASSERT_TRUE(Layer_BuildFromRoomData(&room, d.b.data(), d.b.size(), list, &error));
    EXPECT_EQ(g_Layers.highestDataLayerId, 50);
    RoomLayer* inst = Layer_FindByName(&room, "instances");
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(ElementIds(inst), (std::vector<int32_t>{100003, 100002, 100001}));
    RoomLayer* as = Layer_FindById(&room, 50);
    ASSERT_EQ(as->count, 4);
    EXPECT_EQ(as->head->kind, LAYER_ELEMENT_SPRITE);
    EXPECT_EQ(as->head->sprite, 5);
    EXPECT_EQ(as->head->next->name, "tree");
    LayerElement* tile1 = as->tail;
    EXPECT_EQ(tile1->kind, LAYER_ELEMENT_TILE);
    EXPECT_EQ(tile1->blend, 0xFF0000u);
    EXPECT_FLOAT_EQ(tile1->alpha, 128.0f / 255.0f);
    LayerElement* map = Layer_FindById(&room, 9)->head;
    ASSERT_EQ(map->kind, LAYER_ELEMENT_TILEMAP);
    EXPECT_EQ(map->tiles[0], 0x10000005u);
    EXPECT_EQ(map->width, 2);

    // The running copy keeps ids, reverses each list back and starts tilemaps with the full mask.
    map->mask = 5;
    Layer_FindById(&room, 50)->automatic = true;
    CGameRoom copy;
    Layer_CopyRoomLayers(&copy, &room);
    EXPECT_FALSE(Layer_FindById(&copy, 50)->automatic) << "a copied layer is never an automatic one";
    EXPECT_EQ(ElementIds(Layer_FindById(&copy, 7)), (std::vector<int32_t>{100001, 100002, 100003}));
    EXPECT_EQ(Layer_FindById(&copy, 9)->head->mask, 0x7FFFFFFFu);
    EXPECT_EQ(Layer_FindById(&copy, 9)->head->id, map->id);
    EXPECT_EQ(Layer_GetInstanceLayerId(&copy, 100002), 7);

    // A layer list whose count runs past the data is refused.
    Bytes bad = d;
    bad.Patch(list, 4000);
    CGameRoom refused;
    EXPECT_FALSE(Layer_BuildFromRoomData(&refused, bad.b.data(), bad.b.size(), list, &error));
    // A tilemap claiming more cells than the data holds is refused too.
    Bytes big = d;
    big.Patch(l3 + 40, 100000);
    CGameRoom refused2;
    EXPECT_FALSE(Layer_BuildFromRoomData(&refused2, big.b.data(), big.b.size(), list, &error));
    EXPECT_STREQ(error, "ROOM layer data is damaged");
}

TEST_F(LayersTest, InstancesFollowTheirLayersThroughDepthActivationAndDestruction) {
    TestGame::Game g;
    g.objects.push_back({"obj", {{EVENT_DESTROY, 0, [](CInstance* self) {
                                      TestGame::Line("destroy " + std::to_string(self->id));
                                  }}}});
    g.objects.push_back({"child", {}, false, 0});
    g.rooms = {{"rm", 60, {{0, 10, 10}, {0, 20, 20}, {1, 30, 30}}, nullptr}};
    int32_t dataLayer = -1;
    Start(g, [&] {
        // The room of the data file records its first two instances on a layer of depth 100.
        CGameRoom* source = Room_Get(0);
        RoomLayer* l = Layer_Create(source, 100, "Instances");
        dataLayer = l->id;
        for (int k = 0; k < 2; ++k) {
            LayerElement* e = LayerElement_Take(LAYER_ELEMENT_INSTANCE);
            e->instanceId = source->storedInstances[k].id;
            e->id = g_Layers.elementIdCounter++;
            Layer_LinkElement(source, l, e, false);
        }
    });
    CGameRoom* room = Run_CurrentRoom;
    ASSERT_NE(room, nullptr);
    RoomLayer* layer = Layer_FindById(room, dataLayer);
    ASSERT_NE(layer, nullptr);
    CInstance* a = Instance_Find(room->storedInstances[0].id);
    CInstance* b = Instance_Find(room->storedInstances[1].id);
    CInstance* c = Instance_Find(room->storedInstances[2].id);
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(a->onLayer && b->onLayer);
    EXPECT_EQ(a->layerId, dataLayer);
    EXPECT_FLOAT_EQ(a->depth, 100);
    // The third went on an automatic layer at its depth, which the "layer" variable does not name.
    ASSERT_TRUE(c->onLayer);
    RoomLayer* automatic = Layer_FindById(room, c->layerId);
    ASSERT_TRUE(automatic && automatic->automatic);
    EXPECT_EQ(Numbers(Call("layer_get_all")), (std::vector<double>{(double)dataLayer}));

    // Its own automatic layer follows a depth change; a layer shared with others is left for a new one.
    ASSERT_EQ(automatic->count, 1);
    ASSERT_TRUE(Write(c, "depth", 12.9));
    EXPECT_FLOAT_EQ(c->depth, 12.9f);
    EXPECT_EQ(automatic->depth, 12);
    EXPECT_EQ(Layer_FindById(room, c->layerId), automatic);
    ASSERT_TRUE(Write(a, "depth", -0.5));
    RoomLayer* zero = Layer_FindById(room, a->layerId);
    ASSERT_TRUE(zero && zero->automatic);
    EXPECT_EQ(zero->depth, 0);
    EXPECT_EQ(layer->count, 1);

    // The "layer" variable puts an instance on a named layer; its old automatic layer goes when emptied.
    int32_t zeroId = zero->id;
    ASSERT_TRUE(Write(a, "layer", dataLayer));
    EXPECT_EQ(Layer_FindById(room, zeroId), nullptr);
    EXPECT_EQ(a->layerId, dataLayer);

    // Deactivated instances go to the tail of their layer; activating them all restores the order.
    std::vector<int32_t> before = ElementIds(layer);
    Call("instance_deactivate_layer", {dataLayer});
    EXPECT_TRUE(a->deactivated && b->deactivated);
    Call("instance_activate_layer", {dataLayer});
    EXPECT_FALSE(a->deactivated || b->deactivated);
    EXPECT_EQ(ElementIds(layer), before);

    // layer_has_instance finds an instance of a child object by its parent.
    EXPECT_EQ(Call("layer_has_instance", {(int)c->layerId, 0}).Num(), 1);
    EXPECT_EQ(Call("layer_has_instance", {dataLayer, (int)c->id}).Num(), -1);

    // Destroying the layer destroys its instances with their destroy events.
    TestGame::Log().clear();
    Call("layer_destroy", {dataLayer});
    EXPECT_EQ(TestGame::Log().size(), 2u);
    int32_t aId = a->id;
    Frames(1);
    EXPECT_EQ(Instance_Find(aId), nullptr);

    // Destroying the last instance of an automatic layer removes the layer.
    int32_t autoId = c->layerId;
    TestGame::Call("instance_destroy", {}, c);
    Frames(1);
    EXPECT_EQ(Layer_FindById(Run_CurrentRoom, autoId), nullptr);
}

// An instance whose own automatic layer merges into another on a depth change stays ahead of that layer's
// deactivated instances, where the draw and event walks still reach it.
TEST_F(LayersTest, AnActiveInstanceMergedIntoALayerStaysAheadOfItsDeactivatedOnes) {
    CInstance *a = nullptr, *b = nullptr;
    RoomLayer* deep = StartTwoInstancesSecondAtDepth50(&a, &b);
    ASSERT_NE(deep, nullptr);
    CGameRoom* room = Run_CurrentRoom;
    Call("instance_deactivate_layer", {(int)deep->id});
    ASSERT_TRUE(b->deactivated);

    int32_t own = a->layerId;
    ASSERT_TRUE(Write(a, "depth", 50));
    EXPECT_EQ(Layer_FindById(room, own), nullptr) << "merged";
    EXPECT_EQ(a->layerId, deep->id);
    EXPECT_EQ(ElementIds(deep), (std::vector<int32_t>{a->id, b->id}));
}

// An instance already on a layer is not added again; one whose recorded element is still bound to it is refused
// with a console line. Moving the only element of an automatic layer away leaves that layer, empty, in place.
TEST_F(LayersTest, AnInstanceIsAddedOnceAndAMovedElementLeavesItsAutomaticLayer) {
    CInstance *a = nullptr, *b = nullptr;
    RoomLayer* own = StartTwoInstancesSecondAtDepth50(&a, &b);
    ASSERT_NE(own, nullptr);
    CGameRoom* room = Run_CurrentRoom;
    RoomLayer* other = Layer_FindById(room, a->layerId);
    ASSERT_TRUE(other && other != own);
    const int32_t ownId = own->id, otherCount = other->count;

    Layer_AddInstance(room, other, b); // already on a layer: nothing
    EXPECT_EQ(b->layerId, ownId);
    EXPECT_EQ(other->count, otherCount);
    EXPECT_FALSE(ConsoleHas("multiple times"));
    b->onLayer = 0; // its element still names it
    Layer_AddInstance(room, other, b);
    EXPECT_TRUE(ConsoleHas("Attempting to add instance " + std::to_string(b->id) + " multiple times to a layer"));
    EXPECT_EQ(other->count, otherCount);
    b->onLayer = 1;

    ASSERT_NE(own->head, nullptr);
    Call("layer_element_move", {(int)own->head->id, (int)other->id});
    EXPECT_EQ(b->layerId, other->id);
    EXPECT_EQ(other->count, otherCount + 1);
    RoomLayer* left = Layer_FindById(room, ownId);
    ASSERT_NE(left, nullptr) << "the emptied automatic layer stays";
    EXPECT_EQ(left->count, 0);
    EXPECT_EQ(left->head, nullptr);
    Frames(1);
    EXPECT_NE(Layer_FindById(Run_CurrentRoom, ownId), nullptr);
}

// The draw of a layer ends its instances at the first deactivated one: of three instance elements, first active,
// second deactivated, third active, only the first is drawn.
TEST_F(LayersTest, ALayersDrawStopsAtItsFirstDeactivatedInstance) {
    TestGame::Game g;
    g.objects.push_back({"obj", {{EVENT_DRAW, 0, [](CInstance* self) {
                                      TestGame::Line("draw " + std::to_string(self->id));
                                  }}}});
    g.rooms = {{"rm", 60, {{0, 10, 10}, {0, 20, 20}, {0, 30, 30}}, nullptr}};
    Start(g);
    CGameRoom* room = Run_CurrentRoom;
    ASSERT_NE(room, nullptr);
    CInstance* a = Instance_Find(room->storedInstances[0].id);
    ASSERT_NE(a, nullptr);
    RoomLayer* layer = Layer_FindById(room, a->layerId);
    ASSERT_TRUE(layer && layer->count == 3);
    LayerElement* first = layer->head;
    LayerElement* second = first->next;
    ASSERT_TRUE(second && second->next && second->instance);
    second->instance->deactivated = 1; // in the middle, where the walk meets it before the third
    const int32_t rect[4] = {0, 0, 640, 480};
    TestGame::Log().clear();
    Layer_DrawAll(room, rect);
    second->instance->deactivated = 0;
    EXPECT_EQ(TestGame::Log(), (std::vector<std::string>{"draw " + std::to_string(first->instance->id)}));
}

TEST_F(LayersTest, BuiltinsKeepTheirDefaultsErrorTextsAndWarnings) {
    TestGame::Game g;
    g.objects.push_back({"obj", {}});
    g.rooms = {{"rm", 60, {{0, 0, 0}}, nullptr}};
    Start(g);
    // Wrong counts: the builtin's own text, its default result.
    struct CountCase {
        const char* name;
        std::vector<Arg> args;
        const char* error;
        double result;
    };
    std::vector<CountCase> counts;
    counts.push_back({"layer_get_id", {}, "layer_get_id() - wrong number of arguments", -1});
    counts.push_back({"layer_create", {}, "layer_create() - must have at least 1 argument", -1});
    counts.push_back({"layer_get_all", {1}, "layer_get_all() - doesn't take any arguments", -1});
    counts.push_back({"layer_depth", {1}, "layer_depth() - wrong number of parameters", -1});
    counts.push_back({"layer_tile_change", {1}, "\"layer_tile_change\"() - wrong number of arguments", -1});
    counts.push_back({"layer_tile_exists", {1, 2, 3}, "layer_tile_exists() - takes one or two parameters", 0});
    counts.push_back({"tile_get_index", {}, "tilemap_tile_get_index() - wrong number of arguments", -1});
    counts.push_back({"layer_instance_get_instance", {}, "layer_instance_get_instance() - wrong number of arguments", -4});
    for (auto& c : counts) {
        SCOPED_TRACE(c.name);
        Error_ResetState();
        Result r = Call(c.name, c.args);
        EXPECT_EQ(r.Num(), c.result);
        EXPECT_STREQ(Error_LastText(), c.error);
    }
    EXPECT_EQ(Numbers(Call("layer_get_id_at_depth", {1, 2})), (std::vector<double>{-1}));

    // Layers by name (any case, a number by its text) and by id; warnings for missing ones.
    double a = Call("layer_create", {100, "Front"}).Num(), b = Call("layer_create", {100}).Num();
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(Call("layer_get_id", {"fRONT"}).Num(), a);
    Call("layer_create", {7, "5"});
    EXPECT_NE(Call("layer_get_id", {5}).Num(), -1);
    EXPECT_EQ(Call("layer_get_name", {b}).Text(), "");
    EXPECT_EQ(Numbers(Call("layer_get_id_at_depth", {100})), (std::vector<double>{a, b}));
    EXPECT_EQ(Call("layer_get_depth", {-1}).Num(), -1);
    EXPECT_TRUE(ConsoleHas("layer_get_depth() - layer not found in current room\n"));
    EXPECT_EQ(Numbers(Call("layer_get_all_elements", {b})), std::vector<double>{});

    // Background and sprite elements: defaults as created, blend signed or unsigned, not-found defaults.
    double bg = Call("layer_background_create", {a, 3}).Num();
    double sp = Call("layer_sprite_create", {a, 4, 5, 6}).Num();
    EXPECT_EQ(Call("layer_background_get_blend", {bg}).Num(), -1);
    EXPECT_EQ(Call("layer_sprite_get_blend", {sp}).Num(), 4294967295.0);
    EXPECT_EQ(Call("layer_background_get_id", {a}).Num(), -1);
    EXPECT_EQ(Call("layer_background_get_visible", {9999}).Num(), 1);
    EXPECT_EQ(Call("layer_background_get_index", {9999}).Num(), -1);
    EXPECT_EQ(Call("layer_sprite_get_xscale", {9999}).Num(), 1);
    Call("layer_background_change", {bg, 11});
    EXPECT_EQ(Call("layer_background_get_sprite", {bg}).Num(), 11);
    EXPECT_EQ(Call("layer_sprite_get_x", {sp}).Num(), 4);
    EXPECT_EQ(Numbers(Call("layer_get_all_elements", {a})), (std::vector<double>{sp, bg}));
    EXPECT_EQ(Call("layer_get_element_type", {sp}).Num(), 4);

    // Old-style tiles: the region array, blend through a float, any non-zero visibility.
    double t = Call("layer_tile_create", {a, 0, 0, 1, 16, 32, 8, 8}).Num();
    EXPECT_EQ(Numbers(Call("layer_tile_get_region", {t})), (std::vector<double>{16, 32, 8, 8}));
    EXPECT_EQ(Call("layer_tile_get_blend", {t}).Num(), 4294967295.0);
    Call("layer_tile_blend", {t, 16777215});
    EXPECT_EQ(Call("layer_tile_get_blend", {t}).Num(), 16777215);
    // A colour beyond the 64-bit range is held to it before its low 32 bits are kept.
    Call("layer_tile_blend", {t, 1e30});
    EXPECT_EQ(Call("layer_tile_get_blend", {t}).Num(), 4294967295.0);
    Call("layer_tile_blend", {t, -1e30});
    EXPECT_EQ(Call("layer_tile_get_blend", {t}).Num(), 0);
    Call("layer_tile_blend", {t, 16777215});
    Call("layer_tile_visible", {t, 0.3});
    EXPECT_EQ(Call("layer_tile_get_visible", {t}).Num(), 1);
    EXPECT_EQ(Call("layer_tile_exists", {sp}).Num(), 1);
    EXPECT_EQ(Call("layer_tile_exists", {a, sp}).Num(), 0);
    EXPECT_EQ(Call("layer_instance_get_instance", {sp}).Num(), -4);

    // An element destroyed through another kind's builtin; the last element of an automatic layer takes it away.
    Call("layer_sprite_destroy", {bg});
    EXPECT_EQ(Call("layer_background_exists", {a, bg}).Num(), 0);
    LayerElement* e = LayerElement_Take(LAYER_ELEMENT_SPRITE);
    int32_t auto_ = Layer_AddElementAtDepth(Run_CurrentRoom, 77, e, true, true);
    int32_t autoLayer = e->layer->id;
    Call("layer_tile_destroy", {auto_});
    EXPECT_EQ(Layer_FindById(Run_CurrentRoom, autoLayer), nullptr);

    // layer_element_move takes a name argument by its numeric value.
    Call("layer_element_move", {sp, "Front"});
    EXPECT_TRUE(ConsoleHas("layer_element_move() - can't find target layer\n"));
    Call("layer_element_move", {sp, b});
    EXPECT_EQ(Call("layer_get_element_layer", {sp}).Num(), b);
}

// Element ids are looked up in the target room only: an element of another room is out of reach of the setters
// and getters until that room is the target, and its layer's own elements are made there, not in the current one.
TEST_F(LayersTest, ElementsOfAnotherRoomAreReachedOnlyThroughTheTargetRoom) {
    TestGame::Game g;
    g.objects.push_back({"obj", {}});
    g.rooms = {{"rm", 60, {}, nullptr}, {"rm_other", 60, {}, nullptr}};
    Start(g);
    Call("layer_set_target_room", {1});
    double layer = Call("layer_create", {10, "Other"}).Num();
    double sp = Call("layer_sprite_create", {layer, 7, 8, 2}).Num();
    double bg = Call("layer_background_create", {layer, 3}).Num();
    ASSERT_NE(sp, -1);
    ASSERT_NE(bg, -1);
    Call("layer_reset_target_room");
    EXPECT_EQ(Call("layer_get_id", {"Other"}).Num(), -1);
    Call("layer_sprite_x", {sp, 50});
    Call("layer_background_alpha", {bg, 0.25});
    Call("layer_sprite_destroy", {bg});
    EXPECT_EQ(Call("layer_sprite_get_x", {sp}).Num(), 0);
    EXPECT_EQ(Call("layer_background_get_alpha", {bg}).Num(), 0);
    Call("layer_set_target_room", {1});
    EXPECT_EQ(Call("layer_sprite_get_x", {sp}).Num(), 7);
    EXPECT_EQ(Call("layer_sprite_get_y", {sp}).Num(), 8);
    EXPECT_EQ(Call("layer_background_get_alpha", {bg}).Num(), 1);
    EXPECT_EQ(Call("layer_background_exists", {layer, bg}).Num(), 1);
    Call("layer_reset_target_room");
}

// layer_add_instance: an instance alone on its automatic layer moves to the named layer (taking its depth) and the
// emptied layer goes; an id given for another room is recorded there and the instance made with that id when the
// room starts is put on that layer. A tile's visibility is any non-zero value, a layer's above 0.5.
TEST_F(LayersTest, InstancesPutOnLayersByTheBuiltinInThisRoomAndAnother) {
    TestGame::Game g;
    g.objects.push_back({"obj", {}});
    g.rooms = {{"rm", 60, {{0, 10, 10}}, nullptr}, {"rm_next", 60, {{0, 30, 30}}, nullptr}};
    Start(g);
    CGameRoom* room = Run_CurrentRoom;
    CInstance* a = Instance_Find(room->storedInstances[0].id);
    ASSERT_NE(a, nullptr);
    int32_t own = a->layerId;
    ASSERT_TRUE(Layer_FindById(room, own) && Layer_FindById(room, own)->automatic);
    double named = Call("layer_create", {40, "Named"}).Num();
    Call("layer_add_instance", {named, (int)a->id});
    EXPECT_EQ(Layer_FindById(room, own), nullptr);
    EXPECT_EQ(a->layerId, named);
    EXPECT_FLOAT_EQ(a->depth, 40);
    EXPECT_EQ(Call("layer_has_instance", {named, (int)a->id}).Num(), 1);
    Error_ResetState();
    Call("layer_add_instance", {named, 123456});
    EXPECT_STREQ(Error_LastText(), "layer_add_instance() - could not find specified instance");
    Call("layer_add_instance", {"Nowhere", (int)a->id});
    EXPECT_STREQ(Error_LastText(), "layer_add_instance() - could not find specified layer in current room");

    Call("layer_set_visible", {named, 0.4});
    EXPECT_EQ(Call("layer_get_visible", {named}).Num(), 0);
    double t = Call("layer_tile_create", {named, 0, 0, 0, 0, 0, 8, 8}).Num();
    Call("layer_tile_visible", {t, 0});
    EXPECT_EQ(Call("layer_tile_get_visible", {t}).Num(), 0);
    Call("layer_tile_visible", {t, 0.3});
    EXPECT_EQ(Call("layer_tile_get_visible", {t}).Num(), 1);

    int32_t later = Room_Get(1)->storedInstances[0].id;
    ASSERT_EQ(Instance_Find(later), nullptr);
    Call("layer_set_target_room", {1});
    double waiting = Call("layer_create", {5, "Waiting"}).Num();
    Error_ResetState();
    Call("layer_add_instance", {waiting, later});
    EXPECT_STREQ(Error_LastText(), "");
    Call("layer_reset_target_room");
    Run_SwitchRoom(1);
    CInstance* b = Instance_Find(later);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->layerId, waiting);
    EXPECT_TRUE(b->onLayer);
    EXPECT_FLOAT_EQ(b->depth, 5);
}

// Destroy events that change the very layer being emptied: an instance whose destroy event destroys its own
// layer_depth takes the instances of a layer to its new depth and never merges it, even an automatic layer onto
// another automatic one; layer_destroy_instances destroys only the instances and keeps the layer and its other
// elements; layer_get_id_at_depth never names an automatic layer; layer_create takes a name and ignores more.
TEST_F(LayersTest, LayerDepthDestroyInstancesAndAutomaticLayersThroughTheBuiltins) {
    TestGame::Game g;
    g.objects.push_back({"obj", {{EVENT_DESTROY, 0, [](CInstance* self) {
                                      TestGame::Line("destroy " + std::to_string(self->id));
                                  }}}});
    g.rooms = {{"rm", 60, {{0, 10, 10}, {0, 20, 20}, {0, 30, 30}}, nullptr}};
    Start(g);
    CGameRoom* room = Run_CurrentRoom;
    ASSERT_NE(room, nullptr);
    CInstance* a = Instance_Find(room->storedInstances[0].id);
    CInstance* b = Instance_Find(room->storedInstances[1].id);
    CInstance* c = Instance_Find(room->storedInstances[2].id);
    ASSERT_TRUE(a && b && c);
    RoomLayer* shared = Layer_FindById(room, a->layerId);
    ASSERT_TRUE(shared && shared->automatic);
    const int32_t depth = shared->depth;
    EXPECT_EQ(Numbers(Call("layer_get_id_at_depth", {depth})), (std::vector<double>{-1}));

    ErrorLog::Install();
    double named = Call("layer_create", {5, "Named", 99}).Num();
    EXPECT_TRUE(ErrorLog::Texts().empty());
    EXPECT_EQ(Call("layer_get_name", {named}).Text(), "Named");
    EXPECT_EQ(Call("layer_get_depth", {named}).Num(), 5);

    // c alone on an automatic layer of depth 45, then that layer taken to the depth of a and b's automatic layer.
    ASSERT_TRUE(Write(c, "depth", 45));
    RoomLayer* own = Layer_FindById(room, c->layerId);
    ASSERT_TRUE(own && own->automatic && own != shared);
    const int32_t ownId = own->id, sharedId = shared->id;
    Call("layer_depth", {ownId, depth});
    EXPECT_EQ(Layer_FindById(room, ownId), own);
    EXPECT_EQ(Layer_FindById(room, sharedId), shared);
    EXPECT_EQ(own->depth, depth);
    EXPECT_FLOAT_EQ(c->depth, (float)depth);
    EXPECT_EQ(c->layerId, ownId);

    // A layer holding an instance and a sprite: its depth moves the instance; destroying its instances keeps the
    // layer and the sprite.
    double layer = Call("layer_create", {30, "Mixed"}).Num();
    Call("layer_add_instance", {layer, (int)b->id});
    double sprite = Call("layer_sprite_create", {layer, 1, 2, 0}).Num();
    Call("layer_depth", {layer, 60});
    EXPECT_FLOAT_EQ(b->depth, 60);
    TestGame::Log().clear();
    const int32_t bId = b->id;
    Call("layer_destroy_instances", {layer});
    EXPECT_EQ(TestGame::Log(), (std::vector<std::string>{"destroy " + std::to_string(bId)}));
    EXPECT_EQ(Call("layer_exists", {layer}).Num(), 1);
    EXPECT_EQ(Numbers(Call("layer_get_all_elements", {layer})), (std::vector<double>{sprite}));
    Frames(1);
    EXPECT_EQ(Instance_Find(bId), nullptr);
}

// layer (while that layer is destroyed, emptied of instances, or on an ordinary instance_destroy) has its
// destroy event run once, the other instances theirs once each, and the room's layers stay a whole list.
int32_t g_layerToDestroy = -1;
TEST_F(LayersTest, DestroyEventsThatDestroyTheirOwnLayer) {
    TestGame::Game g;
    g.objects.push_back({"obj", {{EVENT_DESTROY, 0, [](CInstance* self) {
                                      TestGame::Line("destroy " + std::to_string(self->id));
                                      TestGame::Call("layer_destroy", {(double)g_layerToDestroy}, self);
                                  }}}});
    g.rooms = {
        {"rm", 60, {{0, 10, 10}, {0, 20, 20}, {0, 30, 30}, {0, 40, 40}, {0, 50, 50}, {0, 60, 60}}, nullptr}};
    Start(g);
    CGameRoom* room = Run_CurrentRoom;
    ASSERT_NE(room, nullptr);
    std::vector<int32_t> ids;
    for (int k = 0; k < 6; ++k)
        ids.push_back(room->storedInstances[k].id);
    auto layerOf = [&](int first, int count) {
        int32_t layer = (int32_t)Call("layer_create", {100 + first}).Num();
        for (int k = first; k < first + count; ++k)
            Call("layer_add_instance", {layer, ids[k]});
        return layer;
    };
    auto layerCount = [&] {
        int n = 0;
        for (RoomLayer* l = room->layers.head; l && n < 1000; l = l->next)
            ++n;
        return n;
    };
    struct Case {
        const char* how;
        int first, count;
    };
    for (Case c : {Case{"layer_destroy", 0, 2}, Case{"layer_destroy_instances", 2, 2},
                   Case{"instance_destroy", 4, 2}}) {
        SCOPED_TRACE(c.how);
        g_layerToDestroy = layerOf(c.first, c.count);
        int layersBefore = layerCount();
        TestGame::Log().clear();
        if (std::string(c.how) == "instance_destroy")
            TestGame::Call("instance_destroy", {}, Instance_Find(ids[c.first]));
        else
            Call(c.how, {g_layerToDestroy});
        std::vector<std::string> expected;
        for (int k = c.first; k < c.first + c.count; ++k)
            expected.push_back("destroy " + std::to_string(ids[k]));
        std::vector<std::string> log = TestGame::Log();
        std::sort(log.begin(), log.end());
        EXPECT_EQ(log, expected);
        EXPECT_EQ(Layer_FindById(room, g_layerToDestroy), nullptr);
        EXPECT_EQ(layerCount(), layersBefore - 1);
        Frames(1);
        for (int k = c.first; k < c.first + c.count; ++k)
            EXPECT_EQ(Instance_Find(ids[k]), nullptr);
    }
}

TEST_F(LayersTest, TileWordsAndTilemapCells) {
    TestGame::Game g;
    g.objects.push_back({"obj", {}});
    g.rooms = {{"rm", 60, {}, nullptr}};
    Start(g);
    CBackground* ts = new CBackground();
    ts->tileWidth = ts->tileHeight = 16;
    ts->tileCount = 8;
    ts->columns = 4;
    int tileset = Background_Add(ts);

    double w = 0x30000005; // mirror and flip, index 5
    EXPECT_EQ(Call("tile_set_index", {w, 7}).Num(), (double)0x30000007);
    EXPECT_EQ(Call("tile_set_empty", {w}).Num(), (double)0x30000000);
    EXPECT_EQ(Call("tile_get_empty", {(double)0x30000000}).Num(), 1);
    EXPECT_EQ(Call("tile_set_rotate", {5, 0.5}).Num(), 5);
    EXPECT_EQ(Call("tile_get_mirror", {w}).Num(), 1);
    EXPECT_EQ(Call("tile_get_rotate", {w}).Num(), 0);

    double layer = Call("layer_create", {0, "Tiles"}).Num();
    Call("layer_x", {layer, 32});
    double map = Call("layer_tilemap_create", {layer, 0, 0, tileset, 10, 10}).Num();
    ASSERT_GE(map, 0);
    EXPECT_EQ(Call("tilemap_get_cell_x_at_pixel", {map, 40, 5}).Num(), 0);
    EXPECT_EQ(Call("tilemap_get_cell_x_at_pixel", {map, 191.9, 5}).Num(), 9);
    EXPECT_EQ(Call("tilemap_get_cell_x_at_pixel", {map, 192, 5}).Num(), -1);
    // The stored word keeps every bit; the count check sees only the masked index.
    double high = 2147483648.0 + 3;
    EXPECT_EQ(Call("tilemap_set", {map, high, 2, 3}).Num(), 1);
    EXPECT_EQ(Call("tilemap_get", {map, 2, 3}).Num(), high);
    EXPECT_EQ(Call("tilemap_set", {map, 9, 2, 3}).Num(), 0);
    EXPECT_TRUE(ConsoleHas("tilemap_set() - tile index outside tile set size\n"));
    EXPECT_EQ(Call("tilemap_set", {map, 1, 10, 0}).Num(), 0);
    EXPECT_EQ(Call("tilemap_set_at_pixel", {map, 4, 33, 17}).Num(), 1);
    EXPECT_EQ(Call("tilemap_get", {map, 0, 1}).Num(), 4);
    EXPECT_EQ(Call("tilemap_get_at_pixel", {map, 33, 17}).Num(), 4);
    Call("tilemap_clear", {map, 2});
    EXPECT_EQ(Call("tilemap_get", {map, 9, 9}).Num(), 2);
    EXPECT_EQ(Call("tilemap_get_tile_width", {map}).Num(), 16);
    Call("tilemap_set_mask", {map, 1});
    EXPECT_EQ(Call("tilemap_get_mask", {map}).Num(), 1);
    Call("tilemap_set_global_mask", {4294967295.0});
    EXPECT_EQ(Call("tilemap_get_global_mask").Num(), 4294967295.0);
    EXPECT_EQ(Call("layer_tilemap_get_id", {layer}).Num(), -1); // a created tilemap has no name
    EXPECT_EQ(Call("layer_tilemap_exists", {layer, map}).Num(), 1);
    EXPECT_EQ(Call("tilemap_get", {12345, 0, 0}).Num(), -1);
    EXPECT_TRUE(ConsoleHas("tilemap_get() - couldn't find specified tilemap\n"));

    // The tilemap destroyer takes any element by its id: a sprite element goes too.
    double spriteElement = Call("layer_sprite_create", {layer, 4, 4, 0}).Num();
    ASSERT_GE(spriteElement, 0);
    EXPECT_EQ(Call("layer_sprite_exists", {layer, spriteElement}).Num(), 1);
    Call("layer_tilemap_destroy", {spriteElement});
    EXPECT_EQ(Call("layer_sprite_exists", {layer, spriteElement}).Num(), 0);
    EXPECT_EQ(Call("layer_tilemap_exists", {layer, map}).Num(), 1);

    // A target room that does not exist leaves the builtins on the current room.
    Call("layer_set_target_room", {42});
    EXPECT_EQ(Call("layer_get_id", {"Tiles"}).Num(), layer);
    Call("layer_reset_target_room");
    EXPECT_EQ(Call("layer_get_target_room").Num(), -1);
    Background_Delete(tileset);
}

namespace {
// The state a saved game carries, as text: run state, globals, every running room with its layers and instances.
// A load makes the elements of each layer again kind by kind and inserts instances by depth, and an unnamed layer
// comes back named 0x04: elements and instances are listed sorted, a name 0x04 as none.
std::string Dump() {
    std::string s = "room " + std::to_string(Run_CurrentRoomIndex()) + " score " + std::to_string(g_RunVars.score);
    for (int32_t k = 0; g_pGlobalObject && k < g_pGlobalObject->slotCount; ++k) {
        QNValue& v = g_pGlobalObject->slots[k];
        s += " g" + std::to_string(k) + "=" + std::to_string(v.kind);
        if ((v.kind & KIND_MASK) == VALUE_REAL) s += ":" + std::to_string(v.val);
        if ((v.kind & KIND_MASK) == VALUE_STRING) s += ":" + std::string(QNValue_GetCString(&v));
        if ((v.kind & KIND_MASK) == VALUE_ARRAY)
            for (int i = 0; QNArray_GetElementPtr(&v, i); ++i) s += "," + std::to_string(ValueToReal(QNArray_GetElementPtr(&v, i)));
    }
    for (int32_t k = 0; k < RunRooms_Count(); ++k) {
        CGameRoom* r = RunRooms_At(k);
        if (!r) continue;
        s += "\n[room " + std::to_string(k) + " " + std::to_string(r->width) + "x" + std::to_string(r->height) + "]";
        for (RoomLayer* l = r->layers.head; l; l = l->next) {
            std::string name = l->named && l->name != "\x04" ? l->name : "-";
            s += "\n layer " + std::to_string(l->id) + " " + name + " d" + std::to_string(l->depth) +
                 (l->automatic ? " auto" : "") + " x" + std::to_string(l->x) + " :";
            std::vector<std::string> elements;
            for (LayerElement* e = l->head; e; e = e->next) {
                if (e->kind == LAYER_ELEMENT_INSTANCE) continue; // instance elements are made again on a load
                std::string t = " k" + std::to_string(e->kind) + "/s" + std::to_string(e->sprite) + "/" + std::to_string(e->x);
                if (e->kind == LAYER_ELEMENT_TILEMAP)
                    for (int c = 0; c < e->width * e->height; ++c) t += "," + std::to_string(e->tiles[c]);
                elements.push_back(t);
            }
            std::sort(elements.begin(), elements.end());
            for (auto& t : elements) s += t;
        }
        std::vector<std::string> instances;
        for (CInstance* i = r->activeList.head; i; i = i->next)
            instances.push_back("\n inst " + std::to_string(i->id) + " o" + std::to_string(i->objectIndex) + " " +
                                std::to_string(i->x) + "," + std::to_string(i->y) + " d" + std::to_string(i->depth) +
                                " L" + std::to_string(i->layerId) + (i->onLayer ? " on" : "") + " a0=" +
                                std::to_string(i->alarms[0]));
        for (CInstance* i = r->deactivatedList.head; i; i = i->next) instances.push_back("\n off " + std::to_string(i->id));
        std::sort(instances.begin(), instances.end());
        for (auto& t : instances) s += t;
    }
    return s;
}
} // namespace

TEST_F(LayersTest, ASavedGameLoadsBackTheSameStateAndDamagedSavesAreRefused) {
    TestGame::Game g;
    g.objects.push_back({"obj", {}});
    g.rooms = {{"rm_a", 60, {{0, 10, 10}, {0, 20, 20}}, nullptr}, {"rm_b", 60, {{0, 5, 5}}, nullptr, true}};
    bool ownGlobals = !g_pGlobalObject;
    if (ownGlobals) g_pGlobalObject = QNObjectBase_Alloc(3, VALUE_UNSET, true);
    Start(g);
    // The persistent room is visited and left, so two running rooms are saved.
    Run_SwitchRoom(1);
    Run_SwitchRoom(0);
    g_RunVars.score = 1234;
    g_pGlobalObject->slots[0] = QNValue_MakeReal(2.5);
    QNValue_MakeString(&g_pGlobalObject->slots[1], "text");
    QNValue three = QNValue_MakeReal(3);
    QNValue_SetWithIndex(&g_pGlobalObject->slots[2], &three, 1);
    double layer = Call("layer_create", {40, "Saved"}).Num();
    Call("layer_x", {layer, 7.5});
    Call("layer_sprite_create", {layer, 3, 4, 2});
    Call("layer_tile_create", {layer, 1, 2, 3, 0, 0, 8, 8});
    CBackground* ts = new CBackground();
    ts->tileWidth = ts->tileHeight = 8;
    ts->tileCount = 4;
    int tileset = Background_Add(ts);
    double map = Call("layer_tilemap_create", {layer, 0, 0, tileset, 3, 2}).Num();
    Call("tilemap_set", {map, 3, 2, 1});
    CInstance* first = Run_CurrentRoom->activeList.head;
    first->SetAlarm(0, 17);
    Call("layer_add_instance", {layer, (int)first->id});
    const std::string before = Dump();

    std::vector<uint8_t> saved = GameSave_Write();
    ASSERT_GE(saved.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.begin() + 4), (std::vector<uint8_t>{0x53, 0x03, 0, 0}));

    // Everything changes; the load brings every part back.
    g_RunVars.score = 0;
    QNValue_Free(&g_pGlobalObject->slots[1]);
    g_pGlobalObject->slots[1] = QNValue_MakeReal(9);
    Call("layer_destroy", {layer});
    Frames(1);
    Run_SwitchRoom(1);
    ASSERT_NE(Dump(), before);
    std::string why;
    ASSERT_TRUE(GameSave_Load(saved.data(), saved.size(), &why)) << why;
    EXPECT_EQ(Dump(), before);
    EXPECT_NE(Instance_Find(Run_CurrentRoom->activeList.head->id), nullptr);
    // The loaded room runs on: its next frame steps and draws without trouble.
    Frames(2);

    // Truncated and damaged saves are refused whole: nothing of the running game changes.
    const std::string loaded = Dump();
    int refused = 0;
    for (size_t n = 0; n < saved.size(); n += 7) {
        std::string reason;
        if (!GameSave_Load(saved.data(), n, &reason)) ++refused;
        ASSERT_EQ(Dump(), loaded) << "a save cut at " << n << " bytes changed the game";
    }
    EXPECT_EQ(refused, (int)((saved.size() + 6) / 7));
    uint32_t seed = 12345;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bad = saved;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            bad[(seed >> 8) % bad.size()] ^= (uint8_t)(1u << ((seed >> 4) % 8));
        }
        std::string reason;
        if (!GameSave_Load(bad.data(), bad.size(), &reason)) ASSERT_EQ(Dump(), loaded) << reason;
        else ASSERT_TRUE(GameSave_Load(saved.data(), saved.size(), &reason)) << reason; // back to the good state
    }
    // A foreign file is refused with a console line.
    const uint8_t foreign[] = {'P', 'K', 3, 4, 0, 0, 0, 0};
    EXPECT_FALSE(GameSave_Load(foreign, sizeof foreign, &why));
    EXPECT_TRUE(ConsoleHas("WARNING: Game load failed, it is not a saved game of this format\n"));
    Background_Delete(tileset);
    if (ownGlobals) {
        QNObjectBase* global = g_pGlobalObject;
        g_pGlobalObject = nullptr;
        QNObjectBase_Free(global);
    }
}

// One layer through its saved-game record: a layer without a name is written with the name 0x04 and comes back
// without a name; its sprite element comes back at image index 0, and every element gets a new id.
TEST_F(LayersTest, ASavedLayerRecordComesBackWithNewElementIds) {
    TestGame::Game g;
    g.objects.push_back({"obj", {}});
    g.rooms = {{"rm_a", 60, {}, nullptr}};
    Start(g);
    double layer = Call("layer_create", {40}).Num();
    double sprite = Call("layer_sprite_create", {layer, 3, 4, 0}).Num();
    Call("layer_sprite_index", {sprite, 2});
    double tile = Call("layer_tile_create", {layer, 1, 2, 0, 0, 0, 8, 8}).Num();
    RoomLayer* l = Layer_FindById(Run_CurrentRoom, (int32_t)layer);
    ASSERT_NE(l, nullptr);
    ASSERT_FALSE(l->named);
    SaveWriter w;
    Layer_WriteToSave(l, w);
    ASSERT_GE(w.bytes.size(), 6u);
    EXPECT_EQ(w.bytes[4], 0x04);
    EXPECT_EQ(w.bytes[5], 0);
    Call("layer_destroy", {layer});
    SaveReader r{w.bytes.data(), w.bytes.size()};
    ASSERT_TRUE(Layer_ReadFromSave(Run_CurrentRoom, r, true));
    EXPECT_EQ(r.pos, w.bytes.size());
    RoomLayer* back = Layer_FindById(Run_CurrentRoom, (int32_t)layer);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->named);
    EXPECT_EQ(back->depth, 40);
    ASSERT_EQ(back->count, 2);
    LayerElement* loadedTile = back->head; // read last, linked at the head
    LayerElement* loadedSprite = back->head->next;
    EXPECT_EQ(loadedTile->kind, LAYER_ELEMENT_TILE);
    EXPECT_EQ(loadedSprite->kind, LAYER_ELEMENT_SPRITE);
    EXPECT_EQ(loadedSprite->imageIndex, 0);
    EXPECT_EQ(loadedSprite->x, 3);
    EXPECT_NE(loadedSprite->id, (int32_t)sprite);
    EXPECT_NE(loadedTile->id, (int32_t)tile);
}

TEST_F(LayersTest, RoomChangeMinus300LoadsTheRecordedSaveFile) {
    // A private save area for the save file.
    char tmpl[] = "/tmp/tessara_save300_XXXXXX";
    std::string root = mkdtemp(tmpl);
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    std::string keepXdg = oldXdg ? oldXdg : "";
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    LoadSave_ResetRoots();
    LoadSave_SetProjectName("SaveTest");
    TestGame::Game g;
    g.objects.push_back({"obj", {}});
    g.rooms = {{"rm_a", 60, {{0, 10, 10}}, nullptr}};
    bool ownGlobals = !g_pGlobalObject;
    if (ownGlobals) g_pGlobalObject = QNObjectBase_Alloc(1, VALUE_UNSET, true);
    Start(g);
    g_RunVars.score = 77;
    GameSave_SaveToFile("slot.sav");
    g_RunVars.score = 5;
    // Nothing recorded: the load warns of a null name, and the change is cleared.
    GameSave_RecordLoadFile(nullptr);
    Run_RoomChangeRequest = -300;
    Frames(1);
    EXPECT_TRUE(ConsoleHas("WARNING: Game load failed, null filename passed\n"));
    EXPECT_EQ(Run_RoomChangeRequest, -1);
    Frames(1);
    EXPECT_EQ(g_RunVars.score, 5);
    // A recorded file that is missing warns; one that exists is queued and loaded at the next frame step.
    GameSave_RecordLoadFile("missing.sav");
    Run_RoomChangeRequest = -300;
    Frames(2);
    EXPECT_TRUE(ConsoleHas("WARNING: Game load failed, missing.sav not found\n"));
    EXPECT_EQ(g_RunVars.score, 5);
    GameSave_RecordLoadFile("slot.sav");
    Run_RoomChangeRequest = -300;
    Frames(1);
    EXPECT_EQ(Run_RoomChangeRequest, -1);
    Frames(1);
    EXPECT_EQ(g_RunVars.score, 77);
    GameSave_Reset();
    if (ownGlobals) {
        QNObjectBase* global = g_pGlobalObject;
        g_pGlobalObject = nullptr;
        QNObjectBase_Free(global);
    }
    if (oldXdg) setenv("XDG_DATA_HOME", keepXdg.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    LoadSave_ResetRoots();
    std::string cmd = "rm -rf '" + root + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// The game speed of a layer-format game set at the limits is held in a finite range: a rate past the fastest (one
// step a microsecond) runs at the fastest, not at one step a second, one below the slowest at one step a second, and
// the frame reads the rate back whole.
TEST_F(LayersTest, AGameSpeedAtTheLimitsIsHeldInAFiniteRange) {
    int id;
    if (!Code_Function_Find("game_set_speed", &id)) InitFunctions_Misc();
    TestGame::Game g;
    g.rooms = {{"rm", 60, {}, nullptr}};
    Start(g);
    struct Restore {
        ~Restore() { FrameRateTimer_SetTarget(0); }
    } restore;
    const double inf = std::numeric_limits<double>::infinity();
    const double fastest = 1000000, slowest = 1;
    struct Case {
        double value;
        int type;
        double rate;
    };
    const Case cases[] = {{1e10, 0, fastest},    {1e-9, 1, fastest},  {inf, 0, fastest},
                          {1e-300, 0, slowest}, {1e300, 1, slowest}, {90, 0, 90}};
    for (const Case& c : cases) {
        TestGame::Call("game_set_speed", {c.value, (double)c.type});
        EXPECT_EQ(TestGame::Call("game_get_speed", {0}), c.rate) << c.value << ", " << c.type;
        EXPECT_EQ(Run_Frame(), (int64_t)c.rate) << c.value << ", " << c.type;
        EXPECT_EQ(FrameRateTimer_GetFPS(), c.rate) << c.value << ", " << c.type;
    }
}
