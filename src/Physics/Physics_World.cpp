// The room's physics world, its per-step update, collision categories, binding and the contacts of a step.
#include "Physics/Physics_World.h"
#include "Base/Base_Console.h"
#include "Code/VM_Error.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_Joint.h"
#include "Physics/Physics_Variables.h"
#include "Sprite/Sprite_Main.h"
#include "Code/Code_Object.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Physics.h"
#include "Support/Support_Various.h"
#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;

// BindFixture stores the instance in the body's user data. A fixture's user data is something
// else: the category and mask word.
CInstance* BodyInstance(b2Body* body) { return reinterpret_cast<CInstance*>(body->GetUserData().pointer); }
PhysicsObject* ObjectOf(CInstance* inst) { return static_cast<PhysicsObject*>(inst->physicsBody); }

// Every live world: a body's world is found from its Box2D world, whichever room holds it.
std::vector<PhysicsWorld*>& LiveWorlds() {
    // A static inside the function is built at first use, so a world made during start-up still
    // finds the list ready.
    static std::vector<PhysicsWorld*> worlds;
    return worlds;
}

// Releases the physics object of an instance that is going away, its joints and body with it. A world that
// goes first detaches its bodies' objects, so a body an object still names is alive.
void DestroyInstanceBody(CInstance* inst) {
    PhysicsObject* object = ObjectOf(inst);
    if (!object) return;
    object->Destroy();
    delete object;
    inst->physicsBody = nullptr;
}

void FreeRoomWorld(CGameRoom* room) {
    delete Physics_RoomWorld(room);
    // Clearing the pointer matters because the create and copy hooks return at once when the room
    // still names a world.
    room->physicsWorld = nullptr;
}
} // namespace

PhysicsWorld* Physics_WorldOfBody(const b2Body* body) {
    if (!body) return nullptr;
    const b2World* bw = const_cast<b2Body*>(body)->GetWorld();
    for (PhysicsWorld* w : LiveWorlds())
        if (w->world == bw) return w;
    return nullptr;
}

// Gravity starts as 10 along positive y, and a room's own gravity is set after construction. The
// list of live worlds must hold this world for Physics_WorldOfBody to find it.
PhysicsWorld::PhysicsWorld(float s, int32_t speed) : updateSpeed(speed), scale(s) {
    LiveWorlds().push_back(this);
    contacts.reserve(10);
    world = new b2World(b2Vec2(0, 10));
    CreateListeners();
}

// Only settings are copied: update speed, iterations, scale and gravity. Bodies, joints, contacts
// and categories stay with the source, and the new world starts with a particle system of its own.
PhysicsWorld::PhysicsWorld(const PhysicsWorld& other)
    : updateSpeed(other.updateSpeed), iterations(other.iterations), scale(other.scale) {
    LiveWorlds().push_back(this);
    contacts.reserve(10);
    world = new b2World(other.world->GetGravity());
    CreateListeners();
}

namespace {
// A group that went by itself (left empty) or was destroyed frees its script slot.
void GroupGone(PhysicsWorld* w, PhysicsParticleGroup* g) {
    for (PhysicsParticleGroup*& slot : w->groupSlots)
        if (slot == g) slot = nullptr;
}
} // namespace

// Both constructors end here, after the Box2D world exists, because the listener and filter are
// attached to it. The filter replaces Box2D's default test with the 32-bit categories.
void PhysicsWorld::CreateListeners() {
    paused = false;
    particles = new PhysicsParticleSystem(this);
    particles->onGroupDestroyed = GroupGone;
    dispatching = nullptr;
    world->SetContactListener(&listener);
    world->SetContactFilter(&filter);
    for (PhysicsCategory& c : categories) c = PhysicsCategory{};
    Physics_CreateDebugRender(this);
}

PhysicsWorld::~PhysicsWorld() {
    // The callback goes first, so no group that ends with the particle system can call back into a
    // world being taken down.
    particles->onGroupDestroyed = nullptr;
    delete particles;
    groupSlots.clear();
    delete pendingGroup.shape;
    // Destroying bodies ends their contacts, and Box2D reports that to its listener, so the
    // listener is detached before any body goes.
    world->SetContactListener(nullptr);
    // Instances (in any room) lose their objects before the bodies those point at go with the world.
    DestroyInstanceBodies();
    DestroyAllJoints();
    Physics_ForgetWorldJoints(this);
    delete world;
    LiveWorlds().erase(std::find(LiveWorlds().begin(), LiveWorlds().end(), this));
    Physics_DestroyDebugRender(this);
}

void PhysicsWorld::SetGravity(float x, float y) {
    world->SetGravity(b2Vec2(x, y));
    // A sleeping body is not moved by a step and would ignore the new gravity, so dynamic bodies
    // are woken. With zero gravity there is nothing new to pull them, and they may sleep on.
    if (x == 0 && y == 0) return;
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody) b->SetAwake(true);
}

