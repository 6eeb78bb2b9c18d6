// The room's physics world: the world builtins, the sub-step rule, write-back of positions and angles, pausing,
// paths and the world's release with its room.
#include "../Object/ObjectTestSupport.h"
#include "../TestSupport/BuiltinCall.h"
#include "Function/Function_Physics.h"
#include "Path/Path_Main.h"
#include "Physics/Physics_World.h"
#include "Run/Run_Collision.h"
#include <cmath>

namespace {
class PhysicsWorldTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Function_Physics_Register();
        ErrorLog::Install();
    }
    void TearDown() override {
        ObjectTest::TearDown();
        Error_SetReportHook(nullptr);
    }
    PhysicsWorld* World() { return Physics_RoomWorld(m_room); }
    // A body owned by the instance, with its physics object.
    PhysicsObject* Attach(CInstance* inst, b2BodyType type, float mx, float my, float angle = 0) {
        b2BodyDef def;
        def.type = type;
        def.position.Set(mx, my);
        def.angle = angle;
        def.gravityScale = 0;
        def.linearDamping = 0;
        def.userData.pointer = reinterpret_cast<uintptr_t>(inst);
        auto* o = new PhysicsObject;
        o->body = World()->world->CreateBody(&def);
        b2CircleShape shape;
        shape.m_radius = 0.5f;
        o->body->CreateFixture(&shape, 1.0f);
        inst->physicsBody = o;
        return o;
    }
};
} // namespace

TEST_F(PhysicsWorldTest, BuiltinsWithoutRoomOrWorldRaiseRuntimeErrors) {
    Call("physics_world_gravity", {0, 1});
    Call("physics_world_update_speed", {30});
    Call("physics_world_update_iterations", {4});
    Call("physics_pause_enable", {1});
    ASSERT_EQ(ErrorLog::Texts().size(), 4u);
    EXPECT_EQ(ErrorLog::Texts()[0], "The current room does not have a physics world representation");
    EXPECT_EQ(ErrorLog::Texts()[3], "physics_pause_enable() The current room does not have a physics world representation");
    Run_CurrentRoom = nullptr;
    Call("physics_world_create", {0.1});
    Call("physics_world_gravity", {0, 1});
    Run_CurrentRoom = m_room;
    EXPECT_EQ(ErrorLog::Texts()[4], "No room is available to create a physics world for");
    EXPECT_EQ(ErrorLog::Texts()[5], "No room is available to create a physics world for");
    EXPECT_EQ(World(), nullptr);
    for (auto& t : ErrorLog::Texts()) EXPECT_EQ(t.rfind("FATAL", 0), std::string::npos) << t;
}

TEST_F(PhysicsWorldTest, CreateMakesOneWorldAndSecondCallOnlyRescales) {
    m_room->speed = 30;
    Call("physics_world_create", {0.1});
    PhysicsWorld* w = World();
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->scale, 0.1f);
    EXPECT_EQ(w->updateSpeed, 30);
    EXPECT_EQ(w->iterations, 10);
    EXPECT_EQ(w->world->GetGravity(), b2Vec2(0, 10));
    for (const PhysicsCategory& c : w->categories) EXPECT_EQ(c.objectIndex, -1);
    m_room->speed = 60;
    Call("physics_world_create", {0.05});
    EXPECT_EQ(World(), w);
    EXPECT_FLOAT_EQ(w->scale, 0.05f);
    EXPECT_EQ(w->updateSpeed, 60);
    Call("physics_world_update_speed", {120});
    Call("physics_world_update_iterations", {4});
    Call("physics_world_gravity", {1.5, -2});
    EXPECT_EQ(w->updateSpeed, 120);
    EXPECT_EQ(w->iterations, 4);
    EXPECT_EQ(w->world->GetGravity(), b2Vec2(1.5f, -2));
    // A scale that would put instances at infinity is refused and leaves the world as it was.
    Call("physics_world_create", {0});
    EXPECT_FLOAT_EQ(w->scale, 0.05f);
    EXPECT_TRUE(ErrorLog::Has("scale must be above 0"));
    EXPECT_FALSE(ErrorLog::Has("FATAL"));
}

