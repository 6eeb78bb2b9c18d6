// The layer builtins. Each stores its default result first, checks its argument count (a wrong count is a
// non-fatal error naming the builtin), finds its layer by name or id and its element by id in the target room,
// and reports a missing layer or element on the console where its family does.
#include "Function/Function_Layers.h"
#include "Background/Background_Class.h"
#include "Background/Background_Main.h"
#include "Base/Base_Console.h"
#include "Function/Function_Builtin.h"
#include "Function/Function_Graphics.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Room/Room_LayerDraw.h"
#include "Room/Room_Main.h"
#include "Run/Run_Error.h"
#include "Run/Run_Main.h"
#include "Graphics_API/Graphics_Transform.h"
#include <algorithm>
#include <cmath>
#include <vector>

namespace {
using namespace builtin;

// Returns nothing, so a builtin can write "return Fail(...)" to report and leave in one statement.
// The default it stored beforehand is then its result.
void Fail(const char* text) { Error_Display(text, false); }
// The text goes through "%s" so that a percent sign in it is printed and not read as a format.
// Used for things that weren't found, where Fail would be too strong.
void Warn(const char* text) { g_MainConsole.Output("%s", text); }

// A wrong count: the error, and the builtin returns with the default it stored.
#define COUNT(n, text)                                                                                              \
    if (argc != (n)) {                                                                                              \
        Fail(text);                                                                                                 \
        return;                                                                                                     \
    }
// Joins string literals at compile time, so name must be a literal and not a variable.
// WRONG("layer_x") gives "layer_x() - wrong number of arguments".
#define WRONG(name) name "() - wrong number of arguments"

// A string is looked up as a layer name and any other kind as an id, so the string "12" means a
// layer named 12, not layer 12. A null room gives null, which lets callers pass
// Layer_GetTargetRoom() in directly.
RoomLayer* LayerArg(CGameRoom* room, QNValue* args, int i) {
    if (!room) return nullptr;
    if ((args[i].kind & KIND_MASK) == VALUE_STRING) return Layer_FindByName(room, S(args, i));
    return Layer_FindById(room, I(args, i));
}
// Tells the running room from one that is only being edited through the target room setting. The
// answer is handed to Layer_AddElement and picks the branch in layer_add_instance.
bool IsCurrent(CGameRoom* room) { return room == Run_CurrentRoom; }

void IdArray(QNValue& r, const std::vector<double>& ids) { QNValue_SetRealArray(&r, (int)ids.size(), ids.data()); }

// The element of argument 0 in the target room, when it has the kind.
LayerElement* ElementArg(QNValue* args, uint32_t kind) {
    // The kind test guards the callers, which go straight on to fields that belong to one kind of
    // element. An element of another kind is treated just like a missing one.
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return nullptr;
    LayerElement* e = Layer_FindElementById(room, I(args, 0));
    return e && e->kind == kind ? e : nullptr;
}

// Removes an element of any kind (instances are not destroyed); an automatic layer left empty goes with it.
void DestroyElement(QNValue* args) {
    // Shared by the background, sprite, tilemap and tile destroy builtins. The lookup also hands
    // back the layer that holds the element, which the removal and the test after it both need.
    CGameRoom* room = Layer_GetTargetRoom();
    RoomLayer* layer = nullptr;
    LayerElement* e = room ? Layer_FindElementById(room, I(args, 0), &layer) : nullptr;
    if (!e || !layer) return;
    Layer_RemoveElement(room, layer, e, false);
    // Tested after the removal, so a count of 0 means the element just removed was the last one.
    // Layers that aren't automatic stay even when empty.
    if (layer->automatic && layer->count == 0) Layer_Destroy(room, layer->id);
}

// ---- layers -------------------------------------------------------------------------------------------------

BUILTIN(layer_get_id) {
    // Searches by name only and doesn't go through LayerArg, so there is no lookup by id here. A
    // missing layer gives -1 without a message.
    Real(result, -1);
    COUNT(1, WRONG("layer_get_id"));
    if (RoomLayer* l = Layer_FindByName(Layer_GetTargetRoom(), S(args, 0))) Real(result, l->id);
}

// Returns an array on every path, even after a wrong count or with no target room, so a script can
// index the result without testing its type first.
BUILTIN(layer_get_id_at_depth) {
    std::vector<double> ids;
    CGameRoom* room = Layer_GetTargetRoom();
    if (argc != 1) Fail("layer_get_id_at_depth() - takes a single argument");
    else if (room) {
        int32_t d = I(args, 0);
        // Relies on the list being sorted by rising depth, since it stops at the first deeper
        // layer. With depths -100, 0, 0 and 50 and a request for 0, it skips the first, takes the
        // next two and stops at 50. Automatic layers are left out.
        for (RoomLayer* l = room->layers.head; l && l->depth <= d; l = l->next)
            if (l->depth == d && !l->automatic) ids.push_back(l->id);
    }
    // No match is reported as an array holding the single value -1, not as an empty array.
    if (ids.empty()) ids.push_back(-1);
    IdArray(result, ids);
}

BUILTIN(layer_get_depth) {
    Real(result, -1);
    COUNT(1, WRONG("layer_get_depth"));
    CGameRoom* room = Layer_GetTargetRoom();
    // With no target room the result is -1 and nothing is printed. The warning below is kept for a
    // room that exists but lacks the layer.
    if (!room) return;
    if (RoomLayer* l = LayerArg(room, args, 0)) Real(result, l->depth);
    else Warn("layer_get_depth() - layer not found in current room\n");
}

BUILTIN(layer_create) {
    Real(result, -1);
    // Takes one argument or more, so COUNT, which wants an exact number, can't be used here.
    if (argc < 1) return Fail("layer_create() - must have at least 1 argument");
    int32_t depth = I(args, 0);
    // With only a depth given the name is null, and Layer_Create receives it that way.
    const char* name = argc >= 2 ? S(args, 1) : nullptr;
    RoomLayer* l = Layer_Create(Layer_GetTargetRoom(), depth, name);
    if (!l) return Fail("layer_create() - can't create layer");
    Real(result, l->id);
}

BUILTIN(layer_destroy) {
    Real(result, -1);
    COUNT(1, WRONG("layer_destroy"));
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    // The argument may have been a name, so the id is read from the layer that was found. The
    // result stays -1 after a successful destroy as well.
    if (RoomLayer* l = LayerArg(room, args, 0)) Layer_Destroy(room, l->id);
    else Warn("layer_destroy() - layer not found in current room\n");
}

BUILTIN(layer_destroy_instances) {
    Real(result, -1);
    COUNT(1, "layer_destroy_instances() - takes one argument");
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    RoomLayer* l = LayerArg(room, args, 0);
    if (!l) return Warn("layer_destroy_instances() - can't find specified layer\n");
    // The destroy events run script code that may change or destroy this layer: its instance elements are
    // listed first, then each one still on the layer is removed.
    int32_t layerId = l->id;
    std::vector<int32_t> elements;
    // Only ids are kept, not element pointers, because an event run for one instance may free or
    // move elements that come later in the list.
    for (LayerElement* e = l->head; e; e = e->next)
        if (e->kind == LAYER_ELEMENT_INSTANCE) elements.push_back(e->id);
    for (int32_t id : elements) {
        RoomLayer* on = nullptr;
        LayerElement* e = Layer_FindElementById(room, id, &on);
        // The layer is compared by its saved id and not through l, which may no longer be valid at
        // this point. An element that was moved to another layer by an event is left alone. The
        // final true destroys the instance, where DestroyElement passes false to spare it.
        if (e && on && on->id == layerId) Layer_RemoveElement(room, on, e, true);
    }
}

// Works in two ways. In the running room it moves the live instance itself, while in any other
// room it only edits the element that records the instance's id.
BUILTIN(layer_add_instance) {
    Real(result, -1);
    COUNT(2, WRONG("layer_add_instance"));
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    RoomLayer* l = LayerArg(room, args, 0);
    if (!l) return Fail("layer_add_instance() - could not find specified layer in current room");
    if (IsCurrent(room)) {
        CInstance* inst = Instance_Find(I(args, 1));
        if (!inst) return Fail("layer_add_instance() - could not find specified instance");
        // Must come before the add, or the instance could be listed on its old layer and the new
        // one at the same time.
        Layer_RemoveInstance(room, inst);
        Layer_AddInstance(room, l, inst);
        return;
    }
    int32_t id = I(args, 1);
    // Here -1 means that the instance has no layer in this room yet, so there is no old element to
    // drop.
    int32_t was = Layer_GetInstanceLayerId(room, id);
    if (was != -1) Layer_DropInstanceElement(room, Layer_FindById(room, was), id);
    // This element carries only the instance's id, with no live instance attached to it here.
    // Loops that need one test e->instance first.
    LayerElement* e = LayerElement_Take(LAYER_ELEMENT_INSTANCE);
    e->instanceId = id;
    // Element ids come from one shared counter, and the increment keeps the next element from
    // getting the same number.
    e->id = g_Layers.elementIdCounter++;
    Layer_LinkElement(room, l, e, false);
}

BUILTIN(layer_has_instance) {
    Real(result, -1);
    COUNT(2, WRONG("layer_has_instance"));
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    RoomLayer* l = LayerArg(room, args, 0);
    if (!l) return Warn("layer_has_instance() - could not find specified layer in current room\n");
    int32_t v = I(args, 1);
    // Values from 100000 up are looked up as instances, and smaller ones are compared with object
    // indexes. So 100005 asks about one instance, while 7 asks whether the layer holds an instance
    // of object 7.
    if (v >= 100000) {
        CInstance* inst = Instance_Find(v);
        if (!inst) return Warn("layer_has_instance() - could not find specified instance\n");
        // Answers from the layer recorded on the instance, so the element list isn't walked.
        // onLayer is tested as well, so a layerId alone doesn't count.
        if (inst->onLayer && inst->layerId == l->id) Real(result, 1);
        return;
    }
    for (LayerElement* e = l->head; e; e = e->next) {
        // Elements without a live instance have no object index to compare and are passed over.
        if (e->kind != LAYER_ELEMENT_INSTANCE || !e->instance) continue;
        CGameObject* o = Object_Get(e->instance->objectIndex);
        // Descendants count too. If v is 7 and the layer holds an instance of object 12, which has
        // 7 among its ancestors, the answer is 1.
        if (e->instance->objectIndex == v || (o && o->HasAncestor(v))) return Real(result, 1);
    }
}

// Setters and getters of one layer field: (layer, value) and (layer).
#define LAYER_SET(name, field, read)                                                                                \
    BUILTIN(name) {                                                                                                 \
        Real(result, -1);                                                                                           \
        COUNT(2, WRONG(#name));                                                                                     \
        if (RoomLayer* l = LayerArg(Layer_GetTargetRoom(), args, 0)) l->field = read(args, 1);                       \
    }
// The fallback is stored before the count check, so a wrong count, a missing room and a missing
// layer all give the same value. Unlike layer_get_visible, these getters print nothing for a
// missing layer.
#define LAYER_GET(name, field, fallback)                                                                            \
    BUILTIN(name) {                                                                                                 \
        Real(result, fallback);                                                                                     \
        COUNT(1, WRONG(#name));                                                                                     \
        if (RoomLayer* l = LayerArg(Layer_GetTargetRoom(), args, 0)) Real(result, l->field);                         \
    }

BUILTIN(layer_set_visible) {
    Real(result, -1);
    COUNT(2, WRONG("layer_set_visible"));
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    if (RoomLayer* l = LayerArg(room, args, 0)) l->visible = B(args, 1);
    else Warn("layer_set_visible() - could not find specified layer in current room\n");
}
BUILTIN(layer_get_visible) {
    // The default makes a missing layer read as not visible. The console warning is what tells the
    // two cases apart.
    Real(result, 0);
    COUNT(1, WRONG("layer_get_visible"));
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    if (RoomLayer* l = LayerArg(room, args, 0)) Real(result, l->visible ? 1 : 0);
    else Warn("layer_get_visible() - could not find specified layer in current room\n");
}
BUILTIN(layer_exists) {
    Real(result, 0);
    COUNT(1, WRONG("layer_exists"));
    // LayerArg accepts a name or an id and handles a null room, so no separate room check is
    // needed. A missing layer is a normal answer here and gets no warning.
    if (LayerArg(Layer_GetTargetRoom(), args, 0)) Real(result, 1);
}
// The second name is the RoomLayer field and the third the reader or the fallback. Positions and
// speeds fall back to 0, scripts and the shader to -1. A setter stores its value without a range
// check and leaves -1 as its result.
LAYER_SET(layer_x, x, F)
LAYER_SET(layer_y, y, F)
LAYER_GET(layer_get_x, x, 0)
LAYER_GET(layer_get_y, y, 0)
LAYER_SET(layer_hspeed, hspeed, F)
LAYER_SET(layer_vspeed, vspeed, F)
LAYER_GET(layer_get_hspeed, hspeed, 0)
LAYER_GET(layer_get_vspeed, vspeed, 0)
LAYER_SET(layer_script_begin, beginScript, I)
LAYER_SET(layer_script_end, endScript, I)
LAYER_SET(layer_shader, shader, I)
LAYER_GET(layer_get_script_begin, beginScript, -1)
LAYER_GET(layer_get_script_end, endScript, -1)
LAYER_GET(layer_get_shader, shader, -1)

BUILTIN(layer_get_all) {
    // A plain -1 is the result when there is no target room. A room with only automatic layers
    // gives an empty array instead, unlike layer_get_id_at_depth, which puts -1 inside the array.
    Real(result, -1);
    COUNT(0, "layer_get_all() - doesn't take any arguments");
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    std::vector<double> ids;
    for (RoomLayer* l = room->layers.head; l; l = l->next)
        if (!l->automatic) ids.push_back(l->id);
    IdArray(result, ids);
}

BUILTIN(layer_get_all_elements) {
    Real(result, -1);
    COUNT(1, "layer_get_all_elements() - takes one argument");
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    RoomLayer* l = LayerArg(room, args, 0);
    if (!l) return Warn("layer_get_all_elements() - can't find specified layer\n");
    std::vector<double> ids;
    // Elements of every kind are listed, in the layer's own order. layer_get_element_type tells a
    // script what each id stands for.
    for (LayerElement* e = l->head; e; e = e->next) ids.push_back(e->id);
    IdArray(result, ids);
}

BUILTIN(layer_get_name) {
    Real(result, -1);
    COUNT(1, "layer_get_name() - takes a layer name or ID");
    // A layer without a name gives an empty string, while a missing layer leaves the number -1, so
    // the two can be told apart by type.
    if (RoomLayer* l = LayerArg(Layer_GetTargetRoom(), args, 0)) Text(result, l->named ? l->name.c_str() : "");
}

BUILTIN(layer_depth) {
    Real(result, -1);
    COUNT(2, "layer_depth() - wrong number of parameters");
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    RoomLayer* l = LayerArg(room, args, 0);
    if (!l) return Warn("layer_depth() - can't find specified layer\n");
    int32_t d = I(args, 1);
    // An unchanged depth stops here, so the layer isn't moved in the list and no instance is
    // queued for a depth change.
    if (d == l->depth) return;
    Layer_SetDepth(room, l, d, false);
    for (LayerElement* e = l->head; e; e = e->next)
        if (e->kind == LAYER_ELEMENT_INSTANCE && e->instance) {
            // Instances keep a depth of their own, which has to follow the layer's. Each changed
            // one is also put on the pending list, and the unique push keeps an instance from
            // being queued twice.
            e->instance->depth = (float)d;
            PendingArray_PushUnique(&DepthChangeArray, e->instance);
        }
}

// layer_get_element_layer and layer_get_element_type share their lookups and warnings.
LayerElement* ElementWithWarnings(const char* name, QNValue* args) {
    // Prints its own message for a missing room or element, with the caller's name in front, so
    // callers only have to return on null.
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) {
        g_MainConsole.Output("%s() - room is invalid\n", name);
        return nullptr;
    }
    LayerElement* e = Layer_FindElementById(room, I(args, 0));
    if (!e) g_MainConsole.Output("%s() - can't find specified element\n", name);
    return e;
}
BUILTIN(layer_get_element_layer) {
    Real(result, -1);
    COUNT(1, "layer_get_element_layer() - takes a single parameter");
    LayerElement* e = ElementWithWarnings("layer_get_element_layer", args);
    if (!e) return;
    // The element was found but has no layer to report, so reading its id would go through a null
    // pointer.
    if (!e->layer) return Warn("layer_get_element_layer() - element is not on a valid layer\n");
    Real(result, e->layer->id);
}
BUILTIN(layer_get_element_type) {
    Real(result, -1);
    COUNT(1, "layer_get_element_type() - takes a single parameter");
    if (LayerElement* e = ElementWithWarnings("layer_get_element_type", args)) Real(result, e->kind);
}

BUILTIN(layer_element_move) {
    Real(result, -1);
    COUNT(2, "layer_element_move() - takes two parameters");
    LayerElement* e = ElementWithWarnings("layer_element_move", args);
    if (!e) return;
    // Can't be null here, because ElementWithWarnings returns an element only when there is a
    // target room.
    CGameRoom* room = Layer_GetTargetRoom();
    // The target is taken by id only. A layer name isn't accepted here, unlike in the builtins
    // that use LayerArg.
    RoomLayer* target = Layer_FindById(room, I(args, 1));
    if (!target) return Warn("layer_element_move() - can't find target layer\n");
    Layer_MoveElement(room, e, target);
}

// ---- target room and forced draw depth ------------------------------------------------------------------------

BUILTIN(layer_set_target_room) {
    ARGS(1);
    // The number is stored without checking that such a room exists. It stays in force for later
    // layer builtins until it is set again or reset.
    g_Layers.targetRoom = I(args, 0);
}
BUILTIN(layer_get_target_room) { Real(result, g_Layers.targetRoom); }
// Here -1 stands for no chosen target. layer_get_target_room returns the stored number unchanged,
// so a script sees -1 after a reset.
BUILTIN(layer_reset_target_room) { g_Layers.targetRoom = -1; }
BUILTIN(layer_force_draw_depth) {
    COUNT(2, "layer_force_draw_depth() - takes two parameters");
    // The switch and the depth are separate fields, and both are written on each call. Turning the
    // forcing off therefore still replaces the stored depth, and layer_get_forced_depth returns it
    // whether or not forcing is on.
    g_Layers.forceDepth = B(args, 0);
    g_Layers.forcedDepth = I(args, 1);
}
BUILTIN(layer_is_draw_depth_forced) { Real(result, g_Layers.forceDepth ? 1 : 0); }
BUILTIN(layer_get_forced_depth) { Real(result, g_Layers.forcedDepth); }

// ---- background elements ------------------------------------------------------------------------------------

BUILTIN(layer_background_get_id) {
    Real(result, -1);
    COUNT(1, WRONG("layer_background_get_id"));
    RoomLayer* l = LayerArg(Layer_GetTargetRoom(), args, 0);
    // Finds the element that bears the same name as its layer. An unnamed layer can't match, and
    // the kind test below rejects an element of that name which isn't a background.
    LayerElement* e = l && l->named ? Layer_FindElementByName(l, l->name.c_str()) : nullptr;
    if (e && e->kind == LAYER_ELEMENT_BACKGROUND) Real(result, e->id);
}
BUILTIN(layer_background_exists) {
    Real(result, 0);
    COUNT(2, WRONG("layer_background_exists"));
    // The search is limited to the one layer, so a background that sits on another layer of the
    // room gives 0.
    LayerElement* e = Layer_FindElementInLayer(LayerArg(Layer_GetTargetRoom(), args, 0), I(args, 1));
    if (e && e->kind == LAYER_ELEMENT_BACKGROUND) Real(result, 1);
}
BUILTIN(layer_background_create) {
    Real(result, -1);
    COUNT(2, WRONG("layer_background_create"));
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    RoomLayer* l = LayerArg(room, args, 0);
    if (!l) return Warn("layer_background_create() - could not find specified layer in current room");
    LayerElement* e = LayerElement_Take(LAYER_ELEMENT_BACKGROUND);
    // A background keeps its settings in a separate block, which must be attached before the
    // element joins the layer. The setters and getters below reach it through BackgroundArg and
    // dereference it.
    e->background = new BackgroundLayerData();
    e->background->sprite = I(args, 1);
    // Adding the element yields its id, which becomes the result. The last argument says whether
    // this is the running room.
    Real(result, Layer_AddElement(room, l, e, IsCurrent(room)));
}
BUILTIN(layer_background_destroy) {
    Real(result, -1);
    COUNT(1, WRONG("layer_background_destroy"));
    DestroyElement(args);
}

// Gives null both for a missing element and for one of another kind, so the macros below need a
// single test.
BackgroundLayerData* BackgroundArg(QNValue* args) {
    LayerElement* e = ElementArg(args, LAYER_ELEMENT_BACKGROUND);
    return e ? e->background : nullptr;
}
// A missing background is ignored without a message. The result is -1 whether or not the field was
// written.
#define BG_SET(name, field, read)                                                                                   \
    BUILTIN(name) {                                                                                                 \
        Real(result, -1);                                                                                           \
        COUNT(2, WRONG(#name));                                                                                     \
        if (BackgroundLayerData* b = BackgroundArg(args)) b->field = read(args, 1);                                 \
    }
// Stores two defaults in turn: -1 covers a wrong count, and the fallback then covers a missing
// background. So layer_background_get_xscale gives -1 when called without arguments and 1 for an
// unknown id. The expression refers to the local b, so that name must stay.
#define BG_GET(name, expr, fallback)                                                                                \
    BUILTIN(name) {                                                                                                 \
        Real(result, -1);                                                                                           \
        COUNT(1, WRONG(#name));                                                                                     \
        Real(result, fallback);                                                                                     \
        if (BackgroundLayerData* b = BackgroundArg(args)) Real(result, expr);                                       \
    }
// In the getters below, a missing background reads as visible with a scale of 1, but with an alpha
// of 0. The blend getter casts to a signed number, so 0xFF000000 comes back as -16777216.
BG_SET(layer_background_visible, visible, B)
BG_SET(layer_background_htiled, htiled, B)
BG_SET(layer_background_vtiled, vtiled, B)
BG_SET(layer_background_stretch, stretch, B)
BG_SET(layer_background_xscale, xscale, F)
BG_SET(layer_background_yscale, yscale, F)
BG_SET(layer_background_blend, blend, U)
BG_SET(layer_background_alpha, alpha, F)
BG_SET(layer_background_index, imageIndex, F)
BG_SET(layer_background_speed, imageSpeed, F)
BG_SET(layer_background_sprite, sprite, I)
BG_GET(layer_background_get_visible, b->visible ? 1 : 0, 1)
BG_GET(layer_background_get_sprite, b->sprite, -1)
BG_GET(layer_background_get_htiled, b->htiled ? 1 : 0, 0)
BG_GET(layer_background_get_vtiled, b->vtiled ? 1 : 0, 0)
BG_GET(layer_background_get_stretch, b->stretch ? 1 : 0, 0)
BG_GET(layer_background_get_xscale, b->xscale, 1)
BG_GET(layer_background_get_yscale, b->yscale, 1)
BG_GET(layer_background_get_blend, (int32_t)b->blend, 0)
BG_GET(layer_background_get_alpha, b->alpha, 0)
BG_GET(layer_background_get_index, b->imageIndex, -1)
BG_GET(layer_background_get_speed, b->imageSpeed, 0)

// ---- sprite elements ------------------------------------------------------------------------------------------

BUILTIN(layer_sprite_get_id) {
    Real(result, -1);
    COUNT(2, WRONG("layer_sprite_get_id"));
    // Sprite elements are found by a name of their own within the layer, where backgrounds and
    // tilemaps are found by the layer's name.
    LayerElement* e = Layer_FindElementByName(LayerArg(Layer_GetTargetRoom(), args, 0), S(args, 1));
    if (e && e->kind == LAYER_ELEMENT_SPRITE) Real(result, e->id);
}
BUILTIN(layer_sprite_exists) {
    Real(result, 0);
    COUNT(2, WRONG("layer_sprite_exists"));
    LayerElement* e = Layer_FindElementInLayer(LayerArg(Layer_GetTargetRoom(), args, 0), I(args, 1));
    if (e && e->kind == LAYER_ELEMENT_SPRITE) Real(result, 1);
}
BUILTIN(layer_sprite_create) {
    Real(result, -1);
    COUNT(4, WRONG("layer_sprite_create"));
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    RoomLayer* l = LayerArg(room, args, 0);
    if (!l) return Warn("layer_sprite_create() - could not find specified layer in current room\n");
    LayerElement* e = LayerElement_Take(LAYER_ELEMENT_SPRITE);
    // The script passes layer, x, y and then sprite, so the sprite is argument 3. The fields are
    // filled in before Layer_AddElement, so the element is complete when it joins the layer.
    e->sprite = I(args, 3);
    e->x = F(args, 1);
    e->y = F(args, 2);
    Real(result, Layer_AddElement(room, l, e, IsCurrent(room)));
}
BUILTIN(layer_sprite_destroy) {
    Real(result, -1);
    COUNT(1, WRONG("layer_sprite_destroy"));
    DestroyElement(args);
}
// Writes straight to the element, as sprite settings have no separate block like that of a
// background. An id of another kind changes nothing.
#define SPR_SET(name, field, read)                                                                                  \
    BUILTIN(name) {                                                                                                 \
        Real(result, -1);                                                                                           \
        COUNT(2, WRONG(#name));                                                                                     \
        if (LayerElement* e = ElementArg(args, LAYER_ELEMENT_SPRITE)) e->field = read(args, 1);                     \
    }
// Follows the same two steps as BG_GET: -1 for a wrong count, then the fallback for a missing
// sprite. The expression refers to the local e.
#define SPR_GET(name, expr, fallback)                                                                               \
    BUILTIN(name) {                                                                                                 \
        Real(result, -1);                                                                                           \
        COUNT(1, WRONG(#name));                                                                                     \
        Real(result, fallback);                                                                                     \
        if (LayerElement* e = ElementArg(args, LAYER_ELEMENT_SPRITE)) Real(result, expr);                           \
    }
// Changing the sprite writes only that field, so the image index, speed and scale carry over from
// the old sprite.
SPR_SET(layer_sprite_change, sprite, I)
SPR_SET(layer_sprite_index, imageIndex, F)
SPR_SET(layer_sprite_speed, imageSpeed, F)
SPR_SET(layer_sprite_xscale, xscale, F)
SPR_SET(layer_sprite_yscale, yscale, F)
SPR_SET(layer_sprite_angle, angle, F)
SPR_SET(layer_sprite_blend, blend, U)
SPR_SET(layer_sprite_alpha, alpha, F)
SPR_SET(layer_sprite_x, x, F)
SPR_SET(layer_sprite_y, y, F)
SPR_GET(layer_sprite_get_sprite, e->sprite, -1)
SPR_GET(layer_sprite_get_index, e->imageIndex, -1)
SPR_GET(layer_sprite_get_speed, e->imageSpeed, 0)
SPR_GET(layer_sprite_get_xscale, e->xscale, 1)
SPR_GET(layer_sprite_get_yscale, e->yscale, 1)
SPR_GET(layer_sprite_get_angle, e->angle, 0)
SPR_GET(layer_sprite_get_blend, e->blend, 0)
SPR_GET(layer_sprite_get_alpha, e->alpha, 0)
SPR_GET(layer_sprite_get_x, e->x, 0)
SPR_GET(layer_sprite_get_y, e->y, 0)

// ---- instances by layer ---------------------------------------------------------------------------------------

void ChangeActivation(CInstance* inst, bool deactivate) {
    // The flag changes at once, and the instance is also queued, once at most, on the list of
    // changed activations. Both layer-wide builtins below go through here so that neither step is
    // left out.
    inst->SetDeactivated(deactivate);
    PendingArray_PushUnique(&ActivationChangedArray, inst);
}
BUILTIN(instance_activate_layer) {
    Real(result, 0);
    COUNT(1, WRONG("instance_activate_layer"));
    RoomLayer* l = LayerArg(Layer_GetTargetRoom(), args, 0);
    if (!l) return;
    // Walks from the tail and stops at the first instance that is already active. This counts on
    // deactivated instances being together at the end of the list. Elements of other kinds are
    // stepped over and don't stop the walk.
    for (LayerElement* e = l->tail; e;) {
        // Read before the activation change, so the walk goes on from the old neighbour even if
        // the change relinks this element.
        LayerElement* prev = e->prev;
        if (e->kind == LAYER_ELEMENT_INSTANCE && e->instance) {
            if (!e->instance->deactivated) break;
            ChangeActivation(e->instance, false);
        }
        e = prev;
    }
}
BUILTIN(instance_deactivate_layer) {
    Real(result, 0);
    COUNT(1, WRONG("instance_deactivate_layer"));
    RoomLayer* l = LayerArg(Layer_GetTargetRoom(), args, 0);
    if (!l) return;
    // The mirror image of the activating walk: it starts at the head, where the active instances
    // are expected, and stops at the first deactivated one. The next link is again read before the
    // change.
    for (LayerElement* e = l->head; e;) {
        LayerElement* next = e->next;
        if (e->kind == LAYER_ELEMENT_INSTANCE && e->instance) {
            if (e->instance->deactivated) break;
            ChangeActivation(e->instance, true);
        }
        e = next;
    }
}

// ---- tilemaps and tile words ----------------------------------------------------------------------------------

LayerElement* TilemapArg(QNValue* args) { return ElementArg(args, LAYER_ELEMENT_TILEMAP); }
// A bit counts only if both the tilemap's own mask and the global one have it. With 0xFF and 0x0F
// the result is 0x0F. The setters use it to work out which tile index a word stands for.
uint32_t Mask(const LayerElement* e) { return e->mask & g_Layers.globalTileMask; }

BUILTIN(layer_tilemap_get_id) {
    Real(result, -1);
    COUNT(1, WRONG("layer_tilemap_get_id"));
    RoomLayer* l = LayerArg(Layer_GetTargetRoom(), args, 0);
    if (!l) return Warn("layer_tilemap_get_id() - specified tilemap not found\n");
    // Same rule as for backgrounds: the tilemap must bear its layer's name, so an unnamed layer
    // gives -1.
    LayerElement* e = l->named ? Layer_FindElementByName(l, l->name.c_str()) : nullptr;
    if (e && e->kind == LAYER_ELEMENT_TILEMAP) Real(result, e->id);
}
BUILTIN(layer_tilemap_exists) {
    Real(result, 0);
    COUNT(2, WRONG("layer_tilemap_exists"));
    RoomLayer* l = LayerArg(Layer_GetTargetRoom(), args, 0);
    if (!l) return Warn("layer_tilemap_exists() - specified tilemap not found\n");
    LayerElement* e = Layer_FindElementInLayer(l, I(args, 1));
    if (e && e->kind == LAYER_ELEMENT_TILEMAP) Real(result, 1);
}
BUILTIN(layer_tilemap_create) {
    Real(result, -1);
    COUNT(6, WRONG("layer_tilemap_create"));
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    RoomLayer* l = LayerArg(room, args, 0);
    if (!l) return Warn("layer_tilemap_create() - could not find specified layer in current room\n");
    int32_t w = I(args, 4), h = I(args, 5);
    // The product is taken in 64 bits, since 65536 by 65536 would overflow 32. The limit is
    // 67108864 cells, so 8192 by 8192 is just accepted. Negative sizes are refused first, because
    // two of them would give a positive product.
    if (w < 0 || h < 0 || (int64_t)w * h > (1 << 26)) return Fail("layer_tilemap_create() - tilemap size out of range");
    LayerElement* e = LayerElement_Take(LAYER_ELEMENT_TILEMAP);
    e->tileset = I(args, 3);
    e->x = F(args, 1);
    e->y = F(args, 2);
    e->width = w;
    e->height = h;
    // Each cell is one 32-bit word, hence the 4. A map with a zero side is allowed but gets no
    // cell block, which is why the cell builtins test tiles as well as the sizes.
    if (w && h) e->tiles = static_cast<uint32_t*>(MemoryManager::Alloc((size_t)w * h * 4, __FILE__, __LINE__, true));
    Real(result, Layer_AddElement(room, l, e, IsCurrent(room)));
}
BUILTIN(layer_tilemap_destroy) {
    Real(result, -1);
    COUNT(1, WRONG("layer_tilemap_destroy"));
    DestroyElement(args);
}
// Only the named field changes. Setting another tileset leaves the cell words as they are and
// doesn't compare them with the new tile count.
#define TM_SET(name, field, read)                                                                                   \
    BUILTIN(name) {                                                                                                 \
        Real(result, -1);                                                                                           \
        COUNT(2, WRONG(#name));                                                                                     \
        if (LayerElement* e = TilemapArg(args)) e->field = read(args, 1);                                           \
    }
// Has no separate fallback, so -1 stands for both a wrong count and a missing tilemap. An x or y
// of -1 looks the same to the script.
#define TM_GET(name, expr)                                                                                          \
    BUILTIN(name) {                                                                                                 \
        Real(result, -1);                                                                                           \
        COUNT(1, WRONG(#name));                                                                                     \
        if (LayerElement* e = TilemapArg(args)) Real(result, expr);                                                 \
    }
TM_SET(tilemap_tileset, tileset, I)
TM_SET(tilemap_x, x, F)
TM_SET(tilemap_y, y, F)
TM_GET(tilemap_get_tileset, e->tileset)
TM_GET(tilemap_get_width, e->width)
TM_GET(tilemap_get_height, e->height)
TM_GET(tilemap_get_x, e->x)
TM_GET(tilemap_get_y, e->y)
BUILTIN(tilemap_get_frame) {
    Real(result, -1);
    COUNT(1, WRONG("tilemap_get_frame"));
    // Unlike the getters made by TM_GET, this one warns when the tilemap is missing.
    if (LayerElement* e = TilemapArg(args)) Real(result, e->frame);
    else Warn("tilemap_get_frame() - couldn't find specified tilemap\n");
}
void TileSize(QNValue& result, int argc, QNValue* args, const char* name, bool width) {
    Real(result, -1);
    // WRONG needs a literal, so the two messages are spelled out here and not built from name.
    if (argc != 1) return Fail(width ? WRONG("tilemap_get_tile_width") : WRONG("tilemap_get_tile_height"));
    LayerElement* e = TilemapArg(args);
    if (!e) return;
    // The tile size belongs to the tileset and not to the tilemap, so a valid map whose tileset is
    // missing still ends in an error.
    CBackground* ts = Background_Get(e->tileset);
    if (!ts) {
        char text[128];
        std::snprintf(text, sizeof text, "%s() - could not find tileset for this map", name);
        return Fail(text);
    }
    Real(result, width ? ts->tileWidth : ts->tileHeight);
}
BUILTIN(tilemap_get_tile_width) { TileSize(result, argc, args, "tilemap_get_tile_width", true); }
BUILTIN(tilemap_get_tile_height) { TileSize(result, argc, args, "tilemap_get_tile_height", false); }

BUILTIN(tilemap_set_mask) {
    Real(result, -1);
    COUNT(2, WRONG("tilemap_set_mask"));
    // Stored on this tilemap only. It takes effect together with the global mask, so a bit that is
    // cleared there stays cleared whatever is set here.
    if (LayerElement* e = TilemapArg(args)) e->mask = QNGetUint32(args, 1);
    else Warn("tilemap_set_mask() - couldn't find specified tilemap\n");
}
BUILTIN(tilemap_get_mask) {
    Real(result, -1);
    COUNT(1, WRONG("tilemap_get_mask"));
    if (LayerElement* e = TilemapArg(args)) Real(result, e->mask);
    else Warn("tilemap_get_mask() - couldn't find specified tilemap\n");
}
BUILTIN(tilemap_set_global_mask) {
    Real(result, -1);
    COUNT(1, WRONG("tilemap_set_global_mask"));
    // Applies to every tilemap through Mask, without changing the masks stored on the elements.
    g_Layers.globalTileMask = QNGetUint32(args, 0);
}
BUILTIN(tilemap_get_global_mask) { Real(result, g_Layers.globalTileMask); }

BUILTIN(tilemap_get) {
    Real(result, -1);
    COUNT(3, WRONG("tilemap_get"));
    LayerElement* e = TilemapArg(args);
    if (!e) return Warn("tilemap_get() - couldn't find specified tilemap\n");
    // Also catches a map created with a zero side, which has no cell block to read.
    if (!e->tiles || e->width <= 0 || e->height <= 0) return Fail("tilemap_get() - tilemap element corrupted");
    int32_t cx = I(args, 1), cy = I(args, 2);
    // A cell outside the map is a quiet miss: the result stays -1 and nothing is printed.
    if (cx < 0 || cy < 0 || cx >= e->width || cy >= e->height) return;
    // Cells are stored row by row. With a width of 10, column 3 of row 2 is cell 2 * 10 + 3 = 23.
    // The cast makes the multiplication use size_t. The word is returned whole, with no mask
    // applied.
    Real(result, e->tiles[(size_t)cy * e->width + cx]);
}
BUILTIN(tilemap_set) {
    // The setters answer true or false, so a script can tell whether the cell was written. Every
    // early return leaves false.
    QNValue_SetBool(&result, false);
    if (argc != 4) return Fail("tilemap_set() - wrong number of arguments\n");
    LayerElement* e = TilemapArg(args);
    if (!e) return Warn("tilemap_set() - couldn't find specified tilemap\n");
    if (!e->tiles || e->width <= 0 || e->height <= 0)
        return Warn("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    // The tile word comes before the cell position in the arguments, so column and row are 2 and 3
    // here but 1 and 2 in tilemap_get.
    uint32_t w = QNGetUint32(args, 1);
    int32_t cx = I(args, 2), cy = I(args, 3);
    if (cx < 0 || cy < 0 || cx >= e->width || cy >= e->height) return;
    CBackground* ts = Background_Get(e->tileset);
    // Only the index part that survives the masks is compared. With 64 tiles, index 63 is accepted
    // and 64 refused. The check is skipped when the tileset is missing, since there is no count to
    // compare with.
    if (ts && (int64_t)(Mask(e) & w & TILE_INDEX_MASK) >= ts->tileCount)
        return Warn("tilemap_set() - tile index outside tile set size\n");
    // The word is stored whole. The masks served only for the check, so bits they hide are still
    // kept in the cell.
    e->tiles[(size_t)cy * e->width + cx] = w;
    QNValue_SetBool(&result, true);
}

// The cell under a room point: false (after its message) when there is none.
bool CellAt(const char* name, LayerElement* e, float px, float py, int32_t* cx, int32_t* cy, CBackground** tileset,
            bool lineEnd) {
    char text[160];
    // The layer is needed as well as the element, because its position is part of the offset
    // worked out below.
    if (!e || !e->layer) {
        g_MainConsole.Output("%s() - couldn't find specified tilemap\n", name);
        return false;
    }
    if (!e->tiles || e->width <= 0 || e->height <= 0) {
        std::snprintf(text, sizeof text, "%s() - tilemap element corrupted%s", name, lineEnd ? "\n" : "");
        Fail(text);
        return false;
    }
    CBackground* ts = Background_Get(e->tileset);
    // The tile sizes are used as divisors further down, so zero and negative ones are refused
    // here.
    if (!ts || ts->tileWidth <= 0 || ts->tileHeight <= 0) {
        std::snprintf(text, sizeof text, "%s() - could not find tileset for this map%s", name, lineEnd ? "\n" : "");
        Fail(text);
        return false;
    }
    // Turns the room point into one relative to the map's corner by taking off both the element's
    // and the layer's position. With px 100, an element at 10 and a layer at 20, lx is 70, which
    // lies in column 2 of tiles 32 wide.
    float lx = px - (e->x + e->layer->x), ly = py - (e->y + e->layer->y);
    // Written as a negated "inside" test so that a NaN, which fails every comparison, is rejected
    // too. A point outside returns false without a message. The clamps that follow keep float
    // rounding near the far edge from giving a column or row equal to the size.
    if (!(lx >= 0 && ly >= 0 && lx < (float)ts->tileWidth * e->width && ly < (float)ts->tileHeight * e->height))
        return false;
    *cx = std::clamp((int32_t)std::floor(lx * (1.0f / (float)ts->tileWidth)), 0, e->width - 1);
    *cy = std::clamp((int32_t)std::floor(ly * (1.0f / (float)ts->tileHeight)), 0, e->height - 1);
    *tileset = ts;
    return true;
}
BUILTIN(tilemap_get_at_pixel) {
    Real(result, -1);
    COUNT(3, WRONG("tilemap_get_at_pixel"));
    LayerElement* e = TilemapArg(args);
    // Left unset on purpose of CellAt, which fills all three only when it returns true, so they
    // may be read only inside that branch.
    int32_t cx, cy;
    CBackground* ts;
    if (CellAt("tilemap_get_at_pixel", e, F(args, 1), F(args, 2), &cx, &cy, &ts, false))
        Real(result, e->tiles[(size_t)cy * e->width + cx]);
}
BUILTIN(tilemap_set_at_pixel) {
    QNValue_SetBool(&result, false);
    COUNT(4, WRONG("tilemap_set_at_pixel"));
    LayerElement* e = TilemapArg(args);
    int32_t cx, cy;
    CBackground* ts;
    // The word is argument 1, which moves the point to arguments 2 and 3. The last flag adds a
    // line end to the error texts.
    if (!CellAt("tilemap_set_at_pixel", e, F(args, 2), F(args, 3), &cx, &cy, &ts, true)) return;
    uint32_t w = QNGetUint32(args, 1);
    // CellAt has already made sure that there is a tileset, so the count can be read without the
    // null test that tilemap_set needs.
    if ((int64_t)(Mask(e) & w & TILE_INDEX_MASK) >= ts->tileCount)
        return Warn("tilemap_set_at_pixel() - tile index outside tile set count\n");
    e->tiles[(size_t)cy * e->width + cx] = w;
    QNValue_SetBool(&result, true);
}
BUILTIN(tilemap_get_cell_x_at_pixel) {
    Real(result, -1);
    COUNT(3, WRONG("tilemap_get_cell_x_at_pixel"));
    int32_t cx, cy;
    CBackground* ts;
    // Gives the column only. The row is worked out as well but dropped, and its twin below does
    // the reverse, so both refuse the same points with the same checks.
    if (CellAt("tilemap_get_cell_x_at_pixel", TilemapArg(args), F(args, 1), F(args, 2), &cx, &cy, &ts, false))
        Real(result, cx);
}
BUILTIN(tilemap_get_cell_y_at_pixel) {
    Real(result, -1);
    COUNT(3, WRONG("tilemap_get_cell_y_at_pixel"));
    int32_t cx, cy;
    CBackground* ts;
    if (CellAt("tilemap_get_cell_y_at_pixel", TilemapArg(args), F(args, 1), F(args, 2), &cx, &cy, &ts, false))
        Real(result, cy);
}
BUILTIN(tilemap_clear) {
    Real(result, -1);
    COUNT(2, WRONG("tilemap_clear"));
    LayerElement* e = TilemapArg(args);
    if (!e) return;
    if (!e->tiles || e->width <= 0 || e->height <= 0) return Fail("tilemap_clear() - tilemap element corrupted");
    uint32_t w = QNGetUint32(args, 1);
    // Gives every cell the same word. The cast makes the cell count a size_t product, in line with
    // the indexing in tilemap_get and tilemap_set.
    std::fill(e->tiles, e->tiles + (size_t)e->width * e->height, w);
}

// Drawing takes its depth from the calling instance. Without one, the depth is 0.
float CallerDepth(CInstance* self) { return self ? self->depth : 0.0f; }
BUILTIN(draw_tilemap) {
    Real(result, -1);
    COUNT(3, WRONG("draw_tilemap"));
    LayerElement* e = TilemapArg(args);
    if (!e) return Warn("draw_tilemap() - couldn't find specified tilemap\n");
    if (!e->tiles || e->width <= 0 || e->height <= 0) return Fail("draw_tilemap() - tilemap element corrupted");
    // A copy of the current transform's rectangle, in the order left, top, right, bottom, which
    // the drawing call takes as an array.
    int32_t rect[4] = {g_Transform.rectLeft, g_Transform.rectTop, g_Transform.rectRight, g_Transform.rectBottom};
    // No layer is passed, and the position comes from the arguments, so the map can be drawn
    // somewhere other than where its element is placed.
    Tilemap_Draw(rect, nullptr, e, F(args, 1), F(args, 2), CallerDepth(self));
}
BUILTIN(draw_tile) {
    Real(result, -1);
    COUNT(5, WRONG("draw_tile"));
    // Argument 0 is a tileset here and not a tilemap, so no element is looked up and neither the
    // tilemap masks nor the global mask enters the check below.
    CBackground* ts = Background_Get(I(args, 0));
    if (!ts) return Warn("draw_tile() - couldn't find specified tilemap\n");
    uint32_t w = QNGetUint32(args, 1);
    if ((int64_t)(w & TILE_INDEX_MASK) >= ts->tileCount)
        return Warn("draw_tile() - tile index outside tile set count\n");
    int32_t rect[4] = {g_Transform.rectLeft, g_Transform.rectTop, g_Transform.rectRight, g_Transform.rectBottom};
    Tile_Draw(rect, ts, w, F(args, 2), F(args, 3), F(args, 4), CallerDepth(self));
}

// Tile words: results are the words as unsigned numbers.
void Word(QNValue& r, uint32_t w) { Real(r, (double)w); }
BUILTIN(tile_set_empty) {
    Real(result, -1);
    COUNT(1, WRONG("tile_set_empty"));
    // Clears only the index bits. The mirror, flip and rotate bits of the word are kept.
    Word(result, QNGetUint32(args, 0) & ~TILE_INDEX_MASK);
}
BUILTIN(tile_set_index) {
    Real(result, -1);
    COUNT(2, WRONG("tile_set_index"));
    // Clears the old index out of the word in argument 0 before the new one is merged in. Without
    // that, the bits of both would mix: 5 merged onto 2 would give 7.
    Word(result, QNGetUint32(args, 1) | (QNGetUint32(args, 0) & ~TILE_INDEX_MASK));
}
void SetBit(QNValue& r, int argc, QNValue* args, uint32_t bit, const char* error) {
    Real(r, -1);
    if (argc != 2) return Fail(error);
    uint32_t w = QNGetUint32(args, 0);
    // Anything above 0.5 sets the bit, and the rest, 0.5 included, clears it. The other bits pass
    // through unchanged, so mirror, flip and rotate can be combined by calling the setters one
    // after another.
    Word(r, QNGetReal(args, 1) > 0.5 ? (w | bit) : (w & ~bit));
}
// The three setters differ only in the bit and the error text. They work on a plain number, so the
// new word has to be stored with tilemap_set to show up in a map.
BUILTIN(tile_set_mirror) { SetBit(result, argc, args, TILE_MIRROR, WRONG("tile_set_mirror")); }
BUILTIN(tile_set_flip) { SetBit(result, argc, args, TILE_FLIP, WRONG("tile_set_flip")); }
BUILTIN(tile_set_rotate) { SetBit(result, argc, args, TILE_ROTATE, WRONG("tile_set_rotate")); }
BUILTIN(tile_get_empty) {
    Real(result, -1);
    COUNT(1, "tilemap_tile_get_empty() - wrong number of arguments");
    // Only the index decides. A word with index 0 counts as empty even if its mirror, flip or
    // rotate bit is set.
    Real(result, (QNGetUint32(args, 0) & TILE_INDEX_MASK) == 0 ? 1 : 0);
}
BUILTIN(tile_get_index) {
    Real(result, -1);
    COUNT(1, "tilemap_tile_get_index() - wrong number of arguments");
    Real(result, QNGetUint32(args, 0) & TILE_INDEX_MASK);
}
void GetBit(QNValue& r, int argc, QNValue* args, uint32_t bit, const char* error) {
    Real(r, -1);
    if (argc != 1) return Fail(error);
    // Reduces the tested bit to 1 or 0, so a script never sees the bit's own value.
    Real(r, (QNGetUint32(args, 0) & bit) ? 1 : 0);
}
BUILTIN(tile_get_mirror) { GetBit(result, argc, args, TILE_MIRROR, "tilemap_tile_get_mirror() - wrong number of arguments"); }
BUILTIN(tile_get_flip) { GetBit(result, argc, args, TILE_FLIP, "tilemap_tile_get_flip() - wrong number of arguments"); }
BUILTIN(tile_get_rotate) { GetBit(result, argc, args, TILE_ROTATE, "tilemap_tile_get_rotate() - wrong number of arguments"); }

// ---- old-style tile elements and instance elements ------------------------------------------------------------

#define QUOTED(name) "\"" name "\"() - wrong number of arguments"
BUILTIN(layer_tile_exists) {
    Real(result, 0);
    if (argc != 1 && argc != 2) return Fail("layer_tile_exists() - takes one or two parameters");
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    if (argc == 1) {
        // With one argument the whole room is searched by element id. With two, the search is
        // limited to the given layer and the element must be a tile.
        if (Layer_FindElementById(room, I(args, 0))) Real(result, 1);
        return;
    }
    LayerElement* e = Layer_FindElementInLayer(LayerArg(room, args, 0), I(args, 1));
    if (e && e->kind == LAYER_ELEMENT_TILE) Real(result, 1);
}
BUILTIN(layer_tile_create) {
    Real(result, -1);
    COUNT(8, WRONG("layer_tile_create"));
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    RoomLayer* l = LayerArg(room, args, 0);
    if (!l) return Warn("layer_tile_create() - could not find specified layer in current room\n");
    LayerElement* e = LayerElement_Take(LAYER_ELEMENT_TILE);
    e->sprite = I(args, 3);
    e->x = F(args, 1);
    e->y = F(args, 2);
    // These four give the part of the sprite that is shown, in the same order that
    // layer_tile_region and layer_tile_get_region use.
    e->left = I(args, 4);
    e->top = I(args, 5);
    e->width = I(args, 6);
    e->height = I(args, 7);
    e->visible = true;
    Real(result, Layer_AddElement(room, l, e, IsCurrent(room)));
}
BUILTIN(layer_tile_destroy) {
    Real(result, -1);
    COUNT(1, WRONG("layer_tile_destroy"));
    DestroyElement(args);
}
// The colour as a single-precision number truncated to a 64-bit integer (held to its range), low 32 bits.
uint32_t TileBlend(QNValue* a, int i) { return (uint32_t)Int64Saturated(QNGetFloat(a, i)); }
// Any value other than 0 counts as true, so 0.2 shows a tile, whereas SetBit would treat 0.2 as
// off.
bool NonZero(QNValue* a, int i) { return QNGetFloat(a, i) != 0; }
// Works like SPR_SET but for tile elements, and its count message puts the builtin's name in
// quotes.
#define TILE_SET(name, field, read)                                                                                 \
    BUILTIN(name) {                                                                                                 \
        Real(result, -1);                                                                                           \
        COUNT(2, QUOTED(#name));                                                                                    \
        if (LayerElement* e = ElementArg(args, LAYER_ELEMENT_TILE)) e->field = read(args, 1);                       \
    }
// Gives -1 for a wrong count and the fallback for a missing tile, in the same two steps as the
// sprite getters.
#define TILE_GET(name, expr, fallback)                                                                              \
    BUILTIN(name) {                                                                                                 \
        Real(result, -1);                                                                                           \
        COUNT(1, QUOTED(#name));                                                                                    \
        Real(result, fallback);                                                                                     \
        if (LayerElement* e = ElementArg(args, LAYER_ELEMENT_TILE)) Real(result, expr);                             \
    }
// The element's sprite field is shared with sprite elements. The kind test in the macros is what
// keeps these builtins from changing a sprite by its id.
TILE_SET(layer_tile_change, sprite, I)
TILE_SET(layer_tile_xscale, xscale, F)
TILE_SET(layer_tile_yscale, yscale, F)
TILE_SET(layer_tile_blend, blend, TileBlend)
TILE_SET(layer_tile_alpha, alpha, F)
TILE_SET(layer_tile_x, x, F)
TILE_SET(layer_tile_y, y, F)
TILE_SET(layer_tile_visible, visible, NonZero)
TILE_GET(layer_tile_get_sprite, e->sprite, -1)
TILE_GET(layer_tile_get_xscale, e->xscale, 1)
TILE_GET(layer_tile_get_yscale, e->yscale, 1)
TILE_GET(layer_tile_get_blend, e->blend, 0)
TILE_GET(layer_tile_get_alpha, e->alpha, 0)
TILE_GET(layer_tile_get_x, e->x, 0)
TILE_GET(layer_tile_get_y, e->y, 0)
TILE_GET(layer_tile_get_visible, e->visible ? 1 : 0, 0)
BUILTIN(layer_tile_region) {
    Real(result, -1);
    COUNT(5, WRONG("layer_tile_region"));
    // The four numbers are stored as given, with no comparison against the sprite's size. Nothing
    // is written when the id isn't a tile.
    if (LayerElement* e = ElementArg(args, LAYER_ELEMENT_TILE)) {
        e->left = I(args, 1);
        e->top = I(args, 2);
        e->width = I(args, 3);
        e->height = I(args, 4);
    }
}
BUILTIN(layer_tile_get_region) {
    Real(result, -1);
    COUNT(1, WRONG("layer_tile_get_region"));
    if (LayerElement* e = ElementArg(args, LAYER_ELEMENT_TILE)) {
        // Same order as the arguments of layer_tile_region, so a region that was read can be
        // passed straight back. A missing tile leaves the number -1 and no array.
        const double v[4] = {(double)e->left, (double)e->top, (double)e->width, (double)e->height};
        QNValue_SetRealArray(&result, 4, v);
    }
}
BUILTIN(layer_instance_get_instance) {
    // The only builtin here whose default is -4 and not -1 or 0.
    Real(result, -4);
    COUNT(1, WRONG("layer_instance_get_instance"));
    // Reads the id stored on the element and not the live instance, so it also works for elements
    // that layer_add_instance made in a room that isn't running.
    if (LayerElement* e = ElementArg(args, LAYER_ELEMENT_INSTANCE)) Real(result, e->instanceId);
}
} // namespace

void InitFunctions_Layers() {
// One token gives both the script name and the function, so a builtin must be defined under
// exactly the name it is registered by. The number is passed along as the argument count, and the
// builtins that use COUNT still check argc themselves.
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 1)
    REG(layer_get_id, 1);
    REG(layer_get_id_at_depth, 1);
    REG(layer_get_depth, 1);
    REG(layer_create, 2);
    REG(layer_destroy, 1);
    REG(layer_destroy_instances, 1);
    REG(layer_add_instance, 2);
    REG(layer_has_instance, 2);
    REG(layer_set_visible, 2);
    REG(layer_get_visible, 1);
    REG(layer_exists, 1);
    REG(layer_x, 2);
    REG(layer_y, 2);
    REG(layer_get_x, 1);
    REG(layer_get_y, 1);
    REG(layer_hspeed, 2);
    REG(layer_vspeed, 2);
    REG(layer_get_hspeed, 1);
    REG(layer_get_vspeed, 1);
    REG(layer_script_begin, 2);
    REG(layer_script_end, 2);
    REG(layer_shader, 2);
    REG(layer_get_script_begin, 1);
    REG(layer_get_script_end, 1);
    REG(layer_get_shader, 1);
    REG(layer_set_target_room, 1);
    REG(layer_get_target_room, 0);
    REG(layer_reset_target_room, 0);
    REG(layer_get_all, 0);
    REG(layer_get_all_elements, 1);
    REG(layer_get_name, 1);
    REG(layer_depth, 2);
    REG(layer_get_element_layer, 1);
    REG(layer_get_element_type, 1);
    REG(layer_element_move, 2);
    REG(layer_force_draw_depth, 2);
    REG(layer_is_draw_depth_forced, 0);
    REG(layer_get_forced_depth, 0);
    REG(layer_background_get_id, 1);
    REG(layer_background_exists, 2);
    REG(layer_background_create, 2);
    REG(layer_background_destroy, 1);
    REG(layer_background_visible, 2);
    REG(layer_background_htiled, 2);
    REG(layer_background_vtiled, 2);
    REG(layer_background_xscale, 2);
    REG(layer_background_yscale, 2);
    REG(layer_background_stretch, 2);
    REG(layer_background_blend, 2);
    REG(layer_background_alpha, 2);
    REG(layer_background_index, 2);
    REG(layer_background_speed, 2);
    REG(layer_background_sprite, 2);
    // A second script name for the same function, written out because REG would look for a
    // function of that name. A wrong count is therefore reported as layer_background_sprite under
    // either name.
    Code_Function_Register("layer_background_change", F_layer_background_sprite, 2, 1);
    REG(layer_background_get_visible, 1);
    REG(layer_background_get_sprite, 1);
    REG(layer_background_get_htiled, 1);
    REG(layer_background_get_vtiled, 1);
    REG(layer_background_get_xscale, 1);
    REG(layer_background_get_yscale, 1);
    REG(layer_background_get_stretch, 1);
    REG(layer_background_get_blend, 1);
    REG(layer_background_get_alpha, 1);
    REG(layer_background_get_index, 1);
    REG(layer_background_get_speed, 1);
    REG(layer_sprite_get_id, 2);
    REG(layer_sprite_exists, 2);
    REG(layer_sprite_create, 4);
    REG(layer_sprite_destroy, 1);
    REG(layer_sprite_change, 2);
    REG(layer_sprite_index, 2);
    REG(layer_sprite_speed, 2);
    REG(layer_sprite_xscale, 2);
    REG(layer_sprite_yscale, 2);
    REG(layer_sprite_angle, 2);
    REG(layer_sprite_blend, 2);
    REG(layer_sprite_alpha, 2);
    REG(layer_sprite_x, 2);
    REG(layer_sprite_y, 2);
    REG(layer_sprite_get_sprite, 1);
    REG(layer_sprite_get_index, 1);
    REG(layer_sprite_get_speed, 1);
    REG(layer_sprite_get_xscale, 1);
    REG(layer_sprite_get_yscale, 1);
    REG(layer_sprite_get_angle, 1);
    REG(layer_sprite_get_blend, 1);
    REG(layer_sprite_get_alpha, 1);
    REG(layer_sprite_get_x, 1);
    REG(layer_sprite_get_y, 1);
    REG(instance_activate_layer, 1);
    REG(instance_deactivate_layer, 1);
    REG(layer_tilemap_get_id, 1);
    REG(layer_tilemap_exists, 2);
    REG(layer_tilemap_create, 6);
    REG(layer_tilemap_destroy, 1);
    REG(tilemap_tileset, 2);
    REG(tilemap_x, 2);
    REG(tilemap_y, 2);
    REG(tilemap_set, 4);
    REG(tilemap_set_at_pixel, 4);
    REG(tilemap_get_tileset, 1);
    REG(tilemap_get_tile_width, 1);
    REG(tilemap_get_tile_height, 1);
    REG(tilemap_get_width, 1);
    REG(tilemap_get_height, 1);
    REG(tilemap_get_x, 1);
    REG(tilemap_get_y, 1);
    REG(tilemap_get, 3);
    REG(tilemap_get_at_pixel, 3);
    REG(tilemap_get_cell_x_at_pixel, 3);
    REG(tilemap_get_cell_y_at_pixel, 3);
    REG(tilemap_clear, 2);
    REG(draw_tilemap, 3);
    REG(draw_tile, 5);
    REG(tilemap_set_global_mask, 1);
    REG(tilemap_get_global_mask, 0);
    REG(tilemap_set_mask, 2);
    REG(tilemap_get_mask, 1);
    REG(tilemap_get_frame, 1);
    REG(tile_set_empty, 1);
    REG(tile_set_index, 2);
    REG(tile_set_flip, 2);
    REG(tile_set_mirror, 2);
    REG(tile_set_rotate, 2);
    REG(tile_get_empty, 1);
    REG(tile_get_index, 1);
    REG(tile_get_flip, 1);
    REG(tile_get_mirror, 1);
    REG(tile_get_rotate, 1);
    REG(layer_tile_exists, 2);
    REG(layer_tile_create, 8);
    REG(layer_tile_destroy, 1);
    REG(layer_tile_change, 2);
    REG(layer_tile_xscale, 2);
    REG(layer_tile_yscale, 2);
    REG(layer_tile_blend, 2);
    REG(layer_tile_alpha, 2);
    REG(layer_tile_x, 2);
    REG(layer_tile_y, 2);
    REG(layer_tile_region, 5);
    REG(layer_tile_visible, 2);
    REG(layer_tile_get_sprite, 1);
    REG(layer_tile_get_xscale, 1);
    REG(layer_tile_get_yscale, 1);
    REG(layer_tile_get_blend, 1);
    REG(layer_tile_get_alpha, 1);
    REG(layer_tile_get_x, 1);
    REG(layer_tile_get_y, 1);
    REG(layer_tile_get_region, 1);
    REG(layer_tile_get_visible, 1);
    REG(layer_instance_get_instance, 1);
#undef REG
}
