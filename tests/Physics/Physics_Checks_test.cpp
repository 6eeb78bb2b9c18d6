// Inputs that would fail one of Box2D's internal checks (which stop the program) end in a runtime error and the
// game goes on; and a small room where boxes fall onto a slope and come to rest.
#include "PhysicsTestSupport.h"
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {
class PhysicsCheckTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        MakeWorld(0.1, 60);
        MakeObject(0, "thing");
        a = Create(0, 100, 100);
        b = Create(0, 200, 100);
        Bind(BoxFixture(10, 10, 1), a);
        Bind(BoxFixture(10, 10, 1), b);
    }

public:
    int Polygon(std::vector<std::pair<double, double>> points) {
        int f = (int)Call("physics_fixture_create").Num();
        Call("physics_fixture_set_polygon_shape", {f});
        for (auto [x, y] : points) Call("physics_fixture_add_point", {f, x, y});
        Call("physics_fixture_set_density", {f, 1});
        return f;
    }
    int Chain(bool loop, std::vector<std::pair<double, double>> points) {
        int f = (int)Call("physics_fixture_create").Num();
        Call("physics_fixture_set_chain_shape", {f, loop ? 1 : 0});
        for (auto [x, y] : points) Call("physics_fixture_add_point", {f, x, y});
        return f;
    }
    CInstance* a = nullptr;
    CInstance* b = nullptr;
};

struct BadInput {
    const char* what;
    std::function<void(PhysicsCheckTest&, CInstance*, CInstance*)> run;
};
} // namespace

TEST_F(PhysicsCheckTest, InputsThatWouldStopBox2DEndInARuntimeError) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const BadInput cases[] = {
        {"collinear polygon", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.Bind(t.Polygon({{0, 0}, {10, 0}, {20, 0}}), a);
         }},
        {"coincident polygon", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.Bind(t.Polygon({{0, 0}, {0, 0}, {0.001, 0}}), a);
         }},
        {"chain with coincident points", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.Bind(t.Chain(false, {{0, 0}, {0, 0}, {10, 0}}), a);
         }},
        {"loop of two points", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.Bind(t.Chain(true, {{0, 0}, {10, 0}}), a);
         }},
        {"flat box with density", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             int f = t.BoxFixture(10, 0, 1);
             t.Bind(f, a);
         }},
        {"negative damping", [](PhysicsCheckTest& t, CInstance*, CInstance*) {
             CInstance* c = t.Create(0, 10, 10);
             int f = t.BoxFixture(10, 10, 1);
             Call("physics_fixture_set_linear_damping", {f, -1});
             t.Bind(f, c);
         }},
        {"instance at NaN", [](PhysicsCheckTest& t, CInstance*, CInstance*) {
             CInstance* c = t.Create(0, 10, 10);
             c->x = NAN;
             t.Bind(t.BoxFixture(10, 10, 1), c);
         }},
        {"mass with inertia below its centre's share", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.CallAs(a, "physics_mass_properties", {10, 50, 50, 1});
         }},
        {"negative density", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.CallAs(a, "physics_set_density", {0, -1});
         }},
        {"force of infinity", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.CallAs(a, "physics_apply_force", {0, 0, 1e39, 0});
         }},
        {"NaN position", [](PhysicsCheckTest& t, CInstance* a, CInstance*) { t.Set(a, "phy_position_x", NAN); }},
        {"joint of a body with itself", [](PhysicsCheckTest& t, CInstance* a, CInstance*) {
             t.CallAs(a, "physics_joint_revolute_create", {-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         }},
        {"revolute limits reversed", [](PhysicsCheckTest& t, CInstance* a, CInstance* b) {
             t.CallAs(a, "physics_joint_revolute_create", {-1, (int)b->id, 150, 100, 45, -45, 1, 0, 0, 0, 0});
         }},
        {"lower limit above the upper", [](PhysicsCheckTest& t, CInstance* a, CInstance* b) {
             int j = (int)t.CallAs(a, "physics_joint_revolute_create", {-1, (int)b->id, 150, 100, -10, 10, 1, 0, 0, 0, 0})
                         .Num();
             Call("physics_joint_set_value", {j, 19, 30});
         }},
        {"pulley ratio 0", [](PhysicsCheckTest& t, CInstance* a, CInstance* b) {
             t.CallAs(a, "physics_joint_pulley_create", {-1, (int)b->id, 100, 0, 200, 0, 0, 0, 0, 0, 0, 0});
         }},
        {"prismatic without an axis", [](PhysicsCheckTest& t, CInstance* a, CInstance* b) {
             t.CallAs(a, "physics_joint_prismatic_create", {-1, (int)b->id, 150, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         }},
        {"negative friction force", [](PhysicsCheckTest& t, CInstance* a, CInstance* b) {
             int j = (int)t.CallAs(a, "physics_joint_friction_create", {-1, (int)b->id, 150, 100, 1, 1, 0}).Num();
             Call("physics_joint_set_value", {j, 24, -5});
         }},
    };
    for (const BadInput& c : cases) {
        EXPECT_EXIT(
            {
                ErrorLog::Texts().clear();
                c.run(*this, a, b);
                Step(3); // the world goes on stepping
                for (auto& text : ErrorLog::Texts()) std::fprintf(stderr, "error: %s\n", text.c_str());
                std::fflush(stderr);
                std::_Exit(ErrorLog::Texts().empty() ? 3 : 0);
            },
            ::testing::ExitedWithCode(0), "error: ")
            << c.what;
    }
}

TEST_F(PhysicsTest, BoxesFallOntoASlopeAndComeToRest) {
    MakeWorld(0.1, 60);
    CGameObject* boxObject = MakeObject(0, "box");
    MakeObject(1, "slope");
    Collide(boxObject, 1); // boxes and the slope collide: their objects have an event for each other
    CInstance* slope = Create(1, 0, 0);
    int edge = (int)Call("physics_fixture_create").Num();
    Call("physics_fixture_set_edge_shape", {edge, 0, 200, 400, 300}); // falls 1 in 4: 14.04 degrees
    Call("physics_fixture_set_friction", {edge, 1});
    Bind(edge, slope);
    int box = BoxFixture(10, 10, 1);
    Call("physics_fixture_set_friction", {box, 1});
    std::vector<CInstance*> boxes;
    for (int i = 0; i < 3; ++i) {
        // Each box starts turned like the slope, a little above it.
        boxes.push_back(Create(0, 100 + 100 * i, 200 + (100 + 100 * i) / 4.0 - 30));
        boxes.back()->angle = -(float)(std::atan2(100.0, 400.0) * 180 / M_PI);
        Bind(box, boxes.back());
    }
    Step(300);
    const double slopeDegrees = std::atan2(100.0, 400.0) * 180 / M_PI;
    for (int i = 0; i < 3; ++i) {
        CInstance* inst = boxes[i];
        EXPECT_LT(Body(inst)->GetLinearVelocity().Length(), 0.01f);
        // Lying flat on the slope: turned with it, its centre half a box above the line y = 200 + x / 4, and
        // not slid far from where it landed (friction holds it).
        EXPECT_NEAR(inst->angle, -slopeDegrees, 0.5) << i;
        double distance = ((inst->y - 200) - inst->x / 4) / std::sqrt(1 + 1 / 16.0);
        EXPECT_NEAR(distance, -10, 0.5) << i;
        EXPECT_NEAR(inst->x, 100 + 100 * i, 5) << i;
    }
    EXPECT_TRUE(ErrorLog::Texts().empty());
}