TEST_F(PhysicsWorldTest, EachGameStepAdvancesOneOverSpeedInWholeAndPartialSubSteps) {
    MakeObject(0, "ball");
    Call("physics_world_create", {1.0});
    CInstance* inst = Create(0);
    PhysicsObject* o = Attach(inst, b2_dynamicBody, 0, 0);
    o->body->SetLinearVelocity(b2Vec2(60, 0)); // 60 m/s: x grows by 60 per simulated second
    struct Case { int updateSpeed, gameSpeed; float dx; } cases[] = {
        {60, 30, 2}, {60, 40, 1.5f}, {60, 60, 1}, {60, 120, 0.5f}, {0, 30, 0},
    };
    for (const Case& c : cases) {
        World()->updateSpeed = c.updateSpeed;
        o->body->SetTransform(b2Vec2(0, 0), 0);
        o->body->SetLinearVelocity(b2Vec2(60, 0));
        inst->x = -99;
        ASSERT_TRUE(Physics_WorldUpdate(m_room, c.gameSpeed, false));
        EXPECT_NEAR(o->body->GetPosition().x, c.dx, 1e-4) << c.updateSpeed << "/" << c.gameSpeed;
        EXPECT_NEAR(inst->x, c.dx, 1e-4) << "positions are pushed back even without a step";
    }
    // A speed of zero or below does nothing at all.
    inst->x = -99;
    EXPECT_TRUE(Physics_WorldUpdate(m_room, 0, false));
    EXPECT_EQ(inst->x, -99);
}

TEST_F(PhysicsWorldTest, UpdateSpeedAndIterationsAreBoundedSoAStepAlwaysEnds) {
    MakeObject(0, "ball");
    m_room->speed = 5000;
    Call("physics_world_create", {1.0});
    PhysicsWorld* w = World();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->updateSpeed, 1000) << "a world made in a very fast room takes the most steps a second";
    Call("physics_world_update_speed", {60});
    Call("physics_world_update_iterations", {8});
    // Beyond the bounds a setting is refused with a runtime error and the world keeps its value.
    struct Case { const char* builtin; double value; const char* error; } refused[] = {
        {"physics_world_update_speed", 1001, "the update speed must be at most 1000 steps a second"},
        {"physics_world_update_speed", 2147483647.0, "the update speed must be at most 1000 steps a second"},
        {"physics_world_update_iterations", 101, "the iteration count must be at most 100"},
        {"physics_world_update_iterations", 1e9, "the iteration count must be at most 100"},
    };
    for (const Case& c : refused) {
        ErrorLog::Texts().clear();
        Call(c.builtin, {c.value});
        EXPECT_TRUE(ErrorLog::Has(c.error)) << c.builtin << " " << c.value;
        EXPECT_FALSE(ErrorLog::Has("FATAL"));
    }
    EXPECT_EQ(w->updateSpeed, 60);
    EXPECT_EQ(w->iterations, 8);
    Call("physics_world_update_speed", {1000});
    Call("physics_world_update_iterations", {100});
    EXPECT_EQ(w->updateSpeed, 1000);
    EXPECT_EQ(w->iterations, 100);
    // A world whose settings were set past the bounds some other way still steps a bounded number of times and
    // still advances one game step's worth of time.
    CInstance* inst = Create(0);
    PhysicsObject* o = Attach(inst, b2_dynamicBody, 0, 0);
    w->updateSpeed = 2147483647;
    w->iterations = 2147483647;
    o->body->SetLinearVelocity(b2Vec2(60, 0));
    ASSERT_TRUE(Physics_WorldUpdate(m_room, 1, false));
    EXPECT_NEAR(inst->x, 60, 1e-2);
}

TEST_F(PhysicsWorldTest, WriteBackAppliesScaleRotatedOffsetAndNegatedAngle) {
    MakeObject(0, "crate");
    Call("physics_world_create", {0.1});
    CInstance* inst = Create(0);
    PhysicsObject* o = Attach(inst, b2_staticBody, 2, 3, (float)(M_PI / 2)); // +90 degrees: clockwise on screen
    o->offsetX = 10;
    Physics_WorldUpdate(m_room, 30, false);
    EXPECT_NEAR(inst->x, 20, 1e-3);
    EXPECT_NEAR(inst->y, 40, 1e-3);
    EXPECT_NEAR(inst->angle, -90, 1e-3);
    EXPECT_TRUE(inst->bboxDirty);
}

