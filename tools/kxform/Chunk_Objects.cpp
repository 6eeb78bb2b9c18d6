// OBJT and ROOM: objects with the events the compiled units define, and rooms with their stored instances.
//   object NAME [parent=NAME] [sprite=N] [mask=N] [depth=N] [visible=0/1] [solid=0/1] [persistent=0/1]
//                               an object, in resource order; its events are every KXL_EVENT(NAME, Event, subtype)
//                               of the compiled units (Event: Create, Destroy, Alarm, Step, Collision, Keyboard,
//                               Mouse, Other, Draw, KeyPress, KeyRelease, Trigger, CleanUp, Gesture, PreCreate)
//                               [physics=0/1] [shape=circle/box/polygon] [density=R] [restitution=R] [group=N]
//                               [linear_damping=R] [angular_damping=R] [friction=R] [sensor=0/1] [awake=0/1]
//                               [kinematic=0/1] [points=X,Y,X,Y...]
//                               physics properties: instances get bodies in rooms with a physics world; a
//                               circle's points are its centre and a point on its rim, a box's or polygon's are
//                               its corners (clockwise on screen), all relative to the instance
//   event OBJECT EVENT SUBTYPE CODE
//                               an event of a bytecode game: its action runs the CODE entry named
//   room NAME [width=W] [height=H] [speed=N] [colour=0xBBGGRR] [persistent=0/1] [caption=T] [code=FUNCTION]
//        [physics=0/1] [gravity_x=R] [gravity_y=R] [scale=R]
//                               a room, in resource order; code= names the compiled function of its creation code;
//                               physics=1 gives it a physics world (gravity in metres per second squared, scale
//                               in metres per pixel)
//   instance ROOM OBJECT X Y [code=FUNCTION] [id=N]
//                               a stored instance of the room (ids from 100001 up, in manifest order; id= sets
//                               this one's, and the next instance's follows it); layer=NAME puts it on that
//                               instances layer of the room (layer-format games)
//   view ROOM N X Y W H XPORT YPORT WPORT HPORT [hborder=N] [vborder=N] [hspeed=N] [vspeed=N] [object=NAME]
//                               view N of the room, visible; a room with a view has views enabled
//   layer ROOM NAME KIND DEPTH [id=N] [x=N] [y=N] [hspeed=N] [vspeed=N] [visible=0/1]
//                               a layer of the room (major 2 games), KIND background, instances, assets or
//                               tiles; backgrounds take [sprite=NAME] [htiled=0/1] [vtiled=0/1] [stretch=0/1]
//                               [colour=0xAABBGGRR], tiles [tileset=NAME] [width=N] [height=N]
//   layer_sprite ROOM LAYER SPRITE X Y [name=T] [xscale=R] [yscale=R] [angle=R] [colour=0xAABBGGRR]
//   layer_tile ROOM LAYER SPRITE X Y LEFT TOP WIDTH HEIGHT [xscale=R] [yscale=R] [colour=0xAABBGGRR]
//                               a sprite or an old-style tile of an assets layer
//   tiles ROOM LAYER WORD...    tile words of a tiles layer, row by row, appended
//   timeline NAME               a timeline, in resource order
//   moment TIMELINE STEP CODE   a moment of the timeline at that step: its action runs the compiled function (or,
//                               in a bytecode game, the CODE entry) named; moments are written in step order
#include "Build.h"
#include <algorithm>
#include <map>

