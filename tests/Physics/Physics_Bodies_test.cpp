// Fixtures, binding, collision categories, bodies, contacts and the phy_* variables, through the builtins and
// the variable registry as compiled code reaches them.
#include "PhysicsTestSupport.h"
#include "Sprite/Sprite_Main.h"

// Takes the checks in turn: an unknown fixture id, then a missing world, then a successful call.
// The failures are ordinary messages in the error log, and NoFatal at the end confirms that none
// of them stopped the game.
TEST_F(PhysicsTest, FixtureBuiltinsCheckTheirFixtureAndWorld) {
    int f = (int)Call("physics_fixture_create").Num();
    EXPECT_EQ((int)Call("physics_fixture_create").Num(), f + 1);
    Call("physics_fixture_set_density", {9999, 1});
    EXPECT_EQ(ErrorLog::Texts().back(), "The physics fixture does not exist");
    Call("physics_fixture_set_circle_shape", {f, 10});
    EXPECT_EQ(ErrorLog::Texts().back(), "The current room does not have a physics world representation");
    EXPECT_EQ(Call("physics_fixture_bind", {f, -1}).Num(), -1);
    EXPECT_EQ(ErrorLog::Texts().back(), "Cannot bind a fixture if no physics world exists for the current room");
    MakeWorld();
    Call("physics_fixture_set_circle_shape", {f, 10});
    ASSERT_NE(PhysicsFixture_Find(f)->shape, nullptr);
    // The shape is stored in world units: 10 pixels at a scale of 0.1 give a radius of 1.
    EXPECT_FLOAT_EQ(PhysicsFixture_Find(f)->shape->m_radius, 1.0f);
    Call("physics_fixture_delete", {f});
    Call("physics_fixture_delete", {f}); // silently ignored
    EXPECT_EQ(PhysicsFixture_Find(f), nullptr);
    EXPECT_TRUE(NoFatal());
}