// Turns an offset by an angle in radians. For example (1, 0) turned by half pi gives (0, 1).
// BindFixture subtracts the turned offset to place a body, and PushPositions adds it to place the
// instance.
void PhysicsWorld::RotateOffset(float angle, float ox, float oy, float* outX, float* outY) {
    if (ox == 0 && oy == 0) {
        *outX = ox;
        *outY = oy;
        return;
    }
    float c = std::cos(angle), s = std::sin(angle);
    *outX = ox * c - oy * s;
    *outY = ox * s + oy * c;
}

// Runs once per update, before the first sub-step but after the paths have moved, so the previous
// position is where the body stood when stepping began, in metres.
void PhysicsWorld::StorePreviousPositions() {
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
        CInstance* inst = BodyInstance(b);
        if (inst && ObjectOf(inst)) ObjectOf(inst)->previous = b->GetPosition();
    }
}

// Copies every body's place back to its instance, undoing BindFixture's conversion: metres are
// divided by the scale, the turned offset is added and the angle changes sign. Sleeping and static
// bodies are written too.
void PhysicsWorld::PushPositions() {
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
        CInstance* inst = BodyInstance(b);
        if (!inst) continue;
        float a = b->GetAngle();
        float ox = 0, oy = 0;
        if (PhysicsObject* o = ObjectOf(inst)) RotateOffset(a, o->offsetX, o->offsetY, &ox, &oy);
        const b2Vec2& p = b->GetPosition();
        inst->x = p.x / scale + ox;
        inst->y = p.y / scale + oy;
        inst->SetImageAngle((float)(-a * 180.0 / kPi));
        // The position was written directly: the box is marked dirty, and the collision tree told, here.
        inst->MarkBBoxDirty();
    }
}

void PhysicsWorld::AdvancePaths() {
    CGameRoom* room = Run_CurrentRoom;
    if (!room) return;
    for (CInstance* inst = room->activeList.head; inst;) {
        // The next instance is read first because the event below runs script code, which may take
        // this one out of the list.
        CInstance* next = inst->next;
        if (inst->pathIndex >= 0 && !inst->markedForDeletion && !inst->deactivated) {
            if (inst->StepPath()) PerformEvent_Instance(inst, inst, EVENT_OTHER, 8);
            // The object is looked up after the event, since the event may have removed or
            // replaced it.
            PhysicsObject* o = ObjectOf(inst);
            // A dynamic body is left to the solver, and PushPositions then overwrites the position
            // the path gave its instance. Static and kinematic bodies follow the path.
            if (o && o->body && o->body->GetType() != b2_dynamicBody) o->SetPosition(inst->x * scale, inst->y * scale);
        }
        inst = next;
    }
}

void PhysicsWorld::DestroyBody(PhysicsObject* object) {
    if (!object || !object->body) return;
    // Contact records name fixtures, which are destroyed with the body. They have to be cleared
    // while the fixture list can still be walked, or a waiting collision event would use a dead
    // pointer.
    ClearContactBody(object->body);
    world->DestroyBody(object->body);
    object->body = nullptr;
}

void PhysicsWorld::DeleteJoint(int32_t id) { PhysicsJoint_Delete(this, id); }

void PhysicsWorld::DestroyAllJoints() {
    for (b2Joint* j = world->GetJointList(); j;) {
        PhysicsJoint* entry = PhysicsJoint_FindByJoint(j);
        // A Box2D joint without an entry of ours is stepped over. Restarting from the head after
        // each deletion still ends, because every restart follows the removal of an entry.
        if (!entry) {
            j = j->GetNext();
            continue;
        }
        DeleteJoint(entry->id);
        j = world->GetJointList(); // deleting a joint may delete the gear joints that couple it
    }
}

void PhysicsWorld::DestroyInstanceBodies() {
    for (b2Body* b = world->GetBodyList(); b;) {
        // Taken before the object is destroyed, because this body leaves the list with it.
        b2Body* next = b->GetNext();
        CInstance* inst = BodyInstance(b);
        PhysicsObject* o = inst ? ObjectOf(inst) : nullptr;
        // The object is released only when it names this very body, so an instance whose object
        // has moved to another body keeps it.
        if (o && o->body == b) {
            o->Destroy();
            delete o;
            inst->physicsBody = nullptr;
        }
        b = next;
    }
}

PhysicsWorld* Physics_RoomWorld(CGameRoom* room) {
    return room ? static_cast<PhysicsWorld*>(room->physicsWorld) : nullptr;
}

int32_t Physics_DefaultUpdateSpeed(CGameRoom* room) {
    int32_t speed = IsVersion2 ? (int32_t)FrameRateTimer_GetFPS() : (room ? room->speed : 30);
    return std::min(speed, PHYSICS_MAX_UPDATE_SPEED);
}