namespace {
// Turns object, event, room, layer and timeline directives into the OBJT, ROOM and TMLN chunks.
// Directives are stored as plain definition records, Finish checks references that may point
// forward in the manifest, and Write lays the records out, filling reserved offsets once the
// target's place is known. Objects, bytecode events and rooms live in one state owned by the
// object module and reached by the room module through a global pointer, so the object module has
// to exist first and stay alive while rooms are handled. Objects are referred to by their position
// in the list, which is why manifest order is kept.
const char* const kEventNames[] = {"Create", "Destroy", "Alarm",      "Step",    "Collision",
                                   "Keyboard", "Mouse", "Other",      "Draw",    "KeyPress",
                                   "KeyRelease", "Trigger", "CleanUp", "Gesture", "PreCreate"};
// Has to match the number of names above: it bounds the search in EventType and sets how many
// event lists an object record carries.
constexpr int kEventTypes = 15;

// The result is the name's position in the table, which is also the slot of its list in the object
// record: Step gives 3, CleanUp 12. An unknown name gives -1, which the checks in Directive and
// Finish turn into an error.
int EventType(const std::string& name) {
    for (int t = 0; t < kEventTypes; ++t)
        if (name == kEventNames[t]) return t;
    return -1;
}

// An object as its directive gives it. The parent stays a name until Write, so that a child can be
// listed before its parent; where keeps the manifest position for errors found later.
struct ObjectDef {
    std::string name, parent, where;
    int32_t sprite = -1, mask = -1, depth = 0;
    bool visible = true, solid = false, persistent = false;
    // Physics properties (the defaults of a new object).
    bool physics = false, sensor = false, awake = true, kinematic = false;
    // The shape numbers are those ReadPhysics assigns, 0 circle, 1 box and 2 polygon, so an object
    // without shape= is a box.
    int32_t shape = 1, group = 0;
    float density = 0.5f, restitution = 0.1f, linearDamping = 0.1f, angularDamping = 0.1f, friction = 0.2f;
    // Flat x,y pairs; the length is even once ReadPhysics has returned.
    std::vector<float> points;
};
// The layer is kept as a name and compared with the room's layers in WriteLayers, so an instance
// can be listed before its layer.
struct InstanceDef {
    std::string object, code, where, layer;
    int32_t x = 0, y = 0, id = 0;
};
// A room holds eight of these from the start. A view directive fills one and makes it visible; the
// others keep these defaults.
struct ViewDef {
    bool visible = false;
    int32_t v[9] = {0, 0, 640, 480, 0, 0, 640, 480, 0}; // x y w h, ports, unused
    int32_t hborder = 32, vborder = 32, hspeed = -1, vspeed = -1;
    std::string object;
};
// Serves both layer_sprite and layer_tile. The source rectangle is set for tiles alone; name and
// angle are written for sprites alone.
struct AssetDef {
    bool tile = false;
    std::string sprite, name;
    int32_t x = 0, y = 0, left = 0, top = 0, width = 0, height = 0;
    float xscale = 1, yscale = 1, angle = 0;
    uint32_t colour = 0xFFFFFFFF;
};
// One struct for the four kinds of layer. WriteLayers writes the common fields and then those that
// belong to the kind, so tileset matters when kind is 4 and htiled when it is 1.
struct LayerDef {
    std::string name, where;
    int32_t kind = 0, depth = 0, id = 0;
    float x = 0, y = 0, hspeed = 0, vspeed = 0;
    bool visible = true;
    std::string sprite, tileset;
    bool htiled = false, vtiled = false, stretch = false;
    uint32_t colour = 0xFFFFFFFF;
    int32_t width = 0, height = 0;
    std::vector<uint32_t> words;
    std::vector<AssetDef> assets;
};
struct RoomDef {
    std::string name, caption, code, where;
    int32_t width = 640, height = 480, speed = 30, colour = 0;
    bool persistent = false;
    bool physics = false;
    float gravityX = 0, gravityY = 10, scale = 0.1f;
    std::vector<InstanceDef> instances;
    ViewDef views[8];
    bool viewsEnabled = false;
    std::vector<LayerDef> layers;
};

// The from argument is the number of positional arguments before the key=value ones, such as 1 for
// a room and 9 for a layer_tile. Without the key the fallback is returned; the object and room
// readers pass the field's initial value, so those defaults stand in one place, the struct.
float KeyReal(const Directive& d, const char* key, float fallback, size_t from) {
    std::string v;
    return d.Key(key, &v, from) ? std::stof(v) : fallback;
}
// Finds a resource by its place in the list filled while directives are read, so it belongs in the
// writing stage, when the lists are complete. An empty name means no resource and gives -1; a name
// that is not listed stops the build.
int32_t ResourceIndex(BuildContext& ctx, const char* kind, const std::string& name, const std::string& where) {
    if (name.empty()) return -1;
    const std::vector<std::string>& names = ctx.resourceNames[kind];
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return (int32_t)i;
    throw BuildError(where + ": " + name + " is no " + kind);
}

// An event line of a bytecode game. Object and code are kept as names and looked up in Finish, so
// the event may stand above its object.
struct BytecodeEvent {
    std::string object, code, where;
    int type = 0;
    int32_t subtype = 0;
};

// Shared by the two modules: ROOM names objects of OBJT.
struct ResourceState {
    // The position in this vector is the object's index in the file; parents, views and instances
    // are written as that index.
    std::vector<ObjectDef> objects;
    std::vector<BytecodeEvent> events;
    std::vector<RoomDef> rooms;
    // Gives -1 for an unknown name without raising an error, so Finish tests parents and instance
    // objects before Write stores the result.
    int ObjectIndex(const std::string& name) const {
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i].name == name) return (int)i;
        return -1;
    }
};
// Set by the ObjectModule constructor and cleared by its destructor. The state belongs to that
// module, not to this pointer.
ResourceState* g_resources = nullptr;

