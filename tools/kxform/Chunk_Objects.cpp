// OBJT and ROOM: objects with the events the compiled units define, and rooms with their stored instances.
//   object NAME [parent=NAME] [sprite=N] [mask=N] [depth=N] [visible=0/1] [solid=0/1] [persistent=0/1]
//                               an object, in resource order; its events are every KXL_EVENT(NAME, Event, subtype)
//                               of the compiled units (Event: Create, Destroy, Alarm, Step, Collision, Keyboard,
//                               Mouse, Other, Draw, KeyPress, KeyRelease, Trigger, CleanUp, Gesture, PreCreate)
//   event OBJECT EVENT SUBTYPE CODE
//                               an event of a bytecode game: its action runs the CODE entry named
//   room NAME [width=W] [height=H] [speed=N] [colour=0xBBGGRR] [persistent=0/1] [caption=T] [code=FUNCTION]
//                               a room, in resource order; code= names the compiled function of its creation code
//   instance ROOM OBJECT X Y [code=FUNCTION] [id=N]
//                               a stored instance of the room (ids from 100001 up, in manifest order; id= sets
//                               this one's, and the next instance's follows it)
#include "Build.h"
#include <map>

namespace {
const char* const kEventNames[] = {"Create", "Destroy", "Alarm",      "Step",    "Collision",
                                   "Keyboard", "Mouse", "Other",      "Draw",    "KeyPress",
                                   "KeyRelease", "Trigger", "CleanUp", "Gesture", "PreCreate"};
constexpr int kEventTypes = 15;

int EventType(const std::string& name) {
    for (int t = 0; t < kEventTypes; ++t)
        if (name == kEventNames[t]) return t;
    return -1;
}

struct ObjectDef {
    std::string name, parent, where;
    int32_t sprite = -1, mask = -1, depth = 0;
    bool visible = true, solid = false, persistent = false;
};
struct InstanceDef {
    std::string object, code, where;
    int32_t x = 0, y = 0, id = 0;
};
struct RoomDef {
    std::string name, caption, code, where;
    int32_t width = 640, height = 480, speed = 30, colour = 0;
    bool persistent = false;
    std::vector<InstanceDef> instances;
};

struct BytecodeEvent {
    std::string object, code, where;
    int type = 0;
    int32_t subtype = 0;
};

// Shared by the two modules: ROOM names objects of OBJT.
struct ResourceState {
    std::vector<ObjectDef> objects;
    std::vector<BytecodeEvent> events;
    std::vector<RoomDef> rooms;
    int ObjectIndex(const std::string& name) const {
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i].name == name) return (int)i;
        return -1;
    }
};
ResourceState* g_resources = nullptr;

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
    ~ObjectModule() override {
        if (g_resources == &m_state) g_resources = nullptr;
    }
    const char* Tag() const override { return "OBJT"; }
    bool Directive(BuildContext& ctx, const ::Directive& d) override {
        if (d.word == "event") {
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
        if (m_state.ObjectIndex(o.name) >= 0) throw BuildError(o.where + ": object " + o.name + " defined twice");
        ctx.resourceNames["object"].push_back(o.name);
        m_state.objects.push_back(std::move(o));
        return true;
    }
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
            w.I32(o.parent.empty() ? -100 : m_state.ObjectIndex(o.parent));
            w.I32(o.mask);
            if (ctx.version >= 6) {
                // Physics: off, with the defaults of a new object, and no shape points.
                w.U32(0); w.U32(0); w.I32(1); w.F32(0.5f); w.F32(0.1f); w.I32(0); w.F32(0.1f); w.F32(0.1f);
                w.U32(0);
                if (ctx.version >= 9) { w.F32(0.2f); w.U32(1); w.U32(0); }
            }
            // Event lists by type; each event holds one action whose code is the compiled function.
            w.U32(kEventTypes);
            uint32_t lists[kEventTypes];
            for (int t = 0; t < kEventTypes; ++t) lists[t] = w.Reserve32();
            for (int t = 0; t < kEventTypes; ++t) {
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
                    uint32_t action = w.Reserve32();
                    w.Patch32(action, w.Pos());
                    for (int word = 0; word < 8; ++word) w.U32(0);
                    w.I32(events[k].second); // the code at +32
                    for (int word = 0; word < 7; ++word) w.U32(0);
                });
            }
        });
    }

private:
    ResourceState m_state;
};

class RoomModule : public ChunkModule {
public:
    const char* Tag() const override { return "ROOM"; }
    bool Directive(BuildContext& ctx, const ::Directive& d) override {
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
            for (const RoomDef& other : g_resources->rooms)
                if (other.name == r.name) throw BuildError(r.where + ": room " + r.name + " defined twice");
            ctx.resourceNames["room"].push_back(r.name);
            g_resources->rooms.push_back(std::move(r));
            return true;
        }
        if (d.word == "instance") {
            InstanceDef i;
            std::string room = d.Arg(0);
            i.object = d.Arg(1);
            i.x = (int32_t)d.Int(2);
            i.y = (int32_t)d.Int(3);
            i.where = d.Where();
            d.Key("code", &i.code, 4);
            // Ids run on from the previous instance's (100001 for the first), or from id=N.
            i.id = (int32_t)d.KeyInt("id", m_nextId, 4);
            if (i.id < 100000) throw BuildError(d.Where() + ": instance ids start at 100000");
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
    void Finish(BuildContext&) override {
        for (const RoomDef& r : g_resources->rooms)
            for (const InstanceDef& i : r.instances)
                if (g_resources->ObjectIndex(i.object) < 0) throw BuildError(i.where + ": " + i.object + " is no object");
    }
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
            w.U32(0);       // flags: no views
            uint32_t backgrounds = w.Reserve32(), views = w.Reserve32(), instances = w.Reserve32(), tiles = w.Reserve32();
            if (ctx.version >= 6) {
                w.U32(0); // no physics world
                w.U32(0); w.U32(0); w.U32(0); w.U32(0);
                w.F32(0); w.F32(10); w.F32(0.1f);
            }
            w.Patch32(backgrounds, w.Pos());
            w.U32(0);
            w.Patch32(views, w.Pos());
            w.U32(0);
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
};
} // namespace

std::unique_ptr<ChunkModule> MakeObjectModule() { return std::make_unique<ObjectModule>(); }
std::unique_ptr<ChunkModule> MakeRoomModule() { return std::make_unique<RoomModule>(); }