// Advances a room's physics by one game step. Paths move first, then bodies and particles are
// stepped, instances are placed, and collision events run last. False means only that the room has
// no world. A paused world still moves its paths.
bool Physics_WorldUpdate(CGameRoom* room, int32_t speed, bool anyOnPath) {
    PhysicsWorld* w = Physics_RoomWorld(room);
    if (!w) return false;
    if (speed <= 0) return true;
    if (anyOnPath) w->AdvancePaths();
    if (w->paused) return true;
    w->StorePreviousPositions();
    // The settings are bounded where scripts set them; held here too, so no path can make the loop endless.
    int32_t updateSpeed = std::min(w->updateSpeed, PHYSICS_MAX_UPDATE_SPEED);
    int32_t iterations = std::min(w->iterations, PHYSICS_MAX_ITERATIONS);
    if (updateSpeed > 0) {
        // The number of sub-steps that make up one game step, and it may be a fraction. At 45
        // updates and 30 game steps a second it is 1.5: one sub-step of 1/45 s and one of half
        // that, 1/30 s together. At 30 and 60 it is 0.5: a single sub-step of 1/60 s.
        float steps = (float)((double)updateSpeed / (double)speed);
        float dt = (float)(1.0 / updateSpeed);
        while (steps > 0) {
            float h = steps > 1 ? dt : (float)((double)steps * dt);
            w->world->Step(h, iterations, iterations);
            // Particles take the same time slice after the bodies, so they meet fixtures where the
            // bodies have just moved to.
            w->particles->Step(h);
            steps -= 1;
        }
    }
    // Placed outside the sub-step block, so forces do not pile up when an update speed of 0 lets
    // no sub-step run.
    w->world->ClearForces();
    w->PushPositions();
    // Events wait until stepping is over because Box2D does not allow bodies to be created or
    // destroyed during a step, and scripts may do both. They also see instances already in their
    // new places.
    w->DispatchContacts();
    return true;
}


PhysicsObject* Physics_ObjectOf(CInstance* inst) { return inst ? ObjectOf(inst) : nullptr; }
CInstance* Physics_BodyInstance(b2Body* body) { return body ? BodyInstance(body) : nullptr; }

// ---- Box2D's checks ---------------------------------------------------------------------------------------

namespace {
char g_assertContext[256] = "";
}

// Returns the outcome so that a caller can back out before Box2D meets the bad value. Callers that
// hold a problem text pass its absence as the outcome, so a null text goes with success.
bool Physics_AssertHandler(bool outcome, const char* checkText) {
    if (outcome) return true;
    char text[1024];
    std::snprintf(text, sizeof text, "%s %s", checkText ? checkText : "", g_assertContext);
    Error_Report(text, false);
    return false;
}

void Physics_InstallAssertHandler() { g_assertContext[0] = 0; }

// ---- collision categories and binding ---------------------------------------------------------------------

uintptr_t Physics_FilterWord(uint32_t categoryBits, uint32_t maskBits) {
    // The category sits in the low 32 bits and the mask in the high 32: category 2 with mask 5
    // gives 0x0000000500000002. This needs a pointer-sized integer of 64 bits.
    return (uintptr_t)categoryBits | ((uintptr_t)maskBits << 32);
}

// A shared group other than 0 decides alone: positive collides, negative does not. Otherwise each
// fixture's mask must hold the other's category bit, so category 1 with mask 2 meets category 2
// with mask 1, but not category 2 with mask 0. Box2D's own category bits are not read, as they
// have room for only 16 categories.
bool PhysicsContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b) {
    const b2Filter& fa = a->GetFilterData();
    const b2Filter& fb = b->GetFilterData();
    if (fa.groupIndex == fb.groupIndex && fa.groupIndex != 0) return fa.groupIndex > 0;
    uint64_t wa = a->GetUserData().pointer, wb = b->GetUserData().pointer;
    return ((wa >> 32) & (wb & 0xFFFFFFFFu)) != 0 && ((wb >> 32) & (wa & 0xFFFFFFFFu)) != 0;
}

namespace {
// The partners of an object in the collision pair list, in list order (duplicates kept).
int32_t Partners(int32_t k, int32_t* out, int32_t cap) {
    int32_t n = 0;
    for (int32_t i = 0; i < g_CollisionPairCount; ++i) {
        const CollisionPair& p = g_CollisionPairs[i];
        int32_t partner;
        if (p.objectIndex == k)
            partner = p.otherIndex;
        else if (p.otherIndex == k)
            partner = p.objectIndex;
        else
            continue;
        if (partner == -1) continue;
        if (out && n < cap) out[n] = partner;
        // Counting goes on past the capacity, so a call with no output array returns the size that
        // a second call needs.
        ++n;
    }
    return n;
}

void SetFilter(b2Fixture* f, uint32_t bits, uint32_t mask) {
    uintptr_t word = Physics_FilterWord(bits, mask);
    // Refiltering makes Box2D test the fixture's contacts again, which is work worth skipping when
    // the word is unchanged.
    if (f->GetUserData().pointer == word) return;
    f->GetUserData().pointer = word;
    f->Refilter();
}
} // namespace