// In a build that is not compiled, a code entry of that name wins and a compiled function is the
// second choice; in a compiled build code entries are not consulted. An empty name gives -1,
// meaning no code, while a name that is not found stops the build.
int32_t CodeIndex(const BuildContext& ctx, const std::string& function, const std::string& where) {
    if (function.empty()) return -1;
    if (!ctx.Compiled() && CodeEntryIndex(function) >= 0) return CodeEntryIndex(function);
    int i = ctx.FunctionIndex(function);
    if (i < 0) throw BuildError(where + ": no compiled function " + function);
    return i;
}

class ObjectModule : public ChunkModule {
public:
    ObjectModule() { g_resources = &m_state; }
    // The test matters when a second ObjectModule has been made meanwhile: destroying the older
    // one must not clear the pointer to the newer one's state.
    ~ObjectModule() override {
        if (g_resources == &m_state) g_resources = nullptr;
    }
    const char* Tag() const override { return "OBJT"; }
    bool Directive(BuildContext& ctx, const ::Directive& d) override {
        if (d.word == "event") {
            // The fields are filled in the struct's order, not the manifest's: for an Alarm event
            // with subtype 1 the code comes from argument 3, the type becomes 2 from the name and
            // the subtype is 1 from the number.
            BytecodeEvent e{d.Arg(0), d.Arg(3), d.Where(), EventType(d.Arg(1)), (int32_t)d.Int(2)};
            if (e.type < 0) throw BuildError(d.Where() + ": unknown event " + d.Arg(1));
            m_state.events.push_back(e);
            return true;
        }
        if (d.word != "object") return false;
        ObjectDef o;
        o.name = d.Arg(0);
        o.where = d.Where();
        d.Key("parent", &o.parent, 1);
        o.sprite = (int32_t)d.KeyInt("sprite", -1, 1);
        o.mask = (int32_t)d.KeyInt("mask", -1, 1);
        o.depth = (int32_t)d.KeyInt("depth", 0, 1);
        o.visible = d.KeyInt("visible", 1, 1) != 0;
        o.solid = d.KeyInt("solid", 0, 1) != 0;
        o.persistent = d.KeyInt("persistent", 0, 1) != 0;
        ReadPhysics(d, o);
        // Lookups stop at the first match, so a second object of the same name could not be
        // reached. The two lists below grow together, which keeps an object's index the same in
        // both.
        if (m_state.ObjectIndex(o.name) >= 0) throw BuildError(o.where + ": object " + o.name + " defined twice");
        ctx.resourceNames["object"].push_back(o.name);
        m_state.objects.push_back(std::move(o));
        return true;
    }
    // Needs the directives to have been read completely, since parents and events may name objects
    // listed further down. It also publishes the object names in index order through
    // ctx.objectOrder.
    void Finish(BuildContext& ctx) override {
        for (const ObjectDef& o : m_state.objects) {
            if (!o.parent.empty() && m_state.ObjectIndex(o.parent) < 0)
                throw BuildError(o.where + ": parent " + o.parent + " is no object");
            ctx.objectOrder.push_back(o.name);
        }
        for (const BytecodeEvent& e : m_state.events) {
            if (m_state.ObjectIndex(e.object) < 0) throw BuildError(e.where + ": no object " + e.object);
            if (CodeEntryIndex(e.code) < 0) throw BuildError(e.where + ": no code " + e.code);
        }
        for (const ScannedEvent& e : ctx.units.events) {
            if (m_state.ObjectIndex(e.object) < 0) continue; // code of something else (a room's creation code)
            if (EventType(e.event) < 0) throw BuildError(e.Function() + ": unknown event " + e.event);
        }
    }
    void Write(BuildContext& ctx, FormWriter& w) override {
        w.OffsetList(m_state.objects.size(), [&](size_t i) {
            const ObjectDef& o = m_state.objects[i];
            w.Str(o.name);
            w.I32(o.sprite);
            w.U32(o.visible);
            w.U32(o.solid);
            w.I32(o.depth);
            w.U32(o.persistent);
            // -100 marks an object without a parent, unlike sprite and mask, which default to -1.
            w.I32(o.parent.empty() ? -100 : m_state.ObjectIndex(o.parent));
            w.I32(o.mask);
            if (ctx.version >= 6) {
                w.U32(o.physics);
                w.U32(o.sensor);
                w.I32(o.shape);
                w.F32(o.density);
                w.F32(o.restitution);
                w.I32(o.group);
                w.F32(o.linearDamping);
                w.F32(o.angularDamping);
                // The count is of points, the list below of coordinates: 0,0,32,0,32,32 gives 3
                // here and six floats there. From version 9 on, three more fields stand between
                // the two.
                w.U32((uint32_t)(o.points.size() / 2));
                if (ctx.version >= 9) {
                    w.F32(o.friction);
                    w.U32(o.awake);
                    w.U32(o.kinematic);
                }
                for (float v : o.points) w.F32(v);
            }
            // Event lists by type; each event holds one action whose code is the compiled function.
            w.U32(kEventTypes);
            // A type without events still gets a slot, and its offset leads to an empty list. The
            // slots come first and are patched as the lists are placed behind them.
            uint32_t lists[kEventTypes];
            for (int t = 0; t < kEventTypes; ++t) lists[t] = w.Reserve32();
            for (int t = 0; t < kEventTypes; ++t) {
                // The compiled units' events are gathered first, then the manifest's event lines,
                // so both sources can feed one object. Events are not stored per object, hence the
                // comparison by name for each object and type.
                std::vector<std::pair<int32_t, int32_t>> events; // (subtype, code index)
                for (const ScannedEvent& e : ctx.units.events)
                    if (e.object == o.name && EventType(e.event) == t)
                        events.push_back({(int32_t)ParseInt(e.subtype, e.Function()), CodeIndex(ctx, e.Function(), o.where)});
                for (const BytecodeEvent& e : m_state.events)
                    if (e.object == o.name && e.type == t) events.push_back({e.subtype, CodeEntryIndex(e.code)});
                w.Patch32(lists[t], w.Pos());
                w.OffsetList(events.size(), [&](size_t k) {
                    w.I32(events[k].first);
                    w.U32(1);
                    // The list has a single action, so one offset is reserved and pointed straight
                    // at the bytes that follow it.
                    uint32_t action = w.Reserve32();
                    w.Patch32(action, w.Pos());
                    // Eight zero words are 32 bytes, which puts the code index at +32; the seven
                    // words after it bring the action to 64 bytes.
                    for (int word = 0; word < 8; ++word) w.U32(0);
                    w.I32(events[k].second); // the code at +32
                    for (int word = 0; word < 7; ++word) w.U32(0);
                });
            }
        });
    }

private:
    // Overwrites the physics defaults of the object with the keys that are present. The properties
    // are read and checked even with physics=0, so a wrong shape name is reported for an object
    // without a body too.
    static void ReadPhysics(const ::Directive& d, ObjectDef& o) {
        o.physics = d.KeyInt("physics", 0, 1) != 0;
        o.sensor = d.KeyInt("sensor", 0, 1) != 0;
        o.awake = d.KeyInt("awake", 1, 1) != 0;
        o.kinematic = d.KeyInt("kinematic", 0, 1) != 0;
        o.group = (int32_t)d.KeyInt("group", 0, 1);
        std::string shape;
        if (d.Key("shape", &shape, 1)) {
            if (shape == "circle") o.shape = 0;
            else if (shape == "box") o.shape = 1;
            else if (shape == "polygon") o.shape = 2;
            else throw BuildError(d.Where() + ": shape is circle, box or polygon");
        }
        o.density = KeyReal(d, "density", o.density, 1);
        o.restitution = KeyReal(d, "restitution", o.restitution, 1);
        o.linearDamping = KeyReal(d, "linear_damping", o.linearDamping, 1);
        o.angularDamping = KeyReal(d, "angular_damping", o.angularDamping, 1);
        o.friction = KeyReal(d, "friction", o.friction, 1);
        std::string points;
        if (d.Key("points", &points, 1)) {
            size_t at = 0;
            // The test is <= so that a trailing comma is noticed: for "1,2," the position reaches
            // 4, the size of the text, substr gives an empty string and stof throws. With < the
            // loop would end quietly. For "0,0,16,0" the numbers start at 0, 2, 4 and 7, and the
            // break ends the loop.
            while (at <= points.size()) {
                size_t comma = points.find(',', at);
                std::string v = points.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                try {
                    o.points.push_back(std::stof(v));
                } catch (const std::exception&) {
                    throw BuildError(d.Where() + ": points are numbers separated by commas");
                }
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
            // Write halves the size for the point count but writes the whole list. With 5 numbers
            // the count would be 2, and the fifth would be read as part of what follows.
            if (o.points.size() % 2) throw BuildError(d.Where() + ": points come in x,y pairs");
        }
    }
    ResourceState m_state;
};

class RoomModule : public ChunkModule {
public:
    const char* Tag() const override { return "ROOM"; }
    bool Directive(BuildContext& ctx, const ::Directive& d) override {
        // Rooms are kept in the object module's state, so without that module there is nowhere to
        // store them and the directive is declined.
        if (!g_resources) return false;
        if (d.word == "room") {
            RoomDef r;
            r.name = d.Arg(0);
            r.where = d.Where();
            r.width = (int32_t)d.KeyInt("width", 640, 1);
            r.height = (int32_t)d.KeyInt("height", 480, 1);
            r.speed = (int32_t)d.KeyInt("speed", 30, 1);
            r.persistent = d.KeyInt("persistent", 0, 1) != 0;
            d.Key("caption", &r.caption, 1);
            d.Key("code", &r.code, 1);
            r.colour = (int32_t)d.KeyInt("colour", 0, 1);
            r.physics = d.KeyInt("physics", 0, 1) != 0;
            r.gravityX = KeyReal(d, "gravity_x", r.gravityX, 1);
            r.gravityY = KeyReal(d, "gravity_y", r.gravityY, 1);
            r.scale = KeyReal(d, "scale", r.scale, 1);
            for (const RoomDef& other : g_resources->rooms)
                if (other.name == r.name) throw BuildError(r.where + ": room " + r.name + " defined twice");
            ctx.resourceNames["room"].push_back(r.name);
            g_resources->rooms.push_back(std::move(r));
            return true;
        }
        // LayerDirective treats whatever is left after view, layer and tiles as an asset, so a
        // word added here needs its own branch there.
        if (d.word == "view" || d.word == "layer" || d.word == "layer_sprite" || d.word == "layer_tile" ||
            d.word == "tiles")
            return LayerDirective(d);
        if (d.word == "instance") {
            InstanceDef i;
            d.Key("layer", &i.layer, 4);
            std::string room = d.Arg(0);
            i.object = d.Arg(1);
            i.x = (int32_t)d.Int(2);
            i.y = (int32_t)d.Int(3);
            i.where = d.Where();
            d.Key("code", &i.code, 4);
            // Ids run on from the previous instance's (100001 for the first), or from id=N.
            i.id = (int32_t)d.KeyInt("id", m_nextId, 4);
            // id=100000 is accepted, although automatic numbering begins one above it.
            if (i.id < 100000) throw BuildError(d.Where() + ": instance ids start at 100000");
            // The counter runs on across rooms. Three instances, the second with id=100500, get
            // 100001, 100500 and 100501.
            m_nextId = i.id + 1;
            for (RoomDef& r : g_resources->rooms)
                if (r.name == room) {
                    r.instances.push_back(std::move(i));
                    return true;
                }
            throw BuildError(d.Where() + ": room " + room + " is not defined above");
        }
        return false;
    }
    // Objects are checked at the end so that a room may be listed before the objects it uses.
    // Write can then store an instance's object index without testing for -1.
    void Finish(BuildContext&) override {
        for (const RoomDef& r : g_resources->rooms)
            for (const InstanceDef& i : r.instances)
                if (g_resources->ObjectIndex(i.object) < 0) throw BuildError(i.where + ": " + i.object + " is no object");
    }
    // The reference points into the rooms vector, and a later room directive may move the
    // elements, so use it within the directive at hand. Unlike objects, the room has to be listed
    // earlier.
    RoomDef& Room(const ::Directive& d) {
        for (RoomDef& r : g_resources->rooms)
            if (r.name == d.Arg(0)) return r;
        throw BuildError(d.Where() + ": room " + d.Arg(0) + " is not defined above");
    }
    // Searches the room named by argument 0 alone, so two rooms may have layers of the same name.
    // This reference must not be kept either, since adding a layer or a room can move it.
    LayerDef& Layer(const ::Directive& d) {
        for (LayerDef& l : Room(d).layers)
            if (l.name == d.Arg(1)) return l;
        throw BuildError(d.Where() + ": layer " + d.Arg(1) + " is not defined above");
    }
    bool LayerDirective(const ::Directive& d) {
        if (d.word == "view") {
            RoomDef& r = Room(d);
            int64_t n = d.Int(1);
            // The number indexes the room's array of eight views directly.
            if (n < 0 || n > 7) throw BuildError(d.Where() + ": views are numbered 0 to 7");
            ViewDef& v = r.views[n];
            v.visible = true;
            // Arguments 2 to 9 are the view's rectangle and its port, which is why the keys start
            // at 10. The ninth slot of v is not touched.
            for (int k = 0; k < 8; ++k) v.v[k] = (int32_t)d.Int(2 + k);
            v.hborder = (int32_t)d.KeyInt("hborder", 32, 10);
            v.vborder = (int32_t)d.KeyInt("vborder", 32, 10);
            v.hspeed = (int32_t)d.KeyInt("hspeed", -1, 10);
            v.vspeed = (int32_t)d.KeyInt("vspeed", -1, 10);
            d.Key("object", &v.object, 10);
            r.viewsEnabled = true;
            return true;
        }
        if (d.word == "layer") {
            LayerDef l;
            l.name = d.Arg(1);
            l.where = d.Where();
            const std::string& kind = d.Arg(2);
            // These numbers go into the file and select the branch in WriteLayers; 0 stands for an
            // unknown word and is refused at once.
            l.kind = kind == "background" ? 1 : kind == "instances" ? 2 : kind == "assets" ? 3 : kind == "tiles" ? 4 : 0;
            if (!l.kind) throw BuildError(d.Where() + ": layer kind " + kind + " is unknown");
            l.depth = (int32_t)d.Int(3);
            l.id = (int32_t)d.KeyInt("id", m_nextLayerId, 4);
            // Layer ids count from 1 across rooms, and id=N moves the count: the layer after id=20
            // gets 21.
            m_nextLayerId = l.id + 1;
            l.x = KeyReal(d, "x", 0, 4);
            l.y = KeyReal(d, "y", 0, 4);
            l.hspeed = KeyReal(d, "hspeed", 0, 4);
            l.vspeed = KeyReal(d, "vspeed", 0, 4);
            l.visible = d.KeyInt("visible", 1, 4) != 0;
            d.Key("sprite", &l.sprite, 4);
            l.htiled = d.KeyInt("htiled", 0, 4) != 0;
            l.vtiled = d.KeyInt("vtiled", 0, 4) != 0;
            l.stretch = d.KeyInt("stretch", 0, 4) != 0;
            l.colour = (uint32_t)d.KeyInt("colour", 0xFFFFFFFF, 4);
            d.Key("tileset", &l.tileset, 4);
            l.width = (int32_t)d.KeyInt("width", 0, 4);
            l.height = (int32_t)d.KeyInt("height", 0, 4);
            Room(d).layers.push_back(std::move(l));
            return true;
        }
        if (d.word == "tiles") {
            LayerDef& l = Layer(d);
            // The words start after the room and layer names. Several lines add up, so the total
            // is not compared with width x height until the layer is written.
            for (size_t k = 2; k < d.args.size(); ++k) l.words.push_back((uint32_t)d.Int(k));
            return true;
        }
        AssetDef a;
        a.tile = d.word == "layer_tile";
        a.sprite = d.Arg(2);
        a.x = (int32_t)d.Int(3);
        a.y = (int32_t)d.Int(4);
        // Number of positional arguments before the keys: 5 for a sprite, 9 for a tile with its
        // source rectangle.
        size_t keys = 5;
        if (a.tile) {
            a.left = (int32_t)d.Int(5);
            a.top = (int32_t)d.Int(6);
            a.width = (int32_t)d.Int(7);
            a.height = (int32_t)d.Int(8);
            keys = 9;
        }
        d.Key("name", &a.name, keys);
        a.xscale = KeyReal(d, "xscale", 1, keys);
        a.yscale = KeyReal(d, "yscale", 1, keys);
        a.angle = KeyReal(d, "angle", 0, keys);
        a.colour = (uint32_t)d.KeyInt("colour", 0xFFFFFFFF, keys);
        Layer(d).assets.push_back(std::move(a));
        return true;
    }
    // Writes fields common to the kinds, then a block whose layout depends on the kind. Sprite and
    // tileset names become indices here, so an unknown one is reported at this point, with the
    // layer's place in the manifest.
    void WriteLayers(BuildContext& ctx, FormWriter& w, const RoomDef& r) {
        w.OffsetList(r.layers.size(), [&](size_t k) {
            const LayerDef& l = r.layers[k];
            if (l.name.empty()) w.Null();
            else w.Str(l.name);
            w.I32(l.id);
            w.I32(l.kind);
            w.I32(l.depth);
            w.F32(l.x);
            w.F32(l.y);
            w.F32(l.hspeed);
            w.F32(l.vspeed);
            w.U32(l.visible);
            if (l.kind == 1) {
                w.U32(1);
                w.U32(0);
                w.I32(ResourceIndex(ctx, "sprite", l.sprite, l.where));
                w.U32(l.htiled);
                w.U32(l.vtiled);
                w.U32(l.stretch);
                w.U32(l.colour);
                w.F32(0);
                w.F32(1);
                w.I32(0);
            } else if (l.kind == 2) {
                // The layer holds just the ids, in manifest order; the instances themselves go
                // into the room's own list in Write. Both take the id from the same InstanceDef,
                // so they agree.
                std::vector<int32_t> ids;
                for (const InstanceDef& i : r.instances)
                    if (i.layer == l.name) ids.push_back(i.id);
                w.U32((uint32_t)ids.size());
                for (int32_t id : ids) w.I32(id);
            } else if (l.kind == 3) {
                // The two offsets stand side by side, tiles first. The declarators are evaluated
                // left to right, which fixes that order.
                uint32_t tiles = w.Reserve32(), sprites = w.Reserve32();
                std::vector<const AssetDef*> ts, ss;
                // Splits the mixed list in two, keeping manifest order within each. The pointers
                // stay valid because the layer's assets do not change during writing.
                for (const AssetDef& a : l.assets) (a.tile ? ts : ss).push_back(&a);
                w.Patch32(tiles, w.Pos());
                w.OffsetList(ts.size(), [&](size_t i) {
                    const AssetDef& a = *ts[i];
                    // A tile takes the depth of its layer, since layer_tile has none of its own.
                    for (int32_t v : {a.x, a.y, ResourceIndex(ctx, "sprite", a.sprite, l.where), a.left, a.top, a.width,
                                      a.height, l.depth, 0})
                        w.I32(v);
                    w.F32(a.xscale);
                    w.F32(a.yscale);
                    w.U32(a.colour);
                });
                w.Patch32(sprites, w.Pos());
                w.OffsetList(ss.size(), [&](size_t i) {
                    const AssetDef& a = *ss[i];
                    if (a.name.empty()) w.Null();
                    else w.Str(a.name);
                    w.I32(ResourceIndex(ctx, "sprite", a.sprite, l.where));
                    w.I32(a.x);
                    w.I32(a.y);
                    w.F32(a.xscale);
                    w.F32(a.yscale);
                    w.U32(a.colour);
                    w.F32(1);
                    w.I32(0);
                    w.F32(0);
                    w.F32(a.angle);
                });
            } else if (l.kind == 4) {
                // A 4 x 3 layer needs 12 words. The word count is not stored, so a reader has to
                // derive it from width and height, and a mismatch would shift what follows. The
                // cast makes the multiplication happen in size_t instead of int32_t.
                if ((size_t)l.width * l.height != l.words.size())
                    throw BuildError(l.where + ": the tiles layer needs width x height tile words");
                w.I32(ResourceIndex(ctx, "background", l.tileset, l.where));
                w.I32(l.width);
                w.I32(l.height);
                for (uint32_t word : l.words) w.U32(word);
            }
        });
    }
    // A room record is a run of fixed fields and offsets, followed by the lists they lead to. The
    // lists need not stand in the order of their offsets: instances are placed last although their
    // offset is third.
    void Write(BuildContext& ctx, FormWriter& w) override {
        const std::vector<RoomDef>& rooms = g_resources->rooms;
        w.OffsetList(rooms.size(), [&](size_t k) {
            const RoomDef& r = rooms[k];
            w.Str(r.name);
            w.Str(r.caption);
            w.I32(r.width);
            w.I32(r.height);
            w.I32(r.speed);
            w.U32(r.persistent);
            w.I32(r.colour);
            w.U32(1);       // show colour
            w.I32(CodeIndex(ctx, r.code, r.where));
            // Flags: views enabled, and the layer format in the upper half.
            w.U32((r.viewsEnabled ? 1u : 0u) | (ctx.majorVersion >= 2 ? 0x20000u : 0u));
            // The slots are reserved in the order a reader expects them; each is patched just
            // before its list is written.
            uint32_t backgrounds = w.Reserve32(), views = w.Reserve32(), instances = w.Reserve32(), tiles = w.Reserve32();
            // Zero means that no layer slot was reserved. A real slot cannot be at 0, as it lies
            // behind fields already written. The slot needs both format version 6 or later and
            // major version 2 or later.
            uint32_t layers = 0;
            if (ctx.version >= 6) {
                w.U32(r.physics);
                w.U32(0); w.U32(0); w.U32(0); w.U32(0);
                w.F32(r.gravityX);
                w.F32(r.gravityY);
                w.F32(r.scale);
                if (ctx.majorVersion >= 2) layers = w.Reserve32();
            }
            if (layers) {
                w.Patch32(layers, w.Pos());
                WriteLayers(ctx, w, r);
            }
            // The background and tile offsets each lead to a single zero word, an empty list, as
            // no directive fills these older forms.
            w.Patch32(backgrounds, w.Pos());
            w.U32(0);
            w.Patch32(views, w.Pos());
            // Writes either the eight views or an empty list. If a room defines just view 2, the
            // other seven are written with visible 0 and their defaults, so that view 2 keeps its
            // number.
            w.OffsetList(r.viewsEnabled ? 8 : 0, [&](size_t n) {
                const ViewDef& v = r.views[n];
                w.U32(v.visible);
                for (int k = 0; k < 8; ++k) w.I32(v.v[k]);
                w.I32(v.hborder);
                w.I32(v.vborder);
                w.I32(v.hspeed);
                w.I32(v.vspeed);
                w.I32(v.object.empty() ? -1 : g_resources->ObjectIndex(v.object));
            });
            w.Patch32(tiles, w.Pos());
            w.U32(0);
            w.Patch32(instances, w.Pos());
            w.OffsetList(r.instances.size(), [&](size_t i) {
                const InstanceDef& d = r.instances[i];
                w.I32(d.x);
                w.I32(d.y);
                w.I32(g_resources->ObjectIndex(d.object));
                w.I32(d.id);
                w.I32(CodeIndex(ctx, d.code, d.where));
                w.F32(1);
                w.F32(1);
                w.U32(0xFFFFFFFFu);
                w.F32(0);
                w.I32(-1);  // no pre-creation code
            });
        });
    }

private:
    int32_t m_nextId = 100001;
    int32_t m_nextLayerId = 1;
};
} // namespace