// A body that slides without turning still moves its instance in the collision tree, so the collision queries
// and events of the next step find it where it is drawn.
TEST_F(PhysicsWorldTest, BodiesThatMoveWithoutTurningMoveTheirInstancesInTheCollisionTree) {
    InstanceServices services = g_InstanceServices;
    uint32_t flags = g_GameOptionFlags;
    g_InstanceServices.spriteInfo = [](int32_t sprite, SpriteInfo* out) {
        if (sprite != 0) return false;
        *out = SpriteInfo{};
        out->frames = 1;
        out->width = out->height = 16;
        out->bboxRight = out->bboxBottom = 15;
        return true;
    };
    Collision_Init();
    Collision_FreeTree();
    g_GameOptionFlags |= OPTION_COLLISION_TREE;
    MakeObject(0, "puck");
    Call("physics_world_create", {0.1});
    World()->updateSpeed = 30;
    CInstance* inst = Create(0);
    inst->SetSpriteIndex(0);
    inst->Compute_BoundingBox(true);
    PhysicsObject* o = Attach(inst, b2_dynamicBody, 0, 0);
    o->body->SetLinearVelocity(b2Vec2(30, 0)); // 1 metre, 10 pixels, a step at 30 steps a second
    auto found = [](int32_t x, int32_t y) {
        Collision_UpdateDirtyBBoxes();
        int32_t at[2] = {x, y};
        int hits = 0;
        if (Collision_Tree()) Collision_Tree()->Search(at, at, [](CInstance*, void* n) { ++*static_cast<int*>(n); return true; }, &hits);
        return hits;
    };
    EXPECT_EQ(found(4, 4), 1);
    for (int step = 1; step <= 3; ++step) {
        Physics_WorldUpdate(m_room, 30, false);
        ASSERT_NEAR(inst->x, 10 * step, 1e-3);
        ASSERT_NEAR(inst->angle, 0, 1e-6);
        EXPECT_EQ(found(10 * step + 12, 4), 1) << "step " << step;
        EXPECT_EQ(found(10 * step - 4, 4), 0) << "step " << step;
    }
    Collision_FreeTree();
    g_GameOptionFlags = flags;
    g_InstanceServices = services;
}

TEST_F(PhysicsWorldTest, PausedWorldStillAdvancesPathsButMovesNoBody) {
    MakeObject(0, "ball");
    Call("physics_world_create", {1.0});
    CInstance* inst = Create(0);
    PhysicsObject* o = Attach(inst, b2_dynamicBody, 0, 0);
    o->body->SetLinearVelocity(b2Vec2(30, 0));
    Call("physics_pause_enable", {1});
    inst->x = 7;
    Physics_WorldUpdate(m_room, 30, false);
    EXPECT_EQ(o->body->GetPosition().x, 0);
    EXPECT_EQ(inst->x, 7);
    Call("physics_pause_enable", {0});
    Physics_WorldUpdate(m_room, 30, false);
    EXPECT_NEAR(inst->x, 1, 1e-4);
}

// Paths go on in a paused world: instances step along them and reach their end event, a body that is not
// dynamic is carried to its instance, a dynamic one stays where it is and does not move its instance back. A game
// speed of 0 or below advances nothing, paths included.
TEST_F(PhysicsWorldTest, PathsAdvanceInAPausedWorldAndCarryBodiesThatAreNotDynamic) {
    InstanceServices services = g_InstanceServices;
    Path_Init();
    Path_InstallInstanceServices();
    int32_t line = Path_Add();
    Path_Get(line)->Load(0, false, 4, {{0, 0, 100}, {40, 0, 100}});
    CGameObject* mover = MakeObject(0, "mover");
    int ended = 0;
    On(mover, 7, 8, [&](CInstance*, CInstance*) { ++ended; });
    Call("physics_world_create", {0.5});
    CInstance* carried = Create(0);
    CInstance* dynamic = Create(0);
    PhysicsObject* k = Attach(carried, b2_kinematicBody, 0, 0);
    PhysicsObject* d = Attach(dynamic, b2_dynamicBody, 0, 5);
    carried->StartPath(line, 10, 1, 0, false, 0);
    dynamic->StartPath(line, 10, 1, 0, false, 0);
    Call("physics_pause_enable", {1});

    EXPECT_TRUE(Physics_WorldUpdate(m_room, 0, true));
    EXPECT_TRUE(Physics_WorldUpdate(m_room, -30, true));
    EXPECT_EQ(carried->x, 0);
    EXPECT_EQ(carried->pathPosition, 0);

    for (int step = 1; step <= 4; ++step) {
        ASSERT_TRUE(Physics_WorldUpdate(m_room, 30, true));
        EXPECT_FLOAT_EQ(carried->x, 10.0f * step) << "step " << step;
        EXPECT_FLOAT_EQ(k->body->GetPosition().x, 5.0f * step) << "step " << step;
        EXPECT_FLOAT_EQ(dynamic->x, 10.0f * step) << "step " << step;
        EXPECT_EQ(d->body->GetPosition(), b2Vec2(0, 5)) << "step " << step;
    }
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(carried->pathIndex, -1);
    Path_Free();
    g_InstanceServices = services;
}