// Finds the object whose category k shares. It climbs while the parent has the same number of
// partners as k, so children that add no pairs of their own use one slot between them. With 3
// partners on the child and its parent but 2 on the grandparent, the parent is the owner. The
// guard ends the climb if parents form a loop.
int32_t PhysicsWorld::CategoryOwner(int32_t k, int32_t n) {
    int32_t current = k;
    for (int guard = 0; guard < 10000; ++guard) {
        CGameObject* o = Object_Get(current);
        if (!o || o->parentIndex < 0 || !Object_Get(o->parentIndex)) break;
        if (Partners(o->parentIndex, nullptr, 0) != n) break;
        current = o->parentIndex;
    }
    return current;
}

int32_t PhysicsWorld::FindOrAddCategory(int32_t owner) {
    // All slots are searched for the owner before a free one is taken, so an object never gets
    // two. An index of -1 marks a free slot.
    for (int32_t i = 0; i < 32; ++i)
        if (categories[i].objectIndex == owner) return i;
    for (int32_t i = 0; i < 32; ++i)
        if (categories[i].objectIndex == -1) {
            // The bit follows from the slot, so slot 3 gets category bit 8. The mask starts empty
            // and is filled by AssignCategory.
            categories[i] = PhysicsCategory{owner, 1u << i, 0};
            return i;
        }
    char text[512];
    std::snprintf(text, sizeof text,
                  "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
                  "overheads where possible.",
                  Object_GetName(owner));
    Error_Report(text, false);
    return -1;
}

// Gives an object its category slot and links it with its partners' slots. The result is -1 when
// it has no partners or no slot is free, and BindFixture then gives the fixture an empty word.
int32_t PhysicsWorld::AssignCategory(int32_t k) {
    int32_t n = Partners(k, nullptr, 0);
    if (n == 0) return -1;
    std::vector<int32_t> partners((size_t)n);
    Partners(k, partners.data(), n);
    int32_t c = FindOrAddCategory(CategoryOwner(k, n));
    if (c < 0) return -1;
    for (int32_t p : partners)
        for (int32_t j = 0; j < 32; ++j)
            if (categories[j].objectIndex == p) {
                // Both masks are widened because ShouldCollide asks both sides. If this category
                // is bit 1 and the partner's is bit 4, this mask gains 4 and the partner's gains
                // 1. A partner that owns no slot yet adds nothing.
                categories[c].maskBits |= categories[j].categoryBits;
                categories[j].maskBits |= categories[c].categoryBits;
            }
    return c;
}

// AssignCategory may widen the masks of categories already in use, while fixtures carry a copy of
// the mask in their user data. This writes the current masks back into them.
void PhysicsWorld::RefreshFilters() {
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
        CInstance* inst = BodyInstance(b);
        PhysicsObject* o = inst ? ObjectOf(inst) : nullptr;
        if (!o || o->category < 0) continue;
        const PhysicsCategory& c = categories[o->category];
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) SetFilter(f, c.categoryBits, c.maskBits);
    }
}

namespace {
// What Box2D checks of a fixture's shape and material when the fixture joins a body.
const char* FixtureProblem(const b2FixtureDef& def) {
    if (!std::isfinite(def.density) || !std::isfinite(def.friction) || !std::isfinite(def.restitution))
        return "fixture values must be finite";
    // Box2D weighs every fixture whose density is not 0 whenever a dynamic body's mass is made again (a change of
    // its fixed rotation, for one), and a negative density there is a negative mass or a failed area check.
    if (def.density < 0) return "b2IsValid(density) && density >= 0.0f";
    const b2Shape* s = def.shape;
    if (s->GetType() == b2Shape::e_circle) {
        const auto* c = static_cast<const b2CircleShape*>(s);
        if (!std::isfinite(c->m_radius) || c->m_radius < 0) return "circle radius must be 0 or more";
    } else if (s->GetType() == b2Shape::e_polygon) {
        const auto* p = static_cast<const b2PolygonShape*>(s);
        if (p->m_count < 3) return "polygon has no points";
        for (int32_t i = 0; i < p->m_count; ++i)
            if (!p->m_vertices[i].IsValid()) return "polygon points must be finite";
        if (def.density > 0) {
            float area = 0;
            // The area is summed as triangles fanned from the first point. A square of side 1
            // gives two halves, so 1. Points in clockwise order give a negative area and fail, and
            // the negated test below also catches NaN.
            for (int32_t i = 1; i + 1 < p->m_count; ++i)
                area += 0.5f * b2Cross(p->m_vertices[i] - p->m_vertices[0], p->m_vertices[i + 1] - p->m_vertices[0]);
            if (!(area > b2_epsilon)) return "area > b2_epsilon";
        }
    } else if (s->GetType() == b2Shape::e_edge) {
        const auto* e = static_cast<const b2EdgeShape*>(s);
        if (!e->m_vertex1.IsValid() || !e->m_vertex2.IsValid()) return "edge points must be finite";
    }
    // Box2D squares distances between shapes; a shape reaching past this many metres makes those overflow and
    // stops the world on its checks (or turns positions into NaN) when something touches it.
    constexpr float kMaxExtent = 1e15f;
    // Written as a negated "within" test so that NaN counts as too far as well.
    auto far = [&](b2Vec2 v) { return !(std::fabs(v.x) <= kMaxExtent && std::fabs(v.y) <= kMaxExtent); };
    bool tooFar = !(s->m_radius <= kMaxExtent);
    if (s->GetType() == b2Shape::e_circle)
        tooFar = tooFar || far(static_cast<const b2CircleShape*>(s)->m_p);
    else if (s->GetType() == b2Shape::e_polygon) {
        const auto* p = static_cast<const b2PolygonShape*>(s);
        for (int32_t i = 0; i < p->m_count; ++i) tooFar = tooFar || far(p->m_vertices[i]);
    } else if (s->GetType() == b2Shape::e_edge) {
        const auto* e = static_cast<const b2EdgeShape*>(s);
        tooFar = tooFar || far(e->m_vertex1) || far(e->m_vertex2);
    } else if (s->GetType() == b2Shape::e_chain) {
        const auto* c = static_cast<const b2ChainShape*>(s);
        for (int32_t i = 0; i < c->m_count; ++i) tooFar = tooFar || far(c->m_vertices[i]);
    }
    if (tooFar) return "shapes must lie within 1e15 metres of their body";
    return nullptr;
}
} // namespace