TEST_F(PhysicsTest, PolygonPointsMustBeConvexClockwiseAndAtMostEight) {
    MakeWorld(1.0);
    int f = (int)Call("physics_fixture_create").Num();
    Call("physics_fixture_set_polygon_shape", {f});
    PhysicsFixture* fx = PhysicsFixture_Find(f);
    for (int i = 0; i < 8; ++i) {
        double a = i * 2 * M_PI / 8; // clockwise on screen (y grows downwards)
        Call("physics_fixture_add_point", {f, std::cos(a), std::sin(a)});
    }
    EXPECT_EQ(fx->pointCount, 8);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
    Call("physics_fixture_add_point", {f, 0, 0});
    EXPECT_EQ(fx->pointCount, 8);
    EXPECT_EQ(ErrorLog::Texts().back(),
              "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
    // Starting the shape again empties the list; a counter-clockwise third point fails (fatally) and stays.
    Call("physics_fixture_set_polygon_shape", {f});
    EXPECT_EQ(fx->pointCount, 0);
    ErrorLog::Texts().clear();
    Call("physics_fixture_add_point", {f, 0, 0});
    Call("physics_fixture_add_point", {f, 1, 0});
    // From (0,0) to (1,0) to (1,1) the cross product of the two edges is 1 x 1 - 0 x 0 = 1, a
    // clockwise turn with y growing downwards.
    Call("physics_fixture_add_point", {f, 1, 1});
    EXPECT_TRUE(ErrorLog::Texts().empty());
    Call("physics_fixture_set_polygon_shape", {f});
    Call("physics_fixture_add_point", {f, 0, 0});
    Call("physics_fixture_add_point", {f, 1, 1});
    // Here the edges are (1,1) and (0,-1), with a cross product of -1: the turn is anti-clockwise.
    // The direction can first be judged at the third point, and the count of 3 shows that the
    // point was stored all the same.
    Call("physics_fixture_add_point", {f, 1, 0});
    EXPECT_EQ(fx->pointCount, 3);
    EXPECT_TRUE(ErrorLog::Has("FATAL ERROR: The polygon shape for fixture " + std::to_string(f) +
                              " is concave or ordered anti-clockwise"));
}

// A fixture without a shape, or a polygon of fewer than three points, binds nothing and stops the game, naming
// the object it was bound for.
TEST_F(PhysicsTest, BindingWithoutAShapeOrWithTooFewPolygonPointsIsFatal) {
    MakeWorld(1.0);
    MakeObject(0, "thing");
    struct Case {
        const char* what;
        int points; // -1: no shape at all
        const char* error;
    } cases[] = {
        {"no shape", -1, "FATAL No fixture shape data present for thing\n"},
        {"two polygon points", 2, "FATAL Too few vertices in polygon shape fixture for thing"},
        {"no polygon points", 0, "FATAL Too few vertices in polygon shape fixture for thing"},
    };
    for (const Case& c : cases) {
        ErrorLog::Texts().clear();
        int f = (int)Call("physics_fixture_create").Num();
        if (c.points >= 0) Call("physics_fixture_set_polygon_shape", {f});
        // For -1 and 0 the loop does not run, which leaves no shape in the first case and an empty
        // polygon in the other.
        for (int i = 0; i < c.points; ++i) Call("physics_fixture_add_point", {f, i, 0});
        CInstance* inst = Create(0);
        EXPECT_EQ(Bind(f, inst), -1) << c.what;
        EXPECT_EQ(Body(inst), nullptr) << c.what;
        EXPECT_TRUE(ErrorLog::Has(c.error)) << c.what;
    }
}

TEST_F(PhysicsTest, ChainPointListsGrowByHalf) {
    MakeWorld(1.0);
    int f = (int)Call("physics_fixture_create").Num();
    // The 0 leaves the chain open, so 30 points give 29 edges, the child count checked below; a
    // closed loop would have 30.
    Call("physics_fixture_set_chain_shape", {f, 0});
    PhysicsFixture* fx = PhysicsFixture_Find(f);
    std::vector<int> capacities;
    for (int i = 0; i < 30; ++i) {
        Call("physics_fixture_add_point", {f, i, (i % 2) * 3});
        // Records a capacity just when it changes. From 8 the steps are 8 + 4 = 12, 12 + 6 = 18,
        // 18 + 9 = 27 and 27 + 13 = 40, half being rounded down; 30 points are enough to need the
        // last one.
        if (capacities.empty() || capacities.back() != fx->pointCapacity) capacities.push_back(fx->pointCapacity);
    }
    EXPECT_EQ(capacities, (std::vector<int>{8, 12, 18, 27, 40}));
    EXPECT_EQ(fx->pointCount, 30);
    MakeObject(0, "ground");
    CInstance* g = Create(0);
    EXPECT_EQ(Bind(f, g), 0);
    EXPECT_EQ(Body(g)->GetFixtureList()->GetShape()->GetChildCount(), 29);
    // Bound again elsewhere, the chain is rebuilt from its points rather than appended to.
    EXPECT_EQ(Bind(f, Create(0)), 0);
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

// A body is made when an instance gets its first fixture, and that fixture sets its type: density
// 0 gives a static body, or a kinematic one if flagged so, and a positive density a dynamic one.
TEST_F(PhysicsTest, TheFirstFixtureDecidesTheBodyKind) {
    MakeWorld();
    MakeObject(0, "thing");
    struct Case {
        double density;
        bool kinematic;
        b2BodyType type;
    } cases[] = {{0, false, b2_staticBody}, {0, true, b2_kinematicBody}, {1, false, b2_dynamicBody}};
    for (const Case& c : cases) {
        CInstance* inst = Create(0, 100, 50);
        int f = BoxFixture(8, 8, c.density);
        if (c.kinematic) Call("physics_fixture_set_kinematic", {f});
        EXPECT_EQ(Bind(f, inst), 0);
        ASSERT_NE(Body(inst), nullptr);
        EXPECT_EQ(Body(inst)->GetType(), c.type);
        EXPECT_NEAR(Body(inst)->GetPosition().x, 10, 1e-5);
        EXPECT_NEAR(Body(inst)->GetPosition().y, 5, 1e-5);
    }
    // A later dense fixture joins a static body without changing its kind; fixture ids count up per instance.
    CInstance* inst = Create(0);
    EXPECT_EQ(Bind(BoxFixture(4, 4, 0), inst), 0);
    EXPECT_EQ(Bind(BoxFixture(4, 4, 1), inst), 1);
    EXPECT_EQ(Bind(BoxFixture(4, 4, 1), inst), 2);
    EXPECT_EQ(Body(inst)->GetType(), b2_staticBody);
    // The -1 names the calling instance and 1 the fixture id. The first call removes it and
    // answers 1; the second finds nothing and answers 0.
    EXPECT_EQ(CallAs(inst, "physics_remove_fixture", {-1, 1}).Num(), 1);
    EXPECT_EQ(CallAs(inst, "physics_remove_fixture", {-1, 1}).Num(), 0);
    // The freed id 1 is not handed out again: the next bind gives 3, so ids held by a script keep
    // their meaning. Fixtures 0, 2 and 3 remain, which makes three.
    EXPECT_EQ(Bind(BoxFixture(4, 4, 1), inst), 3);
    EXPECT_EQ(Physics_ObjectOf(inst)->fixtures.size(), 3u);
    EXPECT_NE(Physics_ObjectOf(inst)->Fixture(0), nullptr);
    EXPECT_NE(Physics_ObjectOf(inst)->Fixture(2), nullptr);
}

TEST_F(PhysicsTest, BindingToAnObjectBindsEveryInstanceAndGivesTheLastId) {
    MakeWorld();
    MakeObject(0, "crate");
    CInstance* a = Create(0);
    CInstance* b = Create(0);
    CInstance* c = Create(0);
    int f = BoxFixture(5, 5, 1);
    // The target 0 is an object index, where -1 would mean the caller. Ids count per instance, so
    // the last instance's first fixture has id 0 even though three were made.
    EXPECT_EQ(CallAs(a, "physics_fixture_bind", {f, 0}).Num(), 0);
    EXPECT_EQ(World()->world->GetBodyCount(), 3);
    for (CInstance* i : {a, b, c}) EXPECT_NE(Body(i), nullptr);
    // An offset puts the body origin away from the instance origin, turned with the instance.
    CInstance* d = Create(0, 100, 100);
    d->angle = -90; // body angle +90 degrees
    // The offset (10, 0) turned by +90 degrees becomes (0, 10), and the body origin is the
    // instance origin less that: pixels (100, 90), or (10, 9) in world units.
    CallAs(d, "physics_fixture_bind_ext", {f, -1, 10, 0});
    EXPECT_NEAR(Body(d)->GetPosition().x, 10, 1e-4);
    EXPECT_NEAR(Body(d)->GetPosition().y, 9, 1e-4);
    // The step copies the body's place back to the instance and must undo the offset, turned the
    // same way; adding it unturned would put x at 110.
    Step();
    EXPECT_NEAR(d->x, 100, 0.1);
}

TEST_F(PhysicsTest, CollisionCategoriesFollowCollisionEvents) {
    MakeWorld();
    CGameObject* A = MakeObject(0, "A");
    MakeObject(1, "B");
    MakeObject(2, "loner");
    // The event is defined on A alone, yet the pair counts for both objects, so A and B each get a
    // category. The loner has no partner and takes none, shown as -1.
    Collide(A, 1);
    CInstance* a = Create(0);
    CInstance* b = Create(1);
    CInstance* l = Create(2);
    Bind(BoxFixture(5, 5, 1), a);
    Bind(BoxFixture(5, 5, 1), b);
    Bind(BoxFixture(5, 5, 1), l);
    EXPECT_EQ(Physics_ObjectOf(a)->category, 0);
    EXPECT_EQ(Physics_ObjectOf(b)->category, 1);
    EXPECT_EQ(Physics_ObjectOf(l)->category, -1);
    EXPECT_EQ(World()->categories[0].categoryBits, 1u);
    EXPECT_EQ(World()->categories[0].maskBits, 2u);
    EXPECT_EQ(World()->categories[1].maskBits, 1u);
    // The filter words reach the fixtures bound before the partner existed.
    EXPECT_EQ(Body(a)->GetFixtureList()->GetUserData().pointer, Physics_FilterWord(1, 2));
    // With both halves zero the loner's word shares no bit with another, so the filter turns its
    // pairs down unless a group decides.
    EXPECT_EQ(Body(l)->GetFixtureList()->GetUserData().pointer, Physics_FilterWord(0, 0));
    PhysicsContactFilter filter;
    EXPECT_TRUE(filter.ShouldCollide(Body(a)->GetFixtureList(), Body(b)->GetFixtureList()));
    EXPECT_FALSE(filter.ShouldCollide(Body(a)->GetFixtureList(), Body(l)->GetFixtureList()));
    // A shared positive group collides whatever the categories say; a shared negative one never does.
    auto Group = [](int16_t g) {
        // A default b2Filter but for the group. The category and mask used here sit in the
        // fixture's user data, so SetFilterData leaves them as they were.
        b2Filter f;
        f.groupIndex = g;
        return f;
    };
    Body(a)->GetFixtureList()->SetFilterData(Group(3));
    Body(l)->GetFixtureList()->SetFilterData(Group(3));
    EXPECT_TRUE(filter.ShouldCollide(Body(a)->GetFixtureList(), Body(l)->GetFixtureList()));
    Body(b)->GetFixtureList()->SetFilterData(Group(-3));
    Body(a)->GetFixtureList()->SetFilterData(Group(-3));
    EXPECT_FALSE(filter.ShouldCollide(Body(a)->GetFixtureList(), Body(b)->GetFixtureList()));
}

TEST_F(PhysicsTest, AChildWithTheSameNumberOfPartnersSharesItsParentsCategory) {
    MakeWorld();
    CGameObject* wall = MakeObject(0, "wall");
    CGameObject* enemy = MakeObject(1, "enemy");
    MakeObject(2, "bat", 1);
    // The event names the enemy, and its child inherits the pair. Both therefore have one partner,
    // the wall, which is the condition for sharing.
    On(wall, EVENT_COLLISION, 1, [](CInstance*, CInstance*) {});
    (void)enemy;
    ObjectLists_Build();
    CInstance* bat = Create(2);
    CInstance* e = Create(1);
    // The bat is bound before its parent, yet the category belongs to object 1: the owner is found
    // through the parents, not taken from whichever object binds first.
    Bind(BoxFixture(5, 5, 1), bat);
    Bind(BoxFixture(5, 5, 1), e);
    EXPECT_EQ(Physics_ObjectOf(bat)->category, Physics_ObjectOf(e)->category);
    EXPECT_EQ(World()->categories[Physics_ObjectOf(bat)->category].objectIndex, 1);
}

TEST_F(PhysicsTest, TheThirtyThirdCategoryOwnerGetsNoneAndAMessage) {
    MakeWorld();
    CGameObject* hub = MakeObject(0, "hub");
    for (int i = 1; i <= 33; ++i) {
        MakeObject(i, ("thing" + std::to_string(i)).c_str());
        On(hub, EVENT_COLLISION, i, [](CInstance*, CInstance*) {});
    }
    ObjectLists_Build();
    // The hub pairs with everyone; things 1..31 fill the rest; thing 32 is the 33rd owner.
    Bind(BoxFixture(5, 5, 1), Create(0));
    for (int i = 1; i <= 31; ++i) Bind(BoxFixture(5, 5, 1), Create(i));
    EXPECT_TRUE(ErrorLog::Texts().empty());
    CInstance* late = Create(32);
    // Running out of categories is not a failed bind: the fixture gets id 0 and a body, but with
    // an empty filter word, so by category it collides with nothing.
    EXPECT_EQ(Bind(BoxFixture(5, 5, 1), late), 0);
    EXPECT_EQ(Physics_ObjectOf(late)->category, -1);
    ASSERT_FALSE(ErrorLog::Texts().empty());
    EXPECT_EQ(ErrorLog::Texts().back(), "Unable to assign a collision category for object thing32.\nConsider using "
                                        "parenting to reduce collision overheads where possible.");
    EXPECT_EQ(Body(late)->GetFixtureList()->GetUserData().pointer, Physics_FilterWord(0, 0));
    EXPECT_TRUE(NoFatal());
}

TEST_F(PhysicsTest, RestingBoxesGetOneCollisionEventEachWayPerStep) {
    MakeWorld(0.1, 60);
    CGameObject* box = MakeObject(0, "box");
    CGameObject* floor = MakeObject(1, "floor");
    int boxHits = 0, floorHits = 0, points = -1, bystanderPoints = -1;
    CInstance* bystander = nullptr;
    bool pastTheEnd = true;
    double nx = 0, ny = 0, cy = 0;
    On(floor, EVENT_COLLISION, 0, [&](CInstance* self, CInstance* other) {
        ++floorHits;
        EXPECT_EQ(other->objectIndex, 0);
        // Read inside the event, where the collision variables describe the contact being
        // dispatched. The values are kept in locals because most of the checks run after the step.
        points = (int)Get(self, "phy_collision_points");
        Get(self, "phy_col_normal_x", &nx, 0);
        Get(self, "phy_col_normal_y", &ny, 0);
        Get(self, "phy_collision_y", &cy, 1);
        double dummy;
        // The indices run from 0 to points - 1, so points itself is one past the end and the
        // getter must report failure.
        pastTheEnd = Get(self, "phy_collision_x", &dummy, points);
        // The bystander has the same object as the floor, so a count of 0 shows that the contact
        // is tied to the instance, not to the object.
        bystanderPoints = (int)Get(bystander, "phy_collision_points"); // not part of the contact
    });
    On(box, EVENT_COLLISION, 1, [&](CInstance*, CInstance* other) {
        ++boxHits;
        EXPECT_EQ(other->objectIndex, 1);
    });
    ObjectLists_Build();
    CInstance* b = Create(0, 100, 80);
    CInstance* f = Create(1, 100, 100);
    bystander = Create(1, 400, 100);
    Bind(BoxFixture(10, 10, 1), b);
    Bind(BoxFixture(100, 10, 0), f);
    Bind(BoxFixture(10, 10, 0), bystander);
    Step(10); // settled, and not yet asleep (asleep, a pair is not solved and not reported)
    boxHits = floorHits = 0;
    Step(1);
    EXPECT_EQ(boxHits, 1);
    EXPECT_EQ(floorHits, 1);
    EXPECT_EQ(points, 2);
    EXPECT_EQ(bystanderPoints, 0);
    EXPECT_FALSE(pastTheEnd);
    EXPECT_NEAR(std::fabs(ny), 1, 1e-4);
    EXPECT_NEAR(nx, 0, 1e-4);
    EXPECT_NEAR(cy, 90, 0.5); // the top face of the floor
    // Outside a collision event nothing is dispatched.
    EXPECT_EQ(Get(f, "phy_collision_points"), 0);
    // Ten sub-steps put ten manifolds into one record: two dropped with a warning each, still one event each way.
    World()->updateSpeed = 600;
    // The body is woken because a sleeping pair would not be reported. With 600 updates a second
    // and a game speed of 60, the next step makes 600 / 60 = 10 sub-steps.
    Body(b)->SetAwake(true);
    boxHits = floorHits = 0;
    testing::internal::CaptureStdout();
    Step(1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(boxHits, 1);
    EXPECT_EQ(floorHits, 1);
    size_t warnings = 0;
    for (size_t p = 0; (p = out.find("WARNING: Too many manifolds in collision", p)) != std::string::npos; ++p) ++warnings;
    // A record holds eight manifolds: 10 - 8 = 2 are dropped, and the eight kept have 8 x 2 = 16
    // points.
    EXPECT_EQ(warnings, 2u);
    EXPECT_EQ(points, 16); // eight two-point manifolds
}

TEST_F(PhysicsTest, ASensorReportsOnlyWhenTheOverlapBegins) {
    MakeWorld(0.1, 60);
    World()->SetGravity(0, 0);
    CGameObject* zone = MakeObject(0, "zone");
    MakeObject(1, "ball");
    int hits = 0;
    Collide(zone, 1, [&](CInstance*, CInstance*) { ++hits; });
    CInstance* z = Create(0, 100, 100);
    int f = BoxFixture(50, 50, 0);
    // The sensor flag is set on the fixture before the bind, which is when the body's own fixture
    // is made from it.
    Call("physics_fixture_set_sensor", {f, 1});
    Bind(f, z);
    CInstance* ball = Create(1, 0, 100);
    Bind(CircleFixture(5, 1), ball);
    Set(ball, "phy_linear_velocity_x", 600); // 600 pixels a second
    // 600 pixels a second are 10 a step. The ball (radius 5) reaches the zone's edge at 50 after
    // about 5 steps and is past 150 after about 16, so 30 steps cover the whole crossing, and one
    // hit means the steps in between stayed silent.
    for (int i = 0; i < 30; ++i) Step();
    EXPECT_EQ(hits, 1);
}

TEST_F(PhysicsTest, AnEventThatRemovesAFixtureDropsItsOtherRecords) {
    MakeWorld(0.1, 60);
    CGameObject* box = MakeObject(0, "box");
    MakeObject(1, "floor");
    int hits = 0;
    // The handler takes the caller's fixtures away while contact records are still being
    // dispatched. A record that names a removed fixture must be dropped, or it would reach a
    // fixture that no longer exists.
    Collide(box, 1, [&](CInstance* self, CInstance*) {
        ++hits;
        CallAs(self, "physics_remove_fixture", {-1, 0});
        CallAs(self, "physics_remove_fixture", {-1, 1});
    });
    CInstance* b = Create(0, 100, 85);
    Bind(BoxFixture(10, 5, 1), b);
    // The second fixture, with id 1, sits beside the first. Both have half height 5 at y = 85, so
    // both lower faces touch the floor's top at 90.
    CallAs(b, "physics_fixture_bind_ext", {BoxFixture(5, 5, 1), -1, 20, 0});
    CInstance* f = Create(1, 100, 100);
    Bind(BoxFixture(200, 10, 0), f);
    Step(30); // two touching fixture pairs: the first event removes both fixtures; the second record is dropped
    EXPECT_EQ(hits, 1);
}

TEST_F(PhysicsTest, VelocityForcesAndMassFollowTheBodyKind) {
    MakeWorld(0.1, 60);
    World()->SetGravity(0, 0);
    MakeObject(0, "thing");
    CInstance* s = Create(0);
    Bind(BoxFixture(5, 5, 0), s);
    // Writing a zero velocity leaves the body static; further down, writing 10 turns it kinematic,
    // since Box2D does not move static bodies.
    Set(s, "phy_linear_velocity_x", 0);
    EXPECT_EQ(Body(s)->GetType(), b2_staticBody);
    Set(s, "phy_angular_velocity", 45);
    EXPECT_EQ(Body(s)->GetAngularVelocity(), 0);
    CallAs(s, "physics_apply_impulse", {0, 0, 10, 0});
    EXPECT_EQ(Body(s)->GetLinearVelocity().x, 0);
    Set(s, "phy_linear_velocity_x", 10);
    EXPECT_EQ(Body(s)->GetType(), b2_kinematicBody);
    EXPECT_FLOAT_EQ(Body(s)->GetLinearVelocity().x, 1);
    // A dynamic body: an impulse at its centre changes only its velocity; torque turns it.
    CInstance* d = Create(0, 50, 50);
    Bind(BoxFixture(5, 5, 1), d);
    float mass = Body(d)->GetMass();
    // The point is in pixels and lies on the body's centre, so there is no turning effect. The
    // impulse itself is not scaled: the speed gained is 2 / mass.
    CallAs(d, "physics_apply_impulse", {50, 50, 2, 0});
    EXPECT_NEAR(Body(d)->GetLinearVelocity().x, 2 / mass, 1e-4);
    EXPECT_NEAR(Body(d)->GetAngularVelocity(), 0, 1e-5);
    CallAs(d, "physics_apply_angular_impulse", {1});
    EXPECT_GT(Body(d)->GetAngularVelocity(), 0);
    // The arguments are the mass, the centre and the inertia. They replace what the fixtures gave
    // the body, while fixture 0 still reports its own density of 1.
    CallAs(d, "physics_mass_properties", {4, 0, 0, 10});
    EXPECT_FLOAT_EQ(Body(d)->GetMass(), 4);
    EXPECT_FLOAT_EQ((float)Get(d, "phy_mass"), 4);
    EXPECT_FLOAT_EQ((float)Get(d, "phy_inertia"), 10);
    // Fixture material through the per-instance ids.
    EXPECT_FLOAT_EQ((float)CallAs(d, "physics_get_density", {0}).Num(), 1);
    EXPECT_EQ(CallAs(d, "physics_get_density", {7}).Num(), 0);
    CallAs(d, "physics_set_friction", {0, 0.75});
    EXPECT_FLOAT_EQ((float)CallAs(d, "physics_get_friction", {0}).Num(), 0.75f);
    CInstance* none = Create(0);
    EXPECT_EQ(CallAs(none, "physics_get_density", {0}).Num(), -1);
    EXPECT_EQ(ErrorLog::Texts().back(), "The instance does not have an associated physics representation");
    EXPECT_TRUE(NoFatal());
}

// Forces, impulses and torques move dynamic bodies only: a static or kinematic body keeps its velocities.
TEST_F(PhysicsTest, ForcesImpulsesAndTorquesLeaveStaticAndKinematicBodiesAlone) {
    MakeWorld(0.1, 60);
    World()->SetGravity(0, 0);
    MakeObject(0, "thing");
    // The points of the force and impulse pushes lie away from the body's centre, so on a dynamic
    // body they would change both the movement and the turning.
    const std::pair<const char*, std::vector<Arg>> pushes[] = {
        {"physics_apply_force", {0, 0, 50, 20}},       {"physics_apply_impulse", {0, 0, 50, 20}},
        {"physics_apply_local_force", {5, 5, 50, 20}}, {"physics_apply_local_impulse", {5, 5, 50, 20}},
        {"physics_apply_torque", {30}},                {"physics_apply_angular_impulse", {30}},
    };
    for (bool kinematic : {false, true}) {
        CInstance* inst = Create(0, 40, 40);
        int f = BoxFixture(5, 5, 0);
        if (kinematic) Call("physics_fixture_set_kinematic", {f});
        Bind(f, inst);
        ASSERT_EQ(Body(inst)->GetType(), kinematic ? b2_kinematicBody : b2_staticBody);
        for (const auto& [name, args] : pushes) CallAs(inst, name, args);
        // Forces and torques add up in the body and show when the world is stepped, so the
        // velocities are read after a step. They began at zero and have to stay exactly zero.
        Step();
        EXPECT_EQ(Body(inst)->GetLinearVelocity(), b2Vec2(0, 0)) << kinematic;
        EXPECT_EQ(Body(inst)->GetAngularVelocity(), 0) << kinematic;
        EXPECT_NEAR(inst->x, 40, 1e-4) << kinematic;
    }
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
}

// The body builtins called by an instance without a body, with and without a world: each raises its message (not
// fatal), answers its failure value and changes nothing; removing a fixture asks for the world first.
TEST_F(PhysicsTest, BodyBuiltinsWithoutABodyOrAWorldGiveTheirMessageAndFailureValue) {
    MakeObject(0, "ghost");
    CInstance* ghost = Create(0, 10, 10);
    const char* noObject = "The instance does not have an associated physics representation";
    struct Case {
        const char* name;
        std::vector<double> args;
        double result; // NAN: the result is left as the caller prepared it
    } cases[] = {{"physics_apply_force", {0, 0, 1, 1}, NAN},     {"physics_apply_impulse", {0, 0, 1, 1}, NAN},
                 {"physics_apply_local_force", {0, 0, 1, 1}, NAN}, {"physics_apply_local_impulse", {0, 0, 1, 1}, NAN},
                 {"physics_apply_torque", {1}, NAN},               {"physics_apply_angular_impulse", {1}, NAN},
                 {"physics_mass_properties", {1, 0, 0, 1}, NAN},   {"physics_test_overlap", {0, 0, 0, -1}, 0},
                 {"physics_get_friction", {0}, -1},                {"physics_get_density", {0}, -1},
                 {"physics_get_restitution", {0}, -1},             {"physics_set_friction", {0, 1}, 0},
                 {"physics_set_density", {0, 1}, 0},               {"physics_set_restitution", {0, 1}, 0}};
    // The round without a world comes first, because the world made in the second stays for the
    // rest of the test.
    for (bool world : {false, true}) {
        if (world) MakeWorld();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (world ? " with a world" : " without a world"));
            ErrorLog::Texts().clear();
            std::vector<Arg> args(c.args.begin(), c.args.end());
            Result r = CallAs(ghost, c.name, args);
            ASSERT_EQ(ErrorLog::Texts().size(), 1u);
            EXPECT_EQ(ErrorLog::Texts()[0], noObject);
            // NAN marks the calls that write no result. It has to be tested with isnan because it
            // compares unequal to itself.
            if (!std::isnan(c.result)) EXPECT_EQ(r.Num(), c.result);
            else EXPECT_EQ(r.Kind(), (uint32_t)VALUE_UNDEFINED);
        }
        ErrorLog::Texts().clear();
        EXPECT_EQ(CallAs(ghost, "physics_remove_fixture", {-1, 0}).Num(), -1);
        if (world) {
            EXPECT_TRUE(ErrorLog::Texts().empty()) << "no body to take it from: no message";
        } else {
            ASSERT_EQ(ErrorLog::Texts().size(), 1u);
            EXPECT_EQ(ErrorLog::Texts()[0], "Cannot bind a fixture if no physics world exists for the current room");
        }
    }
    EXPECT_EQ(Physics_ObjectOf(ghost), nullptr);
    EXPECT_EQ(World()->world->GetBodyCount(), 0);
}

TEST_F(PhysicsTest, OverlapTestsPlaceTheCallersFixtures) {
    MakeWorld(0.1, 60);
    MakeObject(0, "a");
    MakeObject(1, "b");
    CInstance* a = Create(0, 0, 0);
    CInstance* b = Create(1, 100, 0);
    Bind(BoxFixture(10, 10, 0), a);
    Bind(BoxFixture(10, 10, 0), b);
    // The caller's fixtures are tried at the given place: at x = 95 they span 85 to 105 and meet
    // b's 90 to 110, while at 50 they end at 60.
    EXPECT_EQ(CallAs(a, "physics_test_overlap", {95, 0, 0, 1}).Num(), 1);
    EXPECT_EQ(CallAs(a, "physics_test_overlap", {50, 0, 0, 1}).Num(), 0);
    EXPECT_EQ(CallAs(a, "physics_test_overlap", {5, 5, 45, -1}).Num(), 1); // against its own current fixtures
}

TEST_F(PhysicsTest, PhysicsVariablesConvertUnitsAndReportMisuse) {
    // The room speed differs from the world's 60 updates a second. phy_speed counts pixels per
    // room step, and with equal numbers a mix-up of the two rates would go unseen.
    m_room->speed = 30;
    MakeObject(0, "thing");
    CInstance* inst = Create(0);
    double v;
    EXPECT_FALSE(Get(inst, "phy_rotation", &v));
    EXPECT_FALSE(Set(inst, "phy_position_x", 5));
    EXPECT_EQ(ErrorLog::Texts().back(), "FATAL Can not set any physics properties as physics has not been in this room.");
    MakeWorld(0.1, 60);
    EXPECT_FALSE(Set(inst, "phy_rotation", 5));
    EXPECT_EQ(ErrorLog::Texts().back(),
              "FATAL Can not set the physics property for object \"thing\", as physics have not been enabled for this object.");
    Bind(BoxFixture(5, 5, 1), inst);
    EXPECT_TRUE(Set(inst, "phy_rotation", 90));
    EXPECT_NEAR(Get(inst, "phy_rotation"), 90, 1e-4);
    EXPECT_TRUE(Set(inst, "phy_speed_x", 2));
    // 2 pixels a step at 30 steps a second are 60 pixels a second, or 6 world units at a scale of
    // 0.1. phy_linear_velocity_x reads the same motion as 60.
    EXPECT_NEAR(Body(inst)->GetLinearVelocity().x, 6, 1e-5);
    EXPECT_NEAR(Get(inst, "phy_speed_x"), 2, 1e-5);
    EXPECT_NEAR(Get(inst, "phy_linear_velocity_x"), 60, 1e-4);
    EXPECT_TRUE(Set(inst, "phy_position_x", 250));
    EXPECT_NEAR(Body(inst)->GetPosition().x, 25, 1e-5);
    EXPECT_EQ(Get(inst, "phy_dynamic"), 1);
    EXPECT_EQ(Get(inst, "phy_kinematic"), 0);
    Body(inst)->SetAwake(false);
    EXPECT_EQ(Get(inst, "phy_sleeping"), 1);
    EXPECT_TRUE(Set(inst, "phy_angular_velocity", 45));
    EXPECT_EQ(Get(inst, "phy_sleeping"), 0);
    EXPECT_TRUE(Set(inst, "phy_fixed_rotation", 1));
    EXPECT_TRUE(Body(inst)->IsFixedRotation());
    // 0.7 is read as true; cutting it down to an integer would give 0.
    EXPECT_TRUE(Set(inst, "phy_bullet", 0.7));
    EXPECT_EQ(Get(inst, "phy_bullet"), 1);
    Step();
    // The body was moving, so 250 is where it stood before the step, not its new place.
    EXPECT_NEAR(Get(inst, "phy_position_xprevious"), 250, 1e-3);
}

TEST_F(PhysicsTest, InstancesOfPhysicsObjectsGetBodiesFromTheirProperties) {
    MakeWorld(0.1, 60);
    CGameObject* o = MakeObject(0, "ball");
    o->usesPhysics = 1;
    o->shape = 0;
    o->density = 2;
    o->friction = 0.4f;
    o->sensor = 1;
    o->collisionGroup = 0x10005; // the low 16 bits
    // For a circle the two points are the centre and then the radius on both axes.
    o->pointCount = 2;
    o->points = static_cast<float*>(MemoryManager::Alloc(4 * sizeof(float), __FILE__, __LINE__, false));
    const float circle[4] = {16, 8, 16, 16}; // centre (16, 8), radius 16 pixels
    std::memcpy(o->points, circle, sizeof circle);
    CInstance* none = Create(0, 100, 100);
    EXPECT_EQ(Body(none), nullptr); // without a sprite the object gives no body
    int sprite = Sprite_CreateEmpty();
    o->spriteIndex = sprite;
    CInstance* inst = Create(0, 100, 100);
    ASSERT_NE(Body(inst), nullptr);
    b2Fixture* f = Body(inst)->GetFixtureList();
    EXPECT_EQ(Body(inst)->GetType(), b2_dynamicBody);
    EXPECT_FLOAT_EQ(f->GetShape()->m_radius, 1.6f);
    EXPECT_FLOAT_EQ(f->GetFriction(), 0.4f);
    EXPECT_TRUE(f->IsSensor());
    EXPECT_EQ(f->GetFilterData().groupIndex, 5);
    // The offset leads from the circle's centre back to the instance origin, 0 - 16 = -16 across.
    // The body sits at the centre: (100 + 16, 100 + 8) in pixels, or (11.6, 10.8) in world units.
    EXPECT_FLOAT_EQ(Physics_ObjectOf(inst)->offsetX, -16);
    EXPECT_NEAR(Body(inst)->GetPosition().x, 11.6, 1e-4);
    EXPECT_NEAR(Body(inst)->GetPosition().y, 10.8, 1e-4);
    // A box object mirrored on one axis: its points are taken in reverse order so the polygon stays clockwise.
    CGameObject* box = MakeObject(1, "box");
    box->usesPhysics = 1;
    box->shape = 1;
    box->density = 1;
    box->spriteIndex = sprite;
    box->pointCount = 4;
    box->points = static_cast<float*>(MemoryManager::Alloc(8 * sizeof(float), __FILE__, __LINE__, false));
    const float square[8] = {-8, -8, 8, -8, 8, 8, -8, 8};
    std::memcpy(box->points, square, sizeof square);
    CInstance* plain = Create(1, 50, 50);
    ASSERT_NE(Body(plain), nullptr);
    // The mirrored instance starts as object 0 and changes object once its scale is set, because
    // the body is built when the object is taken on; created directly as object 1 it would get an
    // unmirrored body.
    CInstance* mirrored = m_room->CreateInstance(50, 50, 0);
    mirrored->xscale = -1;
    mirrored->ChangeObject(1);
    ASSERT_NE(Body(mirrored), nullptr);
    EXPECT_NEAR(Body(mirrored)->GetMass(), Body(plain)->GetMass(), 1e-5);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts()[0];
    Sprite_Delete(sprite);
}

// Looks entries up by their distance from the first one, so an entry added, removed or moved
// shifts those after it and shows at the next spot checked.
TEST_F(PhysicsTest, TheRegistryHoldsTheNinetyEightBuiltinsInTheirOrder) {
    int first = -1, last = -1;
    ASSERT_TRUE(Code_Function_Find("physics_world_create", &first));
    ASSERT_TRUE(Code_Function_Find("physics_particle_set_gravity_scale", &last));
    EXPECT_EQ(last - first, 97);
    struct Entry {
        int offset;
        const char* name;
        int argc, flag;
    } spots[] = {{4, "physics_world_draw_debug", 1, 1},        {6, "physics_fixture_create", 0, 1},
                 {49, "physics_joint_friction_create", 7, 0},  {54, "physics_particle_create", 8, 1},
                 {56, "physics_particle_delete_region_circle", 3, 0}, {65, "physics_particle_get_data_particle", 3, 1},
                 {67, "physics_particle_group_circle", 2, 1},  {97, "physics_particle_set_gravity_scale", 1, 0}};
    for (const Entry& e : spots) {
        const BuiltinFunctionEntry* entry = Code_Function_Entry(first + e.offset);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, e.name);
        EXPECT_EQ(entry->argc, e.argc) << e.name;
        EXPECT_EQ(entry->flag, e.flag) << e.name;
    }
}
