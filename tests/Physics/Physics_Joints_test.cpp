// Joints through their builtins: ids, value round trips, gear joints and what goes with a body.
#include "PhysicsTestSupport.h"

namespace {
// Each test gets a fresh pair of bodies, a and b, 100 pixels apart on one horizontal line. Joints
// are made and read through the script builtins, while PhysicsJoint_Find looks behind them to see
// whether an id still has a joint.
class PhysicsJointTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        // The scale is 0.1 metres per pixel, so the 100 pixels between a and b are 10 metres in
        // Box2D. The world must exist before fixtures are bound.
        MakeWorld(0.1, 60);
        MakeObject(0, "wheel");
        a = Create(0, 100, 100);
        b = Create(0, 200, 100);
        Bind(BoxFixture(10, 10, 1), a);
        Bind(BoxFixture(10, 10, 1), b);
    }
    // Pins a to b at (150, 100), midway between them, and returns the joint's id. The 1 after the
    // two angles switches the limits on, which reads back as value 21.
    int Revolute(double lower = -45, double upper = 45) {
        return (int)CallAs(a, "physics_joint_revolute_create",
                           {(int)a->id, (int)b->id, 150, 100, lower, upper, 1, 10, 0, 0, 0})
            .Num();
    }
    double Value(int joint, int index) { return Call("physics_joint_get_value", {joint, index}).Num(); }
    CInstance* a = nullptr;
    CInstance* b = nullptr;
};
} // namespace

TEST_F(PhysicsJointTest, IdsCountUpAndAreNotReused) {
    int first = Revolute();
    int second = Revolute();
    // Only the difference is checked, so the test doesn't depend on which id comes first.
    EXPECT_EQ(second, first + 1);
    Call("physics_joint_delete", {first});
    EXPECT_EQ(PhysicsJoint_Find(first), nullptr);
    // With ids 1 and 2 handed out and 1 deleted, the next must be 3. A script still holding 1 then
    // can't reach a newer joint by mistake.
    EXPECT_EQ(Revolute(), second + 1);
    Call("physics_joint_delete", {first}); // an unknown id is ignored
    Call("physics_joint_get_value", {first, 0});
    EXPECT_EQ(ErrorLog::Texts().back(), "A joint does not exist");
}

TEST_F(PhysicsJointTest, RevoluteLimitsReadBackInDegrees) {
    int j = Revolute(-45, 45);
    EXPECT_NEAR(Value(j, 19), -45, 1e-4);
    EXPECT_NEAR(Value(j, 20), 45, 1e-4);
    EXPECT_EQ(Value(j, 21), 1);
    // Box2D sets both limits in one call, so changing the lower one has to pass the current upper
    // one along. The 45 read below shows it survived.
    Call("physics_joint_set_value", {j, 19, -30});
    EXPECT_NEAR(Value(j, 19), -30, 1e-4);
    EXPECT_NEAR(Value(j, 20), 45, 1e-4);
    EXPECT_NEAR(Value(j, 0), 150, 1e-3); // the anchor, in pixels
    EXPECT_NEAR(Value(j, 1), 100, 1e-3);
    Call("physics_joint_set_value", {j, 7, 2.5});
    EXPECT_FLOAT_EQ((float)Value(j, 7), 2.5f);
    EXPECT_EQ(Value(j, 11), 0); // not a revolute value
    EXPECT_EQ(Value(j, 99), 0);
}