// Adds a fixture to an instance, making its body if it has none, and returns the fixture's id or
// -1. Shape, material and mass are checked before Box2D is given anything, so a refused fixture
// leaves the existing body unchanged.
int32_t PhysicsWorld::BindFixture(PhysicsFixture* fixture, CInstance* inst, float offsetX, float offsetY) {
    if (!fixture->FinishShape(inst)) return -1;
    const char* name = Object_GetName(inst->objectIndex);
    if (!fixture->shape) {
        char text[1024];
        std::snprintf(text, sizeof text, "No fixture shape data present for %s\n", name);
        Error_Report(text, true);
        return -1;
    }
    const char* problem = FixtureProblem(fixture->def);
    if (!Physics_AssertHandler(!problem, problem)) return -1;
    // A fixture with a density gives a dynamic body its mass again, with the body's other fixtures.
    PhysicsObject* existing = ObjectOf(inst);
    b2Body* existingBody = existing ? existing->body : nullptr;
    // Mass matters only for a dynamic body: one that exists already, or one about to be made,
    // which a density above 0 makes dynamic.
    if (fixture->def.density > 0 && (existingBody ? existingBody->GetType() == b2_dynamicBody : !existing)) {
        std::vector<PhysicsMassPart> parts;
        if (existingBody) parts = Physics_BodyMassParts(existingBody, nullptr);
        parts.push_back({fixture->shape, fixture->def.density});
        problem = Physics_MassProblem(parts.data(), (int32_t)parts.size(), existingBody && existingBody->IsFixedRotation());
        if (!Physics_AssertHandler(!problem, problem)) return -1;
    }
    int32_t category = AssignCategory(inst->objectIndex);
    // Only this copy gets the filter and category word, so the script's fixture can be bound again
    // to other instances. The group index is kept from the original.
    b2FixtureDef def = fixture->def;
    def.filter.categoryBits = 1;
    def.filter.maskBits = 0xFFFF;
    def.userData.pointer = category < 0 ? Physics_FilterWord(0, 0)
                                        : Physics_FilterWord(categories[category].categoryBits, categories[category].maskBits);
    // A further fixture joins the body as it stands. Type, damping and starting place were fixed
    // by the first one.
    if (PhysicsObject* o = ObjectOf(inst)) {
        if (!o->body) return -1;
        return o->AddFixture(o->body->CreateFixture(&def));
    }
    b2BodyDef bd;
    // Density outranks the kinematic setting, which counts only for a fixture without density.
    if (def.density > 0)
        bd.type = b2_dynamicBody;
    else
        bd.type = fixture->kinematic ? b2_kinematicBody : b2_staticBody;
    float a = (float)(-inst->angle * kPi / 180.0);
    float rx = 0, ry = 0;
    RotateOffset(a, offsetX, offsetY, &rx, &ry);
    bd.angle = a;
    // The body's origin is the instance's position less the turned offset, in metres. At x 100
    // with a turned offset of -5 and a scale of 0.1, it lies at 10.5, and PushPositions gets back
    // 105 - 5 = 100.
    bd.position.Set((inst->x - rx) * scale, (inst->y - ry) * scale);
    bd.linearDamping = fixture->linearDamping;
    bd.angularDamping = fixture->angularDamping;
    bd.allowSleep = true;
    bd.awake = fixture->awake;
    bd.userData.pointer = reinterpret_cast<uintptr_t>(inst);
    if (!Physics_AssertHandler(bd.position.IsValid() && b2IsValid(bd.angle), "bd->position.IsValid()")) return -1;
    if (!Physics_AssertHandler(b2IsValid(bd.linearDamping) && bd.linearDamping >= 0,
                               "b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f") ||
        !Physics_AssertHandler(b2IsValid(bd.angularDamping) && bd.angularDamping >= 0,
                               "b2IsValid(bd->angularDamping) && bd->angularDamping >= 0.0f"))
        return -1;
    b2Body* body = world->CreateBody(&bd);
    b2Fixture* f = body->CreateFixture(&def);
    auto* o = new PhysicsObject(body, category, offsetX, offsetY);
    inst->physicsBody = o;
    int32_t id = o->AddFixture(f);
    // Has to come after the instance holds its object, since the refresh finds a body's category
    // through its instance. It also brings the partners' older fixtures up to date with this new
    // category.
    RefreshFilters();
    return id;
}