namespace {
// Steps are unique within a timeline, and Finish puts the moments in step order. The code stays a
// name until it is written.
struct TimelineDef {
    std::string name, where;
    std::vector<std::pair<int32_t, std::string>> moments; // (step, code)
};

// Keeps its timelines to itself, apart from the state that objects and rooms share. Finish must
// run before Write, which takes the moments in the order it finds them.
class TimelineModule : public ChunkModule {
public:
    const char* Tag() const override { return "TMLN"; }
    bool Directive(BuildContext& ctx, const ::Directive& d) override {
        if (d.word == "timeline") {
            for (const TimelineDef& t : m_timelines)
                if (t.name == d.Arg(0)) throw BuildError(d.Where() + ": timeline " + d.Arg(0) + " defined twice");
            m_timelines.push_back({d.Arg(0), d.Where(), {}});
            ctx.resourceNames["timeline"].push_back(d.Arg(0));
            return true;
        }
        if (d.word != "moment") return false;
        for (TimelineDef& t : m_timelines) {
            if (t.name != d.Arg(0)) continue;
            int32_t step = (int32_t)d.Int(1);
            // One moment per step means that sorting by step leaves no ties to settle.
            for (auto& m : t.moments)
                if (m.first == step) throw BuildError(d.Where() + ": timeline " + t.name + " has two moments at " + d.Arg(1));
            t.moments.push_back({step, d.Arg(2)});
            return true;
        }
        throw BuildError(d.Where() + ": no timeline " + d.Arg(0));
    }
    void Finish(BuildContext& ctx) override {
        for (TimelineDef& t : m_timelines) {
            // Moments listed at steps 30 and 0 come out as 0, 30.
            std::stable_sort(t.moments.begin(), t.moments.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            // The indices are thrown away: the calls are there to stop the build on a missing name
            // before writing begins.
            for (auto& m : t.moments) CodeIndex(ctx, m.second, t.where);
        }
    }
    // A record: name, moment count, {step, event offset} per moment, then each moment's event: one action whose
    // code index stands at +32, as in the objects' events.
    void Write(BuildContext& ctx, FormWriter& w) override {
        w.OffsetList(m_timelines.size(), [&](size_t i) {
            const TimelineDef& t = m_timelines[i];
            w.Str(t.name);
            w.U32((uint32_t)t.moments.size());
            // Positions of the offset slots, one per moment in the same order. The step table has
            // to be complete before the first event can be placed, so the second loop fills the
            // offsets in.
            std::vector<uint32_t> events;
            for (auto& m : t.moments) {
                w.I32(m.first);
                events.push_back(w.Reserve32());
            }
            for (size_t k = 0; k < t.moments.size(); ++k) {
                w.Patch32(events[k], w.Pos());
                w.U32(1);
                uint32_t action = w.Reserve32();
                w.Patch32(action, w.Pos());
                for (int word = 0; word < 8; ++word) w.U32(0);
                w.I32(CodeIndex(ctx, t.moments[k].second, t.where));
                for (int word = 0; word < 7; ++word) w.U32(0);
            }
        });
    }

private:
    std::vector<TimelineDef> m_timelines;
};
} // namespace

std::unique_ptr<ChunkModule> MakeTimelineModule() { return std::make_unique<TimelineModule>(); }
std::unique_ptr<ChunkModule> MakeObjectModule() { return std::make_unique<ObjectModule>(); }
// Works on the ObjectModule's state, so that module has to be made before directives are read and
// kept until the rooms are written.
std::unique_ptr<ChunkModule> MakeRoomModule() { return std::make_unique<RoomModule>(); }