TEST_F(PhysicsJointTest, DistanceLengthsAreWrittenInPixelsAsTheyAreRead) {
    // The -1 stands for the calling instance, a. The anchors are the two bodies' own positions, so
    // the starting length is 100 pixels.
    int j = (int)CallAs(a, "physics_joint_distance_create", {-1, (int)b->id, 100, 100, 200, 100, 0}).Num();
    ASSERT_GT(j, 0);
    EXPECT_NEAR(Value(j, 15), 100, 1e-3);
    EXPECT_EQ(Value(j, 8), 0);
    // 50 pixels must be stored as 5 metres. Stored unscaled, it would read back as 500.
    Call("physics_joint_set_value", {j, 15, 50});
    EXPECT_NEAR(Value(j, 15), 50, 1e-3);
    // Rigid: after some steps the bodies hold 50 pixels apart.
    World()->SetGravity(0, 0);
    // 120 steps at 60 a second give the solver two seconds to pull the bodies from 100 pixels
    // apart to 50.
    Step(120);
    EXPECT_NEAR(b->x - a->x, 50, 0.5);
    // A rope's maximum length likewise.
    int r = (int)CallAs(a, "physics_joint_rope_create", {-1, (int)b->id, 100, 100, 200, 100, 80, 0}).Num();
    EXPECT_NEAR(Value(r, 22), 80, 1e-3);
    Call("physics_joint_set_value", {r, 22, 120});
    EXPECT_NEAR(Value(r, 22), 120, 1e-3);
    // Spring values are kept as given.
    Call("physics_joint_set_value", {j, 18, 4});
    // The spring values come after the stepping because a frequency above 0 makes a Box2D distance
    // joint soft, and the rigid check above would no longer hold.
    Call("physics_joint_set_value", {j, 17, 0.5});
    EXPECT_FLOAT_EQ((float)Value(j, 18), 4);
    EXPECT_FLOAT_EQ((float)Value(j, 17), 0.5f);
}

TEST_F(PhysicsJointTest, EveryKindIsMadeAndReadsItsOwnValues) {
    int prismatic = (int)CallAs(a, "physics_joint_prismatic_create",
                                {-1, (int)b->id, 150, 100, 1, 0, -10, 10, 1, 20, 3, 1, 0})
                        .Num();
    int pulley = (int)CallAs(a, "physics_joint_pulley_create",
                             {-1, (int)b->id, 100, 0, 200, 0, 0, 0, 0, 0, 1, 0})
                     .Num();
    int wheel = (int)CallAs(a, "physics_joint_wheel_create", {-1, (int)b->id, 200, 100, 0, 1, 1, 5, 2, 4, 0.7, 0}).Num();
    int weld = (int)CallAs(a, "physics_joint_weld_create", {-1, (int)b->id, 150, 100, 0, 2, 0.3, 0}).Num();
    int friction = (int)CallAs(a, "physics_joint_friction_create", {-1, (int)b->id, 150, 100, 6, 7, 0}).Num();
    for (int j : {prismatic, pulley, wheel, weld, friction}) ASSERT_GT(j, 0);
    EXPECT_EQ(PhysicsJoint_Find(pulley)->kind, PHYSICS_JOINT_PULLEY);
    EXPECT_NEAR(Value(prismatic, 14), 20, 1e-5);
    EXPECT_NEAR(Value(prismatic, 7), 3, 1e-5);
    // The pulley's ground anchors are at y 0 and the bodies at y 100, straight below them, so both
    // rope lengths are 100 pixels.
    EXPECT_NEAR(Value(pulley, 15), 100, 1e-3);
    EXPECT_NEAR(Value(pulley, 16), 100, 1e-3);
    EXPECT_NEAR(Value(wheel, 10), 5, 1e-5);
    EXPECT_NEAR(Value(wheel, 18), 4, 1e-5);
    EXPECT_NEAR(Value(weld, 17), 0.3, 1e-5);
    EXPECT_NEAR(Value(friction, 24), 6, 1e-5);
    EXPECT_NEAR(Value(friction, 23), 7, 1e-5);
    Call("physics_joint_set_value", {friction, 24, 9});
    EXPECT_NEAR(Value(friction, 24), 9, 1e-5);
    Call("physics_joint_enable_motor", {wheel, 0});
    // The cast is unchecked and valid only because this id came from the wheel builtin.
    EXPECT_FALSE(static_cast<b2WheelJoint*>(PhysicsJoint_Find(wheel)->joint)->IsMotorEnabled());
    Step(10); // every kind steps
    EXPECT_TRUE(NoFatal());
}