// Builds a body from the object's physics settings through a temporary fixture. That fixture can
// be deleted after binding because Box2D clones the shape when it creates its own. An instance
// that already has a body gets a new one.
void Physics_CreateInstanceBody(CInstance* inst, CGameRoom* room) {
    PhysicsWorld* w = Physics_RoomWorld(room);
    CGameObject* obj = inst->object;
    if (!w || !obj || !obj->usesPhysics || !Sprite_Exists(inst->spriteIndex)) return;
    if (ObjectOf(inst)) DestroyInstanceBody(inst);
    const char* name = Object_GetName(inst->objectIndex);
    char text[1024];
    PhysicsFixture* f = PhysicsFixture_Create();
    float ox = 0, oy = 0;
    const float* p = obj->points;
    if (obj->shape == 0) {
        if (obj->pointCount < 2) {
            std::snprintf(text, sizeof text, "Corrupt shape data for %s\n", name);
            Error_Report(text, false);
        }
        float s = inst->xscale;
        if (std::fabs(inst->xscale - inst->yscale) >= 0.0001f) {
            std::snprintf(text, sizeof text,
                          "Image scale for physics object using circle collision should not vary across axes: %s\n", name);
            Error_Report(text, false);
            // A circle cannot be stretched along one axis, so uneven scaling is reported and the
            // circle is made unscaled.
            s = 1;
        }
        float p0x = obj->pointCount > 0 ? p[0] : 0, p0y = obj->pointCount > 0 ? p[1] : 0;
        float p1x = obj->pointCount > 1 ? p[2] : 0;
        // The first point is the circle's centre and the x of the second its radius. With a centre
        // of (16, 16), a radius of 8, an image scale of 2 and a world scale of 0.1, the offset is
        // -32 pixels on each axis and the radius 1.6 metres.
        ox = -p0x * s;
        oy = -p0y * s;
        f->SetCircleShape(std::fabs(p1x * w->scale * s));
    } else {
        f->SetPolygonShape();
        // Mirroring along one axis turns the winding round, which would make the polygon's area
        // negative, so the points are taken backwards. Mirroring along both axes is a half turn
        // and keeps the order.
        bool reverse = inst->xscale * inst->yscale < 0;
        for (int32_t i = 0; i < obj->pointCount; ++i) {
            int32_t k = reverse ? obj->pointCount - 1 - i : i;
            float px = p[2 * k] * w->scale * inst->xscale, py = p[2 * k + 1] * w->scale * inst->yscale;
            // Box2D polygons hold at most 8 points by default, so any further points are left out.
            if (f->pointCount >= 8) break;
            f->points[f->pointCount++].Set(px, py);
        }
    }
    f->linearDamping = obj->linearDamping;
    f->angularDamping = obj->angularDamping;
    f->def.isSensor = obj->sensor != 0;
    // The cast brings negative groups back: -1 is masked to 65535 and becomes -1 again as 16 bits.
    f->def.filter.groupIndex = (int16_t)(obj->collisionGroup & 0xFFFF);
    f->def.density = obj->density;
    f->def.restitution = obj->restitution;
    f->def.friction = obj->friction;
    f->awake = obj->awake != 0;
    f->kinematic = obj->kinematic != 0;
    w->BindFixture(f, inst, ox, oy);
    PhysicsFixture_Delete(f->id);
}

// ---- contacts ---------------------------------------------------------------------------------------------

void PhysicsContactListener::BeginContact(b2Contact* contact) {
    // Sensor contacts are never solved, so PostSolve does not report them and they are recorded
    // when they begin. Solid contacts are recorded from PostSolve, in each sub-step that solves
    // them.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) owner->AddContact(contact);
}

void PhysicsContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) { owner->AddContact(contact); }