TEST_F(PhysicsWorldTest, GravityWakesDynamicBodiesOnlyWhenNotZero) {
    MakeObject(0, "ball");
    Call("physics_world_create", {1.0});
    PhysicsObject* o = Attach(Create(0), b2_dynamicBody, 0, 0);
    o->body->SetAwake(false);
    Call("physics_world_gravity", {0, 0});
    EXPECT_FALSE(o->body->IsAwake());
    Call("physics_world_gravity", {0, 1});
    EXPECT_TRUE(o->body->IsAwake());
}

TEST_F(PhysicsWorldTest, FallingBodyComesToRestOnTheGround) {
    MakeObject(0, "box");
    MakeObject(1, "ground");
    Call("physics_world_create", {0.1});
    World()->updateSpeed = 60;
    CInstance* box = Create(0);
    CInstance* ground = Create(1);
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.position.Set(5, 0);
    bd.userData.pointer = reinterpret_cast<uintptr_t>(box);
    auto* bo = new PhysicsObject;
    bo->body = World()->world->CreateBody(&bd);
    b2PolygonShape square;
    square.SetAsBox(0.5f, 0.5f);
    // Both fixtures in one collision category that collides with itself.
    bo->body->CreateFixture(&square, 1.0f)->GetUserData().pointer = Physics_FilterWord(1, 1);
    box->physicsBody = bo;
    b2BodyDef gd;
    gd.position.Set(5, 10);
    gd.userData.pointer = reinterpret_cast<uintptr_t>(ground);
    auto* go = new PhysicsObject;
    go->body = World()->world->CreateBody(&gd);
    b2PolygonShape floor;
    floor.SetAsBox(20, 0.5f);
    go->body->CreateFixture(&floor, 0)->GetUserData().pointer = Physics_FilterWord(1, 1);
    ground->physicsBody = go;
    for (int i = 0; i < 300; ++i) Physics_WorldUpdate(m_room, 60, false);
    // Resting on the floor: the box's centre is one half-height above the floor's top face (9.5 - 0.5 metres).
    EXPECT_NEAR(box->y, 90, 0.5);
    EXPECT_NEAR(box->x, 50, 0.01);
    EXPECT_NEAR(ground->y, 100, 1e-4);
    EXPECT_LT(bo->body->GetLinearVelocity().Length(), 0.01f);
}

TEST_F(PhysicsWorldTest, ClearingTheRoomReleasesTheWorldAndTheObjectsPointingIntoIt) {
    MakeObject(0, "ball");
    Call("physics_world_create", {1.0});
    CInstance* inst = Create(0);
    Attach(inst, b2_dynamicBody, 0, 0);
    Attach(Create(0), b2_kinematicBody, 1, 0);
    World()->DestroyInstanceBodies();
    EXPECT_EQ(inst->physicsBody, nullptr);
    EXPECT_EQ(World()->world->GetBodyCount(), 0);
    Attach(inst, b2_dynamicBody, 0, 0);
    m_room->Clear(); // instances go first, each with its body; then the world (ASan checks nothing leaks or dangles)
    EXPECT_EQ(m_room->physicsWorld, nullptr);
}