TEST_F(PhysicsJointTest, GearJointsCoupleOnlyRevoluteAndPrismaticJoints) {
    MakeObject(1, "ground");
    CInstance* g = Create(1, 0, 0);
    Bind(BoxFixture(10, 10, 0), g);
    int r1 = (int)CallAs(g, "physics_joint_revolute_create", {-1, (int)a->id, 100, 100, 0, 0, 0, 0, 0, 0, 0}).Num();
    int r2 = (int)CallAs(g, "physics_joint_revolute_create", {-1, (int)b->id, 200, 100, 0, 0, 0, 0, 0, 0, 0}).Num();
    int weld = (int)CallAs(g, "physics_joint_weld_create", {-1, (int)b->id, 150, 100, 0, 0, 0, 0}).Num();
    // A Box2D gear joint can only couple revolute and prismatic joints, so the weld must be
    // refused before Box2D sees it.
    EXPECT_EQ(CallAs(a, "physics_joint_gear_create", {-1, (int)b->id, r1, weld, 1}).Num(), -1);
    CallAs(a, "physics_joint_gear_create", {-1, (int)b->id, r1, 9999, 1});
    EXPECT_EQ(ErrorLog::Texts().back(), "A joint does not exist");
    // Converting such a double to int is undefined in C++, so the range has to be checked first.
    // 3e9 lies just past the largest 32-bit value, 2147483647.
    for (double id : {1e30, -1e30, 3e9}) { // ids past the integer range name no joint
        EXPECT_EQ(CallAs(a, "physics_joint_gear_create", {-1, (int)b->id, id, r2, 1}).Num(), -1) << id;
        EXPECT_EQ(ErrorLog::Texts().back(), "A joint does not exist");
    }
    int gear = (int)CallAs(a, "physics_joint_gear_create", {-1, (int)b->id, r1, r2, 2}).Num();
    ASSERT_GT(gear, 0);
    Step(5);
    // Deleting a coupled joint takes the gear joint with it rather than leaving it pointing at a freed joint.
    Call("physics_joint_delete", {r1});
    EXPECT_EQ(PhysicsJoint_Find(gear), nullptr);
    // Stepping again would make the solver use the freed joint if the gear were still in the
    // world.
    Step(5);
    int r3 = (int)CallAs(g, "physics_joint_revolute_create", {-1, (int)a->id, 100, 100, 0, 0, 0, 0, 0, 0, 0}).Num();
    gear = (int)CallAs(a, "physics_joint_gear_create", {-1, (int)b->id, r3, r2, 2}).Num();
    // Destroying the ground instance removes its joints and the gear that used them.
    m_room->DeleteInstance(g);
    EXPECT_EQ(PhysicsJoint_Find(r2), nullptr);
    EXPECT_EQ(PhysicsJoint_Find(r3), nullptr);
    // The gear joins a and b, not the ground. It goes because r2 and r3, which it couples, went
    // with the ground.
    EXPECT_EQ(PhysicsJoint_Find(gear), nullptr);
    EXPECT_EQ(PhysicsJoint_Find(weld), nullptr) << "the weld joined b to the ground";
    Step(5);
}

TEST_F(PhysicsJointTest, CreationErrorsNameTheirCause) {
    CallAs(a, "physics_joint_distance_create", {-1, 123456, 0, 0, 0, 0, 0});
    EXPECT_EQ(ErrorLog::Texts().back(), "Unable to find instance: 123456");
    MakeObject(1, "plain");
    // No fixture is bound to this instance, so it can be found but has no body, a different
    // failure from the unknown id above.
    CInstance* plain = Create(1);
    CallAs(a, "physics_joint_rope_create", {-1, (int)plain->id, 0, 0, 0, 0, 10, 0});
    EXPECT_EQ(ErrorLog::Texts().back(), "physics_rope_distance_create: An instance does not have an associated physics representation");
    CallAs(a, "physics_joint_weld_create", {-1, (int)plain->id, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ErrorLog::Texts().back(), "physics_joint_pulley_create: An instance does not have an associated physics representation");
    // An object index names its first instance.
    EXPECT_GT(CallAs(a, "physics_joint_distance_create", {0, (int)b->id, 100, 100, 200, 100, 0}).Num(), 0);
    EXPECT_TRUE(NoFatal());
}

TEST_F(PhysicsJointTest, DestroyingTheWorldForgetsItsJoints) {
    int j = Revolute();
    // The joint is deliberately left undeleted. Box2D frees joints along with their world, so an
    // id that still resolved would give a dangling pointer.
    m_room->Clear();
    EXPECT_EQ(PhysicsJoint_Find(j), nullptr);
}