// Finds the table entry for a pair of fixtures in either order. An entry holds the record's index
// plus 1, and 0 means free. A free entry is listed as used before it is returned, so the caller
// must fill it in. The pointer lasts only until the table is next rebuilt.
uint32_t* PhysicsWorld::ContactSlot(b2Fixture* a, b2Fixture* b) {
    // The table stays under half full: it doubles (and is refilled) as the stack grows.
    if (contactSlots.size() < 2 * (contacts.size() + 1)) {
        // With 31 records the 64 entries are still enough. With 32 the test asks for 66, and the
        // new size is the first doubling to reach 132, which is 256. The refill calls this method
        // again, but the table is then large enough not to rebuild.
        size_t n = 64;
        while (n < 4 * (contacts.size() + 1)) n *= 2;
        contactSlots.assign(n, 0);
        usedSlots.clear();
        for (size_t i = 0; i < contacts.size(); ++i) {
            const PhysicsContact& c = contacts[i];
            *ContactSlot(c.fixtureA, c.fixtureB) = (uint32_t)i + 1;
        }
    }
    uintptr_t pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    // Exclusive-or and sum give the same result in either order, so both orders of a pair start at
    // the same entry.
    uint64_t key = (uint64_t)(pa ^ pb) * 0x9E3779B97F4A7C15ull + (uint64_t)(pa + pb);
    size_t mask = contactSlots.size() - 1;
    // The mask works because the size is a power of two. The search always ends, since more than
    // half of the entries are free.
    for (size_t i = (size_t)(key >> 20) & mask;; i = (i + 1) & mask) {
        uint32_t& slot = contactSlots[i];
        if (slot == 0) {
            usedSlots.push_back((uint32_t)i);
            return &slot;
        }
        const PhysicsContact& c = contacts[slot - 1];
        if ((c.fixtureA == a && c.fixtureB == b) || (c.fixtureA == b && c.fixtureB == a)) return &slot;
    }
}

void PhysicsWorld::ClearContactSlots() {
    // Only the entries in use are zeroed, which spares a sweep over a table that may have grown
    // large.
    for (uint32_t i : usedSlots) contactSlots[i] = 0;
    usedSlots.clear();
}

// Gathers the contacts of one fixture pair into one record, so a pair touching through several
// sub-steps causes one round of events, with a manifold kept from each. The points are taken now,
// in metres, because the Box2D contact may be gone when the events run.
void PhysicsWorld::AddContact(b2Contact* contact) {
    b2Fixture* fa = contact->GetFixtureA();
    b2Fixture* fb = contact->GetFixtureB();
    b2WorldManifold wm;
    contact->GetWorldManifold(&wm);
    PhysicsContact::WorldManifold w{wm.normal.x,    wm.normal.y,    wm.points[0].x,
                                    wm.points[0].y, wm.points[1].x, wm.points[1].y,
                                    contact->GetManifold()->pointCount};
    uint32_t* slot = ContactSlot(fa, fb);
    if (*slot) {
        PhysicsContact& c = contacts[*slot - 1];
        // A record has room for 8 manifolds. Further ones are dropped with a warning, and the
        // pair's events still run.
        if (c.count >= 8) {
            g_MainConsole.Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        c.world[c.count++] = w;
        return;
    }
    if (contacts.size() == contacts.capacity()) contacts.reserve(contacts.size() + 10);
    *slot = (uint32_t)contacts.size() + 1;
    PhysicsContact& c = contacts.emplace_back();
    c.count = 1;
    c.fixtureA = fa;
    c.fixtureB = fb;
    c.world[0] = w;
}

void PhysicsWorld::DispatchContacts() {
    // The table's entries are indices into the records popped below, so they are cleared before
    // any of them goes stale.
    ClearContactSlots();
    // Last pushed first. No record is added while events run (no step happens), so the top record stays in
    // place until both of its events are done; an event that removes a fixture clears it in every record.
    while (!contacts.empty()) {
        PhysicsContact& record = contacts.back();
        if (record.fixtureA && record.fixtureB) {
            CInstance* a = BodyInstance(record.fixtureA->GetBody());
            CInstance* b = BodyInstance(record.fixtureB->GetBody());
            // While this is set, the phy_collision variables read their points from this record.
            // Outside a collision event it is null, and they find no contact.
            dispatching = &record;
            if (a && b) {
                // Both object indices are taken before either event, so a first event that changes
                // an instance's object does not alter which event the second one gets.
                int32_t objA = a->objectIndex, objB = b->objectIndex;
                PerformEvent_Instance(a, b, EVENT_COLLISION, objB);
                // The first event may have removed one of the pair's fixtures (or bodies).
                if (record.fixtureA && record.fixtureB) PerformEvent_Instance(b, a, EVENT_COLLISION, objA);
            }
            dispatching = nullptr;
        }
        contacts.pop_back();
    }
}

// Only the pointers are cleared and the record stays, because DispatchContacts may be holding a
// reference to one and relies on their order.
void PhysicsWorld::ClearContactFixture(b2Fixture* f) {
    for (PhysicsContact& c : contacts) {
        if (c.fixtureA == f) c.fixtureA = nullptr;
        if (c.fixtureB == f) c.fixtureB = nullptr;
    }
}

void PhysicsWorld::ClearContactBody(b2Body* body) {
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) ClearContactFixture(f);
}

// Turns a point number counted across the record's manifolds into a manifold and a point within
// it. With manifolds of 2 and 1 points, number 2 is point 0 of the second manifold and number 3
// fails. The instance must be one of the two in the running event.
bool PhysicsWorld::ContactPoint(CInstance* inst, int32_t n, int32_t* manifold, int32_t* point) {
    PhysicsContact* c = dispatching;
    if (!c || !c->fixtureA || !c->fixtureB || n < 0) return false;
    if (BodyInstance(c->fixtureA->GetBody()) != inst && BodyInstance(c->fixtureB->GetBody()) != inst) return false;
    int32_t before = 0;
    for (int32_t m = 0; m < c->count; ++m) {
        int32_t total = before + c->world[m].pointCount;
        if (total > n) {
            *manifold = m;
            *point = n - before;
            return true;
        }
        before = total;
    }
    return false;
}

int32_t PhysicsWorld::GetContactPointCount(CInstance* inst) {
    PhysicsContact* c = dispatching;
    if (!c || !c->fixtureA || !c->fixtureB) return 0;
    if (BodyInstance(c->fixtureA->GetBody()) != inst && BodyInstance(c->fixtureB->GetBody()) != inst) return 0;
    int32_t n = 0;
    for (int32_t m = 0; m < c->count; ++m) n += c->world[m].pointCount;
    return n;
}

bool PhysicsWorld::GetContactPoint(CInstance* inst, int32_t n, float* x, float* y) {
    int32_t m, p;
    if (!ContactPoint(inst, n, &m, &p)) return false;
    const PhysicsContact::WorldManifold& w = dispatching->world[m];
    *x = (p == 0 ? w.x0 : w.x1) / scale;
    *y = (p == 0 ? w.y0 : w.y1) / scale;
    return true;
}

bool PhysicsWorld::GetContactNormal(CInstance* inst, int32_t n, float* x, float* y) {
    int32_t m, p;
    // A manifold has one normal for both of its points, so the point within it does not matter
    // here. The normal is a direction and is not scaled, and it points the same way whichever
    // instance of the pair asks.
    if (!ContactPoint(inst, n, &m, &p)) return false;
    *x = dispatching->world[m].normalX;
    *y = dispatching->world[m].normalY;
    return true;
}

// Tests whether the first instance would touch the other if its body stood at this place, in
// metres and radians. The body itself is not moved, and collision categories play no part.
bool PhysicsWorld::TestOverlap(CInstance* inst, CInstance* other, float x, float y, float angle) {
    PhysicsObject* a = ObjectOf(inst);
    PhysicsObject* b = ObjectOf(other);
    if (!a || !b || !a->body || !b->body) return false;
    b2Transform xa(b2Vec2(x, y), b2Rot(angle));
    const b2Transform& xb = b->body->GetTransform();
    for (b2Fixture* fa = a->body->GetFixtureList(); fa; fa = fa->GetNext())
        for (b2Fixture* fb = b->body->GetFixtureList(); fb; fb = fb->GetNext())
            if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, xa, xb)) return true;
    return false;
}

namespace {
// A room read from the game data with its physics setting on: a world with the room's scale and gravity.
void CreateRoomWorld(CGameRoom* room) {
    if (room->physicsWorld) return;
    float scale = room->pixelsToMetres;
    // The negated test catches NaN as well as 0 and negative values. Positions are divided by the
    // scale, so an unusable one must not get through.
    if (!(scale > 0) || !std::isfinite(scale)) {
        g_MainConsole.Output("Room %s has no usable physics scale; 0.1 metres a pixel is used\n",
                             room->name ? room->name : "");
        scale = 0.1f;
    }
    auto* w = new PhysicsWorld(scale, Physics_DefaultUpdateSpeed(room));
    w->SetGravity((float)room->gravityX, (float)room->gravityY);
    room->physicsWorld = w;
}

// A room copied from another (started, duplicated or assigned): a fresh world with the source's settings.
void CopyRoomWorld(CGameRoom* room, const CGameRoom* source) {
    if (room->physicsWorld) return;
    // A source that has a world passes on its current settings, including any changed since it was
    // made. Without one, the room's own physics flag decides.
    if (PhysicsWorld* w = Physics_RoomWorld(const_cast<CGameRoom*>(source)))
        room->physicsWorld = new PhysicsWorld(*w);
    else if (room->physicsWorldFlag)
        CreateRoomWorld(room);
}
} // namespace

// Connects physics to the room and instance code, which call through these pointers to create,
// copy and free worlds and bodies.
void Physics_InstallHooks() {
    g_RoomFreePhysicsWorld = FreeRoomWorld;
    g_RoomCreatePhysicsWorld = CreateRoomWorld;
    g_RoomCopyPhysicsWorld = CopyRoomWorld;
    g_InstanceServices.destroyPhysicsBody = DestroyInstanceBody;
    g_InstanceServices.createPhysicsBody = [](CInstance* inst, RoomInstances* room) {
        // The cast down is valid only while the list of instances handed in is part of a
        // CGameRoom.
        Physics_CreateInstanceBody(inst, static_cast<CGameRoom*>(room));
    };
    Physics_InstallAssertHandler();
}
